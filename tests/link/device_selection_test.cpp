// One box of a folder taken by its slot, its path or its programmer ID; a box in update mode by
// the slot its ID was last seen in; an ID read once while its box stays plugged.
#include "link/device_selection.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "link/hid_sim.h"
#include "sim/sim_box.h"
#include "support/temp_folder.h"

namespace pgm {
namespace {

class DeviceSelectionTest : public ::testing::Test {
 protected:
  sim::SimBox& Plug(const std::string& name, sim::BoxMode mode = sim::BoxMode::Normal) {
    auto box = std::make_unique<sim::SimBox>(
        sim::SimBox::Options{.folder = folder_.path(), .name = name, .mode = mode});
    EXPECT_EQ(box->Plug(), 0);
    return *boxes_.emplace(name + (mode == sim::BoxMode::Normal ? "" : "!"), std::move(box))
                .first->second;
  }
  void Unplug(const std::string& name) { boxes_.erase(name); }

  // The slots the enumerator lists.
  std::vector<std::string> Listed(HidEnumerator& devices) {
    std::vector<HidInterface> interfaces;
    EXPECT_TRUE(devices.Enumerate(interfaces));
    std::vector<std::string> slots;
    for (const HidInterface& interface : interfaces) {
      slots.push_back(interface.slot);
    }
    return slots;
  }

  // Reads IDs from `ids` by the box's slot, counting each read.
  BoxIdentifier Identifier() {
    return [this](const std::string& path) -> std::optional<std::int32_t> {
      for (const auto& [name, box] : boxes_) {
        if (box->SocketPath() == path && ids.contains(name)) {
          ++reads[name];
          return ids[name];
        }
      }
      return std::nullopt;
    };
  }

  std::map<std::string, std::int32_t> ids;
  std::map<std::string, int> reads;
  test::TempFolder folder_;
  SimHidEnumerator devices_{folder_.path()};
  std::map<std::string, std::unique_ptr<sim::SimBox>> boxes_;
};

TEST_F(DeviceSelectionTest, ParsesSlotsPathsAndIds) {
  struct Case {
    std::string text;
    std::optional<DeviceSelector::Kind> kind;
    std::string described;
  };
  const Case cases[] = {
      {"usb-1.4.2", DeviceSelector::Kind::Slot, "slot usb-1.4.2"},
      {"ID=42", DeviceSelector::Kind::ProgrammerId, "programmer ID 42"},
      {"/dev/hidraw3", DeviceSelector::Kind::Path, "/dev/hidraw3"},
      {"/tmp/x/../y.sock", DeviceSelector::Kind::Path, "/tmp/y.sock"},
      {"ID=", std::nullopt, ""},
      {"ID=4x", std::nullopt, ""},
      {"ID=-1", std::nullopt, ""},
      {"", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    const std::optional<DeviceSelector> selector = ParseDeviceSelector(c.text, error);
    ASSERT_EQ(selector.has_value(), c.kind.has_value()) << error;
    if (selector) {
      EXPECT_EQ(selector->kind, *c.kind);
      EXPECT_EQ(DescribeSelector(*selector), c.described);
    } else {
      EXPECT_FALSE(error.empty());
    }
  }
}

TEST_F(DeviceSelectionTest, TakesOnlyTheBoxInTheSlotOrAtThePath) {
  Plug("a");
  sim::SimBox& b = Plug("b");
  SelectingEnumerator bySlot(devices_, {DeviceSelector::Kind::Slot, "b", 0});
  EXPECT_EQ(Listed(bySlot), (std::vector<std::string>{"b"}));
  std::string error;
  SelectingEnumerator byPath(devices_, *ParseDeviceSelector(b.SocketPath(), error));
  EXPECT_EQ(Listed(byPath), (std::vector<std::string>{"b"}));
  SelectingEnumerator none(devices_, {DeviceSelector::Kind::Slot, "c", 0});
  EXPECT_TRUE(Listed(none).empty());
}

TEST_F(DeviceSelectionTest, AnIdIsReadOnceWhileItsBoxStaysAndTheUpdateModeFollowsItsSlot) {
  ids = {{"a", 1}, {"b", 2}};
  Plug("a");
  Plug("b");
  SelectingEnumerator byId(devices_, {DeviceSelector::Kind::ProgrammerId, {}, 2}, Identifier());
  EXPECT_EQ(Listed(byId), (std::vector<std::string>{"b"}));
  EXPECT_EQ(Listed(byId), (std::vector<std::string>{"b"}));
  EXPECT_EQ(reads, (std::map<std::string, int>{{"a", 1}, {"b", 1}}));

  // Box b restarts in update mode in its slot: it is taken there, though it tells no ID.
  Unplug("b");
  Plug("b", sim::BoxMode::Update);
  EXPECT_EQ(Listed(byId), (std::vector<std::string>{"b"}));

  // Another box in normal mode takes slot b: it is read again, and is not the one.
  Unplug("b!");
  ids["b"] = 3;
  Plug("b");
  EXPECT_TRUE(Listed(byId).empty());
  EXPECT_EQ(reads["b"], 2);
}

}  // namespace
}  // namespace pgm

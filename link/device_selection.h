#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "link/hid.h"

namespace pgm {

// Which one box a program uses (--device): the box in a slot, the box with a programmer ID, or
// the box at a device path.
struct DeviceSelector {
  enum class Kind { Slot, ProgrammerId, Path };
  Kind kind = Kind::Slot;
  std::string text;  // the slot name, or the path (made absolute)
  std::int32_t programmerId = 0;
};

// "ID=N" (N decimal), a path (anything with a '/'), else a slot name. Nothing, with `error` set,
// for an empty text or an ID that is not a number.
std::optional<DeviceSelector> ParseDeviceSelector(std::string_view text, std::string& error);

// The selector of the box at `path`, which is made absolute: a relative path (a relative
// --sim-dir's sockets, say) selects the same box as its absolute form.
DeviceSelector PathSelector(const std::string& path);

// How the selection is named in a line: "slot usb-1.4.2", "programmer ID 7", "/dev/hidraw3".
std::string DescribeSelector(const DeviceSelector& selector);

// Reads the programmer ID of the box at a path (through a connection of its own, released again);
// nothing when the box cannot be used or does not answer.
using BoxIdentifier = std::function<std::optional<std::int32_t>(const std::string& path)>;

// The devices of another enumerator, narrowed to the selected box. A programmer ID is read from
// each box in normal mode once while it stays plugged; a box in update mode reports none, so it
// is taken by the slot where the box with that ID was seen last.
class SelectingEnumerator final : public HidEnumerator {
 public:
  SelectingEnumerator(HidEnumerator& devices, DeviceSelector selector, BoxIdentifier identify = {});

  bool Enumerate(std::vector<HidInterface>& out) override;
  bool ReadAttributes(const std::string& path, HidAttributes& out) override;
  OpenResult Open(const std::string& path, HidAccess access) override;

  const DeviceSelector& selector() const { return selector_; }

 private:
  bool HasSelectedId(const HidInterface& interface);

  HidEnumerator& devices_;
  const DeviceSelector selector_;
  const BoxIdentifier identify_;
  std::mutex mutex_;
  std::map<std::string, std::int32_t> identified_;  // path -> programmer ID, of present boxes
  std::string slotOfId_;                            // where the selected ID was seen last
};

}  // namespace pgm

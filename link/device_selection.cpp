/*
 * Narrows a device enumerator to the box the user named by slot, path or programmer ID.
 * ParseDeviceSelector turns the text into a selector, and Enumerate filters the full device list
 * with it. For an ID the box itself has to be asked, so IDs are cached by path and the slot of the
 * match is remembered, both under the mutex.
 */
#include "link/device_selection.h"

#include <charconv>
#include <filesystem>
#include <set>

#include "link/box_protocol.h"

namespace pgm {
namespace {

// Works on the text without resolving symbolic links: "/dev/./hidraw0" becomes "/dev/hidraw0".
// Selector and device paths both pass through here, so that they compare as plain strings.
std::string NormalPath(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::absolute(path, ignored).lexically_normal().string();
}

}  // namespace

std::optional<DeviceSelector> ParseDeviceSelector(std::string_view text, std::string& error) {
  if (text.empty()) {
    error = "an empty name selects no box";
    return std::nullopt;
  }
  // Tested before the slash, so "ID=a/b" is a bad ID and not a path.
  if (text.starts_with("ID=")) {
    const std::string_view digits = text.substr(3);
    std::int32_t id = 0;
    const auto [end, code] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
    // from_chars stops at the first character it cannot use and accepts a minus sign. The end test
    // therefore refuses "12x", the sign test "-1", and the error code 2147483648.
    if (digits.empty() || code != std::errc() || end != digits.data() + digits.size() || id < 0) {
      error = "ID=" + std::string(digits) + ": a programmer ID is a number from 0 to 2147483647";
      return std::nullopt;
    }
    return DeviceSelector{DeviceSelector::Kind::ProgrammerId, {}, id};
  }
  // A slash makes it a path: "./hidraw0" is one, while a bare "hidraw0" is taken as a slot.
  if (text.find('/') != std::string_view::npos) {
    return PathSelector(std::string(text));
  }
  return DeviceSelector{DeviceSelector::Kind::Slot, std::string(text), 0};
}

DeviceSelector PathSelector(const std::string& path) {
  return DeviceSelector{DeviceSelector::Kind::Path, NormalPath(path), 0};
}

std::string DescribeSelector(const DeviceSelector& selector) {
  switch (selector.kind) {
    case DeviceSelector::Kind::Slot:
      return "slot " + selector.text;
    case DeviceSelector::Kind::ProgrammerId:
      return "programmer ID " + std::to_string(selector.programmerId);
    case DeviceSelector::Kind::Path:
      break;
  }
  return selector.text;
}

SelectingEnumerator::SelectingEnumerator(HidEnumerator& devices, DeviceSelector selector,
                                         BoxIdentifier identify)
    : devices_(devices), selector_(std::move(selector)), identify_(std::move(identify)) {}

bool SelectingEnumerator::Enumerate(std::vector<HidInterface>& out) {
  std::vector<HidInterface> all;
  if (!devices_.Enumerate(all)) {
    out.clear();
    return false;
  }
  // Held to the end of the filtering, so identify_ runs under this lock as well.
  std::lock_guard lock(mutex_);
  if (selector_.kind == DeviceSelector::Kind::ProgrammerId) {
    // A box that left is read again when it comes back: it may be another box by then.
    std::set<std::string> present;
    for (const HidInterface& interface : all) {
      present.insert(interface.path);
    }
    std::erase_if(identified_, [&](const auto& entry) { return !present.contains(entry.first); });
  }
  out.clear();
  for (HidInterface& interface : all) {
    bool selected = false;
    switch (selector_.kind) {
      case DeviceSelector::Kind::Slot:
        selected = interface.slot == selector_.text;
        break;
      case DeviceSelector::Kind::Path:
        selected = !interface.path.empty() && NormalPath(interface.path) == selector_.text;
        break;
      case DeviceSelector::Kind::ProgrammerId:
        selected = HasSelectedId(interface);
        break;
    }
    if (selected) {
      out.push_back(std::move(interface));
    }
  }
  return true;
}

// A box in update mode is not asked for its ID; it matches by the slot where the ID was last seen.
// If ID 7 was found in slot "1-2", a boot loader showing up in "1-2" is selected. Before such a
// find, slotOfId_ is empty and no boot loader matches.
bool SelectingEnumerator::HasSelectedId(const HidInterface& interface) {
  HidAttributes attributes;
  if (interface.path.empty() || !devices_.ReadAttributes(interface.path, attributes) ||
      attributes.vendorId != protocol::kVendorId) {
    return false;
  }
  if (attributes.productId == protocol::kUpdateProductId) {
    return !slotOfId_.empty() && interface.slot == slotOfId_;
  }
  if (attributes.productId != protocol::kNormalProductId) {
    return false;
  }
  auto known = identified_.find(interface.path);
  if (known == identified_.end()) {
    // A box that cannot be read now (another program holds it) is asked again next time.
    const std::optional<std::int32_t> id = identify_ ? identify_(interface.path) : std::nullopt;
    if (!id) {
      return false;
    }
    // An ID that does not match is kept too, so other boxes are not asked again on each
    // enumeration while they stay present.
    known = identified_.emplace(interface.path, *id).first;
  }
  if (known->second != selector_.programmerId) {
    return false;
  }
  // Set on every match, so the remembered slot follows a box plugged in elsewhere.
  slotOfId_ = interface.slot;
  return true;
}

bool SelectingEnumerator::ReadAttributes(const std::string& path, HidAttributes& out) {
  return devices_.ReadAttributes(path, out);
}

// The selector is not applied here or in ReadAttributes; a caller stays with the chosen box by
// using paths from Enumerate.
OpenResult SelectingEnumerator::Open(const std::string& path, HidAccess access) {
  return devices_.Open(path, access);
}

}  // namespace pgm

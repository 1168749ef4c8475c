/*
 * Lists the programmer boxes present, as a table or as JSON events. List enumerates the HID
 * interfaces, keeps those whose vendor and product IDs match, and fills one Listed record for
 * each, by a brief open or, with --identify and a box in normal mode, by a handshake. Output
 * starts only after every box has been tried. Notes on an empty list or on boxes that could not be
 * opened follow on standard error.
 */
#include "cli/cmd_devices.h"
#include "app/stop_signal_watcher.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "cli/exit_status.h"
#include "cli/json_text.h"
#include "common/hex_format.h"
#include "link/box_protocol.h"
#include "link/discovery_result.h"
#include "ops/identify.h"

namespace pgm::cli {
namespace {

// One box as the list shows it.
struct Listed {
  HidInterface interface;
  HidAttributes attributes;
  // Access, holderPid and error are set together by ProbeAccess or Identify. The PID is shown only
  // for InUse, where 0 means the holder is not known, and error only for Failed.
  OpenStatus access = OpenStatus::Opened;  // Opened: this program may use it
  int holderPid = 0;
  int error = 0;
  std::optional<ops::Connection> identity;  // --identify, a box in normal mode that answered
};

std::string_view ModeName(std::uint16_t productId) {
  return productId == protocol::kNormalProductId ? "normal" : "update";
}

std::string_view PortName(ops::DefaultPort port) {
  switch (port) {
    case ops::DefaultPort::MultiWire:
      return "STB";
    case ops::DefaultPort::Swd:
      return "SWD";
    case ops::DefaultPort::Both:
      break;
  }
  // Reached for Both, which is also what callers pass when a connected box reported no default
  // port.
  return "SWD+STB";
}

std::string StateText(const Listed& box) {
  switch (box.access) {
    case OpenStatus::Opened:
      return "ready";
    case OpenStatus::InUse:
      return box.holderPid != 0 ? "in use (PID " + std::to_string(box.holderPid) + ")" : "in use";
    case OpenStatus::Failed:
      break;
  }
  // The error is an errno value: on Linux, 13 reads "not accessible (Permission denied)".
  return std::string("not accessible (") + std::strerror(box.error) + ")";
}

std::string_view StateName(OpenStatus access) {
  switch (access) {
    case OpenStatus::Opened:
      return "ready";
    case OpenStatus::InUse:
      return "in_use";
    case OpenStatus::Failed:
      break;
  }
  return "not_accessible";
}

// Whether this program may use the box: it is opened and released again at once.
void ProbeAccess(HidEnumerator& devices, Listed& box) {
  // The result is a local, so the box is held no longer than this call and is free for the next
  // program.
  OpenResult opened = devices.Open(box.interface.path, HidAccess::Read);
  box.access = opened.status;
  box.holderPid = opened.holderPid;
  box.error = opened.error;
}

void Identify(const LinkContext& link, Listed& box) {
  const ops::Identity identity =
      ops::IdentifyBox(link.devices, box.interface.path, link.keys, link.replyLimit);
  // The search is for this one path, so the first box passed over is this one, and its status,
  // holder and error are taken as they are.
  if (!identity.discovery.passedOver.empty()) {
    const PassedOverBox& passed = identity.discovery.passedOver.front();
    box.access = passed.status;
    box.holderPid = passed.holderPid;
    box.error = passed.error;
    return;
  }
  // The box could be opened even if the handshake then failed: it is listed as ready, but without
  // an identity, and the table shows dashes.
  box.access = OpenStatus::Opened;
  if (identity.connection.result == ops::ConnectionResult::Connected) {
    box.identity = identity.connection;
  }
}

}  // namespace

DevicesCommand::DevicesCommand(CLI::App& app)
    : command_(app.add_subcommand(
          "devices", "list the programmer boxes present: slot, label, IDs, mode, access, path")) {
  command_->add_flag("--identify", identify_,
                     "connect each box in normal mode and show its programmer ID, firmware "
                     "version and default port");
}

int DevicesCommand::Run(const CommandEnv& env) const {
  // Must exist before List starts and last until StatusAfterStop has turned the listing's status
  // into the command's.
  const app::StopSignalWatcher watcher;
  return StatusAfterStop(watcher, List(*env.link));
}

int DevicesCommand::List(const LinkContext& link) const {
  std::vector<HidInterface> interfaces;
  if (!link.devices.Enumerate(interfaces)) {
    std::cerr << "pgm: the HID devices cannot be listed\n";
    return kExitFailure;
  }
  std::vector<Listed> boxes;
  for (const HidInterface& interface : interfaces) {
    Listed box;
    box.interface = interface;
    // The order of the tests matters: ReadAttributes fills the attributes that the ID tests after
    // it read, and an interface without a path is dropped before anything is asked of it.
    if (interface.path.empty() || !link.devices.ReadAttributes(interface.path, box.attributes) ||
        box.attributes.vendorId != protocol::kVendorId ||
        (box.attributes.productId != protocol::kNormalProductId &&
         box.attributes.productId != protocol::kUpdateProductId)) {
      continue;
    }
    if (identify_ && box.attributes.productId == protocol::kNormalProductId) {
      Identify(link, box);
    } else {
      ProbeAccess(link.devices, box);
    }
    boxes.push_back(std::move(box));
  }

  EventOutput& output = link.output;
  if (!output.json()) {
    // The identity headings are spaced to match the columns built below: "ID" is padded to 12,
    // which is a field of 10 and two spaces, FIRMWARE to 12 and PORT to 9.
    std::printf("%-16s  %-16s  %-9s  %-6s  %-32s  %s\n", "SLOT", "LABEL", "VID:PID", "MODE",
                "STATE", identify_ ? "ID          FIRMWARE    PORT     PATH" : "PATH");
  }
  for (const Listed& box : boxes) {
    const std::string slot = box.interface.slot.empty() ? "-" : box.interface.slot;
    const std::string label = link.slots.Label(box.interface.slot);
    const std::string ids = Hex4(box.attributes.vendorId) + ":" + Hex4(box.attributes.productId);
    std::string identity;
    if (identify_) {
      // A row takes 10 + 2 + 10 + 2 + 7 + 2 = 33 characters, one more for an ID of 11 characters,
      // so 64 leaves room for the terminator.
      char columns[64];
      if (box.identity) {
        // Values the box did not report are printed as 0, and a missing port as SWD+STB. The
        // temporary strings live until the call ends, so their c_str() pointers hold that long.
        std::snprintf(
            columns, sizeof columns, "%-10s  0x%-8s  %-7s  ",
            std::to_string(box.identity->programmerId.value_or(0)).c_str(),
            Hex8(box.identity->firmwareVersion.value_or(0)).c_str(),
            std::string(PortName(box.identity->defaultPort.value_or(ops::DefaultPort::Both)))
                .c_str());
      } else {
        std::snprintf(columns, sizeof columns, "%-10s  %-10s  %-7s  ", "-", "-", "-");
      }
      identity = columns;
    }
    if (!output.json()) {
      std::printf("%-16s  %-16s  %-9s  %-6s  %-32s  %s%s\n", slot.c_str(),
                  label.empty() ? "-" : label.c_str(), ids.c_str(),
                  std::string(ModeName(box.attributes.productId)).c_str(), StateText(box).c_str(),
                  identity.c_str(), box.interface.path.c_str());
    }
    // The slot and label go in as they are, empty when there is none; the dashes are for the table
    // only.
    Json event = {{"type", "device"},
                  {"slot", box.interface.slot},
                  {"label", label},
                  {"vendor_id", Hex4(box.attributes.vendorId)},
                  {"product_id", Hex4(box.attributes.productId)},
                  {"mode", ModeName(box.attributes.productId)},
                  {"path", box.interface.path},
                  {"state", StateName(box.access)}};
    // An unknown holder is left out of the event, not written as PID 0.
    if (box.access == OpenStatus::InUse && box.holderPid != 0) {
      event["holder_pid"] = box.holderPid;
    }
    if (box.access == OpenStatus::Failed) {
      event["reason"] = std::strerror(box.error);
    }
    if (box.identity) {
      event["programmer_id"] = OrNull(box.identity->programmerId);
      event["firmware_version"] = Hex8(box.identity->firmwareVersion.value_or(0));
      event["default_port"] = PortName(box.identity->defaultPort.value_or(ops::DefaultPort::Both));
    }
    output.Emit(event);
  }
  // Standard output may be buffered while standard error is not; without the flush the notes below
  // could appear above the table.
  std::fflush(stdout);
  // An empty list under its heading could be taken for a box that is not counted.
  if (boxes.empty()) {
    std::cerr << "pgm: no programmer box found (" << link.boxPlace << ")\n";
  }
  // What keeps a box from this user, and the fix, under the list.
  for (const Listed& box : boxes) {
    // With JSON output the device event already carries the reason, so this line is for the table
    // only.
    if (box.access == OpenStatus::Failed && !output.json()) {
      std::cerr << "pgm: " << NotOpenedLine(box.interface.path, box.error) << "\n";
    }
  }
  // An empty list and boxes that cannot be opened still count as success; only a failed
  // enumeration returns kExitFailure.
  return kExitSuccess;
}

}  // namespace pgm::cli

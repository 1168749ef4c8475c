/*
 * Looks for a box in update mode and, when one is found, sends its connect request and turns the
 * reply into an UpdateDevice. The link's state carries both the deviceOpen flag set here and the
 * reply words read after the request, so the reply must be read before another request runs. The
 * kind of look decides only which log lines appear and in what order.
 */
#include "ops/update_connect.h"

#include "common/hex_format.h"
#include "link/box_protocol.h"
#include "link/discovery_result.h"
#include "ops/status_request.h"

namespace pgm::ops {
namespace {

UpdateConnection ConnectRequest(Context& context) {
  switch (SendStatusRequest(context, protocol::op::kUpdateConnect, 0, {})) {
    case StatusResult::NotWritten:
      return {UpdateConnectionResult::ConnectNotWritten, std::nullopt};
    case StatusResult::Refused:
      context.events.AppendLine(Area::Info, "Connect is NG!");
      return {UpdateConnectionResult::ConnectRefused, std::nullopt};
    case StatusResult::Done:
      break;
  }
  // Read only after Done, since a refused request may leave the words of an earlier reply here.
  const ParamWords& reply = context.link.state().replyWords;
  // Any size code other than the small one counts as the large boot size.
  const UpdateDevice device{
      reply[protocol::kUpdateDeviceIdWord], reply[protocol::kUpdateFirmwareWord],
      static_cast<std::int32_t>(reply[protocol::kUpdateSizeCodeWord] == protocol::kSmallBootSizeCode
                                    ? protocol::kSmallBootSize
                                    : protocol::kLargeBootSize)};
  context.events.AppendLine(Area::Info, "Connect is OK!");
  context.events.AppendLine(Area::Info, "BootSize = " + Decimal(device.bootSize) + " bytes");
  return {UpdateConnectionResult::Connected, device};
}

}  // namespace

UpdateConnection ConnectUpdateDevice(Context& context, const UpdateConnect& connect) {
  const bool first = connect.look == UpdateConnect::Look::First;
  Events& events = context.events;
  if (first || !connect.keepLog) {
    events.Clear(Area::Info);
  }
  const DiscoveryResult found = context.link.FindUpdateDevice();
  if (!found.found()) {
    context.link.state().deviceOpen = 0;
    if (!first) {
      events.AppendLine(Area::Info, "Remove a update device!");
    }
    for (const std::string& line : PassedOverLines(found)) {
      events.AppendLine(Area::Info, line);
    }
    return {UpdateConnectionResult::NotFound, std::nullopt};
  }
  if (first) {
    events.Clear(Area::Info);
    events.AppendLine(Area::Info, "Find a update device!");
  }
  // Set before the request and left at 1 even when the connect fails; only a look that finds
  // nothing sets it to 0.
  context.link.state().deviceOpen = 1;
  UpdateConnection connection = ConnectRequest(context);
  // After a device change the box is named only once its connect succeeded, so this line follows
  // the "Connect is OK!" and BootSize lines.
  if (!first && connection.result == UpdateConnectionResult::Connected) {
    events.AppendLine(Area::Info, "Find a update device!");
  }
  return connection;
}

}  // namespace pgm::ops

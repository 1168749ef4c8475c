/*
 * Supplies the display names of operations and the shared way to end an appended line with CR LF.
 */
#include "ops/event_sink.h"

#include <string>

namespace pgm::ops {

std::string_view OperationName(Operation operation) {
  switch (operation) {
    case Operation::Connection:
      return "connection";
    case Operation::MultiWireRun:
      return "multi-wire run";
    case Operation::SwdRun:
      return "SWD run";
    case Operation::Download:
      return "download";
    case Operation::IdWrite:
      return "ID write";
    case Operation::FirmwareUpdate:
      return "update";
    case Operation::Load:
      return "load";
    case Operation::Save:
      return "save";
  }
  // Reached only by a value that is none of the enumerators.
  return "operation";
}

void EventSink::AppendLine(Area area, std::string_view line) {
  std::string text(line);
  text += "\r\n";
  // Text and line end go out in one call, so an implementation receives the line whole.
  Append(area, text);
}

}  // namespace pgm::ops

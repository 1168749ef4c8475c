#include "ops/event_sink.h"

#include <string>

namespace pgm::ops {

void EventSink::AppendLine(Area area, std::string_view line) {
  std::string text(line);
  text += "\r\n";
  Append(area, text);
}

}  // namespace pgm::ops

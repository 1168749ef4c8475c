/*
 * Turns an Operation into a short English name; the returned views point at string literals, so
 * they stay valid for the whole program.
 */
#include "form/outcome.h"

namespace pgm::form {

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
    case Operation::Load:
      return "load";
    case Operation::Save:
      return "save";
    case Operation::Update:
      return "update";
  }
  // Reached only by a value outside the enumerators above.
  return "operation";
}

}  // namespace pgm::form

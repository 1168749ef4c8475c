/*
 * Dumps JSON without throwing on strings that are not UTF-8.
 */
#include "service/json_text.h"

namespace pgm::service {

std::string JsonText(const Json& json) {
  return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace pgm::service

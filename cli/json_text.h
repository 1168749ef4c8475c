#pragma once

#include "service/json_text.h"

namespace pgm::cli {

using service::Json;
using service::JsonText;
using service::OrNull;

}  // namespace pgm::cli

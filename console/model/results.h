#pragma once

#include <string_view>

#include "form/outcome.h"
#include "image/image_results.h"
#include "ops/results.h"
#include "ops/system_codes.h"

namespace pgm::console {

// The results of the box operations are the operations' own, those of the image's file steps
// the image's (image/image_results.h).
using ops::BlockResult;
using ops::ConnectionResult;
using ops::DownloadResult;
using ops::HandshakeResult;
using ops::IdWriteResult;
using ops::MultiWireResult;
using ops::PageResult;
using ops::ResultName;
using ops::RunAttempt;
using ops::SetupResult;
using ops::SwdCheckResult;
using ops::SwdEraseResult;
using ops::SwdResult;
using ops::SystemCode;

// The outcome event of an operation that ended with `result`.
template <typename Result>
form::OperationOutcome MakeOutcome(form::Operation operation, Result result, bool passed) {
  return {operation, passed, SystemCode(result), ResultName(result)};
}

}  // namespace pgm::console

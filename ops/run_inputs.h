#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "image/image_record.h"

namespace pgm::ops {

// The image an operation ships (image/image_record.h), as the operations name it.
using pgm::ImageRecord;

// What the set-up request tells the box: the port and model (-1 for none, sent as it is) and
// whether it powers the target.
struct Target {
  int port = 0;
  int model = 0;
  bool power = false;
};

// Where a number comes from when it is drawn: the time-stamp generator of the console, or a
// station's record store.
class SerialSource {
 public:
  virtual ~SerialSource() = default;
  // None when no number can be given: the source has said why in the information area.
  virtual std::optional<std::uint32_t> NextSerialNumber() = 0;
};

// The serial number a multi-wire run writes into the target's user information: the fixed one
// (scanned, typed or read from a project; 0 when there is none), or one drawn from the source
// for each attempt.
struct SerialPolicy {
  enum class Kind { Fixed, Next };
  Kind kind = Kind::Fixed;
  std::uint32_t fixed = 0;
  SerialSource* source = nullptr;  // for Next
};

// A run makes up to `attempts` attempts, `between` apart, while an attempt asks for another
// and, when `endsOnStop`, no stop was asked for.
struct AttemptRule {
  int attempts = 3;
  std::chrono::milliseconds between{100};
  bool endsOnStop = true;
};

}  // namespace pgm::ops

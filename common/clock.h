#pragma once

namespace pgm {

// A local calendar date and time of day, as the serial numbers and handshakes need it.
struct LocalDateTime {
  int year = 0;    // full year, e.g. 2024
  int month = 0;   // 1..12
  int day = 0;     // 1..31
  int hour = 0;    // 0..23
  int minute = 0;  // 0..59
  int second = 0;  // 0..60 (a leap second may show as 60)
};

// Where the programs read the local time; tests pin it.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual LocalDateTime Now() const = 0;
};

// The machine's local time zone and wall clock.
class SystemClock final : public Clock {
 public:
  LocalDateTime Now() const override;
};

}  // namespace pgm

#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace pgm {

// Interface state flags of an enumerated HID interface. The updater accepts an interface only
// when its flags are exactly kInterfaceActive.
constexpr std::uint32_t kInterfaceActive = 0x1;
constexpr std::uint32_t kInterfaceDefault = 0x2;
constexpr std::uint32_t kInterfaceRemoved = 0x4;

struct HidInterface {
  std::string path;  // empty when the interface's details could not be read
  std::uint32_t flags = kInterfaceActive;
  // Where the box is plugged, stable across replugging into the same place: the USB port path
  // ("usb-1.4.2": bus 1, port 4, then port 2 of its hub) or a simulated device's name. Empty when
  // the system does not tell.
  std::string slot;
};

struct HidAttributes {
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
};

enum class HidAccess { Read, Write, ReadWrite };

// How a report write ended. The numbers are the system's own write results.
enum class WriteStatus {
  Written = 0,
  TimedOut = 1,    // not handed over within the write time-out; nothing is left in flight
  LinkClosed = 2,  // console only: the link is closed logically (deviceOpen is 0)
  Failed = 3,      // a system error; WriteResult::error holds its number
};

struct [[nodiscard]] WriteResult {
  WriteStatus status = WriteStatus::Written;
  int error = 0;  // the system error number when status is Failed

  bool written() const { return status == WriteStatus::Written; }
  friend bool operator==(const WriteResult&, const WriteResult&) = default;
};

enum class ReadStatus {
  Data,          // `bytes` bytes were read (a whole report, or fewer on a short read)
  Timeout,       // nothing arrived within the time-out; the device is still there
  NotConnected,  // the device is gone; it will never deliver again
  Failed,        // any other read error; `error` holds the system error number
};

struct ReadResult {
  ReadStatus status = ReadStatus::Timeout;
  std::size_t bytes = 0;
  int error = 0;
};

// One open HID device handle. Reports are exchanged whole: byte 0 is the report ID.
// Write and Read may be called from different threads at the same time.
class HidDevice {
 public:
  virtual ~HidDevice() = default;

  // Writes one report: Written when the device took it, TimedOut when it could not be handed
  // over within `timeoutMs`, otherwise Failed with the system error number.
  virtual WriteResult Write(std::span<const std::uint8_t> report, int timeoutMs) = 0;

  // Waits at most `timeoutMs` for one report and copies at most buffer.size() bytes of it.
  virtual ReadResult Read(std::span<std::uint8_t> buffer, int timeoutMs) = 0;

  // Ends a Read under way at once, and makes every later Read end as NotConnected; for a handle
  // about to be released. A device that cannot do so lets the Read run out its time-out.
  virtual void CancelReads() {}
};

// How an open ended. A box serves one program at a time: opening it takes it for this program
// until every handle on it is released, and a box that another program holds is InUse.
enum class OpenStatus { Opened, InUse, Failed };

struct [[nodiscard]] OpenResult {
  OpenStatus status = OpenStatus::Failed;
  std::shared_ptr<HidDevice> device;  // Opened
  int holderPid = 0;                  // InUse: the holding process, 0 when the system hides it
  int error = 0;                      // Failed: the system error number

  bool opened() const { return status == OpenStatus::Opened; }
};

// The list of present HID interfaces and the means to open them.
class HidEnumerator {
 public:
  virtual ~HidEnumerator() = default;

  // Lists the interfaces present now, in the system's order. False when no list can be made.
  virtual bool Enumerate(std::vector<HidInterface>& out) = 0;

  // The probe: opens `path` without access rights and reads its IDs. False when either fails.
  virtual bool ReadAttributes(const std::string& path, HidAttributes& out) = 0;

  // Opens `path` for reports and takes the box for this program. A Write handle opened right
  // after a Read handle on the same path shares that handle's connection and claim.
  virtual OpenResult Open(const std::string& path, HidAccess access) = 0;
};

}  // namespace pgm

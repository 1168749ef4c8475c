#pragma once

#include <string_view>

#include "form/outcome.h"

namespace pgm::updater {

// The results of the updater's operations, with the system's own numbers where it has them.

// The connect request and the update requests judged by their status word alone.
enum class RequestCode {
  NotWritten = -1,
  Done = 0,
  Refused = 1,  // the box answered with another status word
};

enum class CheckResult { Passed = 0, Failed = 1 };

// How a tick or a device change left the connection.
enum class ConnectionResult { NotFound, Connected, ConnectRefused, ConnectNotWritten };

// Loading a file with the input button.
enum class LoadResult {
  Busy,         // not started: an update runs
  NoFile,       // no file was ever chosen
  NoExtension,  // the file's own name has no "."
  Unreadable,
  TooLarge,  // more than the image buffer holds
  HexRefused,
  NotWholeWords,   // a length that is no multiple of 4: the box would check other bytes
  LargerThanBoot,  // longer than the boot size the box reported: its record would overwrite it
  Loaded,
};

// One press of the update button: where the sequence stopped.
enum class UpdateResult {
  Busy,              // not started: an operation runs
  TooLittleData,     // fewer than 8 words: nothing sent
  NotWholeWords,     // the held file's length is no multiple of 4: nothing sent
  LargerThanBoot,    // the held file is longer than the boot size: nothing sent
  EraseRefused,      // "Erase flash NG!!!"
  EraseNotWritten,   // "USB responsed 1 error!"
  BlockRefused,      // "UPDATE_FLASH NG, Addr : 0x..."
  BlockNotWritten,   // "USB responsed 2 error!"
  RecordRefused,     // "UPDATE_CRC NG, Addr : 0x..."
  RecordNotWritten,  // "USB responsed 3 error!"
  CheckFailed,       // "Check CRC is NG..."
  ConfigRefused,     // "UPDATE_CONFIG NG!!!"
  ConfigNotWritten,  // "USB responsed 4 error!"
  ResetFailed,       // the reset request was not written or refused
  Reset,             // "MCU reset ok!": the box restarts with the new firmware
};

std::string_view ResultName(ConnectionResult result);
std::string_view ResultName(LoadResult result);
std::string_view ResultName(UpdateResult result);

template <typename Result>
form::OperationOutcome MakeOutcome(form::Operation operation, Result result, bool passed) {
  return {operation, passed, static_cast<int>(result), ResultName(result)};
}

}  // namespace pgm::updater

#pragma once

#include <string_view>

#include "form/outcome.h"

namespace pgm::console {

// The results of the console's operations, with the system's own numbers where it has them.

// One multi-wire attempt (0 ends the button's attempts; every other value asks for another).
enum class MultiWireResult {
  Declined = -2,  // not started: the operator kept a damaged project from the target
  Busy = -1,      // not started: another operation runs
  Programmed = 0,
  ReloadNameEmpty = 1,
  ReloadFailed = 2,
  ReloadNameInvalid = 3,
  SetupFailed = 4,
  TargetNotConnected = 5,
  FirstPacketFailed = 6,
  PacketFailed = 7,
  Aborted = 8,
  LastPacketFailed = 9,
  ImageTooShort = 10,
  FuseEraseFailed = 11,
  FuseWriteFailed = 12,
  UserInfoEraseFailed = 13,
  UserInfoWriteFailed = 14,
  EndFailed = 15,
};

// One SWD attempt. 0 ends the button's attempts whether or not the target passed the final
// check (the outcome says which); every positive value asks for another attempt. The negative
// values stop the button before any attempt.
enum class SwdResult {
  Declined = -6,  // the operator kept a damaged project from the target
  SetupFailed = -5,
  ReloadFailed = -4,
  ReloadNameInvalid = -3,
  ReloadNameEmpty = -2,
  Busy = -1,  // not started: another operation runs
  Finished = 0,
  IdCodeWrong = 1,
  MemoryTestFailed = 2,
  MiniRunFailed = 3,
  EraseFailed = 4,
  PageFailed = 5,              // a full page; the target was erased again
  LastPageFailedUnerased = 6,  // the last partial page; the clean-up erase failed too
  LastPageFailed = 7,          // the last partial page; the target was erased again
  CheckFailedUnerased = 8,     // the final check; the clean-up erase failed too
  Aborted = 9,                 // the exit button between two pages
  PageFailedUnerased = 55,     // a full page; the clean-up erase failed too
};

// One stand-alone download attempt. 0 ends the button's attempts whether or not the box
// accepted the project (the outcome says which).
enum class DownloadResult {
  Declined = -2,  // not started: the operator kept a damaged project from the box
  Busy = -1,      // not started: another operation runs
  Finished = 0,
  SetupFailed = 1,
  PageFailed = 2,
  Aborted = 3,  // the exit button between two pages
  LastPageFailed = 4,
};

// An attempt whose result 0 covers ends that are no pass: the result, and whether it passed.
template <typename Result>
struct RunAttempt {
  Result result{};
  bool passed = false;
};

// SendParamBlock: whether the box echoed the command word (reply word 0 is not judged).
enum class BlockResult {
  NotWritten = -1,
  EchoMismatch = 0,
  Echoed = 1,
};

// A page writer: the page was written and accepted, or not.
enum class PageResult {
  Failed = 0,
  Written = 1,
};

enum class SwdEraseResult {
  NotWritten = -1,
  Erased = 0,
  Failed = 1,
};

enum class SwdCheckResult {
  NotWritten = -1,
  SumsEqual = 0,
  SumsDiffer = 1,
};

enum class HandshakeResult {
  NotWritten = -1,
  Passed = 0,
  EchoMismatch = 1,
  ProofMismatch = 2,  // the box did not prove it holds the device key
};

enum class SetupResult {
  NotWritten = -1,
  Done = 0,
  EchoMismatch = 1,
  PortRefused = 2,
  ModelRefused = 3,
};

// A tick of the connection monitor.
enum class ConnectionResult {
  Connected = 0,
  NotFound = 1,
  HandshakeFailed = 2,
};

enum class IdWriteResult {
  Written = 0,
  Busy = 1,          // not started: another operation runs
  NotANumber = 2,    // the edit's text is no ID; nothing was sent
  NotWritten = 3,    // the report could not be written
  EchoMismatch = 4,  // "返回出错!"
  Refused = 5,       // the box kept another ID: "设置失败:"
};

// Loading an image or a project (the system's loaders return 0 or 1; these say why).
enum class LoadResult {
  Loaded = 0,
  Busy = 1,
  NoFileName = 2,  // empty, or without an extension
  UnsupportedFormat = 3,
  Unreadable = 4,
  TooLong = 5,
  ProjectTooShort = 6,
  ProjectBadLengths = 7,
  ProjectTruncated = 8,
  ChecksumMismatch = 9,         // a project whose stored checksum is wrong, loaded all the same
  ProjectLengthsDisagree = 10,  // its byte and word counts disagree, or bytes follow its image
  ImageTooLongForModel = 11,    // the image reaches into the model's configuration area
};

// Whether the file is in the image buffer now.
constexpr bool IsLoaded(LoadResult result) {
  return result == LoadResult::Loaded || result == LoadResult::ChecksumMismatch;
}

enum class SaveResult {
  Saved = 0,
  TooLittle = 1,  // "There aren't enough message to save!"
  NoFileName = 2,
  Cancelled = 3,
  CreateFailed = 4,
  WriteFailed = 5,
  Declined = 6,  // the operator kept a damaged project from being saved with a new checksum
};

// Applying the selected model: done, or refused because the image held is longer than the
// model's firmware area (the model applied before stays, and ComboBoxMCU shows it again).
enum class ModelResult {
  Applied = 0,
  ImageTooLong = 1,
};

// Selecting a combo box item as the operator does.
enum class SelectResult {
  Selected = 0,
  Busy = 1,          // an operation runs: nothing changed
  ImageTooLong = 2,  // the model was refused: see ModelResult
};

std::string_view ResultName(MultiWireResult result);
std::string_view ResultName(SwdResult result);
std::string_view ResultName(DownloadResult result);
std::string_view ResultName(HandshakeResult result);
std::string_view ResultName(SetupResult result);
std::string_view ResultName(ConnectionResult result);
std::string_view ResultName(IdWriteResult result);
std::string_view ResultName(LoadResult result);
std::string_view ResultName(SaveResult result);

// The outcome event of an operation that ended with `result`.
template <typename Result>
form::OperationOutcome MakeOutcome(form::Operation operation, Result result, bool passed) {
  return {operation, passed, static_cast<int>(result), ResultName(result)};
}

}  // namespace pgm::console

#pragma once

#include <string_view>

namespace pgm::ops {

// The results of the box operations. Their enumerators carry no meaning in their numbers: where
// the system shows its own code for a result, SystemCode (system_codes.h) gives it.

// A multi-wire attempt: Programmed ends the attempts; every other end asks for another. Busy and
// Declined are the ends of a press that started nothing.
enum class MultiWireResult {
  Declined,  // the operator kept a damaged project from the target
  Busy,      // another operation runs
  Programmed,
  ReloadNameEmpty,
  ReloadFailed,
  ReloadNameInvalid,
  SetupFailed,
  TargetNotConnected,
  FirstPacketFailed,
  PacketFailed,
  Aborted,
  LastPacketFailed,
  ImageTooShort,
  FuseEraseFailed,
  FuseWriteFailed,
  UserInfoEraseFailed,
  UserInfoWriteFailed,
  EndFailed,
  NoSerialNumber,       // the serial source gave none: the user information was not written
  NotRecorded,          // the record store cannot be written: nothing was sent
  LimitReached,         // the job's unit limit is taken: nothing was sent
  Last = LimitReached,  // every one has its row in result_table.cpp
};

// An SWD attempt. Finished ends the attempts whether or not the target passed its final check
// (the attempt says which); the failures of an attempt ask for another; the ends before the
// first attempt (Declined to SetupFailed) stop the press.
enum class SwdResult {
  Declined,  // the operator kept a damaged project from the target
  Busy,      // another operation runs
  ReloadNameEmpty,
  ReloadNameInvalid,
  ReloadFailed,
  SetupFailed,
  Finished,
  IdCodeWrong,
  MemoryTestFailed,
  MiniRunFailed,
  EraseFailed,
  PageFailed,              // a full page; the target was erased again
  PageFailedUnerased,      // a full page; the clean-up erase failed too
  LastPageFailed,          // the last partial page; the target was erased again
  LastPageFailedUnerased,  // the last partial page; the clean-up erase failed too
  CheckFailedUnerased,     // the final check; the clean-up erase failed too
  Aborted,                 // stopped between two pages
  NotRecorded,             // the record store cannot be written: nothing was sent
  LimitReached,            // the job's unit limit is taken: nothing was sent
  Last = LimitReached,     // every one has its row in result_table.cpp
};

// A stand-alone download attempt. Finished ends the attempts whether or not the box accepted
// the project (the attempt says which).
enum class DownloadResult {
  Declined,  // the operator kept a damaged project from the box
  Busy,      // another operation runs
  Finished,
  SetupFailed,
  PageFailed,
  Aborted,  // stopped between two pages
  LastPageFailed,
  NoSerialNumber,      // the serial source gave none: the description was not sent
  NotRecorded,         // the record store cannot be written: nothing was sent
  Last = NotRecorded,  // every one has its row in result_table.cpp
};

// An attempt whose Finished covers ends that are no pass: the result, and whether it passed.
template <typename Result>
struct RunAttempt {
  Result result{};
  bool passed = false;
};

// A parameter block: whether the box echoed its command word (reply word 0 is not judged).
enum class BlockResult {
  NotWritten,
  EchoMismatch,
  Echoed,
  Last = Echoed,  // every one has its row in result_table.cpp
};

// A page writer: the page was written and accepted, or not.
enum class PageResult { Failed, Written };

enum class SwdEraseResult { NotWritten, Erased, Failed };

enum class SwdCheckResult { NotWritten, SumsEqual, SumsDiffer };

enum class HandshakeResult {
  NotWritten,
  Passed,
  EchoMismatch,
  ProofMismatch,   // the box did not prove it holds the device key
  NoReply,         // written, but no reply came (the box is silent or gone, or the wait ended)
  Last = NoReply,  // every one has its row in result_table.cpp
};

enum class SetupResult {
  NotWritten,
  Done,
  EchoMismatch,
  PortRefused,
  ModelRefused,
  Last = ModelRefused,  // every one has its row in result_table.cpp
};

// Discovery and the three handshakes.
enum class ConnectionResult {
  Connected,
  NotFound,
  HandshakeFailed,
  Last = HandshakeFailed,  // every one has its row in result_table.cpp
};

enum class IdWriteResult {
  Written,
  Busy,            // another operation runs
  NotANumber,      // the ID given is no number; nothing was sent
  NotWritten,      // the report could not be written
  EchoMismatch,    // "返回出错!"
  Refused,         // the box kept another ID: "设置失败:"
  Last = Refused,  // every one has its row in result_table.cpp
};

// The firmware update of a box in update mode: where the sequence stopped. The ends before the
// erase (Busy to LargerThanBoot) send nothing.
enum class FirmwareUpdateResult {
  Busy,              // another operation runs
  TooLittleData,     // fewer than 8 words
  NotWholeWords,     // the file's length is no multiple of 4
  LargerThanBoot,    // the file is longer than the boot size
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
  Last = Reset,      // every one has its row in result_table.cpp
};

// Looking for a box in update mode and its connect request.
enum class UpdateConnectionResult {
  NotFound,
  Connected,
  ConnectRefused,
  ConnectNotWritten,
  Last = ConnectNotWritten,  // every one has its row in result_table.cpp
};

// A request of a box in update mode, judged by its status word alone.
enum class StatusResult { NotWritten, Done, Refused };

std::string_view ResultName(MultiWireResult result);
std::string_view ResultName(SwdResult result);
std::string_view ResultName(DownloadResult result);
std::string_view ResultName(HandshakeResult result);
std::string_view ResultName(SetupResult result);
std::string_view ResultName(ConnectionResult result);
std::string_view ResultName(IdWriteResult result);
std::string_view ResultName(FirmwareUpdateResult result);
std::string_view ResultName(UpdateConnectionResult result);

}  // namespace pgm::ops

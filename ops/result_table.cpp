/*
 * Holds one table for each result type, whose rows pair an enumerator with its name and the number
 * the system shows for it. ResultName and SystemCode are thin lookups into these tables, so a name
 * or code is changed in its row and nowhere else in the functions. A static_assert after each
 * table checks its rows while compiling. The codes belong to their type: NotRecorded is 17 for a
 * multi-wire run, -7 for SWD and 6 for a download, so a code means nothing without its operation.
 */
#include "common/result_rows.h"
#include "ops/results.h"
#include "ops/system_codes.h"

namespace pgm::ops {
namespace {

// The codes run without a gap in row order, from -2 for Declined to 18 for LimitReached, with 0
// for the one success. std::to_array takes the length from the rows, so a new row needs no count
// changed.
constexpr std::array kMultiWireRows = std::to_array<ResultRow<MultiWireResult>>({
    {MultiWireResult::Declined, "Declined", -2},
    {MultiWireResult::Busy, "Busy", -1},
    {MultiWireResult::Programmed, "Programmed", 0},
    {MultiWireResult::ReloadNameEmpty, "ReloadNameEmpty", 1},
    {MultiWireResult::ReloadFailed, "ReloadFailed", 2},
    {MultiWireResult::ReloadNameInvalid, "ReloadNameInvalid", 3},
    {MultiWireResult::SetupFailed, "SetupFailed", 4},
    {MultiWireResult::TargetNotConnected, "TargetNotConnected", 5},
    {MultiWireResult::FirstPacketFailed, "FirstPacketFailed", 6},
    {MultiWireResult::PacketFailed, "PacketFailed", 7},
    {MultiWireResult::Aborted, "Aborted", 8},
    {MultiWireResult::LastPacketFailed, "LastPacketFailed", 9},
    {MultiWireResult::ImageTooShort, "ImageTooShort", 10},
    {MultiWireResult::FuseEraseFailed, "FuseEraseFailed", 11},
    {MultiWireResult::FuseWriteFailed, "FuseWriteFailed", 12},
    {MultiWireResult::UserInfoEraseFailed, "UserInfoEraseFailed", 13},
    {MultiWireResult::UserInfoWriteFailed, "UserInfoWriteFailed", 14},
    {MultiWireResult::EndFailed, "EndFailed", 15},
    {MultiWireResult::NoSerialNumber, "NoSerialNumber", 16},
    {MultiWireResult::NotRecorded, "NotRecorded", 17},
    {MultiWireResult::LimitReached, "LimitReached", 18},
});
// The table is constexpr so that this check can run in the compiler. When an enumerator is added
// at the end of the enum, Last in results.h has to move to it as well.
static_assert(CoversEveryEnumerator(kMultiWireRows));

// Here the sign carries meaning: the ends that come before anything is programmed are negative,
// and the failures within an attempt are positive. Rows do not stand in code order, as 55 for
// PageFailedUnerased sits between 5 and 7. Code 0 means Finished, which is also given when the
// target did not pass its final check, so it is no proof of a pass.
constexpr std::array kSwdRows = std::to_array<ResultRow<SwdResult>>({
    {SwdResult::Declined, "Declined", -6},
    {SwdResult::Busy, "Busy", -1},
    {SwdResult::ReloadNameEmpty, "ReloadNameEmpty", -2},
    {SwdResult::ReloadNameInvalid, "ReloadNameInvalid", -3},
    {SwdResult::ReloadFailed, "ReloadFailed", -4},
    {SwdResult::SetupFailed, "SetupFailed", -5},
    {SwdResult::Finished, "Finished", 0},
    {SwdResult::IdCodeWrong, "IdCodeWrong", 1},
    {SwdResult::MemoryTestFailed, "MemoryTestFailed", 2},
    {SwdResult::MiniRunFailed, "MiniRunFailed", 3},
    {SwdResult::EraseFailed, "EraseFailed", 4},
    {SwdResult::PageFailed, "PageFailed", 5},
    {SwdResult::PageFailedUnerased, "PageFailedUnerased", 55},
    {SwdResult::LastPageFailed, "LastPageFailed", 7},
    {SwdResult::LastPageFailedUnerased, "LastPageFailedUnerased", 6},
    {SwdResult::CheckFailedUnerased, "CheckFailedUnerased", 8},
    {SwdResult::Aborted, "Aborted", 9},
    {SwdResult::NotRecorded, "NotRecorded", -7},
    {SwdResult::LimitReached, "LimitReached", -8},
});
static_assert(CoversEveryEnumerator(kSwdRows));

// As with SWD, code 0 says that the attempt finished, not that the box accepted the project;
// RunAttempt carries that in passed.
constexpr std::array kDownloadRows = std::to_array<ResultRow<DownloadResult>>({
    {DownloadResult::Declined, "Declined", -2},
    {DownloadResult::Busy, "Busy", -1},
    {DownloadResult::Finished, "Finished", 0},
    {DownloadResult::SetupFailed, "SetupFailed", 1},
    {DownloadResult::PageFailed, "PageFailed", 2},
    {DownloadResult::Aborted, "Aborted", 3},
    {DownloadResult::LastPageFailed, "LastPageFailed", 4},
    {DownloadResult::NoSerialNumber, "NoSerialNumber", 5},
    {DownloadResult::NotRecorded, "NotRecorded", 6},
});
static_assert(CoversEveryEnumerator(kDownloadRows));

// SwdWritePage depends on these numbers: SendChunks ends a page on any result below 1, so
// NotWritten (-1) and EchoMismatch (0) must stay below 1 and Echoed must not. The number also
// appears in the "WrOnce return:" line.
constexpr std::array kBlockRows = std::to_array<ResultRow<BlockResult>>({
    {BlockResult::NotWritten, "NotWritten", -1},
    {BlockResult::EchoMismatch, "EchoMismatch", 0},
    {BlockResult::Echoed, "Echoed", 1},
});
static_assert(CoversEveryEnumerator(kBlockRows));

// Two results share code 1, so a code cannot be turned back into its result; use the enumerator or
// its name to tell them apart.
constexpr std::array kHandshakeRows = std::to_array<ResultRow<HandshakeResult>>({
    {HandshakeResult::NotWritten, "NotWritten", -1},
    {HandshakeResult::Passed, "Passed", 0},
    {HandshakeResult::EchoMismatch, "EchoMismatch", 1},
    {HandshakeResult::ProofMismatch, "ProofMismatch", 2},
    // The system compares the echo of no reply (0) and finds it differs.
    {HandshakeResult::NoReply, "NoReply", 1},
});
static_assert(CoversEveryEnumerator(kHandshakeRows));

// Unlike in the block table, 0 is the success here and 1 a wrong echo, so the two sets of codes
// must not be mixed.
constexpr std::array kSetupRows = std::to_array<ResultRow<SetupResult>>({
    {SetupResult::NotWritten, "NotWritten", -1},
    {SetupResult::Done, "Done", 0},
    {SetupResult::EchoMismatch, "EchoMismatch", 1},
    {SetupResult::PortRefused, "PortRefused", 2},
    {SetupResult::ModelRefused, "ModelRefused", 3},
});
static_assert(CoversEveryEnumerator(kSetupRows));

constexpr std::array kConnectionRows = std::to_array<ResultRow<ConnectionResult>>({
    {ConnectionResult::Connected, "Connected", 0},
    {ConnectionResult::NotFound, "NotFound", 1},
    {ConnectionResult::HandshakeFailed, "HandshakeFailed", 2},
});
static_assert(CoversEveryEnumerator(kConnectionRows));

// Busy is 1 and NotWritten is 3 here, while both are -1 in other tables, so a test for a negative
// code finds no failure of an ID write.
constexpr std::array kIdWriteRows = std::to_array<ResultRow<IdWriteResult>>({
    {IdWriteResult::Written, "Written", 0},
    {IdWriteResult::Busy, "Busy", 1},
    {IdWriteResult::NotANumber, "NotANumber", 2},
    {IdWriteResult::NotWritten, "NotWritten", 3},
    {IdWriteResult::EchoMismatch, "EchoMismatch", 4},
    {IdWriteResult::Refused, "Refused", 5},
});
static_assert(CoversEveryEnumerator(kIdWriteRows));

// Only the four NotWritten ends have a code of their own, 1 to 4, the same digit as in their "USB
// responsed" messages. The other eleven rows share 0, from Busy through the refusals to Reset, so
// 0 does not mean that the update succeeded.
constexpr std::array kFirmwareUpdateRows = std::to_array<ResultRow<FirmwareUpdateResult>>({
    {FirmwareUpdateResult::Busy, "Busy", 0},
    {FirmwareUpdateResult::TooLittleData, "TooLittleData", 0},
    {FirmwareUpdateResult::NotWholeWords, "NotWholeWords", 0},
    {FirmwareUpdateResult::LargerThanBoot, "LargerThanBoot", 0},
    {FirmwareUpdateResult::EraseRefused, "EraseRefused", 0},
    {FirmwareUpdateResult::EraseNotWritten, "EraseNotWritten", 1},
    {FirmwareUpdateResult::BlockRefused, "BlockRefused", 0},
    {FirmwareUpdateResult::BlockNotWritten, "BlockNotWritten", 2},
    {FirmwareUpdateResult::RecordRefused, "RecordRefused", 0},
    {FirmwareUpdateResult::RecordNotWritten, "RecordNotWritten", 3},
    {FirmwareUpdateResult::CheckFailed, "CheckFailed", 0},
    {FirmwareUpdateResult::ConfigRefused, "ConfigRefused", 0},
    {FirmwareUpdateResult::ConfigNotWritten, "ConfigNotWritten", 4},
    {FirmwareUpdateResult::ResetFailed, "ResetFailed", 0},
    {FirmwareUpdateResult::Reset, "Reset", 0},
});
static_assert(CoversEveryEnumerator(kFirmwareUpdateRows));

// Each code is 0 and no function below reads it; only the names of this table are looked up.
constexpr std::array kUpdateConnectionRows = std::to_array<ResultRow<UpdateConnectionResult>>({
    {UpdateConnectionResult::NotFound, "NotFound", 0},
    {UpdateConnectionResult::Connected, "Connected", 0},
    {UpdateConnectionResult::ConnectRefused, "ConnectRefused", 0},
    {UpdateConnectionResult::ConnectNotWritten, "ConnectNotWritten", 0},
});
static_assert(CoversEveryEnumerator(kUpdateConnectionRows));

}  // namespace

std::string_view ResultName(MultiWireResult result) {
  return NameIn(kMultiWireRows, result);
}
int SystemCode(MultiWireResult result) {
  return CodeIn(kMultiWireRows, result);
}
std::string_view ResultName(SwdResult result) {
  return NameIn(kSwdRows, result);
}
int SystemCode(SwdResult result) {
  return CodeIn(kSwdRows, result);
}
std::string_view ResultName(DownloadResult result) {
  return NameIn(kDownloadRows, result);
}
int SystemCode(DownloadResult result) {
  return CodeIn(kDownloadRows, result);
}
// BlockResult has a code lookup but no ResultName here; the page writer needs the number alone.
int SystemCode(BlockResult result) {
  return CodeIn(kBlockRows, result);
}
std::string_view ResultName(HandshakeResult result) {
  return NameIn(kHandshakeRows, result);
}
int SystemCode(HandshakeResult result) {
  return CodeIn(kHandshakeRows, result);
}
std::string_view ResultName(SetupResult result) {
  return NameIn(kSetupRows, result);
}
int SystemCode(SetupResult result) {
  return CodeIn(kSetupRows, result);
}
std::string_view ResultName(ConnectionResult result) {
  return NameIn(kConnectionRows, result);
}
int SystemCode(ConnectionResult result) {
  return CodeIn(kConnectionRows, result);
}
std::string_view ResultName(IdWriteResult result) {
  return NameIn(kIdWriteRows, result);
}
int SystemCode(IdWriteResult result) {
  return CodeIn(kIdWriteRows, result);
}
std::string_view ResultName(FirmwareUpdateResult result) {
  return NameIn(kFirmwareUpdateRows, result);
}
// Compare the result with FirmwareUpdateResult::Reset to learn whether the update succeeded, since
// this returns 0 for refusals too.
int SystemCode(FirmwareUpdateResult result) {
  return CodeIn(kFirmwareUpdateRows, result);
}
std::string_view ResultName(UpdateConnectionResult result) {
  return NameIn(kUpdateConnectionRows, result);
}

}  // namespace pgm::ops

/*
 * Turns a result of a box operation into the text of its enumerator's name. There is one overload
 * for each result type, so a caller writes ResultName(result) and the argument's type picks the
 * switch. The functions keep no state and call nothing else, so they can be used in any order. A
 * value that matches no case comes out as "?". The text names the end only, not the operation it
 * belongs to.
 */
#include "ops/results.h"

namespace pgm::ops {

// The view points at a string literal, which lives as long as the program, so a caller may keep it
// without copying the text. The switch has no default label on purpose of checking: a compiler
// that warns about enum switches can then name an enumerator that has no case, and a default label
// would silence it.
std::string_view ResultName(MultiWireResult result) {
  switch (result) {
    case MultiWireResult::Declined:
      return "Declined";
    case MultiWireResult::Busy:
      return "Busy";
    case MultiWireResult::Programmed:
      return "Programmed";
    case MultiWireResult::ReloadNameEmpty:
      return "ReloadNameEmpty";
    case MultiWireResult::ReloadFailed:
      return "ReloadFailed";
    case MultiWireResult::ReloadNameInvalid:
      return "ReloadNameInvalid";
    case MultiWireResult::SetupFailed:
      return "SetupFailed";
    case MultiWireResult::TargetNotConnected:
      return "TargetNotConnected";
    case MultiWireResult::FirstPacketFailed:
      return "FirstPacketFailed";
    case MultiWireResult::PacketFailed:
      return "PacketFailed";
    case MultiWireResult::Aborted:
      return "Aborted";
    case MultiWireResult::LastPacketFailed:
      return "LastPacketFailed";
    case MultiWireResult::ImageTooShort:
      return "ImageTooShort";
    case MultiWireResult::FuseEraseFailed:
      return "FuseEraseFailed";
    case MultiWireResult::FuseWriteFailed:
      return "FuseWriteFailed";
    case MultiWireResult::UserInfoEraseFailed:
      return "UserInfoEraseFailed";
    case MultiWireResult::UserInfoWriteFailed:
      return "UserInfoWriteFailed";
    case MultiWireResult::EndFailed:
      return "EndFailed";
    case MultiWireResult::NoSerialNumber:
      return "NoSerialNumber";
    case MultiWireResult::NotRecorded:
      return "NotRecorded";
  }
  // Reached by a value without a case, such as static_cast<MultiWireResult>(99). Without this
  // return such a value would run off the end of the function, which is undefined behaviour.
  return "?";
}

// The Unerased names must stay distinct from their plain partners: PageFailed means the target was
// erased again after the failure, PageFailedUnerased that the clean-up erase failed too. The order
// of the cases has no effect on the result.
std::string_view ResultName(SwdResult result) {
  switch (result) {
    case SwdResult::Declined:
      return "Declined";
    case SwdResult::SetupFailed:
      return "SetupFailed";
    case SwdResult::ReloadFailed:
      return "ReloadFailed";
    case SwdResult::ReloadNameInvalid:
      return "ReloadNameInvalid";
    case SwdResult::ReloadNameEmpty:
      return "ReloadNameEmpty";
    case SwdResult::Busy:
      return "Busy";
    case SwdResult::Finished:
      return "Finished";
    case SwdResult::IdCodeWrong:
      return "IdCodeWrong";
    case SwdResult::MemoryTestFailed:
      return "MemoryTestFailed";
    case SwdResult::MiniRunFailed:
      return "MiniRunFailed";
    case SwdResult::EraseFailed:
      return "EraseFailed";
    case SwdResult::PageFailed:
      return "PageFailed";
    case SwdResult::LastPageFailedUnerased:
      return "LastPageFailedUnerased";
    case SwdResult::LastPageFailed:
      return "LastPageFailed";
    case SwdResult::NotRecorded:
      return "NotRecorded";
    case SwdResult::CheckFailedUnerased:
      return "CheckFailedUnerased";
    case SwdResult::Aborted:
      return "Aborted";
    case SwdResult::PageFailedUnerased:
      return "PageFailedUnerased";
  }
  return "?";
}

// Last needs no case of its own: it has the same value as NotRecorded, so it yields "NotRecorded",
// and a second label with that value would not compile.
std::string_view ResultName(DownloadResult result) {
  switch (result) {
    case DownloadResult::Declined:
      return "Declined";
    case DownloadResult::Busy:
      return "Busy";
    case DownloadResult::Finished:
      return "Finished";
    case DownloadResult::SetupFailed:
      return "SetupFailed";
    case DownloadResult::PageFailed:
      return "PageFailed";
    case DownloadResult::Aborted:
      return "Aborted";
    case DownloadResult::LastPageFailed:
      return "LastPageFailed";
    case DownloadResult::NoSerialNumber:
      return "NoSerialNumber";
    case DownloadResult::NotRecorded:
      return "NotRecorded";
  }
  return "?";
}

// The enumerators are scoped, so a HandshakeResult does not convert to an int or to another result
// type, and a call cannot slip into the wrong overload.
std::string_view ResultName(HandshakeResult result) {
  switch (result) {
    case HandshakeResult::NotWritten:
      return "NotWritten";
    case HandshakeResult::Passed:
      return "Passed";
    case HandshakeResult::EchoMismatch:
      return "EchoMismatch";
    case HandshakeResult::ProofMismatch:
      return "ProofMismatch";
  }
  return "?";
}

// PortRefused and ModelRefused keep the two refusals of the set-up request apart.
std::string_view ResultName(SetupResult result) {
  switch (result) {
    case SetupResult::NotWritten:
      return "NotWritten";
    case SetupResult::Done:
      return "Done";
    case SetupResult::EchoMismatch:
      return "EchoMismatch";
    case SetupResult::PortRefused:
      return "PortRefused";
    case SetupResult::ModelRefused:
      return "ModelRefused";
  }
  return "?";
}

// HandshakeFailed does not say how a handshake ended; that detail is in HandshakeResult.
std::string_view ResultName(ConnectionResult result) {
  switch (result) {
    case ConnectionResult::Connected:
      return "Connected";
    case ConnectionResult::NotFound:
      return "NotFound";
    case ConnectionResult::HandshakeFailed:
      return "HandshakeFailed";
  }
  return "?";
}

// WriteProgrammerId never returns Busy or NotANumber; those ends have to come from its callers.
// NotWritten and EchoMismatch read the same here as for a handshake or a set-up.
std::string_view ResultName(IdWriteResult result) {
  switch (result) {
    case IdWriteResult::Written:
      return "Written";
    case IdWriteResult::Busy:
      return "Busy";
    case IdWriteResult::NotANumber:
      return "NotANumber";
    case IdWriteResult::NotWritten:
      return "NotWritten";
    case IdWriteResult::EchoMismatch:
      return "EchoMismatch";
    case IdWriteResult::Refused:
      return "Refused";
  }
  return "?";
}

// The name tells more than the system code does: in result_table.cpp EraseRefused, CheckFailed and
// Reset all have code 0, and only their names tell a refused erase from a finished update.
std::string_view ResultName(FirmwareUpdateResult result) {
  switch (result) {
    case FirmwareUpdateResult::Busy:
      return "Busy";
    case FirmwareUpdateResult::TooLittleData:
      return "TooLittleData";
    case FirmwareUpdateResult::NotWholeWords:
      return "NotWholeWords";
    case FirmwareUpdateResult::LargerThanBoot:
      return "LargerThanBoot";
    case FirmwareUpdateResult::EraseRefused:
      return "EraseRefused";
    case FirmwareUpdateResult::EraseNotWritten:
      return "EraseNotWritten";
    case FirmwareUpdateResult::BlockRefused:
      return "BlockRefused";
    case FirmwareUpdateResult::BlockNotWritten:
      return "BlockNotWritten";
    case FirmwareUpdateResult::RecordRefused:
      return "RecordRefused";
    case FirmwareUpdateResult::RecordNotWritten:
      return "RecordNotWritten";
    case FirmwareUpdateResult::CheckFailed:
      return "CheckFailed";
    case FirmwareUpdateResult::ConfigRefused:
      return "ConfigRefused";
    case FirmwareUpdateResult::ConfigNotWritten:
      return "ConfigNotWritten";
    case FirmwareUpdateResult::ResetFailed:
      return "ResetFailed";
    case FirmwareUpdateResult::Reset:
      return "Reset";
  }
  return "?";
}

// Connected is the one success here; ConnectRefused and ConnectNotWritten both concern the connect
// request, while NotFound means no box was found to send it to.
std::string_view ResultName(UpdateConnectionResult result) {
  switch (result) {
    case UpdateConnectionResult::NotFound:
      return "NotFound";
    case UpdateConnectionResult::Connected:
      return "Connected";
    case UpdateConnectionResult::ConnectRefused:
      return "ConnectRefused";
    case UpdateConnectionResult::ConnectNotWritten:
      return "ConnectNotWritten";
  }
  return "?";
}

}  // namespace pgm::ops

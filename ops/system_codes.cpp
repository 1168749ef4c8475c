/*
 * Turns each result of an operation into a fixed number through one overload per result family.
 * The numbers have meaning only within their family: 0 is the good end of a run, a handshake, a
 * set-up, a connection or an ID write, but a mismatch for a block and "no number" for a firmware
 * update. The switches have no default, so a compiler that warns about unhandled enumerators
 * points at a result added without a code. The return after a switch serves only values outside
 * the listed ones.
 */
#include "ops/system_codes.h"

namespace pgm::ops {

// Negative codes are the runs that were declined or found the system busy, 0 is a programmed
// target and 1 to 17 are the failures.
int SystemCode(MultiWireResult result) {
  switch (result) {
    case MultiWireResult::Declined:
      return -2;
    case MultiWireResult::Busy:
      return -1;
    case MultiWireResult::Programmed:
      return 0;
    case MultiWireResult::ReloadNameEmpty:
      return 1;
    case MultiWireResult::ReloadFailed:
      return 2;
    case MultiWireResult::ReloadNameInvalid:
      return 3;
    case MultiWireResult::SetupFailed:
      return 4;
    case MultiWireResult::TargetNotConnected:
      return 5;
    case MultiWireResult::FirstPacketFailed:
      return 6;
    case MultiWireResult::PacketFailed:
      return 7;
    case MultiWireResult::Aborted:
      return 8;
    case MultiWireResult::LastPacketFailed:
      return 9;
    case MultiWireResult::ImageTooShort:
      return 10;
    case MultiWireResult::FuseEraseFailed:
      return 11;
    case MultiWireResult::FuseWriteFailed:
      return 12;
    case MultiWireResult::UserInfoEraseFailed:
      return 13;
    case MultiWireResult::UserInfoWriteFailed:
      return 14;
    case MultiWireResult::EndFailed:
      return 15;
    case MultiWireResult::NoSerialNumber:
      return 16;
    case MultiWireResult::NotRecorded:
      return 17;
  }
  // Shares its number with Busy, so -1 alone does not prove that Busy was the result.
  return -1;
}

int SystemCode(SwdResult result) {
  switch (result) {
    case SwdResult::NotRecorded:
      return -7;
    case SwdResult::Declined:
      return -6;
    case SwdResult::SetupFailed:
      return -5;
    case SwdResult::ReloadFailed:
      return -4;
    case SwdResult::ReloadNameInvalid:
      return -3;
    case SwdResult::ReloadNameEmpty:
      return -2;
    case SwdResult::Busy:
      return -1;
    // Finished does not mean passed: RunSwd also ends here when the image check failed and the
    // erase after it succeeded, with `passed` false. The code is 0 in both cases, so the verdict
    // must come from `passed`.
    case SwdResult::Finished:
      return 0;
    case SwdResult::IdCodeWrong:
      return 1;
    case SwdResult::MemoryTestFailed:
      return 2;
    case SwdResult::MiniRunFailed:
      return 3;
    case SwdResult::EraseFailed:
      return 4;
    case SwdResult::PageFailed:
      return 5;
    // The pair 6 and 7 differs in the erase that follows a failed last page: 6 when that erase
    // failed too, 7 when it succeeded.
    case SwdResult::LastPageFailedUnerased:
      return 6;
    case SwdResult::LastPageFailed:
      return 7;
    case SwdResult::CheckFailedUnerased:
      return 8;
    case SwdResult::Aborted:
      return 9;
    // Stands apart from the 1 to 9 of the other failures: a full page failed and so did the erase
    // after it, while 5 means that the erase succeeded. Code that tests a range of numbers must
    // allow for 55.
    case SwdResult::PageFailedUnerased:
      return 55;
  }
  return -1;
}

// The same name has another number in each run family: Aborted is 3 here, 8 for the multi-wire run
// and 9 for SWD.
int SystemCode(DownloadResult result) {
  switch (result) {
    case DownloadResult::Declined:
      return -2;
    case DownloadResult::Busy:
      return -1;
    case DownloadResult::Finished:
      return 0;
    case DownloadResult::SetupFailed:
      return 1;
    case DownloadResult::PageFailed:
      return 2;
    case DownloadResult::Aborted:
      return 3;
    case DownloadResult::LastPageFailed:
      return 4;
    case DownloadResult::NoSerialNumber:
      return 5;
    case DownloadResult::NotRecorded:
      return 6;
  }
  return -1;
}

int SystemCode(HandshakeResult result) {
  switch (result) {
    case HandshakeResult::NotWritten:
      return -1;
    case HandshakeResult::Passed:
      return 0;
    case HandshakeResult::EchoMismatch:
      return 1;
    case HandshakeResult::ProofMismatch:
      return 2;
  }
  return -1;
}

int SystemCode(SetupResult result) {
  switch (result) {
    case SetupResult::NotWritten:
      return -1;
    case SetupResult::Done:
      return 0;
    case SetupResult::EchoMismatch:
      return 1;
    case SetupResult::PortRefused:
      return 2;
    case SetupResult::ModelRefused:
      return 3;
  }
  return -1;
}

// No connection result maps to -1, so here that number can only come from a value outside the
// enumeration.
int SystemCode(ConnectionResult result) {
  switch (result) {
    case ConnectionResult::Connected:
      return 0;
    case ConnectionResult::NotFound:
      return 1;
    case ConnectionResult::HandshakeFailed:
      return 2;
  }
  return -1;
}

// Busy is 1 here, not the -1 it has for the runs.
int SystemCode(IdWriteResult result) {
  switch (result) {
    case IdWriteResult::Written:
      return 0;
    case IdWriteResult::Busy:
      return 1;
    case IdWriteResult::NotANumber:
      return 2;
    case IdWriteResult::NotWritten:
      return 3;
    case IdWriteResult::EchoMismatch:
      return 4;
    case IdWriteResult::Refused:
      return 5;
  }
  return -1;
}

// Here the good result is 1 and 0 is an echo that differs, so a test for 0 as success would read
// this family the wrong way round.
int SystemCode(BlockResult result) {
  switch (result) {
    case BlockResult::NotWritten:
      return -1;
    case BlockResult::EchoMismatch:
      return 0;
    case BlockResult::Echoed:
      return 1;
  }
  return -1;
}

int SystemCode(FirmwareUpdateResult result) {
  switch (result) {
    case FirmwareUpdateResult::EraseNotWritten:
      return 1;
    case FirmwareUpdateResult::BlockNotWritten:
      return 2;
    case FirmwareUpdateResult::RecordNotWritten:
      return 3;
    case FirmwareUpdateResult::ConfigNotWritten:
      return 4;
    // These share 0, from Busy up to the good end Reset, so 0 says nothing about success. They are
    // listed one by one to keep the switch free of a default.
    case FirmwareUpdateResult::Busy:
    case FirmwareUpdateResult::TooLittleData:
    case FirmwareUpdateResult::NotWholeWords:
    case FirmwareUpdateResult::LargerThanBoot:
    case FirmwareUpdateResult::EraseRefused:
    case FirmwareUpdateResult::BlockRefused:
    case FirmwareUpdateResult::RecordRefused:
    case FirmwareUpdateResult::CheckFailed:
    case FirmwareUpdateResult::ConfigRefused:
    case FirmwareUpdateResult::ResetFailed:
    case FirmwareUpdateResult::Reset:
      break;
  }
  return 0;
}

}  // namespace pgm::ops

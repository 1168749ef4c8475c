#include "updater/model/results.h"

namespace pgm::updater {

std::string_view ResultName(ConnectionResult result) {
  switch (result) {
    case ConnectionResult::NotFound:
      return "NotFound";
    case ConnectionResult::Connected:
      return "Connected";
    case ConnectionResult::ConnectRefused:
      return "ConnectRefused";
    case ConnectionResult::ConnectNotWritten:
      return "ConnectNotWritten";
  }
  return "?";
}

std::string_view ResultName(LoadResult result) {
  switch (result) {
    case LoadResult::Busy:
      return "Busy";
    case LoadResult::NoFile:
      return "NoFile";
    case LoadResult::NoExtension:
      return "NoExtension";
    case LoadResult::Unreadable:
      return "Unreadable";
    case LoadResult::TooLarge:
      return "TooLarge";
    case LoadResult::HexRefused:
      return "HexRefused";
    case LoadResult::NotWholeWords:
      return "NotWholeWords";
    case LoadResult::LargerThanBoot:
      return "LargerThanBoot";
    case LoadResult::Loaded:
      return "Loaded";
  }
  return "?";
}

std::string_view ResultName(UpdateResult result) {
  switch (result) {
    case UpdateResult::Busy:
      return "Busy";
    case UpdateResult::TooLittleData:
      return "TooLittleData";
    case UpdateResult::NotWholeWords:
      return "NotWholeWords";
    case UpdateResult::LargerThanBoot:
      return "LargerThanBoot";
    case UpdateResult::EraseRefused:
      return "EraseRefused";
    case UpdateResult::EraseNotWritten:
      return "EraseNotWritten";
    case UpdateResult::BlockRefused:
      return "BlockRefused";
    case UpdateResult::BlockNotWritten:
      return "BlockNotWritten";
    case UpdateResult::RecordRefused:
      return "RecordRefused";
    case UpdateResult::RecordNotWritten:
      return "RecordNotWritten";
    case UpdateResult::CheckFailed:
      return "CheckFailed";
    case UpdateResult::ConfigRefused:
      return "ConfigRefused";
    case UpdateResult::ConfigNotWritten:
      return "ConfigNotWritten";
    case UpdateResult::ResetFailed:
      return "ResetFailed";
    case UpdateResult::Reset:
      return "Reset";
  }
  return "?";
}

}  // namespace pgm::updater

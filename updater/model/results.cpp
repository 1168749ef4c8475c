/*
 * Gives a load result its enumerator's name as text; the returned views point at string literals,
 * so they stay valid for the whole run.
 */
#include "updater/model/results.h"

namespace pgm::updater {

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
  // Reached by a value that no case above names.
  return "?";
}

}  // namespace pgm::updater

#pragma once

#include <string_view>

namespace pgm {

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
  // A toolchain file (Intel HEX, S-record, ELF) that cannot be placed in the image area:
  ImageMalformed = 12,   // not a well-formed file of its format
  ImageNoData = 13,      // no byte to program
  ImageBelowBase = 14,   // data below the flash base
  ImageBeyondArea = 15,  // data beyond the image area
  ImageOverlap = 16,     // records that give one address different bytes
  ImageTooShort = 17,    // fewer words than a run programs (an image or a project's image)
  JobRefused = 18,       // a signed job not whole, or not signed by a trusted key: nothing taken
  LockedByJob = 19,      // a signed job is held: no other file until an engineer unlocks
  Last = LockedByJob,    // every one has its row in the family's table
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
  Declined = 6,     // the operator kept a damaged project from being saved with a new checksum
  LockedByJob = 7,  // a signed job is held: it is not saved as a project until an engineer unlocks
  Last = LockedByJob,  // every one has its row in the family's table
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
  LockedByJob = 3,   // a signed job is held: its model stays until an engineer unlocks
};

std::string_view ResultName(LoadResult result);
std::string_view ResultName(SaveResult result);

// The file operations' codes, written beside their names in image_results.cpp.
int SystemCode(LoadResult result);
int SystemCode(SaveResult result);

}  // namespace pgm

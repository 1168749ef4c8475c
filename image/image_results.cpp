/*
 * Turns load and save results into their names and numeric codes. Each enum has one constexpr
 * table whose rows pair a result with both, and the ResultName and SystemCode overloads look in
 * the table of their argument's type, so a name and its code come from the same row.
 */
#include "image/image_results.h"

#include "common/result_rows.h"

namespace pgm {
namespace {

// The codes repeat the enumerators' values in image_results.h, so a renumbering has to touch both
// places.
constexpr std::array kLoadRows = std::to_array<ResultRow<LoadResult>>({
    {LoadResult::Loaded, "Loaded", 0},
    {LoadResult::Busy, "Busy", 1},
    {LoadResult::NoFileName, "NoFileName", 2},
    {LoadResult::UnsupportedFormat, "UnsupportedFormat", 3},
    {LoadResult::Unreadable, "Unreadable", 4},
    {LoadResult::TooLong, "TooLong", 5},
    {LoadResult::ProjectTooShort, "ProjectTooShort", 6},
    {LoadResult::ProjectBadLengths, "ProjectBadLengths", 7},
    {LoadResult::ProjectTruncated, "ProjectTruncated", 8},
    {LoadResult::ChecksumMismatch, "ChecksumMismatch", 9},
    {LoadResult::ProjectLengthsDisagree, "ProjectLengthsDisagree", 10},
    {LoadResult::ImageTooLongForModel, "ImageTooLongForModel", 11},
    {LoadResult::ImageMalformed, "ImageMalformed", 12},
    {LoadResult::ImageNoData, "ImageNoData", 13},
    {LoadResult::ImageBelowBase, "ImageBelowBase", 14},
    {LoadResult::ImageBeyondArea, "ImageBeyondArea", 15},
    {LoadResult::ImageOverlap, "ImageOverlap", 16},
    {LoadResult::ImageTooShort, "ImageTooShort", 17},
    {LoadResult::JobRefused, "JobRefused", 18},
    {LoadResult::LockedByJob, "LockedByJob", 19},
});
// Checked while compiling: a result added to the enum needs its row here, and Last moved on to it.
static_assert(CoversEveryEnumerator(kLoadRows));

// Codes are numbered per family: LockedByJob is 7 here but 19 for a load, so a bare code needs its
// family to be understood.
constexpr std::array kSaveRows = std::to_array<ResultRow<SaveResult>>({
    {SaveResult::Saved, "Saved", 0},
    {SaveResult::TooLittle, "TooLittle", 1},
    {SaveResult::NoFileName, "NoFileName", 2},
    {SaveResult::Cancelled, "Cancelled", 3},
    {SaveResult::CreateFailed, "CreateFailed", 4},
    {SaveResult::WriteFailed, "WriteFailed", 5},
    {SaveResult::Declined, "Declined", 6},
    {SaveResult::LockedByJob, "LockedByJob", 7},
});
static_assert(CoversEveryEnumerator(kSaveRows));

}  // namespace

std::string_view ResultName(LoadResult result) {
  return NameIn(kLoadRows, result);
}
int SystemCode(LoadResult result) {
  return CodeIn(kLoadRows, result);
}
std::string_view ResultName(SaveResult result) {
  return NameIn(kSaveRows, result);
}
int SystemCode(SaveResult result) {
  return CodeIn(kSaveRows, result);
}

}  // namespace pgm

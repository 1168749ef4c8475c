#include "image/image_results.h"

namespace pgm {

std::string_view ResultName(LoadResult result) {
  switch (result) {
    case LoadResult::Loaded:
      return "Loaded";
    case LoadResult::Busy:
      return "Busy";
    case LoadResult::NoFileName:
      return "NoFileName";
    case LoadResult::UnsupportedFormat:
      return "UnsupportedFormat";
    case LoadResult::Unreadable:
      return "Unreadable";
    case LoadResult::TooLong:
      return "TooLong";
    case LoadResult::ProjectTooShort:
      return "ProjectTooShort";
    case LoadResult::ProjectBadLengths:
      return "ProjectBadLengths";
    case LoadResult::ProjectTruncated:
      return "ProjectTruncated";
    case LoadResult::ChecksumMismatch:
      return "ChecksumMismatch";
    case LoadResult::ProjectLengthsDisagree:
      return "ProjectLengthsDisagree";
    case LoadResult::ImageTooLongForModel:
      return "ImageTooLongForModel";
    case LoadResult::ImageMalformed:
      return "ImageMalformed";
    case LoadResult::ImageNoData:
      return "ImageNoData";
    case LoadResult::ImageBelowBase:
      return "ImageBelowBase";
    case LoadResult::ImageBeyondArea:
      return "ImageBeyondArea";
    case LoadResult::ImageOverlap:
      return "ImageOverlap";
    case LoadResult::ImageTooShort:
      return "ImageTooShort";
  }
  return "?";
}

std::string_view ResultName(SaveResult result) {
  switch (result) {
    case SaveResult::Saved:
      return "Saved";
    case SaveResult::TooLittle:
      return "TooLittle";
    case SaveResult::NoFileName:
      return "NoFileName";
    case SaveResult::Cancelled:
      return "Cancelled";
    case SaveResult::CreateFailed:
      return "CreateFailed";
    case SaveResult::WriteFailed:
      return "WriteFailed";
    case SaveResult::Declined:
      return "Declined";
  }
  return "?";
}

}  // namespace pgm

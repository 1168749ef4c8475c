#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pgm {

// A firmware of fewer words is no firmware: nothing of it is sent, and the message box says so.
inline constexpr std::size_t kShortestFirmwareWords = 8;
inline constexpr std::string_view kTooLittleFirmwareMessage = "There aren't any datas to update!";

// Whether a file of `bytes` bytes can be updated into a box of boot size `bootSize` (none: not
// known yet): the box's check covers whole words only, and the image record is written at the
// boot size. When not, `why` is the line that says so, without its line end.
enum class FirmwareFit { Fits, NotWholeWords, LargerThanBoot };
struct FirmwareFitCheck {
  FirmwareFit fit = FirmwareFit::Fits;
  std::string why;
};
[[nodiscard]] FirmwareFitCheck CheckFirmwareFit(std::int64_t bytes,
                                                std::optional<std::int32_t> bootSize);

}  // namespace pgm

/*
 * Tests a firmware file's length for whole words first and against the boot size second, and words
 * the refusal.
 */
#include "image/firmware_fit.h"

#include "common/hex_format.h"

namespace pgm {

FirmwareFitCheck CheckFirmwareFit(std::int64_t bytes, std::optional<std::int32_t> bootSize) {
  const std::string length = "The file is " + Decimal(bytes) + " bytes long, ";
  if (bytes % 4 != 0) {
    return {FirmwareFit::NotWholeWords,
            length + "not a whole number of 4-byte words: it is not updated."};
  }
  // Without a known boot size this test is skipped; a file of exactly that size fits.
  if (bootSize && bytes > *bootSize) {
    return {FirmwareFit::LargerThanBoot, length + "more than the box's boot size of " +
                                             Decimal(*bootSize) + " bytes: it is not updated."};
  }
  return {};
}

}  // namespace pgm

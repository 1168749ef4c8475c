/*
 * Fuzzer entry point that passes each input to CheckIntelHexLoad through RunOneInput.
 */
#include "fuzz/toolchain_load_property.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return pgm::fuzz::RunOneInput(pgm::fuzz::CheckIntelHexLoad, data, size);
}

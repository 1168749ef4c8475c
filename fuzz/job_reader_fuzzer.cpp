/*
 * Fuzzer entry point that passes each input to CheckJobRead through RunOneInput.
 */
#include "fuzz/job_reader_property.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return pgm::fuzz::RunOneInput(pgm::fuzz::CheckJobRead, data, size);
}

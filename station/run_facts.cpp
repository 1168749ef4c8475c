/*
 * Gathers what a run's records say about the image, the device and the operation into one
 * RunFacts, and hashes the image file separately. FactsOfRun does not set the hash; Run fills it
 * through FileSha256 when the caller has not.
 */
#include "station/run_facts.h"

#include <filesystem>
#include <vector>

#include "common/file_access.h"
#include "common/hex_format.h"
#include "image/image_placing.h"
#include "image/project_file.h"
#include "station/sha256.h"
#include "target/mcu_models.h"

namespace pgm::station {
std::string FileSha256(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  // An empty path and a failed read give the same empty string, so callers cannot tell them apart.
  if (path.empty() || ReadWholeFile(path, kProjectMaxBytes, bytes).status != FileReadStatus::Ok) {
    return {};
  }
  return Sha256Hex(bytes);
}

RunFacts FactsOfRun(const ImageHeld& image, ops::Operation operation, int model,
                    const std::string& file, const std::string& boxPath,
                    std::optional<std::int64_t> programmerId,
                    std::optional<std::int64_t> firmwareVersion) {
  RunFacts facts;
  facts.boxPath = boxPath;
  facts.programmerId = programmerId;
  facts.firmwareVersion = firmwareVersion;
  facts.operation = std::string(ops::OperationName(operation));
  facts.port = operation == ops::Operation::Download ? "stand-alone"
               : operation == ops::Operation::SwdRun ? "swd"
                                                     : "multiwire";
  facts.model = std::string(McuModelAt(model).settingsName);
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(file, error);
  // When the path cannot be made absolute, the text is kept as the caller gave it; an empty name
  // stays empty.
  facts.fileName = error || file.empty() ? file : absolute.lexically_normal().string();
  // The mask keeps the low 16 bits, so the field lies between 0 and 65535: 0x12345 is stored as
  // 0x2345.
  facts.fileCrc = static_cast<int>(static_cast<std::uint32_t>(image.fileChecksum) & 0xFFFF);
  facts.projectCrc = static_cast<int>(static_cast<std::uint32_t>(image.projectChecksum) & 0xFFFF);
  // The SWD run writes the firmware words alone.
  if (operation != ops::Operation::SwdRun) {
    for (const std::uint32_t word : BuiltConfigWords(image)) {
      if (!facts.configWords.empty()) {
        facts.configWords += ' ';
      }
      facts.configWords += Hex8(word);
    }
  }
  return facts;
}

}  // namespace pgm::station

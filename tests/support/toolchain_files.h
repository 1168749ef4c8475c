#pragma once

#include <sys/wait.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/spawn.h"

namespace pgm::test {

// Files a firmware build makes, made from a raw image by binutils as a build would: Intel HEX and
// S-record by objcopy, ELF by the ARM toolchain's objcopy and a link with a linker script.
class ToolchainFiles {
 public:
  explicit ToolchainFiles(std::filesystem::path folder) : folder_(std::move(folder)) {}

  // `bin` as Intel HEX, or as S-record, with its first byte at `address`.
  std::string Hex(const std::string& bin, const std::string& name, std::uint32_t address = 0) {
    return Objcopy(bin, name, "ihex", address);
  }
  std::string SRecord(const std::string& bin, const std::string& name, std::uint32_t address = 0) {
    return Objcopy(bin, name, "srec", address);
  }

  // `bin` linked into an ARM executable: loaded at `loadAddress` (its segment's physical address)
  // and run from `runAddress` (its virtual one), as initialised data copied to RAM is.
  std::string Elf(const std::string& bin, const std::string& name, std::uint32_t loadAddress = 0,
                  std::uint32_t runAddress = 0) {
    const std::string object = (folder_ / (name + ".o")).string();
    const std::string script = (folder_ / (name + ".ld")).string();
    const std::string out = (folder_ / name).string();
    std::ostringstream text;
    text << "SECTIONS\n{\n  .text 0x" << std::hex << runAddress << " : AT(0x" << loadAddress
         << ") { *(.data) }\n}\n";
    std::ofstream(script) << text.str();
    const bool made = Run("arm-none-eabi-objcopy",
                          {"-I", "binary", "-O", "elf32-littlearm", "-B", "arm", bin, object}) &&
                      Run("arm-none-eabi-ld", {"-T", script, object, "-o", out});
    return made ? out : std::string();
  }

  // Runs a tool found on the PATH; true when it ended with status 0.
  static bool Run(const std::string& tool, const std::vector<std::string>& arguments) {
    for (const char* folder : {"/usr/bin/", "/usr/local/bin/", "/bin/"}) {
      const std::string program = folder + tool;
      if (!std::filesystem::exists(program)) {
        continue;
      }
      const pid_t child = SpawnProgram(program, arguments);
      int status = 0;
      return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
             WEXITSTATUS(status) == 0;
    }
    return false;
  }

 private:
  std::string Objcopy(const std::string& bin, const std::string& name, const char* format,
                      std::uint32_t address) {
    const std::string out = (folder_ / name).string();
    std::ostringstream change;
    change << "--change-addresses=0x" << std::hex << address;
    return Run("objcopy", {"-I", "binary", "-O", format, change.str(), bin, out}) ? out
                                                                                  : std::string();
  }

  std::filesystem::path folder_;
};

}  // namespace pgm::test

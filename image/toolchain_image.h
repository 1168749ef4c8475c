#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pgm {

// The files a toolchain writes, told apart by their content (not their name).
enum class ToolchainFormat { IntelHex, SRecord, Elf };

// ELF by its magic; Intel HEX and Motorola S-record by a first line that is such a record.
// Nothing for anything else (a raw image, a project).
std::optional<ToolchainFormat> ToolchainFormatOf(std::span<const std::uint8_t> bytes);

// The format's name in a message ("Intel HEX", "S-record", "ELF").
std::string_view ToolchainFormatName(ToolchainFormat format);

// How placing a toolchain file's data into the image area went.
enum class PlaceResult {
  Placed,
  Malformed,   // the file is not a whole, well-formed file of its format
  NoData,      // it holds no byte to program
  BelowBase,   // data lies below the flash base
  BeyondArea,  // data lies beyond the image area
  Overlap,     // two records give one address different bytes
};

struct [[nodiscard]] PlacedImage {
  PlaceResult result = PlaceResult::Malformed;
  // The image from the base: gaps are erased flash (0xFF), and it runs to the last byte with
  // data, rounded up to a word. Placed only.
  std::vector<std::uint8_t> bytes;
  std::uint32_t address = 0;  // the first offending address (BelowBase, BeyondArea, Overlap)
  std::string why;            // Malformed: what the reader found wrong
  // BeyondArea: the lowest address of the data when all of it lies beyond the area (a file linked
  // for another flash base) and it would fit the area placed from there.
  std::optional<std::uint32_t> fitsFrom;
};

// Reads the data of `bytes` (a file of `format`) and places it at `base`, in an image area of
// `areaBytes`. Intel HEX and S-record through libsrecord, ELF through libelf (the loadable
// segments' file bytes at their physical addresses).
PlacedImage PlaceToolchainImage(std::span<const std::uint8_t> bytes, ToolchainFormat format,
                                std::uint32_t base, std::size_t areaBytes);

}  // namespace pgm

#include "image/toolchain_image.h"

#include <gelf.h>
#include <libelf.h>
#include <sys/mman.h>
#include <unistd.h>

#include <srecord/input/file.h>
#include <srecord/input/file/intel.h>
#include <srecord/quit.h>
#include <srecord/record.h>
#include <algorithm>
#include <cstdarg>
#include <cstdio>

// Debian's libsrecord-dev builds the Motorola S-record reader into the library but ships no
// header for it; this is the reader's one call that is used, as the library defines it.
namespace srecord {
class input_file_motorola : public input_file {
 public:
  static pointer create(const std::string& file_name);
};
}  // namespace srecord

namespace pgm {
namespace {

// One run of bytes at an address, as a file gives it.
struct Chunk {
  std::uint64_t address = 0;
  std::vector<std::uint8_t> bytes;
};

// libsrecord ends a program on a fatal error; here the error ends the read instead, with its text.
class ReadStops final : public srecord::quit {
 public:
  struct Stopped {};
  void message_v(const char* format, va_list arguments) override {
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    last_ = text;
  }
  void exit(int /*status*/) override { throw Stopped{}; }
  const std::string& last() const { return last_; }

 private:
  std::string last_;
};

// The file's bytes as a file the library can open by name, whatever became of the file read.
class MemoryFile {
 public:
  explicit MemoryFile(std::span<const std::uint8_t> bytes)
      : fd_(::memfd_create("image", MFD_CLOEXEC)) {
    std::size_t done = 0;
    while (fd_ >= 0 && done < bytes.size()) {
      const ssize_t put = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (put <= 0) {
        ::close(fd_);
        fd_ = -1;
        break;
      }
      done += static_cast<std::size_t>(put);
    }
  }
  ~MemoryFile() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  bool open() const { return fd_ >= 0; }
  std::string name() const { return "/proc/self/fd/" + std::to_string(fd_); }

 private:
  int fd_;
};

bool IsHexDigit(std::uint8_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// The first line, without blanks before it and its line end.
std::span<const std::uint8_t> FirstLine(std::span<const std::uint8_t> bytes) {
  std::size_t start = 0;
  while (start < bytes.size() && (bytes[start] == ' ' || bytes[start] == '\t' ||
                                  bytes[start] == '\r' || bytes[start] == '\n')) {
    ++start;
  }
  std::size_t end = start;
  while (end < bytes.size() && bytes[end] != '\r' && bytes[end] != '\n') {
    ++end;
  }
  return bytes.subspan(start, end - start);
}

bool AllHex(std::span<const std::uint8_t> text) {
  return std::all_of(text.begin(), text.end(), IsHexDigit);
}

// Runs the library's reader over the file: every data record, in the file's order.
bool ReadRecords(std::span<const std::uint8_t> bytes, ToolchainFormat format,
                 std::vector<Chunk>& chunks, std::string& why) {
  const MemoryFile file(bytes);
  if (!file.open()) {
    why = "the file cannot be held for reading";
    return false;
  }
  ReadStops stops;
  try {
    srecord::input_file::pointer input = format == ToolchainFormat::IntelHex
                                             ? srecord::input_file_intel::create(file.name())
                                             : srecord::input_file_motorola::create(file.name());
    input->set_quit(stops);
    srecord::record record;
    while (input->read(record)) {
      if (record.get_type() == srecord::record::type_data && record.get_length() > 0) {
        const std::uint8_t* data = record.get_data();
        chunks.push_back({record.get_address(), {data, data + record.get_length()}});
      }
    }
  } catch (const ReadStops::Stopped&) {
    why = stops.last();
    // The library names the file it read (a name of no use to the operator), then the line.
    if (const auto colon = why.find(": ");
        why.starts_with("/proc/self/fd/") && colon != std::string::npos) {
      why.erase(0, colon + 2);
    }
    if (!why.empty() && why[0] >= '0' && why[0] <= '9') {
      why.insert(0, "line ");
    }
    return false;
  } catch (const std::exception& error) {
    why = error.what();
    return false;
  }
  return true;
}

// The loadable segments' file bytes at their physical addresses.
bool ReadElfSegments(std::span<const std::uint8_t> bytes, std::vector<Chunk>& chunks,
                     std::string& why) {
  if (elf_version(EV_CURRENT) == EV_NONE) {
    why = "libelf is out of date";
    return false;
  }
  std::vector<char> image(bytes.begin(), bytes.end());
  Elf* elf = elf_memory(image.data(), image.size());
  if (elf == nullptr) {
    why = elf_errmsg(-1);
    return false;
  }
  struct Ender {
    Elf* elf;
    ~Ender() { elf_end(elf); }
  } ender{elf};
  std::size_t count = 0;
  if (elf_kind(elf) != ELF_K_ELF || elf_getphdrnum(elf, &count) != 0) {
    why = "no program headers";
    return false;
  }
  for (std::size_t i = 0; i < count; ++i) {
    GElf_Phdr header;
    if (gelf_getphdr(elf, static_cast<int>(i), &header) == nullptr) {
      why = elf_errmsg(-1);
      return false;
    }
    if (header.p_type != PT_LOAD || header.p_filesz == 0) {
      continue;
    }
    if (header.p_offset > bytes.size() || header.p_filesz > bytes.size() - header.p_offset) {
      why = "a loadable segment lies beyond the end of the file";
      return false;
    }
    const auto from = bytes.begin() + static_cast<std::ptrdiff_t>(header.p_offset);
    chunks.push_back({header.p_paddr, {from, from + static_cast<std::ptrdiff_t>(header.p_filesz)}});
  }
  return true;
}

// The base from which data that lies wholly at or behind `areaEnd` fits an area of `areaBytes`:
// its lowest address. Nothing when part of it lies before `areaEnd` (moving the base would move
// that part too), when it spans more than the area, or when the address needs more than 32 bits.
std::optional<std::uint32_t> BaseThatFits(const std::vector<Chunk>& chunks, std::uint64_t areaEnd,
                                          std::size_t areaBytes) {
  std::uint64_t lowest = UINT64_MAX;
  std::uint64_t highestEnd = 0;
  for (const Chunk& chunk : chunks) {
    lowest = std::min(lowest, chunk.address);
    highestEnd = std::max(highestEnd, chunk.address + chunk.bytes.size());
  }
  if (lowest < areaEnd || highestEnd - lowest > areaBytes || lowest > UINT32_MAX) {
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(lowest);
}

}  // namespace

std::optional<ToolchainFormat> ToolchainFormatOf(std::span<const std::uint8_t> bytes) {
  if (bytes.size() >= 4 && bytes[0] == 0x7F && bytes[1] == 'E' && bytes[2] == 'L' &&
      bytes[3] == 'F') {
    return ToolchainFormat::Elf;
  }
  const std::span<const std::uint8_t> line = FirstLine(bytes);
  // ":LLAAAATT...CC" and "StLL...CC": the shortest records there are, all hex digits.
  if (line.size() >= 11 && line[0] == ':' && AllHex(line.subspan(1))) {
    return ToolchainFormat::IntelHex;
  }
  if (line.size() >= 8 && line[0] == 'S' && line[1] >= '0' && line[1] <= '9' &&
      AllHex(line.subspan(2))) {
    return ToolchainFormat::SRecord;
  }
  return std::nullopt;
}

std::string_view ToolchainFormatName(ToolchainFormat format) {
  switch (format) {
    case ToolchainFormat::IntelHex:
      return "Intel HEX";
    case ToolchainFormat::SRecord:
      return "S-record";
    case ToolchainFormat::Elf:
      break;
  }
  return "ELF";
}

PlacedImage PlaceToolchainImage(std::span<const std::uint8_t> bytes, ToolchainFormat format,
                                std::uint32_t base, std::size_t areaBytes) {
  PlacedImage placed;
  std::vector<Chunk> chunks;
  const bool read = format == ToolchainFormat::Elf ? ReadElfSegments(bytes, chunks, placed.why)
                                                   : ReadRecords(bytes, format, chunks, placed.why);
  // The HEX reader itself refuses a file that ends without a data record.
  if (!read && !(chunks.empty() && placed.why.ends_with("file contains no data"))) {
    placed.result = PlaceResult::Malformed;
    return placed;
  }
  if (chunks.empty()) {
    placed.result = PlaceResult::NoData;
    return placed;
  }
  // Every address is checked before a byte is placed: the first offending one is named.
  const std::uint64_t end = std::uint64_t{base} + areaBytes;
  std::uint64_t first = UINT64_MAX;
  PlaceResult refusal = PlaceResult::Placed;
  for (const Chunk& chunk : chunks) {
    const std::uint64_t chunkEnd = chunk.address + chunk.bytes.size();
    if (chunk.address < base && chunk.address < first) {
      first = chunk.address;
      refusal = PlaceResult::BelowBase;
    } else if (chunkEnd > end) {
      const std::uint64_t beyond = std::max(chunk.address, end);
      if (beyond < first) {
        first = beyond;
        refusal = PlaceResult::BeyondArea;
      }
    }
  }
  if (refusal != PlaceResult::Placed) {
    placed.result = refusal;
    placed.address = static_cast<std::uint32_t>(first);
    if (refusal == PlaceResult::BeyondArea) {
      placed.fitsFrom = BaseThatFits(chunks, end, areaBytes);
    }
    return placed;
  }
  // Each byte once: a second record may repeat a byte, never change it.
  std::vector<std::uint8_t> image(areaBytes, 0xFF);
  std::vector<bool> taken(areaBytes, false);
  std::size_t last = 0;
  std::uint64_t overlap = UINT64_MAX;
  for (const Chunk& chunk : chunks) {
    const std::size_t at = static_cast<std::size_t>(chunk.address - base);
    for (std::size_t i = 0; i < chunk.bytes.size(); ++i) {
      if (taken[at + i] && image[at + i] != chunk.bytes[i]) {
        overlap = std::min<std::uint64_t>(overlap, chunk.address + i);
        continue;
      }
      image[at + i] = chunk.bytes[i];
      taken[at + i] = true;
    }
    last = std::max(last, at + chunk.bytes.size());
  }
  if (overlap != UINT64_MAX) {
    placed.result = PlaceResult::Overlap;
    placed.address = static_cast<std::uint32_t>(overlap);
    return placed;
  }
  image.resize(std::min(areaBytes, (last + 3) / 4 * 4));
  placed.bytes = std::move(image);
  placed.result = PlaceResult::Placed;
  return placed;
}

}  // namespace pgm

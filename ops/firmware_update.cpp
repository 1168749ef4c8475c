// The update sequence of a box in update mode.
#include "ops/firmware_update.h"

#include <algorithm>
#include <chrono>
#include <span>

#include "common/hex_format.h"
#include "link/box_protocol.h"
#include "ops/status_request.h"
#include "ops/system_codes.h"

namespace pgm::ops {
namespace {

constexpr std::size_t kBlockWords = protocol::kUpdateBlockWords;
// Pads the unused words of the last image block and of the image record.
constexpr std::uint32_t kFillWord = 0xFFFFFFFF;

using Block = std::array<std::uint32_t, kBlockWords>;

// Serves a single update: the clock starts at construction, and the context and the update are
// held by reference, so both must outlive it.
class Sequence {
 public:
  Sequence(Context& context, const FirmwareUpdate& update)
      : context_(context), events_(context.events), update_(update) {}

  FirmwareUpdateResult Run();

 private:
  // Nothing when every block was written, else the failure that stopped them.
  std::optional<FirmwareUpdateResult> WriteImageBlocks();
  StatusResult WriteBlock(std::uint32_t address, std::span<const std::uint32_t> words);
  [[nodiscard]] bool CheckImage();
  StatusResult Reset();
  void Progressed(std::int64_t bytesDone);
  FirmwareUpdateResult Unwritten(FirmwareUpdateResult result);

  Context& context_;
  Events& events_;
  const FirmwareUpdate& update_;
  const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

void Sequence::Progressed(std::int64_t bytesDone) {
  events_.ReportProgress({Operation::FirmwareUpdate, bytesDone,
                          4 * static_cast<std::int64_t>(update_.words.size()),
                          std::chrono::steady_clock::now() - started_});
}

// Hands the result back unchanged so that a caller can add the line and return in one statement.
FirmwareUpdateResult Sequence::Unwritten(FirmwareUpdateResult result) {
  events_.AppendLine(Area::Info, "USB responsed " + Decimal(SystemCode(result)) + " error!");
  return result;
}

// Only the low 24 bits of the address go into the request, so 0x01003C00 would be sent as
// 0x003C00. Words beyond one block are cut off, which is why callers split the image first.
StatusResult Sequence::WriteBlock(std::uint32_t address, std::span<const std::uint32_t> words) {
  return SendStatusRequest(context_, protocol::op::kWriteBlock, address & 0x00FFFFFFU,
                           words.first(std::min(words.size(), kBlockWords)));
}

// The order matters: the erase comes before any block, the record is written only once the whole
// image is in, and the configuration words follow only a passed check. A failure before the reset
// returns at once, so no later request is sent.
FirmwareUpdateResult Sequence::Run() {
  events_.Clear(Area::Info);
  // The file goes named: a refused load leaves the one loaded before, which is then sent.
  if (!update_.fileName.empty()) {
    events_.AppendLine(Area::Info, "Sending " + update_.fileName + ": " +
                                       Decimal(update_.fileBytes) + " bytes, CRC 0x" +
                                       Hex4(update_.fileCrc));
  }
  // No line end follows the dot, so the next text in the area continues on the same line.
  events_.Append(Area::Info, ".");
  Progressed(0);

  const auto bootSize = static_cast<std::uint32_t>(update_.bootSize);
  // The second word reaches past the boot size because the image record is written at that address
  // later on.
  const std::array<std::uint32_t, 2> erase{0, bootSize + protocol::kEraseBeyondBoot};
  switch (SendStatusRequest(context_, protocol::op::kEraseApplication, 0, erase)) {
    case StatusResult::Done:
      events_.AppendLine(Area::Info, "Erase flash OK...");
      break;
    case StatusResult::Refused:
      events_.AppendLine(Area::Info, "Erase flash NG!!!");
      return FirmwareUpdateResult::EraseRefused;
    case StatusResult::NotWritten:
      return Unwritten(FirmwareUpdateResult::EraseNotWritten);
  }

  // An empty optional means success here; a value is the failure, whose line has already been
  // added.
  if (const std::optional<FirmwareUpdateResult> failed = WriteImageBlocks()) {
    return *failed;
  }

  // The record takes a whole block: the file's CRC, the image length in bytes, then fill words. An
  // image of 1000 words gives 4000 in word 1.
  Block record;
  record.fill(kFillWord);
  record[0] = update_.fileCrc;
  record[1] = 4 * static_cast<std::uint32_t>(update_.words.size());
  switch (WriteBlock(bootSize, record)) {
    case StatusResult::Done:
      break;
    case StatusResult::Refused:
      events_.AppendLine(Area::Info, "UPDATE_CRC NG, Addr : 0x" + Hex8(bootSize));
      return FirmwareUpdateResult::RecordRefused;
    case StatusResult::NotWritten:
      return Unwritten(FirmwareUpdateResult::RecordNotWritten);
  }

  // CheckImage clears the information area first, so the lines of the erase and the writing are
  // gone by the time its verdict shows.
  if (!CheckImage()) {
    events_.AppendLine(Area::Info, "Check CRC is NG...");
    return FirmwareUpdateResult::CheckFailed;
  }
  events_.AppendLine(Area::Info, "Check CRC is OK...");

  switch (SendStatusRequest(context_, protocol::op::kWriteConfigWords, 0, update_.configWords)) {
    case StatusResult::Done:
      events_.AppendLine(Area::Info, "UPDATE_CONFIG OK...");
      break;
    case StatusResult::Refused:
      events_.AppendLine(Area::Info, "UPDATE_CONFIG NG!!!");
      return FirmwareUpdateResult::ConfigRefused;
    case StatusResult::NotWritten:
      return Unwritten(FirmwareUpdateResult::ConfigNotWritten);
  }

  // The sequence goes on to its last line whatever the reset answered; the result says.
  const StatusResult reset = Reset();
  events_.AppendLine(Area::Info, "Reset ......");
  return reset == StatusResult::Done ? FirmwareUpdateResult::Reset
                                     : FirmwareUpdateResult::ResetFailed;
}

// Splits the image into full blocks and one padded block for the remainder. With 15-word blocks,
// 100 words make 6 full blocks (0 to 5) and a block 6 that holds 10 image words and 5 fill words.
std::optional<FirmwareUpdateResult> Sequence::WriteImageBlocks() {
  const std::span<const std::uint32_t> image(update_.words);
  const std::size_t full = image.size() / kBlockWords;
  const std::size_t rest = image.size() % kBlockWords;
  // Shared by the full blocks and the padded one, so both turn a status into the same line and
  // result. The address is the block's index times the block size in bytes.
  const auto write =
      [this](std::size_t b,
             std::span<const std::uint32_t> words) -> std::optional<FirmwareUpdateResult> {
    const auto address = static_cast<std::uint32_t>(b) * protocol::kUpdateBlockBytes;
    switch (WriteBlock(address, words)) {
      case StatusResult::Done:
        return std::nullopt;
      case StatusResult::Refused:
        events_.AppendLine(Area::Info, "UPDATE_FLASH NG, Addr : 0x" + Hex8(address));
        return FirmwareUpdateResult::BlockRefused;
      case StatusResult::NotWritten:
        break;
    }
    return Unwritten(FirmwareUpdateResult::BlockNotWritten);
  };

  for (std::size_t b = 0; b < full; ++b) {
    if (const auto failed = write(b, image.subspan(b * kBlockWords, kBlockWords))) {
      return failed;
    }
    // Reported only after the block was accepted, hence b + 1: the first 15-word block brings the
    // count to 60 bytes.
    Progressed(4 * static_cast<std::int64_t>((b + 1) * kBlockWords));
  }
  // The remainder is copied into a block of its own because taking a full block from the image
  // here would run past its end. An image that divides evenly skips this step.
  if (rest > 0) {
    Block last;
    last.fill(kFillWord);
    std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(full * kBlockWords), rest,
                last.begin());
    if (const auto failed = write(full, last)) {
      return failed;
    }
  }
  // Uses the image's real length, so padding is not counted: 100 words end at 400 bytes, not 420.
  // After an evenly divided image this repeats the last value.
  Progressed(4 * static_cast<std::int64_t>(image.size()));
  return std::nullopt;
}

// Passes only when the request is done and the two sums agree. A refused check still shows the
// three reply words, which help to tell what differed, but fails even if they match.
bool Sequence::CheckImage() {
  events_.Clear(Area::Info);
  const std::array<std::uint32_t, 1> words{static_cast<std::uint32_t>(update_.bootSize)};
  const StatusResult result = SendStatusRequest(context_, protocol::op::kCheckImageCrc, 0, words);
  // Leaves before the reply words are looked at, since a request that was not written has no
  // answer of its own to show.
  if (result == StatusResult::NotWritten) {
    events_.AppendLine(Area::Info, "Get CRC w err");
    return false;
  }
  const ParamWords& reply = context_.link.state().replyWords;
  events_.AppendLine(Area::Info, "0x" + Hex8(reply[0]));
  events_.AppendLine(Area::Info, "0x" + Hex8(reply[1]));
  events_.AppendLine(Area::Info, "0x" + Hex8(reply[2]) + " ");
  // Word 1 plays no part: the box's sum of the image (word 0) must be the record's (word 2).
  return result == StatusResult::Done && reply[0] == reply[2];
}

// A request that was not written leaves the area as it is. A refusal clears it without a line, and
// success leaves its text without a line end, so Run's closing line joins it as "MCU reset
// ok!Reset ......".
StatusResult Sequence::Reset() {
  const std::array<std::uint32_t, 1> words{protocol::kResetWord};
  const StatusResult result = SendStatusRequest(context_, protocol::op::kResetDevice, 0, words);
  if (result == StatusResult::NotWritten) {
    return result;
  }
  events_.Clear(Area::Info);
  if (result == StatusResult::Done) {
    events_.Append(Area::Info, "MCU reset ok!");
  }
  return result;
}

}  // namespace

// Both checks come before the sequence is built, so a file that fails them leaves the box
// unerased. Too few words bring up a message, while a bad fit adds a line to the information area.
FirmwareUpdateResult RunFirmwareUpdate(Context& context, const FirmwareUpdate& update) {
  if (update.words.size() < kShortestFirmwareWords) {
    context.events.ShowMessage(kTooLittleFirmwareMessage);
    return FirmwareUpdateResult::TooLittleData;
  }
  // Checked against the boot size the erase would use: the box may have reported another one
  // since the file was read.
  if (const FirmwareFitCheck fit = CheckFirmwareFit(update.fileBytes, update.bootSize);
      fit.fit != FirmwareFit::Fits) {
    context.events.Clear(Area::Info);
    context.events.AppendLine(Area::Info, fit.why);
    // Any misfit other than a length that is not whole words is reported as larger than the boot
    // size.
    return fit.fit == FirmwareFit::NotWholeWords ? FirmwareUpdateResult::NotWholeWords
                                                 : FirmwareUpdateResult::LargerThanBoot;
  }
  return Sequence(context, update).Run();
}

}  // namespace pgm::ops

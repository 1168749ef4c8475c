// The page writers: a page goes to the box as fifteen-word chunks, a first report that names
// the page, middle reports and a last report whose reply says whether the page was accepted.
#include <algorithm>
#include <atomic>

#include "common/crc16.h"
#include "common/hex_format.h"
#include "ops/page_writers.h"
#include "ops/system_codes.h"

namespace pgm::ops {
namespace {

constexpr std::size_t kChunkWords = protocol::kPacketWords;

enum class ChunksEnd { Sent, SendFailed, Aborted };

struct ChunksSent {
  ChunksEnd end = ChunksEnd::Sent;
  int sendResult = 1;  // the request result that ended the page, on SendFailed
};

// Sends chunk 0 (the first report), the full chunks after it (the middle reports) and the rest
// (the last report). One block serves every report and the last one overwrites only the words
// of its chunk, so its other words still carry the chunk before; its command word says how many
// count. `command` gives the command word of chunk c; `send` sends a report and returns its
// request result, of which anything below 1 ends the page. A stop ends the page after a middle
// report.
template <std::size_t kWords>
ChunksSent SendChunks(std::span<const std::uint32_t, kWords> page, const auto& command,
                      const auto& send, const Context& context) {
  constexpr std::size_t kFullChunks = kWords / kChunkWords;
  static_assert(kFullChunks >= 1 && kWords % kChunkWords != 0);
  ParamWords block{};
  for (std::size_t c = 0; c <= kFullChunks; ++c) {
    const std::size_t words = c < kFullChunks ? kChunkWords : kWords % kChunkWords;
    std::copy_n(page.begin() + static_cast<std::ptrdiff_t>(c * kChunkWords), words, block.begin());
    if (const int result = send(command(c), block); result < 1) {
      return {ChunksEnd::SendFailed, result};
    }
    if (c > 0 && c < kFullChunks && context.StopRequested()) {
      return {ChunksEnd::Aborted};
    }
  }
  return {};
}

// The first three reply words, as the failure lines show them.
std::string ReplyWords(const LinkState& link) {
  return Hex8(link.replyWords[0]) + " " + Hex8(link.replyWords[1]) + " " + Hex8(link.replyWords[2]);
}

}  // namespace

BlockResult SendParamBlock(Context& context, std::uint32_t commandWord, const ParamWords& block) {
  if (!context.link.RunRequestCycle(commandWord, block).written()) {
    return BlockResult::NotWritten;
  }
  const std::uint32_t echoed = context.link.state().replyCommand;
  if (echoed != commandWord) {
    context.events.AppendLine(Area::Info, "CMD Err:" + Hex8(commandWord) + " " + Hex8(echoed));
    return BlockResult::EchoMismatch;
  }
  return BlockResult::Echoed;
}

PageResult SwdWritePage(Context& context, std::int32_t page, SwdPage words) {
  constexpr std::size_t kWords = protocol::kSwdPageWords;
  constexpr std::size_t kFullChunks = kWords / kChunkWords;
  constexpr auto kLastWords = static_cast<std::uint32_t>(kWords % kChunkWords);
  constexpr std::uint32_t kLastOperand =
      ((kLastWords << 16) & 0x00FF0000U) | static_cast<std::uint32_t>(kWords);
  const std::uint16_t crc = Crc16Words(words.data(), words.size());
  const auto command = [&](std::size_t c) {
    if (c == 0) {
      return protocol::CommandWord(protocol::op::kSwdFirstChunk, static_cast<std::uint32_t>(page));
    }
    return c < kFullChunks ? protocol::CommandWord(protocol::op::kSwdMiddleChunk, crc)
                           : protocol::CommandWord(protocol::op::kSwdLastChunk, kLastOperand);
  };
  const auto send = [&context](std::uint32_t commandWord, const ParamWords& block) {
    return SystemCode(SendParamBlock(context, commandWord, block));
  };
  const ChunksSent sent = SendChunks(words, command, send, context);
  const LinkState& link = context.link.state();
  switch (sent.end) {
    case ChunksEnd::Sent:
      if (link.replyWords[0] == 0 && link.replyWords[1] == protocol::kSwdDoneWord &&
          link.replyWords[2] == 0) {
        return PageResult::Written;
      }
      context.events.AppendLine(Area::Info,
                                "VAL:" + Hex8(link.replyCommand) + " " + ReplyWords(link));
      break;
    case ChunksEnd::SendFailed:
      context.events.AppendLine(Area::Info, "WrOnce return:" + Decimal(sent.sendResult));
      break;
    case ChunksEnd::Aborted:
      break;
  }
  context.events.AppendLine(Area::Info, "PageAddr = 0x" + Hex8(static_cast<std::uint32_t>(page)));
  context.events.AppendLine(Area::Info, "End VAL:" + ReplyWords(link));
  return PageResult::Failed;
}

PageResult DownloadWritePage(Context& context, std::int32_t page, DownloadPage words) {
  constexpr std::size_t kWords = protocol::kDownloadPageWords;
  constexpr std::size_t kFullChunks = kWords / kChunkWords;
  // The last chunk's length in bytes.
  constexpr auto kLastBytes = static_cast<std::uint32_t>(4 * (kWords % kChunkWords));
  constexpr std::uint32_t kLastOperand =
      ((kLastBytes << 16) & 0x00FF0000U) | protocol::kDownloadLastChunkTag;
  const auto number = static_cast<std::uint32_t>(page);
  const auto command = [&](std::size_t c) {
    if (c == 0) {
      return protocol::CommandWord(protocol::op::kDownloadFirstChunk, number);
    }
    return c < kFullChunks ? protocol::CommandWord(protocol::op::kDownloadMiddleChunk,
                                                   number + static_cast<std::uint32_t>(c))
                           : protocol::CommandWord(protocol::op::kDownloadLastChunk, kLastOperand);
  };
  // A refusal (result 2) of a first or middle report still counts as sent.
  const auto send = [&context](std::uint32_t commandWord, const ParamWords& block) {
    return static_cast<int>(context.link.SendRequest(commandWord, block));
  };
  const ChunksSent sent = SendChunks(words, command, send, context);
  const LinkState& link = context.link.state();
  if (sent.end == ChunksEnd::Sent && link.replyWords[0] == 0) {
    return PageResult::Written;
  }
  if (sent.end == ChunksEnd::SendFailed) {
    context.events.AppendLine(Area::Info, "WrOnce return:" + Decimal(sent.sendResult));
  }
  context.events.AppendLine(Area::Info, "VAL:" + ReplyWords(link));
  return PageResult::Failed;
}

}  // namespace pgm::ops

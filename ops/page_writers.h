#pragma once

#include <cstdint>
#include <span>

#include "link/box_protocol.h"
#include "ops/context.h"
#include "ops/results.h"

namespace pgm::ops {

using SwdPage = std::span<const std::uint32_t, protocol::kSwdPageWords>;
using DownloadPage = std::span<const std::uint32_t, protocol::kDownloadPageWords>;

// One report whose reply must echo its command word; a wrong echo is shown ("CMD Err:").
[[nodiscard]] BlockResult SendParamBlock(Context& context, std::uint32_t commandWord,
                                         const ParamWords& block);

// A page goes to the box as fifteen-word chunks: a first report that names the page, middle
// reports, and a last report whose reply says whether the page was accepted. A failed page shows
// why; a stop ends the page after a middle report.
[[nodiscard]] PageResult SwdWritePage(Context& context, std::int32_t page, SwdPage words);
[[nodiscard]] PageResult DownloadWritePage(Context& context, std::int32_t page, DownloadPage words);

}  // namespace pgm::ops

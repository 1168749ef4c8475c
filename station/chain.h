#pragma once

#include <string>
#include <vector>

#include "station/attempt_record.h"

namespace pgm::station {

// The hash before a station's first row.
inline const std::string kChainStart(64, '0');

// SHA-256 (lower-case hex) over the previous row's hash, the row's place and every field of the
// record, each as its length and bytes in a fixed order: any edit of a field, a moved row or a
// removed one breaks the chain from there on.
std::string ChainHash(const std::string& prevHash, std::int64_t seq, const AttemptRecord& record);

// The first row that breaks its station's chain, and how.
struct ChainBreak {
  std::string station;
  std::int64_t seq = 0;  // the row named; for a missing last row, the one after the last left
  std::string why;
};

// A station's rows in order of their place, and its head (the place and hash of the last row
// written); the first break, if any.
std::optional<ChainBreak> CheckChain(const std::string& station,
                                     const std::vector<StoredAttempt>& rows, std::int64_t headSeq,
                                     const std::string& headHash);

}  // namespace pgm::station

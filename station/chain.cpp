/*
 * Links a station's records into a chain and checks it. ChainHash encodes a record's fields
 * together with the previous row's hash and the row's sequence number, so changing a row also
 * breaks its link to the next. CheckChain recomputes this row by row, then compares the end with
 * the separately kept head, which shows rows lost or added there.
 */
#include "station/chain.h"

#include "station/sha256.h"

namespace pgm::station {
namespace {

// Writes each field as its length, a colon and its text, so neighbouring fields cannot run
// together: "ab" and "c" give 2:ab1:c, while "a" and "bc" give 1:a2:bc.
class Encoder {
 public:
  void Add(std::string_view text) {
    bytes_ += std::to_string(text.size());
    bytes_ += ':';
    bytes_ += text;
  }
  void Add(std::int64_t number) { Add(std::to_string(number)); }
  void Add(const std::optional<std::int64_t>& number) {
    // None and a number never encode alike: none is an empty field, a number has digits.
    Add(number ? std::to_string(*number) : std::string());
  }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

}  // namespace

// The order and form of the fields are part of each stored hash: moving, dropping or
// unconditionally adding one makes existing rows fail CheckChain.
std::string ChainHash(const std::string& prevHash, std::int64_t seq, const AttemptRecord& r) {
  Encoder e;
  e.Add(prevHash);
  e.Add(seq);
  e.Add(r.started);
  e.Add(r.ended);
  e.Add(r.station);
  e.Add(r.boxPath);
  e.Add(r.programmerId);
  e.Add(r.firmwareVersion);
  e.Add(r.operation);
  e.Add(r.port);
  e.Add(r.model);
  e.Add(std::int64_t{r.attempt});
  e.Add(r.fileName);
  e.Add(r.imageSha256);
  e.Add(std::int64_t{r.fileCrc});
  e.Add(std::int64_t{r.projectCrc});
  e.Add(r.configWords);
  e.Add(r.serial);
  e.Add(std::int64_t{r.passed ? 1 : 0});
  e.Add(r.result);
  e.Add(std::int64_t{r.systemCode});
  e.Add(r.durationMs);
  e.Add(r.lines);
  // Slots came with the second schema, the number's origin with the fourth, the job with the
  // fifth, the patches with the sixth: a row without them hashes as the rows before did.
  const bool patched = !r.patches.empty();
  // A later group brings in all the earlier ones, so a field's position stays fixed. A row with
  // only patches adds six empty fields (0:) before them.
  const bool job = !r.jobId.empty() || !r.jobName.empty() || !r.jobSigner.empty() || patched;
  if (!r.slot.empty() || !r.slotLabel.empty() || !r.serialFrom.empty() || job) {
    e.Add(r.slot);
    e.Add(r.slotLabel);
  }
  if (!r.serialFrom.empty() || job) {
    e.Add(r.serialFrom);
  }
  if (job) {
    e.Add(r.jobId);
    e.Add(r.jobName);
    e.Add(r.jobSigner);
  }
  if (patched) {
    e.Add(r.patches);
  }
  return Sha256Hex(e.bytes());
}

// Reports the first break only, and expects the rows in ascending order from 1. An empty chain
// passes only with head 0 and the start hash.
std::optional<ChainBreak> CheckChain(const std::string& station,
                                     const std::vector<StoredAttempt>& rows, std::int64_t headSeq,
                                     const std::string& headHash) {
  std::string prev = kChainStart;
  std::int64_t expected = 1;
  for (const StoredAttempt& row : rows) {
    if (row.seq != expected) {
      return ChainBreak{station, row.seq,
                        "row " + std::to_string(expected) + " before it is missing"};
    }
    if (row.prevHash != prev) {
      return ChainBreak{station, row.seq, "does not follow the row before it"};
    }
    if (ChainHash(row.prevHash, row.seq, row.record) != row.hash) {
      return ChainBreak{station, row.seq, "its content does not match its hash"};
    }
    prev = row.hash;
    ++expected;
  }
  const std::int64_t last = expected - 1;
  // With rows 1 to 3 and head 5, `last` is 3 and the break is reported at row 4, as rows 4 to 5
  // missing.
  if (headSeq > last) {
    return ChainBreak{station, last + 1,
                      "rows " + std::to_string(last + 1) + " to " + std::to_string(headSeq) +
                          " are missing at the end"};
  }
  if (headSeq < last) {
    return ChainBreak{station, headSeq + 1, "the row is beyond the chain's last written row"};
  }
  // Rows can agree among themselves and still end in another row than the head recorded.
  if (headHash != prev) {
    return ChainBreak{station, last, "the chain's last written row was not this one"};
  }
  return std::nullopt;
}

}  // namespace pgm::station

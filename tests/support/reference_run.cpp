/*
 * Finds a marker in a byte image, collects the table entries that follow it, looks up an anchor
 * value for each entry and rewrites a 16-bit word where that anchor recurs. The passes run in this
 * order and share their results by entry index in parallel arrays. An entry's region ends 64 bytes
 * before the next entry, so the last entry serves only as a bound. Positions count from 1, and
 * reads outside the bytes give zero.
 */
#include "support/reference_run.h"

#include <array>

namespace gau::test {

namespace {

class Reader {
 public:
  explicit Reader(std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
  std::int32_t Length() const { return static_cast<std::int32_t>(bytes_.size()); }
  std::uint8_t Byte(std::int64_t p) const {
    return p >= 1 && p <= static_cast<std::int64_t>(bytes_.size()) ? bytes_[p - 1] : 0;
  }
  std::int16_t Word(std::int64_t p) const {
    return static_cast<std::int16_t>(Byte(p) | (Byte(p + 1) << 8));
  }
  std::int32_t Long(std::int64_t p) const {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) {
      v = (v << 8) | Byte(p + i);
    }
    return static_cast<std::int32_t>(v);
  }
  bool Text7Is(std::int64_t p, const char* text) const {
    for (int i = 0; i < 7; ++i) {
      if (Byte(p + i) != static_cast<std::uint8_t>(text[i])) {
        return false;
      }
    }
    return true;
  }
  // Unlike the reads, this has no bounds check: p and p + 1 must both lie in the file. The one
  // caller stays at least 48 bytes before the next entry.
  void WriteWord(std::int64_t p, std::uint16_t w) {
    bytes_[p - 1] = static_cast<std::uint8_t>(w & 0xFF);
    bytes_[p] = static_cast<std::uint8_t>(w >> 8);
  }

 private:
  std::vector<std::uint8_t>& bytes_;
};

}  // namespace

PatchReport ReferenceRun(std::vector<std::uint8_t>& bytes, const TintOptions& options) {
  Reader f(bytes);
  const std::int32_t L = f.Length();
  PatchReport report;

  std::int32_t M = 0;
  for (std::int32_t i = 1; i <= L && M == 0; ++i) {
    if (f.Text7Is(i, "Linkage")) {
      M = i;
    }
  }
  report.markerPos = M;
  if (M == 0) {
    report.outcome = RunOutcome::kNoMarker;
    return report;
  }

  std::array<std::int16_t, 1001> entryKey{};
  std::array<std::int32_t, 1001> entryAnchor{};
  std::array<std::int32_t, 1001> entryPos{};
  int n = 0;
  for (std::int32_t j = M + 7; j <= L; ++j) {
    if (f.Long(j) == 0x00530056 && f.Long(j + 4) == 0x0056005F) {
      break;
    }
    int c = 0;
    for (int k = 0; k <= 28; k += 4) {
      // The compare is signed, so a long counts only when its highest byte is 0x01 to 0x7F;
      // 0x80000000 is negative and does not.
      c += f.Long(j + k) > 0x00FFFFFF ? 1 : 0;
    }
    c += f.Long(j + 32) == 0 ? 1 : 0;
    if (c == 9) {
      // A match beyond the 1001 slots ends the run before anything has been written.
      if (n == 1001) {
        report.entryCount = n;
        report.outcome = RunOutcome::kTableFull;
        return report;
      }
      entryKey[n] = f.Word(j + 30);
      entryPos[n] = j + 30;
      ++n;
    }
  }
  report.entryCount = n;
  if (n < 2) {
    report.outcome = RunOutcome::kTooFewEntries;
    return report;
  }

  for (int i = 0; i <= n - 2; ++i) {
    for (std::int32_t q = entryPos[i] + 10; q <= entryPos[i + 1] - 64; ++q) {
      if (f.Word(q) == entryKey[i] && f.Word(q - 30) != 0 && f.Long(q + 2) == 0 &&
          f.Byte(q + 14) <= 23) {
        // The first match ends the search even when the long read here is 0, which leaves the
        // entry without an anchor and the next pass skips it.
        entryAnchor[i] = f.Long(q - 2);
        break;
      }
    }
    report.anchorsFound += entryAnchor[i] != 0 ? 1 : 0;
  }

  for (int i = 0; i <= n - 2; ++i) {
    if (entryAnchor[i] == 0) {
      continue;
    }
    for (std::int32_t p = entryPos[i] + 10; p <= entryPos[i + 1] - 64; ++p) {
      const std::int16_t flag = f.Word(p - 28);
      const std::uint8_t colour = f.Byte(p + 16);
      if (f.Long(p) == entryAnchor[i] && flag != 0 && f.Long(p + 4) == 0 &&
          options.AcceptsFlag(flag) && colour <= 23) {
        const std::uint16_t word = options.PatchWord(colour);
        // The old word must be read before the write below. Later positions see patched bytes: a
        // write from p = 100 changes bytes 116 and 117, which p = 116 then reads.
        report.writes.push_back({p + 16, static_cast<std::uint16_t>(f.Word(p + 16)), word});
        f.WriteWord(p + 16, word);
      }
    }
  }
  report.outcome = RunOutcome::kPatched;
  return report;
}

}  // namespace gau::test

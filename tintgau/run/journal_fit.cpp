// The journal's maker and the check that what a journal records is what its maker writes.
#include "tintgau/run/journal_fit.h"

#include <memory>
#include <vector>

#include "shared/file/directory.h"
#include "shared/format/byte_order.h"
#include "tintgau/run/backup.h"
#include "tintgau/scan/fast_passes.h"

namespace gau {

namespace {

constexpr DigitsMode kDigits[] = {DigitsMode::No, DigitsMode::Yes, DigitsMode::Only};

TintOptions OptionsOf(std::uint8_t color, std::uint8_t digits) {
  TintOptions options;
  options.colorMode = color == 0 ? ColorMode::Pink : ColorMode::White;
  options.SetDigits(kDigits[digits]);
  return options;
}

// Whether the passes with `options` over `image` (the file's bytes and the scan's padding)
// change exactly the journal's words, from their old values to their new ones.
bool TintFits(std::span<const std::uint8_t> image, std::int32_t length, const TintOptions& options,
              const WordList& words) {
  const ScanReport scan =
      RunFastPasses(image, length, options, BestScanKernels(), SharesFor(length));
  auto next = words.begin();
  for (const WordWrite& w : scan.matchedWords) {
    if (!w.Changes()) {
      continue;
    }
    if (next == words.end() || !(*next == w)) {
      return false;
    }
    ++next;
  }
  return next == words.end();
}

// Whether each new word is the backup's, where the backup is there; `there` tells.
bool RestoreFits(Folder& folder, const std::filesystem::path& name, std::int64_t length,
                 const WordList& words, bool& there) {
  there = false;
  std::unique_ptr<File> backup;
  if (!folder.Open(BackupNameOf(name), Access::kReadOnly, Creation::kMustExist, backup).ok()) {
    return true;  // gone since: nothing to compare with
  }
  there = true;
  std::int64_t backupLength = 0;
  if (!backup->Length(backupLength).ok() || backupLength != length) {
    return false;
  }
  for (const WordWrite& w : words) {
    std::uint8_t bytes[2];
    std::size_t got = 0;
    if (!backup->ReadAt(OffsetOf(w.position), bytes, 2, got).ok() || got != 2 ||
        LoadU16(bytes) != w.newWord) {
      return false;
    }
  }
  return true;
}

}  // namespace

JournalMaker TintMaker(const TintOptions& options) {
  const std::uint8_t digits = options.digitsMode == DigitsMode::No    ? 0
                              : options.digitsMode == DigitsMode::Yes ? 1
                                                                      : 2;
  return {JournalMaker::kTint,
          static_cast<std::uint8_t>(options.colorMode == ColorMode::Pink ? 0 : 1), digits};
}

std::string JournalFit(Folder& folder, const std::filesystem::path& name,
                       const UndoJournal& journal, std::span<const std::uint8_t> recovered) {
  const JournalMaker& maker = journal.maker;
  const auto length = static_cast<std::int64_t>(recovered.size());
  bool there = false;
  if (maker.kind == JournalMaker::kRestore) {
    return RestoreFits(folder, name, length, journal.words, there)
               ? std::string()
               : "its words are not those of " + DisplayName(BackupNameOf(name)) +
                     ", which it says it restores";
  }
  if (length > kMaxFileLength) {
    return "the file is too large to be checked";
  }
  std::vector<std::uint8_t> image(recovered.begin(), recovered.end());
  image.resize(image.size() + kScanPadding, 0);
  const auto fileLength = static_cast<std::int32_t>(length);
  if (maker.kind == JournalMaker::kTint) {
    if (maker.color > 1 || maker.digits > 2) {
      return "it names options no run has";
    }
    const TintOptions options = OptionsOf(maker.color, maker.digits);
    return TintFits(image, fileLength, options, journal.words)
               ? std::string()
               : "its words are not those a tint run with colour " +
                     std::string(options.ColorLabel()) + " and digits " +
                     std::string(options.DigitsLabel()) + " writes into the file";
  }
  if (maker.kind != JournalMaker::kUnknown) {
    return "it was made by no run this program knows";
  }
  // An earlier build's: any of the six option sets, or a restore from the backup there.
  for (std::uint8_t color = 0; color < 2; ++color) {
    for (std::uint8_t digits = 0; digits < 3; ++digits) {
      if (TintFits(image, fileLength, OptionsOf(color, digits), journal.words)) {
        return {};
      }
    }
  }
  if (RestoreFits(folder, name, length, journal.words, there) && there) {
    return {};
  }
  return "its words are not those of any tint run, nor of a restore from its backup";
}

RecoveryOptions CheckedRecovery(bool force) {
  RecoveryOptions options;
  options.force = force;
  options.fits = JournalFit;
  return options;
}

}  // namespace gau

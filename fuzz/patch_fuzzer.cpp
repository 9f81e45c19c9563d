// Arbitrary bytes as an instrument file, under arbitrary options. The first input byte picks
// the options, the rest is the file. Checked on every input:
//  - the fast passes, with every kernel variant, report what the plain passes report;
//  - the run on a real file leaves byte for byte what the plain passes leave;
//  - the file's length never changes, and no journal is left beside it;
//  - every write is an element's lighting word, and the list of writes accounts for every
//    changed byte;
//  - a dry run reports exactly the writes of the real run and changes nothing.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "shared/format/byte_order.h"
#include "shared/undo/undo_journal.h"
#include "support/temp_dir.h"
#include "tintgau/rules/plain_passes.h"
#include "tintgau/run/patch_run.h"
#include "tintgau/scan/fast_passes.h"

namespace {

void Check(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

gau::TintOptions OptionsFrom(std::uint8_t b) {
  gau::TintOptions options;
  options.colorMode = gau::kColorValues[b & 1].value;
  options.SetDigits(gau::kDigitsValues[(b >> 1) % 3].value);
  return options;
}

// A plain array, so that it still holds the name when exit() runs the handler below after
// the library's objects are gone.
char scratchName[4096];

void RemoveScratchFile() {
  ::unlink(scratchName);  // a fuzzing run ends by exit(); leave no file behind
}

const std::filesystem::path& ScratchFile() {
  static const std::filesystem::path path = [] {
    auto p = std::filesystem::temp_directory_path() /
             ("gau-fuzz-" + std::to_string(::getpid()) + ".gau");
    std::snprintf(scratchName, sizeof scratchName, "%s", p.c_str());
    std::atexit(RemoveScratchFile);
    return p;
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const gau::TintOptions options = OptionsFrom(data[0]);
  const std::vector<std::uint8_t> original(data + 1, data + size);

  std::vector<std::uint8_t> expected = original;
  const gau::ScanReport plain = gau::RunPlainPasses(expected, options);
  std::vector<std::uint8_t> image = original;
  image.resize(original.size() + gau::kScanPadding, 0);
  for (const gau::ScanKernels& kernels : gau::AvailableScanKernels()) {
    for (const std::size_t parts : {1, 3}) {
      Check(gau::RunFastPasses(image, static_cast<std::int32_t>(original.size()), options, kernels,
                               {parts, false}) == plain,
            "the fast passes differ from the plain ones");
    }
  }

  const auto& path = ScratchFile();
  gau::test::WriteFileBytes(path, original);

  const gau::PatchReport dry = gau::PatchRun(path, options, gau::RunMode::kDryRun);
  Check(gau::test::ReadFileBytes(path) == original, "a dry run changed the file");
  const gau::PatchReport real = gau::PatchRun(path, options);
  const std::vector<std::uint8_t> after = gau::test::ReadFileBytes(path);

  Check(after.size() == original.size(), "the length changed");
  Check(!std::filesystem::exists(gau::JournalPathOf(path)), "a journal was left");
  Check(dry == real, "dry run and real run differ");
  Check(after == expected, "the file differs from the plain passes' bytes");
  Check(real == gau::PatchReport(plain), "the run's report differs from the plain passes'");

  std::vector<std::uint8_t> replayed = original;
  for (const gau::WordWrite& w : real.matchedWords) {
    const auto at = static_cast<std::size_t>(gau::OffsetOf(w.position));
    Check(at + 2 <= replayed.size(), "a write outside the file");
    Check(gau::LoadU16(&replayed[at]) == w.oldWord, "a write's old value is wrong");
    // The element's shape around its value 16 bytes before the lighting word.
    Check(at >= 16 + 28 && gau::LoadLong(&replayed[at - 12]) == 0 &&
              gau::LoadWord(&replayed[at - 16 - 28]) != 0 && replayed[at] <= 23,
          "a write that is not an element's lighting word");
    Check(w.newWord == options.PatchWord(replayed[at]), "a written word is not the patch word");
    gau::StoreWord(&replayed[at], w.newWord);
  }
  Check(replayed == after, "the writes do not account for every changed byte");

  return 0;
}

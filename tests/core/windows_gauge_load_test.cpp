// A patched gauge of the real shape as the simulator meets it: a DLL that Windows loads, whose
// exported Linkage leads, through its relocated pointers, to the lighting words the run wrote.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>

#include "shared/format/byte_order.h"
#include "shared/samples/sample_gauge.h"
#include "support/temp_dir.h"
#include "tintgau/run/patch_run.h"

namespace gau::test {
namespace {

constexpr int kGauges = 6;

// Every element's lighting word, read in the loaded module from Linkage on: the module
// linkage lists the gauges' headers from +24, a header points to its first element at +4, an
// element to the next at +8 and holds its lighting word at +48.
// `elsewhere`: another module holds the image base, so this one is relocated.
std::vector<std::uint16_t> LightingWordsLoaded(const std::filesystem::path& file, bool elsewhere) {
  std::vector<std::uint16_t> words;
  const HMODULE module = ::LoadLibraryW(file.wstring().c_str());
  EXPECT_NE(module, nullptr) << "LoadLibrary: error " << ::GetLastError();
  if (module == nullptr) {
    return words;
  }
  if (elsewhere) {
    EXPECT_NE(reinterpret_cast<std::uintptr_t>(module), std::uintptr_t{0x10000000})
        << "loaded at the image base of the copy loaded before it";
  }
  const FARPROC exported = ::GetProcAddress(module, "Linkage");
  EXPECT_NE(exported, nullptr);
  if (exported != nullptr) {
    const std::uint8_t* linkage = nullptr;
    std::memcpy(&linkage, &exported, sizeof linkage);
    const auto pointer = [](const std::uint8_t* at) {
      const std::uint8_t* p = nullptr;
      std::memcpy(&p, at, sizeof p);
      return p;
    };
    for (int g = 0; g < kGauges; ++g) {
      const std::uint8_t* header = pointer(linkage + 24 + 4 * g);
      for (const std::uint8_t* e = pointer(header + 4); e != nullptr; e = pointer(e + 8)) {
        words.push_back(LoadU16(e + 48));
      }
    }
  }
  ::FreeLibrary(module);
  return words;
}

TEST(WindowsGaugeLoadTest, APatchedGaugeLoadsAndItsElementsHoldTheWordsWritten) {
#ifdef _WIN64
  GTEST_SKIP() << "a 64-bit program cannot load a 32-bit gauge DLL; the 32-bit build loads it";
#endif

  TempDir dir;
  GaugeMap map;
  const std::vector<std::uint8_t> gauge = BuildSampleGauge({.seed = 5, .gauges = kGauges}, map);
  WriteFileBytes(dir / "before.gau", gauge);
  WriteFileBytes(dir / "panel.gau", gauge);
  const PatchReport report = PatchRun(dir / "panel.gau", TintOptions{});
  ASSERT_EQ(report.outcome, RunOutcome::kPatched);
  ASSERT_GT(report.ChangedWords(), 0);
  ASSERT_FALSE(report.leftAlone.empty());  // the bitmaps' words

  const std::vector<std::uint8_t> patched = ReadFileBytes(dir / "panel.gau");
  std::vector<std::uint16_t> inFile;
  for (const std::int64_t at : map.lightingWords) {
    inFile.push_back(LoadU16(&patched[static_cast<std::size_t>(at)]));
  }
  // The original stays loaded at the image base, so that the patched copy is loaded elsewhere
  // and its pointers are only right if its relocations are.
  const HMODULE original = ::LoadLibraryW((dir / "before.gau").wstring().c_str());
  ASSERT_NE(original, nullptr) << "LoadLibrary: error " << ::GetLastError();
  const std::vector<std::uint16_t> before = LightingWordsLoaded(dir / "before.gau", false);
  const std::vector<std::uint16_t> loaded = LightingWordsLoaded(dir / "panel.gau", true);
  ::FreeLibrary(original);
  EXPECT_EQ(loaded, inFile);
  ASSERT_EQ(before.size(), loaded.size());
  int changed = 0;
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (loaded[i] != before[i]) {
      ++changed;
      EXPECT_EQ(loaded[i], TintOptions{}.PatchWord(static_cast<std::uint8_t>(before[i])));
    }
  }
  EXPECT_EQ(changed, report.ChangedWords());
}

}  // namespace
}  // namespace gau::test

// gaulight.exe on a gauge under Program Files that has a VirtualStore copy: the copy is named in
// the line and the JSON of a run, after a restore and a recovery, and left as it was.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "shared/file/directory.h"
#include "shared/file/virtual_store.h"
#include "shared/undo/undo_journal.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "tintgau/run/patch_run.h"

namespace gau::test {
namespace {

// The cases run gaulight.exe as a child process inside a gauges folder of their own under Program
// Files, then compare its output and the files on disk with what was there before. The fixture
// builds that folder and its VirtualStore counterpart and fills only the first, through gaulight's
// samples command. A case must therefore place the store copy itself before the run it checks.
// Expected notes are built with VirtualStoreNote in the test's own process.
const std::filesystem::path kGaulight = GAULIGHT_PATH;

std::filesystem::path EnvironmentPath(const char* name) {
  const char* value = std::getenv(name);
  // A path cannot be built from a null pointer, so an unset variable becomes an empty path, which
  // SetUp takes as the reason to skip.
  return value == nullptr ? std::filesystem::path() : std::filesystem::path(value);
}

// A gauges folder under Program Files, and where its VirtualStore copies go; both removed
// at the end.
class VirtualStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::filesystem::path programFiles = EnvironmentPath("ProgramFiles");
    const std::filesystem::path local = EnvironmentPath("LOCALAPPDATA");
    if (programFiles.empty() || local.empty()) {
      GTEST_SKIP() << "ProgramFiles or LOCALAPPDATA is not set: no VirtualStore here (Windows XP)";
    }
    // The process id keeps test processes running at the same time apart, so TearDown removes only
    // the folders of its own process.
    const std::wstring name = L"gau-cli-store-" + std::to_wstring(::GetCurrentProcessId());
    top_ = programFiles / name;
    // relative_path drops the root: C:\Program Files becomes Program Files, giving
    // VirtualStore\Program Files\gau-cli-store-123 for process 123. Appending the absolute path
    // instead would replace everything to its left, and the store folder would be the gauges
    // folder itself.
    storeTop_ = local / L"VirtualStore" / programFiles.relative_path() / name;
    gauges_ = top_ / L"Gauges";
    store_ = storeTop_ / L"Gauges";
    std::filesystem::create_directories(gauges_);
    std::filesystem::create_directories(store_);
    ASSERT_EQ(RunProgram(kGaulight, {"samples", "."}, gauges_).exitCode, 0);
  }
  // GoogleTest calls this after a skip or failure in SetUp as well, when the paths may still be
  // empty. The error_code overloads keep a failed removal from throwing.
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(top_, ignored);
    std::filesystem::remove_all(storeTop_, ignored);
  }

  std::filesystem::path top_, storeTop_, gauges_, store_;
};

TEST_F(VirtualStoreTest, TheCopyIsNamedInTheLineAndTheJsonAndLeftAsItWas) {
  std::filesystem::copy_file(gauges_ / L"RADIO.GAU", store_ / L"RADIO.GAU");
  const std::vector<std::uint8_t> copy = ReadFileBytes(store_ / L"RADIO.GAU");
  const std::string note = "RADIO.GAU: " + VirtualStoreNote(store_ / L"RADIO.GAU") + "\n";
  // Guards the searches below: they would prove little if the note did not speak of the
  // VirtualStore.
  EXPECT_NE(note.find("VirtualStore"), std::string::npos);

  const ProgramResult dry =
      RunProgram(kGaulight, {"tint", "--dry-run", "RADIO.GAU", "airspeed.gau"}, gauges_);
  EXPECT_EQ(dry.exitCode, 0) << dry.err;
  EXPECT_NE(dry.out.find(note), std::string::npos) << dry.out;
  // Only RADIO.GAU was copied to the store, so the second file of the same run must get no note.
  EXPECT_EQ(dry.out.find("airspeed.gau: the simulator"), std::string::npos) << dry.out;

  // Read after the dry run, so the difference found below comes from the real run alone.
  const std::vector<std::uint8_t> before = ReadFileBytes(gauges_ / L"RADIO.GAU");
  const ProgramResult run = RunProgram(kGaulight, {"tint", "--json", "RADIO.GAU"}, gauges_);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const nlohmann::json j = nlohmann::json::parse(run.out);
  EXPECT_EQ(j["virtualStoreCopy"], DisplayName(store_ / L"RADIO.GAU")) << run.out;
  EXPECT_EQ(j["outcome"], "patched");
  // The file named is the one changed; the copy is not touched.
  EXPECT_NE(ReadFileBytes(gauges_ / L"RADIO.GAU"), before);
  EXPECT_EQ(ReadFileBytes(store_ / L"RADIO.GAU"), copy);

  // Named itself, the copy is an ordinary file outside any virtualised folder.
  const ProgramResult direct =
      RunProgram(kGaulight, {"tint", "--json", (store_ / L"RADIO.GAU").string()}, gauges_);
  EXPECT_EQ(direct.exitCode, 0) << direct.err;
  EXPECT_FALSE(nlohmann::json::parse(direct.out).contains("virtualStoreCopy")) << direct.out;
}

TEST_F(VirtualStoreTest, RestoreAndRecoverNameTheCopyToo) {
  std::filesystem::copy_file(gauges_ / L"RADIO.GAU", store_ / L"RADIO.GAU");
  const std::vector<std::uint8_t> copy = ReadFileBytes(store_ / L"RADIO.GAU");
  const std::string note = "RADIO.GAU: " + VirtualStoreNote(store_ / L"RADIO.GAU") + "\n";
  ASSERT_EQ(RunProgram(kGaulight, {"tint", "--backup", "RADIO.GAU"}, gauges_).exitCode, 0);
  const ProgramResult restored = RunProgram(kGaulight, {"restore", "RADIO.GAU"}, gauges_);
  EXPECT_EQ(restored.exitCode, 0) << restored.err;
  // The note is sought in the output of restore alone; of the tint run before it only the exit
  // code counts.
  EXPECT_NE(restored.out.find(note), std::string::npos) << restored.out;

  // The journal of a run stopped before its first word: recovery puts the old words back.
  const std::filesystem::path file = gauges_ / L"RADIO.GAU";
  // Planned in this process from the file as restore left it; the dry run supplies the words
  // without writing them.
  const PatchReport planned = PatchRun(file, TintOptions{}, RunMode::kDryRun);
  UndoJournal journal;
  journal.length = static_cast<std::int64_t>(std::filesystem::file_size(file));
  for (const WordWrite& w : planned.matchedWords) {
    // Matched words that would keep their value are left out of the journal.
    if (w.Changes()) {
      journal.words.push_back(w);
    }
  }
  ASSERT_FALSE(journal.words.empty());
  WriteFileBytes(JournalPathOf(file), EncodeJournal(journal));
  const ProgramResult recovered = RunProgram(kGaulight, {"recover", "RADIO.GAU"}, gauges_);
  EXPECT_EQ(recovered.exitCode, 0) << recovered.err;
  EXPECT_NE(recovered.out.find(note), std::string::npos) << recovered.out;
  EXPECT_FALSE(std::filesystem::exists(JournalPathOf(file)));
  EXPECT_EQ(ReadFileBytes(store_ / L"RADIO.GAU"), copy);
}

TEST_F(VirtualStoreTest, TheGpsCopyIsNamedToo) {
  // Three arbitrary bytes are enough, as the copy only has to exist, and they make any write to it
  // show.
  WriteFileBytes(store_ / L"gps.gau", {1, 2, 3});
  // The command line names no file, yet the note must name gps.gau.
  const ProgramResult r = RunProgram(kGaulight, {"gps", "pink"}, gauges_);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("gps.gau: " + VirtualStoreNote(store_ / L"gps.gau") + "\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(ReadFileBytes(store_ / L"gps.gau"), (std::vector<std::uint8_t>{1, 2, 3}));
}

}  // namespace
}  // namespace gau::test

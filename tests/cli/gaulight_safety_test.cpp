// gaulight's promises beyond the run itself: backups and restore, a file named twice, honest
// counts, and messages that say what is wrong and how to go on.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "shared/undo/undo_journal.h"
#include "support/image_run.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/two_region_file.h"
#include "tintgau/run/patch_run.h"

namespace gau::test {
namespace {

// Runs the built program in a temporary folder that begins with a single file, panel.gau, and
// checks status, wording and the bytes left on disk. Run makes that folder the working directory,
// so arguments and messages use plain relative names. The tests compare files with the unpatched
// input or with once_, the result of one default run computed without the program. Within a test
// the order of runs matters, since each works on what the one before it left.
const std::filesystem::path kGaulight = GAULIGHT_PATH;

class GaulightSafetyTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteFileBytes(dir_ / "panel.gau", TwoFarRegions()); }
  ProgramResult Run(const std::vector<std::string>& args) {
    return RunProgram(kGaulight, args, dir_.path());
  }
  static bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
  }

  TempDir dir_;
  // gtest builds a new fixture object for every test, so neither this nor the folder carries
  // anything over from one test to the next.
  const std::vector<std::uint8_t> once_ = RunPlain(TwoFarRegions(), TintOptions{}).bytes;
};

TEST_F(GaulightSafetyTest, BackupKeepsTheFirstOriginalAndRestorePutsItBack) {
  const ProgramResult first = Run({"tint", "--backup", "panel.gau"});
  EXPECT_EQ(first.exitCode, 0) << first.err;
  EXPECT_TRUE(Has(first.out, "original saved as panel.gau.orig")) << first.out;
  EXPECT_EQ(ReadFileBytes(dir_ / "panel.gau.orig"), TwoFarRegions());

  // The file is already patched when this run starts. Saving it again would replace the only copy
  // of the first original with patched bytes.
  const ProgramResult second = Run({"tint", "--backup", "panel.gau"});
  EXPECT_EQ(second.exitCode, 0) << second.err;
  EXPECT_TRUE(Has(second.out, "panel.gau.orig kept from before")) << second.out;
  EXPECT_EQ(ReadFileBytes(dir_ / "panel.gau.orig"), TwoFarRegions());
  // The second run starts from the result of the first, so the expected bytes are those of a patch
  // applied to once_.
  EXPECT_EQ(ReadFileBytes(dir_ / "panel.gau"), RunPlain(once_, TintOptions{}).bytes);

  const ProgramResult restored = Run({"restore", "panel.gau"});
  EXPECT_EQ(restored.exitCode, 0) << restored.err;
  EXPECT_EQ(restored.out, "panel.gau: restored from panel.gau.orig\n");
  EXPECT_EQ(ReadFileBytes(dir_ / "panel.gau"), TwoFarRegions());
  // A restore uses the backup up, which is why the next one has to fail and leave the file alone.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "panel.gau.orig"));

  const ProgramResult again = Run({"restore", "panel.gau"});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_TRUE(Has(again.err, "panel.gau: no backup panel.gau.orig")) << again.err;
  EXPECT_EQ(ReadFileBytes(dir_ / "panel.gau"), TwoFarRegions());
}

TEST_F(GaulightSafetyTest, AFileNamedTwiceIsRunOnce) {
  // Another name of the file that is no second name of its own (a file of several is
  // refused): a link on POSIX, another spelling on Windows, where Wine makes no links.
#ifdef _WIN32
  const std::string same = "PANEL.GAU";
#else
  const std::string same = "same.gau";
  std::filesystem::create_symlink("panel.gau", dir_ / same);
#endif
  // And through another folder's name.
  std::filesystem::create_directory(dir_ / "sub");
  const ProgramResult r = Run({"tint", "panel.gau", "./panel.gau", same, "sub/../panel.gau"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(Has(r.err, "./panel.gau: the same file as panel.gau; run once only")) << r.err;
  EXPECT_TRUE(Has(r.err, same + ": the same file as panel.gau")) << r.err;
  EXPECT_TRUE(Has(r.err, "sub/../panel.gau: the same file as panel.gau")) << r.err;
  EXPECT_EQ(ReadFileBytes(dir_ / "panel.gau"), once_);
}

// The files of one call are read, scanned and written on several threads at once: each
// still ends as its own run leaves it, and a file that cannot be written stops only itself.
TEST_F(GaulightSafetyTest, EveryFileOfABatchEndsAsItsOwnRunLeavesIt) {
  std::vector<std::string> args = {"tint", "--json"};
  std::vector<std::vector<std::uint8_t>> originals;
  for (int i = 0; i < 40; ++i) {
    originals.push_back(TwoFarRegions(static_cast<std::size_t>(1000 + 700 * i)));
    args.push_back("panel" + std::to_string(i) + ".gau");
    WriteFileBytes(dir_ / args.back(), originals.back());
  }
  // Something in the way of the journal of one of them.
  std::filesystem::create_directory(dir_ / "panel17.gau.undo");
  const ProgramResult r = Run(args);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(Has(r.err, "panel17.gau: ")) << r.err;
  std::istringstream out(r.out);
  int i = 0;
  for (std::string line; std::getline(out, line); ++i) {
    SCOPED_TRACE("file " + std::to_string(i));
    const nlohmann::json report = nlohmann::json::parse(line);
    EXPECT_EQ(report["file"]["text"], "panel" + std::to_string(i) + ".gau");
    EXPECT_EQ(report["ok"], i != 17);
    const std::vector<std::uint8_t> expected =
        i == 17 ? originals[17]
                : RunPlain(originals[static_cast<std::size_t>(i)], TintOptions{}).bytes;
    EXPECT_TRUE(ReadFileBytes(dir_ / ("panel" + std::to_string(i) + ".gau")) == expected);
    EXPECT_FALSE(i != 17 &&
                 std::filesystem::exists(dir_ / ("panel" + std::to_string(i) + ".gau.undo")));
  }
  EXPECT_EQ(i, 40);
}

TEST_F(GaulightSafetyTest, WordsThatAlreadyReadSoAreCountedApart) {
  // Paints the words white first, so that the runs below find the new value already in place.
  ASSERT_EQ(Run({"tint", "--color", "white", "panel.gau"}).exitCode, 0);
  const ProgramResult dry = Run({"tint", "--color", "white", "--dry-run", "panel.gau"});
  EXPECT_EQ(dry.exitCode, 0);
  EXPECT_TRUE(Has(dry.out, "0 words would change, 4 already had the new value")) << dry.out;
  // An arrow stands between the old and new value of a word that would change, so none may appear
  // here.
  EXPECT_FALSE(Has(dry.out, "->")) << dry.out;
  EXPECT_TRUE(Has(dry.out, " unchanged\n")) << dry.out;

  const ProgramResult json = Run({"tint", "--color", "white", "--json", "panel.gau"});
  const nlohmann::json j = nlohmann::json::parse(json.out);
  EXPECT_EQ(j["changed"], 0);
  EXPECT_EQ(j["unchanged"], 4);
  // This run is not a dry one, so a count of 0 means that there was nothing to write, not that
  // writing was held back.
  EXPECT_EQ(j["written"], 0);
}

TEST_F(GaulightSafetyTest, MessagesSayWhatIsWrongOnce) {
  // A folder named is walked, whatever its name; a device is not a file.
#ifdef _WIN32
  const ProgramResult device = Run({"tint", "NUL"});
  const char* deviceLine =
      "gaulight: NUL: not a regular file: it is a device name, not a file; file not changed\n";
#else
  const ProgramResult device = Run({"tint", "/dev/null"});
  const char* deviceLine =
      "gaulight: /dev/null: not a regular file: it is a device; file not changed\n";
#endif
  EXPECT_EQ(device.exitCode, 1);
  EXPECT_EQ(device.err, deviceLine);
  std::filesystem::create_directory(dir_ / "folder.gau");
  const ProgramResult folder = Run({"tint", "folder.gau"});
  EXPECT_EQ(folder.exitCode, 0);
  EXPECT_EQ(folder.out, "");
  EXPECT_EQ(folder.err, "gaulight: folder.gau: no instrument file in it\n");

  WriteFileBytes(dir_ / "-dash.gau", TwoFarRegions());
  const ProgramResult dash = Run({"tint", "-dash.gau"});
  EXPECT_EQ(dash.exitCode, 2);
  EXPECT_TRUE(Has(dash.err, "write ./-dash.gau or put -- before it")) << dash.err;
  EXPECT_EQ(Run({"tint", "--", "-dash.gau"}).exitCode, 0);
  EXPECT_EQ(ReadFileBytes(dir_ / "-dash.gau"), once_);
}

// A journal far longer than its file could need is refused as damage before it is read, and
// neither a batch nor `recover FOLDER` stops there.
TEST_F(GaulightSafetyTest, AHugeJournalStopsNeitherABatchNorARecovery) {
  WriteFileBytes(dir_ / "a.gau", TwoFarRegions());
  WriteFileBytes(dir_ / "a.gau.undo", {});
  ResizeFile(dir_ / "a.gau.undo", std::int64_t{100} << 30);
  WriteFileBytes(dir_ / "b.gau", TwoFarRegions());
  const WordList planned = PatchRun(dir_ / "b.gau", TintOptions{}, RunMode::kDryRun).matchedWords;
  const ProgramResult batch = Run({"tint", "a.gau", "b.gau", "panel.gau"});
  EXPECT_EQ(batch.exitCode, 1);
  EXPECT_TRUE(Has(batch.err,
                  "a.gau: a.gau.undo is damaged (107374182400 bytes long, more than "
                  "a journal of a file of"))
      << batch.err;
  EXPECT_FALSE(Has(batch.err, "bad_alloc")) << batch.err;
  EXPECT_TRUE(Has(batch.out, "b.gau: marker at")) << batch.out;
  EXPECT_TRUE(Has(batch.out, "panel.gau: marker at")) << batch.out;
  EXPECT_EQ(ReadFileBytes(dir_ / "a.gau"), TwoFarRegions());
  EXPECT_EQ(ReadFileBytes(dir_ / "b.gau"), once_);

  // b.gau as a run cut short after its last word left it, its journal beside it.
  UndoJournal journal;
  journal.length = static_cast<std::int64_t>(TwoFarRegions().size());
  for (const WordWrite& w : planned) {
    if (w.Changes()) {
      journal.words.push_back(w);
    }
  }
  WriteFileBytes(dir_ / "b.gau.undo", EncodeJournal(journal));
  const ProgramResult recovered = Run({"recover", "."});
  EXPECT_EQ(recovered.exitCode, 1);
  EXPECT_TRUE(Has(recovered.out, "b.gau: an interrupted run was undone")) << recovered.out;
  EXPECT_EQ(ReadFileBytes(dir_ / "b.gau"), TwoFarRegions());
  EXPECT_TRUE(std::filesystem::exists(dir_ / "a.gau.undo"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "b.gau.undo"));
}

TEST_F(GaulightSafetyTest, TooLargeNamesTheLimitInBytes) {
  // One byte above the largest size accepted, so this is the smallest file that has to be refused.
  ResizeFile(dir_ / "panel.gau", 2147483584);  // sparse
  const ProgramResult r = Run({"tint", "panel.gau"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(Has(r.err, "2147483584 bytes; the tools handle files of at most 2147483583 bytes"))
      << r.err;
}

}  // namespace
}  // namespace gau::test

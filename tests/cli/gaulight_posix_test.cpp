// gaulight against the outside world on POSIX: signals during a run, a second run on the same
// file, a report that cannot be written, names that are not UTF-8, links among the samples.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "gaulight/name_json.h"
#include "shared/samples/sample_files.h"
#include "shared/undo/interruptions.h"
#include "support/image_run.h"
#include "support/restricted.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/two_region_file.h"
#include "tintgau/run/patch_run.h"

namespace gau::test {
namespace {

// Starts gaulight, or a run of the library inside a forked child, disturbs it, and then checks
// from the parent the bytes, exit status and messages it leaves. Children made through Start and
// RunProgram are the built program; the others call the library directly, so RunControl can hold
// or interrupt them at a chosen point of the run. A forked child makes no gtest assertions of its
// own: its verdict travels to the parent as an exit status or a signal, read with waitpid.
// Expected bytes come from RunPlain on the same input.
const std::filesystem::path kGaulight = GAULIGHT_PATH;

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A file large enough that a run takes a while: many entries whose regions are full of
// elements, most of them patched.
std::vector<std::uint8_t> LargeFile() {
  SampleShape shape;
  shape.seed = 9;
  shape.entries = 50;
  shape.elementsPerEntry = 120;
  shape.matchEveryNth = 1;
  return BuildSampleInstrument(shape);
}

// Returns without waiting, so that the caller can signal the child while it runs; the caller must
// then reap it with waitpid. A failed fork comes back as -1.
pid_t Start(const std::vector<std::string>& args, const std::filesystem::path& cwd) {
  const pid_t child = ::fork();
  if (child == 0) {
    std::vector<std::string> all = {kGaulight.string()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of all, so that vector must stay unchanged from here
    // until execv has taken the list.
    for (std::string& a : all) {
      argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    // The change of folder lets args name files relative to cwd. If it or the exec fails, the
    // child ends with 127, which the callers' check for status 0 catches.
    if (::chdir(cwd.c_str()) == 0) {
      ::execv(argv[0], argv.data());
    }
    ::_exit(127);
  }
  return child;
}

TEST(GaulightSignalTest, AKilledRunLeavesTheFileAsItWasOrFullyPatched) {
  const std::vector<std::uint8_t> original = LargeFile();
  const std::vector<std::uint8_t> patched = RunPlain(original, TintOptions{}).bytes;
  // If patching changed nothing, the comparison with both versions below would prove nothing.
  ASSERT_NE(original, patched);
  int endedBySignal = 0;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    // A delay of 0 may strike before the program has even been loaded, and a long one after it has
    // finished; the checks below allow for both.
    for (int delayMs : {0, 5, 20, 60, 150}) {
      SCOPED_TRACE("signal " + std::to_string(signal) + " after " + std::to_string(delayMs) +
                   " ms");
      TempDir dir;
      WriteFileBytes(dir / "big.gau", original);
      const pid_t child = Start({"tint", "big.gau"}, dir.path());
      // A pid of -1 must not reach kill, which would send the signal to every process the user may
      // signal.
      ASSERT_GT(child, 0);
      // The child is not reaped before the waitpid below, so its pid cannot pass to another
      // process: if the run is already over, the signal reaches only a zombie.
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
      ::kill(child, signal);
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      const std::vector<std::uint8_t> after = ReadFileBytes(dir / "big.gau");
      EXPECT_TRUE(after == original || after == patched) << "a half-patched file";
      if (WIFSIGNALED(status)) {
        EXPECT_EQ(WTERMSIG(status), signal);  // the status a shell expects for the signal
        ++endedBySignal;
      } else {
        // A child that the signal did not end must have completed its work: status 0 and the file
        // fully patched.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(after, patched);
      }
    }
  }
  EXPECT_GT(endedBySignal, 0) << "no kill landed during a run: the file is too small";
}

TEST(GaulightSignalTest, ASignalDuringTheWriteBackLetsItFinishThenEnds) {
  TempDir dir;
  const auto file = dir / "panel.gau";
  WriteFileBytes(file, TwoFarRegions());
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // This has to come before PatchRun: with the default action of SIGTERM, the raise below would
    // end the child between its two write calls.
    CatchInterruptions(OutsideWrites::kNote);
    RunControl control;
    control.stopRequested = InterruptionNoted;
    control.at = [](RunPoint point) {
      if (point == RunPoint::kBetweenCalls) {
        ::raise(SIGTERM);  // arrives after the first of two write calls
      }
    };
    // The outcome has to be kPatched although the signal came halfway through the writing. Status
    // 1 tells the parent that this failed; otherwise the child goes on to end by the signal, as
    // the parent expects.
    const PatchReport r = PatchRun(file, TintOptions{}, RunMode::kWrite, control);
    if (r.outcome != RunOutcome::kPatched || !InterruptionNoted()) {
      ::_exit(1);
    }
    EndAsInterrupted();
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_EQ(ReadFileBytes(file), RunPlain(TwoFarRegions(), TintOptions{}).bytes);
}

TEST(GaulightConcurrencyTest, ASecondRunOnTheSameFileIsRefusedAtOnce) {
  TempDir dir;
  const auto file = dir / "panel.gau";
  WriteFileBytes(file, TwoFarRegions());
  int go[2];
  int ready[2];
  ASSERT_EQ(::pipe(go), 0);
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t first = ::fork();
  ASSERT_GE(first, 0);
  if (first == 0) {
    // The first run, held between its read and its write-back (until the test's end of the
    // pipe closes, whatever becomes of the test).
    ::close(go[1]);
    RunControl control;
    control.at = [&](RunPoint point) {
      if (point == RunPoint::kScanned) {
        char c = 'r';
        (void)!::write(ready[1], &c, 1);
        (void)!::read(go[0], &c, 1);
      }
    };
    const PatchReport r = PatchRun(file, TintOptions{}, RunMode::kWrite, control);
    ::_exit(r.outcome == RunOutcome::kPatched && !r.openedWhileWritten ? 0 : 1);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  const ProgramResult second = RunProgram(kGaulight, {"tint", "panel.gau"}, dir.path());
  EXPECT_EQ(second.exitCode, 1);
  EXPECT_EQ(second.err, "gaulight: panel.gau: another run (process " + std::to_string(first) +
                            ") is patching it; not tinted again; file not changed\n");
  // status sees the lock without taking it.
  const ProgramResult told = RunProgram(kGaulight, {"status", "panel.gau"}, dir.path());
  EXPECT_EQ(told.exitCode, 0) << told.err;
  EXPECT_TRUE(Has(told.out, "; in use by another run or program\n")) << told.out;
  const ProgramResult json = RunProgram(kGaulight, {"status", "--json", "panel.gau"}, dir.path());
  EXPECT_EQ(nlohmann::json::parse(json.out)["inUse"], true);
  ASSERT_EQ(::write(go[1], &c, 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(first, &status, 0), first);
  // The second run never held the file open: the first was not refused, and no program
  // waited to open it.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Patched once, by the first run alone.
  EXPECT_EQ(ReadFileBytes(file), RunPlain(TwoFarRegions(), TintOptions{}).bytes);
  for (int fd : {go[0], go[1], ready[0], ready[1]}) {
    ::close(fd);
  }
}

// Two pink runs started at one moment, each its output to a file: on one file and on a tree of
// several batches (kFilesTogether files), each file is pinked once, and where one run meets a
// file or folder the other holds it is refused with that reason, never as held by a
// simulator. A trial counts where the runs met (one refused something): on a loaded machine
// the second may start only once the first has ended, and then it rightly tints again.
TEST(GaulightConcurrencyTest, TwoRunsStartedTogetherPinkEachFileOnce) {
  SampleShape shape;
  shape.seed = 31;
  shape.entries = 300;
  shape.elementsPerEntry = 300;
  const std::vector<std::uint8_t> big = BuildSampleInstrument(shape);
  const std::vector<std::uint8_t> small = TwoFarRegions();
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> files;
    const std::vector<std::uint8_t>* bytes;
  } cases[] = {
      {"one file", {"tint", "big.gau"}, {"big.gau"}, &big},
      {"a tree", {"tint", "-r", "tree"}, {}, &small},
  };
  for (const auto& c : cases) {
    for (int trial = 0, met = 0; met < 3; ++trial) {
      ASSERT_LT(trial, 30) << c.name << ": the two runs never met";
      SCOPED_TRACE(std::string(c.name) + ", trial " + std::to_string(trial));
      TempDir dir;
      std::vector<std::string> files = c.files;
      if (files.empty()) {
        // Four batches of files run together (kMostMappedImages), in eight folders: a run
        // lets each file go when its batch is written, and holds its folders to its end.
        for (int i = 0; i < 256; ++i) {
          files.push_back("tree/" + std::to_string(i % 8) + "/g" + std::to_string(i) + ".gau");
        }
      }
      for (const std::string& f : files) {
        std::filesystem::create_directories((dir / f).parent_path());
        WriteFileBytes(dir / f, *c.bytes);
      }
      int go[2];
      ASSERT_EQ(::pipe(go), 0);
      pid_t runs[2];
      for (int r = 0; r < 2; ++r) {
        runs[r] = ::fork();
        ASSERT_GE(runs[r], 0);
        if (runs[r] == 0) {
          ::close(go[1]);
          char byte = 0;
          (void)!::read(go[0], &byte, 1);  // both start once the pipe is closed
          std::vector<std::string> all = {kGaulight.string()};
          all.insert(all.end(), c.args.begin(), c.args.end());
          std::vector<char*> argv;
          for (std::string& a : all) {
            argv.push_back(a.data());
          }
          argv.push_back(nullptr);
          const std::string err = (dir / ("err" + std::to_string(r))).string();
          const int out = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
          const int null = ::open("/dev/null", O_RDWR);
          ::dup2(null, 0);
          ::dup2(null, 1);
          ::dup2(out, 2);
          if (::chdir(dir.path().c_str()) == 0) {
            ::execv(argv[0], argv.data());
          }
          ::_exit(127);
        }
      }
      ::close(go[0]);
      ::close(go[1]);
      for (pid_t run : runs) {
        int status = 0;
        ASSERT_EQ(::waitpid(run, &status, 0), run);
      }
      int refused = 0;
      for (int r = 0; r < 2; ++r) {
        std::ifstream in(dir / ("err" + std::to_string(r)));
        const std::string other = "another run (process " + std::to_string(runs[1 - r]) + ")";
        for (std::string line; std::getline(in, line); ++refused) {
          EXPECT_TRUE(Has(line, other + " is patching it; not tinted again; file not changed") ||
                      Has(line, other + " is patching files in its folder; not tinted again; "
                                        "file not changed"))
              << line;
        }
      }
      if (refused == 0) {
        continue;  // one ran after the other
      }
      ++met;
      const std::vector<std::uint8_t> once = RunPlain(*c.bytes, TintOptions{}).bytes;
      int pinked = 0;
      for (const std::string& f : files) {
        const std::vector<std::uint8_t> now = ReadFileBytes(dir / f);
        EXPECT_TRUE(now == *c.bytes || now == once) << f << ": pinked twice";
        pinked += now == once ? 1 : 0;
      }
      EXPECT_EQ(pinked, static_cast<int>(files.size()));
    }
  }
}

// A run on threads (a file of 16 MB and more) killed while its journal is there holds its
// lock until the system has ended all its threads, after the kill; a recover started at
// once, before the killed process is reaped, waits for it and undoes the run.
TEST(GaulightConcurrencyTest, ARecoverAtOnceAfterAKilledRunOnThreadsWaitsForItsLock) {
  SampleShape shape;
  shape.seed = 28;
  shape.entries = 600;
  shape.elementsPerEntry = 600;
  const std::vector<std::uint8_t> original = BuildSampleInstrument(shape);
  ASSERT_GE(original.size(), std::size_t{16} << 20);
  const std::vector<std::uint8_t> patched = RunPlain(original, TintOptions{}).bytes;
  constexpr int kTrials = 20;
  int undone = 0;
  for (int trial = 0; trial < kTrials; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    TempDir dir;
    const auto file = dir / "big.gau";
    WriteFileBytes(file, original);
    const pid_t run = Start({"tint", "big.gau"}, dir.path());
    ASSERT_GT(run, 0);
    int status = 0;
    bool ended = false;
    while (!std::filesystem::exists(dir / "big.gau.undo")) {
      if (::waitpid(run, &status, WNOHANG) == run) {
        ended = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // The journal whole (its length the same a moment later), then into the write-back, at
    // a different moment each trial.
    for (std::uintmax_t last = 0; !ended;) {
      std::error_code ec;
      const std::uintmax_t now = std::filesystem::file_size(dir / "big.gau.undo", ec);
      if (!ec && now > 0 && now == last) {
        break;
      }
      last = ec ? 0 : now;
      ended = ::waitpid(run, &status, WNOHANG) == run;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!ended) {
      std::this_thread::sleep_for(std::chrono::milliseconds(trial % 10));
      ::kill(run, SIGKILL);
    }
    const ProgramResult recover = RunProgram(kGaulight, {"recover", "big.gau"}, dir.path());
    if (!ended) {
      ::waitpid(run, &status, 0);
    }
    EXPECT_EQ(recover.exitCode, 0) << recover.err;
    EXPECT_FALSE(Has(recover.err, "locked")) << recover.err;
    undone += Has(recover.out, "an interrupted run was undone") ? 1 : 0;
    const std::vector<std::uint8_t> now = ReadFileBytes(file);
    EXPECT_TRUE(now == original || now == patched);
    EXPECT_FALSE(std::filesystem::exists(dir / "big.gau.undo"));
  }
  std::printf("[ lock     ] %d of %d killed runs undone by a recover started at once\n", undone,
              kTrials);
}

// The files whose status line says that tint refuses them for their rights.
std::set<std::string> StatusRefusals(const std::string& out) {
  std::set<std::string> refused;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (Has(line, "; tint refuses it: no permission to change it (Permission denied)")) {
      refused.insert(line.substr(2, line.find(':') - 2));  // after "./"
    }
  }
  return refused;
}

// A folder of files the user may not change (root's, to a user who is not root): each file
// is read and scanned first, those with nothing to change are handled, those with words to
// change refused; status says which tint refuses. Linux gives no administrator's advice.
TEST(GaulightRightsTest, OnlyTheFilesWithWordsToChangeAreRefusedAndStatusSaysWhich) {
  TempDir dir;
  ASSERT_EQ(RunProgram(kGaulight, {"samples", "."}, dir.path()).exitCode, 0);
  std::map<std::string, std::vector<std::uint8_t>> before;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    before[entry.path().filename().string()] = ReadFileBytes(entry.path());
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
  }
  // The files with words to patch, which tint refuses: every other line has no refusal.
  const std::set<std::string> toPatch = {"RADIO.GAU", "airspeed.gau", "panel.gau"};
  std::string skip;
  const bool asExpected = RunWhereUnwritable(
      dir / "RADIO.GAU",
      [&] {
        const ProgramResult tint = RunProgram(
            kGaulight, {"tint", "RADIO.GAU", "clock.gau", "gps.gau", "airspeed.gau"}, dir.path());
        const ProgramResult status = RunProgram(kGaulight, {"status"}, dir.path());
        const bool ok =
            tint.exitCode == 1 &&
            tint.out ==
                "clock.gau: no marker; file not changed\n"
                "gps.gau: marker at 515, 0 entries: fewer than two entries; file not changed\n" &&
            tint.err ==
                "gaulight: RADIO.GAU: cannot open: Permission denied; file not changed\n"
                "gaulight: airspeed.gau: cannot open: Permission denied; file not changed\n" &&
            status.exitCode == 0 && status.err.empty() && StatusRefusals(status.out) == toPatch;
        if (!ok) {
          std::fprintf(stderr, "tint %d:\n%s%s\nstatus %d:\n%s%s", tint.exitCode, tint.out.c_str(),
                       tint.err.c_str(), status.exitCode, status.out.c_str(), status.err.c_str());
        }
        return ok;
      },
      skip);
  if (!skip.empty()) {
    GTEST_SKIP() << skip;
  }
  EXPECT_TRUE(asExpected);
  for (const auto& [name, bytes] : before) {
    EXPECT_EQ(ReadFileBytes(dir / name), bytes) << name;
  }
}

TEST(GaulightOutputTest, AReportThatCannotBeWrittenFailsTheCommand) {
  TempDir dir;
  WriteFileBytes(dir / "panel.gau", TwoFarRegions());
  // Every write to /dev/full fails with ENOSPC, which is the reason the message has to give.
  const ProgramResult r = RunProgram(kGaulight, {"tint", "panel.gau"}, dir.path(), "/dev/full");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(Has(r.err, "cannot write the report to standard output: No space left on device"))
      << r.err;
}

// The bytes a name in the JSON stands for: its text, or its base64 bytes.
std::string NameBytes(const nlohmann::json& name) {
  if (name.contains("text")) {
    return name["text"].get<std::string>();
  }
  const std::string digits = name["bytes"].get<std::string>();
  static const std::string kDigits =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes;
  std::uint32_t group = 0;
  int bits = 0;
  for (const char c : digits) {
    if (c == '=') {
      break;
    }
    group = group << 6 | static_cast<std::uint32_t>(kDigits.find(c));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes += static_cast<char>((group >> bits) & 0xFF);
    }
  }
  return bytes;
}

TEST(GaulightOutputTest, NamesThatAreNotUtf8AreReportedEscapedAndEveryFileIsRun) {
  TempDir dir;
  const std::string bad = "bad\xFF.gau";
  WriteFileBytes(dir / bad, TwoFarRegions());
  WriteFileBytes(dir / "good.gau", TwoFarRegions());
  const ProgramResult r = RunProgram(kGaulight, {"tint", "--json", bad, "good.gau"}, dir.path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::istringstream lines(r.out);
  std::string first, second;
  std::getline(lines, first);
  std::getline(lines, second);
  EXPECT_EQ(nlohmann::json::parse(first)["file"], nlohmann::json({{"bytes", "YmFk/y5nYXU="}}));
  EXPECT_EQ(nlohmann::json::parse(second)["file"], nlohmann::json({{"text", "good.gau"}}));
  const std::vector<std::uint8_t> once = RunPlain(TwoFarRegions(), TintOptions{}).bytes;
  EXPECT_EQ(ReadFileBytes(dir / bad), once);
  EXPECT_EQ(ReadFileBytes(dir / "good.gau"), once);

  const ProgramResult text = RunProgram(kGaulight, {"tint", "--dry-run", bad}, dir.path());
  EXPECT_TRUE(text.out.rfind("bad\\xFF.gau: marker at", 0) == 0) << text.out;
}

// Whether `text` could move a terminal's cursor or change its colours: any control
// character but the line end (C0, DEL, C1 in UTF-8 or as a lone byte), or bytes that are not
// UTF-8, which a terminal may take in another encoding.
bool CouldMoveTheCursor(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const bool c1 = c == 0xC2 && i + 1 < text.size() &&
                    static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(text[i + 1]) < 0xA0;
    if ((c < 0x20 && c != '\n') || c == 0x7F || c1) {
      return true;
    }
  }
  return !IsValidUtf8(text);
}

// A name that holds control characters or bytes that are not UTF-8 is shown escaped in every
// report line, error and usage error, and nothing in it reaches the terminal raw.
TEST(GaulightOutputTest, ControlCharactersAndInvalidBytesAreEscapedInEveryMessage) {
  const struct {
    std::string name;
    std::string shown;
  } cases[] = {
      {"line\nend.gau", "line\\x0Aend.gau"},
      {"up\x1B[2A\x1B[2Kcleared.gau", "up\\x1B[2A\\x1B[2Kcleared.gau"},
      {"tab\there.gau", "tab\\x09here.gau"},
      {"cr\rover.gau", "cr\\x0Dover.gau"},
      {"bad\xFF.gau", "bad\\xFF.gau"},
      {"over\xC0\xAF.gau", "over\\xC0\\xAF.gau"},
      {"csi\xC2\x9B"
       "2J.gau",
       "csi\\xC2\\x9B2J.gau"},  // C1 control U+009B in UTF-8
      {"lone\x9B"
       "2J.gau",
       "lone\\x9B2J.gau"},
      {"del\x7F.gau", "del\\x7F.gau"},
      {"caf\xC3\xA9.gau", "caf\xC3\xA9.gau"},  // valid UTF-8 is kept
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    TempDir dir;
    std::filesystem::create_directory(dir / "in");
    WriteFileBytes(dir / "in" / c.name, TwoFarRegions());
    const std::vector<std::vector<std::string>> commands = {
        {"tint", "--dry-run", "in/" + c.name},  // a report line
        {"tint", "--dry-run", "in"},            // a folder's listing
        {"status", "in/" + c.name},
        {"restore", "in/" + c.name},                 // an error: no backup
        {"tint", "in/missing " + c.name},            // an error: no such file
        {"tint", "--color=" + c.name, "in"},         // a usage error: a value
        {"tint", "--" + c.name},                     // a usage error: an option
        {c.name},                                    // a usage error: a command
        {"recover", "--recursive", "in/" + c.name},  // an error of the walk
    };
    for (const std::vector<std::string>& args : commands) {
      SCOPED_TRACE(args[0] + " " + args.back());
      const ProgramResult r = RunProgram(kGaulight, args, dir.path());
      EXPECT_TRUE(Has(r.out + r.err, c.shown)) << r.out << r.err;
      EXPECT_FALSE(CouldMoveTheCursor(r.out)) << r.out;
      EXPECT_FALSE(CouldMoveTheCursor(r.err)) << r.err;
    }
    EXPECT_EQ(ReadFileBytes(dir / "in" / c.name), TwoFarRegions());
  }
}

TEST(GaulightOutputTest, EveryNameInTheJsonReadsBackAsTheSameBytes) {
  const std::string names[] = {
      "plain.gau",
      "bad\xFF.gau",
      "line\nend.gau",
      "say \"cheese\".gau",
      "back\\slash.gau",
      "tab\there.gau",
      "caf\xC3\xA9.gau",            // valid UTF-8
      "half\xC3.gau",               // a character cut short
      "over\xC0\xAF.gau",           // an overlong '/'
      "surrogate\xED\xA0\x80.gau",  // U+D800 in UTF-8 form
      "\x01\x7F.gau",
  };
  TempDir dir;
  std::vector<std::string> args = {"tint", "--json", "--backup"};
  for (const std::string& name : names) {
    WriteFileBytes(dir / name, TwoFarRegions());
    args.push_back(name);
  }
  const ProgramResult r = RunProgram(kGaulight, args, dir.path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::istringstream lines(r.out);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    const nlohmann::json report = nlohmann::json::parse(line);
    EXPECT_EQ(NameBytes(report["file"]), name);
    EXPECT_EQ(NameBytes(report["backup"]), name + ".orig");
    EXPECT_EQ(report["outcome"], "patched");
  }
}

// A run through a link that dies between two write calls leaves its journal beside the file
// itself, where `recover` through the link or the file's own name finds it.
// A chain of `depth` folders "d" inside `top`, made through folder handles as no path reaches
// its bottom, with `bytes` as "a.gau" at `fileAt` levels down and at the bottom; removed the
// same way.
class DeepTree {
 public:
  DeepTree(const std::filesystem::path& top, int depth, int fileAt,
           const std::vector<std::uint8_t>& bytes)
      : top_(top), depth_(depth) {
    std::filesystem::create_directory(top);
    int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY);
    for (int level = 1; level <= depth && fd >= 0; ++level) {
      (void)::mkdirat(fd, "d", 0755);
      const int inside = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
      ::close(fd);
      fd = inside;
      if (level == fileAt || level == depth) {
        const int file = ::openat(fd, "a.gau", O_WRONLY | O_CREAT | O_EXCL, 0644);
        made_ = file >= 0 && ::write(file, bytes.data(), bytes.size()) == std::ssize(bytes);
        ::close(file);
      }
    }
    bottom_ = fd;
  }
  ~DeepTree() {
    // From the bottom up, each folder emptied through the handle of the one above it.
    for (int level = depth_; level >= 1 && bottom_ >= 0; --level) {
      (void)::unlinkat(bottom_, "a.gau", 0);
      (void)::unlinkat(bottom_, "a.gau.orig", 0);
      const int above = ::openat(bottom_, "..", O_RDONLY | O_DIRECTORY);
      ::close(bottom_);
      bottom_ = above;
      (void)::unlinkat(bottom_, "d", AT_REMOVEDIR);
    }
    if (bottom_ >= 0) {
      ::close(bottom_);
    }
  }
  DeepTree(const DeepTree&) = delete;
  DeepTree& operator=(const DeepTree&) = delete;
  bool made() const { return made_ && bottom_ >= 0; }
  // The bytes of the file at the bottom.
  std::vector<std::uint8_t> Bottom() const {
    std::vector<std::uint8_t> bytes(1 << 20);
    const int file = ::openat(bottom_, "a.gau", O_RDONLY);
    const ssize_t n = file >= 0 ? ::read(file, bytes.data(), bytes.size()) : -1;
    ::close(file);
    bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return bytes;
  }

 private:
  std::filesystem::path top_;
  int depth_;
  int bottom_ = -1;
  bool made_ = false;
};

// A tree deeper than PATH_MAX is walked whole, folder handle by folder handle: each command
// reaches every folder, and a file whose path is too long to open is named, not skipped.
TEST(GaulightTreeDepthTest, FoldersPastPathMaxAreWalkedAndTheirFilesNamed) {
  TempDir dir;
  const std::vector<std::uint8_t> original = TwoFarRegions();
  DeepTree tree(dir / "top", 2500, 1000, original);  // 5,000 characters down to the bottom
  ASSERT_TRUE(tree.made());
  std::string middle = "top";
  for (int level = 0; level < 1000; ++level) {
    middle += "/d";
  }
  middle += "/a.gau";

  const ProgramResult recover = RunProgram(kGaulight, {"recover", "-r", "top"}, dir.path());
  EXPECT_EQ(recover.exitCode, 0) << recover.err;
  EXPECT_EQ(recover.out,
            "top: no interrupted run to undo; no undo journal in it or the 2500 folders below it "
            "(2 instrument files)\n");

  const std::string tooLong =
      "/d/a.gau: cannot open: File name too long (a path longer than the system takes: start "
      "gaulight in a folder nearer to it)";
  const ProgramResult status = RunProgram(kGaulight, {"status", "-r", "top"}, dir.path());
  EXPECT_TRUE(Has(status.out, middle + ": ")) << status.out;
  EXPECT_TRUE(Has(status.err, "/d/a.gau: ")) << status.err;
  EXPECT_TRUE(Has(status.err, "File name too long")) << status.err;

  const ProgramResult tint = RunProgram(kGaulight, {"tint", "-r", "top"}, dir.path());
  EXPECT_EQ(tint.exitCode, 1);
  EXPECT_TRUE(Has(tint.out, middle + ": marker at")) << tint.out;
  EXPECT_TRUE(Has(tint.err, tooLong)) << tint.err;
  EXPECT_EQ(ReadFileBytes(dir / middle), RunPlain(original, TintOptions{}).bytes);
  EXPECT_EQ(tree.Bottom(), original);
}

TEST(GaulightLinkTest, RecoverThroughALinkUndoesARunCutShortThroughIt) {
  for (const char* recoverName : {"link.gau", "real/file.gau"}) {
    SCOPED_TRACE(recoverName);
    TempDir dir;
    std::filesystem::create_directory(dir / "real");
    const std::vector<std::uint8_t> original = ManyCallFile();
    WriteFileBytes(dir / "real" / "file.gau", original);
    std::filesystem::create_symlink("real/file.gau", dir / "link.gau");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      RunControl control;
      control.at = [](RunPoint point) {
        if (point == RunPoint::kBetweenCalls) {
          ::_exit(0);  // as a kill would end it, with some words written
        }
      };
      (void)PatchRun(dir / "link.gau", TintOptions{}, RunMode::kWrite, control);
      ::_exit(1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_NE(ReadFileBytes(dir / "real" / "file.gau"), original);

    const ProgramResult r = RunProgram(kGaulight, {"recover", recoverName}, dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, std::string(recoverName) + ": an interrupted run was undone\n");
    EXPECT_EQ(ReadFileBytes(dir / "real" / "file.gau"), original);
    EXPECT_FALSE(std::filesystem::exists(dir / "real" / "file.gau.undo"));
  }
}

// gaulight tint -n -r over `dir`, its standard error a pseudo-terminal's (or
// a pipe's); everything written to it, and its exit status.
std::pair<std::string, int> TintWithErrorOn(bool terminal, const std::filesystem::path& dir) {
  int master = -1;
  int slave = -1;
  int pipeEnds[2] = {-1, -1};
  if (terminal) {
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
      return {"no pseudo-terminal", -1};
    }
    slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  } else if (::pipe(pipeEnds) == 0) {
    master = pipeEnds[0];
    slave = pipeEnds[1];
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::setenv("GAULIGHT_PROGRESS_DELAY_MS", "0", 1);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(slave, 2);
    ::close(master);
    if (::chdir(dir.c_str()) == 0) {
      ::execl(kGaulight.c_str(), kGaulight.c_str(), "tint", "-n", "-r", ".", nullptr);
    }
    ::_exit(127);
  }
  ::close(slave);
  std::string seen;
  char buffer[4096];
  for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) {
    seen.append(buffer, static_cast<std::size_t>(n));  // a terminal ends with EIO
  }
  ::close(master);
  int status = 0;
  ::waitpid(child, &status, 0);
  return {seen, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TEST(GaulightProgressTest, ALongBatchShowsItsProgressOnATerminalOnly) {
  TempDir dir;
  // More files than one batch runs together, in two folders.
  for (const char* folder : {"one", "two"}) {
    std::filesystem::create_directory(dir / folder);
    for (int i = 0; i < 70; ++i) {
      WriteFileBytes(dir / folder / ("panel" + std::to_string(i) + ".gau"), TwoFarRegions());
    }
  }
  const auto [terminal, terminalStatus] = TintWithErrorOn(true, dir.path());
  EXPECT_EQ(terminalStatus, 0) << terminal;
  // Shown at once (no delay asked for), then as the batches go at most ten times a second.
  const std::string first = "\rgaulight: 0 of 140 files, in ./one";
  EXPECT_EQ(terminal.substr(0, first.size()), first) << terminal;
  // Cleared at the end: the widest line's width in spaces, back to its start.
  const std::size_t clear = terminal.rfind('\r', terminal.size() - 2);
  ASSERT_NE(clear, std::string::npos) << terminal;
  const std::string tail = terminal.substr(clear);
  ASSERT_GE(tail.size(), 2u) << terminal;
  // Made in place: g++ 12 at -O3 takes "\r" + std::string(n, ' ') + "\r" for an overlapping
  // copy (-Wrestrict).
  std::string cleared(tail.size(), ' ');
  cleared.front() = '\r';
  cleared.back() = '\r';
  EXPECT_EQ(tail, cleared) << terminal;
  EXPECT_GE(tail.size() - 2, first.size() - 1);

  const auto [piped, pipedStatus] = TintWithErrorOn(false, dir.path());
  EXPECT_EQ(pipedStatus, 0);
  EXPECT_EQ(piped, "");
}

TEST(GaulightSamplesTest, ALinkAmongTheSamplesIsReplacedNotWrittenThrough) {
  TempDir dir;
  TempDir elsewhere;
  const std::vector<std::uint8_t> precious = PatternedBytes(1000);
  WriteFileBytes(elsewhere / "precious", precious);
  std::filesystem::create_symlink(elsewhere / "precious", dir / "gps.gau");
  const ProgramResult r = RunProgram(kGaulight, {"samples", ".", "--overwrite"}, dir.path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadFileBytes(elsewhere / "precious"), precious);
  // symlink_status does not follow links, so a gps.gau that is still a link fails here even though
  // its target is a regular file.
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(dir / "gps.gau")));
}

TEST(GaulightSamplesTest, ASampleCutShortIsRemovedAndTheReasonGiven) {
  TempDir dir;
  // The signal setting and the size limit apply to a whole process, so they are made in a child
  // and leave the other tests alone.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // A write past the limit raises SIGXFSZ, which would kill the child by default. With the
    // signal ignored the write fails with EFBIG instead, the "File too large" looked for below.
    const rlimit limit{1000, 1000};  // as a full disk would
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::string error;
    const auto written = WriteSampleDirectory(dir.path(), false, error);
    ::_exit(written.empty() && Has(error, "airspeed.gau: cannot be written: File too large") ? 0
                                                                                             : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The sample that was begun before the limit struck must be gone as well, not left behind with
  // its first 1000 bytes.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
}  // namespace gau::test

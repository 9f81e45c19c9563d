// gaulight.exe as Windows users meet it: wide command lines, UTF-8 output, files in use.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "shared/file/directory.h"
#include "shared/file/file_error.h"
#include "support/file_holder_win32.h"
#include "support/gau_builder.h"
#include "support/image_run.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace gau::test {
namespace {

const std::filesystem::path kGaulight = GAULIGHT_PATH;
const std::filesystem::path kInterruptProbe = INTERRUPT_PROBE_PATH;

// Ctrl+C as a console user sends it. The test process takes a console of its own, which
// the programs it starts share, and lets its own Ctrl+C pass by; Ctrl+C then goes to every
// program on that console. (Wine delivers Ctrl+C so, but neither Ctrl+Break to a process
// group nor any console close event, which only a real console window sends.)
class ConsoleForCtrlC {
 public:
  ConsoleForCtrlC() {
    ::FreeConsole();
    ready_ = ::AllocConsole() && ::SetConsoleCtrlHandler(Ignore, TRUE);
  }
  ~ConsoleForCtrlC() {
    ::SetConsoleCtrlHandler(Ignore, FALSE);
    ::FreeConsole();
  }
  ConsoleForCtrlC(const ConsoleForCtrlC&) = delete;
  ConsoleForCtrlC& operator=(const ConsoleForCtrlC&) = delete;

  bool ready() const { return ready_; }
  bool Send() const { return ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != 0; }

 private:
  static BOOL WINAPI Ignore(DWORD) { return TRUE; }
  bool ready_ = false;
};

std::string Text(const std::filesystem::path& file) {
  const std::vector<std::uint8_t> bytes = ReadFileBytes(file);
  return std::string(bytes.begin(), bytes.end());
}

// Many elements over a long file, so that a run takes a while.
std::vector<std::uint8_t> LargeFile() {
  GauBuilder b;
  b.Gap(100).Marker();
  for (int entry = 0; entry < 500; ++entry) {
    const auto key = static_cast<std::int16_t>(0x1000 + entry);
    b.Entry(key);
    for (int element = 0; element < 40; ++element) {
      b.Element(3, GauBuilder::Keyed(key), 6).Gap(100);
    }
  }
  return b.Entry(0x7000).Terminator().Bytes();
}

TEST(WindowsGaulightTest, NamesBeyondTheAnsiCodePageArriveAndAreShownInUtf8) {
  TempDir dir;
  ASSERT_EQ(RunProgram(kGaulight, {"samples", "."}, dir.path()).exitCode, 0);
  const char* names[] = {"caf\xC3\xA9.gau", "\xCE\xA9\xCE\xBC.gau", "\xE8\xA8\x88.gau",
                         "\xF0\x9D\x94\xBEps.gau"};
  std::vector<std::string> args = {"tint", "--dry-run"};
  for (const char* name : names) {
    std::filesystem::copy_file(dir / "RADIO.GAU", dir.path() / PathFromArgument(name));
    args.push_back(name);
  }
  const ProgramResult r = RunProgram(kGaulight, args, dir.path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  for (const char* name : names) {
    EXPECT_NE(r.out.find(std::string(name) + ": marker at "), std::string::npos) << name << "\n"
                                                                                 << r.out;
  }
}

TEST(WindowsGaulightTest, NamesInTheJsonAreTheirTextInUtf8) {
  TempDir dir;
  ASSERT_EQ(RunProgram(kGaulight, {"samples", "."}, dir.path()).exitCode, 0);
  const std::string name = "\xCE\xA9\xCE\xBC \xF0\x9D\x94\xBEps.gau";
  std::filesystem::copy_file(dir / "RADIO.GAU", dir.path() / PathFromArgument(name));
  const ProgramResult r = RunProgram(kGaulight, {"tint", "-n", "--json", name}, dir.path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const nlohmann::json report = nlohmann::json::parse(r.out);
  EXPECT_EQ(report["file"], nlohmann::json({{"text", name}}));
  EXPECT_EQ(report["outcome"], "would patch");
}

// The 32-bit program holds a file whole in memory: with the 4 GiB of address space that
// 64-bit Windows gives a program that asks for it, a file of 1.5 GiB finds room, where 2 GiB
// left room for one of about 575 MiB (bench/README.md).
TEST(WindowsGaulightTest, AFileOfOneAndAHalfGibIsRead) {
  TempDir dir;
  WriteFileBytes(dir / "big.gau", {});
  ResizeFile(dir / "big.gau", std::int64_t{3} << 29);  // sparse on the host
  const ProgramResult r = RunProgram(kGaulight, {"tint", "--dry-run", "big.gau"}, dir.path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "big.gau: no marker; file not changed\n") << r.err;
}

TEST(WindowsGaulightTest, GpsDirectoryWithAWideNameIsFound) {
  TempDir dir;
  const std::string folder = "\xE8\xA8\x88\xE5\x99\xA8 \xCE\xA9";
  std::filesystem::create_directory(dir.path() / PathFromArgument(folder));
  const ProgramResult r = RunProgram(kGaulight, {"gps", "white", "--dir", folder}, dir.path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, DisplayName(PathFromArgument(folder) / "gps.gau") +
                       ": wrote 0x0004 (white) at position 34465 (file created)\n");
}

TEST(WindowsGaulightTest, FileInUseByTheSimulatorIsReportedInPlainWordsAndUnchanged) {
  TempDir dir;
  ASSERT_EQ(RunProgram(kGaulight, {"samples", "."}, dir.path()).exitCode, 0);
  const std::vector<std::uint8_t> radio = ReadFileBytes(dir / "RADIO.GAU");
  const std::vector<std::uint8_t> gps = ReadFileBytes(dir / "gps.gau");
  {
    const HeldFile simulator(FILE_HOLDER_PATH, "hold-reading", dir / "RADIO.GAU");
    ASSERT_TRUE(simulator.holding());
    const ProgramResult r =
        RunProgram(kGaulight, {"tint", "RADIO.GAU", "airspeed.gau"}, dir.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("RADIO.GAU"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(kInUseByProgram), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("airspeed.gau: marker at"), std::string::npos) << r.out;
  }
  EXPECT_EQ(ReadFileBytes(dir / "RADIO.GAU"), radio);
  {
    const HeldFile simulator(FILE_HOLDER_PATH, "hold-exclusive", dir / "gps.gau");
    ASSERT_TRUE(simulator.holding());
    const ProgramResult r = RunProgram(kGaulight, {"gps", "pink"}, dir.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(kInUseByProgram), std::string::npos) << r.err;
  }
  EXPECT_EQ(ReadFileBytes(dir / "gps.gau"), gps);
}

TEST(WindowsGaulightTest, CtrlCDuringAWriteIsNotedAndWaitsForItsEnd) {
  const ConsoleForCtrlC console;
  if (!console.ready()) {
    GTEST_SKIP() << "no console could be made for this test";
  }
  TempDir dir;
  ChildProcess probe;
  ASSERT_TRUE(probe.Start(kInterruptProbe, L"\"" + (dir / "ready").native() + L"\"", dir.path(),
                          dir / "probe.out"));
  for (int waited = 0; waited < 20'000 && !std::filesystem::exists(dir / "ready"); waited += 10) {
    ::Sleep(10);
  }
  ASSERT_TRUE(std::filesystem::exists(dir / "ready"));
  ASSERT_TRUE(console.Send());
  EXPECT_EQ(probe.Wait(), static_cast<long long>(STATUS_CONTROL_C_EXIT));
  const std::string said = Text(dir / "probe.out");
  EXPECT_NE(said.find("interruption noted during a write"), std::string::npos) << said;
  EXPECT_NE(said.find("the write ran to its end"), std::string::npos) << said;
}

TEST(WindowsGaulightTest, CtrlCDuringATintLeavesEachFileOldOrFullyPatched) {
  const ConsoleForCtrlC console;
  if (!console.ready()) {
    GTEST_SKIP() << "no console could be made for this test";
  }
  const std::vector<std::uint8_t> original = LargeFile();
  const std::vector<std::uint8_t> patched = RunPlain(original, TintOptions{}).bytes;
  ASSERT_NE(original, patched);
  for (DWORD delay : {0, 50, 200}) {
    SCOPED_TRACE("Ctrl+C after " + std::to_string(delay) + " ms");
    TempDir dir;
    for (const char* name : {"a.gau", "b.gau", "c.gau"}) {
      WriteFileBytes(dir / name, original);
    }
    ChildProcess tint;
    ASSERT_TRUE(tint.Start(kGaulight, L"tint a.gau b.gau c.gau", dir.path(), dir / "tint.out"));
    ::Sleep(delay);
    ASSERT_TRUE(console.Send());
    const long long status = tint.Wait();
    // Interrupted, or done before Ctrl+C came.
    EXPECT_TRUE(status == static_cast<long long>(STATUS_CONTROL_C_EXIT) || status == 0)
        << status << "\n"
        << Text(dir / "tint.out");
    for (const char* name : {"a.gau", "b.gau", "c.gau"}) {
      const std::vector<std::uint8_t> now = ReadFileBytes(dir / name);
      EXPECT_TRUE(now == original || now == patched) << name;
    }
  }
}

}  // namespace
}  // namespace gau::test

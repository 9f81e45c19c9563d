// gaulight.exe as Windows users meet it: wide command lines, UTF-8 output, files in use.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include "shared/directory.h"
#include "shared/file_error.h"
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

// A program started on the test's console, with its output in files.
class Started {
 public:
  Started(const std::filesystem::path& program, const std::wstring& arguments,
          const std::filesystem::path& cwd)
      : out_(cwd / "started.out") {
    const std::filesystem::path exe = std::filesystem::absolute(program);
    std::wstring line = L"\"" + exe.native() + L"\" " + arguments;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const HANDLE out = ::CreateFileW(out_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                     CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out;
    startup.hStdError = out;
    started_ = ::CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                cwd.c_str(), &startup, &process_) != 0;
    ::CloseHandle(out);
  }
  ~Started() {
    if (started_) {
      Wait();
      ::CloseHandle(process_.hThread);
      ::CloseHandle(process_.hProcess);
    }
  }
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;

  bool started() const { return started_; }
  // The exit status, or -1 when the program had to be stopped after its time.
  long long Wait() {
    DWORD code = 0;
    if (::WaitForSingleObject(process_.hProcess, 60'000) != WAIT_OBJECT_0) {
      ::TerminateProcess(process_.hProcess, 1);
      ::WaitForSingleObject(process_.hProcess, INFINITE);
      return -1;
    }
    ::GetExitCodeProcess(process_.hProcess, &code);
    return code;
  }
  std::string Output() const { return DisplayName(out_).empty() ? "" : Slurp(); }

 private:
  std::string Slurp() const {
    const std::vector<std::uint8_t> bytes = ReadFileBytes(out_);
    return std::string(bytes.begin(), bytes.end());
  }

  std::filesystem::path out_;
  PROCESS_INFORMATION process_{};
  bool started_ = false;
};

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

TEST(WindowsGaulightTest, GpsDirectoryWithAWideNameIsFound) {
  TempDir dir;
  const std::string folder = "\xE8\xA8\x88\xE5\x99\xA8 \xCE\xA9";
  std::filesystem::create_directory(dir.path() / PathFromArgument(folder));
  const ProgramResult r = RunProgram(kGaulight, {"gps", "white", "--dir", folder}, dir.path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, DisplayName(PathFromArgument(folder) / "gps.gau") +
                       ": wrote 0x0004 (white) at position 34465 (file created)\n");
}

TEST(WindowsGaulightTest, CtrlCIsNotedAndNoFurtherFileIsBegun) {
  const ConsoleForCtrlC console;
  if (!console.ready()) {
    GTEST_SKIP() << "no console could be made for this test";
  }
  TempDir dir;
  Started probe(kInterruptProbe, L"\"" + (dir / "ready").native() + L"\"", dir.path());
  ASSERT_TRUE(probe.started());
  for (int waited = 0; waited < 20'000 && !std::filesystem::exists(dir / "ready"); waited += 10) {
    ::Sleep(10);
  }
  ASSERT_TRUE(std::filesystem::exists(dir / "ready"));
  ASSERT_TRUE(console.Send());
  EXPECT_EQ(probe.Wait(), static_cast<long long>(STATUS_CONTROL_C_EXIT));
  const std::string said = probe.Output();
  EXPECT_NE(said.find("interruption noted during the work on a file"), std::string::npos) << said;
  EXPECT_NE(said.find("next file refused"), std::string::npos) << said;
}

TEST(WindowsGaulightTest, CtrlCDuringATintLeavesEachFileOldOrFullyPatched) {
  const ConsoleForCtrlC console;
  if (!console.ready()) {
    GTEST_SKIP() << "no console could be made for this test";
  }
  const std::vector<std::uint8_t> original = LargeFile();
  const std::vector<std::uint8_t> patched = RunOnImage(original, TintOptions{}).bytes;
  ASSERT_NE(original, patched);
  for (DWORD delay : {0, 50, 200}) {
    SCOPED_TRACE("Ctrl+C after " + std::to_string(delay) + " ms");
    TempDir dir;
    for (const char* name : {"a.gau", "b.gau", "c.gau"}) {
      WriteFileBytes(dir / name, original);
    }
    Started tint(kGaulight, L"tint a.gau b.gau c.gau", dir.path());
    ASSERT_TRUE(tint.started());
    ::Sleep(delay);
    ASSERT_TRUE(console.Send());
    const long long status = tint.Wait();
    // Interrupted, or done before Ctrl+C came.
    EXPECT_TRUE(status == static_cast<long long>(STATUS_CONTROL_C_EXIT) || status == 0)
        << status << "\n"
        << tint.Output();
    for (const char* name : {"a.gau", "b.gau", "c.gau"}) {
      const std::vector<std::uint8_t> now = ReadFileBytes(dir / name);
      EXPECT_TRUE(now == original || now == patched) << name;
    }
  }
}

}  // namespace
}  // namespace gau::test

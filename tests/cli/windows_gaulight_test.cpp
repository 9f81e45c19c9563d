// gaulight.exe as Windows users meet it: wide command lines, UTF-8 output, files in use.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "gaulight/console_win32.h"
#include "shared/file/directory.h"
#include "shared/file/file_error.h"
#include "support/file_holder_win32.h"
#include "support/gau_builder.h"
#include "support/image_run.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace gau::test {
namespace {

// Both paths come in as macros from the build, so the tests start the real programs.
const std::filesystem::path kGaulight = GAULIGHT_PATH;
const std::filesystem::path kInterruptProbe = INTERRUPT_PROBE_PATH;

// Ctrl+C as a console user sends it. The test process takes a console of its own, which
// the programs it starts share, and lets its own Ctrl+C pass by; Ctrl+C then goes to every
// program on that console. (Wine delivers Ctrl+C so, but neither Ctrl+Break to a process
// group nor any console close event, which only a real console window sends.)
class ConsoleForCtrlC {
 public:
  // A process can be attached to one console at a time, so any inherited one is given up first;
  // otherwise AllocConsole would fail.
  ConsoleForCtrlC() {
    ::FreeConsole();
    // The handler is registered only once the console exists. If either call fails, ready_ stays
    // false and the tests skip instead of sending Ctrl+C.
    ready_ = ::AllocConsole() && ::SetConsoleCtrlHandler(Ignore, TRUE);
  }
  ~ConsoleForCtrlC() {
    ::SetConsoleCtrlHandler(Ignore, FALSE);
    ::FreeConsole();
  }
  // A copy's destructor would detach the console and drop the handler while the first object still
  // counts on them.
  ConsoleForCtrlC(const ConsoleForCtrlC&) = delete;
  ConsoleForCtrlC& operator=(const ConsoleForCtrlC&) = delete;

  bool ready() const { return ready_; }
  // Group 0 addresses each process that shares this console, the test process included, which is
  // why Ignore must be in place before this call.
  bool Send() const { return ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != 0; }

 private:
  // TRUE marks the event as handled, so Windows does not go on to the default handler, which would
  // end the test process.
  static BOOL WINAPI Ignore(DWORD) { return TRUE; }
  bool ready_ = false;
};

std::string Text(const std::filesystem::path& file) {
  const std::vector<std::uint8_t> bytes = ReadFileBytes(file);
  return std::string(bytes.begin(), bytes.end());
}

// Many elements over a long file, so that a run takes a while.
std::vector<std::uint8_t> LargeFile() {
  // 500 entries of 40 elements make 20,000 elements. Each entry has a key of its own, 0x1000 to
  // 0x11F3, and its elements are keyed to it. The closing entry 0x7000 lies outside that range and
  // has no elements.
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
  // The names take UTF-8 sequences of two, three and four bytes. The four-byte one needs a
  // surrogate pair in UTF-16, so it also covers characters that do not fit one wchar_t.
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
    // The name is searched for together with the text after it, so it must come back byte for byte
    // as it was passed, and its file must have been read as an instrument.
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

// Windows names hold no C0 controls, but DEL, the C1 controls and surrogates without their
// partner are legal in them: the reports show those escaped, as on POSIX, and the JSON gives
// the very name.
TEST(WindowsGaulightTest, ControlCharactersAndLoneSurrogatesInNamesAreShownEscaped) {
  const struct {
    std::wstring name;
    std::string shown;
    const char* json;  // the JSON's "text", or null where the name goes as "bytes"
  } cases[] = {
      {L"del\x7F.gau", "del\\x7F.gau", "del\x7F.gau"},
      {L"csi\x9B"
       L"2J.gau",
       "csi\\xC2\\x9B2J.gau",
       "csi\xC2\x9B"
       "2J.gau"},
      {L"odd\xD800.gau", "odd\\uD800.gau", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    TempDir dir;
    const std::filesystem::path path = dir.path() / "in" / c.name;
    std::filesystem::create_directory(dir.path() / "in");
    const HANDLE made = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (made == INVALID_HANDLE_VALUE) {
      std::cout << "skipped " << c.shown << ": no such name can be made here (Wine keeps names "
                << "as UTF-8 on Linux)\n";
      continue;
    }
    ::CloseHandle(made);
    std::filesystem::remove(path);
    ASSERT_EQ(RunProgram(kGaulight, {"samples", "in"}, dir.path()).exitCode, 0);
    std::filesystem::rename(dir.path() / "in" / "RADIO.GAU", path);
    const ProgramResult r = RunProgram(kGaulight, {"tint", "--dry-run", "in"}, dir.path());
    EXPECT_NE(r.out.find(c.shown + ": marker at "), std::string::npos) << r.out << r.err;
    EXPECT_EQ(r.out.find('\x7F'), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("\xC2\x9B"), std::string::npos) << r.out;
    const ProgramResult j = RunProgram(kGaulight, {"tint", "-n", "--json", "in"}, dir.path());
    std::istringstream lines(j.out);
    bool found = false;
    for (std::string line; std::getline(lines, line);) {
      const nlohmann::json name = nlohmann::json::parse(line)["file"];
      if (c.json != nullptr ? name == nlohmann::json({{"text", "in\\" + std::string(c.json)}})
                            : name.contains("bytes")) {
        found = true;
      }
    }
    EXPECT_TRUE(found) << j.out;
  }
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
  // The folder is new and empty, so the run has to create gps.gau in it; that is why the expected
  // line ends with "(file created)".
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
    // status says that tint refuses it, found by a writing open that writes nothing.
    const ProgramResult status = RunProgram(kGaulight, {"status", "RADIO.GAU"}, dir.path());
    EXPECT_EQ(status.exitCode, 0) << status.err;
    EXPECT_NE(status.out.find(std::string("; tint refuses it: ") + kInUseByProgram),
              std::string::npos)
        << status.out;
  }
  EXPECT_EQ(ReadFileBytes(dir / "RADIO.GAU"), radio);
  {
    // A file with nothing to change is only read: held by the simulator, it is handled.
    const HeldFile simulator(FILE_HOLDER_PATH, "hold-reading", dir / "clock.gau");
    ASSERT_TRUE(simulator.holding());
    const ProgramResult r = RunProgram(kGaulight, {"tint", "clock.gau"}, dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "clock.gau: no marker; file not changed\n") << r.err;
  }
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
  // Made before the probe starts, because a child joins the console its parent has at that moment.
  const ConsoleForCtrlC console;
  if (!console.ready()) {
    GTEST_SKIP() << "no console could be made for this test";
  }
  TempDir dir;
  ChildProcess probe;
  ASSERT_TRUE(probe.Start(kInterruptProbe, L"\"" + (dir / "ready").native() + L"\"", dir.path(),
                          dir / "probe.out"));
  // The probe creates "ready" inside its write, so once the file exists Ctrl+C is sure to arrive
  // during the write. The wait is about 20 seconds at most, in steps of 10 ms; the probe itself
  // gives up 10 seconds after creating the file.
  for (int waited = 0; waited < 20'000 && !std::filesystem::exists(dir / "ready"); waited += 10) {
    ::Sleep(10);
  }
  ASSERT_TRUE(std::filesystem::exists(dir / "ready"));
  ASSERT_TRUE(console.Send());
  // The status is an unsigned 32-bit value with its top bit set, 0xC000013A; widened to long long
  // it stays positive, 3221225786, and is compared in that form.
  EXPECT_EQ(probe.Wait(), static_cast<long long>(STATUS_CONTROL_C_EXIT));
  const std::string said = Text(dir / "probe.out");
  EXPECT_NE(said.find("interruption noted during a write"), std::string::npos) << said;
  // The probe prints this after leaving the write's scope, so it shows that Ctrl+C neither cut the
  // write short nor ended the process without its buffered output.
  EXPECT_NE(said.find("the write ran to its end"), std::string::npos) << said;
}

TEST(WindowsGaulightTest, CtrlCDuringATintLeavesEachFileOldOrFullyPatched) {
  const ConsoleForCtrlC console;
  if (!console.ready()) {
    GTEST_SKIP() << "no console could be made for this test";
  }
  const std::vector<std::uint8_t> original = LargeFile();
  // The expected result is computed in this process with default options, matching the bare "tint"
  // command below.
  const std::vector<std::uint8_t> patched = RunPlain(original, TintOptions{}).bytes;
  // Were the two equal, the check of each file at the end would pass whatever the run did.
  ASSERT_NE(original, patched);
  // The delays aim at different stages: during startup, early in the run and further into it. Each
  // starts from a fresh directory with three unpatched files.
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
      // Files are judged one by one: a.gau patched beside an old b.gau is a valid end, but a mix
      // of old and new words within one file is not.
      EXPECT_TRUE(now == original || now == patched) << name;
    }
  }
}

// Only a start without arguments, alone in a console it reads, explains and waits: that is
// Explorer's double-click. Anything asked for, a console shared with a command prompt, or
// input from elsewhere never waits.
TEST(WindowsGaulightTest, OnlyAStartWithoutArgumentsAloneInItsConsoleWaits) {
  const struct {
    std::size_t arguments;
    unsigned long processes;  // of the console; 0: GetConsoleProcessList failed
    bool inputIsConsole;
    bool waits;
  } cases[] = {
      {0, 1, true, true},  {1, 1, true, false}, {2, 1, true, false},  {0, 2, true, false},
      {0, 3, true, false}, {0, 0, true, false}, {0, 1, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExplainsAndWaits(c.arguments, c.processes, c.inputIsConsole), c.waits)
        << c.arguments << " arguments, " << c.processes << " processes, input "
        << (c.inputIsConsole ? "the console" : "elsewhere");
  }
}

// Wine makes a console of a program's own (a window) only on a display; without one the
// program gets no console handles.
bool WineWithoutDisplay() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr &&
         ::GetEnvironmentVariableW(L"DISPLAY", nullptr, 0) == 0;
}

// gaulight.exe started in a console of its own, as Explorer starts it; the test attaches to
// that console to read its screen and to type into it, as the user would.
class OwnConsole {
 public:
  OwnConsole(const std::wstring& arguments, const std::filesystem::path& cwd) {
    std::wstring line = L"\"" + std::filesystem::absolute(kGaulight).native() + L"\"" + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    started_ = ::CreateProcessW(std::filesystem::absolute(kGaulight).c_str(), line.data(), nullptr,
                                nullptr, FALSE, CREATE_NEW_CONSOLE, nullptr, cwd.c_str(), &startup,
                                &process_) != 0;
  }
  ~OwnConsole() {
    if (started_) {
      ::TerminateProcess(process_.hProcess, 1);
      ::CloseHandle(process_.hThread);
      ::CloseHandle(process_.hProcess);
    }
    ::FreeConsole();
  }
  OwnConsole(const OwnConsole&) = delete;
  OwnConsole& operator=(const OwnConsole&) = delete;

  bool started() const { return started_; }
  bool Running() const { return ::WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT; }

  // Its exit status once it has ended within `ms`; -1 while it runs on.
  int ExitWithin(DWORD ms) const {
    DWORD code = 0;
    if (::WaitForSingleObject(process_.hProcess, ms) != WAIT_OBJECT_0 ||
        !::GetExitCodeProcess(process_.hProcess, &code)) {
      return -1;
    }
    return static_cast<int>(code);
  }

  // Waits, while the program runs, for a console window titled `title` (found without
  // attaching, which would add a process to its console), then for its screen to show
  // `text`; the screen as last read.
  std::wstring WaitForScreen(const wchar_t* title, const std::wstring& text) {
    std::wstring screen;
    for (int tries = 0; tries < 1200 && Running(); ++tries) {
      if (::FindWindowW(nullptr, title) != nullptr && Attach()) {
        screen = Screen();
        if (screen.find(text) != std::wstring::npos) {
          return screen;
        }
      }
      ::Sleep(50);  // polled: the console gives no event for its text
    }
    return screen;
  }

  // A key pressed and let go in its console.
  bool Type(wchar_t c) {
    if (!Attach()) {
      return false;
    }
    const HANDLE in =
        ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
    INPUT_RECORD keys[2] = {};
    for (int i = 0; i < 2; ++i) {
      keys[i].EventType = KEY_EVENT;
      keys[i].Event.KeyEvent.bKeyDown = i == 0;
      keys[i].Event.KeyEvent.wRepeatCount = 1;
      keys[i].Event.KeyEvent.wVirtualKeyCode = static_cast<WORD>(::towupper(c));
      keys[i].Event.KeyEvent.uChar.UnicodeChar = c;
    }
    DWORD written = 0;
    const bool typed =
        in != INVALID_HANDLE_VALUE && ::WriteConsoleInputW(in, keys, 2, &written) && written == 2;
    if (in != INVALID_HANDLE_VALUE) {
      ::CloseHandle(in);
    }
    return typed;
  }

 private:
  bool Attach() {
    if (attached_) {
      return true;
    }
    ::FreeConsole();
    attached_ = ::AttachConsole(process_.dwProcessId) != 0;
    return attached_;
  }

  static std::wstring Screen() {
    const HANDLE out =
        ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    std::wstring screen;
    if (out != INVALID_HANDLE_VALUE && ::GetConsoleScreenBufferInfo(out, &info)) {
      screen.assign(
          static_cast<std::size_t>(info.dwSize.X) * static_cast<std::size_t>(info.dwSize.Y), L' ');
      DWORD read = 0;
      ::ReadConsoleOutputCharacterW(out, screen.data(), static_cast<DWORD>(screen.size()), {0, 0},
                                    &read);
      screen.resize(read);
    }
    if (out != INVALID_HANDLE_VALUE) {
      ::CloseHandle(out);
    }
    return screen;
  }

  PROCESS_INFORMATION process_{};
  bool started_ = false;
  bool attached_ = false;
};

TEST(WindowsGaulightTest, StartedAloneWithoutArgumentsItExplainsItselfAndWaitsForAKey) {
  if (WineWithoutDisplay()) {
    GTEST_SKIP() << "Wine makes a console of a program's own only on a display; "
                    "win32_gaulight_in_a_console_of_its_own runs this on one";
  }
  TempDir dir;
  OwnConsole console(L"", dir.path());
  ASSERT_TRUE(console.started());
  const std::wstring screen =
      console.WaitForScreen(kLoneConsoleTitle, L"Press any key to close this window.");
  ASSERT_NE(screen.find(L"Press any key to close this window."), std::wstring::npos)
      << "exit status " << console.ExitWithin(0);
  EXPECT_NE(screen.find(L"gaulight is a command-line program"), std::wstring::npos);
  // The folder to change to is the program's own.
  EXPECT_NE(screen.find(L"cd /d \"" + std::filesystem::absolute(kGaulight).parent_path().native() +
                        L"\""),
            std::wstring::npos);
  EXPECT_TRUE(console.Running());  // it waits
  ASSERT_TRUE(console.Type(L'x'));
  EXPECT_EQ(console.ExitWithin(60'000), 2);
}

TEST(WindowsGaulightTest, StartedAloneWithArgumentsItNeverWaits) {
  if (WineWithoutDisplay()) {
    GTEST_SKIP() << "Wine makes a console of a program's own only on a display; "
                    "win32_gaulight_in_a_console_of_its_own runs this on one";
  }
  TempDir dir;
  for (const wchar_t* arguments : {L" --help", L" status ."}) {
    OwnConsole console(arguments, dir.path());
    ASSERT_TRUE(console.started());
    EXPECT_EQ(console.ExitWithin(60'000), 0) << "still running: waits with" << arguments;
  }
}

TEST(WindowsGaulightTest, WithoutArgumentsInASharedConsoleItNeverWaits) {
  TempDir dir;
  ::FreeConsole();
  ASSERT_TRUE(::AllocConsole());  // the command prompt's console, which gaulight shares
  const std::wstring exe = std::filesystem::absolute(kGaulight).native();
  std::wstring line = L"\"" + exe + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(::CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               dir.path().c_str(), &startup, &process));
  DWORD code = 0;
  const bool ended = ::WaitForSingleObject(process.hProcess, 60'000) == WAIT_OBJECT_0;
  if (!ended) {
    ::TerminateProcess(process.hProcess, 1);
  }
  ::GetExitCodeProcess(process.hProcess, &code);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  ::FreeConsole();
  EXPECT_TRUE(ended) << "still running: it waits in a shared console";
  EXPECT_EQ(code, 2u);
}

}  // namespace
}  // namespace gau::test

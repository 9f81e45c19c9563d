// tintgau.exe ended with TerminateProcess at random moments of a run started from its window:
// after the next start of a writing program the file is as it was or fully patched, never a
// mix. The run is asked for as a user asks for it, the file selected in the list and Enter
// pressed, sent to the window as messages. tintgau.exe needs a desktop to show its window on:
// where it has none (the other suites run without a display), the case is skipped; it runs on
// the window tests' virtual display (ctest -L window).
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "kill_series.h"
#include "shared/file/file_system.h"
#include "shared/format/byte_order.h"
#include "shared/undo/undo_journal.h"

namespace gau::test {
namespace {

const std::filesystem::path kTintgau = TINTGAU_PATH;

using Clock = std::chrono::steady_clock;

constexpr int kTrials = 50;

std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {};
  ::GetClassNameW(window, name, static_cast<int>(std::size(name)));
  return name;
}

// The main window of process `id`, and the list in it, once the list holds the files.
struct TintWindows {
  DWORD process = 0;
  HWND main = nullptr;
  HWND list = nullptr;
};

BOOL CALLBACK FindList(HWND child, LPARAM found) {
  auto& windows = *reinterpret_cast<TintWindows*>(found);
  if (::lstrcmpiW(ClassOf(child).c_str(), L"ListBox") == 0) {
    windows.list = child;
    return FALSE;
  }
  return TRUE;
}

BOOL CALLBACK FindMain(HWND window, LPARAM found) {
  auto& windows = *reinterpret_cast<TintWindows*>(found);
  DWORD owner = 0;
  ::GetWindowThreadProcessId(window, &owner);
  if (owner == windows.process && ClassOf(window) == L"tintgau") {
    windows.main = window;
    ::EnumChildWindows(window, FindList, found);
    return FALSE;
  }
  return TRUE;
}

enum class Started { kRunAsked, kNoWindow, kNoList };

// A start of tintgau.exe that fails, or ends before its window shows, is made again, this many
// starts in all. Wine's desktop, on a loaded machine, now and then refuses the first window of
// a program started just as another one was ended; nothing of a run has begun then.
constexpr int kStartsBeforeNoWindow = 3;

// Starts tintgau.exe in `dir` and, once its list holds the file, selects it and presses
// Enter.
Started StartWindowRun(KillableProgram& program, const TempDir& dir) {
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  for (int start = 1;; ++start) {
    if (!program.Start(kTintgau, {}, dir.path(), dir / "tint.out")) {
      std::fprintf(stderr, "tintgau.exe could not be started (start %d)\n", start);
    } else {
      TintWindows windows{static_cast<DWORD>(program.id())};
      while (windows.list == nullptr || ::SendMessageW(windows.list, LB_GETCOUNT, 0, 0) < 1) {
        if (program.Ended()) {
          break;
        }
        if (Clock::now() > deadline) {
          return Started::kNoList;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        windows.main = windows.list = nullptr;
        ::EnumWindows(FindMain, reinterpret_cast<LPARAM>(&windows));
      }
      if (!program.Ended()) {
        ::SendMessageW(windows.list, LB_SETCURSEL, 0, 0);
        ::PostMessageW(windows.list, WM_KEYDOWN, VK_RETURN, 0x001C0001);
        ::PostMessageW(windows.list, WM_KEYUP, VK_RETURN, 0xC01C0001);
        return Started::kRunAsked;
      }
      std::fprintf(stderr, "tintgau.exe ended with status %d before its window showed (start %d)\n",
                   program.Wait(nullptr).exitCode, start);
    }
    if (start == kStartsBeforeNoWindow) {
      return Started::kNoWindow;
    }
  }
}

// Whether the run is over: no journal, and the last changing word holds its new value.
bool RunOver(const std::filesystem::path& file, const WordWrite& last) {
  if (NativeFileSystem().Exists(JournalPathOf(file))) {
    return false;
  }
  std::unique_ptr<File> reader;
  std::uint8_t now[2] = {};
  std::size_t got = 0;
  return NativeFileSystem().Open(file, Access::kReadOnly, Creation::kMustExist, reader).ok() &&
         reader->ReadAt(OffsetOf(last.position), now, sizeof now, got).ok() && got == sizeof now &&
         LoadU16(now) == last.newWord;
}

TEST(WindowsTintgauKillTest, AKilledWindowRunIsOldOrNewAfterTheNextStartNeverMixed) {
  const RunVersions versions = VersionsOf(DenseFile(), TintOptions{});
  const auto tint = [](const TempDir& dir) -> RunStarter {
    return [&dir](KillableProgram& p) { return StartWindowRun(p, dir) == Started::kRunAsked; };
  };

  // A whole run first: it must leave the file fully patched, and its span is what the kills
  // are spread over.
  // Without a display tintgau.exe is not started at all: Wine would start a desktop process
  // for it that stays as long as the prefix's server and holds on to this suite's output.
  if (::GetEnvironmentVariableW(L"DISPLAY", nullptr, 0) == 0) {
    GTEST_SKIP() << "tintgau.exe needs a display and DISPLAY is not set: this case runs on the "
                    "window tests' display (ctest -L window)";
  }
  RunSpan span;
  {
    TempDir dir;
    const auto file = dir / "big.gau";
    WriteFileBytes(file, versions.old);
    KillableProgram program;
    const Started started = StartWindowRun(program, dir);
    if (started == Started::kNoWindow) {
      GTEST_SKIP() << "tintgau.exe shows no window here (no display): this case runs on the "
                      "window tests' display (ctest -L window)";
    }
    ASSERT_EQ(started, Started::kRunAsked) << "tintgau.exe did not list the file in 30 s";
    const auto asked = Clock::now();
    const auto deadline = asked + std::chrono::minutes(1);
    auto journalAt = Clock::time_point{};
    while (!RunOver(file, versions.changes.back()) && Clock::now() < deadline) {
      if (journalAt == Clock::time_point{} && NativeFileSystem().Exists(JournalPathOf(file))) {
        journalAt = Clock::now();
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const auto over = Clock::now();
    ASSERT_TRUE(RunOver(file, versions.changes.back())) << "Enter in the list ran nothing";
    const ContentCheck after = CheckContent(ReadFileBytes(file), versions);
    ASSERT_EQ(after.content, Content::kNew) << after.Describe();
    span.run = std::chrono::duration_cast<std::chrono::microseconds>(over - asked);
    span.rest = journalAt == Clock::time_point{}
                    ? span.run
                    : std::chrono::duration_cast<std::chrono::microseconds>(over - journalAt);
  }
  RunKillSeries({"tintgau.exe", &versions, tint, span, kTrials});
}

}  // namespace
}  // namespace gau::test

// The progress line of a long batch: shown after a second on a terminal, at most ten times
// a second.
#include "gaulight/progress.h"

#include <cstdlib>
#include <string>

#include "gaulight/output.h"
#include "shared/file/directory.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <unistd.h>

#include <chrono>
#endif

namespace gau {

namespace {

constexpr std::int64_t kBetweenUpdatesMs = 100;

// A clock that only goes forward, in milliseconds. On Windows the performance counter: the
// C++ library's clocks there import calls that Windows XP lacks.
std::int64_t NowMs() {
#ifdef _WIN32
  LARGE_INTEGER count;
  LARGE_INTEGER frequency;
  ::QueryPerformanceCounter(&count);
  ::QueryPerformanceFrequency(&frequency);
  return frequency.QuadPart > 0 ? count.QuadPart * 1000 / frequency.QuadPart : 0;
#else
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
#endif
}

// A console on Windows, a terminal elsewhere.
bool ErrorIsTerminal() {
#ifdef _WIN32
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
#else
  return ::isatty(2) != 0;
#endif
}

// About a second, or GAULIGHT_PROGRESS_DELAY_MS: a test needs the line at once.
std::int64_t ShownAfterMs() {
  const char* delay = std::getenv("GAULIGHT_PROGRESS_DELAY_MS");
  return delay != nullptr && *delay != '\0' ? std::atoi(delay) : 1000;
}

}  // namespace

Progress::Progress(std::size_t total)
    : total_(total),
      terminal_(ErrorIsTerminal()),
      shownAfterMs_(ShownAfterMs()),
      startMs_(NowMs()) {}

Progress::~Progress() {
  ClearProgress();
}

void Progress::Update(std::size_t done, const std::filesystem::path& folder) {
  if (!terminal_) {
    return;
  }
  const std::int64_t now = NowMs();
  if (now - startMs_ < shownAfterMs_ || (shownMs_ >= 0 && now - shownMs_ < kBetweenUpdatesMs)) {
    return;
  }
  shownMs_ = now;
  std::string where = DisplayName(folder.empty() ? std::filesystem::path(".") : folder);
  constexpr std::size_t kWidest = 50;  // the folder's last characters, on one line
  if (where.size() > kWidest) {
    std::size_t from = where.size() - kWidest;
    while (from < where.size() && (static_cast<unsigned char>(where[from]) & 0xC0) == 0x80) {
      ++from;  // not in the middle of a character
    }
    where = "..." + where.substr(from);
  }
  ShowProgress("gaulight: " + std::to_string(done) + " of " + std::to_string(total_) +
               " files, in " + where);
}

}  // namespace gau

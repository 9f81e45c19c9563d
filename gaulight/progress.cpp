// The progress line of a long batch: shown after a second on a terminal, at most ten times
// a second.
#include "gaulight/progress.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "gaulight/output.h"
#include "shared/file/directory.h"

#ifdef _WIN32
#include <io.h>
#define GAU_ISATTY(fd) ::_isatty(fd)
#else
#include <unistd.h>
#define GAU_ISATTY(fd) ::isatty(fd)
#endif

namespace gau {

namespace {

constexpr std::chrono::milliseconds kBetweenUpdates{100};

// About a second, or GAULIGHT_PROGRESS_DELAY_MS: a test needs the line at once.
std::chrono::milliseconds ShownAfter() {
  const char* delay = std::getenv("GAULIGHT_PROGRESS_DELAY_MS");
  return std::chrono::milliseconds(delay != nullptr && *delay != '\0' ? std::atol(delay) : 1000);
}

}  // namespace

Progress::Progress(std::size_t total)
    : total_(total), terminal_(GAU_ISATTY(2) != 0), shownAfter_(ShownAfter()) {}

Progress::~Progress() {
  ClearProgress();
}

void Progress::Update(std::size_t done, const std::filesystem::path& folder) {
  const Clock::time_point now = Clock::now();
  if (!terminal_ || now - start_ < shownAfter_ || now - shown_ < kBetweenUpdates) {
    return;
  }
  shown_ = now;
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

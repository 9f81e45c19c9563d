// gaulight's report and message output, and the check that all of it was written.
#include "gaulight/output.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "shared/file/directory.h"
#include "shared/file/no_permission.h"

#include "shared/file/directory.h"

namespace gau {

namespace {

int outputError = 0;
bool quietOutput = false;
std::size_t progressShown = 0;           // the length of the progress line on standard error
std::vector<std::string> refusedRights;  // the files NoteRefusedRights named, as shown

// The advice for the files refused for their rights, once: a few named, the rest counted.
void AdviseOnRights() {
  const std::string advice = AdministratorAdvice();
  if (refusedRights.empty() || advice.empty()) {
    return;
  }
  constexpr std::size_t kNamed = 5;
  std::string files;
  for (std::size_t i = 0; i < refusedRights.size() && i < kNamed; ++i) {
    files += (i == 0 ? "" : ", ") + refusedRights[i];
  }
  if (refusedRights.size() > kNamed) {
    files += " and " + std::to_string(refusedRights.size() - kNamed) + " more";
  }
  WriteErr("refused for lack of rights: " + files + "; to change " +
           (refusedRights.size() == 1 ? "it, " : "them, ") + advice + "\n");
  refusedRights.clear();
}

// Text as it is shown: escaped (EscapeInvalidUtf8) line by line, the line ends kept. The one
// place every report line and message passes, so that nothing from outside (a name, an
// argument, a system's message) reaches the terminal raw.
std::string Shown(std::string_view text) {
  if (std::all_of(text.begin(), text.end(),
                  [](char c) { return (c >= 0x20 && c < 0x7F) || c == '\n'; })) {
    return std::string(text);  // nothing to escape: most reports
  }
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    out += EscapeInvalidUtf8(text.substr(at, end - at));
    if (end < text.size()) {
      out += '\n';
    }
    at = end + 1;
  }
  return out;
}

}  // namespace

void ShowProgress(std::string_view line) {
  std::fflush(stdout);
  const std::string shown = Shown(line);
  std::string text(1, '\r');
  text += shown;
  if (shown.size() < progressShown) {
    text.append(progressShown - shown.size(), ' ');
    text += '\r';
    text += shown;
  }
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
  progressShown = shown.size();
}

void ClearProgress() {
  if (progressShown == 0) {
    return;
  }
  std::string text(1, '\r');
  text.append(progressShown, ' ');
  text += '\r';
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
  progressShown = 0;
}

void SetQuiet(bool quiet) {
  quietOutput = quiet;
}

bool Quiet() {
  return quietOutput;
}

void WriteOut(std::string_view text) {
  if (!quietOutput) {
    WriteData(Shown(text));
  }
}

void WriteData(std::string_view text) {
  ClearProgress();
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() && outputError == 0) {
    outputError = errno != 0 ? errno : EIO;
  }
}

void WriteErr(std::string_view text) {
  ClearProgress();
  const std::string line = "gaulight: " + Shown(text);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

std::function<void(std::string_view)> ErrorText() {
  return [first = true](std::string_view text) mutable {
    if (first) {
      WriteErr(text);
      first = false;
    } else {
      const std::string shown = Shown(text);
      std::fwrite(shown.data(), 1, shown.size(), stderr);
    }
  };
}

void NoteRefusedRights(const std::filesystem::path& file) {
  refusedRights.push_back(DisplayName(file));
}

bool FinishOutput() {
  AdviseOnRights();
  errno = 0;
  if ((std::fflush(stdout) != 0 || std::ferror(stdout) != 0) && outputError == 0) {
    outputError = errno != 0 ? errno : EIO;
  }
  if (outputError != 0) {
    WriteErr("cannot write the report to standard output: " +
             std::string(std::strerror(outputError)) + "\n");
    return false;
  }
  return true;
}

}  // namespace gau

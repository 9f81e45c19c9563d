// gaulight's report and message output, and the check that all of it was written.
#include "gaulight/output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "shared/file/directory.h"
#include "shared/file/no_permission.h"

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

}  // namespace

void ShowProgress(std::string_view line) {
  std::fflush(stdout);
  std::string text(1, '\r');
  text += line;
  if (line.size() < progressShown) {
    text.append(progressShown - line.size(), ' ');
    text += '\r';
    text += line;
  }
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
  progressShown = line.size();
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
    WriteData(text);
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
  const std::string line = "gaulight: " + std::string(text);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

std::function<void(std::string_view)> ErrorText() {
  return [first = true](std::string_view text) mutable {
    if (first) {
      WriteErr(text);
      first = false;
    } else {
      std::fwrite(text.data(), 1, text.size(), stderr);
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

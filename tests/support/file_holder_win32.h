// A file held open by another program, for the Windows tests.
#pragma once

#include <filesystem>
#include <string>

#include "support/process_win32.h"

namespace gau::test {

// The helper program tests/core/windows_file_holder.cpp with a file open, as the simulator
// or another run has it, until the object goes away. `mode` is one of its hold modes.
class HeldFile {
 public:
  HeldFile(const std::filesystem::path& holder, const char* mode,
           const std::filesystem::path& file);
  ~HeldFile();
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

  // False when the helper could not open the file or did not say so in time.
  bool holding() const { return holding_; }

 private:
  std::filesystem::path ready_;
  ChildProcess process_;
  bool holding_ = false;
};

// Runs the helper to its end with `arguments` (a wide command line after the program's
// name); its exit status, or -1.
int RunHolderToEnd(const std::filesystem::path& holder, const std::wstring& arguments);

}  // namespace gau::test

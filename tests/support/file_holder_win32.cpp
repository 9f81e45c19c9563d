// Holds a file open through the helper program, as the simulator would, for the Windows tests.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstring>
#include <system_error>

#include "support/file_holder_win32.h"

namespace gau::test {

HeldFile::HeldFile(const std::filesystem::path& holder, const char* mode,
                   const std::filesystem::path& file)
    : ready_(file.parent_path() / "holder-ready") {
  const std::wstring arguments = std::wstring(mode, mode + std::strlen(mode)) + L" \"" +
                                 file.native() + L"\" \"" + ready_.native() + L"\"";
  if (!process_.Start(holder, arguments)) {
    return;
  }
  // At most 3000 rounds; WaitFor paces them and also notices a helper that ended early.
  for (int waited = 0; waited < 30'000; waited += 10) {
    if (std::filesystem::exists(ready_)) {
      holding_ = true;
      return;
    }
    if (process_.WaitFor(10)) {
      return;  // it could not open the file
    }
  }
}

HeldFile::~HeldFile() {
  // The helper lets go of the file once its mark is gone.
  std::error_code ec;
  // With an error_code, a failed removal does not throw out of the destructor.
  std::filesystem::remove(ready_, ec);
  process_.Wait();
}

int RunHolderToEnd(const std::filesystem::path& holder, const std::wstring& arguments) {
  ChildProcess process;
  if (!process.Start(holder, arguments)) {
    return -1;
  }
  return static_cast<int>(process.Wait());
}

}  // namespace gau::test

// The Win32 window programs' folder argument, checked.
#include "shared/win32/program_folder.h"

#include <system_error>

namespace gau::win32 {

FolderChoice FolderFromArguments(int argc, const wchar_t* const* argv, const wchar_t* program) {
  if (argc <= 1 || argv == nullptr) {
    return {std::filesystem::path(L"."), {}};
  }
  if (argc > 2) {
    return {{}, std::wstring(L"Usage: ") + program + L" [FOLDER]\n\nOne folder at most."};
  }
  const std::filesystem::path folder(argv[1]);
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(folder, error);
  if (!std::filesystem::exists(status)) {
    return {{}, L"The folder \"" + folder.wstring() + L"\" does not exist."};
  }
  if (!std::filesystem::is_directory(status)) {
    return {{}, L"\"" + folder.wstring() + L"\" is not a folder."};
  }
  return {folder, {}};
}

}  // namespace gau::win32

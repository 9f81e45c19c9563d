// The Win32 window programs' arguments, checked: the folder, and a request carried over.
#include "shared/win32/program_folder.h"

#include <system_error>
#include <vector>

#include "shared/file/directory.h"
#include "shared/win32/wide_text.h"

namespace gau::win32 {

FolderChoice FolderFromArguments(int argc, const wchar_t* const* argv, const wchar_t* program,
                                 const StartShape& shape) {
  std::vector<std::wstring> arguments;
  for (int i = 1; argv != nullptr && i < argc; ++i) {
    arguments.emplace_back(argv[i]);
  }
  ParsedStart parsed = ParseStartArguments(arguments, shape, program);
  if (!parsed.problem.empty()) {
    return {{}, {}, parsed.problem};
  }
  const std::filesystem::path folder(parsed.request.folder);
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(folder, error);
  if (!std::filesystem::exists(status)) {
    return {{}, {}, L"The folder \"" + Widen(DisplayName(folder)) + L"\" does not exist."};
  }
  if (!std::filesystem::is_directory(status)) {
    return {{}, {}, L"\"" + Widen(DisplayName(folder)) + L"\" is not a folder."};
  }
  return {folder, std::move(parsed.request), {}};
}

}  // namespace gau::win32

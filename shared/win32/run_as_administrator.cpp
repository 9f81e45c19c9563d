// The program's start again as administrator, in the same folder.
#include "shared/win32/run_as_administrator.h"

#include <shellapi.h>

#include <string>

namespace gau::win32 {

namespace {

// One argument in quotes as the C runtime reads it back: backslashes before the closing
// quote doubled ("C:\" would otherwise escape it).
std::wstring Quoted(const std::wstring& text) {
  std::wstring quoted = L"\"" + text;
  for (auto i = text.rbegin(); i != text.rend() && *i == L'\\'; ++i) {
    quoted += L'\\';
  }
  return quoted + L"\"";
}

}  // namespace

bool StartAgainAsAdministrator(HWND owner, const std::filesystem::path& folder) {
  wchar_t self[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) {
    return false;
  }
  std::error_code error;
  const std::wstring where = std::filesystem::absolute(folder, error).wstring();
  const std::wstring arguments = Quoted(where);
  SHELLEXECUTEINFOW start{};
  start.cbSize = sizeof start;
  start.fMask = SEE_MASK_FLAG_DDEWAIT;  // the start is made before the call returns
  start.hwnd = owner;
  start.lpVerb = L"runas";
  start.lpFile = self;
  start.lpParameters = arguments.c_str();
  start.lpDirectory = where.c_str();
  start.nShow = SW_SHOWNORMAL;
  return ShellExecuteExW(&start) != FALSE;
}

}  // namespace gau::win32

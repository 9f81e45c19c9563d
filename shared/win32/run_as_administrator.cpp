// The program's start again as administrator, in the same folder, with the request refused.
#include "shared/win32/run_as_administrator.h"

#include <shellapi.h>
#include <winnetwk.h>

#include <filesystem>
#include <vector>

namespace gau::win32 {

namespace {

// The network path of a folder on a mapped drive, or empty.
std::wstring NetworkPath(const std::wstring& full) {
  std::vector<BYTE> buffer(1024);
  DWORD size = static_cast<DWORD>(buffer.size());
  DWORD result =
      WNetGetUniversalNameW(full.c_str(), UNIVERSAL_NAME_INFO_LEVEL, buffer.data(), &size);
  if (result == ERROR_MORE_DATA) {
    buffer.resize(size);
    result = WNetGetUniversalNameW(full.c_str(), UNIVERSAL_NAME_INFO_LEVEL, buffer.data(), &size);
  }
  if (result != NO_ERROR) {
    return {};
  }
  const auto* info = reinterpret_cast<const UNIVERSAL_NAME_INFOW*>(buffer.data());
  return info->lpUniversalName != nullptr ? info->lpUniversalName : L"";
}

// The folder that a SUBST drive stands for ("\??\C:\Sim" for "X:"), or empty for any other
// drive (a disk's is a device, "\Device\HarddiskVolume1").
std::wstring SubstTarget(wchar_t letter) {
  const wchar_t drive[] = {letter, L':', L'\0'};
  wchar_t target[MAX_PATH + 8] = {};
  if (QueryDosDeviceW(drive, target, MAX_PATH + 8) == 0) {
    return {};
  }
  std::wstring text(target);
  if (text.rfind(L"\\??\\", 0) != 0) {
    return {};
  }
  text.erase(0, 4);
  if (text.rfind(L"UNC\\", 0) == 0) {
    return L"\\" + text.substr(3);  // a SUBST drive on a network share
  }
  const bool onDrive = text.size() >= 2 && text[1] == L':';
  return onDrive ? text : std::wstring();
}

}  // namespace

std::wstring FolderForAnotherLogon(const std::wstring& folder) {
  std::error_code error;
  std::wstring full = std::filesystem::absolute(std::filesystem::path(folder), error).wstring();
  if (error || full.size() < 2 || full[1] != L':') {
    return error ? folder : full;  // a network path already, or as given
  }
  if (std::wstring network = NetworkPath(full); !network.empty()) {
    return network;
  }
  std::wstring target = SubstTarget(full[0]);
  if (target.empty()) {
    return full;
  }
  while (!target.empty() && target.back() == L'\\') {
    target.pop_back();
  }
  std::wstring rest = full.substr(2);
  if (rest.empty() || rest[0] != L'\\') {
    rest = L"\\" + rest;
  }
  // The SUBST drive may stand for a folder on a mapped drive.
  const std::wstring real = target + rest;
  const std::wstring network = NetworkPath(real);
  return network.empty() ? real : network;
}

bool StartAgainAsAdministrator(HWND owner, StartRequest request) {
  wchar_t self[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) {
    return false;
  }
  request.folder = FolderForAnotherLogon(request.folder);
  const std::wstring arguments = CommandLineOf(StartArguments(request));
  SHELLEXECUTEINFOW start{};
  start.cbSize = sizeof start;
  start.fMask = SEE_MASK_FLAG_DDEWAIT;  // the start is made before the call returns
  start.hwnd = owner;
  start.lpVerb = L"runas";
  start.lpFile = self;
  start.lpParameters = arguments.c_str();
  start.lpDirectory = request.folder.c_str();
  start.nShow = SW_SHOWNORMAL;
  return ShellExecuteExW(&start) != FALSE;
}

}  // namespace gau::win32

// Another program with an instrument file open, for the tests of the Windows file layer:
//   windows_file_holder hold-exclusive FILE READY   open with no sharing, as the simulator may
//   windows_file_holder hold-reading FILE READY     open for reading, sharing reading only
//   windows_file_holder run FILE READY              open and lock as a writing run does
//   windows_file_holder write FILE OFFSET           write one byte at OFFSET and end
// The hold modes create READY once the file is open, then keep it open until READY is
// removed (or a minute has passed), so the test knows when to act and when to let go.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>

#include "shared/file/file_system.h"

namespace {

bool MarkReady(const wchar_t* ready) {
  const HANDLE h =
      ::CreateFileW(ready, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    return false;
  }
  ::CloseHandle(h);
  return true;
}

int HoldUntilReleased(const wchar_t* ready) {
  if (!MarkReady(ready)) {
    return 4;
  }
  for (int waited = 0; waited < 60'000; waited += 10) {
    if (::GetFileAttributesW(ready) == INVALID_FILE_ATTRIBUTES) {
      return 0;
    }
    ::Sleep(10);
  }
  return 5;
}

int Hold(const wchar_t* file, const wchar_t* ready, DWORD access, DWORD share) {
  const HANDLE h =
      ::CreateFileW(file, access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    return 3;
  }
  const int status = HoldUntilReleased(ready);
  ::CloseHandle(h);
  return status;
}

int HoldAsARun(const wchar_t* file, const wchar_t* ready) {
  std::unique_ptr<gau::File> f;
  if (!gau::NativeFileSystem()
           .Open(file, gau::Access::kReadWrite, gau::Creation::kMustExist, f)
           .ok() ||
      !f->LockForRun().ok()) {
    return 3;
  }
  return HoldUntilReleased(ready);
}

int WriteOneByte(const wchar_t* file, const wchar_t* offset) {
  const HANDLE h = ::CreateFileW(file, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    return 3;
  }
  const unsigned long long at = std::stoull(offset);
  OVERLAPPED where{};
  where.Offset = static_cast<DWORD>(at);
  where.OffsetHigh = static_cast<DWORD>(at >> 32);
  const unsigned char byte = 0xEE;
  DWORD written = 0;
  const bool ok = ::WriteFile(h, &byte, 1, &written, &where) && written == 1;
  ::CloseHandle(h);
  return ok ? 0 : 4;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) {
    return 2;
  }
  const std::wstring mode = argv[1];
  if (mode == L"hold-exclusive") {
    return Hold(argv[2], argv[3], GENERIC_READ | GENERIC_WRITE, 0);
  }
  if (mode == L"hold-reading") {
    return Hold(argv[2], argv[3], GENERIC_READ, FILE_SHARE_READ);
  }
  if (mode == L"run") {
    return HoldAsARun(argv[2], argv[3]);
  }
  if (mode == L"write") {
    return WriteOneByte(argv[2], argv[3]);
  }
  return 2;
}

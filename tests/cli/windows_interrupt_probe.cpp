// The interruption handling of gaulight on its own, for a test that sends Ctrl+C:
//   windows_interrupt_probe READY
// Catches interruptions, begins a write, creates READY and waits (ten seconds at most) for an
// interruption, which must not end it then. It then says what it saw, and whether it is still
// there after the write, and ends as interrupted.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>

#include "shared/undo/interruptions.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    return 2;
  }
  gau::CatchInterruptions(gau::OutsideWrites::kNote);
  {
    const gau::UninterruptedWrite write;
    const HANDLE ready = ::CreateFileW(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (ready == INVALID_HANDLE_VALUE) {
      return 4;
    }
    ::CloseHandle(ready);
    for (int waited = 0; waited < 10'000 && !gau::InterruptionNoted(); waited += 10) {
      ::Sleep(10);
    }
    if (!gau::InterruptionNoted()) {
      std::puts("no interruption arrived");
      return 5;
    }
    std::puts("interruption noted during a write");
  }
  // Left in the C library's buffer: ending as interrupted must still deliver it.
  std::puts("the write ran to its end");
  gau::EndAsInterrupted();
}

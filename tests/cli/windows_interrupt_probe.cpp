// The interruption handling of gaulight on its own, for a test that sends Ctrl+C:
//   windows_interrupt_probe READY
// Catches interruptions, begins work on a file, creates READY and waits (ten seconds at
// most) for an interruption. It then checks that no further file work may begin, says what
// it saw, and ends as interrupted.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>

#include "gaulight/interrupt.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    return 2;
  }
  gau::CatchInterrupts();
  {
    const gau::FileWork first;
    if (!first.begun()) {
      return 3;
    }
    const HANDLE ready = ::CreateFileW(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (ready == INVALID_HANDLE_VALUE) {
      return 4;
    }
    ::CloseHandle(ready);
    for (int waited = 0; waited < 10'000 && !gau::InterruptRequested(); waited += 10) {
      ::Sleep(10);
    }
    if (!gau::InterruptRequested()) {
      std::puts("no interruption arrived");
      return 5;
    }
    std::puts("interruption noted during the work on a file");
  }
  const gau::FileWork next;
  // Left in the C library's buffer: ending as interrupted must still deliver it.
  std::puts(next.begun() ? "next file begun" : "next file refused");
  gau::EndAsInterrupted();
}

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <atomic>

#include "gaulight/interrupt.h"

namespace gau {

namespace {

std::atomic<bool> noted{false};

BOOL WINAPI NoteEvent(DWORD) {
  noted = true;
  return TRUE;
}

}  // namespace

void CatchInterrupts() {
  ::SetConsoleCtrlHandler(NoteEvent, TRUE);
}

bool InterruptRequested() {
  return noted;
}

void EndAsInterrupted() {
  // The status a console program ends with on Ctrl+C.
  ::ExitProcess(STATUS_CONTROL_C_EXIT);
}

}  // namespace gau

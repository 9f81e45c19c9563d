// Interruptions on Windows: console events held off while a write is in progress.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>

#include "shared/undo/interruptions.h"

namespace gau {

namespace {

// Windows gives a close event's handler about five seconds before it ends the process
// anyway; waiting a little less lets the handler return on its own terms.
constexpr DWORD kCloseWaitMs = 4500;

// Whether a write is in progress, and the event that says none is. The critical section
// makes "noted" and "writes" change together: once the handler has seen no write going on
// and noted the interruption, a write that begins later finds it noted.
struct WriteState {
  CRITICAL_SECTION lock;
  HANDLE idle = nullptr;  // manual-reset, signalled while no write is in progress
  int writes = 0;
  bool noted = false;
  bool endAtOnce = false;
};
WriteState state;

// Notes the event; true when a write is going on at that moment.
bool NoteAndCheckWriting() {
  ::EnterCriticalSection(&state.lock);
  state.noted = true;
  const bool writing = state.writes > 0;
  ::LeaveCriticalSection(&state.lock);
  return writing;
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
  const bool writing = NoteAndCheckWriting();
  switch (event) {
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // The process ends when this returns: let the write in hand be finished first. The
      // main thread ends the process itself once it is done, which ends this wait too.
      if (writing) {
        ::WaitForSingleObject(state.idle, kCloseWaitMs);
      }
      return TRUE;
    default:  // Ctrl+C, Ctrl+Break
      if (state.endAtOnce && !writing) {
        return FALSE;  // the default handler ends the process
      }
      return TRUE;
  }
}

}  // namespace

void CatchInterruptions(OutsideWrites outside) {
  ::InitializeCriticalSection(&state.lock);
  state.idle = ::CreateEventW(nullptr, TRUE, TRUE, nullptr);
  state.endAtOnce = outside == OutsideWrites::kEndAtOnce;
  ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

bool InterruptionNoted() {
  if (state.idle == nullptr) {
    return false;
  }
  ::EnterCriticalSection(&state.lock);
  const bool noted = state.noted;
  ::LeaveCriticalSection(&state.lock);
  return noted;
}

void EndAsInterrupted() {
  // ExitProcess does not flush the C library's buffers (std::cout writes through them), so
  // the reports printed so far would be lost in a pipe or a file.
  std::fflush(nullptr);
  // The status a console program ends with on Ctrl+C.
  ::ExitProcess(STATUS_CONTROL_C_EXIT);
}

UninterruptedWrite::UninterruptedWrite() {
  if (state.idle == nullptr) {
    return;  // interruptions are not caught: nothing waits for this write
  }
  ::EnterCriticalSection(&state.lock);
  if (state.writes++ == 0) {
    ::ResetEvent(state.idle);
  }
  ::LeaveCriticalSection(&state.lock);
}

UninterruptedWrite::~UninterruptedWrite() {
  if (state.idle == nullptr) {
    return;
  }
  ::EnterCriticalSection(&state.lock);
  const bool last = --state.writes == 0;
  if (last) {
    ::SetEvent(state.idle);
  }
  const bool end = last && state.endAtOnce && state.noted;
  ::LeaveCriticalSection(&state.lock);
  if (end) {
    EndAsInterrupted();
  }
}

}  // namespace gau

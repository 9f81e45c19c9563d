#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <atomic>
#include <cstdio>

#include "gaulight/interrupt.h"

namespace gau {

namespace {

// Windows gives a close event's handler about five seconds before it ends the process
// anyway; waiting a little less lets the handler return on its own terms.
constexpr DWORD kCloseWaitMs = 4500;

std::atomic<bool> noted{false};

// Whether the main thread is working on a file, and the event that says it is not. The
// critical section makes "noted" and "busy" change together: once the handler has seen the
// program idle and noted the interruption, no new file work can begin.
struct WorkState {
  CRITICAL_SECTION lock;
  HANDLE idle = nullptr;  // manual-reset, signalled while no file is being worked on
  bool busy = false;
};
WorkState work;

// Notes the event; true when file work is going on at that moment.
bool NoteAndCheckBusy() {
  ::EnterCriticalSection(&work.lock);
  noted = true;
  const bool busy = work.busy;
  ::LeaveCriticalSection(&work.lock);
  return busy;
}

BOOL WINAPI NoteEvent(DWORD event) {
  const bool busy = NoteAndCheckBusy();
  switch (event) {
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // The process ends when this returns: let the file in hand be finished first. The
      // main thread ends the process itself once it is done, which ends this wait too.
      if (busy && work.idle != nullptr) {
        ::WaitForSingleObject(work.idle, kCloseWaitMs);
      }
      return TRUE;
    default:  // Ctrl+C, Ctrl+Break: the main thread ends the program between files
      return TRUE;
  }
}

}  // namespace

void CatchInterrupts() {
  ::InitializeCriticalSection(&work.lock);
  work.idle = ::CreateEventW(nullptr, TRUE, TRUE, nullptr);
  ::SetConsoleCtrlHandler(NoteEvent, TRUE);
}

bool InterruptRequested() {
  return noted;
}

void EndAsInterrupted() {
  // ExitProcess does not flush the C library's buffers (std::cout writes through them), so
  // the reports printed so far would be lost in a pipe or a file.
  std::fflush(nullptr);
  // The status a console program ends with on Ctrl+C.
  ::ExitProcess(STATUS_CONTROL_C_EXIT);
}

bool BeginFileWork() {
  if (work.idle == nullptr) {
    return !noted;  // interruptions are not caught: nothing to wait for
  }
  ::EnterCriticalSection(&work.lock);
  const bool begin = !noted;
  if (begin) {
    work.busy = true;
    ::ResetEvent(work.idle);
  }
  ::LeaveCriticalSection(&work.lock);
  return begin;
}

void EndFileWork() {
  if (work.idle == nullptr) {
    return;
  }
  ::EnterCriticalSection(&work.lock);
  work.busy = false;
  ::SetEvent(work.idle);
  ::LeaveCriticalSection(&work.lock);
}

}  // namespace gau

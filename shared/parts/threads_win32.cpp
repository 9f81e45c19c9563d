// The threads of a step's parts on Windows, through the C runtime's own thread start.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <process.h>

#include <cstdint>

#include "shared/parts/in_parts.h"

namespace gau::win32 {

namespace {

struct Start {
  void (*run)(void*);
  void* argument;
};

unsigned __stdcall Run(void* start) {
  const Start s = *static_cast<const Start*>(start);
  delete static_cast<const Start*>(start);
  s.run(s.argument);
  return 0;
}

}  // namespace

// _beginthreadex rather than CreateThread: the C runtime then sets up what it keeps for
// each thread, which the run's code uses.
void* StartThread(void (*run)(void*), void* argument) {
  auto* start = new Start{run, argument};
  const std::uintptr_t thread = ::_beginthreadex(nullptr, 0, Run, start, 0, nullptr);
  if (thread == 0) {
    delete start;
    return nullptr;
  }
  return reinterpret_cast<void*>(thread);
}

void JoinThread(void* thread) {
  ::WaitForSingleObject(static_cast<HANDLE>(thread), INFINITE);
  ::CloseHandle(static_cast<HANDLE>(thread));
}

std::size_t Processors() {
  SYSTEM_INFO system{};
  ::GetSystemInfo(&system);
  return system.dwNumberOfProcessors;
}

}  // namespace gau::win32

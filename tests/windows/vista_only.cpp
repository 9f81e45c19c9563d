// A Windows program that imports functions Windows XP lacks, one from kernel32.dll and one
// from user32.dll, for the import check to refuse (scripts/check-windows-exe.sh). It is
// built, never run.
#undef _WIN32_WINNT
#define _WIN32_WINNT 0x0600  // declares what Windows Vista added
#include <windows.h>

int wmain() {
  const ULONGLONG ticks = GetTickCount64();
  const BOOL aware = SetProcessDPIAware();
  return ticks > 0 && aware ? 0 : 1;
}

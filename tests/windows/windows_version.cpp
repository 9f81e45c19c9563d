// Prints the version of Windows that the system reports to a program, as "5.1.2600 Service
// Pack 3", for the test run that has Wine report Windows XP.
#include <windows.h>

#include <cstdio>

int wmain() {
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof version;
  if (!GetVersionExW(&version)) {
    return 1;
  }
  std::printf("%lu.%lu.%lu %ls\n", version.dwMajorVersion, version.dwMinorVersion,
              version.dwBuildNumber, version.szCSDVersion);
  return 0;
}

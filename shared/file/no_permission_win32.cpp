// The advice for a change refused by Windows' access rights, from the running program itself:
// its name, and whether it is a console program or a window program.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <filesystem>

#include "shared/file/directory.h"
#include "shared/file/no_permission.h"

namespace gau {

namespace {

std::string ProgramName() {
  wchar_t path[MAX_PATH] = {};
  const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  return n == 0 || n >= MAX_PATH ? std::string("the program")
                                 : DisplayName(std::filesystem::path(path).stem());
}

// The subsystem the program's own header names: the console, or windows.
bool IsConsoleProgram() {
  const auto* base = reinterpret_cast<const unsigned char*>(::GetModuleHandleW(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  return nt->OptionalHeader.Subsystem == IMAGE_SUBSYSTEM_WINDOWS_CUI;
}

}  // namespace

std::string AdministratorAdvice() {
  const std::string program = ProgramName();
  const std::string how =
      IsConsoleProgram()
          ? "run " + program + " in a command prompt started with 'Run as administrator'"
          : "start " + program + " with 'Run as administrator'";
  return how + ", or move the simulator out of Program Files";
}

}  // namespace gau

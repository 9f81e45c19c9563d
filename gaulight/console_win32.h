// Makes a Windows console show gaulight's UTF-8 text whatever its code page, and explains the
// program to a user who started it from Explorer.
#pragma once

#include <cstddef>

namespace gau {

// Standard output and error that are a console get the program's UTF-8 text as UTF-16
// through WriteConsoleW, which shows every character whatever the console's code page;
// pipes and files keep the UTF-8 bytes. Call once, before anything is printed.
void WriteUtf8ToConsoles();

// Whether gaulight explains itself and waits for a key: given no arguments (after its name)
// while it is the only process of its console (`consoleProcesses`, 0 when that cannot be
// told), which it reads (`inputIsConsole`). Explorer makes such a console for a program
// started with a double-click and closes it when the program ends; from a command prompt
// the console has the prompt's process too.
constexpr const wchar_t* kLoneConsoleTitle = L"gaulight - a command-line program";

inline bool ExplainsAndWaits(std::size_t arguments, unsigned long consoleProcesses,
                             bool inputIsConsole) {
  return arguments == 0 && consoleProcesses == 1 && inputIsConsole;
}

// With ExplainsAndWaits for this process: titles the console kLoneConsoleTitle, says that
// gaulight is a command-line program and how to open a command prompt in its folder, waits
// for a key and returns true. Otherwise does nothing and returns false.
bool ExplainToALoneConsole(std::size_t arguments);

}  // namespace gau

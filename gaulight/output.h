// gaulight's output: reports to standard output, messages to standard error. Report text,
// messages and the progress line are escaped on their way (EscapeInvalidUtf8, line ends
// kept); the JSON is not, having its own form for names (name_json.h).
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

namespace gau {

// With quiet set, report text is left out (failures go to standard error as ever, JSON to
// standard output).
void SetQuiet(bool quiet);
// Whether report text is left out: a report that would print nothing else need not be made.
bool Quiet();

// Report text to standard output. A failed write (standard output closed, a full disk, a
// pipe whose reader went away) is remembered, so that the program can say so and end with
// a failure instead of claiming success.
void WriteOut(std::string_view text);
// Output asked for in a form for programs (JSON), which quiet leaves in.
void WriteData(std::string_view text);

// Messages to standard error, prefixed with the program's name.
void WriteErr(std::string_view text);

// A message to standard error given in pieces: the first is prefixed with the program's name,
// the others follow it as they are.
std::function<void(std::string_view)> ErrorText();

// A line on standard error that the next one replaces, cleared before any other output.
void ShowProgress(std::string_view line);
void ClearProgress();

// A file that Windows' access rights refused to change (kNoPermission): FinishOutput names it,
// with the others, in the one piece of advice of the command (AdministratorAdvice).
void NoteRefusedRights(const std::filesystem::path& file);

// Gives that advice, where any file was noted, and flushes standard output; false (and a message on
// standard error) when any report text could not be written.
bool FinishOutput();

}  // namespace gau

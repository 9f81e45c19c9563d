// Names of single files as Windows reads them: the names that reach a device instead of a
// file, and a name that stands for one file of a folder and nothing else.
#pragma once

#include <string_view>

namespace gau {

// CON, PRN, AUX, NUL, COM0-9, LPT0-9 (and CONIN$, CONOUT$) name devices in every folder and
// with any extension: "nul.gau" is the null device.
bool NamesDevice(std::wstring_view name);

// A name of one file inside a folder, as it is: not empty, not "." or "..", without a
// folder separator or a drive, without a ":" that would name a stream, and no device.
bool IsSingleFileName(std::wstring_view name);

}  // namespace gau

// Which other processes hold files open or mapped, found through /proc on Linux: a simulator
// keeps the gauges it has loaded open, and under Wine its sharing rules never reach a native
// program, so a run looks for it itself.
#pragma once

#include <map>
#include <span>

#include "shared/file/file_system.h"

namespace gau::posix {

using FileHolders = std::map<FileIdentity, FileHolder>;

// Whether no other open file, of this process or another, refers to the file open as `fd`, a
// mapping's included: the system grants a write lease only then, which this asks for and
// gives back at once, in one call each. False also where it cannot be told so (a file of
// another owner without the right to lease it, a file system without leases): the look-up
// below then tells.
bool NoOtherOpens(int fd);

// Of `files`, those that a process other than this one holds open or mapped, each with the
// first such process found. Only the processes this user may inspect are looked at (all of
// them as root); where /proc cannot be read, none are found. One pass over the processes for
// all the files.
FileHolders FindFileHolders(std::span<const FileIdentity> files);

}  // namespace gau::posix

// Which other processes hold files open or mapped, found through /proc on Linux: a simulator
// keeps the gauges it has loaded open, and under Wine its sharing rules never reach a native
// program, so a run looks for it itself.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>

#include "shared/file/file_system.h"

namespace gau::posix {

using FileHolders = std::map<FileIdentity, FileHolder>;

// Whether no other open file, of this process or another, refers to the file open as `fd`, a
// mapping's included: the system grants a write lease only then, which this asks for and
// gives back at once, in one call each. False also where it cannot be told so (a file of
// another owner without the right to lease it, a file system without leases): the look-up
// below then tells.
bool NoOtherOpens(int fd);

enum class Lease {
  kHeld,       // no one else has the file open; anyone who opens it now waits for us
  kOtherOpen,  // another open file (a mapping's included) refers to it
  kNone,       // none can be had: a file of another owner, a file system without leases
};

// A write lease on the file open as `fd`, kept until it is given back or the file closed: a
// program that opens the file meanwhile waits in its open (up to the system's lease break
// time, 45 seconds by default) and the lease shows it (LeaseBroken).
Lease TakeLease(int fd);
// Whether a program has asked to open the file since TakeLease; the lease is then ours only
// until the break time has passed.
bool LeaseBroken(int fd);

// Whether the lease on the file `identity` is still there with its break pending, from the
// system's table of locks read now: the program that asked waits yet. Once the system's lease
// break time has passed it is gone (or, for a program that only reads, turned into a read
// lease), and that program is let in.
bool LeaseBreakPending(const FileIdentity& identity);

// Whether this process itself has the file `identity` open under another descriptor than
// `fd`, or mapped.
bool HeldHereElsewhere(const FileIdentity& identity, int fd);

// Whether `program` is one of this project's (gaulight, tintgau, navglow).
bool OneOfOurs(const std::string& program);

// Who holds the lock (flock) of the file `identity`, from the system's table of locks: its
// process, 0 where the table does not name it; none where no one holds it. `known` is false
// where there is no table to read. `anyDevice`: the inode number alone compared, as the table
// names a file of an overlay or FUSE mount by the device below it. `fresh`: the table read
// now, not one read for the batch a moment ago.
std::optional<std::int64_t> FlockHolder(const FileIdentity& identity, bool anyDevice, bool fresh,
                                        bool& known);
// Whether process `process` has ended, or is ending (killed, a zombie): what it holds is let
// go of as soon as the system has ended all its threads. Process 0, which the table gives
// where the process that took a lock has ended (its descriptor kept by a child) or lives in
// another namespace, counts as ended.
bool ProcessEnded(std::int64_t process);

// Of `files`, those that a process other than this one holds open or mapped, each with the
// first such process found. Only the processes this user may inspect are looked at (all of
// them as root); where /proc cannot be read, none are found. One pass over the processes for
// all the files.
FileHolders FindFileHolders(std::span<const FileIdentity> files);

}  // namespace gau::posix

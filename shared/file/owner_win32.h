// Who owns a file on Windows, read from its security descriptor and counted as the shared
// trust rules count owners (FileOwner), and which reparse points are links.
#pragma once

#include <cstdint>
#include <filesystem>

#include "shared/file/file_system.h"

namespace gau::win32 {

// The owner numbers of FileOwner on Windows.
constexpr std::uint32_t kSystemOwner = 0;   // LocalSystem, the system's own account (as root)
constexpr std::uint32_t kRunningOwner = 1;  // the user running, and the Administrators group

// `sid` (a PSID) as an owner: the user running and Administrators count as the user
// (kRunningOwner), LocalSystem as the system; any other SID gets a number of its own from 2,
// the same for the same SID throughout the process, and its account's name.
FileOwner OwnerOfSid(void* sid);

// The owner of the open file or folder `handle` (opened with READ_CONTROL), whose name is
// `path`: not known where its volume keeps no owners (FAT, exFAT: no FILE_PERSISTENT_ACLS),
// as there everyone may write everything.
FileError OwnerOfHandle(void* handle, const std::filesystem::path& path, FileOwner& owner);

// Whether a reparse point of the tag `tag` leads to another name, as a symbolic link, a
// junction or a mount point does (a name surrogate), rather than being the file itself kept
// elsewhere (a cloud or deduplicated file).
constexpr bool IsLinkTag(std::uint32_t tag) {
  return (tag & 0x20000000u) != 0;
}

}  // namespace gau::win32

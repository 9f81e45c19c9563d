// The files that gaulight's arguments name: files as they are, folders' instrument files, and
// with --recursive their subfolders' too.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shared/file/file_system.h"

namespace gau {

// Visits `root` and, with `recursive`, every folder below it, each before its subfolders,
// subfolders in name order ignoring letter case; `visit` gets the folder's entries in that
// order too. A link to a folder inside is not followed: `note` tells of it. A folder that
// cannot be listed goes to `failed` with the reason, once; its own subfolders are not
// reached, nor is a name in a folder that cannot be looked at (also told to `failed`).
//
// Each folder below the root is opened and listed inside the one that holds it (a folder
// handle, not its path), so that a tree of any depth is walked whole, past PATH_MAX, and a
// folder swapped for a link while the walk goes on is told (to `failed`) and not entered;
// `visit` gets the identity of the folder it opened, which a run checks the folder it writes
// in to be.
using Visit = std::function<void(const std::filesystem::path&, const FileIdentity&,
                                 const std::vector<FolderEntry>&)>;
using Failed = std::function<void(const std::filesystem::path&, const std::string&)>;
void ForEachFolder(const std::filesystem::path& root, bool recursive, const Visit& visit,
                   const std::function<void(const std::filesystem::path&)>& note,
                   const Failed& failed);

// What the arguments name, in their order: an argument that is not a folder (a file, or a
// name that is not there) as it is; for a folder (a link to one included, as it is named),
// its instrument files (".gau" in any letter case) in the listing's order, and with
// `recursive` those of the folders below it. Links to folders inside, and folders that
// cannot be listed, are said on standard error as the walk meets them; `failed` tells
// whether any could not be listed.
struct NamedFiles {
  std::vector<std::filesystem::path> files;
  std::vector<bool> inFolder;  // for each file: found in a folder, not named itself
  // For each file found in a folder: that folder as the walk opened it.
  std::vector<std::optional<FileIdentity>> folders;
  bool failed = false;
};
// `entering`, where given, is called with each folder (and the identity it was opened with)
// before it is listed.
NamedFiles FilesNamed(
    const std::vector<std::string>& arguments, bool recursive,
    const std::function<void(const std::filesystem::path&, const FileIdentity&)>& entering = {});

// Says on standard error that the link to a folder was not followed.
void NoteLinkNotFollowed(const std::filesystem::path& link);

}  // namespace gau

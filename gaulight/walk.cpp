// Folders walked for gaulight's commands: files in the listing's order, links to folders
// left alone.
#include "gaulight/walk.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "gaulight/output.h"
#include "shared/file/directory.h"

namespace gau {

namespace {

// Turns command-line arguments into a flat list of files, descending through open folder handles.
// FilesNamed keeps plain names as they are and gives each folder to ForEachFolder, which lists the
// root alone or, when recursive, hands it to Walk. Findings come back through callbacks: the
// visitor appends to the three parallel vectors of NamedFiles, and the failure callback sets its
// flag. Entries are sorted before each visit, so the order does not depend on the file system.
bool ByName(const FolderEntry& a, const FolderEntry& b) {
  return LessIgnoringCase(a.name, b.name);
}

void Walk(Folder& folder, const Visit& visit,
          const std::function<void(const std::filesystem::path&)>& note, const Failed& failed) {
  const std::filesystem::path& dir = folder.Path();
  std::vector<FolderEntry> entries;
  if (FileError e = folder.List(entries); !e.ok()) {
    // Not visited: the folder is named once.
    return failed(dir, e.reason);
  }
  std::sort(entries.begin(), entries.end(), ByName);
  visit(dir, folder.Identity(), entries);
  // Unreadable names, then links, then subfolders: separate passes put what is said of this folder
  // ahead of anything from below it.
  for (const FolderEntry& entry : entries) {
    if (entry.kind == FolderEntry::Kind::kUnknown) {
      failed(dir / entry.name, entry.why);
    }
  }
  for (const FolderEntry& entry : entries) {
    if (entry.kind == FolderEntry::Kind::kLinkToFolder) {
      note(dir / entry.name);
    }
  }
  for (const FolderEntry& entry : entries) {
    if (entry.kind != FolderEntry::Kind::kFolder) {
      continue;
    }
    // Held open until its whole subtree is done, since deeper folders are opened through it;
    // released before the next sibling.
    std::unique_ptr<Folder> inside;
    if (FileError e = folder.OpenFolder(entry.name, inside); !e.ok()) {
      // One subfolder that cannot be opened does not end the walk: its siblings still get their
      // turn.
      failed(dir / entry.name, e.reason);
      continue;
    }
    Walk(*inside, visit, note, failed);
  }
}

}  // namespace

void ForEachFolder(const std::filesystem::path& root, bool recursive, const Visit& visit,
                   const std::function<void(const std::filesystem::path&)>& note,
                   const Failed& failed) {
  std::unique_ptr<Folder> folder;
  // Only the root is opened by path; Walk opens the others by name through their parent.
  if (FileError e = NativeFileSystem().OpenFolder(root, nullptr, folder); !e.ok()) {
    return failed(root, e.reason);
  }
  if (!recursive) {
    std::vector<FolderEntry> entries;
    if (FileError e = folder->List(entries); !e.ok()) {
      return failed(root, e.reason);
    }
    std::sort(entries.begin(), entries.end(), ByName);
    visit(root, folder->Identity(), entries);
    return;
  }
  Walk(*folder, visit, note, failed);
}

void NoteLinkNotFollowed(const std::filesystem::path& link) {
  WriteErr(DisplayName(link) + ": a link to a folder; not followed\n");
}

NamedFiles FilesNamed(
    const std::vector<std::string>& arguments, bool recursive,
    const std::function<void(const std::filesystem::path&, const FileIdentity&)>& entering) {
  NamedFiles named;
  for (const std::string& argument : arguments) {
    const std::filesystem::path path = PathFromArgument(argument);
    std::error_code ec;
    // With an error code, a missing or unreadable name gives false instead of throwing, so it is
    // kept as a file.
    if (!std::filesystem::is_directory(path, ec)) {
      named.files.push_back(path);
      named.inFolder.push_back(false);
      // An empty identity keeps the three vectors the same length, so one index serves them all.
      named.folders.emplace_back();
      continue;
    }
    const auto failed = [&named](const std::filesystem::path& dir, const std::string& why) {
      WriteErr(DisplayName(dir) + ": cannot be listed: " + why + "\n");
      named.failed = true;
    };
    // Earlier arguments may have added files already: 3 before and 3 after means that this one
    // added none.
    const std::size_t before = named.files.size();
    ForEachFolder(
        path, recursive,
        [&](const std::filesystem::path& dir, const FileIdentity& identity,
            const std::vector<FolderEntry>& entries) {
          // Empty by default, and calling an empty std::function would throw.
          if (entering) {
            entering(dir, identity);
          }
          // The long name decides: short 8.3 aliases such as "BETA~1.GAU" of "beta.gauge"
          // are never listed.
          for (const FolderEntry& entry : entries) {
            // The kind test passes over a subfolder that is itself named like "old.gau".
            if (entry.kind == FolderEntry::Kind::kFile &&
                EndsWithIgnoringCase(entry.name, ".gau")) {
              named.files.push_back(dir / entry.name);
              named.inFolder.push_back(true);
              named.folders.emplace_back(identity);
            }
          }
        },
        NoteLinkNotFollowed, failed);
    if (named.files.size() == before && !named.failed) {
      WriteErr(DisplayName(path) + (recursive ? ": no instrument file in it or below it\n"
                                              : ": no instrument file in it\n"));
    }
  }
  return named;
}

}  // namespace gau

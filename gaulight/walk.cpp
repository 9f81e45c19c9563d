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

// The folders directly inside `dir`, and the links to folders there, in name order; the names
// that cannot be looked at (a path longer than the system takes, PATH_MAX), with the reason.
void Subfolders(const std::filesystem::path& dir, std::vector<std::filesystem::path>& folders,
                std::vector<std::filesystem::path>& links,
                std::vector<std::pair<std::filesystem::path, std::string>>& unseen,
                std::error_code& ec) {
  std::filesystem::directory_iterator it(dir, ec);
  for (const std::filesystem::directory_iterator end; !ec && it != end; it.increment(ec)) {
    std::error_code typeError;
    const std::filesystem::file_status own = it->symlink_status(typeError);
    if (typeError) {
      unseen.emplace_back(it->path(), typeError.message());
    } else if (std::filesystem::is_directory(own)) {
      folders.push_back(it->path());
    } else if (std::filesystem::is_symlink(own) && it->is_directory(typeError)) {
      links.push_back(it->path());
    }
  }
  const auto byName = [](const std::filesystem::path& a, const std::filesystem::path& b) {
    return LessIgnoringCase(a.filename(), b.filename());
  };
  std::sort(folders.begin(), folders.end(), byName);
  std::sort(links.begin(), links.end(), byName);
}

using Visit = std::function<void(const std::filesystem::path&, const FileIdentity&)>;
using Failed = std::function<void(const std::filesystem::path&, const std::string&)>;

void Walk(Folder& folder, const Visit& visit,
          const std::function<void(const std::filesystem::path&)>& note, const Failed& failed) {
  const std::filesystem::path& dir = folder.Path();
  std::vector<std::filesystem::path> folders;
  std::vector<std::filesystem::path> links;
  std::vector<std::pair<std::filesystem::path, std::string>> unseen;
  std::error_code ec;
  Subfolders(dir, folders, links, unseen, ec);
  if (ec) {
    // Not visited: its listing would fail the same way, and the folder is named once.
    return failed(dir, ec.message());
  }
  visit(dir, folder.Identity());
  for (const auto& [name, why] : unseen) {
    failed(name, why);
  }
  for (const std::filesystem::path& link : links) {
    note(link);
  }
  for (const std::filesystem::path& sub : folders) {
    std::unique_ptr<Folder> inside;
    if (FileError e = folder.OpenFolder(sub.filename(), inside); !e.ok()) {
      failed(sub, e.reason);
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
  if (FileError e = NativeFileSystem().OpenFolder(root, nullptr, folder); !e.ok()) {
    return failed(root, e.reason);
  }
  if (!recursive) {
    visit(root, folder->Identity());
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
    if (!std::filesystem::is_directory(path, ec)) {
      named.files.push_back(path);
      named.inFolder.push_back(false);
      named.folders.emplace_back();
      continue;
    }
    const auto failed = [&named](const std::filesystem::path& dir, const std::string& why) {
      WriteErr(DisplayName(dir) + ": cannot be listed: " + why + "\n");
      named.failed = true;
    };
    const std::size_t before = named.files.size();
    ForEachFolder(
        path, recursive,
        [&](const std::filesystem::path& dir, const FileIdentity& identity) {
          if (entering) {
            entering(dir, identity);
          }
          const InstrumentListing listing = ListInstrumentFiles(dir);
          if (!listing.error.empty()) {
            return failed(dir, listing.error);
          }
          for (const std::filesystem::path& name : listing.names) {
            named.files.push_back(dir / name);
            named.inFolder.push_back(true);
            named.folders.emplace_back(identity);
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

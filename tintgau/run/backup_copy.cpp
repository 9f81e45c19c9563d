/*
 * Keeps a first original by copying an open file to a temporary name and then giving the finished
 * copy its real one. An existing target ends the work at once, and is looked for again when the
 * name is given.
 */
#include "tintgau/run/backup_copy.h"

#include <algorithm>
#include <random>
#include <system_error>
#include <vector>

namespace gau {

namespace {

// Staying in the target's folder lets the link or rename work within one file system; the random
// suffix keeps simultaneous copies apart.
std::filesystem::path TemporaryBeside(const std::filesystem::path& target) {
  std::random_device random;
  std::filesystem::path temporary = target;
  temporary += ".tmp-" + std::to_string(random());
  return temporary;
}

FileError CopyBytes(const NativeFile& source, std::int64_t length, NativeFile& copy) {
  std::vector<std::uint8_t> buffer(std::size_t{1} << 20);
  for (std::int64_t at = 0; at < length;) {
    // The last read is shorter: 2,500,000 bytes go as 1,048,576 twice, then 402,848.
    const auto want =
        static_cast<std::size_t>(std::min<std::int64_t>(length - at, std::ssize(buffer)));
    std::size_t got = 0;
    if (FileError e = source.ReadAt(at, buffer.data(), want, got); !e.ok()) {
      return e;
    }
    if (got != want) {
      return {FileErrorKind::kChanged, kChangedByOther};
    }
    if (FileError e = copy.WriteAt(at, buffer.data(), got); !e.ok()) {
      return e;
    }
    at += static_cast<std::int64_t>(got);
  }
  return {};
}

// Looks at the name itself without following links, so a dangling link also counts as taken.
bool Exists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

}  // namespace

FileError CopyOriginal(const NativeFile& source, std::int64_t length,
                       const std::filesystem::path& target, bool& made) {
  made = false;
  if (Exists(target)) {
    return {};
  }
  const std::filesystem::path temporary = TemporaryBeside(target);
  NativeFile copy;
  FileError e = NativeFile::Open(temporary, Access::kReadWrite, Creation::kCreateNew, copy);
  if (e.ok()) {
    e = CopyBytes(source, length, copy);
    // Closed even after a failed copy, but the earlier error is the one reported.
    const FileError closed = copy.Close();
    if (e.ok()) {
      e = closed;
    }
  }
  std::error_code ec;
  if (e.ok()) {
    // A hard link gives the name only if it is still free; a file system without links
    // falls back to a rename after one more look.
    std::filesystem::create_hard_link(temporary, target, ec);
    if (!ec) {
      // If the name was taken meanwhile, neither branch runs: made stays false without an error.
      made = true;
    } else if (ec != std::errc::file_exists && !Exists(target)) {
      std::filesystem::rename(temporary, target, ec);
      made = !ec;
      if (ec) {
        e = {FileErrorKind::kIoError, ec.message()};
      }
    }
  }
  // After a link this drops only the second name; the data stays under the target.
  std::filesystem::remove(temporary, ec);
  return e;
}

}  // namespace gau

// What the file layer's interface does the same on every system.
#include "shared/file/file_system.h"

namespace gau {

FileError File::Map(std::int64_t, std::size_t, Paging, FileImage&) const {
  return {FileErrorKind::kIoError, "this file is not mapped"};
}

FileError FileSystem::FlushTogether(std::span<File* const> files) {
  FileError first;
  for (File* file : files) {
    if (FileError e = file->Flush(); !e.ok() && first.ok()) {
      first = std::move(e);
    }
  }
  return first;
}

std::filesystem::path FolderOf(const std::filesystem::path& path) {
  const std::filesystem::path parent = path.parent_path();
  return parent.empty() ? std::filesystem::path(".") : parent;
}

}  // namespace gau

#pragma once

#include <string>

namespace gau {

enum class FileErrorKind {
  kNone,
  kNotFound,
  kNotRegularFile,
  kNoAccess,  // permission, read-only medium, lock, or any other refusal to open
  kTooLarge,
  kIoError,
};

// What went wrong with a file, with the operating system's own words where it gave any.
struct FileError {
  FileErrorKind kind = FileErrorKind::kNone;
  std::string reason;

  bool ok() const { return kind == FileErrorKind::kNone; }
};

}  // namespace gau

// What went wrong with a file: its kind, the system's words, and the fixed wordings messages use.
#pragma once

#include <cstdint>
#include <string>

namespace gau {

enum class FileErrorKind {
  kNone,
  kNotFound,
  kNotRegularFile,
  kNoAccess,  // permission, read-only medium or attribute, or any other refusal to open
  kExists,    // a name that had to be new is taken
  kInUse,     // locked by another run or program, or held open by another program
  kChanged,   // changed by another program while a run had it open
  kTooLarge,
  kIoError,
  // Windows' access rights refuse the change (a folder such as Program Files that only an
  // administrator may change): kNoPermissionInFolder; what the user can do is told once for
  // all the files refused so (AdministratorAdvice).
  kNoPermission,
};

// What went wrong with a file, with the operating system's own words where it gave any.
struct FileError {
  FileErrorKind kind = FileErrorKind::kNone;
  std::string reason;

  bool ok() const { return kind == FileErrorKind::kNone; }
  bool operator==(const FileError&) const = default;
};

// The fixed wordings that the programs' messages and their tests rely on.
inline constexpr char kLockedByOther[] = "locked by another run or program";
inline constexpr char kInUseByProgram[] =
    "in use by another program; close the simulator and try again";
inline constexpr char kReadOnlyAttribute[] =
    "the file is read-only (its read-only attribute is set)";
inline constexpr char kNoPermissionInFolder[] = "no permission to change files in this folder";
inline constexpr char kOpenedMeanwhile[] =
    "a program opened it while it was being patched, before any word was written";
inline constexpr char kChangedByOther[] = "changed by another program while it was being patched";

// A count with its noun, as the messages write it: "1 word", "2 words".
inline std::string CountOf(std::int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace gau

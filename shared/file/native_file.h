#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "shared/file/file_error.h"

namespace gau {

enum class Access { kReadOnly, kReadWrite };
enum class Creation {
  kMustExist,
  kCreateIfMissing,
  kCreateNew,  // fails when the name exists already, whatever it is
};

// What a run compares before it writes to see whether another program changed the file
// since it was read. Only ever compared, never shown.
struct FileStamp {
  std::int64_t length = 0;
  std::int64_t modified = 0;  // in the system's own units
  bool operator==(const FileStamp&) const = default;
};

// Which file a name leads to: two names (a link, "./a" and "a") of one file compare equal.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t file = 0;
  bool operator==(const FileIdentity&) const = default;
  auto operator<=>(const FileIdentity&) const = default;
};

// The only place that talks to the operating system about file contents. Everything above
// it is portable C++; each platform has its own implementation file.
class NativeFile {
 public:
  NativeFile();
  ~NativeFile();
  NativeFile(NativeFile&&) noexcept;
  NativeFile& operator=(NativeFile&&) noexcept;
  NativeFile(const NativeFile&) = delete;
  NativeFile& operator=(const NativeFile&) = delete;

  // Opens regular files only. Anything else (directory, FIFO, device, socket) is refused
  // before it is opened for real, so that opening can never block or trigger a device.
  static FileError Open(const std::filesystem::path& path, Access access, Creation creation,
                        NativeFile& out);

  bool IsOpen() const;
  FileError Length(std::int64_t& length) const;
  FileError Stamp(FileStamp& stamp) const;
  FileError Identity(FileIdentity& identity) const;

  // An exclusive lock held until Close, which another run's LockForRun on the same file
  // refuses at once (kInUse, kInUseByRun) instead of waiting. Programs that do not lock are
  // not stopped by it; a run checks the file's stamp for those.
  FileError LockForRun();

  // Reads up to n bytes at offset; got tells how many were there (fewer at the end).
  FileError ReadAt(std::int64_t offset, std::uint8_t* dst, std::size_t n, std::size_t& got) const;
  FileError WriteAt(std::int64_t offset, const std::uint8_t* src, std::size_t n);
  FileError Truncate(std::int64_t length);
  // Closing can be where a write error shows up, so it is reported too.
  FileError Close();

#ifndef _WIN32
  // The descriptor, for mapping the file; -1 when closed. Owned by this object.
  int Descriptor() const;
#endif

 private:
  struct Handle;
  std::unique_ptr<Handle> handle_;
};

// Gives `from` the name `to` in one step, replacing whatever `to` names (a link itself, not
// the file it leads to).
FileError MoveInPlace(const std::filesystem::path& from, const std::filesystem::path& to);

// The identity of the regular file that `path` leads to, without opening it for writing.
FileError IdentityOf(const std::filesystem::path& path, FileIdentity& identity);

}  // namespace gau

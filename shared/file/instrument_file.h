// An instrument file opened by name, read and written word by word at 1-based positions.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "shared/file/file_error.h"
#include "shared/file/file_system.h"
#include "shared/format/position.h"

namespace gau {

// One instrument file, opened by name for reads and writes at 1-based positions.
// Reads past the end never fail and yield zero bytes; writes past the end extend the file
// (any gap in front of the written word reads as zeros).
class InstrumentFile {
 public:
  static FileError Open(const std::filesystem::path& path, Access access, Creation creation,
                        InstrumentFile& out, FileSystem& files = NativeFileSystem());

  std::int64_t Length() const { return length_; }

  std::uint8_t ReadByte(Position p) const;
  std::int16_t ReadWord(Position p) const;
  std::int32_t ReadLong(Position p) const;
  std::string ReadText7(Position p) const;

  // Low byte at p, high byte at p + 1.
  FileError WriteWord(Position p, std::uint16_t w);

  FileError Close();

  // The open file itself, for what a program needs beyond positioned reads and writes (its
  // lock, its flush). Only while the file is open.
  File& Native() { return *file_; }
  const File& Native() const { return *file_; }

 private:
  void ReadPadded(Position p, std::uint8_t* dst, std::size_t n) const;

  std::unique_ptr<File> file_;
  std::int64_t length_ = 0;
};

}  // namespace gau

// A temporary folder per test, and helpers to read, write and size files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace gau::test {

// A fresh directory that is removed with everything in it when the test ends.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// Lengthens (or shortens) a file to `length` bytes, a hole where it grows. Through the file
// layer: MinGW's std::filesystem::resize_file refuses a length beyond the disk's free space.
void ResizeFile(const std::filesystem::path& path, std::int64_t length);

// The names in a directory, sorted: what a run left beside its file.
std::vector<std::string> NamesIn(const std::filesystem::path& dir);

// n bytes of a pattern that repeats only every 256 bytes, so a moved or changed byte shows.
std::vector<std::uint8_t> PatternedBytes(std::size_t n);

}  // namespace gau::test

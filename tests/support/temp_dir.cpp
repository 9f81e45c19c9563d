// The tests' temporary folders and file helpers.
#include "support/temp_dir.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <stdexcept>
#include <system_error>

#include "shared/file/file_system.h"

namespace gau::test {

// Gives each test a folder with a random name, removed when its TempDir goes, and helpers that
// fill, read, resize and list files in it. Failures to make the folder or to write or resize a
// file are thrown, so a test does not go on with a wrong setup.
TempDir::TempDir() {
  std::random_device rd;
  const auto base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = base / ("gau-test-" + std::to_string(rd()));
    std::error_code ec;
    // A name already taken gives false, as an error does, and the loop draws another.
    if (std::filesystem::create_directory(candidate, ec)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary directory");
}

TempDir::~TempDir() {
  // With an error code remove_all reports a failure instead of throwing, which would end the
  // program from a destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path) {
  // In pieces, not a byte at a time: files of megabytes are read over and over.
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> bytes;
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  // A short read sets the fail state and ends the loop, and gcount trims the unused room: 1.5 MiB
  // takes one full pass and one of 512 KiB. A file that cannot be opened gives an empty vector.
  while (in) {
    const std::size_t had = bytes.size();
    bytes.resize(had + kPiece);
    in.read(reinterpret_cast<char*>(bytes.data() + had), static_cast<std::streamsize>(kPiece));
    bytes.resize(had + static_cast<std::size_t>(in.gcount()));
  }
  return bytes;
}

void WriteFileBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    throw std::runtime_error("cannot write " + path.string());
  }
}

void ResizeFile(const std::filesystem::path& path, std::int64_t length) {
  std::unique_ptr<File> file;
  const FileError opened =
      NativeFileSystem().Open(path, Access::kReadWrite, Creation::kMustExist, file);
  // The file is touched only after a successful open, as || stops at the first failure.
  if (!opened.ok() || !file->Truncate(length).ok()) {
    throw std::runtime_error("cannot resize " + path.string());
  }
}

std::vector<std::string> NamesIn(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  // A directory iterator has no set order, so sorting lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::uint8_t> PatternedBytes(std::size_t n) {
  std::vector<std::uint8_t> bytes(n);
  for (std::size_t i = 0; i < n; ++i) {
    // 7 is odd, so all 256 values come up before a repeat: 3, 10, 17 and on to 255 at i = 36, then
    // 262 wraps to 6.
    bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
  }
  return bytes;
}

}  // namespace gau::test

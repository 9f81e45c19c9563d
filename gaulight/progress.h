// A progress line for long batches, on a terminal only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace gau {

// Files done of the total and the current folder, on standard error when it is a terminal,
// once the batch has run for about a second; cleared when the batch ends. Never shown in a
// pipe or a file, where it would only be noise.
class Progress {
 public:
  explicit Progress(std::size_t total);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // `done` files are finished; the next is in `folder`.
  void Update(std::size_t done, const std::filesystem::path& folder);

 private:
  std::size_t total_;
  bool terminal_;
  std::int64_t shownAfterMs_;
  std::int64_t startMs_;
  std::int64_t shownMs_ = -1;  // when the line was last shown
};

}  // namespace gau

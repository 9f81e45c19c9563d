// A file held by another process, for the POSIX tests: open, as the simulator under Wine
// holds its gauges, or mapped with its descriptor closed.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>

namespace gau::test {

// Another process that holds `file` until the object goes away: `sleep` with the file open
// on its descriptor 3, or a child of this test that has mapped the file and closed its
// descriptor. Made once the other process holds it, or has failed to.
class HeldFile {
 public:
  enum class How { kOpen, kMapped };

  HeldFile(const std::filesystem::path& file, How how);
  ~HeldFile();
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

  // False when the other process could not be started or could not take the file.
  bool holding() const { return holding_; }
  std::int64_t Process() const { return pid_; }

 private:
  pid_t pid_ = -1;
  bool holding_ = false;
};

}  // namespace gau::test

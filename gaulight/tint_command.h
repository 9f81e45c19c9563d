// `gaulight tint`: its options and its run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shared/file/file_image.h"
#include "tintgau/rules/tint_options.h"

namespace gau {

struct TintCommandOptions {
  TintOptions tint{};  // --color and --digits
  bool dryRun = false;
  bool json = false;
  bool backup = false;
  bool recursive = false;
  bool quiet = false;
  std::vector<std::string> files;

  bool operator==(const TintCommandOptions&) const = default;
};

// Up to this many files, and this many bytes of them, are run together and share their
// flushes (PatchRuns): each is open meanwhile, with its journal for a moment, well within
// the open files a process may have, and those to be written are held in memory, mapped
// where the file layer can.
constexpr std::size_t kFilesTogether = kMostMappedImages;
constexpr std::uintmax_t kBytesTogether = std::uintmax_t{64} << 20;

// Exit status: 0 when every file was handled, 1 when any failed.
int RunTintCommand(const TintCommandOptions& options);

}  // namespace gau

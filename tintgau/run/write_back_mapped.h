#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "shared/file/native_file.h"
#include "tintgau/rules/patch_report.h"
#include "tintgau/run/write_back.h"

namespace gau {

// The write-back through a writable mapping of the file, once its stamp was found as it was
// (see WriteBack). Nothing when the file cannot be mapped so, or when the system refused a
// page with the file's length unchanged and every word stored was put back: the caller then
// writes by calls. It runs on the calling thread alone.
std::optional<WriteBackResult> WriteBackThroughMapping(NativeFile& file,
                                                       const std::vector<WordWrite>& writes,
                                                       const FileStamp& stamp,
                                                       const std::function<void()>& betweenWrites);

}  // namespace gau

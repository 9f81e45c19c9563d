#include "tintgau/core/patch_load.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

#include "tintgau/core/patch_scan.h"

namespace gau {

namespace {

// More threads than this gain nothing: the sweep is then bound by memory, not the processor.
constexpr unsigned kMaxScanThreads = 8;

// Each piece of work on a thread of its own (the calling thread takes one), each under the
// image's guard, which only catches faults on its own thread. A thread that cannot be
// started leaves its work to the calling thread.
bool RunGuarded(const FileImage& image, std::size_t count,
                const std::function<void(std::size_t)>& work) {
  if (count == 0) {
    return true;
  }
  std::vector<char> cut(count, 0);  // not vector<bool>: threads write neighbouring elements
  std::vector<std::exception_ptr> failed(count);
  auto runOne = [&](std::size_t i) {
    try {
      auto call = [&] { work(i); };
      cut[i] = image.Guarded(call).ok() ? 0 : 1;
    } catch (...) {
      failed[i] = std::current_exception();  // out of memory, say: passed on below
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(count - 1);  // no allocation may fail once threads run
  std::size_t started = 1;
  for (; started < count; ++started) {
    try {
      threads.emplace_back(runOne, started);
    } catch (const std::system_error&) {
      break;
    }
  }
  runOne(0);
  for (std::size_t i = started; i < count; ++i) {
    runOne(i);
  }
  for (std::thread& t : threads) {
    t.join();
  }
  for (const std::exception_ptr& e : failed) {
    if (e) {
      std::rethrow_exception(e);
    }
  }
  return std::find(cut.begin(), cut.end(), 1) == cut.end();
}

}  // namespace

ScanWorkers ThreadedWorkers(const FileImage& image) {
  ScanWorkers workers;
  workers.slices =
      static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, kMaxScanThreads));
  workers.runAll = [&image](std::size_t count, const std::function<void(std::size_t)>& work) {
    return RunGuarded(image, count, work);
  };
  return workers;
}

FileError LoadAndPatch(const InstrumentFile& file, const TintOptions& options, ImageWrites writes,
                       FileImage& image, PatchReport& report, ImageLoad how) {
  if (FileError e = FileImage::Load(file.Native(), file.Length(), kScanPadding, how, image);
      !e.ok()) {
    return e;
  }
  const auto length = static_cast<std::int32_t>(file.Length());
  const ScanKernels& kernels = BestScanKernels();  // chosen before the guards, once
  if (!ScanImage(image.Bytes(), length, options, kernels, report, ThreadedWorkers(image))) {
    report = PatchReport{};
    return {FileErrorKind::kChanged, kChangedByOther};
  }
  if (writes == ImageWrites::kApply) {
    auto apply = [&] { ApplyWrites(image.Bytes(), report.writes); };
    if (FileError e = image.Guarded(apply); !e.ok()) {
      report = PatchReport{};
      return e;
    }
  }
  return {};
}

}  // namespace gau

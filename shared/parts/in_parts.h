// Shares a step of a run out in parts, on threads of their own.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <vector>

#ifndef _WIN32
#include <system_error>
#include <thread>
#else
namespace gau::win32 {
// A Win32 thread that runs run(argument), or null where none can be had: the C++ library of
// the Windows builds has no std::thread.
void* StartThread(void (*run)(void*), void* argument);
// Waits for the thread's end and lets it go.
void JoinThread(void* thread);
// How many threads the processor runs at once.
std::size_t Processors();
}  // namespace gau::win32
#endif

namespace gau {

// The most parts one step of a run is shared out in: more threads than this brought nothing
// in the benchmark.
constexpr std::size_t kMostParts = 8;

// `wanted` parts, or fewer: at most kMostParts and the threads the processor runs at once.
inline std::size_t PartsAtMost(std::size_t wanted) {
  if (wanted <= 1) {
    return 1;  // without asking the system, which reads a file for it on Linux
  }
#ifndef _WIN32
  static const std::size_t processors = std::max(1u, std::thread::hardware_concurrency());
#else
  static const std::size_t processors = std::max<std::size_t>(1, win32::Processors());
#endif
  return std::min({wanted, kMostParts, processors});
}

// Calls work(k) for every k in [0, parts) and returns when all have returned. With
// `onThreads`, each part but the first runs on a thread of its own, the first on the
// caller's; a part whose thread cannot be started runs on the caller's too, after the first.
// Without threads, one after the other. An exception a part throws reaches the caller once
// every part has ended.
template <class Work>
void InParts(std::size_t parts, bool onThreads, Work work) {
  if (parts == 0) {
    return;
  }
  std::vector<std::exception_ptr> thrown(parts);
  const auto run = [&](std::size_t k) {
    try {
      work(k);
    } catch (...) {
      thrown[k] = std::current_exception();
    }
  };
  std::vector<std::size_t> here{0};
#ifndef _WIN32
  std::vector<std::thread> crew;
  crew.reserve(parts - 1);  // so that only a thread's start can fail below
  for (std::size_t k = 1; k < parts; ++k) {
    if (onThreads) {
      try {
        crew.emplace_back(run, k);
        continue;
      } catch (const std::system_error&) {
        // no thread to be had: the part runs here
      }
    }
    here.push_back(k);
  }
#else
  struct Part {
    const decltype(run)* run;
    std::size_t k;
  };
  std::vector<Part> arguments(parts);
  std::vector<void*> crew;
  for (std::size_t k = 1; k < parts; ++k) {
    arguments[k] = {&run, k};
    void* thread = onThreads ? win32::StartThread(
                                   [](void* part) {
                                     const Part& p = *static_cast<const Part*>(part);
                                     (*p.run)(p.k);
                                   },
                                   &arguments[k])
                             : nullptr;
    if (thread != nullptr) {
      crew.push_back(thread);
    } else {
      here.push_back(k);
    }
  }
#endif
  for (const std::size_t k : here) {
    run(k);
  }
#ifndef _WIN32
  for (std::thread& t : crew) {
    t.join();
  }
#else
  for (void* thread : crew) {
    win32::JoinThread(thread);
  }
#endif
  for (const std::exception_ptr& e : thrown) {
    if (e) {
      std::rethrow_exception(e);
    }
  }
}

// A work queue: calls step(i) for every i in [0, count), on up to `crew` threads at once
// (InParts), each taking the next i not yet taken: for items of unlike sizes, such as the
// files of a batch.
template <class Step>
void RunWorkQueue(std::size_t crew, std::size_t count, Step step) {
  std::atomic<std::size_t> next{0};
  InParts(std::min(crew, count), true, [&](std::size_t) {
    for (std::size_t i = next++; i < count; i = next++) {
      step(i);
    }
  });
}

}  // namespace gau

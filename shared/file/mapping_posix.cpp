#include "shared/file/mapping_posix.h"

#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

namespace gau::posix {

namespace {

// The guard of the work running on this thread, if any: the mapped range and where to go
// back to when a fault lands in it.
struct Guard {
  const std::uint8_t* begin;
  const std::uint8_t* end;
  sigjmp_buf* back;
  const Guard* outer;
};
thread_local const Guard* tGuard = nullptr;

struct sigaction gPreviousBus {};

void OnBusError(int signal, siginfo_t* info, void* context) {
  for (const Guard* guard = tGuard; guard != nullptr && info != nullptr && info->si_code > 0;
       guard = guard->outer) {
    const auto* at = static_cast<const std::uint8_t*>(info->si_addr);
    if (at >= guard->begin && at < guard->end) {
      siglongjmp(*guard->back, 1);
    }
  }
  // Not ours. A fault returns to the faulting instruction and faults again, this time
  // under the handler that was there before; a signal sent by a program is sent again.
  (void)context;
  ::sigaction(SIGBUS, &gPreviousBus, nullptr);
  if (info == nullptr || info->si_code <= 0) {
    ::raise(signal);
  }
}

void InstallBusHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, &gPreviousBus);
  });
}

// Where the page cache holds a file in large folios (2 MiB), a mapping that starts on a
// 2 MiB boundary lets each fault map a whole folio at once; one that starts elsewhere maps
// 4 KiB pages a few at a time, which made bringing a large file in 20 times slower.
constexpr std::size_t kLargeFolio = std::size_t{2} << 20;

// This thread's faults served from memory so far, or -1.
long FaultsSoFar() {
#ifdef RUSAGE_THREAD
  constexpr int kWho = RUSAGE_THREAD;
#else
  constexpr int kWho = RUSAGE_SELF;
#endif
  rusage usage{};
  return ::getrusage(kWho, &usage) == 0 ? usage.ru_minflt : -1;
}

}  // namespace

std::size_t PageSize() {
  static const auto size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

void* ReserveAligned(std::size_t bytes) {
  const std::size_t slack = bytes >= kLargeFolio ? kLargeFolio : 0;
  void* raw =
      ::mmap(nullptr, bytes + slack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) {
    return nullptr;
  }
  const auto at = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = slack == 0 ? at : (at + slack - 1) & ~(std::uintptr_t{slack} - 1);
  const std::size_t head = aligned - at;
  if (head > 0) {
    ::munmap(raw, head);
  }
  if (slack - head > 0) {
    ::munmap(reinterpret_cast<void*>(aligned + bytes), slack - head);
  }
  return reinterpret_cast<void*>(aligned);
}

bool HeldInLargePieces(const std::uint8_t* base, std::size_t bytes) {
  constexpr std::size_t kMostWindows = 16;
  const std::size_t pieces = bytes / kLargeFolio;
  const std::size_t windows = std::min(pieces, kMostWindows);
  const std::size_t lastPage = kLargeFolio - PageSize();
  std::size_t large = 0;
  unsigned sum = 0;
  for (std::size_t w = 0; w < windows; ++w) {
    // Spread over the file: read-ahead brings a file's start in in smaller pieces than
    // the rest, and one part may have come from disk, another been written since.
    const auto* window =
        static_cast<const volatile std::uint8_t*>(base + (w * pieces / windows) * kLargeFolio);
    // The first read of a 2 MiB piece maps all of it, the window's last page with it; a
    // read of a smaller piece maps 64 KiB at most.
    const long before = FaultsSoFar();
    sum += window[0];
    sum += window[lastPage];
    const long faults = FaultsSoFar() - before;
    large += before >= 0 && faults == 1 ? 1 : 0;
  }
  (void)sum;
  // Measured here, against calls (136 us per 2 MiB): stores cost 25 to 66 us in a window of
  // one 2 MiB piece and 200 to 570 us in one of smaller pieces, so they come out ahead from
  // about three windows in four.
  return windows > 0 && large * 4 >= windows * 3;
}

FileError RunGuarded(const std::uint8_t* begin, const std::uint8_t* end, void (*call)(void*),
                     void* work) {
  InstallBusHandler();
  sigjmp_buf back;
  const Guard guard{begin, end, &back, tGuard};
  // The jump leaves the handler, which runs with SIGBUS blocked, and that block must not
  // outlive it. Unblocking it there spares saving the mask (a system call) on every guard.
  if (sigsetjmp(back, 0) != 0) {
    sigset_t bus;
    sigemptyset(&bus);
    sigaddset(&bus, SIGBUS);
    ::pthread_sigmask(SIG_UNBLOCK, &bus, nullptr);
    tGuard = guard.outer;
    return {FileErrorKind::kChanged, kChangedByOther};
  }
  tGuard = &guard;
  call(work);
  tGuard = guard.outer;
  return {};
}

}  // namespace gau::posix

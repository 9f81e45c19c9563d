#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <mutex>

#include "shared/file_image.h"

namespace gau {

namespace {

// The guard of the scan running on this thread, if any: the mapped range and where to go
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
  const Guard* guard = tGuard;
  if (guard != nullptr && info != nullptr && info->si_code > 0) {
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

std::size_t PageSize() {
  static const auto size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

// Where the page cache holds a file in large folios (2 MiB), a mapping that starts on a
// 2 MiB boundary lets each fault map a whole folio at once; one that starts elsewhere maps
// 4 KiB pages a few at a time, which made bringing a large file in 20 times slower.
constexpr std::size_t kLargeFolio = std::size_t{2} << 20;

// Zero-filled private pages, `bytes` of them, starting on a 2 MiB boundary when that many.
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

}  // namespace

FileError FileImage::Map(const NativeFile& file, std::int64_t length, std::size_t padding,
                         FileImage& out) {
  const auto bytes = static_cast<std::size_t>(length);
  const std::size_t page = PageSize();
  const std::size_t mapped = (bytes + padding + page - 1) / page * page;
  // Zero pages for the whole span first; the file's whole pages then go over its start. Its
  // last, partial page is read into the zero page instead: a mapped partial page would show
  // whatever another program appends, where the scans must read zeros.
  void* base = ReserveAligned(mapped);
  if (base == nullptr) {
    return {FileErrorKind::kIoError, "cannot map the file"};
  }
  const std::size_t whole = bytes / page * page;
  if (whole > 0 && ::mmap(base, whole, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED,
                          file.Descriptor(), 0) == MAP_FAILED) {
    ::munmap(base, mapped);
    return {FileErrorKind::kIoError, "cannot map the file"};
  }
  if (whole < bytes) {
    std::size_t got = 0;
    const FileError e = file.ReadAt(static_cast<std::int64_t>(whole),
                                    static_cast<std::uint8_t*>(base) + whole, bytes - whole, got);
    if (!e.ok() || got != bytes - whole) {
      ::munmap(base, mapped);
      return e.ok() ? FileError{FileErrorKind::kChanged, kChangedByOther} : e;
    }
  }
  out.data_ = static_cast<std::uint8_t*>(base);
  out.size_ = bytes + padding;
  out.mapped_ = mapped;
  out.length_ = length;
  InstallBusHandler();
  return {};
}

void FileImage::Unmap(std::uint8_t* data, std::size_t mapped) {
  ::munmap(data, mapped);
}

FileError FileImage::GuardedCall(void (*call)(void*), void* work) const {
  if (mapped_ == 0) {
    call(work);
    return {};
  }
  sigjmp_buf back;
  const Guard guard{data_, data_ + mapped_, &back, tGuard};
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

}  // namespace gau

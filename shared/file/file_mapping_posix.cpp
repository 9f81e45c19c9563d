// Mapped files on POSIX, with a SIGBUS guard that reads pages cut from the file as zeros.
#include "shared/file/file_mapping_posix.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <mutex>

namespace gau::posix {

namespace {

class PosixMapping;

// The mappings alive, for the fault handler to look through.
std::array<std::atomic<PosixMapping*>, kMostMappedImages> gMappings{};

// The handler is there only while a mapping is, and what was there before comes back after.
std::mutex gInstallLock;
int gInstalled = 0;
struct sigaction gPrevious {};

class PosixMapping final : public FileImage::Mapping {
 public:
  // `page`: the system's page size, read by the caller: sysconf is not async-signal-safe.
  PosixMapping(std::uint8_t* base, std::size_t size, std::size_t page)
      : base_(base), size_(size), page_(page) {}
  ~PosixMapping() override;
  bool CutShort() const override { return cut_.load(); }

  bool Holds(const std::uint8_t* at) const { return at >= base_ && at < base_ + size_; }
  // Over a page another program cut from the file: zeros in its place, so that the faulting
  // read goes on and the run, seeing the image cut short, refuses the file. MAP_FIXED swaps
  // the page in one step under the process's memory lock: another thread reading it at the
  // same moment either still faults (and its handler maps zeros over it again, to the same
  // effect) or reads the zeros; it never finds the page unmapped. Pages read before the cut
  // held the file's bytes, so the image is then a mix, which is why the run refuses it.
  bool FillWithZeros(std::uint8_t* at) {
    const auto page = reinterpret_cast<std::uintptr_t>(at) & ~(page_ - 1);
    if (::mmap(reinterpret_cast<void*>(page), page_, PROT_READ,
               MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED) {
      return false;
    }
    cut_ = true;
    return true;
  }
  bool Register();

 private:
  std::uint8_t* base_;
  std::size_t size_;
  std::size_t page_;
  std::atomic<bool> cut_{false};
};

// mmap is a plain system call on the systems this runs on, which a handler may make. It runs
// on the faulting thread's own stack: a read of a cut page needs no more stack than the read
// had, and an overflow of the stack is SIGSEGV, not this signal.
void OnBusError(int signal, siginfo_t* info, void* context) {
  auto* at = static_cast<std::uint8_t*>(info != nullptr ? info->si_addr : nullptr);
  // si_code > 0: the kernel raised it for a fault, and si_addr is the address read. A SIGBUS
  // sent by kill, sigqueue or raise has si_code <= 0 and no address (si_addr then overlaps the
  // sender's process and user IDs), so it never replaces a page of an image.
  if (info != nullptr && info->si_code > 0) {
    for (std::atomic<PosixMapping*>& slot : gMappings) {
      PosixMapping* m = slot.load();
      if (m != nullptr && m->Holds(at) && m->FillWithZeros(at)) {
        return;
      }
    }
  }
  // Not ours: handled as before this handler came.
  if ((gPrevious.sa_flags & SA_SIGINFO) != 0 && gPrevious.sa_sigaction != nullptr) {
    gPrevious.sa_sigaction(signal, info, context);
    return;
  }
  if (gPrevious.sa_handler != SIG_DFL && gPrevious.sa_handler != SIG_IGN &&
      gPrevious.sa_handler != nullptr) {
    gPrevious.sa_handler(signal);
    return;
  }
  // The default ends the program: a fault happens again on return, a sent signal is resent.
  ::signal(SIGBUS, gPrevious.sa_handler);
  if (info == nullptr || info->si_code <= 0) {
    ::raise(signal);
  }
}

bool PosixMapping::Register() {
  const std::lock_guard<std::mutex> hold(gInstallLock);
  for (std::atomic<PosixMapping*>& slot : gMappings) {
    PosixMapping* none = nullptr;
    if (slot.compare_exchange_strong(none, this)) {
      if (gInstalled++ == 0) {
        struct sigaction action {};
        action.sa_sigaction = OnBusError;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGBUS, &action, &gPrevious);
      }
      return true;
    }
  }
  return false;
}

PosixMapping::~PosixMapping() {
  {
    const std::lock_guard<std::mutex> hold(gInstallLock);
    for (std::atomic<PosixMapping*>& slot : gMappings) {
      PosixMapping* self = this;
      if (slot.compare_exchange_strong(self, nullptr) && --gInstalled == 0) {
        ::sigaction(SIGBUS, &gPrevious, nullptr);
      }
    }
  }
  ::munmap(base_, size_);
}

}  // namespace

FileError MapFile(int fd, std::int64_t length, std::size_t padding, Paging paging, FileImage& out) {
  const auto bytes = static_cast<std::size_t>(length);
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t filePages = (bytes + page - 1) / page * page;
  const std::size_t size = (bytes + padding + page - 1) / page * page;
  // Zero pages for all of it, the file's pages over their start: the padding past the file's
  // last page reads as zeros. All at once, the file's pages are mapped in one call
  // (MAP_POPULATE) rather than by a fault every few pages, since the scan reads every one.
  void* base = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) {
    return {FileErrorKind::kIoError, "cannot map the file"};
  }
  const int populate = paging == Paging::kAllAtOnce ? MAP_POPULATE : 0;
  if (filePages > 0 &&
      ::mmap(base, filePages, PROT_READ, MAP_PRIVATE | MAP_FIXED | populate, fd, 0) == MAP_FAILED) {
    ::munmap(base, size);
    return {FileErrorKind::kIoError, "cannot map the file"};
  }
  auto mapping = std::make_unique<PosixMapping>(static_cast<std::uint8_t*>(base), size, page);
  if (!mapping->Register()) {
    return {FileErrorKind::kIoError, "too many files mapped at once"};  // unmapped by its end
  }
  out = FileImage::Mapped(static_cast<std::uint8_t*>(base), bytes + padding, std::move(mapping));
  return {};
}

}  // namespace gau::posix

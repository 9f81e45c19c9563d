// Mapped files on Windows, with a fault handler that reads pages that cannot come in as zeros.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "shared/file/file_mapping_win32.h"

#include <array>

namespace gau::win32 {

namespace {

class WindowsMapping;

// The mappings alive, for the fault handler to look through, and the handler itself, there
// only while a mapping is: all under one lock, which the handler may take, as it runs as
// ordinary code on the faulting thread.
struct Mappings {
  Mappings() { ::InitializeCriticalSection(&lock); }
  CRITICAL_SECTION lock;
  std::array<WindowsMapping*, kMostMappedImages> alive{};
  void* handler = nullptr;
};

Mappings& TheMappings() {
  static Mappings mappings;
  return mappings;
}

class Locked {
 public:
  explicit Locked(CRITICAL_SECTION& lock) : lock_(lock) { ::EnterCriticalSection(&lock_); }
  ~Locked() { ::LeaveCriticalSection(&lock_); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  CRITICAL_SECTION& lock_;
};

// The system's page size and the granularity of its address space.
const SYSTEM_INFO& System() {
  static const SYSTEM_INFO system = [] {
    SYSTEM_INFO info{};
    ::GetSystemInfo(&info);
    return info;
  }();
  return system;
}

std::size_t RoundUp(std::size_t n, std::size_t unit) {
  return (n + unit - 1) / unit * unit;
}

class WindowsMapping final : public FileImage::Mapping {
 public:
  // `view`: the file's pages from `base`; `padding`: pages of zeros allocated after them.
  WindowsMapping(std::uint8_t* base, std::size_t view, std::size_t padding)
      : base_(base), view_(view), padding_(padding) {}
  ~WindowsMapping() override;
  bool CutShort() const override { return cut_; }

  bool Holds(const std::uint8_t* at) const { return at >= base_ && at < base_ + view_; }
  // Over the whole view, as a view cannot be unmapped in part: zeros in its place, so that
  // the faulting read goes on and the run, seeing the image cut short, refuses the file.
  // Another thread that reads the view meanwhile faults too and waits for the lock, then
  // reads the zeros.
  bool FillWithZeros() {
    if (!cut_) {
      cut_ = true;
      ::UnmapViewOfFile(base_);
      zeros_ = ::VirtualAlloc(base_, view_, MEM_RESERVE | MEM_COMMIT, PAGE_READONLY) == base_;
    }
    return zeros_;
  }
  bool Register();

 private:
  std::uint8_t* base_;
  std::size_t view_;
  std::size_t padding_;
  bool cut_ = false;    // under the mappings' lock, as the handler sets it
  bool zeros_ = false;  // the view was replaced by zeros
};

// A read that faults in a mapped image: EXCEPTION_IN_PAGE_ERROR where the system could not
// bring the page in, an access violation where Wine's host cut the file under its mapping.
// Writes and faults elsewhere go on to the handlers after this one.
LONG CALLBACK OnFault(EXCEPTION_POINTERS* fault) {
  const EXCEPTION_RECORD& record = *fault->ExceptionRecord;
  if ((record.ExceptionCode != EXCEPTION_IN_PAGE_ERROR &&
       record.ExceptionCode != EXCEPTION_ACCESS_VIOLATION) ||
      record.NumberParameters < 2 || record.ExceptionInformation[0] != 0) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  const auto* at = reinterpret_cast<const std::uint8_t*>(record.ExceptionInformation[1]);
  Mappings& mappings = TheMappings();
  const Locked locked(mappings.lock);
  for (WindowsMapping* m : mappings.alive) {
    if (m != nullptr && m->Holds(at)) {
      return m->FillWithZeros() ? EXCEPTION_CONTINUE_EXECUTION : EXCEPTION_CONTINUE_SEARCH;
    }
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

bool WindowsMapping::Register() {
  Mappings& mappings = TheMappings();
  const Locked locked(mappings.lock);
  for (WindowsMapping*& slot : mappings.alive) {
    if (slot == nullptr) {
      if (mappings.handler == nullptr) {
        mappings.handler = ::AddVectoredExceptionHandler(1, OnFault);
        if (mappings.handler == nullptr) {
          return false;
        }
      }
      slot = this;
      return true;
    }
  }
  return false;
}

WindowsMapping::~WindowsMapping() {
  Mappings& mappings = TheMappings();
  {
    const Locked locked(mappings.lock);
    bool others = false;
    for (WindowsMapping*& slot : mappings.alive) {
      if (slot == this) {
        slot = nullptr;
      }
      others = others || slot != nullptr;
    }
    if (!others && mappings.handler != nullptr) {
      ::RemoveVectoredExceptionHandler(mappings.handler);
      mappings.handler = nullptr;
    }
  }
  if (zeros_) {
    ::VirtualFree(base_, 0, MEM_RELEASE);
  } else if (!cut_) {
    ::UnmapViewOfFile(base_);
  }
  if (padding_ > 0) {
    ::VirtualFree(base_ + view_, 0, MEM_RELEASE);
  }
}

// The file's view, with `padding` bytes of zero pages right after its last page, where the
// zeros at the end of that page do not suffice. Pages can only follow a view where it ends on
// the address space's granularity (64 KiB): a place for both is found by reserving it and
// letting it go, then mapping into it, which another thread may take meanwhile, so it is
// tried a few times.
std::uint8_t* MapWithPadding(HANDLE section, std::size_t bytes, std::size_t padding,
                             std::size_t& view, std::size_t& extra) {
  const SYSTEM_INFO& system = System();
  view = RoundUp(bytes, system.dwPageSize);
  extra = 0;
  if (view - bytes >= padding) {
    return static_cast<std::uint8_t*>(::MapViewOfFile(section, FILE_MAP_READ, 0, 0, bytes));
  }
  if (view % system.dwAllocationGranularity != 0) {
    return nullptr;  // no page can follow this view
  }
  extra = RoundUp(padding - (view - bytes), system.dwPageSize);
  for (int attempt = 0; attempt < 4; ++attempt) {
    void* place = ::VirtualAlloc(nullptr, view + extra, MEM_RESERVE, PAGE_NOACCESS);
    if (place == nullptr) {
      return nullptr;
    }
    ::VirtualFree(place, 0, MEM_RELEASE);
    auto* base =
        static_cast<std::uint8_t*>(::MapViewOfFileEx(section, FILE_MAP_READ, 0, 0, bytes, place));
    if (base == nullptr) {
      continue;
    }
    if (::VirtualAlloc(base + view, extra, MEM_RESERVE | MEM_COMMIT, PAGE_READONLY) != nullptr) {
      return base;
    }
    ::UnmapViewOfFile(base);
  }
  return nullptr;
}

}  // namespace

FileError MapFile(void* file, std::int64_t length, std::size_t padding, FileImage& out) {
  const FileError cannot{FileErrorKind::kIoError, "cannot map the file"};
  // An empty file has no mapping, and one of more than half the address space finds no room
  // for its view: either is read, or refused, instead.
  if (length <= 0 || static_cast<std::uint64_t>(length) > SIZE_MAX / 2) {
    return cannot;
  }
  const auto bytes = static_cast<std::size_t>(length);
  const HANDLE section =
      ::CreateFileMappingW(static_cast<HANDLE>(file), nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (section == nullptr) {
    return cannot;
  }
  std::size_t view = 0;
  std::size_t extra = 0;
  std::uint8_t* base = MapWithPadding(section, bytes, padding, view, extra);
  ::CloseHandle(section);  // the view holds it
  if (base == nullptr) {
    return cannot;
  }
  auto mapping = std::make_unique<WindowsMapping>(base, view, extra);
  if (!mapping->Register()) {
    return {FileErrorKind::kIoError, "too many files mapped at once"};  // unmapped by its end
  }
  out = FileImage::Mapped(base, bytes + padding, std::move(mapping));
  return {};
}

}  // namespace gau::win32

// Owning handles for the GDI and user objects the Win32 windows make.
#pragma once

#include <windows.h>

#include <utility>

// Owners for the GDI and user objects that the windows make, so that each one is freed with
// the window state that holds it.
namespace gau::win32 {

template <typename Handle, BOOL(WINAPI* Free)(Handle)>
class OwnedHandle {
 public:
  OwnedHandle() = default;
  explicit OwnedHandle(Handle handle) : handle_(handle) {}
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  OwnedHandle(OwnedHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  OwnedHandle& operator=(OwnedHandle&& other) noexcept {
    if (this != &other) {
      reset(std::exchange(other.handle_, nullptr));
    }
    return *this;
  }
  ~OwnedHandle() { reset(); }

  Handle get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  void reset(Handle handle = nullptr) {
    if (handle_ != nullptr) {
      Free(handle_);
    }
    handle_ = handle;
  }

 private:
  Handle handle_ = nullptr;
};

inline BOOL WINAPI FreeFontObject(HFONT font) {
  return DeleteObject(font);
}
inline BOOL WINAPI FreeBrushObject(HBRUSH brush) {
  return DeleteObject(brush);
}

using FontHandle = OwnedHandle<HFONT, FreeFontObject>;
using BrushHandle = OwnedHandle<HBRUSH, FreeBrushObject>;
using IconHandle = OwnedHandle<HICON, DestroyIcon>;

}  // namespace gau::win32

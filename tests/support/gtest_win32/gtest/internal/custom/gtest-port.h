// GoogleTest's own extension point (gtest/internal/custom/gtest-port.h), taken in place of
// the packaged one by the Windows builds whose compilers use the win32 thread model: GCC 12
// offers no std::mutex or std::condition_variable there, which GoogleTest's Notification is
// made of. This one waits on an atomic flag instead. GoogleTest uses it only to start threads
// of its own tests; the suites here start none.
#pragma once

#include <atomic>

#define GTEST_HAS_NOTIFICATION_ 1

namespace testing::internal {

class Notification {
 public:
  Notification() = default;
  Notification(const Notification&) = delete;
  Notification& operator=(const Notification&) = delete;

  void Notify() { notified_.store(true, std::memory_order_release); }
  void WaitForNotification() {
    while (!notified_.load(std::memory_order_acquire)) {
    }
  }

 private:
  std::atomic<bool> notified_{false};
};

}  // namespace testing::internal

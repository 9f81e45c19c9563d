#include "tintgau/run/work_crew.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace gau {

namespace {

constexpr unsigned kMostThreads = 8;

// How long a waiting thread keeps looking before it sleeps: longer than the step from one
// pass of a run to the next, far shorter than anything a person would notice.
constexpr std::chrono::microseconds kLookFor{300};

// Looks at done() until it holds or kLookFor has passed; true when it holds.
template <typename Done>
bool LookAWhile(Done done) {
  const auto until = std::chrono::steady_clock::now() + kLookFor;
  for (int i = 0;; ++i) {
    if (done()) {
      return true;
    }
    if (i % 64 == 63 && std::chrono::steady_clock::now() >= until) {
      return false;
    }
    std::this_thread::yield();
  }
}

}  // namespace

struct WorkCrew::Shared {
  std::mutex lock;
  std::condition_variable wake;  // a new job, or the end
  std::condition_variable done;  // a member has finished the job
  std::atomic<std::uint64_t> job{0};
  std::atomic<unsigned> running{0};  // members still on the job
  unsigned members = 0;              // of the job
  const std::function<void(unsigned)>* work = nullptr;
  std::vector<std::exception_ptr> failed;  // per member
  bool ending = false;
  unsigned leaveFrom = ~0u;  // members from this one on end
  std::vector<std::thread> helpers;

  void Serve(unsigned member) {
    std::uint64_t seen = 0;
    for (;;) {
      if (!LookAWhile([&] { return job.load(std::memory_order_acquire) != seen; })) {
        std::unique_lock<std::mutex> hold(lock);
        wake.wait(hold, [&] { return ending || job.load() != seen; });
      }
      // The job's number, members and work are read together: a member left out of one job
      // may first look when the next one is already posted.
      unsigned jobMembers = 0;
      const std::function<void(unsigned)>* jobWork = nullptr;
      {
        const std::lock_guard<std::mutex> hold(lock);
        if (ending || member >= leaveFrom) {
          return;
        }
        seen = job.load();
        jobMembers = members;
        jobWork = work;
      }
      if (member < jobMembers) {
        Call(member, *jobWork);
      }
    }
  }

  void Call(unsigned member, const std::function<void(unsigned)>& w) {
    try {
      w(member);
    } catch (...) {
      failed[member] = std::current_exception();
    }
    if (running.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      const std::lock_guard<std::mutex> hold(lock);
      done.notify_all();
    }
  }
};

WorkCrew::WorkCrew() : shared_(std::make_unique<Shared>()) {}

WorkCrew::WorkCrew(unsigned helpers) : WorkCrew() {
  shared_->helpers.reserve(helpers);
  for (unsigned h = 0; h < helpers; ++h) {
    try {
      const unsigned member = h + 1;
      shared_->helpers.emplace_back([s = shared_.get(), member] { s->Serve(member); });
    } catch (const std::system_error&) {
      break;
    }
  }
}

WorkCrew::~WorkCrew() {
  {
    const std::lock_guard<std::mutex> hold(shared_->lock);
    shared_->ending = true;
    shared_->job.fetch_add(1);
  }
  shared_->wake.notify_all();
  for (std::thread& t : shared_->helpers) {
    t.join();
  }
}

unsigned WorkCrew::Size() const {
  return std::min(static_cast<unsigned>(shared_->helpers.size()) + 1, shared_->leaveFrom);
}

void WorkCrew::LetGoFrom(unsigned keep) {
  Shared& s = *shared_;
  {
    // A job of no members: the ones let go notice it and end.
    const std::lock_guard<std::mutex> hold(s.lock);
    s.leaveFrom = std::clamp(keep, 1u, s.leaveFrom);
    s.members = 0;
    s.work = nullptr;
    s.job.fetch_add(1, std::memory_order_release);
  }
  s.wake.notify_all();
}

void WorkCrew::RunOnEach(unsigned members, const std::function<void(unsigned)>& work) {
  Shared& s = *shared_;
  members = std::clamp(members, 1u, Size());
  if (members == 1) {
    work(0);  // no one to wake
    return;
  }
  s.failed.assign(members, nullptr);
  {
    const std::lock_guard<std::mutex> hold(s.lock);
    s.members = members;
    s.work = &work;
    s.running.store(members);
    s.job.fetch_add(1, std::memory_order_release);
  }
  s.wake.notify_all();
  s.Call(0, work);
  if (!LookAWhile([&] { return s.running.load(std::memory_order_acquire) == 0; })) {
    std::unique_lock<std::mutex> hold(s.lock);
    s.done.wait(hold, [&] { return s.running.load() == 0; });
  }
  for (const std::exception_ptr& e : s.failed) {
    if (e) {
      std::rethrow_exception(e);
    }
  }
}

unsigned CrewHelpersFor(std::int64_t length) {
  const std::int64_t byLength = std::max<std::int64_t>(1, length >> 20);
  const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
  return static_cast<unsigned>(
             std::min<std::int64_t>(byLength, std::min(processors, kMostThreads))) -
         1;
}

}  // namespace gau

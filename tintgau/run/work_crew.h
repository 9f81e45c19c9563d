#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace gau {

// Threads kept for the length of one run, so that its passes and its write-back share them.
// On a machine whose idle processors sleep, a thread asked for takes up to half a millisecond
// to run, as long as a pass over a few MiB; and a thread that ends makes the system flush
// every processor's view of the run's memory. Members started with the run are awake by the
// time its first pass starts, and stay so between passes.
class WorkCrew {
 public:
  // No helpers: all work runs on the calling thread.
  WorkCrew();
  // Up to `helpers` threads beside the calling thread; one the system refuses is left out.
  explicit WorkCrew(unsigned helpers);
  ~WorkCrew();
  WorkCrew(const WorkCrew&) = delete;
  WorkCrew& operator=(const WorkCrew&) = delete;

  // The calling thread and the helpers that started and have not been let go.
  unsigned Size() const;

  // Lets every member from `keep` on go, without waiting for them: their threads end while
  // the kept members work on.
  void LetGoFrom(unsigned keep);

  // Calls work(m) once for each member m below min(members, Size()), at the same time, the
  // calling thread being member 0, and returns when every call has returned. An exception
  // from a call is passed on here, once all have returned.
  void RunOnEach(unsigned members, const std::function<void(unsigned member)>& work);

 private:
  struct Shared;
  std::unique_ptr<Shared> shared_;
};

// The helpers worth starting for a file of `length` bytes: one for each whole MiB past the
// first, up to one a processor and 7 in all (eight threads bring the passes to the speed of
// memory).
unsigned CrewHelpersFor(std::int64_t length);

}  // namespace gau

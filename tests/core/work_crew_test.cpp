// The crew runs each member's work once per job, on a thread of its own, job after job and
// whichever members a job leaves out; it passes exceptions on, and lets members go.
#include "tintgau/run/work_crew.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace gau::test {
namespace {

// Who ran in one job: the calls per member and the threads they ran on.
struct JobLog {
  std::mutex lock;
  std::vector<int> calls;
  std::set<std::thread::id> threads;

  explicit JobLog(unsigned size) : calls(size, 0) {}
  void Note(unsigned member) {
    const std::lock_guard<std::mutex> hold(lock);
    ++calls[member];
    threads.insert(std::this_thread::get_id());
  }
};

TEST(WorkCrew, EveryMemberOfEveryJobRunsOnceOnItsOwnThread) {
  WorkCrew crew(5);
  ASSERT_EQ(crew.Size(), 6u);
  // Jobs of changing size one after the other: a member left out of one job may first look
  // when the next is already posted, and must then run that one once, not the old one.
  for (int job = 0; job < 300; ++job) {
    const unsigned members = 1 + static_cast<unsigned>(job) % crew.Size();
    JobLog log(crew.Size());
    bool callerIsMemberZero = false;
    crew.RunOnEach(members, [&](unsigned m) {
      log.Note(m);
      if (m == 0) {
        callerIsMemberZero = true;
      }
    });
    ASSERT_TRUE(callerIsMemberZero);
    for (unsigned m = 0; m < crew.Size(); ++m) {
      ASSERT_EQ(log.calls[m], m < members ? 1 : 0) << "job " << job << ", member " << m;
    }
    ASSERT_EQ(log.threads.size(), members);
  }
}

TEST(WorkCrew, MoreMembersThanItHasAskForAllOfThem) {
  WorkCrew none;
  EXPECT_EQ(none.Size(), 1u);
  std::atomic<int> calls{0};
  none.RunOnEach(4, [&](unsigned m) {
    EXPECT_EQ(m, 0u);
    ++calls;
  });
  EXPECT_EQ(calls, 1);

  WorkCrew two(1);
  calls = 0;
  two.RunOnEach(9, [&](unsigned) { ++calls; });
  EXPECT_EQ(calls, 2);
}

TEST(WorkCrew, AnExceptionIsPassedOnOnceAllHaveReturnedAndTheCrewWorksOn) {
  WorkCrew crew(3);
  std::atomic<int> returned{0};
  EXPECT_THROW(crew.RunOnEach(4,
                              [&](unsigned m) {
                                ++returned;
                                if (m == 2) {
                                  throw std::runtime_error("member 2");
                                }
                              }),
               std::runtime_error);
  EXPECT_EQ(returned, 4);
  returned = 0;
  crew.RunOnEach(4, [&](unsigned) { ++returned; });
  EXPECT_EQ(returned, 4);
}

TEST(WorkCrew, MembersLetGoTakeNoFurtherWork) {
  WorkCrew crew(6);
  crew.RunOnEach(7, [](unsigned) {});
  crew.LetGoFrom(2);
  EXPECT_EQ(crew.Size(), 2u);
  JobLog log(7);
  crew.RunOnEach(7, [&](unsigned m) { log.Note(m); });
  EXPECT_EQ(log.calls, (std::vector<int>{1, 1, 0, 0, 0, 0, 0}));
  crew.LetGoFrom(5);  // never takes back one let go
  EXPECT_EQ(crew.Size(), 2u);
}

TEST(WorkCrew, HelpersForAFileGrowWithItsSizeUpToEightThreads) {
  const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
  const auto atMost = [&](unsigned helpers) { return std::min(helpers, processors - 1); };
  EXPECT_EQ(CrewHelpersFor(0), 0u);
  EXPECT_EQ(CrewHelpersFor((std::int64_t{2} << 20) - 1), 0u);  // a real instrument file
  EXPECT_EQ(CrewHelpersFor(std::int64_t{2} << 20), atMost(1));
  EXPECT_EQ(CrewHelpersFor(std::int64_t{5} << 20), atMost(4));
  EXPECT_EQ(CrewHelpersFor(std::int64_t{2} << 30), atMost(7));
}

}  // namespace
}  // namespace gau::test

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include "gfx/parallel.h"

using namespace vel;

TEST(ParallelForBeside, RunsEveryPieceWhileTheCallerTicksAndThrowsTheFirstFailureByIndex) {
  constexpr int kCount = 40;
  std::vector<std::atomic<int>> runs(kCount);
  std::vector<int> ticks;
  try {
    ParallelForBeside(
        kCount,
        [&](int i) {
          ++runs[size_t(i)];
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
          if (i == 31 || i == 7) throw std::runtime_error("piece " + std::to_string(i));
        },
        [&](int done) { ticks.push_back(done); }, 1);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "piece 7");  // not the one that failed first in time
  }
  for (int i = 0; i < kCount; ++i) EXPECT_EQ(runs[size_t(i)], 1) << i;
  // The first tick comes as the work starts (how much is done by then depends on the
  // scheduler); the count never goes back.
  ASSERT_FALSE(ticks.empty());
  for (size_t i = 1; i < ticks.size(); ++i) EXPECT_GE(ticks[i], ticks[i - 1]);
  EXPECT_LT(ticks.back(), kCount);  // ticks stop once everything is done
}

TEST(ParallelForBeside, ATickThatThrowsSkipsThePiecesNotStarted) {
  constexpr int kCount = 1000;
  std::atomic<int> started{0};
  EXPECT_THROW(ParallelForBeside(
                   kCount,
                   [&](int) {
                     ++started;
                     std::this_thread::sleep_for(std::chrono::milliseconds(1));
                   },
                   [&](int) { throw std::runtime_error("cancelled"); }, 1),
               std::runtime_error);
  // The pieces running when the tick threw finished; the rest never began.
  EXPECT_LT(started, kCount);
}

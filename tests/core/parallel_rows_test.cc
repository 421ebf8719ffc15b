// The batch row runners: every row exactly once, and for the two-step
// runner, each row's second step on the thread that ran its first.
#include "python/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <cstddef>
#include <stdexcept>
#include <thread>
#include <vector>

namespace veltrane::py {
namespace {

struct TwoStepCase {
  std::size_t rows;
  unsigned threads;
};

class TwoSteps : public ::testing::TestWithParam<TwoStepCase> {};

TEST_P(TwoSteps, EachRowOnceAndBothStepsOnOneThread) {
  const auto [count, threads] = GetParam();
  std::vector<std::thread::id> first_on(count), second_on(count);
  std::vector<int> firsts(count, 0), seconds(count, 0);
  std::atomic<std::size_t> firsts_done{0};
  std::size_t firsts_seen_between = 0;
  int betweens = 0;
  // Each thread's first steps share one state, made on that thread.
  struct State {
    std::thread::id made_on = std::this_thread::get_id();
  };
  std::vector<char> own_state(count, 0);
  for_each_row_in_two_steps<State>(
      count, threads,
      [&](State& state, std::size_t i) {
        first_on[i] = std::this_thread::get_id();
        own_state[i] = state.made_on == first_on[i];
        ++firsts[i];
        ++firsts_done;
      },
      [&] {
        ++betweens;
        firsts_seen_between = firsts_done.load();
        return true;
      },
      [&](std::size_t i) {
        second_on[i] = std::this_thread::get_id();
        ++seconds[i];
      });
  EXPECT_EQ(betweens, 1);
  EXPECT_EQ(firsts_seen_between, count);  // between() comes after every first step
  for (std::size_t i = 0; i < count; ++i) {
    EXPECT_EQ(firsts[i], 1) << i;
    EXPECT_EQ(seconds[i], 1) << i;
    EXPECT_EQ(first_on[i], second_on[i]) << i;
    EXPECT_TRUE(own_state[i]) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Counts, TwoSteps,
                         ::testing::Values(TwoStepCase{0, 4}, TwoStepCase{1, 4}, TwoStepCase{17, 1},
                                           TwoStepCase{17, 2}, TwoStepCase{1000, 3},
                                           TwoStepCase{5000, 8}));

// A batch of a few large texts: each row is a block of its own, so every
// thread gets rows (the rows wait a little, so that neither thread can take
// them all before the other starts).
TEST(Rows, AFewRowsStillSpreadOverTheThreads) {
  for (const unsigned threads : {2u, 3u}) {
    std::mutex mutex;
    std::set<std::thread::id> used;
    for_each_row(8, threads, [&](std::size_t) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      std::lock_guard<std::mutex> lock(mutex);
      used.insert(std::this_thread::get_id());
    });
    EXPECT_EQ(used.size(), threads);
  }
  EXPECT_EQ(rows_per_block(8, 2), 1u);
  EXPECT_EQ(rows_per_block(100000, 2), 16u);
}

TEST(TwoSteps, BetweenSayingStopSkipsTheSecondSteps) {
  std::atomic<std::size_t> seconds{0};
  struct NoState {};
  for_each_row_in_two_steps<NoState>(
      500, 4, [](NoState&, std::size_t) {}, [] { return false; }, [&](std::size_t) { ++seconds; });
  EXPECT_EQ(seconds.load(), 0u);
}

TEST(TwoSteps, AFailureIsRethrownAfterEveryThreadStopped) {
  for (const unsigned threads : {1u, 4u}) {
    std::atomic<std::size_t> seconds{0};
    bool between_ran = false;
    struct NoState {};
    EXPECT_THROW(for_each_row_in_two_steps<NoState>(
                     500, threads,
                     [](NoState&, std::size_t i) {
                       if (i == 250) throw std::runtime_error("row 250");
                     },
                     [&] { return between_ran = true; }, [&](std::size_t) { ++seconds; }),
                 std::runtime_error);
    EXPECT_FALSE(between_ran);
    EXPECT_EQ(seconds.load(), 0u);
  }
  struct NoState {};
  EXPECT_THROW(for_each_row_in_two_steps<NoState>(
                   500, 4, [](NoState&, std::size_t) {}, [] { return true; },
                   [](std::size_t i) {
                     if (i == 3) throw std::runtime_error("row 3");
                   }),
               std::runtime_error);
}

}  // namespace
}  // namespace veltrane::py

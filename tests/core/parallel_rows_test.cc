// The batch row runners: every row exactly once, and for the in-order
// runner, its middle steps in row order, each after the row's first step,
// overlapping the first steps of later rows, and each row's second step on
// the thread that ran its first, with the same state.
#include "python/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace veltrane::py {
namespace {

struct InOrderCase {
  std::size_t rows;
  unsigned threads;
};

class InOrder : public ::testing::TestWithParam<InOrderCase> {};

TEST_P(InOrder, EachRowOnceMiddleStepsInOrderAndBothEndsOnOneThread) {
  const auto [count, threads] = GetParam();
  std::vector<std::thread::id> first_on(count), second_on(count);
  std::vector<std::atomic<int>> firsts(count), seconds(count);
  std::vector<int> middles(count, 0);
  std::vector<std::size_t> middle_order;
  std::vector<char> first_before_middle(count, 0), middle_before_second(count, 0);
  // Each thread's first steps share one state, made on that thread.
  struct State {
    std::thread::id made_on = std::this_thread::get_id();
  };
  std::vector<char> own_state(count, 0), same_state(count, 0);
  std::vector<const State*> first_state(count, nullptr);
  for_each_row_in_order<State>(
      count, threads,
      [&](State& state, std::size_t i) {
        first_on[i] = std::this_thread::get_id();
        first_state[i] = &state;
        own_state[i] = state.made_on == first_on[i];
        ++firsts[i];
      },
      [&](std::size_t i) {
        first_before_middle[i] = firsts[i].load() == 1;
        ++middles[i];
        middle_order.push_back(i);
        return true;
      },
      [&](State& state, std::size_t i) {
        second_on[i] = std::this_thread::get_id();
        same_state[i] = &state == first_state[i];
        middle_before_second[i] = middles[i] == 1;
        ++seconds[i];
      });
  ASSERT_EQ(middle_order.size(), count);
  for (std::size_t i = 0; i < count; ++i) {
    EXPECT_EQ(middle_order[i], i);
    EXPECT_EQ(firsts[i].load(), 1) << i;
    EXPECT_EQ(middles[i], 1) << i;
    EXPECT_EQ(seconds[i].load(), 1) << i;
    EXPECT_TRUE(first_before_middle[i]) << i;
    EXPECT_TRUE(middle_before_second[i]) << i;
    EXPECT_EQ(first_on[i], second_on[i]) << i;
    EXPECT_TRUE(own_state[i]) << i;
    EXPECT_TRUE(same_state[i]) << i;  // the second step has the first step's state
  }
}

INSTANTIATE_TEST_SUITE_P(Counts, InOrder,
                         ::testing::Values(InOrderCase{0, 4}, InOrderCase{1, 4}, InOrderCase{17, 1},
                                           InOrderCase{17, 2}, InOrderCase{1000, 3},
                                           InOrderCase{5000, 8}));

// The middle steps do not wait for the first steps of the whole batch:
// rows that each take a while, and the first row's middle step long before
// the last row's first step starts (a runner that ran the middle steps only
// after every first step would see them all started).
TEST(InOrder, MiddleStepsOverlapTheFirstStepsOfLaterRows) {
  for (const unsigned threads : {2u, 3u}) {
    constexpr std::size_t kRows = 400;
    std::atomic<std::size_t> started{0};
    std::size_t started_at_first_middle = 0;
    struct NoState {};
    for_each_row_in_order<NoState>(
        kRows, threads,
        [&](NoState&, std::size_t) {
          ++started;
          std::this_thread::sleep_for(std::chrono::microseconds(500));
        },
        [&](std::size_t i) {
          if (i == 0) started_at_first_middle = started.load();
          return true;
        },
        [](NoState&, std::size_t) {});
    EXPECT_LT(started_at_first_middle, kRows) << threads;
  }
}

// The middle steps run on the caller's thread, whichever thread ran the
// row's first step.
TEST(InOrder, MiddleStepsRunOnTheCallersThread) {
  const std::thread::id caller = std::this_thread::get_id();
  std::vector<char> on_caller(3000, 0);
  std::set<std::thread::id> first_threads;
  std::mutex mutex;
  struct NoState {};
  for_each_row_in_order<NoState>(
      on_caller.size(), 3,
      [&](NoState&, std::size_t) {
        std::this_thread::sleep_for(std::chrono::microseconds(20));
        std::lock_guard<std::mutex> lock(mutex);
        first_threads.insert(std::this_thread::get_id());
      },
      [&](std::size_t i) {
        on_caller[i] = std::this_thread::get_id() == caller;
        return true;
      },
      [](NoState&, std::size_t) {});
  EXPECT_GT(first_threads.size(), 1u);
  for (std::size_t i = 0; i < on_caller.size(); ++i) ASSERT_TRUE(on_caller[i]) << i;
}

TEST(InOrder, AMiddleStepSayingStopEndsTheMiddleAndSecondStepsThere) {
  for (const unsigned threads : {1u, 2u, 4u}) {
    constexpr std::size_t kRows = 500, kStop = 230;
    std::atomic<std::size_t> firsts{0};
    std::vector<int> middles(kRows, 0);
    std::vector<std::atomic<int>> seconds(kRows);
    struct NoState {};
    for_each_row_in_order<NoState>(
        kRows, threads, [&](NoState&, std::size_t) { ++firsts; },
        [&](std::size_t i) {
          ++middles[i];
          return i != kStop;
        },
        [&](NoState&, std::size_t i) { ++seconds[i]; });
    EXPECT_EQ(firsts.load(), kRows) << threads;  // every row is still read
    for (std::size_t i = 0; i < kRows; ++i) {
      EXPECT_EQ(middles[i], i <= kStop ? 1 : 0) << threads << " " << i;
      EXPECT_EQ(seconds[i].load(), i < kStop ? 1 : 0) << threads << " " << i;
    }
  }
}

// A step that throws in any of the three places ends the run with its
// exception, every thread stopped and none left waiting.
TEST(InOrder, AFailureIsRethrownAfterEveryThreadStopped) {
  struct NoState {};
  for (const unsigned threads : {1u, 2u, 4u}) {
    for (const int step : {0, 1, 2}) {
      auto thrower = [&](int which, std::size_t i) {
        if (which == step && i == 250) throw std::runtime_error("row 250");
      };
      EXPECT_THROW(for_each_row_in_order<NoState>(
                       500, threads, [&](NoState&, std::size_t i) { thrower(0, i); },
                       [&](std::size_t i) {
                         thrower(1, i);
                         return true;
                       },
                       [&](NoState&, std::size_t i) { thrower(2, i); }),
                   std::runtime_error)
          << threads << " " << step;
    }
  }
}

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

}  // namespace
}  // namespace veltrane::py

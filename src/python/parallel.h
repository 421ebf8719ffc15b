// Runs the rows of a batch on native threads.
//
// Each call starts its own threads and joins them before returning: there
// is no pool that outlives a call and no state shared between calls.
#pragma once

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace veltrane::py {

// Every core of the machine (at least one).
inline unsigned all_cores() { return std::max(1u, std::thread::hardware_concurrency()); }

// Rows are handed out in blocks: a block of many short rows costs one
// step of the shared counter, and a batch of few rows (a few large texts)
// still gets a block per row, so that every thread has rows to work on.
inline std::size_t rows_per_block(std::size_t count, unsigned threads) {
  constexpr std::size_t kMostRows = 16;
  constexpr std::size_t kBlocksPerThread = 8;  // enough for uneven rows to even out
  return std::clamp<std::size_t>(count / (std::size_t{threads} * kBlocksPerThread), 1, kMostRows);
}

// Calls work(state, i) once for every i in [0, count) on up to `threads`
// threads (the caller's own among them), each thread with a State of its
// own, default made, for all the rows it takes (scratch lists a thread
// fills and empties row after row, allocated once per thread).  Rows are
// handed out in small blocks so that uneven rows still keep every thread
// busy.  The first exception a call throws is rethrown here after every
// thread has stopped; the rows not yet started are then skipped.
template <class State, class Work>
void for_each_row_with(std::size_t count, unsigned threads, Work&& work) {
  const std::size_t block_rows = rows_per_block(count, threads);
  const std::size_t blocks = (count + block_rows - 1) / block_rows;
  const unsigned used = static_cast<unsigned>(std::min<std::size_t>(threads, blocks));
  if (used <= 1) {
    State state;
    for (std::size_t i = 0; i < count; ++i) work(state, i);
    return;
  }
  std::atomic<std::size_t> next_block{0};
  std::atomic<bool> failed{false};
  std::exception_ptr failure;
  std::mutex failure_mutex;
  auto run = [&] {
    try {
      State state;
      for (;;) {
        if (failed.load(std::memory_order_relaxed)) return;
        const std::size_t block = next_block.fetch_add(1, std::memory_order_relaxed);
        if (block >= blocks) return;
        const std::size_t end = std::min(count, (block + 1) * block_rows);
        for (std::size_t i = block * block_rows; i < end; ++i) work(state, i);
      }
    } catch (...) {
      std::lock_guard<std::mutex> lock(failure_mutex);
      if (!failure) failure = std::current_exception();
      failed = true;
    }
  };
  {
    std::vector<std::jthread> helpers;
    helpers.reserve(used - 1);
    for (unsigned t = 1; t < used; ++t) helpers.emplace_back(run);
    run();
  }  // joined here
  if (failure) std::rethrow_exception(failure);
}

// for_each_row_with() for work(i) that needs no state.
template <class Work>
void for_each_row(std::size_t count, unsigned threads, Work&& work) {
  struct NoState {};
  for_each_row_with<NoState>(count, threads, [&](NoState&, std::size_t i) { work(i); });
}

// Calls first(state, i) for every row, with a State of each thread's own
// as in for_each_row_with, then between() once on the caller's thread
// while the others wait, then, when between() returned true, second(i) for
// every row; all on one set of up to `threads` threads.
// Each row's second step runs on the thread that ran its first step, so
// what the first step allocated is freed by the thread that allocated it:
// a thread that frees into another thread's malloc arena takes that
// arena's lock, and two threads doing so at once mostly wait on each
// other.  A failure is handled as in for_each_row; after one, between()
// and the second steps are skipped.
template <class State, class First, class Between, class Second>
void for_each_row_in_two_steps(std::size_t count, unsigned threads, First&& first,
                               Between&& between, Second&& second) {
  const std::size_t block_rows = rows_per_block(count, threads);
  const std::size_t blocks = (count + block_rows - 1) / block_rows;
  const unsigned used = static_cast<unsigned>(std::min<std::size_t>(threads, blocks));
  if (used <= 1) {
    State state;
    for (std::size_t i = 0; i < count; ++i) first(state, i);
    if (!between()) return;
    for (std::size_t i = 0; i < count; ++i) second(i);
    return;
  }
  std::atomic<std::size_t> next_block{0};
  std::atomic<bool> failed{false};
  bool go_on = false;  // written by the caller's thread between the two barriers
  std::exception_ptr failure;
  std::mutex failure_mutex;
  std::barrier<> step(static_cast<std::ptrdiff_t>(used));
  auto fail = [&] {
    std::lock_guard<std::mutex> lock(failure_mutex);
    if (!failure) failure = std::current_exception();
    failed = true;
  };
  auto rows_of = [&](std::size_t block, auto&& work) {
    const std::size_t end = std::min(count, (block + 1) * block_rows);
    for (std::size_t i = block * block_rows; i < end; ++i) work(i);
  };
  auto run = [&](bool is_caller) {
    std::vector<std::size_t> mine;  // the blocks this thread took, in order
    try {
      State state;
      mine.reserve(blocks / used + 1);
      for (;;) {
        if (failed.load(std::memory_order_relaxed)) break;
        const std::size_t block = next_block.fetch_add(1, std::memory_order_relaxed);
        if (block >= blocks) break;
        mine.push_back(block);
        rows_of(block, [&](std::size_t i) { first(state, i); });
      }
    } catch (...) {
      fail();
    }
    step.arrive_and_wait();
    if (is_caller && !failed.load()) {
      try {
        go_on = between();
      } catch (...) {
        fail();
      }
    }
    step.arrive_and_wait();
    if (!go_on || failed.load()) return;
    try {
      for (const std::size_t block : mine) {
        if (failed.load(std::memory_order_relaxed)) return;
        rows_of(block, second);
      }
    } catch (...) {
      fail();
    }
  };
  {
    std::vector<std::jthread> helpers;
    helpers.reserve(used - 1);
    for (unsigned t = 1; t < used; ++t) helpers.emplace_back(run, false);
    run(true);
  }  // joined here
  if (failure) std::rethrow_exception(failure);
}

}  // namespace veltrane::py

// Runs the rows of a batch on native threads.
//
// Each call starts its own threads and joins them before returning: there
// is no pool that outlives a call and no state shared between calls.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <memory>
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

// The hand-over between the threads of for_each_row_in_order: which
// blocks have their first steps done, how far the in_order steps have got,
// and the row they stopped at.  The in_order steps all run on one thread,
// the caller's, so that what they build up (a run's token index) stays in
// one core's cache rather than moving to whichever core ran the last.
class OrderedBlocks {
 public:
  OrderedBlocks(std::size_t blocks, std::size_t rows)
      : blocks_(blocks), ready_(new std::atomic<bool>[blocks]), stop_row_(rows) {
    for (std::size_t b = 0; b < blocks; ++b) ready_[b].store(false, std::memory_order_relaxed);
  }

  // Any thread: the first steps of `block` are done.
  void mark_ready(std::size_t block) {
    ready_[block].store(true, std::memory_order_release);
    readied_.fetch_add(1, std::memory_order_release);
    readied_.notify_one();
  }
  // The ordering thread: runs the in_order steps of every block that is
  // next in order and ready.  run_in_order(block) runs them for one block.
  template <class RunInOrder>
  void order_ready(RunInOrder&& run_in_order) {
    std::size_t next = ordered_.load(std::memory_order_relaxed);
    while (next < blocks_ && ready_[next].load(std::memory_order_acquire) && !failed()) {
      if (!stopped_) run_in_order(next);
      ordered_.store(++next, std::memory_order_release);
      advance();
    }
  }
  // Called by run_in_order at the row whose in_order step said stop.
  void stop_at(std::size_t row) {
    stopped_ = true;
    stop_row_.store(row, std::memory_order_relaxed);  // published by the store of ordered_
  }

  bool all_ordered() const { return ordered_.load(std::memory_order_acquire) >= blocks_; }
  // Whether the in_order steps of `block` are done (or were skipped).
  bool is_ordered(std::size_t block) const {
    return block < ordered_.load(std::memory_order_acquire);
  }
  // Whether row i, of a block that is_ordered, gets its second step.
  bool second_step_runs(std::size_t row) const {
    return row < stop_row_.load(std::memory_order_relaxed);
  }

  // Counts that change whenever blocks become ordered (progress) or ready
  // (readied), and when the run fails; wait_*(seen) sleeps until the count
  // differs from `seen`.
  unsigned progress() const { return progress_.load(std::memory_order_acquire); }
  void wait_for_progress(unsigned seen) const { progress_.wait(seen, std::memory_order_acquire); }
  unsigned readied() const { return readied_.load(std::memory_order_acquire); }
  void wait_for_ready(unsigned seen) const { readied_.wait(seen, std::memory_order_acquire); }

  void fail() {
    failed_.store(true);
    advance();
    readied_.fetch_add(1, std::memory_order_release);
    readied_.notify_all();
  }
  bool failed() const { return failed_.load(std::memory_order_relaxed); }

 private:
  void advance() {
    progress_.fetch_add(1, std::memory_order_release);
    progress_.notify_all();
  }

  std::size_t blocks_;
  std::unique_ptr<std::atomic<bool>[]> ready_;  // first steps done
  std::atomic<std::size_t> ordered_{0};         // blocks before this are through in_order
  bool stopped_ = false;                        // the ordering thread's own
  std::atomic<std::size_t> stop_row_;           // rows from here skip their second steps
  std::atomic<unsigned> progress_{0};
  std::atomic<unsigned> readied_{0};
  std::atomic<bool> failed_{false};
};

// Calls first(state, i) for every row, with a State of each thread's own
// as in for_each_row_with; in_order(i) for every row in row order, each
// once the row's first step is done; and second(state, i) for every row
// once its in_order step is done, with the state its first step had.  All
// on one set of up to `threads` threads.
//
// The in_order steps run on the caller's thread, between its own first
// steps, while the other threads go on with theirs: a run whose rows must
// be numbered in order spends no time with all but one thread waiting.
// Once in_order(i) returns false no further in_order step runs, and the
// second steps of row i and of every row after it are skipped; the first
// steps of all rows still run (a caller may report a fault of a later row
// before one of row i).
//
// Each row's second step runs on the thread that ran its first step, so
// what the first step allocated is freed by the thread that allocated it:
// a thread that frees into another thread's malloc arena takes that
// arena's lock, and two threads doing so at once mostly wait on each
// other.  The first exception a step throws is rethrown here after every
// thread has stopped; the steps not yet started are then skipped.
template <class State, class First, class InOrder, class Second>
void for_each_row_in_order(std::size_t count, unsigned threads, First&& first, InOrder&& in_order,
                           Second&& second) {
  const std::size_t block_rows = rows_per_block(count, threads);
  const std::size_t blocks = (count + block_rows - 1) / block_rows;
  const unsigned used = static_cast<unsigned>(std::min<std::size_t>(threads, blocks));
  if (used <= 1) {
    State state;
    bool going = true;
    for (std::size_t i = 0; i < count; ++i) {
      first(state, i);
      going = going && in_order(i);
      if (going) second(state, i);
    }
    return;
  }
  OrderedBlocks order(blocks, count);
  std::atomic<std::size_t> next_block{0};
  std::exception_ptr failure;
  std::mutex failure_mutex;
  auto fail = [&] {
    {
      std::lock_guard<std::mutex> lock(failure_mutex);
      if (!failure) failure = std::current_exception();
    }
    order.fail();
  };
  auto rows_of = [&](std::size_t block, auto&& work) {
    const std::size_t end = std::min(count, (block + 1) * block_rows);
    for (std::size_t i = block * block_rows; i < end; ++i) work(i);
  };
  auto run_in_order = [&](std::size_t block) {
    const std::size_t end = std::min(count, (block + 1) * block_rows);
    for (std::size_t i = block * block_rows; i < end; ++i) {
      if (!in_order(i)) return order.stop_at(i);
    }
  };
  auto run = [&](bool orders) {
    std::vector<std::size_t> mine;  // blocks this thread took, not yet through their second steps
    std::size_t written = 0;        // of mine
    try {
      State state;
      auto write_ready = [&] {
        for (; written < mine.size() && order.is_ordered(mine[written]); ++written) {
          if (order.failed()) return;
          rows_of(mine[written], [&](std::size_t i) {
            if (order.second_step_runs(i)) second(state, i);
          });
        }
      };
      for (;;) {
        if (order.failed()) return;
        const std::size_t block = next_block.fetch_add(1, std::memory_order_relaxed);
        if (block >= blocks) break;
        mine.push_back(block);
        rows_of(block, [&](std::size_t i) { first(state, i); });
        order.mark_ready(block);
        if (orders) order.order_ready(run_in_order);
        write_ready();
      }
      // Every block is taken.  The caller's thread orders the blocks the
      // others still finish; each thread then writes the rest of its own.
      while (orders && !order.all_ordered() && !order.failed()) {
        const unsigned seen = order.readied();
        order.order_ready(run_in_order);
        write_ready();
        if (!order.all_ordered()) order.wait_for_ready(seen);
      }
      while (written < mine.size() && !order.failed()) {
        const unsigned seen = order.progress();
        write_ready();
        if (written < mine.size()) order.wait_for_progress(seen);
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

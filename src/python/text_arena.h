// TextArena: texts copied one after another into blocks that never move.
//
// A batch keeps the masked text of every changed row until it builds its
// output.  Kept as a string of its own, each row would cost an allocation
// on the thread that masked it and a free, row after row, on the thread
// that frees the batch (into the other threads' malloc arenas, whose
// chunks it has to bring back into its cache one by one).  An arena per
// writing thread makes a row's text one copy into the current block, and
// freeing the batch's texts a matter of a few blocks.
//
// Invariant: every view keep() returned stays valid while the arena lives:
// blocks_ only grows, and the bytes of a block below free_ are never
// written again.
#pragma once

#include <cstddef>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace veltrane::py {

class TextArena {
 public:
  TextArena() = default;
  TextArena(const TextArena&) = delete;
  TextArena& operator=(const TextArena&) = delete;

  // A copy of `text` that lives as long as the arena.
  std::string_view keep(std::string_view text) {
    if (text.empty()) return std::string_view("", 0);
    if (text.size() > left_) {
      if (text.size() > kBlockBytes / 4) return copy_into(new_block(text.size()), text);
      free_ = new_block(kBlockBytes);
      left_ = kBlockBytes;
    }
    const std::string_view kept = copy_into(free_, text);
    free_ += text.size();
    left_ -= text.size();
    return kept;
  }

 private:
  // Large enough that blocks are few, small enough that a batch of a few
  // short rows holds little; a text above a quarter of it gets a block of
  // its own, so that the open block is not left mostly unused.
  static constexpr std::size_t kBlockBytes = 256 * 1024;

  char* new_block(std::size_t bytes) {
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(bytes));
    return blocks_.back().get();
  }
  static std::string_view copy_into(char* at, std::string_view text) {
    std::memcpy(at, text.data(), text.size());
    return std::string_view(at, text.size());
  }

  std::vector<std::unique_ptr<char[]>> blocks_;
  char* free_ = nullptr;  // the open block's first unwritten byte
  std::size_t left_ = 0;  // bytes from free_ to the open block's end
};

// The arenas of one batch: each thread that keeps texts adds one of its
// own, so keeping a text takes no lock.
class TextArenas {
 public:
  // A new arena for the calling thread; safe from any thread.
  TextArena& add() {
    std::lock_guard<std::mutex> lock(mutex_);
    return arenas_.emplace_back();
  }

 private:
  std::mutex mutex_;
  std::deque<TextArena> arenas_;  // a deque: adding never moves an arena
};

}  // namespace veltrane::py

// RuleName and RuleList: the names of the normalization rules behind one
// segment, source range or finding.
//
// A segment made by a pass carries exactly one rule and a composed segment
// rarely more than three, while a map of a large text holds millions of
// segments.  A list of up to kInline names therefore lives inside the
// object: building, composing and copying maps allocates nothing per
// segment.  Longer lists (arbitrary maps made from Python can carry any
// number of rules) move to one heap block.
//
// Invariant: size_ <= capacity_; names [0, size_) live in inline_ while
// capacity_ == kInline, and in heap_ (which holds capacity_ names)
// otherwise.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string_view>

namespace veltrane {

// A rule name such as "fold.fullwidth".  The characters live for the whole
// process (program constants, or strings interned by the Python layer), so
// a rule name is copied as a view and never as text.
using RuleName = std::string_view;

class RuleList {
 public:
  static constexpr std::size_t kInline = 2;

  using value_type = RuleName;
  using iterator = RuleName*;
  using const_iterator = const RuleName*;

  RuleList() = default;
  RuleList(std::initializer_list<RuleName> names) {
    reserve(names.size());
    for (const RuleName name : names) push_back(name);
  }
  RuleList(const RuleList& other) {
    if (other.size_ <= kInline) {
      copy_inline(other.data());
    } else {
      reserve(other.size_);
      std::copy(other.begin(), other.end(), data());
    }
    size_ = other.size_;
  }
  RuleList(RuleList&& other) noexcept { take(other); }
  RuleList& operator=(const RuleList& other) {
    if (this != &other) {
      RuleList copy(other);
      *this = std::move(copy);
    }
    return *this;
  }
  RuleList& operator=(RuleList&& other) noexcept {
    if (this != &other) {
      heap_.reset();
      take(other);
    }
    return *this;
  }
  ~RuleList() = default;

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  RuleName* begin() { return data(); }
  RuleName* end() { return data() + size_; }
  const RuleName* begin() const { return data(); }
  const RuleName* end() const { return data() + size_; }
  const RuleName& operator[](std::size_t index) const { return data()[index]; }

  void push_back(RuleName name) {
    if (size_ == capacity_) reserve(static_cast<std::size_t>(capacity_) * 2);
    data()[size_++] = name;
  }

  // Keeps the first `count` names, or adds empty names up to `count`.
  void resize(std::size_t count) {
    reserve(count);
    std::fill(data() + std::min<std::size_t>(size_, count), data() + count, RuleName());
    size_ = static_cast<std::uint32_t>(count);
  }
  void clear() { size_ = 0; }

  // Room for `count` names without another allocation.
  void reserve(std::size_t count) {
    if (count <= capacity_) return;
    auto block = std::make_unique<RuleName[]>(count);
    std::copy(begin(), end(), block.get());
    heap_ = std::move(block);
    capacity_ = static_cast<std::uint32_t>(count);
  }

  bool operator==(const RuleList& other) const {
    return std::equal(begin(), end(), other.begin(), other.end());
  }

 private:
  RuleName* data() { return capacity_ == kInline ? inline_ : heap_.get(); }
  const RuleName* data() const { return capacity_ == kInline ? inline_ : heap_.get(); }

  // Copies kInline names from `names` into the inline room.  A list of a
  // few names is copied with every segment that moves, so the copy is of a
  // fixed size, which compiles to a few moves rather than a call (names
  // past a list's size are copied too, and never read).
  void copy_inline(const RuleName* names) { std::copy_n(names, kInline, inline_); }

  // Moves `other`'s names here (this holds no heap block) and empties it.
  void take(RuleList& other) {
    size_ = other.size_;
    capacity_ = other.capacity_;
    if (other.capacity_ == kInline) {
      copy_inline(other.inline_);
    } else {
      heap_ = std::move(other.heap_);
    }
    other.size_ = 0;
    other.capacity_ = kInline;
  }

  std::uint32_t size_ = 0;
  std::uint32_t capacity_ = kInline;
  RuleName inline_[kInline];
  std::unique_ptr<RuleName[]> heap_;
};

}  // namespace veltrane

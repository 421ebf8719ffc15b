// RuleName and RuleList: the names of the normalization rules behind one
// segment, source range or finding.
//
// A segment made by a pass carries exactly one rule, and about one composed
// segment in twenty-five carries two or more, while a map of a large text
// holds millions of segments.  A list of one name therefore lives inside
// the object, in the room of the pointer a longer list needs: building and
// composing maps allocates nothing for almost every segment, and a segment
// stays small (the size of a segment is most of the memory a map takes).
// Longer lists (arbitrary maps made from Python can carry any number of
// rules) move to one heap block.
//
// Invariant: size_ <= capacity() == 1 << capacity_shift_; while
// capacity_shift_ == 0 the name, if any, lives in inline_ (the union's
// active member); otherwise heap_ is the active member and owns a block of
// capacity() names holding [0, size_).  Heap blocks come in powers of two,
// so that the capacity fits a byte: the list's last three bytes are padding,
// which a segment fills with its own small fields (see Segment).
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace veltrane {

// A rule name such as "fold.fullwidth".  The characters live for the whole
// process (program constants, or strings interned by the Python layer), so
// a rule name is copied as a view and never as text.
using RuleName = std::string_view;

class RuleList {
 public:
  static constexpr std::size_t kInline = 1;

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
      inline_ = other.data()[0];  // names past the size are never read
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
      release();
      take(other);
    }
    return *this;
  }
  ~RuleList() { release(); }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  RuleName* begin() { return data(); }
  RuleName* end() { return data() + size_; }
  const RuleName* begin() const { return data(); }
  const RuleName* end() const { return data() + size_; }
  const RuleName& operator[](std::size_t index) const { return data()[index]; }

  void push_back(RuleName name) {
    if (size_ == capacity()) reserve(capacity() * 2);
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
    if (count <= capacity()) return;
    const auto shift = static_cast<std::uint8_t>(std::bit_width(count - 1));  // count >= 2
    auto* block = new RuleName[std::size_t{1} << shift];
    std::copy(begin(), end(), block);
    release();
    heap_ = block;
    capacity_shift_ = shift;
  }

  bool operator==(const RuleList& other) const {
    return std::equal(begin(), end(), other.begin(), other.end());
  }

 private:
  std::size_t capacity() const { return std::size_t{1} << capacity_shift_; }
  bool on_heap() const { return capacity_shift_ != 0; }
  RuleName* data() { return on_heap() ? heap_ : &inline_; }
  const RuleName* data() const { return on_heap() ? heap_ : &inline_; }

  // Frees the heap block, if any; the list is then to be refilled.
  void release() {
    if (on_heap()) delete[] heap_;
  }

  // Moves `other`'s names here (this holds no heap block) and empties it.
  void take(RuleList& other) {
    size_ = other.size_;
    capacity_shift_ = other.capacity_shift_;
    if (other.on_heap()) {
      heap_ = other.heap_;
    } else {
      inline_ = other.inline_;
    }
    other.size_ = 0;
    other.capacity_shift_ = 0;
    other.inline_ = RuleName();
  }

  union {
    RuleName inline_{};
    RuleName* heap_;
  };
  std::uint32_t size_ = 0;
  std::uint8_t capacity_shift_ = 0;  // log2 of the capacity; 0: the inline name
};

}  // namespace veltrane

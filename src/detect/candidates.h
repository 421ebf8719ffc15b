// Candidate readings of one digit run.
#pragma once

#include <array>
#include <optional>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "detect/checksum.h"
#include "detect/context.h"
#include "detect/entity.h"
#include "error/precondition.h"

namespace veltrane {

// One reading of a digit run.  All views point at program constants.
struct Candidate {
  ChecksumResult checksum;
  std::string_view rule;         // e.g. "phone.mobile_11"
  CueTable cues;                 // the table searched around the run
  float base = 0.0f;             // score before checksum, context and cost
  bool needs_context = false;    // rejected unless context reaches min_context
  Certainty max_certainty = Certainty::Possible;  // reached when check digits pass
  EntityKind entity = EntityKind::Resident;
};

// The readings of one run, at most three, held in place; one list serves
// run after run.
class Readings {
 public:
  // Three by length and prefix, and an international phone reading.
  static constexpr std::size_t kCapacity = 4;

  const Candidate* begin() const { return list_.data(); }
  const Candidate* end() const { return list_.data() + size_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void clear() { size_ = 0; }
  // Precondition: fewer than kCapacity readings so far.
  void push_back(const Candidate& candidate) {
    require(size_ < kCapacity, "Readings::push_back: more than four readings");
    list_[size_++] = candidate;
  }

 private:
  std::array<Candidate, kCapacity> list_;
  std::size_t size_ = 0;  // list_[0 .. size_) are the readings
};

// The phone reading of a run written with the country code 82 in front of
// a national number (821012345678, 8223456789), or nothing.  The driver asks
// for it only where the writing shows a country code: a "+" before the run,
// or 82 written as a group of its own.  A written "+" raises its base.
std::optional<Candidate> international_phone(const DigitSequence& digits, bool plus_written);

// Every reading the run's length and shape allow, in a fixed order that
// breaks score ties (earlier wins).  At most three.
std::vector<Candidate> candidates(const DigitSequence& digits);
// The same readings into `list` (emptied first), without allocating.
void readings(const DigitSequence& digits, Readings& list);

// Whether a run of `length` positions can have any reading at all (6, or 8
// to 19); callers skip converting runs that cannot.
bool has_readings(std::size_t length);

// The run written back as text: a digit as itself, a masked position as "*".
std::string as_text(const DigitSequence& digits);

}  // namespace veltrane

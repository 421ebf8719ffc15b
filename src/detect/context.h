// Context cues: Korean words near a candidate that support (or, for the
// business list, veto) a reading.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "detect/entity.h"
#include "span/simd_level.h"
#include "span/span.h"

namespace veltrane {

struct Cue {
  std::string_view word;
  float weight;
};

using CueTable = std::span<const Cue>;

// One cue word found near a span.
struct ContextHit {
  std::string_view cue;     // points into a constant table
  std::uint32_t distance;   // characters between the cue and the span
  float weight;             // table weight after distance decay
  bool operator==(const ContextHit&) const = default;
};

// The cue table of an entity kind (empty for e-mail).
CueTable cue_table(EntityKind kind);
// The 25 words naming numbers that are not personal identifiers.
CueTable business_cues();

namespace context {
// Hits of `cues` within `window` characters on either side of `span` (byte
// offsets of `text` used), sorted by weight descending, then cue.
std::vector<ContextHit> find(std::string_view text, const Span& span, std::uint32_t window,
                             CueTable cues);

// Sum of the hits' weights in list order, capped at 1.5.
float weight_sum(const std::vector<ContextHit>& hits);

// At most this many built-in cues, and at most this many in one table.
inline constexpr std::size_t kMaxBuiltInCues = 128;
inline constexpr std::size_t kMaxTableCues = 32;

// The built-in cue words indexed by their first character (defined with the
// tables).  Every table of cue_table() and business_cues() is a slice of
// `cues`, so a cue's position there names it whatever table it is reached
// through.
struct CueIndex {
  // Key of a first character: an ASCII byte b is key b, the Hangul syllable
  // U+AC00 + n is key 128 + n.  Built-in words start with nothing else.
  static constexpr std::size_t kKeys = 128 + 11172;

  CueTable cues;
  // Bit k set when some word starts with the character of key k: a small
  // first test that stays in the cache.
  std::array<std::uint64_t, (kKeys + 63) / 64> has_key;
  // 0 when no word starts with the key's character, else its group g >= 1:
  // the positions in `cues` of the words starting so are
  // by_group[group_begin[g]] .. by_group[group_begin[g + 1] - 1].
  std::array<std::uint8_t, kKeys> group_of_key;
  std::array<std::uint8_t, kMaxBuiltInCues + 2> group_begin;
  std::array<std::uint8_t, kMaxBuiltInCues> by_group;
  // A coarser first test, read a block at a time (cue_start_search.h).
  // Bit (b0 - 0xEA) * 64 + (b1 & 0x3F) of syllable_start_bits is set when
  // some word's first syllable is encoded as b0 b1 and a third byte; bit b
  // of ascii_start_bits when some word starts with the ASCII byte b.  Bit n
  // of a table is bit n % 8 of its byte n / 8.
  std::array<std::uint8_t, 32> syllable_start_bits;
  std::array<std::uint8_t, 16> ascii_start_bits;
  // The same for second characters: bit (b0 - 0xEA) * 64 + (b1 & 0x3F) of
  // second_syllable_bits is set when some word that starts with a syllable
  // has a second syllable encoded as b0 b1 and a third byte.  Every such
  // word has one (the tables check it).
  std::array<std::uint8_t, 32> second_syllable_bits;
  // The exact test that follows it for a syllable: bit (b2 & 0x3F) of entry
  // (b0 - 0xEA) * 64 + (b1 & 0x3F) is set when some word's first syllable
  // is encoded as b0 b1 b2.
  std::array<std::uint64_t, 256> syllable_third_bits;
};
const CueIndex& cue_index();

// The cue words found on both sides of one span: the nearest occurrence of
// each built-in word, found in one search for all tables, from which the
// hits of each table are read off.  hits(cues) equals find(text, span,
// window, cues) for any table, built-in or not (other tables are searched
// on demand).
//
// Invariant: distance_[i] is set (the distance of the nearest occurrence of
// cue i of the index) exactly when bit i of found_ is; the other entries are
// never read.  `text` must outlive the object.
class Surroundings {
 public:
  // Searches the two windows of `span` (only its byte offsets are used).
  Surroundings(std::string_view text, const Span& span, std::uint32_t window);

  std::vector<ContextHit> hits(CueTable cues) const;
  // weight_sum(hits(cues)) without building the list.
  float weight(CueTable cues) const;

 private:
  friend class Sweep;
  struct Ranked;  // a hit of a built-in table before it becomes a ContextHit

  Surroundings(std::string_view text, const Span& span, std::uint32_t window,
               const CueIndex& index);
  void note(std::size_t cue, std::uint32_t distance);
  bool is_indexed(CueTable cues) const;
  // No built-in cue word was found on either side.
  bool none_found() const {
    return std::all_of(found_.begin(), found_.end(), [](std::uint64_t bits) { return bits == 0; });
  }
  std::size_t rank(CueTable cues, Ranked* out) const;
  std::vector<ContextHit> search(CueTable cues) const;

  const CueIndex& index_;
  std::string_view text_;
  std::size_t span_start_ = 0;
  std::size_t span_end_ = 0;
  std::uint32_t window_ = 0;
  std::array<std::uint64_t, kMaxBuiltInCues / 64> found_{};
  std::array<std::uint32_t, kMaxBuiltInCues> distance_;
};

// The lists of a Sweep.  A caller that sweeps many texts one after another
// (a batch worker) keeps one SweepLists for all of them, so the lists are
// allocated once and only emptied between texts.
class SweepLists {
 public:
  SweepLists() = default;

 private:
  friend class Sweep;
  struct Occurrence {
    std::uint32_t byte;   // where it starts
    std::uint32_t chars;  // character starts before it
  };
  // The occurrences of one cue word.  All have the word's length, so their
  // ends are in the same order as their starts.
  struct Track {
    std::size_t cue = 0;
    std::vector<Occurrence> found;
    std::size_t passed = 0;  // found[0, passed) end by the latest span start
    std::size_t right = 0;   // found[right] is the first to start at or after the latest span end
    bool active = true;      // listed in `active`
  };
  // Tracks only for the cues a text holds: a short message holds a few of
  // the built-in cues, and a track for every one of them would cost more
  // to make and free than the whole sweep.  Tracks from `used` on belong to
  // no sweep; they keep their room for the next.
  std::vector<Track> tracks;
  std::size_t used = 0;
  // The tracks a window may still reach, in no particular order: a track
  // whose occurrences all lie out of reach behind a span is dropped from it
  // (spans only move on) and comes back with its next occurrence, so each
  // span looks only at the cues near it.
  std::vector<std::uint8_t> active;
};

// The surroundings of many spans of one text, taken in order: each
// character of the text is examined for cue words at most once, however
// much the windows of neighbouring spans overlap, and each span then costs
// one look per cue word seen so far, however many occurrences its windows
// hold.  The whole sweep is linear in the text plus the spans, whatever the
// window (for texts of well-formed UTF-8; elsewhere the right end of each
// window is found by walking it).  around(span) gives what
// Surroundings(text, span, window) gives.
//
// Preconditions: the spans passed to around() have non-decreasing byte
// starts, and their character offsets count the character starts (bytes
// that are not UTF-8 continuation bytes) before their byte offsets, as the
// scanners' spans do.
//
// Invariants: pos_ is a byte offset and chars_ the number of character
// starts before it.  Every character start from the first one that a window
// of the spans to come can reach up to pos_ has been examined, and the
// occurrences of each cue found there are in the track of that cue, in text
// order, after at most one that lies before them all.  lists_.tracks[0,
// lists_.used) holds one track for each cue found so far, in the order the
// cues were first found, and track_of_[cue] is the index of its track
// (kNoTrack for a cue not yet found).  lists_.active lists every track whose
// `active` is set, once, and every track not listed is out of reach of the
// spans to come.  When set, end_pos_ is a character start and end_chars_
// the number of character starts before it.
class Sweep {
 public:
  // The lists of the sweep are its own, or `lists`, which a caller keeps
  // for the sweeps of many texts, one after another.
  Sweep(std::string_view text, std::uint32_t window);
  // `walks_on_leads`, when given, is where sweeps of the same text share
  // whether it walks on its lead bytes (-1 while not yet known), so that
  // the text is checked once for all of them.
  Sweep(std::string_view text, std::uint32_t window, SweepLists& lists,
        int* walks_on_leads = nullptr);
  Sweep(const Sweep&) = delete;
  Sweep& operator=(const Sweep&) = delete;

  Surroundings around(const Span& span);

 private:
  using Occurrence = SweepLists::Occurrence;
  using Track = SweepLists::Track;
  static constexpr std::uint8_t kNoTrack = 0xFF;
  static constexpr std::size_t kFirstTracks = 4;
  static_assert(kMaxBuiltInCues < kNoTrack);

  // The track of a cue first found now: the next of the lists, emptied
  // (its room kept), or a new one.
  std::uint8_t new_track(std::size_t cue);

  std::size_t right_end(std::size_t span_end, std::uint64_t end_chars);
  bool may_start_word(std::size_t at) const;
  void examine_up_to(std::size_t end);
  // False when no window of this span or a later one can reach the track's
  // occurrences (until a new one is found).
  bool note_nearest(Track& track, Surroundings& result, std::size_t span_start,
                    std::size_t span_end, std::size_t window_end, std::uint64_t start_chars,
                    std::uint64_t end_chars, std::uint64_t count);

  const CueIndex& index_;
  simd::Level level_;  // of the block filter
  std::string_view text_;
  std::uint32_t window_;
  std::size_t pos_ = 0;
  std::uint64_t chars_ = 0;
  SweepLists own_lists_;  // unless the caller keeps them
  SweepLists& lists_;
  std::array<std::uint8_t, kMaxBuiltInCues> track_of_;
  std::size_t last_span_end_ = 0;
  // The right end of the latest window, found by walking on from the one
  // before; only in well-formed UTF-8 (checked once, when first needed).
  int own_well_formed_ = -1;  // -1 not yet known, else 0 or 1
  int* well_formed_;          // own_well_formed_, or the caller's
  std::size_t end_pos_ = 0;
  std::uint64_t end_chars_ = 0;
};
}  // namespace context

}  // namespace veltrane

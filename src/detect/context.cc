// Context cues around a span.
//
// The windows are searched once for the words of every built-in table: at
// each character start, the words starting with that character (found
// through the index of first characters) are compared in full, and each
// word keeps its nearest occurrence.  An occurrence further from the span
// always has a larger distance, so the nearest occurrence on either side is
// the last one on the left and the first one on the right, exactly the
// occurrences a search per word finds.  Every built-in word starts at a
// character start (an ASCII byte or the lead byte of a Hangul syllable), so
// looking only there loses no occurrence, even in text that is not valid
// UTF-8.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>

#include "detect/context.h"
#include "detect/cue_start_search.h"
#include "span/char_count.h"
#include "span/utf8.h"
#include "span/utf8_structure.h"

namespace veltrane::context {
namespace {

bool is_lead(unsigned char byte) { return utf8::is_lead_byte(byte); }

// utf8::sequence_length by the high four bits of a byte, without branches:
// the lengths of mixed Hangul and ASCII text are unpredictable.
constexpr unsigned char kSequenceLength[16] = {1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 3, 4};

// Byte offset of the start of the `count`-th character before `pos`
// (stopping at the start of the text).
std::size_t step_back(std::string_view text, std::size_t pos, std::uint32_t count) {
  if (count >= pos) return 0;  // every step moves back at least one byte
  // Eight bytes at a time while they hold fewer character starts than are
  // still to pass: a step ends on a character start, so walking through
  // them would end each of their steps inside them, and the next step
  // leaves them as a step from their first byte would.  (A dense text asks
  // for a window's left end at every candidate.)
  while (pos >= 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + pos - 8, 8);
    const std::uint32_t starts = 8 - continuations_in_word(word);
    if (starts >= count) break;
    pos -= 8;
    count -= starts;
  }
  for (std::uint32_t k = 0; k < count && pos > 0; ++k) {
    --pos;
    while (pos > 0 && !is_lead(static_cast<unsigned char>(text[pos]))) --pos;
  }
  return pos;
}

// Byte offset just past the `count`-th character from `pos` (stopping at the
// end of the text).
std::size_t step_forward(std::string_view text, std::size_t pos, std::uint32_t count) {
  if (pos >= text.size() || count >= text.size() - pos) return text.size();  // likewise
  for (std::uint32_t k = 0; k < count && pos < text.size(); ++k) {
    pos += kSequenceLength[static_cast<unsigned char>(text[pos]) >> 4];
  }
  return std::min(pos, text.size());
}

// The number of set bits, inline: built for any x86-64 CPU, std::popcount
// is a call into the compiler's runtime.
std::uint32_t bit_count(std::uint32_t v) {
  v = v - ((v >> 1) & 0x55555555u);
  v = (v & 0x33333333u) + ((v >> 2) & 0x33333333u);
  return (((v + (v >> 4)) & 0x0F0F0F0Fu) * 0x01010101u) >> 24;
}

// The left window holds at least one character, even for window 0.
std::uint32_t left_count(std::uint32_t window) { return std::max<std::uint32_t>(window, 1); }

// Whether a[0, size) and b[0, size) hold the same bytes.  Cue words are a
// few bytes long and a candidate mostly differs in its first byte compared,
// which a loop finds sooner than a call to memcmp.
bool same_bytes(const char* a, const char* b, std::size_t size) {
  for (std::size_t k = 0; k < size; ++k) {
    if (a[k] != b[k]) return false;
  }
  return true;
}

// Calls found(cue) for every indexed word that occurs at `pos` and ends by
// `limit`.
template <class Found>
void match_at(const CueIndex& index, std::string_view text, std::size_t pos, std::size_t limit,
              Found found) {
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
  const unsigned char b0 = byte(pos);
  std::size_t key = b0;
  std::size_t keyed_bytes = 1;  // bytes of the text that the key fixes
  if (b0 >= 0x80) {
    // Hangul syllables U+AC00..U+D7A3 are EA B0 80 .. ED 9E A3.
    if (b0 < 0xEA || b0 > 0xED || limit - pos < 3) return;
    const unsigned char b1 = byte(pos + 1);
    const unsigned char b2 = byte(pos + 2);
    if ((b1 & 0xC0) != 0x80 || (b2 & 0xC0) != 0x80) return;
    const std::uint32_t cp = ((b0 & 0x0Fu) << 12) | ((b1 & 0x3Fu) << 6) | (b2 & 0x3Fu);
    if (cp < 0xAC00 || cp > 0xD7A3) return;
    key = 128 + (cp - 0xAC00);
    keyed_bytes = 3;
  }
  if ((index.has_key[key / 64] >> (key % 64) & 1) == 0) return;
  const std::size_t group = index.group_of_key[key];
  for (std::size_t k = index.group_begin[group]; k < index.group_begin[group + 1]; ++k) {
    const std::size_t cue = index.by_group[k];
    const std::string_view word = index.cues[cue].word;
    if (word.size() > limit - pos) continue;
    if (same_bytes(text.data() + pos + keyed_bytes, word.data() + keyed_bytes,
                   word.size() - keyed_bytes)) {
      found(cue);
    }
  }
}

// Heavier first; equal weights (and NaN, which compares with nothing) by
// word, byte-wise ascending.
bool ranks_before(float weight_a, std::string_view word_a, float weight_b,
                  std::string_view word_b) {
  if (weight_a > weight_b) return true;
  if (weight_b > weight_a) return false;
  return word_a < word_b;
}

// Stable insertion sort: a hit list holds at most one hit per cue (a few
// entries), and unlike std::stable_sort this allocates nothing and stays
// well defined even when NaN weights make the order non-transitive.
template <class Hit, class WordOf>
void sort_hits(Hit* hits, std::size_t size, WordOf word_of) {
  for (std::size_t i = 1; i < size; ++i) {
    const Hit hit = hits[i];
    std::size_t j = i;
    while (j > 0 && ranks_before(hit.weight, word_of(hit), hits[j - 1].weight,
                                 word_of(hits[j - 1]))) {
      hits[j] = hits[j - 1];
      --j;
    }
    hits[j] = hit;
  }
}

float decayed_weight(float table_weight, std::uint32_t distance) {
  const float spread = static_cast<float>(distance) * 0.125f;
  const float denominator = spread + 1.0f;
  const float decay = 1.0f / denominator;
  const float weight = table_weight * decay;
  return weight;
}

// Sum in list order, capped at 1.5; written so that a NaN sum passes
// through uncapped.
template <class Hit>
float capped_sum(const Hit* hits, std::size_t size) {
  float sum = 0.0f;
  for (std::size_t i = 0; i < size; ++i) sum = sum + hits[i].weight;
  return sum > 1.5f ? 1.5f : sum;
}

}  // namespace

struct Surroundings::Ranked {
  const Cue* cue;
  std::uint32_t distance;
  float weight;
};

Surroundings::Surroundings(std::string_view text, const Span& span, std::uint32_t window,
                           const CueIndex& index)
    : index_(index), text_(text), window_(window) {
  // Spans come from scanning `text`; clamping only keeps a stray span from
  // reading outside it.
  span_start_ = std::min<std::size_t>(span.byte_start, text.size());
  span_end_ = std::clamp<std::size_t>(span.byte_end, span_start_, text.size());
}

Surroundings::Surroundings(std::string_view text, const Span& span, std::uint32_t window)
    : Surroundings(text, span, window, cue_index()) {
  // Left: walk back from the span start, counting characters (the distance
  // of an occurrence starting here), up to the start of the window's first
  // character.
  const std::uint32_t count = left_count(window);
  std::size_t pos = span_start_;
  std::uint32_t chars = 0;
  while (pos > 0 && chars < count) {
    --pos;
    if (!is_lead(static_cast<unsigned char>(text[pos]))) continue;
    ++chars;
    match_at(index_, text, pos, span_start_, [&](std::size_t cue) { note(cue, chars); });
  }

  // Right: the distance of an occurrence is the number of characters before
  // it.
  const std::size_t right_end = step_forward(text, span_end_, window);
  chars = 0;
  for (pos = span_end_; pos < right_end; ++pos) {
    if (!is_lead(static_cast<unsigned char>(text[pos]))) continue;
    match_at(index_, text, pos, right_end, [&](std::size_t cue) { note(cue, chars); });
    ++chars;
  }
}

void Surroundings::note(std::size_t cue, std::uint32_t distance) {
  std::uint64_t& word = found_[cue / 64];
  const std::uint64_t bit = std::uint64_t{1} << (cue % 64);
  if ((word & bit) == 0) {
    word |= bit;
    distance_[cue] = distance;
  } else if (distance < distance_[cue]) {
    distance_[cue] = distance;
  }
}

bool Surroundings::is_indexed(CueTable cues) const {
  const std::less<const Cue*> before;
  const Cue* const first = index_.cues.data();
  const Cue* const last = first + index_.cues.size();
  return cues.size() <= kMaxTableCues && !before(cues.data(), first) &&
         !before(last, cues.data() + cues.size());
}

// The hits of an indexed table, sorted, into `out` (kMaxTableCues entries);
// returns how many.
std::size_t Surroundings::rank(CueTable cues, Ranked* out) const {
  const std::size_t first = static_cast<std::size_t>(cues.data() - index_.cues.data());
  std::size_t size = 0;
  // The found cues of the table, in table order: the set bits of found_
  // from `first` on, a word at a time.
  for (std::size_t cue = first; cue < first + cues.size();) {
    const std::size_t word_end = std::min(first + cues.size(), (cue / 64 + 1) * 64);
    std::uint64_t bits = found_[cue / 64] >> (cue % 64);
    if (word_end - cue < 64) bits &= (std::uint64_t{1} << (word_end - cue)) - 1;
    for (; bits != 0; bits &= bits - 1) {
      const std::size_t k = cue + static_cast<std::size_t>(std::countr_zero(bits)) - first;
      const std::uint32_t distance = distance_[first + k];
      out[size++] = Ranked{&cues[k], distance, decayed_weight(cues[k].weight, distance)};
    }
    cue = word_end;
  }
  sort_hits(out, size, [](const Ranked& hit) { return hit.cue->word; });
  return size;
}

std::vector<ContextHit> Surroundings::hits(CueTable cues) const {
  if (cues.empty()) return {};
  if (!is_indexed(cues)) return search(cues);
  if (none_found()) return {};
  Ranked ranked[kMaxTableCues];
  const std::size_t size = rank(cues, ranked);
  std::vector<ContextHit> hits;
  hits.reserve(size);
  for (std::size_t k = 0; k < size; ++k) {
    hits.push_back(ContextHit{ranked[k].cue->word, ranked[k].distance, ranked[k].weight});
  }
  return hits;
}

float Surroundings::weight(CueTable cues) const {
  if (cues.empty()) return 0.0f;
  if (!is_indexed(cues)) return weight_sum(search(cues));
  // Most numbers stand far from any cue word (in logs, nearly all): a
  // candidate then asks for the weights of several tables of an empty list.
  if (none_found()) return 0.0f;
  Ranked ranked[kMaxTableCues];
  const std::size_t size = rank(cues, ranked);
  return capped_sum(ranked, size);
}

// A table outside the index: each word is searched on its own.
std::vector<ContextHit> Surroundings::search(CueTable cues) const {
  const std::size_t left_start = step_back(text_, span_start_, left_count(window_));
  const std::size_t right_end = step_forward(text_, span_end_, window_);
  const std::string_view left = text_.substr(left_start, span_start_ - left_start);
  const std::string_view right = text_.substr(span_end_, right_end - span_end_);
  std::vector<ContextHit> hits;
  for (const Cue& cue : cues) {
    if (cue.word.empty()) continue;
    bool found = false;
    std::uint32_t distance = 0;
    if (const std::size_t at = left.rfind(cue.word); at != std::string_view::npos) {
      found = true;
      distance = count_chars(left.substr(at));
    }
    if (const std::size_t at = right.find(cue.word); at != std::string_view::npos) {
      const std::uint32_t right_distance = count_chars(right.substr(0, at));
      distance = found ? std::min(distance, right_distance) : right_distance;
      found = true;
    }
    if (!found) continue;
    if (hits.empty()) hits.reserve(cues.size());
    hits.push_back(ContextHit{cue.word, distance, decayed_weight(cue.weight, distance)});
  }
  sort_hits(hits.data(), hits.size(), [](const ContextHit& hit) { return hit.cue; });
  return hits;
}

Sweep::Sweep(std::string_view text, std::uint32_t window) : Sweep(text, window, own_lists_) {}

Sweep::Sweep(std::string_view text, std::uint32_t window, SweepLists& lists, int* walks_on_leads)
    : index_(cue_index()),
      level_(simd::active_level()),
      text_(text),
      window_(window),
      lists_(lists),
      well_formed_(walks_on_leads != nullptr ? walks_on_leads : &own_well_formed_) {
  track_of_.fill(kNoTrack);
  lists_.used = 0;
  lists_.active.clear();
}

std::uint8_t Sweep::new_track(std::size_t cue) {
  // A text that holds one cue mostly holds a few: room for them at once,
  // not one regrowth each.
  if (lists_.tracks.empty()) {
    lists_.tracks.reserve(kFirstTracks);
    lists_.active.reserve(kFirstTracks);
  }
  if (lists_.used == lists_.tracks.size()) lists_.tracks.emplace_back();
  Track& track = lists_.tracks[lists_.used];
  track.cue = cue;
  track.found.clear();
  track.passed = 0;
  track.right = 0;
  track.active = true;
  const auto slot = static_cast<std::uint8_t>(lists_.used++);
  lists_.active.push_back(slot);
  return slot;
}


// step_forward(text_, span_end, window_), walking on from the end of the
// previous window where that gives the same answer.
std::size_t Sweep::right_end(std::size_t span_end, std::uint64_t end_chars) {
  const bool in_order = span_end >= last_span_end_;
  last_span_end_ = span_end;
  if (span_end >= text_.size() || window_ >= text_.size() - span_end) return text_.size();
  if (!in_order || !is_lead(static_cast<unsigned char>(text_[span_end]))) {
    return step_forward(text_, span_end, window_);
  }
  // Where the text walks on its lead bytes, step_forward() from a character
  // start counts characters, so each window's right end is found by
  // walking on from the one before.
  if (*well_formed_ < 0) *well_formed_ = utf8::walks_on_leads(text_) ? 1 : 0;
  if (*well_formed_ == 0) return step_forward(text_, span_end, window_);
  if (end_pos_ < span_end) {
    end_pos_ = span_end;
    end_chars_ = end_chars;
  }
  const std::uint64_t target = end_chars + window_;
  // Eight bytes at a time while they hold fewer character starts than are
  // still to pass; end_pos_ may then stop inside a character, whose
  // continuation bytes count for nothing and are stepped over below.
  while (end_chars_ < target && text_.size() - end_pos_ >= 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, text_.data() + end_pos_, 8);
    const std::uint32_t starts = 8 - continuations_in_word(word);  // character starts
    if (starts >= target - end_chars_) break;
    end_pos_ += 8;
    end_chars_ += starts;
  }
  while (end_pos_ < text_.size() && !is_lead(static_cast<unsigned char>(text_[end_pos_]))) {
    ++end_pos_;
  }
  while (end_chars_ < target && end_pos_ < text_.size()) {
    end_pos_ += kSequenceLength[static_cast<unsigned char>(text_[end_pos_]) >> 4];
    ++end_chars_;
  }
  return std::min(end_pos_, text_.size());
}

// The block filter's start at `at` read to its third byte: a syllable
// must be the first one of some word (an ASCII start is taken as it is).
bool Sweep::may_start_word(std::size_t at) const {
  const auto b0 = static_cast<unsigned char>(text_[at]);
  if (b0 < 0x80) return true;
  if (text_.size() - at < 3) return false;  // no whole syllable fits
  const unsigned pair = (b0 - 0xEAu) * 64 + (static_cast<unsigned char>(text_[at + 1]) & 0x3Fu);
  return (index_.syllable_third_bits[pair] >> (static_cast<unsigned char>(text_[at + 2]) & 0x3F) &
          1) != 0;
}

// Examines every character start from pos_ up to `end`, a block at a time:
// the block filter marks the character starts, which advance the count,
// and the few of them that may start a word, which are matched in full.
void Sweep::examine_up_to(std::size_t end) {
  while (pos_ < end) {
    const CueBlockBits bits = cue_block_bits(index_, text_, pos_, level_);
    const std::size_t block = std::min(kCueBlockBytes, end - pos_);
    const std::uint32_t in_range =
        block == kCueBlockBytes ? ~std::uint32_t{0} : (std::uint32_t{1} << block) - 1;
    const std::uint32_t leads = bits.leads & in_range;
    for (std::uint32_t starts = bits.starts & in_range; starts != 0; starts &= starts - 1) {
      const int bit = std::countr_zero(starts);
      const std::size_t at = pos_ + static_cast<std::size_t>(bit);
      if (!may_start_word(at)) continue;
      const auto chars_before =
          static_cast<std::uint32_t>(chars_ + bit_count(leads & ((std::uint32_t{1} << bit) - 1)));
      match_at(index_, text_, at, text_.size(), [&](std::size_t cue) {
        std::uint8_t& slot = track_of_[cue];
        if (slot == kNoTrack) {
          slot = new_track(cue);
        } else if (!lists_.tracks[slot].active) {
          lists_.tracks[slot].active = true;
          lists_.active.push_back(slot);
        }
        lists_.tracks[slot].found.push_back(Occurrence{static_cast<std::uint32_t>(at), chars_before});
      });
    }
    chars_ += bit_count(leads);
    pos_ += block;
  }
}

// Notes the nearest occurrence of `cue` on either side of the span: the
// last one ending by the span start (when within `count` characters) and
// the first one starting at or after the span end (when it ends by
// `window_end`).  Any other occurrence on a side is further away.
bool Sweep::note_nearest(Track& track, Surroundings& result, std::size_t span_start,
                         std::size_t span_end, std::size_t window_end,
                         std::uint64_t start_chars, std::uint64_t end_chars,
                         std::uint64_t count) {
  const std::size_t cue = track.cue;
  std::vector<Occurrence>& found = track.found;
  // Every occurrence ends before an earlier span's start and the last one
  // is out of this window's reach: nothing to note, on either side, for
  // this span or any later one.
  if (track.passed == found.size() && found.back().chars + count < start_chars) return false;
  const std::size_t length = index_.cues[cue].word.size();
  while (track.passed < found.size() && found[track.passed].byte + length <= span_start) {
    ++track.passed;
  }
  if (track.passed > 0) {
    const Occurrence& left = found[track.passed - 1];
    if (left.chars + count >= start_chars) {
      result.note(cue, static_cast<std::uint32_t>(start_chars - left.chars));
    }
  }
  if (track.right < track.passed) track.right = track.passed;
  if (track.right > 0 && found[track.right - 1].byte >= span_end) {
    // The span ends before the previous one did: look again from the
    // first occurrence that can start after it.
    track.right = track.passed;
  }
  while (track.right < found.size() && found[track.right].byte < span_end) ++track.right;
  if (track.right < found.size()) {
    const Occurrence& right = found[track.right];
    if (right.byte + length <= window_end) {
      result.note(cue, static_cast<std::uint32_t>(right.chars - end_chars));
    }
  }
  // Only the last occurrence before the span start can be needed again.
  if (track.passed > 64 && track.passed * 2 > found.size()) {
    const std::size_t drop = track.passed - 1;
    found.erase(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(drop));
    track.passed -= drop;
    track.right -= drop;
  }
  return true;
}

// Occurrences are placed by byte offset, exactly as the windows of a single
// span are; character counts give their distances.  `chars_` and the
// occurrences' counts are numbers of character starts (bytes that are not
// UTF-8 continuation bytes) before them, the count the scanners use for
// spans, so distances agree with Surroundings(text, span, window) for any
// bytes at all.
Surroundings Sweep::around(const Span& span) {
  Surroundings result(text_, span, window_, index_);
  const std::size_t span_start = result.span_start_;
  const std::size_t span_end = result.span_end_;
  const std::uint64_t start_chars = span.char_start;
  const std::uint64_t end_chars = span.char_end;
  const std::uint64_t count = left_count(window_);

  // Jump over text no window reaches, to the first character of the left
  // window.
  if (chars_ + count < start_chars) {
    pos_ = step_back(text_, span_start, static_cast<std::uint32_t>(count));
    chars_ = start_chars - count;
  }
  const std::size_t window_end = right_end(span_end, end_chars);
  examine_up_to(window_end);
  std::vector<std::uint8_t>& active = lists_.active;
  for (std::size_t k = 0; k < active.size();) {
    Track& track = lists_.tracks[active[k]];
    if (note_nearest(track, result, span_start, span_end, window_end, start_chars, end_chars,
                     count)) {
      ++k;
    } else {
      track.active = false;
      active[k] = active.back();
      active.pop_back();
    }
  }
  return result;
}

std::vector<ContextHit> find(std::string_view text, const Span& span, std::uint32_t window,
                             CueTable cues) {
  if (cues.empty()) return {};
  return Surroundings(text, span, window).hits(cues);
}

float weight_sum(const std::vector<ContextHit>& hits) {
  return capped_sum(hits.data(), hits.size());
}

}  // namespace veltrane::context

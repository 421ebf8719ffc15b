// The scanners work on bytes.  Every character class they use is ASCII, and
// in UTF-8 no byte of a non-ASCII character is ASCII, so a byte-wise walk
// decides exactly as a walk over characters would.  The characters that can
// start a shape are rare in prose, so each scanner walks the list of the
// bytes (or pairs of bytes) where one may start (scan_sites.h), and reads
// the character offsets of what it reports off the counts made there.
#include "detect/scanner.h"

#include <cstddef>
#include <cstdint>

#include "normalize/char_classes.h"

namespace veltrane::scanner {
namespace {

bool is_digit(char c) { return static_cast<unsigned char>(c - '0') < 10; }
bool is_mask(char c) { return c == '*' || (c | 0x20) == 'x'; }
bool is_run_char(char c) { return is_digit(c) || is_mask(c); }
bool is_upper(char c) { return static_cast<unsigned char>(c - 'A') < 26; }
bool is_letter(char c) { return static_cast<unsigned char>((c | 0x20) - 'a') < 26; }
bool is_alnum(char c) { return is_letter(c) || is_digit(c); }
bool is_local_char(char c) {
  return is_alnum(c) || c == '%' || c == '+' || c == '-' || c == '.' || c == '_';
}
bool is_domain_char(char c) { return is_alnum(c) || c == '-' || c == '.'; }

// The start of the next run of run characters that may hold two digits,
// from `from` on, where no run continues from before (the text's start, or
// just after a run).  Such a run has a run character right after its first
// digit, so it starts at the next digit pair (a lone digit, as in "1장",
// is never listed), or at the mask characters just before it.  No run
// starts before `from` and goes on past it, so the next pair is the first
// of its run, which is the one listed.
std::size_t next_run_with_digit(std::string_view text, SiteCursor& digit_pairs,
                                std::size_t from) {
  const std::size_t digit = digit_pairs.first_from(from);
  if (digit == text.size()) return digit;
  std::size_t start = digit;
  while (start > from && is_mask(text[start - 1])) --start;
  return start;
}

// The next upper-case letter from `from` on that may start a passport
// number: it does not stand inside a word, and a digit follows it, or
// follows the upper-case letter after it.  Every passport shape starts so,
// so every start stands at, or right before, an upper-case letter with a
// digit after it.  Only those pairs are listed, and each tries the letter
// before it, then its own: capitals in a row (GIMP, RGB, FAQ), far more
// common in prose than a capital before a digit, are never looked at.
std::size_t next_passport_start(std::string_view text, SiteCursor& capital_digits,
                                std::size_t from) {
  const auto outside_word = [&](std::size_t at) { return at == 0 || !is_alnum(text[at - 1]); };
  for (std::size_t pair = capital_digits.first_from(from); pair < text.size();
       pair = capital_digits.first_from(pair + 1)) {
    if (pair > from && is_upper(text[pair - 1]) && outside_word(pair - 1)) return pair - 1;
    if (outside_word(pair)) return pair;
  }
  return text.size();
}

// The span of text[byte_start, byte_end), with character offsets read off
// the sites' character counts.
Span span_of(std::string_view text, const ScanSites& sites, std::size_t byte_start,
             std::size_t byte_end) {
  return Span{static_cast<std::uint32_t>(byte_start), static_cast<std::uint32_t>(byte_end),
              char_offset(text, sites, byte_start), char_offset(text, sites, byte_end)};
}

// A domain split at "." has at least two labels, none empty, and the last
// one is two or more ASCII letters.
bool is_valid_domain(std::string_view domain) {
  std::size_t labels = 0;
  std::size_t label_start = 0;
  for (std::size_t k = 0; k <= domain.size(); ++k) {
    if (k < domain.size() && domain[k] != '.') continue;
    if (k == label_start) return false;  // empty label
    ++labels;
    label_start = k + 1;
  }
  const std::size_t last_dot = domain.rfind('.');
  if (labels < 2 || last_dot == std::string_view::npos) return false;
  const std::string_view last = domain.substr(last_dot + 1);
  if (last.size() < 2) return false;
  for (char c : last) {
    if (!is_letter(c)) return false;
  }
  return true;
}

// The end of a passport number of the kind issued since December 2021 (a
// letter, three digits, a letter, four digits: M123A4567) starting at the
// upper-case letter at `i`, or 0.
std::size_t new_style_passport_end(std::string_view text, std::size_t i) {
  constexpr std::size_t kLength = 9;
  if (text.size() - i < kLength) return 0;
  const std::string_view shape = text.substr(i, kLength);
  for (std::size_t k = 1; k < kLength; ++k) {
    const bool letter_place = k == 4;
    if (letter_place ? !is_upper(shape[k]) : !is_digit(shape[k])) return 0;
  }
  const std::size_t end = i + kLength;
  return end == text.size() || !is_alnum(text[end]) ? end : 0;
}

}  // namespace

std::optional<Span> DigitRuns::next() {
  std::size_t& i = pos_;
  while ((i = next_run_with_digit(text_, pairs_, i)) < text_.size()) {
    const std::size_t start = i;
    std::size_t digits = 0;
    while (i < text_.size() && is_run_char(text_[i])) {
      digits += is_digit(text_[i]);
      ++i;
    }
    if (digits < 2) continue;  // a letter x, an asterisk, a lone digit
    // Run characters are ASCII: one byte, one character.
    const std::uint32_t char_start = char_offset(text_, sites_, start);
    return Span{static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(i), char_start,
                char_start + static_cast<std::uint32_t>(i - start)};
  }
  return std::nullopt;
}

std::vector<Span> digit_runs(std::string_view text) {
  ScanSites sites;
  find_scan_sites(text, sites);
  std::vector<Span> runs;
  DigitRuns scan(text, sites);
  while (const std::optional<Span> run = scan.next()) runs.push_back(*run);
  return runs;
}

std::vector<Span> emails(std::string_view text) {
  ScanSites sites;
  find_scan_sites(text, sites);
  return emails_at(text, sites);
}

std::vector<Span> emails_at(std::string_view text, const ScanSites& sites) {
  std::vector<Span> found;
  if (sites.at_signs.empty()) return found;

  SiteCursor next_at(sites.at_signs, text.size());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while ((i = next_at.first_from(i)) < n) {
    // Local part: the local-part characters ending just before "@", without
    // leading dots.  The scan ignores earlier matches, so matches may overlap.
    std::size_t s = i;
    while (s > 0 && is_local_char(text[s - 1])) --s;
    while (s < i && text[s] == '.') ++s;
    const bool local_valid = s < i;

    // Domain: the domain characters after "@", without trailing "-" and ".".
    std::size_t e = i + 1;
    while (e < n && is_domain_char(text[e])) ++e;
    while (e > i + 1 && (text[e - 1] == '-' || text[e - 1] == '.')) --e;

    const bool dot_before_at = i > 0 && text[i - 1] == '.';
    if (!local_valid || e <= i + 1 || dot_before_at ||
        !is_valid_domain(text.substr(i + 1, e - (i + 1)))) {
      ++i;
      continue;
    }
    found.push_back(span_of(text, sites, s, e));
    i = e;
  }
  return found;
}

std::vector<Span> passports(std::string_view text) {
  ScanSites sites;
  find_scan_sites(text, sites);
  return passports_at(text, sites);
}

std::vector<Span> passports_at(std::string_view text, const ScanSites& sites) {
  std::vector<Span> found;
  SiteCursor starts(sites.capital_digits, text.size());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while ((i = next_passport_start(text, starts, i)) < n) {
    if (const std::size_t end = new_style_passport_end(text, i); end != 0) {
      found.push_back(span_of(text, sites, i, end));
      i = end;
      continue;
    }
    const std::size_t letters = (i + 1 < n && is_upper(text[i + 1])) ? 2 : 1;
    std::size_t k = i + letters;
    while (k < n && is_digit(text[k])) ++k;
    const std::size_t digits = k - (i + letters);
    const bool right_boundary = k == n || !is_alnum(text[k]);
    const std::size_t length = letters + digits;
    if ((digits == 7 || digits == 8) && length >= 8 && length <= 9 && right_boundary) {
      found.push_back(span_of(text, sites, i, k));
    }
    i = k > i + 1 ? k : i + 1;
  }
  return found;
}

}  // namespace veltrane::scanner

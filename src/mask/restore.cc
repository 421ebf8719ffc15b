#include "mask/restore.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>

#include "mask/sha256.h"
#include "span/utf8.h"

namespace veltrane {
namespace {

constexpr std::string_view kBasePrefix = "PII";
constexpr std::string_view kTokenOpen = "[[";
// kTokenOpen followed by kBasePrefix.
constexpr std::string_view kTokenStem = "[[PII";
static_assert(kTokenStem.substr(0, kTokenOpen.size()) == kTokenOpen &&
              kTokenStem.substr(kTokenOpen.size()) == kBasePrefix);
constexpr std::string_view kTokenClose = "]]";

std::string opening_sequence(std::string_view prefix) {
  std::string opening;
  opening.reserve(kTokenOpen.size() + prefix.size() + 1);
  opening += kTokenOpen;
  opening += prefix;
  opening += ':';
  return opening;
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The token number: an optional "+" and one or more ASCII digits (leading
// zeros allowed) whose value fits 64 bits.
std::optional<std::uint64_t> parse_token_number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || !std::all_of(text.begin(), text.end(), is_ascii_digit)) return std::nullopt;
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return number;
}

}  // namespace

// The candidates are PII, PII0, PII1, ... and the first whose opening
// sequence is absent from the text wins.  Trying them one by one would
// rescan the text once per candidate, so a text crowded with such
// sequences would cost quadratic time; instead one scan collects every
// candidate the text blocks, and the smallest free one is picked.
RestoreMap RestoreMap::for_text(std::string_view text) {
  constexpr std::string_view stem = kTokenStem;
  bool base_blocked = false;
  std::vector<std::uint32_t> blocked;  // the k of every "[[PII" k ":" present
  for (std::size_t at = text.find(stem); at != std::string_view::npos;
       at = text.find(stem, at + 1)) {
    std::size_t pos = at + stem.size();
    const std::size_t digits_start = pos;
    while (pos < text.size() && is_ascii_digit(text[pos])) ++pos;
    if (pos >= text.size() || text[pos] != ':') continue;
    const std::string_view digits = text.substr(digits_start, pos - digits_start);
    if (digits.empty()) {
      base_blocked = true;
      continue;
    }
    // Only the canonical spelling of k ("0", or no leading zero) can match
    // a candidate.
    if (digits.size() > 1 && digits.front() == '0') continue;
    std::uint32_t k = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), k);
    if (error == std::errc() && end == digits.data() + digits.size()) blocked.push_back(k);
  }

  RestoreMap map;
  if (!base_blocked) return map;
  std::sort(blocked.begin(), blocked.end());
  std::uint64_t k = 0;
  for (const std::uint32_t taken : blocked) {
    if (taken > k) break;
    if (taken == k) ++k;
  }
  // k cannot pass 2^32 - 1: each blocked value needs its own sequence of
  // at least seven bytes in a text shorter than 4 GiB.
  map.prefix_ = std::string(kBasePrefix) + std::to_string(k);
  return map;
}

std::string RestoreMap::token_for(std::string_view prefix, std::size_t index) {
  std::string token = opening_sequence(prefix);
  token += std::to_string(index);
  token += kTokenClose;
  return token;
}

const std::string& RestoreMap::push(EntityKind entity, std::string_view original) {
  entries_.push_back(RestoreEntry{token_for(prefix_, entries_.size()), std::string(original), entity});
  return entries_.back().token;
}

void RestoreMap::record_masked_text(std::string_view masked) {
  masked_sha256_ = sha256_hex(masked);
}

std::optional<bool> RestoreMap::matches(std::string_view masked) const {
  if (!masked_sha256_) return std::nullopt;
  return *masked_sha256_ == sha256_hex(masked);
}

std::optional<std::string> RestoreMap::check() const {
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const std::string expected = token_for(prefix_, i);
    if (entries_[i].token == expected) continue;
    return "entry " + std::to_string(i) + " has token '" + utf8::excerpt(entries_[i].token) +
           "' but its position and the prefix '" + utf8::excerpt(prefix_) + "' make it '" +
           utf8::excerpt(expected, 64) + "'";
  }
  return std::nullopt;
}

Result<std::string> unmask(std::string_view masked, const RestoreMap& map) {
  const std::string opening = opening_sequence(map.prefix());
  std::string out;
  out.reserve(masked.size());
  std::string_view rest = masked;
  for (;;) {
    const std::size_t open_at = rest.find(opening);
    if (open_at == std::string_view::npos) {
      out += rest;
      return out;
    }
    out += rest.substr(0, open_at);
    rest.remove_prefix(open_at + opening.size());

    const std::size_t close_at = rest.find(kTokenClose);
    if (close_at == std::string_view::npos) {
      return Error::restore_token(utf8::excerpt(opening) + "...  에 닫는 괄호가 없다");
    }
    const std::string_view number_text = rest.substr(0, close_at);
    const std::optional<std::uint64_t> number = parse_token_number(number_text);
    if (!number) {
      return Error::restore_token("토큰 번호가 숫자가 아니다: '" + utf8::excerpt(number_text) + "'");
    }
    if (*number >= map.entries().size()) {
      return Error::restore_token("표에 없는 토큰 번호 " + std::to_string(*number));
    }
    out += map.entries()[*number].original;
    rest.remove_prefix(close_at + kTokenClose.size());
  }
}

}  // namespace veltrane

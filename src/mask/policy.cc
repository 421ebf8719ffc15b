#include "mask/policy.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "error/precondition.h"
#include "mask/hmac.h"
#include "span/span.h"
#include "span/utf8.h"

namespace veltrane {
namespace {

// Byte offset of the character with index `index` (or text.size() when the
// text has no more characters than that).
std::size_t byte_offset_of_char(std::string_view text, std::uint64_t index) {
  std::uint64_t seen = 0;
  for (std::size_t pos = 0; pos < text.size(); ++pos) {
    if (!utf8::is_lead_byte(static_cast<unsigned char>(text[pos]))) continue;
    if (seen == index) return pos;
    ++seen;
  }
  return text.size();
}

// A fill is meant to be one Unicode scalar value; a surrogate or a value
// beyond U+10FFFF has no UTF-8 form, so it is written as U+FFFD rather than
// as bytes that no reader would accept.
char32_t scalar_or_replacement(char32_t fill) {
  const bool surrogate = fill >= 0xD800 && fill <= 0xDFFF;
  return (surrogate || fill > 0x10FFFF) ? U'\uFFFD' : fill;
}

void append_fill(std::string& out, char32_t fill, std::uint64_t count) {
  std::string one;
  utf8::append(one, scalar_or_replacement(fill));
  out.reserve(out.size() + one.size() * count);
  for (std::uint64_t i = 0; i < count; ++i) out += one;
}

std::string bracketed(std::string_view inner) {
  std::string out;
  out.reserve(inner.size() + 2);
  out += '[';
  out += inner;
  out += ']';
  return out;
}

std::string fill_replacement(char32_t fill, std::string_view value) {
  std::string out;
  append_fill(out, fill, count_chars(value));
  return out;
}

std::string partial_replacement(const Policy::Partial& rule, std::string_view value) {
  const std::uint64_t n = count_chars(value);
  const std::uint64_t p = rule.keep_prefix;
  const std::uint64_t s = rule.keep_suffix;
  std::string out;
  // n > p + s, written so that p + s cannot overflow.
  if (p < n && s < n - p) {
    const std::size_t prefix_end = byte_offset_of_char(value, p);
    const std::size_t suffix_start = byte_offset_of_char(value, n - s);
    out.append(value.substr(0, prefix_end));
    append_fill(out, rule.fill, n - p - s);
    out.append(value.substr(suffix_start));
  } else {
    append_fill(out, rule.fill, n);
  }
  return out;
}

std::string hash_replacement(const Policy::Hash& rule, EntityKind entity, std::string_view value) {
  // Policy::hash(), the only way to make a hash policy, prepares the key.
  const std::string hex = rule.prepared->hex(value, rule.length);
  std::string out;
  out.reserve(entity_upper_name(entity).size() + hex.size() + 3);
  out += '[';
  out += entity_upper_name(entity);
  out += ':';
  out += hex;
  out += ']';
  return out;
}

}  // namespace

std::string hmac_sha256_hex(std::string_view key, std::string_view message, std::uint64_t length) {
  return HmacSha256(key).hex(message, length);
}

std::string_view Policy::kind_name() const {
  if (const auto* redact = std::get_if<Redact>(&value_)) {
    switch (redact->style) {
      case RedactStyle::Label: return "redact_label";
      case RedactStyle::Code: return "redact_code";
      case RedactStyle::Fill: return "redact_fill";
      case RedactStyle::Fixed: return "redact_fixed";
    }
  }
  if (std::holds_alternative<Partial>(value_)) return "partial";
  if (std::holds_alternative<Hash>(value_)) return "hash";
  return "tokenize";
}

std::string Policy::replacement(EntityKind entity, std::string_view value) const {
  if (const auto* redact = std::get_if<Redact>(&value_)) {
    switch (redact->style) {
      case RedactStyle::Label: return bracketed(entity_label(entity));
      case RedactStyle::Code: return bracketed(entity_upper_name(entity));
      case RedactStyle::Fill: return fill_replacement(redact->fill, value);
      case RedactStyle::Fixed: return redact->text;
    }
  }
  if (const auto* partial = std::get_if<Partial>(&value_)) {
    return partial_replacement(*partial, value);
  }
  if (const auto* hash = std::get_if<Hash>(&value_)) return hash_replacement(*hash, entity, value);
  // Tokens come from the restore map; asking a tokenize policy for a
  // replacement is a bug of the caller.
  throw PreconditionBreach("replacement asked of a tokenize policy");
}

PolicySet PolicySet::with(EntityKind entity, Policy policy) && {
  for (auto& [kind, existing] : overrides_) {
    if (kind == entity) {
      existing = std::move(policy);
      return std::move(*this);
    }
  }
  overrides_.emplace_back(entity, std::move(policy));
  return std::move(*this);
}

const Policy& PolicySet::policy_for(EntityKind entity) const {
  for (const auto& [kind, policy] : overrides_) {
    if (kind == entity) return policy;
  }
  return default_;
}

bool PolicySet::uses_tokenize() const {
  if (default_.is_tokenize()) return true;
  return std::any_of(overrides_.begin(), overrides_.end(),
                     [](const auto& entry) { return entry.second.is_tokenize(); });
}

}  // namespace veltrane

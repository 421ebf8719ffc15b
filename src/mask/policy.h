// Policy and PolicySet: how each detected value is replaced.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "detect/entity.h"
#include "mask/hmac.h"

namespace veltrane {

class Policy {
 public:
  enum class RedactStyle : std::uint8_t { Label, Code, Fill, Fixed };
  struct Redact {
    RedactStyle style = RedactStyle::Label;
    char32_t fill = U'*';  // Fill only
    std::string text;      // Fixed only
  };
  struct Partial {
    std::uint64_t keep_prefix = 0;
    std::uint64_t keep_suffix = 0;
    char32_t fill = U'*';
  };
  struct Hash {
    std::string key;  // raw bytes, any length
    std::uint64_t length = 12;
    // `key` prepared once, when the policy is made, and shared by its
    // copies: every value only copies the keyed state (see HmacSha256),
    // from any thread.  Set by Policy::hash().
    std::shared_ptr<const HmacSha256> prepared;
  };
  struct Tokenize {};

  static Policy redact_label() { return Policy(Redact{RedactStyle::Label, U'*', {}}); }
  static Policy redact_code() { return Policy(Redact{RedactStyle::Code, U'*', {}}); }
  static Policy redact_fill(char32_t fill) { return Policy(Redact{RedactStyle::Fill, fill, {}}); }
  static Policy redact_fixed(std::string text) {
    return Policy(Redact{RedactStyle::Fixed, U'*', std::move(text)});
  }
  static Policy partial(std::uint64_t keep_prefix, std::uint64_t keep_suffix, char32_t fill) {
    return Policy(Partial{keep_prefix, keep_suffix, fill});
  }
  static Policy hash(std::string key, std::uint64_t length) {
    auto prepared = std::make_shared<const HmacSha256>(key);
    return Policy(Hash{std::move(key), length, std::move(prepared)});
  }
  static Policy tokenize() { return Policy(Tokenize{}); }

  // "redact_label", "redact_code", "redact_fill", "redact_fixed", "partial",
  // "hash" or "tokenize".
  std::string_view kind_name() const;
  bool is_tokenize() const { return std::holds_alternative<Tokenize>(value_); }

  // The replacement of `value` (the finding's exact source text) of kind
  // `entity`.  Not for tokenize, whose tokens come from the restore map.
  std::string replacement(EntityKind entity, std::string_view value) const;

  // The parameters of a hash policy, or nullptr for any other kind.
  const Hash* hash_parameters() const { return std::get_if<Hash>(&value_); }
  // Likewise for the redact and partial kinds (a copy of a policy is
  // rebuilt from these through the static constructors).
  const Redact* redact_parameters() const { return std::get_if<Redact>(&value_); }
  const Partial* partial_parameters() const { return std::get_if<Partial>(&value_); }

 private:
  using Value = std::variant<Redact, Partial, Hash, Tokenize>;
  explicit Policy(Value value) : value_(std::move(value)) {}
  Value value_;
};

// One default policy plus per-kind overrides (at most one per kind, in the
// order each kind first received one).
class PolicySet {
 public:
  PolicySet() : default_(Policy::redact_label()) {}
  explicit PolicySet(Policy default_policy) : default_(std::move(default_policy)) {}

  // Sets the override of `entity`, replacing an existing one in place.
  PolicySet with(EntityKind entity, Policy policy) &&;
  const Policy& policy_for(EntityKind entity) const;
  bool uses_tokenize() const;

  const Policy& default_policy() const { return default_; }
  const std::vector<std::pair<EntityKind, Policy>>& overrides() const { return overrides_; }

 private:
  std::vector<std::pair<EntityKind, Policy>> overrides_;
  Policy default_;
};

// Lower-case hex of HMAC-SHA-256(key, message), cut to min(length, 64).
std::string hmac_sha256_hex(std::string_view key, std::string_view message, std::uint64_t length);

}  // namespace veltrane

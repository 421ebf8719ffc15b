// The constant cue tables, and an index of their words by first character.
//
// All built-in cues live in one list, table after table; each table handed
// out is a slice of it.  A cue's position in the list therefore names it in
// every table, which lets one walk over a window look for the words of all
// tables at once (context::Surroundings) and each table read off its hits.
// Table order matters only for stable output: hits are re-sorted by weight
// and word after the search.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "detect/context.h"

namespace veltrane {
namespace {

constexpr std::size_t kResidentSize = 5;
constexpr std::size_t kForeignerSize = 4;
constexpr std::size_t kBusinessSize = 6;
constexpr std::size_t kCardSize = 7;
constexpr std::size_t kPhoneSize = 8;
constexpr std::size_t kLicenseSize = 4;
constexpr std::size_t kAccountSize = 8;
constexpr std::size_t kBirthDateSize = 5;
constexpr std::size_t kPassportSize = 2;
constexpr std::size_t kBusinessContextSize = 25;

constexpr std::size_t kCueCount = kResidentSize + kForeignerSize + kBusinessSize + kCardSize +
                                  kPhoneSize + kLicenseSize + kAccountSize + kBirthDateSize +
                                  kPassportSize + kBusinessContextSize;
static_assert(kCueCount <= context::kMaxBuiltInCues);
static_assert(kBusinessContextSize <= context::kMaxTableCues);  // the largest table

constexpr std::array<Cue, kCueCount> kCues = {{
    // Resident registration numbers.
    {"주민등록번호", 1.0f},
    {"주민번호", 1.0f},
    {"주민등록", 0.8f},
    {"본인확인", 0.4f},
    {"실명확인", 0.4f},
    // Foreigner registration numbers.
    {"외국인등록번호", 1.0f},
    {"외국인등록", 0.8f},
    {"외국인", 0.5f},
    {"체류", 0.4f},
    // Business registration numbers.
    {"사업자등록번호", 1.0f},
    {"사업자번호", 1.0f},
    {"사업자", 0.6f},
    {"세금계산서", 0.5f},
    {"법인", 0.3f},
    {"상호", 0.3f},
    // Card numbers.
    {"카드번호", 1.0f},
    {"신용카드", 1.0f},
    {"체크카드", 1.0f},
    {"유효기간", 0.5f},
    {"카드", 0.6f},
    {"결제", 0.4f},
    {"승인", 0.3f},
    // Telephone numbers.
    {"전화번호", 1.0f},
    {"휴대전화", 1.0f},
    {"휴대폰", 1.0f},
    {"핸드폰", 1.0f},
    {"연락처", 1.0f},
    {"전화", 0.6f},
    {"문자", 0.4f},
    {"통화", 0.3f},
    // Driver's licences.
    {"운전면허번호", 1.0f},
    {"운전면허", 1.0f},
    {"면허번호", 0.9f},
    {"면허증", 0.8f},
    // Bank accounts.
    {"계좌번호", 1.0f},
    {"예금주", 0.9f},
    {"계좌", 0.8f},
    {"입금", 0.7f},
    {"이체", 0.7f},
    {"송금", 0.7f},
    {"은행", 0.6f},
    {"환불", 0.4f},
    // Birth dates.
    {"생년월일", 1.0f},
    {"출생일", 1.0f},
    {"생일", 0.8f},
    {"출생", 0.6f},
    {"년생", 0.6f},
    // Passports.
    {"여권번호", 1.0f},
    {"여권", 0.8f},
    // Words naming numbers that are not personal identifiers: order,
    // contract, invoice, product and call-centre numbers and the like.
    {"증권번호", 1.0f},  {"계약번호", 1.0f}, {"접수번호", 1.0f}, {"주문번호", 1.0f},
    {"송장번호", 1.0f},  {"운송장", 0.8f},   {"관리번호", 0.9f}, {"문서번호", 0.9f},
    {"일련번호", 0.9f},  {"발급번호", 0.8f}, {"전표번호", 0.8f}, {"상품코드", 1.0f},
    {"제품코드", 1.0f},  {"모델번호", 1.0f}, {"모델명", 0.8f},   {"품번", 0.8f},
    {"바코드", 0.8f},    {"콜센터", 1.0f},   {"고객센터", 1.0f}, {"대표번호", 1.0f},
    {"상담센터", 0.9f},  {"ARS", 0.8f},      {"우편번호", 1.0f}, {"별표", 0.6f},
    {"고시", 0.5f},
}};

// The table starting at list position `first` with `size` cues.
constexpr CueTable slice(std::size_t first, std::size_t size) {
  return CueTable(kCues).subspan(first, size);
}

constexpr std::size_t kResidentAt = 0;
constexpr std::size_t kForeignerAt = kResidentAt + kResidentSize;
constexpr std::size_t kBusinessAt = kForeignerAt + kForeignerSize;
constexpr std::size_t kCardAt = kBusinessAt + kBusinessSize;
constexpr std::size_t kPhoneAt = kCardAt + kCardSize;
constexpr std::size_t kLicenseAt = kPhoneAt + kPhoneSize;
constexpr std::size_t kAccountAt = kLicenseAt + kLicenseSize;
constexpr std::size_t kBirthDateAt = kAccountAt + kAccountSize;
constexpr std::size_t kPassportAt = kBirthDateAt + kBirthDateSize;
constexpr std::size_t kBusinessContextAt = kPassportAt + kPassportSize;
static_assert(kBusinessContextAt + kBusinessContextSize == kCueCount);

// The key a word is indexed under: its first byte when that is ASCII, or
// 128 + the syllable number of its first character when that is a Hangul
// syllable (U+AC00 + n, three bytes in UTF-8).  Any other first character
// has no key; the static_assert below keeps such words out of the list.
constexpr std::size_t kNoKey = context::CueIndex::kKeys;

constexpr std::size_t key_of(std::string_view word) {
  if (word.empty()) return kNoKey;
  const auto b0 = static_cast<unsigned char>(word[0]);
  if (b0 < 0x80) return b0;
  if (word.size() < 3 || b0 < 0xEA || b0 > 0xED) return kNoKey;
  const std::uint32_t cp = ((b0 & 0x0Fu) << 12) |
                           ((static_cast<unsigned char>(word[1]) & 0x3Fu) << 6) |
                           (static_cast<unsigned char>(word[2]) & 0x3Fu);
  if (cp < 0xAC00 || cp > 0xD7A3) return kNoKey;
  return 128 + (cp - 0xAC00);
}

constexpr bool every_cue_has_a_key() {
  for (const Cue& cue : kCues) {
    if (key_of(cue.word) == kNoKey) return false;
  }
  return true;
}
static_assert(every_cue_has_a_key(), "a cue word must start with ASCII or a Hangul syllable");

// Whether a Hangul syllable (three bytes) starts at byte `at` of `word`.
constexpr bool syllable_at(std::string_view word, std::size_t at) {
  if (word.size() < at + 3) return false;
  const std::size_t key = key_of(word.substr(at));
  return key >= 128 && key != kNoKey;
}

constexpr bool every_syllable_word_has_two() {
  for (const Cue& cue : kCues) {
    if (syllable_at(cue.word, 0) && !syllable_at(cue.word, 3)) return false;
  }
  return true;
}
static_assert(every_syllable_word_has_two(),
              "a cue word that starts with a syllable must have a second one (the sweep's filter "
              "looks for both)");

// The number (b0 - 0xEA) * 64 + (b1 & 0x3F) of a syllable's first two
// bytes, under which the index's tables keep it.
constexpr unsigned pair_of(std::string_view syllable) {
  return (static_cast<unsigned char>(syllable[0]) - 0xEAu) * 64 +
         (static_cast<unsigned char>(syllable[1]) & 0x3Fu);
}

// Sets the bit of a syllable's pair in a table of 32 bytes.
constexpr void set_pair_bit(std::array<std::uint8_t, 32>& table, std::string_view syllable) {
  const unsigned pair = pair_of(syllable);
  table[pair / 8] |= static_cast<std::uint8_t>(1u << (pair % 8));
}

constexpr context::CueIndex build_index() {
  context::CueIndex index{};
  index.cues = kCues;
  // Number the keys in the order they first occur, then lay the groups out
  // one after another, each group's cues in list order.
  std::array<std::uint8_t, kCueCount> group_of_cue{};
  std::size_t groups = 0;
  for (std::size_t cue = 0; cue < kCueCount; ++cue) {
    const std::size_t key = key_of(kCues[cue].word);
    if (index.group_of_key[key] == 0) {
      index.group_of_key[key] = static_cast<std::uint8_t>(++groups);
      index.has_key[key / 64] |= std::uint64_t{1} << (key % 64);
      const auto b0 = static_cast<unsigned char>(kCues[cue].word[0]);
      if (b0 < 0x80) {
        index.ascii_start_bits[b0 / 8] |= static_cast<std::uint8_t>(1u << (b0 % 8));
      } else {
        set_pair_bit(index.syllable_start_bits, kCues[cue].word);
        index.syllable_third_bits[pair_of(kCues[cue].word)] |=
            std::uint64_t{1} << (static_cast<unsigned char>(kCues[cue].word[2]) & 0x3Fu);
      }
    }
    if (syllable_at(kCues[cue].word, 0)) {
      set_pair_bit(index.second_syllable_bits, kCues[cue].word.substr(3));
    }
    group_of_cue[cue] = index.group_of_key[key];
  }
  std::size_t next = 0;
  for (std::size_t group = 1; group <= groups; ++group) {
    index.group_begin[group] = static_cast<std::uint8_t>(next);
    for (std::size_t cue = 0; cue < kCueCount; ++cue) {
      if (group_of_cue[cue] == group) index.by_group[next++] = static_cast<std::uint8_t>(cue);
    }
  }
  index.group_begin[groups + 1] = static_cast<std::uint8_t>(next);
  return index;
}

constexpr context::CueIndex kIndex = build_index();

}  // namespace

CueTable cue_table(EntityKind kind) {
  switch (kind) {
    case EntityKind::Resident: return slice(kResidentAt, kResidentSize);
    case EntityKind::ForeignerRegistration: return slice(kForeignerAt, kForeignerSize);
    case EntityKind::BusinessRegistration: return slice(kBusinessAt, kBusinessSize);
    case EntityKind::CreditCard: return slice(kCardAt, kCardSize);
    case EntityKind::BankAccount: return slice(kAccountAt, kAccountSize);
    case EntityKind::Phone: return slice(kPhoneAt, kPhoneSize);
    case EntityKind::Email: return {};
    case EntityKind::DriverLicense: return slice(kLicenseAt, kLicenseSize);
    case EntityKind::BirthDate: return slice(kBirthDateAt, kBirthDateSize);
    case EntityKind::Passport: return slice(kPassportAt, kPassportSize);
  }
  return {};
}

CueTable business_cues() { return slice(kBusinessContextAt, kBusinessContextSize); }

const context::CueIndex& context::cue_index() { return kIndex; }

}  // namespace veltrane

// Randomized properties of the passes and the pipeline over texts that mix
// everything the passes act on.  The generator is seeded, so a failure
// reproduces; the trace names the offending text.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "normalize/normalize.h"
#include "normalize/passes.h"
#include "normalize/quiet_boundary.h"
#include "normalize_test_support.h"
#include "span/source_rebuild.h"
#include "span/utf8.h"

namespace veltrane {
namespace {

using testing::ExpectMapFits;
using testing::on_boundary;

constexpr std::string_view kPieces[] = {
    // Hangul text, number words, units, counters and sentence endings.
    "가", "주민", "번호", "생일", "년", "번", "월", "일", "이", "삼", "사", "오", "팔", "구",
    "공", "영", "십", "백", "천", "만", "억", "하나", "다섯", "일곱", "아홉", "둘", "이구",
    "요", "에요", "고", "래요",
    // Conjoining jamo (L, V, T) and a compatibility jamo.
    "\u1100", "\u1111", "\u1161", "\u1175", "\u11A8", "\u11AF", "ㄱ",
    // Full-width forms, dashes, odd spaces.
    "０", "５", "９", "－", "Ｏ", "（", "\u2212", "\u2013", "\u00AD", "\u00A0", "\u3000",
    "\u2003", "\u200B",
    // Digits, mask characters, look-alike letters, other letters.
    "0", "1", "2", "7", "8", "*", "X", "x", "O", "o", "I", "l", "a",
    // Separators and non-separators.
    " ", "\t", "-", ".", "(", ")", ",", "\u00B7", "\u30FB", "\n", "/",
    // A four-byte character.
    "😀",
};

std::string random_text(std::mt19937& rng) {
  std::uniform_int_distribution<std::size_t> length(0, 40);
  std::uniform_int_distribution<std::size_t> piece(0, std::size(kPieces) - 1);
  std::string text;
  for (std::size_t n = length(rng); n > 0; --n) text += kPieces[piece(rng)];
  return text;
}

Config random_config(std::mt19937& rng) {
  std::bernoulli_distribution coin;
  Config config;
  config.nfc = coin(rng);
  config.fold = coin(rng);
  config.hangul = coin(rng);
  config.lookalike = coin(rng);
  config.separator = coin(rng);
  config.numeral_min_digits_with_context = std::uniform_int_distribution<int>(0, 3)(rng);
  config.numeral_min_digits_without_context = std::uniform_int_distribution<int>(1, 7)(rng);
  return config;
}

// Every single output character maps back into the source on character
// boundaries with consistent character offsets; a character that no rule
// touched maps to the very same character.
void ExpectEveryCharacterMapsBack(std::string_view source, const Normalized& normalized) {
  std::vector<std::uint32_t> chars_before(source.size() + 1, 0);  // indexed by byte
  for (std::size_t byte = 0, chars = 0; byte <= source.size(); ++byte) {
    chars_before[byte] = static_cast<std::uint32_t>(chars);
    if (byte < source.size() && utf8::is_lead_byte(static_cast<unsigned char>(source[byte]))) {
      ++chars;
    }
  }
  // chars_before[b] counts lead bytes before b; for a boundary b that is
  // the character offset of b.
  const std::string& text = normalized.text;
  std::uint32_t char_index = 0;
  for (std::size_t byte = 0; byte < text.size(); ++char_index) {
    const std::size_t length = utf8::sequence_length(static_cast<unsigned char>(text[byte]));
    const Span one{static_cast<std::uint32_t>(byte), static_cast<std::uint32_t>(byte + length),
                   char_index, char_index + 1};
    const SourceSpan back = normalized.map.to_source(one);
    const Span& s = back.span;
    ASSERT_LE(s.byte_start, s.byte_end) << "output character " << char_index;
    ASSERT_LE(s.byte_end, source.size()) << "output character " << char_index;
    ASSERT_TRUE(on_boundary(source, s.byte_start) && on_boundary(source, s.byte_end))
        << "output character " << char_index;
    ASSERT_EQ(s.char_start, chars_before[s.byte_start]) << "output character " << char_index;
    ASSERT_EQ(s.char_end, chars_before[s.byte_end]) << "output character " << char_index;
    if (back.rules.empty()) {
      ASSERT_EQ(s.slice(source), text.substr(byte, length)) << "output character " << char_index;
    }
    byte += length;
  }
}

void CheckOneText(std::string_view text, const Config& random_settings) {
  // Each pass on its own.
  const PassOutput passes[] = {nfc::apply(text), fold::apply(text),
                               hangul::apply(text, random_settings), lookalike::apply(text),
                               separator::apply(text)};
  for (const PassOutput& out : passes) ASSERT_NO_FATAL_FAILURE(ExpectMapFits(text, out.text, out.map));

  // The whole pipeline, with the defaults and with random settings.
  for (const Config& config : {Config{}, random_settings}) {
    const Result<Normalized> result = normalize(text, config);
    ASSERT_TRUE(result.ok()) << result.error().display();
    ASSERT_NO_FATAL_FAILURE(ExpectMapFits(text, result.value().text, result.value().map));
    ASSERT_NO_FATAL_FAILURE(ExpectEveryCharacterMapsBack(text, result.value()));
    // Detection relies on it (DetectScratch::well_formed_texts).
    ASSERT_TRUE(utf8::is_valid(result.value().text)) << "normalized text is not UTF-8";
  }

  // With every switch off nothing changes.
  Config off = random_settings;
  off.nfc = off.fold = off.hangul = off.lookalike = off.separator = false;
  const Result<Normalized> unchanged = normalize(text, off);
  ASSERT_TRUE(unchanged.ok());
  ASSERT_EQ(unchanged.value().text, text);
  ASSERT_EQ(unchanged.value().map, SpanMap::identity(text));
}

TEST(NormalizeProperty, RandomTextsKeepWellFormedMapsBackToTheSource) {
  std::mt19937 rng(20240607);
  for (int round = 0; round < 3000; ++round) {
    const std::string text = random_text(rng);
    const Config settings = random_config(rng);
    SCOPED_TRACE("round " + std::to_string(round) + ", text: " + text);
    ASSERT_NO_FATAL_FAILURE(CheckOneText(text, settings));
  }
}

// Plain characters, which no pass rewrites or reads through, in runs long
// enough to hold a quiet boundary, beside everything the passes act on.
constexpr std::string_view kPlainPieces[] = {"문서", "작성", "확인합", "다", "!", "?", "/", ":", "가"};
// Number words with the sentence endings read after them and their context,
// so that runs often end right before a cut.
constexpr std::string_view kReadingPieces[] = {"팔", "공", "일", "이", "구", "이구", "래요", "에요",
                                               "요", "고", "1", "-", "년", " ", "문서", "작성",
                                               "치", "\u11AF"};  // 치 + trailing ㄹ composes to 칠

template <std::size_t N>
std::string_view pick(std::mt19937& rng, const std::string_view (&pieces)[N]) {
  return pieces[std::uniform_int_distribution<std::size_t>(0, N - 1)(rng)];
}

std::string random_text_with_plain_runs(std::mt19937& rng, bool readings) {
  std::uniform_int_distribution<std::size_t> length(0, 120);
  std::bernoulli_distribution plain_next(0.4);
  std::string text;
  for (std::size_t n = length(rng); n > 0; --n) {
    if (readings) {
      text += pick(rng, kReadingPieces);
    } else {
      text += plain_next(rng) ? pick(rng, kPlainPieces) : pick(rng, kPieces);
    }
  }
  return text;
}

// The whole-text result, checked against a text normalized in pieces of
// `piece_bytes`, into a new text and over the text itself.
void expect_pieces_as_whole(const std::string& text, const Config& settings,
                            const Normalized& whole, std::size_t piece_bytes) {
  SCOPED_TRACE("pieces of " + std::to_string(piece_bytes) + " bytes");
  const Result<Normalized> pieces = normalize_in_pieces(text, settings, piece_bytes);
  ASSERT_TRUE(pieces.ok()) << pieces.error().display();
  ASSERT_EQ(pieces.value().text, whole.text);
  ASSERT_EQ(pieces.value().map, whole.map);

  std::string over = text;
  std::string rewritten_source;
  const Result<std::optional<SpanMap>> in_place =
      normalize_in_place(over, settings, piece_bytes, &rewritten_source);
  ASSERT_TRUE(in_place.ok()) << in_place.error().display();
  ASSERT_EQ(over, whole.text);
  ASSERT_EQ(in_place.value().value_or(SpanMap::identity(text)), whole.map);
  // Nothing is reported as changed when nothing was.
  ASSERT_EQ(in_place.value().has_value(), whole.map != SpanMap::identity(text));
  // What was kept gives the text back over the normalized one: stretches
  // the rewrites shortened move right, those number words lengthened left.
  if (in_place.value()) rebuild_source(over, *in_place.value(), rewritten_source);
  ASSERT_EQ(over, text);
}

TEST(NormalizeProperty, PiecesCutAtQuietBoundariesNormalizeAsTheWholeText) {
  std::mt19937 rng(20261213);
  for (int round = 0; round < 4000; ++round) {
    const std::string text = random_text_with_plain_runs(rng, round % 3 == 2);
    const Config settings = round % 2 == 0 ? Config{} : random_config(rng);
    SCOPED_TRACE("round " + std::to_string(round) + ", text: " + text);
    const Result<Normalized> whole = normalize_whole(text, settings);
    ASSERT_TRUE(whole.ok()) << whole.error().display();
    for (const std::size_t piece_bytes : {0, 1, 5, 16, 64}) {
      expect_pieces_as_whole(text, settings, whole.value(), piece_bytes);
      if (HasFatalFailure()) return;
    }
    // A short text is normalized whole, into a second buffer.
    std::string rebuilt = text;
    std::string rewritten_source;
    const Result<std::optional<SpanMap>> short_text =
        normalize_in_place(rebuilt, settings, &rewritten_source);
    ASSERT_TRUE(short_text.ok());
    ASSERT_EQ(rebuilt, whole.value().text);
    if (short_text.value()) rebuild_source(rebuilt, *short_text.value(), rewritten_source);
    ASSERT_EQ(rebuilt, text);
  }
}

TEST(NormalizeProperty, TextsThatGrowNormalizeOverThemselvesAsIntoANewText) {
  // Number words that lengthen the text (일억 -> 100000000) before, between
  // and after stretches that shorten it: written over itself, the output
  // overtakes the source not yet read, and the rest is joined elsewhere.
  const std::string grows = "일억원 삼억 오천만원 ";
  const std::string shrinks = "전화 ０１０－１２３４－５６７８ 팔팔공일공일 ";
  for (const std::string& text :
       {grows + grows + shrinks, shrinks + shrinks + grows + grows + grows, grows + shrinks + grows,
        shrinks + "문서 작성 " + shrinks}) {
    SCOPED_TRACE("text: " + text);
    const Result<Normalized> whole = normalize_whole(text, Config{});
    ASSERT_TRUE(whole.ok()) << whole.error().display();
    for (const std::size_t piece_bytes : {0, 1, 7, 16, 40, 1000}) {
      expect_pieces_as_whole(text, Config{}, whole.value(), piece_bytes);
      if (HasFatalFailure()) return;
    }
  }
}

TEST(NormalizeProperty, TextsCutAtLineBreaksNormalizeAsTheWholeText) {
  // A number word's context is read over white space, line breaks
  // included (일이\n5 reads as 12\n5): a break beside one is no place to
  // cut.  Logs, with a break between ASCII characters, are cut at each.
  for (const std::string text :
       {"일이\n5", "5\n일이", "공일\r\n2", "a\n일이 5", "1O\nO1", "5.\n(02)1", "x\n\n일이",
        "일이에요\n5", "서울\n일이 5", "사이\n5", "5\n이사", "오늘\n이에요"}) {
    SCOPED_TRACE("text: " + text);
    const Result<Normalized> whole = normalize_whole(text, Config{});
    ASSERT_TRUE(whole.ok());
    for (const std::size_t piece_bytes : {0, 1, 2}) {
      expect_pieces_as_whole(text, Config{}, whole.value(), piece_bytes);
      if (HasFatalFailure()) return;
    }
  }
}

TEST(NormalizeProperty, LongTextsAreNormalizedInPiecesAsTheWholeText) {
  std::mt19937 rng(7);
  std::string text;
  while (text.size() < 5 * kPieceBytes) text += random_text_with_plain_runs(rng, rng() % 3 == 0);
  const Result<Normalized> whole = normalize_whole(text, Config{});
  const Result<Normalized> pieces = normalize(text, Config{});
  const Result<Normalized> handed_over = normalize(std::string(text), Config{});
  std::string rebuilt = text;
  std::string rewritten_source;
  const Result<std::optional<SpanMap>> in_place =
      normalize_in_place(rebuilt, Config{}, &rewritten_source);
  ASSERT_TRUE(whole.ok() && pieces.ok() && handed_over.ok() && in_place.ok());
  ASSERT_GT(whole.value().map.size(), 1000u);  // the text is rewritten all along
  EXPECT_EQ(pieces.value().text, whole.value().text);
  EXPECT_EQ(pieces.value().map, whole.value().map);
  EXPECT_EQ(handed_over.value().text, whole.value().text);
  EXPECT_EQ(handed_over.value().map, whole.value().map);
  ASSERT_TRUE(in_place.value().has_value());
  rebuild_source(rebuilt, *in_place.value(), rewritten_source);
  EXPECT_EQ(rebuilt, text);
}

TEST(NormalizeProperty, QuietBoundariesLieAmongPlainCharactersAndAfterQuietLineBreaks) {
  struct Case {
    std::string_view text;
    std::size_t from;
    std::size_t boundary;  // text.size() for none
  };
  const Case cases[] = {
      {"문서작성", 0, 6},           // 문서|작성
      {"문서작성", 1, 12},          // from inside 문: the next run of four is not whole
      {"ab문서작성", 0, 8},         // letters are not plain (look-alikes read along them)
      {"문서!?작성", 0, 6},         // punctuation that no pass reads through
      {"문서 작성", 0, 13},         // a space is walked over: no boundary
      {"문서이작성", 0, 15},        // a number word breaks the run
      {"문서작-성", 0, 13},         // so does a separator
      {"문서작성확인", 3, 9},
      // A line break between ASCII characters that are not white space.
      {"ab\ncd", 0, 3},
      {"ab\r\ncd", 0, 4},
      {"a\nb", 1, 2},
      {"a\nb", 2, 3},               // from past the break: none
      {"ab\n\ncd", 0, 6},          // blank lines are white space on a side
      {"a \nb", 0, 4},              // so is a space before the break
      {"5\n일이", 0, 8},           // a number word after it could read back to 5
      {"일이\n5", 0, 8},           // or before it, on to 5
      {"서울\n홍길동", 0, 7},      // plain syllables beside it
      {"a\n작성", 0, 2},
      {"서울\r\nb", 0, 8},
      {"aé\nb", 0, 5},             // é is neither, whatever stands before it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " from " + std::to_string(c.from));
    EXPECT_EQ(quiet_boundary_from(c.text, c.from), c.boundary);
  }
}

}  // namespace
}  // namespace veltrane

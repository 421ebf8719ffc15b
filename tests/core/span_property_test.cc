// Randomized properties of builder-made maps, to_source and compose.
//
// Texts are drawn from a small alphabet mixing 1- to 4-byte characters, and
// each rewrite walks its input piece by piece choosing at random to keep,
// absorb, read as a numeral or replace, so maps hold every segment kind in
// every order.  The seed is fixed: a failure reproduces exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "span/span_map.h"
#include "span/span_map_builder.h"
#include "span/span_map_cursor.h"
#include "span/utf8.h"

namespace veltrane {
namespace {

constexpr const char* kAlphabet[] = {"a", "1", "-", " ", "é", "가", "１", "😀"};
constexpr RuleName kRules[] = {"r.alpha", "r.beta", "r.gamma"};

struct Rewritten {
  std::string text;
  SpanMap map;
};

class Random {
 public:
  explicit Random(std::uint32_t seed) : engine_(seed) {}

  std::size_t below(std::size_t bound) {
    return std::uniform_int_distribution<std::size_t>(0, bound - 1)(engine_);
  }

  std::string text(std::size_t max_chars) {
    std::string out;
    for (std::size_t n = below(max_chars + 1); n > 0; --n) {
      out += kAlphabet[below(std::size(kAlphabet))];
    }
    return out;
  }

  // Rewrites `source` through a fresh builder, fed every piece once, in order;
  // a sparse rewrite keeps most pieces as they are.
  Rewritten rewrite(const std::string& source, bool sparse = false) {
    SpanMapBuilder builder;
    std::size_t pos = 0;
    while (pos < source.size()) {
      std::size_t end = pos;
      for (std::size_t chars = 1 + below(3); chars > 0 && end < source.size(); --chars) {
        end += utf8::sequence_length(static_cast<unsigned char>(source[end]));
      }
      const std::string_view piece(source.data() + pos, end - pos);
      const RuleName rule = kRules[below(std::size(kRules))];
      switch (sparse && below(8) != 0 ? 0 : below(6)) {
        case 0:
        case 1: builder.keep(piece); break;
        case 2: builder.absorb(piece, rule, static_cast<AbsorbClass>(below(3))); break;
        case 3: builder.numeral(piece, text(4), rule); break;
        default: builder.replace(piece, text(3), rule); break;
      }
      pos = end;
    }
    auto [text, map] = std::move(builder).finish().value();
    return {std::move(text), std::move(map)};
  }

 private:
  std::mt19937 engine_;
};

// Byte offset of every character boundary of `text`, the end included.
std::vector<std::uint32_t> boundaries(std::string_view text) {
  std::vector<std::uint32_t> offsets;
  for (std::uint32_t i = 0; i < text.size(); ++i) {
    if (utf8::is_lead_byte(static_cast<unsigned char>(text[i]))) offsets.push_back(i);
  }
  offsets.push_back(static_cast<std::uint32_t>(text.size()));
  return offsets;
}

TextPoint end_of(std::string_view text) {
  return {static_cast<std::uint32_t>(text.size()), count_chars(text)};
}

SpanMap compose_ok(const SpanMap& inner, const SpanMap& outer) {
  Result<SpanMap> result = SpanMap::compose(inner, outer);
  EXPECT_TRUE(result.ok()) << result.error().display();
  return result.ok() ? std::move(result).value() : SpanMap();
}

TEST(SpanProperty, BuilderMapsAreWellFormedAndMapInsideTheSource) {
  Random random(20240611);
  for (int round = 0; round < 400; ++round) {
    const std::string source = random.text(24);
    const Rewritten rewritten = random.rewrite(source);
    const SpanMap& map = rewritten.map;
    const Status valid = map.validate();
    ASSERT_TRUE(valid.ok()) << valid.error().display();
    ASSERT_EQ(map.src_end(), end_of(source));
    ASSERT_EQ(map.dst_end(), end_of(rewritten.text));

    // Any range of the output on character boundaries maps to a range of the
    // source on character boundaries whose two coordinates agree.
    const std::vector<std::uint32_t> out_cuts = boundaries(rewritten.text);
    const std::vector<std::uint32_t> src_cuts = boundaries(source);
    for (int probe = 0; probe < 20; ++probe) {
      std::uint32_t c0 = static_cast<std::uint32_t>(random.below(out_cuts.size()));
      std::uint32_t c1 = static_cast<std::uint32_t>(random.below(out_cuts.size()));
      if (c0 > c1) std::swap(c0, c1);
      const SourceSpan back = map.to_source(Span{out_cuts[c0], out_cuts[c1], c0, c1});
      const Span& span = back.span;
      ASSERT_LE(span.byte_start, span.byte_end);
      ASSERT_LE(span.byte_end, source.size());
      ASSERT_LT(span.char_end, src_cuts.size());
      EXPECT_EQ(src_cuts[span.char_start], span.byte_start) << "round " << round;
      EXPECT_EQ(src_cuts[span.char_end], span.byte_end) << "round " << round;
      EXPECT_TRUE(std::is_sorted(back.rules.begin(), back.rules.end()));
      EXPECT_EQ(std::adjacent_find(back.rules.begin(), back.rules.end()), back.rules.end());
      if (back.rules.empty()) {
        // Nothing rewritten was crossed: the source holds the same text.
        const Span dst{out_cuts[c0], out_cuts[c1], c0, c1};
        EXPECT_EQ(span.slice(source), dst.slice(rewritten.text));
      }
    }

    // Spans made from Python may hold any four values: reversed, past the
    // end, characters that disagree with bytes.  They still map inside.
    const auto any_offset = [&] {
      return static_cast<std::uint32_t>(random.below(rewritten.text.size() + 4));
    };
    for (int probe = 0; probe < 20; ++probe) {
      const Span odd{any_offset(), any_offset(), any_offset(), any_offset()};
      const Span span = map.to_source(odd).span;
      EXPECT_LE(std::max(span.byte_start, span.byte_end), source.size()) << "round " << round;
      EXPECT_LT(std::max(span.char_start, span.char_end), src_cuts.size()) << "round " << round;
    }

    EXPECT_EQ(compose_ok(SpanMap::identity(source), map), map) << "round " << round;
    EXPECT_EQ(compose_ok(map, SpanMap::identity(rewritten.text)), map) << "round " << round;
  }
}

TEST(SpanProperty, CompositionGivesWhatItsGroupByGroupReferenceGives) {
  // Dense and sparse rewrites in every order, so that runs of inner
  // segments fall inside outer identities of every length.
  Random random(11);
  for (int round = 0; round < 3000; ++round) {
    const std::string a = random.text(40);
    const Rewritten ab = random.rewrite(a, round % 3 == 1);
    const Rewritten bc = random.rewrite(ab.text, round % 3 != 2);
    const Result<SpanMap> fast = SpanMap::compose(ab.map, bc.map);
    const Result<SpanMap> reference = SpanMap::compose_group_by_group(ab.map, bc.map);
    ASSERT_TRUE(fast.ok() && reference.ok()) << "round " << round;
    ASSERT_EQ(fast.value(), reference.value()) << "round " << round;
  }
}

TEST(SpanProperty, CompositionIsAssociativeAndWellFormed) {
  Random random(7);
  for (int round = 0; round < 400; ++round) {
    const std::string a = random.text(20);
    const Rewritten ab = random.rewrite(a);
    const Rewritten bc = random.rewrite(ab.text);
    const Rewritten cd = random.rewrite(bc.text);

    const SpanMap ac = compose_ok(ab.map, bc.map);
    const SpanMap bd = compose_ok(bc.map, cd.map);
    const SpanMap left = compose_ok(ac, cd.map);
    const SpanMap right = compose_ok(ab.map, bd);
    ASSERT_EQ(left, right) << "round " << round;

    for (const SpanMap* map : {&ac, &bd, &left}) {
      const Status valid = map->validate();
      ASSERT_TRUE(valid.ok()) << valid.error().display() << " round " << round;
    }
    EXPECT_EQ(ac.src_end(), end_of(a));
    EXPECT_EQ(ac.dst_end(), end_of(bc.text));
    EXPECT_EQ(left.src_end(), end_of(a));
    EXPECT_EQ(left.dst_end(), end_of(cd.text));
    for (std::size_t k = 1; k < left.size(); ++k) {
      EXPECT_FALSE(left.segments()[k - 1].kind == SegmentKind::Identity &&
                   left.segments()[k].kind == SegmentKind::Identity)
          << "adjacent identities at " << k << ", round " << round;
    }
  }
}

// The cursor answers as the map does, for ranges in text order (as a
// scanner's), in any order, repeated, and for the odd spans Python can make.
TEST(SpanProperty, CursorMapsEveryRangeAsTheMapDoes) {
  Random random(90210);
  for (int round = 0; round < 200; ++round) {
    const std::string source = random.text(120);
    const Rewritten rewritten = random.rewrite(source);
    const SpanMap& map = rewritten.map;
    const std::vector<std::uint32_t> cuts = boundaries(rewritten.text);
    std::vector<Span> spans;
    for (int k = 0; k < 60; ++k) {
      std::uint32_t c0 = static_cast<std::uint32_t>(random.below(cuts.size()));
      std::uint32_t c1 = static_cast<std::uint32_t>(
          std::min<std::size_t>(cuts.size() - 1, c0 + random.below(6)));
      spans.push_back(Span{cuts[c0], cuts[c1], c0, c1});
    }
    const auto odd = [&] { return static_cast<std::uint32_t>(random.below(cuts.size() + 40)); };
    for (int k = 0; k < 10; ++k) spans.push_back(Span{odd(), odd(), odd(), odd()});

    std::vector<Span> in_order = spans;
    std::sort(in_order.begin(), in_order.end(), [](const Span& a, const Span& b) {
      return a.byte_start < b.byte_start;
    });
    for (const std::vector<Span>* order : {&in_order, &spans}) {
      SpanMapCursor cursor(map);
      for (const Span& span : *order) {
        ASSERT_EQ(cursor.to_source(span), map.to_source(span))
            << "round " << round << " span " << span.byte_start << ".." << span.byte_end;
        ASSERT_EQ(cursor.to_source(span), map.to_source(span)) << "again, round " << round;
      }
    }
  }
  const SpanMap none;
  SpanMapCursor empty(none);
  EXPECT_EQ(empty.to_source(Span{0, 3, 0, 3}), SourceSpan{});
}

}  // namespace
}  // namespace veltrane

// Benchmark of the span layer's two hot operations.
//
// For maps of 10^3 .. 10^6 segments it prints the time of one to_source
// call (averaged over many random output ranges; it should grow with the
// logarithm of the map size) and the time per segment of compose (a map
// chained with a second map over its output; it should stay flat, up to
// cache effects once the maps outgrow the caches).  Times are CPU time of
// the running thread.
//
// Build: cmake --build <release dir> --target span_bench
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "span/span_map.h"
#include "span/span_map_builder.h"

namespace {

using veltrane::AbsorbClass;
using veltrane::Span;
using veltrane::SpanMap;
using veltrane::SpanMapBuilder;

// Thread CPU time rather than wall time: the benchmark shares its machine,
// and time spent waiting for a core says nothing about the code.
struct Clock {
  using time_point = double;  // nanoseconds
  static time_point now() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
  }
};

struct Built {
  std::string text;
  SpanMap map;
};

// `segments` segments over an ASCII-and-Hangul source: a kept "ab"
// alternating with a full-width digit folded to ASCII.
Built build_first(std::size_t segments) {
  SpanMapBuilder builder(segments * 2);
  for (std::size_t k = 0; k < segments; ++k) {
    if (k % 2 == 0) {
      builder.keep("ab");
    } else {
      builder.replace("１", "1", "fold.fullwidth");
    }
  }
  auto [text, map] = std::move(builder).finish().value();
  return {std::move(text), std::move(map)};
}

// A second pass over `text` ("ab1ab1..."): keeps letters, absorbs every
// other digit and replaces the rest, so its boundaries interleave with the
// first map's.
Built build_second(const std::string& text) {
  SpanMapBuilder builder(text.size());
  std::size_t digit = 0;
  for (const char c : text) {
    const std::string_view piece(&c, 1);
    if (c != '1') {
      builder.keep(piece);
    } else if (digit++ % 2 == 0) {
      builder.absorb(piece, "separator.digit", AbsorbClass::Separator);
    } else {
      builder.replace(piece, "7", "lookalike.digit");
    }
  }
  auto [out, map] = std::move(builder).finish().value();
  return {std::move(out), std::move(map)};
}

double nanoseconds_since(Clock::time_point start) { return Clock::now() - start; }

}  // namespace

int main() {
  std::printf("%10s %12s %18s %22s\n", "segments", "text bytes", "to_source ns/call",
              "compose ns/segment");
  std::mt19937 engine(42);
  for (const std::size_t segments : {std::size_t{1000}, std::size_t{10000}, std::size_t{100000},
                                     std::size_t{1000000}}) {
    const Built first = build_first(segments);
    const std::uint32_t length = static_cast<std::uint32_t>(first.text.size());

    // The output is ASCII, so byte and character offsets agree.
    constexpr std::size_t kRanges = 1 << 16;
    std::vector<Span> ranges(kRanges);
    std::uniform_int_distribution<std::uint32_t> offset(0, length);
    std::uniform_int_distribution<std::uint32_t> width(0, 24);
    for (Span& range : ranges) {
      const std::uint32_t start = offset(engine);
      const std::uint32_t end = std::min(length, start + width(engine));
      range = Span{start, end, start, end};
    }
    constexpr std::size_t kCalls = 2'000'000;
    std::uint64_t sink = 0;
    auto start = Clock::now();
    for (std::size_t call = 0; call < kCalls; ++call) {
      const veltrane::SourceSpan source = first.map.to_source(ranges[call % kRanges]);
      sink += source.span.byte_end + source.rules.size();
    }
    const double to_source_ns = nanoseconds_since(start) / kCalls;

    const Built second = build_second(first.text);
    const std::size_t work = std::max(first.map.size(), second.map.size());
    std::size_t repeats = 0;
    double compose_total = 0;
    while (compose_total < 3e8 || repeats < 3) {
      start = Clock::now();
      veltrane::Result<SpanMap> composed = SpanMap::compose(first.map, second.map);
      compose_total += nanoseconds_since(start);
      if (!composed.ok()) {
        std::fprintf(stderr, "compose failed: %s\n", composed.error().display().c_str());
        return 1;
      }
      sink += composed.value().size();
      ++repeats;
    }
    const double compose_ns = compose_total / static_cast<double>(repeats * work);

    std::printf("%10zu %12u %18.1f %22.1f\n", first.map.size(), length, to_source_ns, compose_ns);
    if (sink == 0) std::printf("(unused)\n");
  }
  return 0;
}

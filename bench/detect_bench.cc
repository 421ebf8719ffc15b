// Benchmark of detection, set beside normalization alone.
//
// detect() normalizes first, so the difference of the two timings is what
// the scanners, candidate rules, context search and driver cost.  Three
// workloads:
//   prose  Korean prose with about one synthetic identifier per kilobyte;
//   dense  lines of four synthetic identifiers each;
//   chat   100-character pieces of the prose with no digit and no "@",
//          timed per call.
// The prose is read from the UTF-8 files named on the command line (for
// example the gunzipped Korean Debian FAQ); without any, a built-in
// paragraph is repeated.  "--only prose|dense|chat" runs one workload and
// "--no-scanners" leaves out the timings of the scanners alone (for
// profiling).  Times are the best of several runs of the thread's CPU time.
//
// Build: cmake --build <release dir> --target detect_bench
// Run:   zcat /usr/share/doc/debian/FAQ/debian-faq.ko.txt.gz > /tmp/faq.txt
//        <release dir>/detect_bench /tmp/faq.txt
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "detect/detect.h"
#include "detect/scanner.h"
#include "normalize/normalize.h"

namespace {

using veltrane::Config;

constexpr const char* kFallbackProse =
    "데비안은 자유 소프트웨어로 이루어진 운영 체제입니다. 사용자는 패키지 관리 "
    "도구로 프로그램을 설치하고 지울 수 있으며, 시스템은 안정 배포판과 테스트 "
    "배포판으로 나뉘어 관리됩니다. 문서를 편집할 때에는 서식과 스타일을 먼저 "
    "정해 두면 나중에 고치기가 훨씬 쉽습니다.\n";

// Thread CPU time: the benchmark shares its machine, and time spent waiting
// for a core says nothing about the code.
double now_ns() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
}

// Best nanoseconds per call of `work` over `repeat` timings of at least
// `min_ns` each.
double best_ns(const std::function<void()>& work, int repeat, double min_ns) {
  double best = 1e300;
  for (int r = 0; r < repeat; ++r) {
    const double start = now_ns();
    long calls = 0;
    double elapsed = 0;
    do {
      work();
      ++calls;
      elapsed = now_ns() - start;
    } while (elapsed < min_ns);
    best = std::min(best, elapsed / static_cast<double>(calls));
  }
  return best;
}

class Synthetic {
 public:
  explicit Synthetic(std::uint32_t seed) : rng_(seed) {}

  std::string digits(int n) {
    std::string out;
    for (int k = 0; k < n; ++k) out.push_back(static_cast<char>('0' + pick(10)));
    return out;
  }

  // One synthetic identifier in one of its written forms, with its cue word.
  std::string identifier() {
    switch (pick(11)) {
      case 0: return "연락처 010-" + digits(4) + "-" + digits(4);
      case 1: return "전화 (02)" + digits(3) + "-" + digits(4);
      case 2: return "주민번호 8" + digits(1) + "0" + std::to_string(1 + pick(9)) + "1" +
                     std::to_string(pick(3)) + "-" + std::to_string(1 + pick(2)) + digits(6);
      case 3: return "주민등록번호 " + std::to_string(50 + pick(49)) + "0101-1******";
      case 4: return "카드번호 " + digits(4) + " " + digits(4) + " " + digits(4) + " " + digits(4);
      case 5: return "계좌번호 " + digits(3) + "-" + digits(2) + "-" + digits(6);
      case 6: return "메일 user" + digits(3) + "@example.com";
      case 7: return "여권번호 M" + digits(8);
      case 8: return "사업자등록번호 " + digits(3) + "-" + digits(2) + "-" + digits(5);
      case 9: {
        static constexpr const char* kReadings[] = {"공", "일", "이", "삼", "사",
                                                    "오", "육", "칠", "팔", "구"};
        std::string out = "휴대폰 공일공 ";
        for (int k = 0; k < 8; ++k) out += kReadings[pick(10)];
        return out;
      }
      default: return "휴대폰 ０１０－" + digits(4) + "－" + digits(4);
    }
  }

  int pick(int n) { return static_cast<int>(rng_() % static_cast<std::uint32_t>(n)); }

 private:
  std::mt19937 rng_;
};

bool is_hangul_syllable_at(const std::string& text, std::size_t i) {
  // U+AC00..U+D7A3 are encoded EA B0 80 .. ED 9E A3.
  const auto b0 = static_cast<unsigned char>(text[i]);
  return i + 2 < text.size() && b0 >= 0xEA && b0 <= 0xED;
}

// Paragraphs (split at blank lines) with their whitespace collapsed, kept
// when they hold at least ten Hangul syllables; repeated up to `limit` bytes.
std::string read_prose(int argc, char** argv, std::size_t limit) {
  std::string source;
  for (int k = 1; k < argc; ++k) {
    if (std::string_view(argv[k]) == "--only") {
      ++k;
      continue;
    }
    if (std::string_view(argv[k]) == "--no-scanners") continue;
    std::ifstream in(argv[k], std::ios::binary);
    source.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    source += "\n\n";
  }
  std::vector<std::string> paragraphs;
  std::size_t pos = 0;
  while (pos < source.size()) {
    std::size_t end = source.find("\n\n", pos);
    if (end == std::string::npos) end = source.size();
    std::string paragraph;
    int syllables = 0;
    for (std::size_t i = pos; i < end; ++i) {
      const char c = source[i];
      if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
        if (!paragraph.empty() && paragraph.back() != ' ') paragraph.push_back(' ');
        continue;
      }
      syllables += is_hangul_syllable_at(source, i);
      paragraph.push_back(c);
    }
    while (!paragraph.empty() && paragraph.back() == ' ') paragraph.pop_back();
    if (syllables >= 10) paragraphs.push_back(std::move(paragraph));
    pos = end + 2;
  }
  if (paragraphs.empty()) paragraphs.emplace_back(kFallbackProse);
  std::string prose;
  while (prose.size() < limit) {
    for (const std::string& paragraph : paragraphs) {
      prose += paragraph;
      prose.push_back('\n');
      if (prose.size() >= limit) break;
    }
  }
  return prose;
}

// After each `every` bytes of prose, an identifier at the next blank.
std::string with_identifiers(const std::string& prose, Synthetic& synthetic, std::size_t every) {
  std::string out;
  std::size_t since = 0;
  for (char c : prose) {
    out.push_back(c);
    ++since;
    if (since >= every && c == ' ') {
      out += synthetic.identifier() + " 입니다. ";
      since = 0;
    }
  }
  return out;
}

std::string dense(Synthetic& synthetic, std::size_t target) {
  std::string out;
  while (out.size() < target) {
    for (int k = 0; k < 4; ++k) out += synthetic.identifier() + (k < 3 ? ", " : ".\n");
  }
  return out;
}

// 100-character pieces of the prose without digits, "@" and line breaks.
std::vector<std::string> chat_messages(const std::string& prose, Synthetic& synthetic,
                                       std::size_t count) {
  std::string clean;
  for (char c : prose) {
    if ((c >= '0' && c <= '9') || c == '@') continue;
    clean.push_back(c == '\n' || c == '\t' ? ' ' : c);
  }
  std::vector<std::string> messages;
  while (messages.size() < count) {
    std::size_t start = static_cast<std::size_t>(synthetic.pick(static_cast<int>(clean.size())));
    while (start < clean.size() && (static_cast<unsigned char>(clean[start]) & 0xC0) == 0x80) {
      ++start;
    }
    std::string message;
    std::size_t chars = 0;
    for (std::size_t i = start; i < clean.size() && chars < 100; ++i) {
      message.push_back(clean[i]);
      if (i + 1 == clean.size() || (static_cast<unsigned char>(clean[i + 1]) & 0xC0) != 0x80) {
        ++chars;
      }
    }
    if (chars == 100) messages.push_back(std::move(message));
  }
  return messages;
}

void run_text(const char* name, const std::string& text, const Config& config,
              bool with_scanners) {
  const auto report = veltrane::detect(text, config);
  std::printf("%s: %.2f MB, %zu findings, %zu rejections\n", name, text.size() / 1e6,
              report ? report.value().findings.size() : 0,
              report ? report.value().rejections.size() : 0);
  const double normalize_ns = best_ns([&] { (void)veltrane::normalize(text, config); }, 7, 3e8);
  const double detect_ns = best_ns([&] { (void)veltrane::detect(text, config); }, 7, 3e8);
  const double after_ns = detect_ns - normalize_ns;
  const double mb = static_cast<double>(text.size()) / 1e6;
  std::printf("  normalize            %9.2f MB/s  (%8.3f ms)\n", mb / (normalize_ns / 1e9),
              normalize_ns / 1e6);
  std::printf("  detect               %9.2f MB/s  (%8.3f ms)\n", mb / (detect_ns / 1e9),
              detect_ns / 1e6);
  std::printf("  detect - normalize   %9.2f MB/s  (%8.3f ms)  detect/normalize %.2f\n",
              mb / (after_ns / 1e9), after_ns / 1e6, detect_ns / normalize_ns);

  if (!with_scanners) return;
  // The scanners alone, over the normalized text.
  const auto normalized = veltrane::normalize(text, config);
  if (!normalized) return;
  const std::string& scanned = normalized.value().text;
  const double scanned_mb = static_cast<double>(scanned.size()) / 1e6;
  const auto scanner_row = [&](const char* label, auto scan) {
    const double ns = best_ns([&] { (void)scan(scanned); }, 5, 1e8);
    std::printf("  %-20s %9.2f MB/s  (%8.3f ms)\n", label, scanned_mb / (ns / 1e9), ns / 1e6);
  };
  scanner_row("scanner::emails", veltrane::scanner::emails);
  scanner_row("scanner::passports", veltrane::scanner::passports);
  scanner_row("scanner::digit_runs", veltrane::scanner::digit_runs);
}

void run_chat(const std::vector<std::string>& messages, const Config& config) {
  std::printf("chat: %zu messages of 100 characters\n", messages.size());
  const double count = static_cast<double>(messages.size());
  const double normalize_ns =
      best_ns([&] { for (const auto& m : messages) (void)veltrane::normalize(m, config); }, 7,
              3e8) / count;
  const double detect_ns =
      best_ns([&] { for (const auto& m : messages) (void)veltrane::detect(m, config); }, 7,
              3e8) / count;
  std::printf("  normalize            %8.3f us per call\n", normalize_ns / 1e3);
  std::printf("  detect               %8.3f us per call\n", detect_ns / 1e3);
  std::printf("  detect - normalize   %8.3f us per call\n", (detect_ns - normalize_ns) / 1e3);
}

}  // namespace

int main(int argc, char** argv) {
  std::string_view only;
  bool with_scanners = true;
  for (int k = 1; k < argc; ++k) {
    if (std::string_view(argv[k]) == "--only" && k + 1 < argc) only = argv[k + 1];
    if (std::string_view(argv[k]) == "--no-scanners") with_scanners = false;
  }
  const auto wanted = [&](std::string_view name) { return only.empty() || only == name; };
  const Config config;
  Synthetic synthetic(7);
  const std::string prose = read_prose(argc, argv, 1'000'000);
  // Every workload is built, so that each one's text is the same whichever
  // ones run.
  const std::string prose_text = with_identifiers(prose, synthetic, 1000);
  const std::string dense_text = dense(synthetic, 300'000);
  const std::vector<std::string> messages = chat_messages(prose, synthetic, 1000);
  if (wanted("prose")) run_text("prose, ~1 identifier/KB", prose_text, config, with_scanners);
  if (wanted("dense")) run_text("identifier-dense", dense_text, config, with_scanners);
  if (wanted("chat")) run_chat(messages, config);
  return 0;
}

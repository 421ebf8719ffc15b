// Benchmark of the normalization pipeline, without the Python layer.
//
// Usage: normalize_bench [--messages FILE] [FILE...]
//
// For every FILE (UTF-8 text, e.g. Korean prose, identifier-dense text or
// log lines) it prints the throughput of normalize() at three sizes (the
// file cut to 64 KiB, 512 KiB and 4 MiB at a character boundary, repeated
// when shorter), so that a cost that is not linear in the text shows up as
// a falling figure.  With --messages it also reads FILE as short messages,
// one per line, and prints normalize() calls per second over them: the
// fixed cost of a call.  Without any file it uses two synthetic texts
// (ASCII log lines and Korean sentences with a few numbers).
//
// Times are CPU time of the running thread (the machine is shared; time
// spent waiting for a core says nothing about the code), best of several
// runs.
//
// Build: cmake --build <release dir> --target normalize_bench
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "normalize/normalize.h"
#include "span/utf8.h"

namespace {

double thread_seconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// `text` repeated or cut to at most `size` bytes, cut at a character start.
std::string fit(const std::string& text, std::size_t size) {
  std::string out;
  if (text.empty()) return out;
  while (out.size() < size) out += text + "\n";
  std::size_t end = size;
  while (end > 0 && !veltrane::utf8::is_lead_byte(static_cast<unsigned char>(out[end]))) --end;
  out.resize(end);
  return out;
}

std::string synthetic_logs() {
  std::string text;
  for (int k = 0; k < 2000; ++k) {
    text += "2024-05-01T12:" + std::to_string(k % 60) + ":07Z INFO req=" +
            std::to_string(10000000 + k * 7919) + " user=u" + std::to_string(k * 31) +
            " ip=10.0." + std::to_string(k % 256) + ".7 path=/api/v1/items/" +
            std::to_string(k * 13) + " status=200 latency=" + std::to_string(k % 900) + "ms\n";
  }
  return text;
}

std::string synthetic_korean() {
  std::string text;
  for (int k = 0; k < 500; ++k) {
    text += "오늘 회의는 오후 세 시에 시작합니다. 자료는 미리 공유해 주시고, 질문이 있으면 "
            "언제든지 말씀해 주세요. 문의 번호는 " +
            std::to_string(1000 + k) + "번입니다. 이번 달 일정은 다음 주에 다시 알려 드리겠습니다.\n";
  }
  return text;
}

// Least seconds of one normalize() call on `text`.
double best_seconds(std::string_view text, const veltrane::Config& config) {
  double best = 1e30, total = 0;
  for (int run = 0; run < 3 || (total < 0.5 && run < 50); ++run) {
    const double start = thread_seconds();
    auto result = veltrane::normalize(text, config);
    const double elapsed = thread_seconds() - start;
    if (!result) {
      std::fprintf(stderr, "normalize failed\n");
      return 0;
    }
    best = std::min(best, elapsed);
    total += elapsed;
  }
  return best;
}

void run_text(const std::string& name, const std::string& source) {
  const veltrane::Config config;
  for (const std::size_t size : {std::size_t{64} << 10, std::size_t{512} << 10,
                                 std::size_t{4} << 20}) {
    const std::string text = fit(source, size);
    const auto result = veltrane::normalize(text, config);
    const double seconds = best_seconds(text, config);
    std::printf("%-12s %6zu KiB %9zu segments %9.3f ms %9.1f MB/s\n", name.c_str(),
                text.size() >> 10, result ? result.value().map.size() : 0, seconds * 1e3,
                static_cast<double>(text.size()) / seconds / 1e6);
  }
}

void run_messages(const std::string& file) {
  std::vector<std::string> messages;
  std::istringstream lines(file);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) messages.push_back(line);
  }
  if (messages.empty()) return;
  const veltrane::Config config;
  double best = 1e30;
  for (int run = 0; run < 7; ++run) {
    const double start = thread_seconds();
    std::size_t calls = 0;
    for (int round = 0; round < 20; ++round) {
      for (const std::string& message : messages) {
        auto result = veltrane::normalize(message, config);
        calls += result ? 1 : 0;
      }
    }
    best = std::min(best, (thread_seconds() - start) / static_cast<double>(calls));
  }
  std::printf("messages     %zu, %.0f calls/s, %.3f us per call\n", messages.size(), 1 / best,
              best * 1e6);
}

}  // namespace

int main(int argc, char** argv) {
  bool any = false;
  for (int k = 1; k < argc; ++k) {
    const std::string_view arg = argv[k];
    if (arg == "--messages" && k + 1 < argc) {
      run_messages(read_file(argv[++k]));
    } else {
      run_text(std::string(arg.substr(arg.find_last_of('/') + 1)), read_file(argv[k]));
    }
    any = true;
  }
  if (!any) {
    run_text("logs", synthetic_logs());
    run_text("korean", synthetic_korean());
  }
  return 0;
}

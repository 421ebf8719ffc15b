// Reading a fuzzer's bytes as settings and as text.  Texts reaching the core
// come from Python str objects, so the text handed to the core is always
// well-formed UTF-8: bytes that do not form a character become U+FFFD.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <string_view>

#include "span/utf8.h"

namespace veltrane::fuzz {

class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size)
      : bytes_(reinterpret_cast<const char*>(data), size) {}

  // The next byte (0 once the input is used up).
  std::uint8_t byte() {
    if (bytes_.empty()) return 0;
    const auto value = static_cast<std::uint8_t>(bytes_.front());
    bytes_.remove_prefix(1);
    return value;
  }
  bool flag() { return byte() & 1; }

  // Up to `max_bytes` of the input as well-formed UTF-8.
  std::string text(std::size_t max_bytes) {
    const std::string_view raw = bytes_.substr(0, max_bytes);
    bytes_.remove_prefix(raw.size());
    return well_formed(raw);
  }
  // The rest of the input as well-formed UTF-8.
  std::string rest() { return text(bytes_.size()); }

 private:
  static std::string well_formed(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    std::size_t pos = 0;
    while (pos < raw.size()) {
      const std::size_t length = sequence_length(raw, pos);
      if (length == 0) {
        out += "\xEF\xBF\xBD";
        ++pos;
      } else {
        out.append(raw.substr(pos, length));
        pos += length;
      }
    }
    return out;
  }
  // The length of the well-formed character at `pos`, or 0.
  static std::size_t sequence_length(std::string_view raw, std::size_t pos) {
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(raw[pos + k]); };
    const unsigned char lead = at(0);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    char32_t cp = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      cp = lead & 0x07;
    } else {
      return 0;
    }
    if (raw.size() - pos < length) return 0;
    for (std::size_t k = 1; k < length; ++k) {
      if ((at(k) & 0xC0) != 0x80) return 0;
      cp = (cp << 6) | (at(k) & 0x3F);
    }
    const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < smallest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return length;
  }

  std::string_view bytes_;
};

inline bool on_char_boundary(std::string_view text, std::size_t pos) {
  return pos == text.size() ||
         (pos < text.size() && utf8::is_lead_byte(static_cast<unsigned char>(text[pos])));
}

// Stops the run with a message: libFuzzer records the input that did it.
[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
  std::abort();
}

inline void expect(bool condition, const char* what) {
  if (!condition) fail(what);
}

}  // namespace veltrane::fuzz

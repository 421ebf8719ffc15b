// HmacSha256: an HMAC-SHA-256 key prepared once and used for many messages.
//
// Preparing a key (fetching the library's MAC, hashing a long key, padding
// it) costs more than hashing a short value; a hash policy prepares its key
// once, when it is made, and every value only copies the keyed state.
// Invariant: `keyed_` is a keyed MAC context that is never updated itself,
// only duplicated, so one HmacSha256 serves any number of threads at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

typedef struct evp_mac_ctx_st EVP_MAC_CTX;

namespace veltrane {

class HmacSha256 {
 public:
  // Any key, including the empty key and keys longer than 64 bytes.
  explicit HmacSha256(std::string_view key);

  // Lower-case hex of HMAC-SHA-256(key, message), cut to min(length, 64)
  // digits (an odd length ends with the high nibble of the last byte).
  std::string hex(std::string_view message, std::uint64_t length) const;

 private:
  struct Free {
    void operator()(EVP_MAC_CTX* context) const;
  };
  std::unique_ptr<EVP_MAC_CTX, Free> keyed_;
};

}  // namespace veltrane

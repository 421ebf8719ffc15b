// HmacSha256: an HMAC-SHA-256 key prepared once and used for many messages.
//
// HMAC(K, m) = H((K' ^ opad) || H((K' ^ ipad) || m)), where K' is the key
// padded to SHA-256's 64-byte block (a longer key is replaced by its digest
// first).  Both keyed blocks are hashed once, when the key is prepared;
// every message then copies the two digest states and hashes only itself
// and the inner digest.  (The library's MAC interface costs about three
// times as much per short message: it copies and re-dispatches a whole MAC
// context for each one.)
//
// Invariant: `inner_` and `outer_` are digest contexts that have absorbed
// exactly the key block xor ipad and xor opad; they are never updated
// themselves, only copied, so one HmacSha256 serves any number of threads
// at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

typedef struct evp_md_ctx_st EVP_MD_CTX;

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
    void operator()(EVP_MD_CTX* context) const;
  };
  std::unique_ptr<EVP_MD_CTX, Free> inner_;
  std::unique_ptr<EVP_MD_CTX, Free> outer_;
};

}  // namespace veltrane

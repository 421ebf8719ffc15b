/*
 * Computes HMAC-SHA-256 through libcrypto, keying two digest contexts once in the constructor and
 * copying them per message in hex(). The constructor zero-pads or hashes the key into one block,
 * lets inner_ and outer_ absorb it xored with each pad, then wipes the local blocks. hex() runs
 * the inner pass from inner_, the outer pass over that digest from outer_, and writes lower-case
 * hex. Any libcrypto failure throws through require().
 */
#include "mask/hmac.h"

#include <algorithm>
#include <array>
#include <cstring>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "error/precondition.h"

namespace veltrane {
namespace {

constexpr std::size_t kBlockBytes = 64;
constexpr std::size_t kDigestBytes = 32;
constexpr std::size_t kHexDigits = 2 * kDigestBytes;

struct FreeDigest {
  void operator()(EVP_MD* digest) const { EVP_MD_free(digest); }
};

// Hashes `bytes` on from a copy of `start` into `digest` (32 bytes).
void finish_from(EVP_MD_CTX* work, const EVP_MD_CTX* start, const void* bytes, std::size_t size,
                 unsigned char* digest) {
  unsigned int digest_size = 0;
  // The same work context serves both passes, since each copy replaces its previous state.
  require(EVP_MD_CTX_copy_ex(work, start) == 1 && EVP_DigestUpdate(work, bytes, size) == 1 &&
              EVP_DigestFinal_ex(work, digest, &digest_size) == 1 &&
              digest_size == kDigestBytes,
          "HMAC-SHA-256 failed");
}

}  // namespace

void HmacSha256::Free::operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }

HmacSha256::HmacSha256(std::string_view key) {
  const std::unique_ptr<EVP_MD, FreeDigest> sha256(EVP_MD_fetch(nullptr, "SHA2-256", nullptr));
  require(sha256 != nullptr, "SHA-256 is not available from libcrypto");

  // The key padded with zeros to one block; a key longer than the block is
  // replaced by its digest first.
  std::array<unsigned char, kBlockBytes> block{};
  if (key.size() > kBlockBytes) {
    unsigned int size = 0;
    // A 32-byte digest fills half the block; the rest stays zero from the value-initialized array.
    require(EVP_Digest(key.data(), key.size(), block.data(), &size, sha256.get(), nullptr) == 1 &&
                size == kDigestBytes,
            "SHA-256 failed");
  } else {
    std::copy(key.begin(), key.end(), block.begin());
  }

  const auto keyed = [&](unsigned char pad) {
    std::array<unsigned char, kBlockBytes> padded;
    for (std::size_t i = 0; i < kBlockBytes; ++i) padded[i] = block[i] ^ pad;
    std::unique_ptr<EVP_MD_CTX, Free> context(EVP_MD_CTX_new());
    require(context != nullptr && EVP_DigestInit_ex(context.get(), sha256.get(), nullptr) == 1 &&
                EVP_DigestUpdate(context.get(), padded.data(), padded.size()) == 1,
            "cannot key HMAC-SHA-256");
    OPENSSL_cleanse(padded.data(), padded.size());
    return context;
  };
  // 0x36 and 0x5c are the standard HMAC inner and outer pad bytes.
  inner_ = keyed(0x36);
  outer_ = keyed(0x5c);
  OPENSSL_cleanse(block.data(), block.size());
}

std::string HmacSha256::hex(std::string_view message, std::uint64_t length) const {
  const std::unique_ptr<EVP_MD_CTX, Free> work(EVP_MD_CTX_new());
  require(work != nullptr, "cannot create a SHA-256 context");
  std::array<unsigned char, kDigestBytes> inner_digest;
  finish_from(work.get(), inner_.get(), message.data(), message.size(), inner_digest.data());
  std::array<unsigned char, kDigestBytes> digest;
  finish_from(work.get(), outer_.get(), inner_digest.data(), inner_digest.size(), digest.data());

  static constexpr char kHex[] = "0123456789abcdef";
  // Clamped in 64 bits before narrowing, so any length fits size_t; length 12 gives 12 digits from
  // six bytes.
  const auto digits = static_cast<std::size_t>(std::min<std::uint64_t>(length, kHexDigits));
  std::string out;
  out.reserve(digits);
  for (std::size_t i = 0; i < digits; ++i) {
    const unsigned char byte = digest[i / 2];
    // Digit i reads byte i/2, high nibble when i is even: byte 0xa7 yields "a" then "7".
    out += kHex[i % 2 == 0 ? byte >> 4 : byte & 0x0F];
  }
  return out;
}

}  // namespace veltrane

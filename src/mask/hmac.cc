#include "mask/hmac.h"

#include <algorithm>
#include <array>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include "error/precondition.h"

namespace veltrane {
namespace {

constexpr std::size_t kDigestBytes = 32;
constexpr std::size_t kHexDigits = 2 * kDigestBytes;

struct FreeMac {
  void operator()(EVP_MAC* mac) const { EVP_MAC_free(mac); }
};

}  // namespace

void HmacSha256::Free::operator()(EVP_MAC_CTX* context) const { EVP_MAC_CTX_free(context); }

HmacSha256::HmacSha256(std::string_view key) {
  std::unique_ptr<EVP_MAC, FreeMac> mac(EVP_MAC_fetch(nullptr, OSSL_MAC_NAME_HMAC, nullptr));
  require(mac != nullptr, "HMAC is not available from libcrypto");
  keyed_.reset(EVP_MAC_CTX_new(mac.get()));
  require(keyed_ != nullptr, "cannot create an HMAC context");
  char digest_name[] = OSSL_DIGEST_NAME_SHA2_256;
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest_name, 0),
      OSSL_PARAM_construct_end(),
  };
  // A null key pointer would ask the library to keep an earlier key; the
  // empty key is passed as a valid pointer of length 0.  The library
  // itself replaces a key longer than the block by its digest.
  static constexpr unsigned char kNoKey[1] = {0};
  const auto* key_bytes =
      key.empty() ? kNoKey : reinterpret_cast<const unsigned char*>(key.data());
  require(EVP_MAC_init(keyed_.get(), key_bytes, key.size(), params) == 1,
          "cannot key HMAC-SHA-256");
}

std::string HmacSha256::hex(std::string_view message, std::uint64_t length) const {
  std::unique_ptr<EVP_MAC_CTX, Free> context(EVP_MAC_CTX_dup(keyed_.get()));
  require(context != nullptr, "cannot copy an HMAC context");
  require(EVP_MAC_update(context.get(), reinterpret_cast<const unsigned char*>(message.data()),
                         message.size()) == 1,
          "HMAC-SHA-256 update failed");
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  std::size_t digest_size = 0;
  require(EVP_MAC_final(context.get(), digest.data(), &digest_size, digest.size()) == 1 &&
              digest_size == kDigestBytes,
          "HMAC-SHA-256 failed");

  static constexpr char kHex[] = "0123456789abcdef";
  const auto digits = static_cast<std::size_t>(std::min<std::uint64_t>(length, kHexDigits));
  std::string out;
  out.reserve(digits);
  for (std::size_t i = 0; i < digits; ++i) {
    const unsigned char byte = digest[i / 2];
    out += kHex[i % 2 == 0 ? byte >> 4 : byte & 0x0F];
  }
  return out;
}

}  // namespace veltrane

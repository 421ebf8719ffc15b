/*
 * Computes SHA-256 of a text with OpenSSL's one-shot EVP_Digest and writes it as 64 lower-case hex
 * digits; is_sha256_hex accepts only strings of exactly that form.
 */
#include "mask/sha256.h"

#include <algorithm>

#include <openssl/evp.h>

#include "error/precondition.h"

namespace veltrane {

std::string sha256_hex(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // One-shot digest: fails only when the library itself is broken.
  require(EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr) == 1 &&
              size == 32,
          "SHA-256 failed");
  constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * size);
  for (unsigned int i = 0; i < size; ++i) {
    // High nibble first, so byte 0xA7 becomes "a7".
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0x0F];
  }
  return hex;
}

bool is_sha256_hex(std::string_view text) {
  // Upper-case digits are rejected, matching sha256_hex's own output.
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

}  // namespace veltrane

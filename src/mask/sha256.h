// SHA-256 of a text, as the restore map records it to recognise the masked
// text it was made with.
#pragma once

#include <string>
#include <string_view>

namespace veltrane {

// Lower-case hex (64 digits) of SHA-256 over the bytes of `text`.
std::string sha256_hex(std::string_view text);

// Whether `text` has the form sha256_hex() writes.
bool is_sha256_hex(std::string_view text);

}  // namespace veltrane

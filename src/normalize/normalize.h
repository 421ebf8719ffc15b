// The normalization pipeline: up to five passes in a fixed order, their maps
// composed into one map from the caller's text to the normalized text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "config/config.h"
#include "error/error.h"
#include "span/span_map.h"

namespace veltrane {

struct Normalized {
  std::string text;  // the normalized text
  SpanMap map;       // caller's text -> text
};

// Runs nfc, fold, hangul, lookalike and separator (each when its switch is
// on).  Fails with a composition error, returned unchanged, or when the
// Hangul number reading would lengthen the text past 2^32 - 1 bytes
// (Error::Kind::TextTooLong).
//
// A text of 2 * kPieceBytes or more is normalized in pieces of about
// kPieceBytes, cut at quiet boundaries (normalize/quiet_boundary.h); the
// result is the same as normalize_whole()'s.
Result<Normalized> normalize(std::string_view text, const Config& config);

// The same for a text the caller hands over: a long one is normalized over
// itself (normalize_in_place), never held twice.
Result<Normalized> normalize(std::string&& text, const Config& config);

// normalize(), or nothing when normalization leaves the text as it is (its
// map would be the identity): most short messages, spared the copy.
Result<std::optional<Normalized>> normalize_changes(std::string_view text, const Config& config);

// normalize_changes() for a text the caller owns and no longer needs in its
// own form: a long text is normalized over itself, piece by piece, rather
// than into a second buffer as long.  On return `text` holds the
// normalized text, and the result is the map from the text as it was, or
// nothing when normalization left it as it was.  On failure `text` is left
// in an unspecified state.
//
// `rewritten_source`, when given, receives what of the text as it was the
// normalized text and the map do not hold (span/source_rebuild.h), so that
// rebuild_source() can give it back afterwards: a caller that needs both
// forms in turn (masking) holds the text once.
Result<std::optional<SpanMap>> normalize_in_place(std::string& text, const Config& config,
                                                  std::string* rewritten_source = nullptr);

// The pieces' size: their copies stay in the processor's cache.
inline constexpr std::size_t kPieceBytes = 64 * 1024;

// The passes run over the whole text at once: the reference the pieces
// are tested against.
Result<Normalized> normalize_whole(std::string_view text, const Config& config);

// The text cut into pieces of at least `piece_bytes` (the last may be
// shorter), each normalized on its own, then joined.
Result<Normalized> normalize_in_pieces(std::string_view text, const Config& config,
                                       std::size_t piece_bytes);
// normalize_in_place() with pieces of at least `piece_bytes`, whatever the
// text's length.
Result<std::optional<SpanMap>> normalize_in_place(std::string& text, const Config& config,
                                                  std::size_t piece_bytes,
                                                  std::string* rewritten_source = nullptr);

}  // namespace veltrane

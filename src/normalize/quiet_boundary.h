// Quiet boundaries: places where a text can be cut in two and each part
// normalized on its own, with the same text and map as the whole.
//
// Every pass decides a rewrite from a few characters around it, and each
// look stops at the first character of a kind it does not walk over:
//   - a number-word run and its grouped continuation read number words and
//     one space, hyphen or dot between groups; the sentence endings after
//     a run are read at most two syllables ahead; the context of a reading
//     is the nearest character that is not white space, on either side;
//   - conjoining jamo compose with the characters right after them, and a
//     syllable with a trailing jamo right after it;
//   - look-alike letters and separator runs look through separators to
//     the nearest other character, and along ASCII letters and digits;
//   - folding reads one character.
// A "plain" character is one none of them rewrites or walks over: a Hangul
// syllable that is no part of any number word, or ASCII punctuation that is
// neither a separator nor digit-like.  Between the second and third of four
// plain characters in a row, no look of any pass crosses: the two on the
// left hold a sentence ending read after a run, and the two on the right
// keep the third from composing with a jamo.  Plain characters stay as
// they are through every pass, so the argument holds for every pass's
// input, not only for the caller's text.
//
// Text with few Hangul syllables (logs, CSV, English) may hold no four
// plain characters in a row, and would then be normalized whole.  A line
// break ("\n" or "\r\n") with an ASCII character that is not white space
// or a plain syllable on either side is quiet too, and the cut goes right
// after it.  Of all the looks above, only a number word's context walks
// over white space, and it stops at the first character that is not: a
// run of number words can neither end right before the break nor start
// right after it, so the look of one on the left stops at the character
// before the break, and that of one on the right at the character after
// it; the sentence endings read after a run are Hangul, which the break
// ends.  The break is neither a separator nor digit-like nor a letter, so
// the separator and look-alike looks stop at it as they stop at the start
// or end of a text, with the same answer.  No pass rewrites a line break,
// and the characters beside it stay what they were or turn into other
// ASCII that is not white space (a look-alike letter into a digit; a
// separator there is never absorbed, as it does not stand between
// digit-like characters).
#pragma once

#include <cstddef>
#include <string_view>

namespace veltrane {

// The first quiet boundary at or after byte `from` (a byte offset that
// need not be a character start), or text.size() when there is none.
std::size_t quiet_boundary_from(std::string_view text, std::size_t from);

}  // namespace veltrane

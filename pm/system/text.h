// text.h: the rules for the user's text, which is UTF-8, free of any window so
// that code outside pm/ and tests can use them without Qt.
//
// A "unit" below is either one valid UTF-8 sequence (one character) or a single
// byte that begins none (a byte of a file written in another encoding). Limits
// count bytes, and a cut never falls inside a unit.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Bytes of the valid UTF-8 sequence at the start of text (1 to 4), or 0 when
// the first byte begins none: a stray continuation byte, an overlong form, a
// surrogate, a code point above U+10FFFF or a sequence cut short.
size_t PmUtf8SequenceLength(std::string_view text);

bool PmIsUtf8(std::string_view text);

// How many bytes of text to keep so that at most cbMax remain and no character
// is cut in half: the end of the last whole unit that fits.
size_t PmUtf8Cut(std::string_view text, size_t cbMax);

// Valid UTF-8 for showing text: valid sequences as they are, a byte that begins
// none as the Latin-1 character of that byte (the likeliest encoding of a file
// written elsewhere), except 0x80..0x9F, which are control codes there and
// become U+FFFD.
std::string PmLegibleUtf8(std::string_view text);

// What a single-line field takes of an inserted text: up to the first line
// break (LF, VT, FF, CR, U+0085, U+2028, U+2029), without the C0 controls,
// DEL and the C1 controls U+0080..U+009F. Other characters, and bytes that
// begin no valid sequence, stay as they are.
std::string PmSingleLine(std::string_view text);

// UTF-8 as the program reads it, strictly: no overlong forms, no surrogates, nothing past U+10FFFF.
// The key decoder reads it a byte at a time from the terminal (Utf8Length, Utf8ValidSecond); the
// print command reads whole strings (DecodeUtf8). Both take exactly the same sequences.
#ifndef VELLORAN_BASE_UTF8_H_
#define VELLORAN_BASE_UTF8_H_

#include <cstddef>
#include <string_view>

namespace velloran::utf8 {

// The length of the sequence a lead byte starts: 1 for ASCII, 2 to 4, or 0 for a byte that cannot
// lead (a continuation byte, C0, C1, F5 to FF).
size_t Utf8Length(unsigned char lead);

// Whether b may follow lead as its second byte (the ranges that rule out overlong forms,
// surrogates and code points past U+10FFFF); later bytes are any of 80 to BF.
bool Utf8ValidSecond(unsigned char lead, unsigned char b);

// The code point of a whole, valid sequence of Utf8Length(lead) bytes.
char32_t CodePointOf(std::string_view sequence);

// Decodes the sequence at text[i] and moves i past it; a malformed or cut sequence gives U+FFFD
// and moves i one byte on.
char32_t DecodeUtf8(std::string_view text, size_t& i);

}  // namespace velloran::utf8

#endif  // VELLORAN_BASE_UTF8_H_

// Code page 437 and Unicode: the glyph each of the 256 bytes shows on a PC screen, and the byte a
// typed Unicode character stands for. Bytes 1-31 and 127 are the PC's picture glyphs (a smiley,
// card suits, arrows, a house), never controls; byte 0 shows as a blank. Every function is a table
// look-up, safe to call from anywhere.
#ifndef VELLORAN_BASE_CP437_H_
#define VELLORAN_BASE_CP437_H_

#include <cstdint>
#include <string_view>

namespace velloran::cp437 {

// The Unicode code point of the glyph of byte. Byte 0 gives U+0000 (the glyph shows it blank).
char32_t ToUnicode(uint8_t byte);

// The glyph of byte as UTF-8, 1 to 3 bytes; byte 0 gives a blank. Never contains a control byte.
std::string_view Glyph(uint8_t byte);

// The byte whose glyph is code_point, or -1 when code page 437 has none. ASCII (0-127) maps to
// itself; a few look-alikes are accepted too (Greek small beta for sharp s, the ohm sign for
// omega).
int FromUnicode(char32_t code_point);

}  // namespace velloran::cp437

#endif  // VELLORAN_BASE_CP437_H_

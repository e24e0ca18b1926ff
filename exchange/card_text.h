// Card text between the card files' code page 437 and the UTF-8 of a spreadsheet, a JSON file or
// a shell. Out: each byte as its PC glyph (byte 1 a smiley, 0x82 an e acute), so nothing is lost
// and nothing comes out as a control character. In: each UTF-8 character as the code page 437
// byte whose glyph it is; text that is not valid UTF-8, or a character the code page lacks, is
// refused with the reason, never guessed at.
#ifndef VELLORAN_EXCHANGE_CARD_TEXT_H_
#define VELLORAN_EXCHANGE_CARD_TEXT_H_

#include <string>
#include <string_view>

namespace velloran::exchange {

// The glyphs of CP437 bytes, in UTF-8.
std::string Utf8FromCp437(std::string_view bytes);

// CP437 text for a line of the list: the glyphs, except the ASCII control bytes (1-31, 127),
// written as a backslash and three octal digits, and a backslash, doubled; so a tab in a card
// cannot split a column, and what a card holds can still be told.
std::string ShownText(std::string_view bytes);

// UTF-8 text from outside (a name on the command line) as a message may show it: valid printable
// characters as they are, control characters and bytes that are not valid UTF-8 as escapes.
std::string ShownUtf8(std::string_view text);

// The CP437 bytes of UTF-8 text into *bytes; false with *problem ("not valid UTF-8", "U+2603 has no
// code page 437 character", "the control character U+0009 is not allowed") at the first character
// that cannot be taken. A control character is refused, not taken for the glyph of its byte.
bool Cp437FromUtf8(std::string_view utf8, std::string* bytes, std::string* problem);

// The number of characters of UTF-8 text (for aligning columns; every glyph is one cell wide).
size_t Utf8Length(std::string_view utf8);

}  // namespace velloran::exchange

#endif  // VELLORAN_EXCHANGE_CARD_TEXT_H_

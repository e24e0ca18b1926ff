/*
 * Checks the two look-ups against each other over all 256 bytes, and the glyphs against picked
 * characters and the rules for UTF-8 length.
 */
#include "base/cp437.h"

#include <gtest/gtest.h>

#include <string>

namespace velloran::cp437 {
namespace {

TEST(Cp437Test, EveryByteRoundTrips) {
  // b is an int because a uint8_t would wrap from 255 to 0 and the loop would never end.
  for (int b = 0; b < 256; ++b) {
    EXPECT_EQ(FromUnicode(ToUnicode(static_cast<uint8_t>(b))), b) << b;
  }
}

TEST(Cp437Test, GlyphsOfThePcScreen) {
  struct Case {
    uint8_t byte;
    const char* utf8;
  };
  const Case kCases[] = {
      {0, " "},   {1, "☺"},   {3, "♥"},   {7, "•"},   {8, "◘"},        {10, "◙"},
      {13, "♪"},  {20, "¶"},  {21, "§"},  {26, "→"},  {27, "←"},       {31, "▼"},
      {'A', "A"}, {127, "⌂"}, {128, "Ç"}, {155, "¢"}, {158, "₧"},      {176, "░"},
      {179, "│"}, {196, "─"}, {201, "╔"}, {219, "█"}, {224, "α"},      {225, "ß"},
      {227, "π"}, {236, "∞"}, {248, "°"}, {254, "■"}, {255, "\u00a0"},
  };
  // int{} makes the failure text show a number, since a uint8_t prints as a character.
  for (const Case& c : kCases) EXPECT_EQ(Glyph(c.byte), c.utf8) << int{c.byte};
}

TEST(Cp437Test, GlyphsNeverCarryControlBytes) {
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<uint8_t>(b);
    std::string_view g = Glyph(byte);
    ASSERT_FALSE(g.empty());
    for (char c : g) {
      auto u = static_cast<unsigned char>(c);
      EXPECT_FALSE(u < 0x20 || u == 0x7F) << b;
    }
    // Plain bytes for ASCII, valid UTF-8 of the table's code point otherwise.
    EXPECT_EQ(g.size(), ToUnicode(byte) < 0x80 ? 1u : ToUnicode(byte) < 0x800 ? 2u : 3u) << b;
  }
}

TEST(Cp437Test, UnicodeWithoutAGlyph) {
  EXPECT_EQ(FromUnicode(U'€'), -1);
  EXPECT_EQ(FromUnicode(U'😀'), -1);
  // Code point 133 must not be taken for byte 133, whose glyph is another character.
  EXPECT_EQ(FromUnicode(0x85), -1);  // a C1 control
  EXPECT_EQ(FromUnicode(U'\t'), 9);  // ASCII stays itself
  EXPECT_EQ(FromUnicode(U'β'), 225);
}

}  // namespace
}  // namespace velloran::cp437

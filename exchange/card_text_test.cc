#include "exchange/card_text.h"

#include <gtest/gtest.h>

#include <string>

namespace velloran::exchange {
namespace {

TEST(CardTextTest, Cp437GlyphsGoOutAsUtf8AndComeBack) {
  // e acute, one half, a box corner, the block, a card suit (byte 3), the house (127).
  const std::string cp437 = "Caf\x82 \xAB \xC9\xDB \x03\x7F";
  const std::string utf8 = Utf8FromCp437(cp437);
  EXPECT_EQ(utf8, "Caf\xC3\xA9 \xC2\xBD \xE2\x95\x94\xE2\x96\x88 \xE2\x99\xA5\xE2\x8C\x82");
  std::string back, problem;
  ASSERT_TRUE(Cp437FromUtf8(utf8, &back, &problem)) << problem;
  EXPECT_EQ(back, cp437);
  // Every byte but NUL survives the way out and back.
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  ASSERT_TRUE(Cp437FromUtf8(Utf8FromCp437(all), &back, &problem)) << problem;
  EXPECT_EQ(back, all);
}

TEST(CardTextTest, TextWithoutACp437CharacterIsRefusedNotGuessed) {
  struct Case {
    std::string utf8;
    std::string problem;
  };
  const Case kCases[] = {
      {"snow \xE2\x98\x83", "U+2603 has no code page 437 character"},
      {"\xE2\x82\xAC", "U+20AC has no code page 437 character"},
      {"\xF0\x9F\x82\xA1", "U+1F0A1 has no code page 437 character"},
      {"bad \xC3", "not valid UTF-8"},
      {"\xC0\xAF", "not valid UTF-8"},      // overlong
      {"\xED\xA0\x80", "not valid UTF-8"},  // a surrogate
      {"\xEF\xBF\xBD", "U+FFFD has no code page 437 character"},
      {"latin1 \xE9", "not valid UTF-8"},
      {"tab\there", "the control character U+0009 is not allowed"},
      {"\xC2\x9B", "the control character U+009B is not allowed"},
      {"\x7F", "the control character U+007F is not allowed"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.utf8);
    std::string bytes, problem;
    EXPECT_FALSE(Cp437FromUtf8(c.utf8, &bytes, &problem));
    EXPECT_EQ(problem, c.problem);
  }
}

TEST(CardTextTest, ShownTextEscapesControlBytesForAPipe) {
  EXPECT_EQ(ShownText("a\tb\x1b[2J\x7f\\ \x82"), "a\\011b\\033[2J\\177\\\\ \xC3\xA9");
  // Printable ASCII stays as it is; a backslash alone is still doubled, a glyph still turned.
  EXPECT_EQ(ShownText("Fire Bolt ~1R/2"), "Fire Bolt ~1R/2");
  EXPECT_EQ(ShownText("a\\b"), "a\\\\b");
  EXPECT_EQ(ShownText("\x82"), "\xC3\xA9");
  EXPECT_EQ(ShownUtf8("ok \xC3\xA9 \x1b \xC2\x9B \xFF"), "ok \xC3\xA9 \\033 \\302\\233 \\377");
  EXPECT_EQ(Utf8Length("a\xC3\xA9\xE2\x95\x94"), 3u);
}

}  // namespace
}  // namespace velloran::exchange

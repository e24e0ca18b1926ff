/*
 * Decodes fixed byte strings, then tries pairs of lead and second byte to show that the byte-wise
 * rules and the string decoder agree.
 */
#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velloran::utf8 {
namespace {

// Ends on any input, since each DecodeUtf8 call moves i on.
std::vector<char32_t> DecodeAll(std::string_view text) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < text.size();) out.push_back(DecodeUtf8(text, i));
  return out;
}

TEST(Utf8Test, DecodesValidAndRefusesMalformedSequences) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<char32_t> code_points;
  };
  // A refusal skips one byte, and leftover continuation bytes cannot lead, so E0 80 AF gives three
  // U+FFFD while the x after C3 survives.
  const Case kCases[] = {
      {"ASCII", "Ab", {U'A', U'b'}},
      {"two bytes", "\xC3\xA9", {U'é'}},
      {"three bytes", "\xE2\x8C\x82", {U'⌂'}},
      {"four bytes", "\xF0\x9F\x82\xA1", {0x1F0A1}},
      {"highest", "\xF4\x8F\xBF\xBF", {0x10FFFF}},
      {"overlong two", "\xC0\xAF", {0xFFFD, 0xFFFD}},
      {"overlong three", "\xE0\x80\xAF", {0xFFFD, 0xFFFD, 0xFFFD}},
      {"surrogate", "\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}},
      {"past U+10FFFF", "\xF4\x90\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
      {"lone continuation", "\x80x", {0xFFFD, U'x'}},
      {"cut at the end", "x\xE2\x8C", {U'x', 0xFFFD, 0xFFFD}},
      {"cut by ASCII", "\xC3x", {0xFFFD, U'x'}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DecodeAll(c.bytes), c.code_points);
  }
}

TEST(Utf8Test, ByteAtATimeRulesAgreeWithTheStringDecoder) {
  // Every lead and second byte: a pair the byte rules take is the start the string decoder takes.
  for (int lead = 0; lead < 256; ++lead) {
    for (int second = 0; second < 256; ++second) {
      const size_t length = Utf8Length(static_cast<unsigned char>(lead));
      // Length 0 would make length - 2 wrap around; length 1 has no second byte.
      if (length < 2) continue;
      std::string bytes{static_cast<char>(lead), static_cast<char>(second)};
      // 80 is valid in any later place, so only the second byte decides. EF BF 80 is U+FFC0, so
      // U+FFFD here can only mean a refusal.
      bytes.append(length - 2, '\x80');
      size_t i = 0;
      const bool decoded = DecodeUtf8(bytes, i) != 0xFFFD;
      EXPECT_EQ(decoded, Utf8ValidSecond(static_cast<unsigned char>(lead),
                                         static_cast<unsigned char>(second)))
          << lead << " " << second;
    }
  }
}

}  // namespace
}  // namespace velloran::utf8

/*
 * Decoding runs in two stages: the lead byte sets the length and the second byte's range, and only
 * a sequence that passes is assembled into a code point.
 */
#include "base/utf8.h"

namespace velloran::utf8 {

size_t Utf8Length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

bool Utf8ValidSecond(unsigned char lead, unsigned char b) {
  if (lead == 0xE0) return b >= 0xA0 && b <= 0xBF;
  if (lead == 0xED) return b >= 0x80 && b <= 0x9F;  // no surrogates
  if (lead == 0xF0) return b >= 0x90 && b <= 0xBF;
  if (lead == 0xF4) return b >= 0x80 && b <= 0x8F;
  return b >= 0x80 && b <= 0xBF;
}

char32_t CodePointOf(std::string_view sequence) {
  const auto lead = static_cast<unsigned char>(sequence[0]);
  if (sequence.size() == 1) return lead;
  // The shift leaves the lead's payload bits: 0x1F, 0x0F or 0x07 for 2, 3 or 4 bytes. E2 8C 82
  // goes 0x2, 0x8C, 0x2302.
  char32_t code = lead & (0x7F >> sequence.size());
  for (size_t k = 1; k < sequence.size(); ++k) {
    code = (code << 6) | (static_cast<unsigned char>(sequence[k]) & 0x3F);
  }
  return code;
}

char32_t DecodeUtf8(std::string_view text, size_t& i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const size_t length = Utf8Length(byte(i));
  // Checked before the loop, so no byte past the end is read there; i must already be below
  // text.size().
  bool whole = length != 0 && i + length <= text.size();
  for (size_t k = 1; whole && k < length; ++k) {
    whole = k == 1 ? Utf8ValidSecond(byte(i), byte(i + 1)) : (byte(i + k) & 0xC0) == 0x80;
  }
  if (!whole) {
    ++i;
    return 0xFFFD;
  }
  char32_t code = CodePointOf(text.substr(i, length));
  i += length;
  return code;
}

}  // namespace velloran::utf8

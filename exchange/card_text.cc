#include "exchange/card_text.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "base/command_options.h"
#include "base/cp437.h"
#include "base/utf8.h"

namespace velloran::exchange {

std::string Utf8FromCp437(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    auto byte = static_cast<uint8_t>(c);
    if (byte >= 32 && byte < 127) {
      out += c;
    } else {
      out += cp437::Glyph(byte);
    }
  }
  return out;
}

std::string ShownText(std::string_view bytes) {
  // Most text is printable ASCII without a backslash, shown as it is.
  auto plain = [](char c) {
    auto byte = static_cast<uint8_t>(c);
    return byte >= 32 && byte < 127 && c != '\\';
  };
  if (std::all_of(bytes.begin(), bytes.end(), plain)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    auto byte = static_cast<uint8_t>(c);
    if (byte < 32 || byte == 127) {
      char escaped[8];
      // Three digits each time, so a digit that follows cannot be read as part of the escape: a
      // tab and then 1 gives \0111.
      std::snprintf(escaped, sizeof escaped, "\\%03o", byte);
      out += escaped;
    } else if (c == '\\') {
      out += "\\\\";
    } else if (byte < 128) {
      out += c;
    } else {
      out += cp437::Glyph(byte);
    }
  }
  return out;
}

std::string ShownUtf8(std::string_view text) { return ShownArgument(text); }

bool Cp437FromUtf8(std::string_view utf8, std::string* bytes, std::string* problem) {
  bytes->clear();
  bytes->reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    size_t start = i;
    char32_t code_point = utf8::DecodeUtf8(utf8, i);
    std::string_view sequence = utf8.substr(start, i - start);
    if (code_point == U'\uFFFD' && sequence != "\xEF\xBF\xBD") {
      *problem = "not valid UTF-8";
      return false;
    }
    // A tab or a line break is a control, not the picture glyph that the same byte shows.
    if (code_point < 0x20 || (code_point >= 0x7F && code_point < 0xA0)) {
      char code[48];
      std::snprintf(code, sizeof code, "the control character U+%04X is not allowed",
                    static_cast<unsigned>(code_point));
      *problem = code;
      return false;
    }
    int byte = cp437::FromUnicode(code_point);
    if (byte < 0) {
      char code[16];
      std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(code_point));
      *problem = std::string(code) + " has no code page 437 character";
      return false;
    }
    *bytes += static_cast<char>(byte);
  }
  return true;
}

size_t Utf8Length(std::string_view utf8) {
  size_t count = 0;
  for (char c : utf8) {
    // Bytes of the form 10xxxxxx continue a character, so C3 A9 counts once.
    if ((static_cast<uint8_t>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

}  // namespace velloran::exchange

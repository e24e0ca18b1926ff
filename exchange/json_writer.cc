#include "exchange/json_writer.h"

#include <utility>
#include <vector>

namespace velloran::exchange {
namespace {

constexpr size_t kChunk = 64 * 1024;

void AppendMember(std::string_view key, std::string_view value, std::string* out) {
  out->append("    ");
  AppendJsonString(key, out);
  out->append(": ");
  AppendJsonString(value, out);
}

}  // namespace

void AppendJsonString(std::string_view text, std::string* out) {
  static constexpr char kHex[] = "0123456789abcdef";
  out->push_back('"');
  size_t plain = 0;  // the start of the run of bytes that need no escape
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out->append(text.substr(plain, i - plain));
    plain = i + 1;
    switch (c) {
      case '"':
        out->append("\\\"");
        break;
      case '\\':
        out->append("\\\\");
        break;
      case '\b':
        out->append("\\b");
        break;
      case '\f':
        out->append("\\f");
        break;
      case '\n':
        out->append("\\n");
        break;
      case '\r':
        out->append("\\r");
        break;
      case '\t':
        out->append("\\t");
        break;
      default:
        out->append("\\u00");
        out->push_back(kHex[c >> 4]);
        out->push_back(kHex[c & 0xf]);
    }
  }
  out->append(text.substr(plain));
  out->push_back('"');
}

void JsonCardWriter::Add(const Card& card) {
  buffer_.append(first_ ? "[\n  {\n" : ",\n  {\n");
  first_ = false;
  for (int slot = 1; slot <= cards::kSlotCount; ++slot) {
    AppendMember(ColumnName(slot), ColumnValue(card, slot), &buffer_);
    buffer_.append(",\n");
  }
  AppendMember(kTypeWordsKey, TypeWordsOf(card), &buffer_);
  buffer_.append(",\n");
  AppendMember(kSummaryKey, SummaryOf(card), &buffer_);
  buffer_.append("\n  }");
  if (buffer_.size() >= kChunk) {
    sink_(buffer_);
    buffer_.clear();
  }
}

void JsonCardWriter::End() {
  buffer_.append(first_ ? "[]\n" : "\n]\n");
  sink_(buffer_);
  buffer_.clear();
}

std::string JsonArray(const std::vector<Card>& cards) {
  std::string text;
  JsonCardWriter writer([&](std::string_view chunk) { text.append(chunk); });
  for (const Card& card : cards) writer.Add(card);
  writer.End();
  return text;
}

}  // namespace velloran::exchange

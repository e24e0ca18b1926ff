// The JSON of a card set as list --json and export write it, made card by card so that a large set
// streams out instead of being built as one document first. The text is the same, byte for byte,
// as nlohmann's dump with an indent of 2 of an array of the cards' objects (the test holds it to
// that): two spaces per level, "key": value, UTF-8 as it is, and the escapes nlohmann writes
// (\", \\, \b, \f, \n, \r, \t, \u00XX for the other control characters).
#ifndef VELLORAN_EXCHANGE_JSON_WRITER_H_
#define VELLORAN_EXCHANGE_JSON_WRITER_H_

#include <functional>
#include <string>
#include <string_view>

#include "exchange/card_table.h"

namespace velloran::exchange {

// Appends text (UTF-8) as a JSON string, quotes included.
void AppendJsonString(std::string_view text, std::string* out);

// Writes the array of the cards' objects: Add each card in turn, then End. The text gathers in a
// buffer that is handed to the sink whenever it grows past a chunk, and at the end.
class JsonCardWriter {
 public:
  using Sink = std::function<void(std::string_view)>;
  explicit JsonCardWriter(Sink sink) : sink_(std::move(sink)) {}
  void Add(const Card& card);
  // The closing bracket and newline, and what is still buffered, to the sink.
  void End();

 private:
  Sink sink_;
  std::string buffer_;
  bool first_ = true;
};

// The whole array at once, as JsonCardWriter writes it.
std::string JsonArray(const std::vector<Card>& cards);

}  // namespace velloran::exchange

#endif  // VELLORAN_EXCHANGE_JSON_WRITER_H_

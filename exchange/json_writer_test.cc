#include "exchange/json_writer.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cards/card_record.h"
#include "exchange/card_json_testing.h"
#include "exchange/card_text.h"

namespace velloran::exchange {
namespace {

// What nlohmann writes for the same array: the writer is held to it byte for byte.
std::string NlohmannArray(const std::vector<Card>& cards) {
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  for (const Card& card : cards) array.push_back(CardJson(card));
  return array.dump(2) + "\n";
}

Card MakeCard(const std::string& file, std::initializer_list<std::pair<int, std::string>> slots) {
  Card card;
  card.file_name = file;
  card.record = cards::NewCardRecord();
  for (std::string& slot : card.record.slots) slot.clear();
  for (const auto& [slot, value] : slots) card.record.slot(slot) = value;
  return card;
}

TEST(JsonWriterTest, StringsAreEscapedAsNlohmannEscapesThem) {
  std::vector<std::string> texts = {
      "",    "Goblin King", "say \"hi\"", "back\\slash",
      "a/b", "\x7f",        "tab\there",  "\xc3\xa9\xe2\x95\x94\xf0\x9f\x82\xa1"};
  for (int c = 0; c < 0x20; ++c) texts.push_back("<" + std::string(1, static_cast<char>(c)) + ">");
  std::string every_byte;
  for (int b = 0; b < 256; ++b) every_byte.push_back(static_cast<char>(b));
  texts.push_back(Utf8FromCp437(every_byte));  // every glyph a card can hold
  for (const std::string& text : texts) {
    std::string ours;
    AppendJsonString(text, &ours);
    EXPECT_EQ(ours, nlohmann::json(text).dump()) << text;
  }
}

TEST(JsonWriterTest, ArraysAreNlohmannsIndentedDump) {
  std::vector<Card> cards = {
      MakeCard("gob.crd", {{1, "Goblin \x82"},
                           {2, "2R"},
                           {3, "S"},
                           {4, "Goblin"},
                           {5, "2"},
                           {6, "1"},
                           {8, "Haste"}}),
      MakeCard("odd.crd", {{1, "\x01\x1b\"\\"}, {3, "E"}, {7, "Forest"}, {19, "last line"}}),
      MakeCard("bare.crd", {}),
  };
  EXPECT_EQ(JsonArray({}), NlohmannArray({}));
  EXPECT_EQ(JsonArray({cards[0]}), NlohmannArray({cards[0]}));
  EXPECT_EQ(JsonArray(cards), NlohmannArray(cards));
}

// A large set reaches the sink in pieces as it is written, never as one document at the end.
TEST(JsonWriterTest, ALargeSetStreamsInChunks) {
  std::vector<Card> cards;
  for (int i = 0; i < 2000; ++i) {
    cards.push_back(MakeCard("c" + std::to_string(i) + ".crd",
                             {{1, "Goblin number " + std::to_string(i)}, {3, "S"}}));
  }
  std::string joined;
  std::vector<size_t> chunks;
  size_t added = 0;
  std::vector<size_t> added_at_chunk;
  JsonCardWriter writer([&](std::string_view chunk) {
    joined.append(chunk);
    chunks.push_back(chunk.size());
    added_at_chunk.push_back(added);
  });
  for (const Card& card : cards) {
    writer.Add(card);
    ++added;
  }
  writer.End();
  EXPECT_EQ(joined, NlohmannArray(cards));
  ASSERT_GT(chunks.size(), 10u);
  EXPECT_LT(added_at_chunk.front(), cards.size() / 4);  // the first chunk went out early
  for (size_t i = 0; i + 1 < chunks.size(); ++i) EXPECT_LT(chunks[i], 80u * 1024) << i;
}

}  // namespace
}  // namespace velloran::exchange

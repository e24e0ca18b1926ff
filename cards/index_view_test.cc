#include "cards/index_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velloran::cards {
namespace {

TEST(IndexViewTest, EachFileOnceAtItsFirstPlaceWithItsLatestRecord) {
  const std::vector<IndexRecord> records = {
      {"fire.crd", "Fireball"}, {"gob.crd", "Goblin"},     {"FIRE.CRD", "Fireball II"},
      {"A+B", "Refused"},       {"ward.crd", "Ward"},      {"Fire.Crd ", "Fireball III"},
      {"A+B", "Refused again"}, {"a+b", "Other spelling"},
  };
  std::vector<CardEntry> entries = CardEntries(records);
  struct Want {
    std::string file_name;
    std::string card_name;
    size_t records;
    size_t latest_place;
  };
  const std::vector<Want> kWant = {
      {"Fire.Crd ", "Fireball III", 3, 5},
      {"gob.crd", "Goblin", 1, 1},
      // A refused name is kept apart under its own spelling.
      {"A+B", "Refused again", 2, 6},
      {"ward.crd", "Ward", 1, 4},
      {"a+b", "Other spelling", 1, 7},
  };
  ASSERT_EQ(entries.size(), kWant.size());
  for (size_t i = 0; i < kWant.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(entries[i].latest.file_name, kWant[i].file_name);
    EXPECT_EQ(entries[i].latest.card_name, kWant[i].card_name);
    EXPECT_EQ(entries[i].records, kWant[i].records);
    EXPECT_EQ(entries[i].latest_place, kWant[i].latest_place);
  }
  EXPECT_TRUE(CardEntries({}).empty());
  EXPECT_EQ(CardFileKey("fireballcard"), "FIREBALL.CAR");
  EXPECT_NE(CardFileKey("A+B"), CardFileKey("a+b"));
}

}  // namespace
}  // namespace velloran::cards

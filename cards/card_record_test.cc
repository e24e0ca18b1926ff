#include "cards/card_record.h"

#include <gtest/gtest.h>

#include <string>

namespace velloran::cards {
namespace {

std::string Blanks(int n) { return std::string(static_cast<size_t>(n), ' '); }

TEST(CardRecordTest, NewRecordHoldsBlanksOfEachSlotsWidth) {
  // Written out rather than taken from SlotWidth, because NewCardRecord sizes its slots with that
  // function and would agree with a wrong width.
  const int kWidths[kSlotCount] = {30, 8,  2,  15, 2,  2,  15, 70, 70, 70,
                                   70, 70, 70, 70, 70, 70, 70, 70, 70, 12};
  CardRecord record = NewCardRecord();
  for (int n = 1; n <= kSlotCount; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(SlotWidth(n), kWidths[n - 1]);
    EXPECT_EQ(record.slot(n), Blanks(kWidths[n - 1]));
  }
}

// The one rule of which characters a slot takes: the form's sets, else what a card line holds.
TEST(CardRecordTest, SlotsTakeTheirOwnSetsAndWhatACardLineHolds) {
  struct Case {
    int slot;
    unsigned char c;
    bool taken;
  };
  // The sets judge a single character, not the padding: slot 2 refuses a blank although a new
  // record fills it with blanks. Byte 3 shows the two rules apart, taken in slot 1, which has no
  // set, and refused in slot 2, which has one.
  const Case kCases[] = {
      {2, 'r', true},
      {2, 'R', true},
      {2, '7', true},
      {2, 'x', false},
      {2, ' ', false},
      {3, 's', true},
      {3, 'C', true},
      {3, 'c', true},
      {3, 'B', false},
      {3, 'x', false},
      {5, '0', true},
      {6, '9', true},
      {5, '-', false},
      {6, 'a', false},
      {1, 'x', true},
      {1, ' ', true},
      {1, 0x82, true},
      {1, 0xFF, true},
      {1, 0x7F, true},
      {1, 3, true},
      {1, 0x1B, true},
      {20, 1, true},
      {20, '.', true},
      {4, 31, true},
      {7, 32, true},
      // What a card file's line cannot hold.
      {1, 0, false},
      {8, '\r', false},
      {19, '\n', false},
      {12, 26, false},
      {20, '\n', false},
      {2, 3, false},
  };
  for (const Case& c : kCases) {
    // The byte is traced as a number, so control characters stay readable in a failure message.
    SCOPED_TRACE("slot " + std::to_string(c.slot) + ", byte " + std::to_string(c.c));
    EXPECT_EQ(SlotTakesCharacter(c.slot, c.c), c.taken);
  }
  // Compares the whole string, so a change in the order of a set fails here as well as a missing
  // character.
  EXPECT_EQ(AllowedCharacters(2), "brgwuBRGWU1234567890");
  EXPECT_EQ(AllowedCharacters(3), "aceilsnoEILSNOAC");
  EXPECT_EQ(AllowedCharacters(5), "1234567890");
  EXPECT_EQ(AllowedCharacters(6), "1234567890");
  for (int slot : {1, 4, 7, 8, 19, 20}) EXPECT_EQ(AllowedCharacters(slot), "") << slot;
}

TEST(CardRecordTest, ClassifyTrimsUpperCasesAndComparesExactly) {
  struct Case {
    const char* slot3;
    CardTypeCode code;
  };
  // "CA", "NO" and "EE" consist of characters slot 3 accepts and still name no type, so passing
  // the character check does not make a code valid. Trimming removes outer blanks only: the blank
  // inside "A C" and the tab before "A" both stay and prevent a match.
  const Case kCases[] = {
      {"A", CardTypeCode::kA},     {"a ", CardTypeCode::kA},     {"AC", CardTypeCode::kAC},
      {"ac", CardTypeCode::kAC},   {"S", CardTypeCode::kS},      {"s ", CardTypeCode::kS},
      {" s", CardTypeCode::kS},    {"E", CardTypeCode::kE},      {"L", CardTypeCode::kL},
      {"I", CardTypeCode::kI},     {"IN", CardTypeCode::kIN},    {"iN", CardTypeCode::kIN},
      {"SO", CardTypeCode::kSO},   {"so", CardTypeCode::kSO},    {"", CardTypeCode::kNone},
      {"  ", CardTypeCode::kNone}, {"CA", CardTypeCode::kNone},  {"NO", CardTypeCode::kNone},
      {"EE", CardTypeCode::kNone}, {"A C", CardTypeCode::kNone}, {"\tA", CardTypeCode::kNone},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string("slot 3 = '") + c.slot3 + "'");
    EXPECT_EQ(ClassifyCardType(c.slot3), c.code);
  }
}

struct Slots4To7 {
  std::string s4, s5, s6, s7;
  bool operator==(const Slots4To7&) const = default;
};

CardRecord WithSlots(const std::string& code, const Slots4To7& s, unsigned marks = 0) {
  CardRecord record = NewCardRecord();
  record.placeholder_marks = marks;
  record.slot(3) = code;
  record.slot(4) = s.s4;
  record.slot(5) = s.s5;
  record.slot(6) = s.s6;
  record.slot(7) = s.s7;
  return record;
}

Slots4To7 SlotsOf(const CardRecord& r) { return {r.slot(4), r.slot(5), r.slot(6), r.slot(7)}; }

TEST(CardRecordTest, TypeRulesFillPlaceholdersAndClearThemWhenTheSlotApplies) {
  const std::string kNa = "NOT APPLIED";
  const Slots4To7 kTyped = {"Goblin", "2 ", "1 ", "Green Land"};
  const Slots4To7 kPlaceholders = {kNa, "0", "0", kNa};
  constexpr unsigned kAllMarked = 0xF;  // each of slots 4 to 7 a placeholder the rules wrote
  struct Case {
    const char* name;
    const char* code;
    Slots4To7 before, after;
    unsigned marks = 0;        // of `before`
    unsigned marks_after = 0;  // of `after`
  };
  const Case kCases[] = {
      {"A overwrites what was typed", "A", kTyped, kPlaceholders, 0, kAllMarked},
      {"L", "L", kTyped, kPlaceholders, 0, kAllMarked},
      {"I", "I", kTyped, kPlaceholders, 0, kAllMarked},
      {"IN", "IN", kTyped, kPlaceholders, 0, kAllMarked},
      {"SO", "SO", kTyped, kPlaceholders, 0, kAllMarked},
      {"lower-case so with a blank", "so", kTyped, kPlaceholders, 0, kAllMarked},
      {"E keeps a typed target", "E", kTyped, {kNa, "0", "0", "Green Land"}, 0, 0x7},
      {"E clears the target placeholder",
       "E",
       kPlaceholders,
       {kNa, "0", "0", Blanks(15)},
       kAllMarked,
       0x7},
      {"AC keeps power and toughness", "AC", kTyped, {kNa, "2 ", "1 ", kNa}, 0, 0x9},
      {"AC clears the zeros",
       "AC",
       kPlaceholders,
       {kNa, Blanks(2), Blanks(2), kNa},
       kAllMarked,
       0x9},
      {"S keeps what was typed", "S", kTyped, {"Goblin", "2 ", "1 ", kNa}, 0, 0x8},
      {"S clears every placeholder",
       "S",
       kPlaceholders,
       {Blanks(15), Blanks(2), Blanks(2), kNa},
       kAllMarked,
       0x8},
      // A 0 the user typed, or that a card file or an import gave, carries no mark.
      {"S keeps a typed 0, blanks and all",
       "s ",
       {"Orc", " 0", "0 ", kNa},
       {"Orc", " 0", "0 ", kNa},
       0,
       0x8},
      {"S keeps the texts of placeholders it did not write", "S", kPlaceholders, kPlaceholders, 0,
       0x8},
      {"S clears only the marked ones", "S", kPlaceholders, {kNa, "0", Blanks(2), kNa}, 0x4, 0x8},
      {"S keeps two zeros", "S", {"Orc", "00", "00", kNa}, {"Orc", "00", "00", kNa}, 0, 0x8},
      {"S with a placeholder the field editor padded",
       "S",
       {"NOT APPLIED    ", "0 ", "0 ", kNa},
       {Blanks(15), Blanks(2), Blanks(2), kNa},
       kAllMarked,
       0x8},
      {"an unknown code changes nothing", "CA", kPlaceholders, kPlaceholders, kAllMarked,
       kAllMarked},
      {"NO changes nothing", "NO", kTyped, kTyped},
      {"a blank code changes nothing", "  ", kTyped, kTyped},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CardRecord record = WithSlots(c.code, c.before, c.marks);
    ApplyTypeRules(record);
    EXPECT_EQ(SlotsOf(record), c.after);
    EXPECT_EQ(record.placeholder_marks, c.marks_after);
    EXPECT_EQ(record.slot(3), c.code);
  }
}

// An edit takes a slot's mark away only when it changes the slot's trimmed text.
TEST(CardRecordTest, OnlyAnEditThatChangesTheTextDropsTheMark) {
  struct Case {
    int slot;
    const char* before;
    const char* after;
    bool kept;
  };
  const Case kCases[] = {
      {5, "0", "0 ", true},   // Tab or an arrow padded it
      {5, "0", " 0", true},   // blanks only
      {5, "0", "00", false},  // typed over
      {5, "0", "  ", false},  // deleted
      {4, "NOT APPLIED", "NOT APPLIED    ", true},
      {7, "NOT APPLIED", "NOT APPLIEE    ", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.before) + " -> " + c.after);
    CardRecord record = NewCardRecord();
    record.placeholder_marks = 0xF;
    record.slot(c.slot) = c.after;
    NoteSlotEdit(record, c.slot, c.before);
    EXPECT_EQ(record.placeholder_mark(c.slot), c.kept);
    for (int n = kFirstTypeSlot; n <= kLastTypeSlot; ++n) {
      if (n != c.slot) {
        EXPECT_TRUE(record.placeholder_mark(n)) << n;
      }
    }
  }
  // Other slots have no marks to lose.
  CardRecord record = NewCardRecord();
  record.placeholder_marks = 0xF;
  record.slot(1) = "Wall";
  NoteSlotEdit(record, 1, "");
  EXPECT_EQ(record.placeholder_marks, 0xFU);
}

TEST(CardRecordTest, TypeChangesAcrossEditsFollowTheRules) {
  const std::string kNa = "NOT APPLIED";
  struct Case {
    const char* name;
    std::vector<const char*> codes;
    Slots4To7 after;
  };
  // In S, A, S the second step puts placeholders in all four slots and the third clears slots 4 to
  // 6, so blanks return rather than earlier text. In S, E the target was marked as not applied
  // under S and becomes 15 blanks under E.
  const Case kCases[] = {
      {"S to A", {"S", "A"}, {kNa, "0", "0", kNa}},
      {"S to A and back to S", {"S", "A", "S"}, {Blanks(15), Blanks(2), Blanks(2), kNa}},
      {"S to E", {"S", "E"}, {kNa, "0", "0", Blanks(15)}},
      {"E to AC", {"E", "AC"}, {kNa, Blanks(2), Blanks(2), kNa}},
      {"AC to S", {"AC", "S"}, {Blanks(15), "Pw", "Tg", kNa}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // One record lives through the whole series, so each step starts from the slots the previous
    // type left.
    CardRecord record = NewCardRecord();
    for (size_t i = 0; i < c.codes.size(); ++i) {
      record.slot(3) = c.codes[i];
      ApplyTypeRules(record);
      // What the user types into an AC card before changing its type.
      if (std::string(c.codes[i]) == "AC" && i + 1 < c.codes.size()) {
        // Reached only when another type follows, so the series ending in AC still expects blanks.
        // Neither text is a number, which shows that the rules move or keep text without checking
        // its characters. Both survive the change to S, which also uses slots 5 and 6.
        record.slot(5) = "Pw";
        record.slot(6) = "Tg";
      }
    }
    EXPECT_EQ(SlotsOf(record), c.after);
  }
}

TEST(CardRecordTest, TypeSummaryForEveryType) {
  struct Case {
    const char* code;
    const char* s4;
    const char* s5;
    const char* s6;
    const char* s7;
    const char* summary;
  };
  // The artifact creature has 3 and 3 in its slots, yet its summary stops at the name, since only
  // a summon shows them.
  const Case kCases[] = {
      {"A", "NOT APPLIED", "0", "0", "NOT APPLIED", "Artifact"},
      {"AC", "NOT APPLIED", "3", "3", "NOT APPLIED", "Artifact Creature"},
      {"S", "Goblin", "1", "1", "NOT APPLIED", "Summon Goblin  1/1"},
      {"S", "", "", "", "NOT APPLIED", "Summon   /"},
      {"s", "Goblin", "2", "1", "", "Summon Goblin  2/1"},
      {"E", "NOT APPLIED", "0", "0", "", "Enchantment"},
      {"E", "NOT APPLIED", "0", "0", "Green Land", "Enchant Green Land"},
      {"L", "", "", "", "", "Land"},
      {"I", "", "", "", "", "Interrupt"},
      {"IN", "", "", "", "", "Instant"},
      {"SO", "", "", "", "", "Socery"},
      {"", "", "", "", "", "Unknown"},
      {"CA", "", "", "", "", "Unknown"},
      // The summary is made from trimmed slots and does not trim the code again.
      {"S ", "Goblin", "1", "1", "", "Unknown"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.summary);
    CardRecord record = NewCardRecord();
    record.slot(3) = c.code;
    // Slots 4 to 7 must replace the blanks of the new record, because the summary does not trim.
    // Left at 15 blanks, slot 7 would count as a target and an enchantment would not read
    // "Enchantment".
    record.slot(4) = c.s4;
    record.slot(5) = c.s5;
    record.slot(6) = c.s6;
    record.slot(7) = c.s7;
    EXPECT_EQ(TypeSummary(record), c.summary);
  }
}

}  // namespace
}  // namespace velloran::cards

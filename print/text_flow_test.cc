// The stored lines of real card texts and the paragraphs they print as.
#include "print/text_flow.h"

#include <gtest/gtest.h>

namespace velloran::print {

// GoogleTest finds this by argument-dependent lookup, so it must stay in Paragraph's own
// namespace, not the unnamed one below. Without it a failed comparison would print a Paragraph as
// raw bytes.
void PrintTo(const Paragraph& p, std::ostream* os) {
  *os << (p.flavour ? "flavour: " : "rules: ") << p.text;
}

namespace {

struct FlowCase {
  // Names the rule under test and only labels a failure; it is never compared.
  const char* card;
  std::vector<std::string> lines;
  // Compared whole through Paragraph's defaulted ==, so a wrong flavour flag fails a case even
  // when the text matches.
  std::vector<Paragraph> paragraphs;
};

// In the Sage case the first quoted line lacks closing punctuation, so "blade." joins it; the
// closing quote then ends that part. Flavour is marked from the last paragraph backwards: the
// attribution, then the quotation, stopping at "Draw a card." The named spell stays a rule because
// the words after its last quote are no attribution. "Non-" takes the next line without a blank,
// since a letter precedes its hyphen.
TEST(FlowTextTest, RealCardTexts) {
  const FlowCase kCases[] = {
      {"Fireball: a sentence broken at 70 columns is one paragraph",
       {"Fireball deals 3 damage to one target creature",
        "or player. Costs 1 more for each extra target."},
       {{"Fireball deals 3 damage to one target creature or player. Costs 1 more for each extra "
         "target.",
         false}}},
      {"Goblin King: a quoted last line is flavour",
       {"All other Goblins get +1/+1 and mountainwalk.", "\"Long live the king!\""},
       {{"All other Goblins get +1/+1 and mountainwalk.", false},
        {"\"Long live the king!\"", true}}},
      {"Elvish Scout: an ability running on to the next line",
       {"G: Untap Elvish Scout. Use this ability only once", "each turn."},
       {{"G: Untap Elvish Scout. Use this ability only once each turn.", false}}},
      {"Verdant Grove: each sentence its own line stays apart",
       {"Tap: Add G to your mana pool.", "Verdant Grove comes into play tapped."},
       {{"Tap: Add G to your mana pool.", false},
        {"Verdant Grove comes into play tapped.", false}}},
      {"Mox: a new ability begins after a line with no full stop",
       {"Tap: Add one mana of any colour to your mana pool", "1R: Mox deals 1 damage to you"},
       {{"Tap: Add one mana of any colour to your mana pool", false},
        {"1R: Mox deals 1 damage to you", false}}},
      {"Amulet: a cost of several parts",
       {"Play this only during your untap", "1, Tap: Look at the top card of any library."},
       {{"Play this only during your untap", false},
        {"1, Tap: Look at the top card of any library.", false}}},
      {"Ancient Wurm: the untap step split over two lines",
       {"Ancient Wurm does not untap during your untap",
        "step. Pay GG during your upkeep to untap it."},
       {{"Ancient Wurm does not untap during your untap step. Pay GG during your upkeep to untap "
         "it.",
         false}}},
      {"Sage: a quotation over two lines with an attribution",
       {"Draw a card.", "\"Knowledge is the sharpest", "blade.\"", "-- Sage of Velloran"},
       {{"Draw a card.", false},
        {"\"Knowledge is the sharpest blade.\"", true},
        {"-- Sage of Velloran", true}}},
      {"Oath: an attribution after the quote on its line",
       {"Counter target spell.", "\"Not today.\" \xc4 the Warden"},
       {{"Counter target spell.", false}, {"\"Not today.\" \xc4 the Warden", true}}},
      {"Named spell: a quotation that opens a rule is not flavour",
       {"\"Fire\" deals 2 damage to any target."},
       {{"\"Fire\" deals 2 damage to any target.", false}}},
      {"Wall: a bracket ends a part; a word broken with a hyphen is joined whole",
       {"Wall cannot attack. (It may still block", "creatures.)", "Non-",
        "Goblin creatures cannot block."},
       {{"Wall cannot attack. (It may still block creatures.)", false},
        {"Non-Goblin creatures cannot block.", false}}},
      {"Blank lines and padding: a blank line ends a paragraph",
       {"  Flying  ", "", "Protection from red", "   "},
       {{"Flying", false}, {"Protection from red", false}}},
      {"A time: digits and a colon that are no cost",
       {"At 12:00 each player", "draws a card."},
       {{"At 12:00 each player draws a card.", false}}},
  };
  for (const FlowCase& c : kCases) {
    SCOPED_TRACE(c.card);
    // The expectation is non-fatal, so one wrong case does not hide the later ones. Count and
    // order of paragraphs matter too.
    EXPECT_EQ(FlowText(c.lines), c.paragraphs);
  }
}

// Keyword lines from real cards: which stored lines stay lines of their own and which flow on.
TEST(FlowTextTest, KeywordLinesStayLines) {
  const FlowCase kCases[] = {
      {"Crag Wyrm: keywords above an ability",
       {"Flying", "Trample", "When Crag Wyrm comes into play, each player discards", "a card."},
       {{"Flying", false},
        {"Trample", false},
        {"When Crag Wyrm comes into play, each player discards a card.", false}}},
      {"Serra Knight: a keyword of several words",
       {"First strike", "Protection from black", "Bands with other Legends", "R: +1/+0"},
       {{"First strike", false},
        {"Protection from black", false},
        {"Bands with other Legends", false},
        {"R: +1/+0", false}}},
      {"Lord of the Pit: a sentence broken before a card name is one sentence",
       {"At the beginning of your upkeep, Lord of the Pit sacrifices a creature and",
        "Goblin King loses flying."},
       {{"At the beginning of your upkeep, Lord of the Pit sacrifices a creature and Goblin King "
         "loses flying.",
         false}}},
      {"Shivan Dragon: a keyword, then a cost",
       {"Flying", "R: Shivan Dragon gets +1/+0 until end of turn."},
       {{"Flying", false}, {"R: Shivan Dragon gets +1/+0 until end of turn.", false}}},
      {"Wyrm: a keyword before lower case runs on",
       {"Flying and", "trample"},
       {{"Flying and trample", false}}},
      {"Elder: a short line with a comma runs on",
       {"Flying,", "Vigilance"},
       {{"Flying, Vigilance", false}}},
      {"Scryer: a short continuation is no keyword line",
       {"Whenever a creature an opponent controls dies, you may", "draw a card and",
        "Scryer gains flying."},
       {{"Whenever a creature an opponent controls dies, you may draw a card and Scryer gains "
         "flying.",
         false}}},
      {"Sage: a keyword, reminder text, flavour and its attribution",
       {"Flying", "Banding (Any creatures with banding can attack in a group.)",
        "\"Wisdom flies on", "silent wings.\"", "-- Sage of Velloran"},
       {{"Flying", false},
        {"Banding (Any creatures with banding can attack in a group.)", false},
        {"\"Wisdom flies on silent wings.\"", true},
        {"-- Sage of Velloran", true}}},
      {"Mountain Giant: five words is a sentence, not a keyword",
       {"Mountain Giant cannot block walls", "This is not a keyword."},
       {{"Mountain Giant cannot block walls This is not a keyword.", false}}},
  };
  for (const FlowCase& c : kCases) {
    SCOPED_TRACE(c.card);
    EXPECT_EQ(FlowText(c.lines), c.paragraphs);
  }
}

TEST(FlowTextTest, CostsAtTheStartOfALine) {
  // Every token before the colon must be a cost: in "1, Tap:" the comma and blank leave an empty
  // token, which is skipped, and "{T}" is tested without its braces.
  for (const char* line : {"Tap:", "1R: Deal 1", "1, Tap: Look", "G: Untap", "XRR: Deal X",
                           "{T}: Add", "2, Untap: Draw"}) {
    EXPECT_TRUE(BeginsWithCost(line)) << line;
  }
  // These fail at different checks: "Flying" has no colon, ": alone" has it at position 0, and
  // "Protection from red" puts it at 19, past the limit of 16. "Tapped creatures" puts it at
  // exactly 16, which passes the limit, so its first word must be refused as a token.
  for (const char* line : {"Flying", "Note: this", "At 12:00", ": alone", "Tapped creatures: all",
                           "Protection from red: yes"}) {
    EXPECT_FALSE(BeginsWithCost(line)) << line;
  }
}

}  // namespace
}  // namespace velloran::print

// The cases of the card rules that every way in must give the same bytes for: typed on the form
// (cards/screens) and imported from a table (exchange). Each case is a user's typing as a list of
// visits to fields, the table row that says the same, and the card file and index record both must
// write.
#ifndef VELLORAN_CARDS_RULE_CASES_TESTING_H_
#define VELLORAN_CARDS_RULE_CASES_TESTING_H_

#include <string>
#include <utility>
#include <vector>

namespace velloran::cards::testing {

// One visit of the form: moved to `field` (by Down and Up, one field at a time, so the rules run
// at every field passed), then `text` typed there ("" passes through, which pads the field).
struct Visit {
  int field;
  std::string text;
};

struct RuleCase {
  std::string name;
  std::vector<Visit> visits;  // from field 1, after the file name was typed
  bool tab_round = false;     // then Tab through all 20 fields, back to where it was
  // The same card as a table row: column name and value (the file column is added).
  std::vector<std::pair<std::string, std::string>> row;
  std::string card;     // the card file's bytes
  std::string summary;  // the index record's second line
};

inline constexpr const char* kRuleCaseFile = "rule.crd";

// The card name padded as the index summary has it (names shorter than 20: 21 cells).
inline std::string SummaryName(const std::string& name) {
  std::string padded = name.substr(0, 20);
  if (padded.size() < 20) padded.resize(21, ' ');
  return padded + " - ";
}

inline std::vector<RuleCase> RuleCases() {
  return {
      {"a 0/4 wall, Tab through every field before Ctrl+S",
       {{1, "Wall"}, {3, "s"}, {4, "Wall"}, {5, "0"}, {6, "4"}},
       true,
       {{"name", "Wall"}, {"type", "s"}, {"summon", "Wall"}, {"power", "0"}, {"toughness", "4"}},
       "S\r\nWall\r\n\r\nWall\r\n0\r\n4\r\n",
       SummaryName("Wall") + "Summon Wall  0/4"},
      {"a 0/4 wall saved in the toughness field",
       {{1, "Wall"}, {3, "s"}, {4, "Wall"}, {5, "0"}, {6, "4"}},
       false,
       {{"name", "Wall"}, {"type", "S"}, {"summon", "Wall"}, {"power", "0"}, {"toughness", "4"}},
       "S\r\nWall\r\n\r\nWall\r\n0\r\n4\r\n",
       SummaryName("Wall") + "Summon Wall  0/4"},
      {"a 0/0 artifact creature",
       {{1, "Husk"}, {3, "ac"}, {5, "0"}, {6, "0"}},
       true,
       {{"name", "Husk"}, {"type", "ac"}, {"power", "0"}, {"toughness", "0"}},
       "AC\r\nHusk\r\n\r\n0\r\n0\r\n",
       SummaryName("Husk") + "Artifact Creature"},
      {"A, then S typed over it and saved at once: no placeholder left",
       {{1, "Golem"}, {3, "a"}, {4, ""}, {3, "s"}},
       false,
       {{"name", "Golem"}, {"type", "s"}},
       "S\r\nGolem\r\n\r\n\r\n\r\n\r\n",
       SummaryName("Golem") + "Summon   /"},
      {"A, then E: the enchant target cleared",
       {{1, "Aura"}, {3, "a"}, {4, ""}, {3, "e"}, {4, ""}},
       false,
       {{"name", "Aura"}, {"type", "E"}},
       "E\r\nAura\r\n\r\n\r\n",
       SummaryName("Aura") + "Enchantment"},
      {"A, then AC: power and toughness blank",
       {{1, "Cog"}, {3, "a"}, {4, ""}, {3, "ac"}, {4, ""}},
       true,
       {{"name", "Cog"}, {"type", "AC"}},
       "AC\r\nCog\r\n\r\n\r\n\r\n",
       SummaryName("Cog") + "Artifact Creature"},
      {"placeholders passed through (padded), then S",
       {{1, "Orc"}, {3, "a"}, {7, ""}, {3, "s"}, {4, "Orc"}},
       true,
       {{"name", "Orc"}, {"type", "s"}, {"summon", "Orc"}},
       "S\r\nOrc\r\n\r\nOrc\r\n\r\n\r\n",
       SummaryName("Orc") + "Summon Orc  /"},
      {"a power typed, then A: the placeholders",
       {{1, "Rock"}, {3, "s"}, {5, "3"}, {3, "a"}},
       true,
       {{"name", "Rock"}, {"type", "a"}, {"power", "3"}},
       "A\r\nRock\r\n\r\n",
       SummaryName("Rock") + "Artifact"},
      {"cost and type upper-cased, text kept",
       {{1, "Goblin"}, {2, "2rg"}, {3, "s"}, {5, "2"}, {6, "1"}, {8, "Haste."}},
       false,
       {{"name", "Goblin"},
        {"cost", "2rg"},
        {"type", "s"},
        {"power", "2"},
        {"toughness", "1"},
        {"text1", "Haste."}},
       "S\r\nGoblin\r\n2RG\r\n\r\n2\r\n1\r\nHaste.\r\n",
       SummaryName("Goblin") + "Summon   2/1"},
  };
}

}  // namespace velloran::cards::testing

#endif  // VELLORAN_CARDS_RULE_CASES_TESTING_H_

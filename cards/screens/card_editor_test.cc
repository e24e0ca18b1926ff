#include "cards/screens/card_editor.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/text.h"
#include "cards/card_record.h"
#include "cards/screens/card_form.h"
#include "console/cells.h"
#include "console/key_codes.h"
#include "console/scripted_console_testing.h"
#include "testing/process_state_testing.h"
#include "testing/scratch_folder_testing.h"

namespace velloran::cards {
namespace {

namespace keys = console::keys;

using console::AttrAt;
using console::QueueKeys;
using console::QueueText;
using console::RowText;
using console::TextAt;

// A scripted console and a fresh, empty working folder, so that whatever the form writes can be
// seen and nothing is left behind.
class CardEditorTest : public files::testing::ScratchFolder {
 protected:
  // Runs the form until the queued keys run out while a field is being edited.
  static void RunUntilKeysRunOut() { EXPECT_THROW(CreateCard(nullptr), console::ScriptExhausted); }

  // The field being edited: the one whose first cell the cursor stands on.
  static int CurrentField() {
    const console::CursorState& cursor = console::TheScreen().cursor;
    for (int slot = 1; slot <= kSlotCount; ++slot) {
      SlotPlace place = SlotPosition(slot, FormKind::kEditor);
      if (place.row == cursor.row && place.column == cursor.column) return slot;
    }
    return 0;
  }

  std::vector<std::string> FilesInFolder() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  static std::string FileBytes(const std::string& name) { return files::testing::Bytes(name); }
};

TEST_F(CardEditorTest, EmptyFormLayout) {
  RunUntilKeysRunOut();
  EXPECT_EQ(RowText(1), std::string(kEditorTitle) + " ");
  EXPECT_EQ(kEditorTitle.size(), 79u);
  EXPECT_EQ(RowText(2), std::string(79, '-') + " ");
  for (int column = 1; column <= 79; ++column) {
    EXPECT_EQ(AttrAt(1, column), 5) << column;
    EXPECT_EQ(AttrAt(2, column), 13) << column;
  }
  struct Label {
    int row;
    int column;
    std::string text;
    int attr;
  };
  std::vector<Label> labels = {
      {3, 1, "Name of Card: ", 3},
      {4, 1, "Casting Cost: ", 11},
      {5, 1, "Card Type: ", 15},
      {6, 6, "Summon: ", 11},
      {7, 8, "Power: ", 3},
      {8, 8, "Toughness: ", 11},
      {9, 6, "Enchant: ", 15},
      {11, 1, "Card Text, 12 Lines Provided:", 11},
      {24, 1, "Filename to save to: ", 3},
  };
  for (int n = 1; n <= 12; ++n) labels.push_back({11 + n, 1, std::to_string(n) + ": ", 15});
  for (const Label& label : labels) {
    const int length = static_cast<int>(label.text.size());
    EXPECT_EQ(TextAt(label.row, label.column, length), label.text) << label.text;
    for (int i = 0; i < length; ++i) {
      EXPECT_EQ(AttrAt(label.row, label.column + i), label.attr) << label.text;
    }
  }
  // Each slot is a light grey box of its width right after its label, and nothing more.
  for (int slot = 1; slot <= kSlotCount; ++slot) {
    SlotPlace place = SlotPosition(slot, FormKind::kEditor);
    int width = SlotWidth(slot);
    EXPECT_EQ(TextAt(place.row, place.column, width), std::string(static_cast<size_t>(width), ' '))
        << slot;
    for (int i = 0; i < width; ++i) EXPECT_EQ(AttrAt(place.row, place.column + i), 112) << slot;
    EXPECT_EQ(AttrAt(place.row, place.column + width), 7) << slot;
  }
  EXPECT_EQ(RowText(10), std::string(80, ' '));
  EXPECT_EQ(RowText(25), std::string(80, ' '));
  for (int column = 1; column <= 80; ++column) EXPECT_EQ(AttrAt(10, column), 7);
  EXPECT_EQ(TextAt(5, 14, 67), std::string(67, ' '));
  EXPECT_EQ(AttrAt(5, 14), 7);
  // Field 1 is edited first.
  EXPECT_EQ(CurrentField(), 1);
  EXPECT_TRUE(console::TheScreen().cursor.shown);
}

TEST_F(CardEditorTest, LabelColoursBeforeSlots) {
  // The cell left of each slot is the label's last cell; its colour is the label's colour.
  RunUntilKeysRunOut();
  struct Case {
    int slot;
    int attr;
  };
  const Case kCases[] = {{1, 3},  {2, 11}, {3, 15}, {4, 11},  {5, 3},
                         {6, 11}, {7, 15}, {8, 15}, {19, 15}, {20, 3}};
  for (const Case& c : kCases) {
    SlotPlace place = SlotPosition(c.slot, FormKind::kEditor);
    EXPECT_EQ(AttrAt(place.row, place.column - 1), c.attr) << c.slot;
    EXPECT_EQ(TextAt(place.row, place.column - 2, 2), ": ") << c.slot;
  }
}

TEST_F(CardEditorTest, MovesBetweenFieldsWithWrapAround) {
  using namespace console::keys;
  struct Case {
    const char* what;
    std::vector<KeyCode> keys;
    int field;
  };
  const std::vector<Case> kCases = {
      {"Up in field 1", {kUp}, 20},
      {"Shift+Tab in field 1", {kShiftTab}, 20},
      {"Down in field 20", {kPgDn, kDown}, 1},
      {"Tab in field 20", {kPgDn, kTab}, 1},
      {"Enter in field 20", {kPgDn, kEnter}, 1},
      {"F2 in field 20", {kPgDn, kF2}, 1},
      {"Shift+Tab in field 20", {kPgDn, kShiftTab}, 19},
      {"Up in field 20", {kPgDn, kUp}, 19},
      {"PgDn", {kDown, kDown, kDown, kPgDn}, 20},
      {"PgUp", {kDown, kDown, kDown, kDown, kDown, kPgUp}, 1},
      {"PgUp from field 20", {kPgDn, kPgUp}, 1},
      {"PgDn in field 20", {kPgDn, kPgDn}, 20},
      {"Down and Tab", {kDown, kTab}, 3},
      {"Enter and F2", {kEnter, kF2, kEnter}, 4},
      {"down and back up", {kTab, kTab, kTab, kUp}, 3},
      {"Enter through the text lines",
       {kEnter, kEnter, kEnter, kEnter, kEnter, kEnter, kEnter, kEnter, kEnter, kEnter, kEnter,
        kEnter, kEnter, kEnter, kEnter, kEnter, kEnter, kEnter},
       19},
      {"Up and round again", {kUp, kUp, kDown, kDown}, 1},
  };
  for (const Case& c : kCases) {
    ResetProcessStateForTesting();
    for (KeyCode key : c.keys) QueueKeys({key});
    RunUntilKeysRunOut();
    EXPECT_EQ(CurrentField(), c.field) << c.what;
  }
}

// A paste may fill field after field, one line each, but its line ends never wrap from the last
// field round to the first: the rest of the paste is dropped there, and the field stays current.
TEST_F(CardEditorTest, PasteFillsFieldsButNeverWrapsToTheFirst) {
  std::string paste;
  for (int line = 1; line <= 25; ++line)
    paste += "line" + std::string(line < 10 ? "0" : "") + std::to_string(line) + "\n";
  console::QueuePaste(paste);
  QueueText("X");
  RunUntilKeysRunOut();
  auto slot = [](int field) {
    SlotPlace place = SlotPosition(field, FormKind::kEditor);
    return TextAt(place.row, place.column, SlotWidth(field));
  };
  // The X went into field 20, whose edit began afresh on its first cell.
  EXPECT_EQ(console::TheScreen().cursor.row, 24);
  EXPECT_EQ(console::TheScreen().cursor.column, 23);
  EXPECT_EQ(slot(1), "line01" + std::string(24, ' '));
  EXPECT_EQ(slot(8), "line08" + std::string(64, ' '));
  EXPECT_EQ(slot(19), "line19" + std::string(64, ' '));
  EXPECT_EQ(slot(20), "Xine20      ");
  // The digits and letters fields 2, 3, 5 and 6 refuse: one bell for the whole paste.
  EXPECT_EQ(console::TheScript().beeps, 1);
  EXPECT_TRUE(FilesInFolder().empty());
}

TEST_F(CardEditorTest, TypedCharacterLandsInTheCurrentSlot) {
  // After Up from field 1 the next character goes into the file name, and the field after it is
  // field 1 again.
  QueueKeys({keys::kUp});
  QueueText("x");
  QueueKeys({keys::kDown});
  QueueText("y");
  RunUntilKeysRunOut();
  EXPECT_EQ(TextAt(24, 22, 12), "x" + std::string(11, ' '));
  EXPECT_EQ(TextAt(3, 15, 2), "y ");
}

TEST_F(CardEditorTest, TypeCodeAcShowsArtifactCreatureAndPlaceholders) {
  QueueKeys({keys::kDown, keys::kDown});
  QueueText("ac");
  QueueKeys({keys::kEnter});
  RunUntilKeysRunOut();
  EXPECT_EQ(CurrentField(), 4);
  EXPECT_EQ(TextAt(5, 12, 2), "AC");
  EXPECT_EQ(TextAt(5, 14, 20), " - Artifact Creature");
  EXPECT_EQ(AttrAt(5, 14), 112);
  EXPECT_EQ(TextAt(6, 14, 15), "NOT APPLIED    ");
  EXPECT_EQ(TextAt(9, 15, 15), "NOT APPLIED    ");
}

TEST_F(CardEditorTest, CastingCostUpperCasedWhenLeft) {
  QueueKeys({keys::kDown});
  QueueText("2rg");
  RunUntilKeysRunOut();
  EXPECT_EQ(TextAt(4, 15, 8), "2rg     ");  // as typed while the field is edited
  ResetProcessStateForTesting();
  QueueKeys({keys::kDown});
  QueueText("2rg");
  QueueKeys({keys::kDown});
  RunUntilKeysRunOut();
  EXPECT_EQ(TextAt(4, 15, 8), "2RG     ");
}

TEST_F(CardEditorTest, SummonToEnchantment) {
  QueueKeys({keys::kDown, keys::kDown});
  QueueText("s");
  QueueKeys({keys::kEnter});
  QueueText("Goblin");
  QueueKeys({keys::kEnter});
  QueueText("2");
  QueueKeys({keys::kEnter});
  QueueText("1");
  QueueKeys({keys::kEnter});
  RunUntilKeysRunOut();
  EXPECT_EQ(CurrentField(), 7);
  EXPECT_EQ(TextAt(5, 14, 16), " - Summon Goblin");
  EXPECT_EQ(TextAt(9, 15, 15), "NOT APPLIED    ");

  ResetProcessStateForTesting();
  QueueKeys({keys::kDown, keys::kDown});
  QueueText("s");
  QueueKeys({keys::kEnter});
  QueueText("Goblin");
  QueueKeys({keys::kEnter});
  QueueText("2");
  QueueKeys({keys::kEnter});
  QueueText("1");
  QueueKeys({keys::kPgUp, keys::kDown, keys::kDown});
  QueueText("e");
  QueueKeys({keys::kDown});
  RunUntilKeysRunOut();
  EXPECT_EQ(CurrentField(), 4);
  EXPECT_EQ(TextAt(5, 12, 2), "E ");
  EXPECT_EQ(TextAt(5, 14, 15), " - Enchantment ");
  EXPECT_EQ(AttrAt(5, 28), 7);
  EXPECT_EQ(TextAt(6, 14, 15), "NOT APPLIED    ");
  EXPECT_EQ(TextAt(7, 15, 2), "0 ");
  EXPECT_EQ(TextAt(8, 19, 2), "0 ");
  EXPECT_EQ(TextAt(9, 15, 15), std::string(15, ' '));
}

TEST_F(CardEditorTest, PowerTwelveThenArtifactKeepsTheSecondCell) {
  QueueKeys({keys::kDown, keys::kDown});
  QueueText("s");
  QueueKeys({keys::kEnter, keys::kDown});
  QueueText("12");
  QueueKeys({keys::kPgUp, keys::kDown, keys::kDown});
  QueueText("a");
  QueueKeys({keys::kDown});
  RunUntilKeysRunOut();
  EXPECT_EQ(CurrentField(), 4);
  EXPECT_EQ(TextAt(5, 14, 11), " - Artifact");
  // "0" is drawn over the first cell only; the 2 drawn before stays.
  EXPECT_EQ(TextAt(7, 15, 2), "02");
  EXPECT_EQ(TextAt(8, 19, 2), "0 ");

  // Editing field 5 draws it whole again.
  ResetProcessStateForTesting();
  QueueKeys({keys::kDown, keys::kDown});
  QueueText("s");
  QueueKeys({keys::kEnter, keys::kDown});
  QueueText("12");
  QueueKeys({keys::kPgUp, keys::kDown, keys::kDown});
  QueueText("a");
  QueueKeys({keys::kDown, keys::kDown});
  RunUntilKeysRunOut();
  EXPECT_EQ(CurrentField(), 5);
  EXPECT_EQ(TextAt(7, 15, 2), "0 ");
}

TEST_F(CardEditorTest, FieldsRefuseCharactersOutsideTheirSet) {
  using namespace console::keys;
  struct Case {
    const char* what;
    std::vector<KeyCode> moves;
    char typed;
    bool refused;
  };
  const std::vector<Case> kCases = {
      {"x in the casting cost", {kDown}, 'x', true},
      {"u in the casting cost", {kDown}, 'u', false},
      {"x in the type code", {kDown, kDown}, 'x', true},
      {"n in the type code", {kDown, kDown}, 'n', false},
      {"a blank in power", {kDown, kDown, kDown, kDown}, ' ', true},
      {"a letter in toughness", {kDown, kDown, kDown, kDown, kDown}, 'a', true},
      {"a digit in toughness", {kDown, kDown, kDown, kDown, kDown}, '7', false},
      {"x in the name", {}, 'x', false},
      {"a blank in the summon type", {kDown, kDown, kDown}, ' ', false},
      {"a comma in a text line", {kPgDn, kUp}, ',', false},
      {"a dot in the file name", {kPgDn}, '.', false},
  };
  for (const Case& c : kCases) {
    ResetProcessStateForTesting();
    for (KeyCode key : c.moves) QueueKeys({key});
    QueueKeys({c.typed});
    RunUntilKeysRunOut();
    EXPECT_EQ(console::TheScript().beeps, c.refused ? 1 : 0) << c.what;
    // A typed character moves the cursor on by one cell; a refused one leaves it on the first.
    const console::CursorState& cursor = console::TheScreen().cursor;
    int first_column = 0;
    for (int slot = 1; slot <= kSlotCount; ++slot) {
      SlotPlace place = SlotPosition(slot, FormKind::kEditor);
      if (place.row == cursor.row) first_column = place.column;
    }
    EXPECT_EQ(cursor.column - first_column, c.refused ? 0 : 1) << c.what;
    EXPECT_EQ(TextAt(cursor.row, first_column, 1), std::string(1, c.refused ? ' ' : c.typed))
        << c.what;
  }
}

// Esc in a changed form asks on row 25; y discards, from whichever field it was pressed in.
TEST_F(CardEditorTest, EscInAChangedFormAsksAndYDiscards) {
  using namespace console::keys;
  struct Case {
    const char* what;
    std::vector<KeyCode> moves;
  };
  const std::vector<Case> kCases = {
      {"field 1", {}},
      {"field 20", {kPgDn}},
      {"field 3", {kDown, kDown}},
      {"a text line", {kPgDn, kUp, kUp}},
  };
  for (const Case& c : kCases) {
    ResetProcessStateForTesting();
    QueueText("Fireball");
    QueueKeys({kPgDn});
    QueueText("fire.crd");
    QueueKeys({kPgUp});
    for (KeyCode key : c.moves) QueueKeys({key});
    QueueText("1");
    QueueKeys({kEsc});
    RunUntilKeysRunOut();
    EXPECT_EQ(RowText(25), FitToWidth(std::string(kDiscardQuestion), 80)) << c.what;
    EXPECT_EQ(console::TheScreen().cursor.row, 25) << c.what;
    EXPECT_EQ(console::TheScreen().cursor.column, static_cast<int>(kDiscardQuestion.size()) + 1);
    EXPECT_TRUE(console::TheScreen().cursor.shown);

    ResetProcessStateForTesting();
    QueueText("Fireball");
    QueueKeys({kPgDn});
    QueueText("fire.crd");
    QueueKeys({kPgUp});
    for (KeyCode key : c.moves) QueueKeys({key});
    QueueText("1");
    QueueKeys({kEsc});
    QueueText("y");
    CreateCard(nullptr);
    EXPECT_TRUE(FilesInFolder().empty()) << c.what;
    for (int row = 1; row <= console::kRows; ++row) {
      EXPECT_EQ(RowText(row), std::string(80, ' ')) << c.what << " row " << row;
    }
    EXPECT_EQ(console::TheScreen().cursor.row, 1);
    EXPECT_EQ(console::TheScreen().cursor.column, 1);
    EXPECT_FALSE(console::TheScreen().cursor.shown);
    EXPECT_EQ(console::TheScreen().foreground, 7);
    EXPECT_EQ(console::TheScreen().background, 0);
  }
}

// Any answer but y goes back to the field Esc was pressed in, with what was typed there kept (the
// field editor's Esc gives back the old text; the form keeps the new). A paste answers nothing.
TEST_F(CardEditorTest, EscAnsweredNoGoesBackToTheFieldWithTheTypingKept) {
  using namespace console::keys;
  for (KeyCode answer : {KeyCode{'n'}, KeyCode{'N'}, kEnter, kEsc, KeyCode{'x'}, kF2}) {
    ResetProcessStateForTesting();
    QueueText("Fireball");
    QueueKeys({kDown});
    QueueText("2r");
    QueueKeys({kEsc, answer});
    RunUntilKeysRunOut();
    EXPECT_EQ(RowText(25), std::string(80, ' ')) << answer;
    EXPECT_EQ(CurrentField(), 2) << answer;
    EXPECT_EQ(TextAt(3, 15, 8), "Fireball");
    EXPECT_EQ(TextAt(4, 15, 8), "2R      ") << answer;  // upper-cased as the form goes on
  }
  ResetProcessStateForTesting();
  QueueText("Fireball");
  QueueKeys({kEsc});
  console::QueuePaste("yyy");
  RunUntilKeysRunOut();
  EXPECT_EQ(RowText(25), FitToWidth(std::string(kDiscardQuestion), 80));
}

// What Esc weighs: the typing of the field it was pressed in counts; blanks, the upper-casing and
// the type rules that the form applies of itself do not.
TEST_F(CardEditorTest, EscLeavesAtOnceOnlyWhenNothingWouldBeLost) {
  using namespace console::keys;
  struct Case {
    const char* what;
    std::vector<KeyCode> keys;
    bool asks;
  };
  const std::vector<Case> kCases = {
      {"untouched", {kEsc}, false},
      {"moved about", {kDown, kTab, kPgDn, kUp, kPgUp, kEsc}, false},
      {"blanks typed", {' ', ' ', kDown, kEsc}, false},
      {"typed in the field, not left", {'F', kEsc}, true},
      {"typed, then erased", {'F', kBackspace, kDown, kEsc}, false},
      {"a type code left", {kDown, kDown, 'l', kDown, kEsc}, true},
  };
  for (const Case& c : kCases) {
    ResetProcessStateForTesting();
    for (KeyCode key : c.keys) QueueKeys({key});
    if (c.asks) {
      RunUntilKeysRunOut();
      EXPECT_EQ(RowText(25), FitToWidth(std::string(kDiscardQuestion), 80)) << c.what;
    } else {
      CreateCard(nullptr);
      EXPECT_EQ(RowText(1), std::string(80, ' ')) << c.what;
    }
    EXPECT_TRUE(FilesInFolder().empty()) << c.what;
  }
}

// Ctrl+S saves what the form would show after leaving the field: the type rules and the
// upper-casing run first.
TEST_F(CardEditorTest, TypeTypedThenSavedAtOnceIsRuledAndUpperCased) {
  QueueKeys({keys::kPgDn});
  QueueText("s.crd");
  QueueKeys({keys::kPgUp, keys::kDown});
  QueueText("2rg");
  QueueKeys({keys::kDown});
  QueueText("s");
  QueueKeys({keys::kCtrlS});
  CreateCard(nullptr);
  EXPECT_EQ(FileBytes("S.CRD"), "S\r\n\r\n2RG\r\n\r\n\r\n\r\n");
  EXPECT_EQ(FileBytes("CARDS.IDX"), "s.crd\r\n" + std::string(21, ' ') + " - Summon   /\r\n");
}

TEST_F(CardEditorTest, ArtifactChangedToSummonAndSavedAtOnceLosesThePlaceholders) {
  QueueKeys({keys::kPgDn});
  QueueText("as.crd");
  QueueKeys({keys::kPgUp});
  QueueText("Golem");
  QueueKeys({keys::kDown, keys::kDown});
  QueueText("a");
  QueueKeys({keys::kEnter, keys::kUp});
  QueueText("s");
  QueueKeys({keys::kCtrlS});
  CreateCard(nullptr);
  EXPECT_EQ(FileBytes("AS.CRD"), "S\r\nGolem\r\n\r\n\r\n\r\n\r\n");
  EXPECT_EQ(FileBytes("CARDS.IDX"), "as.crd\r\nGolem" + std::string(16, ' ') + " - Summon   /\r\n");
}

TEST_F(CardEditorTest, WholeCardSaved) {
  QueueText("Goblin Raider");
  QueueKeys({keys::kEnter});
  QueueText("2rg");
  QueueKeys({keys::kEnter});
  QueueText("s");
  QueueKeys({keys::kEnter});
  QueueText("Goblin");
  QueueKeys({keys::kEnter});
  QueueText("2");
  QueueKeys({keys::kEnter});
  QueueText("1");
  QueueKeys({keys::kEnter, keys::kEnter});
  QueueText("Haste");
  QueueKeys({keys::kDown, keys::kDown});
  QueueText("  Attacks each turn, if able.  ");
  QueueKeys({keys::kPgDn});
  QueueText("goblin.crd");
  QueueKeys({keys::kTab});  // round to field 1, so the upper-casing has run
  QueueKeys({keys::kCtrlS});
  CreateCard(nullptr);
  EXPECT_EQ(FileBytes("GOBLIN.CRD"),
            "S\r\nGoblin Raider\r\n2RG\r\nGoblin\r\n2\r\n1\r\nHaste\r\n"
            "Attacks each turn, if able.\r\n");
  EXPECT_EQ(FileBytes("CARDS.IDX"),
            "goblin.crd\r\nGoblin Raider" + std::string(8, ' ') + " - Summon Goblin  2/1\r\n");
  // No question was asked: the screen is blank with the cursor at the top left.
  for (int row = 1; row <= console::kRows; ++row) EXPECT_EQ(RowText(row), std::string(80, ' '));
  EXPECT_EQ(console::TheScreen().cursor.row, 1);
  EXPECT_EQ(console::TheScreen().cursor.column, 1);
}

}  // namespace
}  // namespace velloran::cards

// The card rules through the form: the shared cases (cards/rule_cases_testing.h) typed and saved,
// E on a saved card, a card restored from a recovery file, and the question of a save over a card
// changed since E opened it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/text.h"
#include "cards/card_record.h"
#include "cards/opened_card.h"
#include "cards/recovery.h"
#include "cards/rule_cases_testing.h"
#include "cards/screens/card_editor.h"
#include "cards/screens/card_form.h"
#include "cards/screens/save_card.h"
#include "console/cells.h"
#include "console/key_codes.h"
#include "console/scripted_console_testing.h"
#include "testing/process_state_testing.h"
#include "testing/scratch_folder_testing.h"

namespace velloran::cards {
namespace {

namespace keys = console::keys;
using console::QueueKeys;
using console::QueueText;
using console::TextAt;
using files::testing::Bytes;
using files::testing::PutBytes;

class CardRulesFormTest : public files::testing::ScratchFolder {
 protected:
  static void RemoveCards() {
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
      std::filesystem::remove(entry.path());
    }
  }

  // Queues the keys of a case's typing from field 1; gives the field it ends in.
  static int QueueVisits(const testing::RuleCase& c) {
    QueueKeys({keys::kPgDn});
    QueueText(testing::kRuleCaseFile);
    QueueKeys({keys::kPgUp});
    int field = 1;
    for (const testing::Visit& visit : c.visits) {
      for (; field < visit.field; ++field) QueueKeys({keys::kDown});
      for (; field > visit.field; --field) QueueKeys({keys::kUp});
      if (!visit.text.empty()) {
        QueueKeys({keys::kCtrlEnd});  // the field's old text gone
        QueueText(visit.text);
      }
    }
    if (c.tab_round) {
      for (int n = 0; n < kSlotCount; ++n) QueueKeys({keys::kTab});
    }
    return field;
  }

  static std::string IndexOf(const testing::RuleCase& c) {
    return std::string(testing::kRuleCaseFile) + "\r\n" + c.summary + "\r\n";
  }
};

// Each case typed and saved with Ctrl+S where its typing ends; the first also with Ctrl+S pressed
// in each of the 20 fields.
TEST_F(CardRulesFormTest, TypedCasesSaveTheRulesBytes) {
  for (const testing::RuleCase& c : testing::RuleCases()) {
    SCOPED_TRACE(c.name);
    ResetProcessStateForTesting();
    QueueVisits(c);
    QueueKeys({keys::kCtrlS});
    CreateCard(nullptr);
    EXPECT_EQ(Bytes("RULE.CRD"), c.card);
    EXPECT_EQ(Bytes("CARDS.IDX"), IndexOf(c));
    RemoveCards();
  }
  const testing::RuleCase wall = testing::RuleCases()[0];
  for (int save_in = 1; save_in <= kSlotCount; ++save_in) {
    SCOPED_TRACE("Ctrl+S in field " + std::to_string(save_in));
    ResetProcessStateForTesting();
    int field = QueueVisits(wall);
    for (; field < save_in; ++field) QueueKeys({keys::kDown});
    for (; field > save_in; --field) QueueKeys({keys::kUp});
    QueueKeys({keys::kCtrlS});
    CreateCard(nullptr);
    EXPECT_EQ(Bytes("RULE.CRD"), wall.card);
    EXPECT_EQ(Bytes("CARDS.IDX"), IndexOf(wall));
    RemoveCards();
  }
}

// The form shows a typed 0 as it was typed, also once the field is left and the rules have run.
TEST_F(CardRulesFormTest, ATypedZeroStaysOnTheForm) {
  QueueKeys({keys::kDown, keys::kDown});
  QueueText("s");
  QueueKeys({keys::kDown, keys::kDown});
  QueueText("0");
  QueueKeys({keys::kDown});
  QueueText("4");
  QueueKeys({keys::kUp, keys::kUp});
  EXPECT_THROW(CreateCard(nullptr), console::ScriptExhausted);
  EXPECT_EQ(TextAt(7, 15, 2), "0 ");
  EXPECT_EQ(TextAt(8, 19, 2), "4 ");
}

OpenedCard Opened(const std::string& file_name) {
  return {.file_name = file_name, .state = ReadCardFileState(file_name)};
}

// E opens the card as its file holds it, under its own title and with every box full width; a
// saved 0/4 stays 0/4 through any edit.
TEST_F(CardRulesFormTest, EditKeepsASavedZeroAndDrawsTheWholeForm) {
  const std::string kWall = "S\r\nWall\r\n\r\nWall\r\n0\r\n4\r\n";
  PutBytes("WALL.CRD", kWall);
  QueueKeys({keys::kPgDn, keys::kPgUp});
  EXPECT_THROW(EditCard(Opened("wall.crd"), nullptr), console::ScriptExhausted);
  EXPECT_EQ(console::RowText(1), std::string(kEditCardTitle) + " ");
  for (int slot = 1; slot <= kSlotCount; ++slot) {
    SlotPlace place = SlotPosition(slot, FormKind::kEditor);
    for (int cell = 0; cell < SlotWidth(slot); ++cell) {
      EXPECT_EQ(console::AttrAt(place.row, place.column + cell), kSlotAttr) << slot << " " << cell;
    }
  }
  EXPECT_EQ(TextAt(7, 15, 2), "0 ");

  // Edits of every kind, then Ctrl+S and y: still 0/4.
  struct Edit {
    const char* name;
    std::vector<keys::KeyCode> keys;
    std::string text;
    std::string card;
  };
  const Edit kEdits[] = {
      {"none, Tab round", {}, "", kWall},
      {"the name", {}, "Big Wall", "S\r\nBig Wall\r\n\r\nWall\r\n0\r\n4\r\n"},
      {"the cost", {keys::kDown}, "W", "S\r\nWall\r\nW\r\nWall\r\n0\r\n4\r\n"},
      {"the type to S again", {keys::kDown, keys::kDown}, "S", kWall},
      {"a text line", {keys::kPgDn, keys::kUp}, "Defender.", kWall + "Defender.\r\n"},
  };
  for (const Edit& e : kEdits) {
    SCOPED_TRACE(e.name);
    ResetProcessStateForTesting();
    PutBytes("WALL.CRD", kWall);
    for (keys::KeyCode key : e.keys) QueueKeys({key});
    if (!e.text.empty()) {
      QueueKeys({keys::kCtrlEnd});
      QueueText(e.text);
    }
    for (int n = 0; n < kSlotCount; ++n) QueueKeys({keys::kTab});
    QueueKeys({keys::kCtrlS});
    QueueText("y\r");
    EXPECT_EQ(EditCard(Opened("wall.crd"), nullptr), EditEnd::kSaved);
    EXPECT_EQ(Bytes("WALL.CRD"), e.card);
    std::filesystem::remove("CARDS.IDX");
  }
}

// Every case's card, opened with E, passed through all 20 fields and saved over itself, is saved
// as it was: no 0 the card holds is taken for a placeholder.
TEST_F(CardRulesFormTest, EditSavesEveryCaseAsItWas) {
  for (const testing::RuleCase& c : testing::RuleCases()) {
    SCOPED_TRACE(c.name);
    ResetProcessStateForTesting();
    PutBytes("RULE.CRD", c.card);
    for (int n = 0; n < kSlotCount; ++n) QueueKeys({keys::kTab});
    QueueKeys({keys::kCtrlS});
    QueueText("y\r");
    EXPECT_EQ(EditCard(Opened(testing::kRuleCaseFile), nullptr), EditEnd::kSaved);
    EXPECT_EQ(Bytes("RULE.CRD"), c.card);
    EXPECT_EQ(Bytes("CARDS.IDX"), IndexOf(c));
    RemoveCards();
  }
}

// A card file of another program may hold what the form's keys cannot type; E keeps it, cutting
// only what no field has room for.
TEST_F(CardRulesFormTest, EditKeepsUntypableBytesAndCutsToTheFields) {
  PutBytes("ODD.CRD", "s\r\n" + std::string(40, 'N') + "\r\n1r!\x03\r\nElf\r\n12x\r\n1\r\n");
  QueueKeys({keys::kCtrlS});
  QueueText("y\r");
  EXPECT_EQ(EditCard(Opened("odd.crd"), nullptr), EditEnd::kSaved);
  EXPECT_EQ(Bytes("ODD.CRD"), "S\r\n" + std::string(30, 'N') + "\r\n1R!\x03\r\nElf\r\n12\r\n1\r\n");
}

// A file name of another program's index, longer than the field, is the file E saves to.
TEST_F(CardRulesFormTest, EditSavesToALongIndexNameWhole) {
  std::filesystem::create_directory("FOLDER");
  PutBytes("FOLDER/FEN.CRD", "L\r\nFen\r\n\r\n");
  QueueKeys({keys::kCtrlEnd});
  QueueText("Fen Mire");
  QueueKeys({keys::kCtrlS});
  QueueText("y\r");
  EXPECT_EQ(EditCard(Opened("folder/fen.crd"), nullptr), EditEnd::kSaved);
  EXPECT_EQ(Bytes("FOLDER/FEN.CRD"), "L\r\nFen Mire\r\n\r\n");
  EXPECT_EQ(Bytes("CARDS.IDX"),
            "folder/fen.crd\r\nFen Mire" + std::string(13, ' ') + " - Land\r\n");
}

// A hostile recovery file: a slot of 1,024 bytes and a cost holding CR, LF and ESC. Restored, the
// card is the form's: each slot cut to its field, the bytes no card line holds dropped.
TEST_F(CardRulesFormTest, RestoredCardIsHeldToTheRules) {
  CardRecord kept = NewCardRecord();
  kept.slot(1) = std::string(kMaxRecoverySlot, 'X');
  kept.slot(2) =
      "1\r\n\x1b"
      "r";
  kept.slot(3) = "s";
  kept.slot(5) = "0";
  kept.slot(20) = "kept.crd";
  PutBytes(std::string(kRecoveryName), RecoveryFileText(kept, 1));
  QueueText("y\r");
  for (int n = 0; n < kSlotCount; ++n) QueueKeys({keys::kTab});
  QueueKeys({keys::kCtrlS});
  CreateCard(nullptr);
  EXPECT_EQ(Bytes("KEPT.CRD"), "S\r\n" + std::string(30, 'X') + "\r\n1\x1bR\r\n\r\n0\r\n\r\n");
  EXPECT_FALSE(std::filesystem::exists(std::string(kRecoveryName)));
}

// The recovery file keeps the marks: a card kept with its type field emptied after A had put its
// placeholders in, restored and made S, loses them; the same zeros typed by the user stay.
TEST_F(CardRulesFormTest, RestoredMarksFollowTheSameRule) {
  struct Case {
    unsigned marks;
    std::string card;
  };
  const Case kCases[] = {{0x6, "S\r\n\r\n\r\n\r\n\r\n\r\n"}, {0, "S\r\n\r\n\r\n\r\n0\r\n0\r\n"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.marks);
    ResetProcessStateForTesting();
    CardRecord kept = NewCardRecord();
    kept.slot(3) = "  ";
    kept.slot(5) = "0";
    kept.slot(6) = "0";
    kept.placeholder_marks = c.marks;
    kept.slot(20) = "kept.crd";
    PutBytes(std::string(kRecoveryName), RecoveryFileText(kept, 1));
    QueueText("y\r");
    QueueKeys({keys::kDown, keys::kDown, keys::kCtrlEnd});
    QueueText("s");
    QueueKeys({keys::kDown, keys::kCtrlS});
    CreateCard(nullptr);
    EXPECT_EQ(Bytes("KEPT.CRD"), c.card);
    RemoveCards();
  }
}

// A card kept from an E form and restored at C is still the edit of its file: titled so, and its
// save over a file changed since E read it asks so.
TEST_F(CardRulesFormTest, RestoredEditKeepsTheFileItWasOpenedFrom) {
  CardRecord kept = NewCardRecord();
  kept.slot(1) = "Fen Mire";
  kept.slot(3) = "L";
  kept.slot(20) = "fen.crd";
  OpenedCard opened{.file_name = "fen.crd",
                    .state = {.present = true, .bytes = "L\r\nFen\r\n\r\n"}};
  PutBytes(std::string(kRecoveryName), RecoveryFileText(kept, 1, &opened));
  PutBytes("FEN.CRD", "L\r\nFen Bog\r\n\r\n");
  QueueText("y\r");
  QueueKeys({keys::kCtrlS});
  QueueText("n\r");
  EXPECT_THROW(CreateCard(nullptr), console::ScriptExhausted);
  EXPECT_EQ(console::RowText(1), std::string(kEditCardTitle) + " ");
  EXPECT_EQ(Bytes("FEN.CRD"), "L\r\nFen Bog\r\n\r\n");

  ResetProcessStateForTesting();
  PutBytes(std::string(kRecoveryName), RecoveryFileText(kept, 1, &opened));
  QueueText("y\r");
  QueueKeys({keys::kCtrlS});
  QueueText("y\r");
  CreateCard(nullptr);
  EXPECT_EQ(console::RowText(1).substr(0, ChangedQuestion("FEN.CRD     ").size()),
            ChangedQuestion("FEN.CRD     "));
  EXPECT_EQ(Bytes("FEN.CRD"), "L\r\nFen Mire\r\n\r\n");
}

// The save of an edit over its own file: the usual question while the file is as E read it, the
// "changed" one when it holds other bytes or is gone, and none of them when another file is named.
TEST_F(CardRulesFormTest, SaveOverAChangedCardSaysSo) {
  const std::string kOld = "L\r\nSwamp\r\n\r\n";
  const std::string kTheirs = "L\r\nBog\r\n\r\n";
  struct Case {
    std::string name;
    std::string now;  // the file when Ctrl+S is pressed; "-" for none
    bool same_inode;
    std::string typed_name;
    std::string question;  // "" for none
  };
  const Case kCases[] = {
      {"unchanged", kOld, true, "swamp.crd", "File SWAMP.CRD    found. Overwrite (y/N)? "},
      {"unchanged, another inode", kOld, false, "SWAMP.CRD",
       "File SWAMP.CRD    found. Overwrite (y/N)? "},
      {"changed", kTheirs, true, "swamp.crd", ChangedQuestion("SWAMP.CRD   ")},
      {"removed", "-", true, "swamp.crd", ChangedQuestion("SWAMP.CRD   ")},
      {"emptied", "", true, "swamp.crd", ChangedQuestion("SWAMP.CRD   ")},
      {"another file named", kTheirs, true, "new.crd", ""},
  };
  for (const Case& c : kCases) {
    for (const char* answer : {"n", "y"}) {
      SCOPED_TRACE(c.name + ", answered " + answer);
      ResetProcessStateForTesting();
      RemoveCards();
      PutBytes("SWAMP.CRD", kOld);
      OpenedCard opened = Opened("swamp.crd");
      if (c.now == "-") {
        std::filesystem::remove("SWAMP.CRD");
      } else if (!c.same_inode) {
        PutBytes("OTHER", c.now);
        std::filesystem::rename("OTHER", "SWAMP.CRD");
      } else {
        PutBytes("SWAMP.CRD", c.now);
      }
      const std::string before = c.now == "-" ? "" : Bytes("SWAMP.CRD");
      CardRecord card = NewCardRecord();
      card.slot(3) = "L";
      card.slot(1) = "Fen";
      card.slot(20) = FitToWidth(c.typed_name, 12);
      QueueText(std::string(answer) + "\r");
      SaveOutcome outcome = SaveCard(card, &opened);
      if (c.question.empty()) {
        EXPECT_EQ(outcome, SaveOutcome::kSaved);
        EXPECT_EQ(Bytes("NEW.CRD"), "L\r\nFen\r\n\r\n");
        EXPECT_EQ(Bytes("SWAMP.CRD"), kTheirs);
        break;
      }
      EXPECT_EQ(console::RowText(1).substr(0, c.question.size()), c.question);
      if (std::string(answer) == "n") {
        EXPECT_EQ(outcome, SaveOutcome::kDeclined);
        EXPECT_EQ(c.now == "-", !std::filesystem::exists("SWAMP.CRD"));
        if (c.now != "-") {
          EXPECT_EQ(Bytes("SWAMP.CRD"), before);
        }
      } else {
        EXPECT_EQ(outcome, SaveOutcome::kSaved);
        EXPECT_EQ(Bytes("SWAMP.CRD"), "L\r\nFen\r\n\r\n");
      }
    }
  }
}

}  // namespace
}  // namespace velloran::cards

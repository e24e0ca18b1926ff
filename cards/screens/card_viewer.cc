#include "cards/screens/card_viewer.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/run_time_error.h"
#include "base/text.h"
#include "cards/card_files.h"
#include "cards/card_record.h"
#include "cards/file_helpers.h"
#include "cards/opened_card.h"
#include "cards/screens/card_editor.h"
#include "cards/screens/card_form.h"
#include "cards/screens/card_list.h"
#include "console/console.h"
#include "console/key_codes.h"

namespace velloran::cards {
namespace {

namespace keys = console::keys;

// The index's records; a table of no entries has nothing to search or browse.
std::vector<IndexRecord> ReadCardTable() {
  std::vector<IndexRecord> table;
  ReadIndexRecords(&table);
  if (table.empty()) throw RunTimeError{kSubscriptOutOfRange};
  return table;
}

// Asks about each matching entry in index order; the 1-based number of the accepted one, or 0.
int ChooseEntry(const std::vector<IndexRecord>& table, std::string_view search) {
  for (size_t i = 0; i < table.size(); ++i) {
    const std::string& name = table[i].card_name;
    if (!CardNameMatches(name, search)) continue;
    console::PrintText("Do you mean " + name + " (y/N)? ", false);
    if (UpperCase(console::InputLine("")) == "Y") return static_cast<int>(i) + 1;
  }
  return 0;
}

void PrintIndicatorPart(std::string_view text, int foreground) {
  console::SetColors(foreground, 0);
  console::PrintText(text, false);
}

// "(position/count)" at row 1, column 70, printed afresh at every poll; the renderer sends nothing
// for cells that did not change, so this costs no output while the user only looks. It is printed
// before each poll rather than after, so that the first frame of a card already carries it.
keys::KeyCode WaitOnCard(int position, int count) {
  for (;;) {
    console::SetCursor({.row = 1, .column = 70});
    PrintIndicatorPart("(", 5);
    PrintIndicatorPart(NumberText(position), 13);
    PrintIndicatorPart("/", 5);
    PrintIndicatorPart(NumberText(count), 13);
    console::SetColors(5, 0);
    console::PrintText(")", true);
    console::SetColors(7, 0);
    keys::KeyCode key = console::PollKeyEvent().code;
    if (key != keys::kNoKey) return key;
  }
}

int Wrap(int position, int count) {
  if (position > count) return 1;
  if (position < 1) return count;
  return position;
}

enum class BrowseEnd { kBackToSearch, kEndViewer };

// The form's labels and its empty boxes for the card of an entry.
void DrawViewerForm(const IndexRecord& entry) {
  console::ClearScreen();
  DrawFormLabels("Viewing Card: " + entry.card_name, FormKind::kViewer);
  DrawSlots(NewCardRecord(), FormKind::kViewer);
}

// A card file that is missing or empty: said so, and the viewer ends after a key.
BrowseEnd CardFileNotFound(const IndexRecord& entry) {
  console::ClearScreen();
  console::PrintText("ERROR: Card's file, " + entry.file_name + ", was not found!", true);
  console::PrintText("Press any key to continue", true);
  console::PollUntilKey();
  console::ClearScreen();
  return BrowseEnd::kEndViewer;
}

// Shows the card at the position and moves through the table with the arrow keys until Esc, or
// until a card's file turns out to be missing or empty. E edits the card shown; after a save the
// viewer ends, as the save's own screen leaves it.
BrowseEnd BrowseCards(const std::vector<IndexRecord>& table, int position,
                      const SaveFailureReport& report) {
  const int count = static_cast<int>(table.size());
  for (;;) {
    const IndexRecord& entry = table[static_cast<size_t>(position - 1)];
    DrawViewerForm(entry);
    CardRecord record = NewCardRecord();
    record.slot(kFileNameSlot) = entry.file_name;
    if (!FileExists(entry.file_name)) return CardFileNotFound(entry);
    ReadCardFile(entry.file_name, record);
    for (bool moved = false; !moved;) {
      ApplyTypeRules(record);
      ShowTypeWords(record);
      DrawSlots(record, FormKind::kViewer);
      keys::KeyCode key = WaitOnCard(position, count);
      if (key == keys::kEsc) return BrowseEnd::kBackToSearch;
      if (key == keys::kUp || key == keys::kLeft) {
        position = Wrap(position - 1, count);
        moved = true;
      } else if (key == keys::kDown || key == keys::kRight) {
        position = Wrap(position + 1, count);
        moved = true;
      } else if (key == 'E' || key == 'e') {
        // The edit opens from the file as it is now, not from what was read for showing it.
        OpenedCard file{.file_name = entry.file_name, .state = ReadCardFileState(entry.file_name)};
        if (file.state.bytes.empty()) return CardFileNotFound(entry);
        if (EditCard(file, report) == EditEnd::kSaved) return BrowseEnd::kEndViewer;
        DrawViewerForm(entry);  // the card as it was, from the record kept here
      }
    }
  }
}

}  // namespace

void ViewCard(const SaveFailureReport& report) {
  PutErrorTrapInForce();
  // Every way back to the name prompt comes round this loop, so a thousand searches cost no more
  // stack than one; nothing is kept from one round to the next.
  for (;;) {
    ListCards();
    console::PrintText("", true);
    if (!FileExists(kIndexFileName)) {
      console::PrintText("No cards to view!", true);
      console::PrintText("Press a key to continue", true);
      console::PollUntilKey();
      console::ClearScreen();
      return;
    }
    std::string search = console::InputLine("Enter full or partial name: ");
    if (search.empty()) {
      console::ClearScreen();
      return;
    }
    std::vector<IndexRecord> table = ReadCardTable();
    int position = ChooseEntry(table, search);
    if (position == 0) {
      console::PrintText("No card called " + search + " was found.", true);
      console::PrintText("Press a key to continue", true);
      console::PollUntilKey();
      console::ClearScreen();
      continue;
    }
    if (BrowseCards(table, position, report) == BrowseEnd::kEndViewer) return;
  }
}

}  // namespace velloran::cards

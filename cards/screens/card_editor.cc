#include "cards/screens/card_editor.h"

#include <cstdint>
#include <string>

#include "base/text.h"
#include "cards/card_record.h"
#include "cards/screens/card_form.h"
#include "cards/screens/save_card.h"
#include "console/console.h"
#include "console/key_codes.h"
#include "entry/edit_field.h"

namespace velloran::cards {
namespace {

using entry::kExitEsc;
using entry::kExitFirst;
using entry::kExitHotKey;
using entry::kExitLast;
using entry::kExitNext;
using entry::kExitPrevious;

// Every exit code the loop does not name (F2, Enter's unchanged hot key) moves to the next field.
enum class LoopEnd { kDiscard, kSave };

// Edits one field as the form does; gives the exit code.
int16_t EditSlot(CardRecord& record, int field) {
  SlotPlace place = SlotPosition(field, FormKind::kEditor);
  console::SetCursor({.row = place.row, .column = place.column});
  int16_t width = static_cast<int16_t>(SlotWidth(field));
  int16_t view_width = static_cast<int16_t>(width + 1);
  std::string allowed(AllowedCharacters(field));
  int16_t help_flag = 0;
  std::string help_file;
  int16_t mask = 0;
  int16_t key_code = console::keys::kCtrlS;
  record.slot(field) = entry::EditField(width, view_width, record.slot(field), allowed, help_flag,
                                        help_file, mask, key_code);
  return key_code;
}

// The field loop, from field 1, until Esc or Ctrl+S. The type rules and upper-casing run only
// between fields, so the last edit reaches SaveCard exactly as typed.
LoopEnd RunFieldLoop(CardRecord& record) {
  int field = 1;
  for (;;) {
    if (field > kSlotCount) field = 1;
    if (field < 1) field = kSlotCount;
    DrawSlots(record, FormKind::kEditor);
    ApplyTypeRules(record);
    ShowTypeWords(record);
    record.slot(2) = UpperCase(record.slot(2));
    record.slot(3) = UpperCase(record.slot(3));
    DrawSlots(record, FormKind::kEditor);
    switch (EditSlot(record, field)) {
      case kExitEsc:
        return LoopEnd::kDiscard;
      case kExitHotKey:
        return LoopEnd::kSave;
      case kExitPrevious:
        --field;
        break;
      case kExitFirst:
        field = 1;
        break;
      case kExitLast:
        field = kSlotCount;
        break;
      case kExitNext:
      default:
        // A paste's line end never wraps round to the first field: the rest of it is dropped.
        if (field == kSlotCount && console::InPaste()) {
          console::DropPaste();
          break;
        }
        ++field;
        break;
    }
  }
}

}  // namespace

void CreateCard() {
  CardRecord record = NewCardRecord();
  for (;;) {
    console::ClearScreen();
    DrawFormLabels(kEditorTitle, FormKind::kEditor);
    LoopEnd end = RunFieldLoop(record);
    console::ClearScreen();
    if (end == LoopEnd::kDiscard) return;
    if (SaveCard(record) != SaveOutcome::kDeclined) return;
  }
}

}  // namespace velloran::cards

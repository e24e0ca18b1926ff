#include "cards/screens/card_editor.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "base/run_time_error.h"
#include "base/text.h"
#include "cards/card_record.h"
#include "cards/card_rules.h"
#include "cards/recovery.h"
#include "cards/screens/card_form.h"
#include "cards/screens/save_card.h"
#include "console/console.h"
#include "console/key_codes.h"
#include "console/terminal.h"
#include "entry/edit_field.h"

namespace velloran::cards {
namespace {

using entry::FieldEnd;

constexpr int kQuestionRow = 25;
// The longest file name a report shows, so that its line stays on one row.
constexpr size_t kReportedNameCells = 30;

// The form that is open, for the lost-terminal handler: the card as it stands, the card as the
// form was opened, the field being edited (0 between edits), whose typing the field editor holds
// until the edit ends, and the card file an edit was opened from (nullptr for a new card).
struct OpenForm {
  const CardRecord* record = nullptr;
  const CardRecord* opened = nullptr;
  int field = 0;
  const OpenedCard* file = nullptr;
  HeldRecovery* claimed = nullptr;  // the recovery the card was restored from, held till saved
};
OpenForm* open_form = nullptr;

// The card as the form shows it once a field is left, and as it saves it: the card rules, whose
// slots the form always holds (cards/card_rules.h). A file name longer than its field can only be
// the one E took from another program's index, and is kept whole, as E opened it.
void ApplyFormRules(CardRecord& record) {
  std::string file_name = record.slot(kFileNameSlot);
  MakeRuledCard(record, OutOfRule::kCut, nullptr);
  if (file_name.size() > static_cast<size_t>(SlotWidth(kFileNameSlot))) {
    record.slot(kFileNameSlot) = std::move(file_name);
  }
}

// Whether there is something to lose: a slot that, as the form would show and save it, differs
// from the card the form was opened with.
bool Changed(CardRecord record, const CardRecord& opened) {
  ApplyFormRules(record);
  for (int slot = 1; slot <= kSlotCount; ++slot) {
    if (Trim(record.slot(slot)) != Trim(opened.slot(slot))) return true;
  }
  return false;
}

// Runs when the terminal is lost with the form open: the card, the typing of the field being
// edited included, goes to a recovery file in the card folder, unless nothing was changed.
void KeepOpenCard() {
  if (open_form == nullptr) return;
  CardRecord card = *open_form->record;
  if (open_form->field != 0) {
    card.slot(open_form->field) = entry::TypedText();
    NoteSlotEdit(card, open_form->field, open_form->record->slot(open_form->field));
  }
  if (!Changed(card, *open_form->opened)) return;
  KeepRecovery(".", card, open_form->claimed, open_form->file);
}

// Registers the form for the lost-terminal handler while it is open.
class FormRegistration {
 public:
  explicit FormRegistration(OpenForm* form) {
    open_form = form;
    console::terminal::SetLostTerminalHandler(KeepOpenCard);
  }
  ~FormRegistration() {
    console::terminal::SetLostTerminalHandler(nullptr);
    open_form = nullptr;
  }
  FormRegistration(const FormRegistration&) = delete;
  FormRegistration& operator=(const FormRegistration&) = delete;
};

// Edits one field as the form does, the whole field shown and Ctrl+S the hot key; gives how the
// field was left.
FieldEnd EditSlot(CardRecord& record, int field) {
  SlotPlace place = SlotPosition(field, FormKind::kEditor);
  console::SetCursor({.row = place.row, .column = place.column});
  entry::FieldResult result = entry::EditField({.width = SlotWidth(field),
                                                .text = record.slot(field),
                                                .allowed = AllowedCharacters(field),
                                                .hot_key = console::keys::kCtrlS});
  record.slot(field) = std::move(result.text);
  return result.end;
}

// The question on row 25, answered by one key: y or Y discards. A paste answers nothing.
bool ConfirmDiscard() {
  console::PutText(kQuestionRow, 1, kDiscardQuestion, kBlankAttr);
  console::SetCursor({.row = kQuestionRow,
                      .column = static_cast<int>(kDiscardQuestion.size()) + 1,
                      .shown = true});
  console::keys::KeyCode key = console::WaitKey().code;
  console::PutText(kQuestionRow, 1, std::string(console::kColumns, ' '), kBlankAttr);
  console::SetCursor({.shown = false});
  return key == 'y' || key == 'Y';
}

enum class LoopEnd { kDiscard, kSave };

// The field loop, from `field`, until the card is discarded or handed to the save. The type rules
// and upper-casing run between fields and once more before a save, so that what is saved is what
// the form shows.
LoopEnd RunFieldLoop(CardRecord& record, OpenForm& form, int field) {
  for (;;) {
    if (field > kSlotCount) field = 1;
    if (field < 1) field = kSlotCount;
    DrawSlots(record, FormKind::kEditor);
    ApplyTypeRules(record);
    ShowTypeWords(record);
    UpperCaseCostAndTypeCode(record);
    DrawSlots(record, FormKind::kEditor);
    form.field = field;
    const std::string before = record.slot(field);
    FieldEnd end = EditSlot(record, field);
    form.field = 0;
    NoteSlotEdit(record, field, before);
    switch (end) {
      case FieldEnd::kEsc:
        // The field editor gave back the field's text from before the edit; the question weighs
        // what was typed, and a "no" goes on with it.
        record.slot(field) = entry::TypedText();
        NoteSlotEdit(record, field, before);
        if (!Changed(record, *form.opened) || ConfirmDiscard()) return LoopEnd::kDiscard;
        break;
      case FieldEnd::kHotKey:
        ApplyFormRules(record);
        if (Trim(record.slot(kFileNameSlot)).empty()) {
          console::Beep();
          field = kFileNameSlot;
          break;
        }
        return LoopEnd::kSave;
      case FieldEnd::kPrevious:
        --field;
        break;
      case FieldEnd::kFirst:
        field = 1;
        break;
      case FieldEnd::kLast:
        field = kSlotCount;
        break;
      case FieldEnd::kF2:  // means nothing on the form: on to the next field, as Enter
      case FieldEnd::kNext:
      case FieldEnd::kEnter:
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

// The line under the error trap's report of a failed save: the file name that was used, and why
// when the number alone does not say it (no place for a rollback journal, say).
std::string NotSavedLine(const CardRecord& record, const char* why) {
  std::string name = UpperCase(Trim(record.slot(kFileNameSlot)));
  if (name.size() > kReportedNameCells) name.resize(kReportedNameCells);
  if (why != nullptr) {
    const std::string tail = std::string(": ") + why + ". Press a key.";
    const size_t room = console::kColumns - std::string_view("Not saved as ").size() - tail.size();
    if (name.size() > room) name.resize(room);
    return "Not saved as " + name + tail;
  }
  return "Not saved as " + name + ". Press a key to go back to the card.";
}

// Offers a card kept from a lost terminal; the card to open the form with. y restores it, and
// this copy keeps holding the file until the card is saved or discarded (a kill meanwhile leaves
// it for the next C); n removes the file (*discarded); any other answer lets the file go, kept for
// the next C or E. A restored card brings the card file its edit was opened from, as it was read
// then, into *file (nullopt for a card of C), so that its save asks as the edit's would have.
CardRecord OfferRecovery(std::optional<HeldRecovery>& held, CardRecord card,
                         std::optional<OpenedCard>* file, bool* discarded) {
  *discarded = false;
  if (!held) return card;
  console::ClearScreen();
  console::PrintText(kRestoreQuestion, false);
  std::string answer = UpperCase(console::InputLine(""));
  if (answer == "Y") {
    // A recovery file is outside input: its card is held to the form's rules like any other.
    CardRecord restored = held->card();
    MakeRuledCard(restored, OutOfRule::kCut, nullptr);
    *file = held->opened();
    return restored;
  }
  if (answer == "N") {
    held->Remove();
    *discarded = true;
  } else {
    held->Release();
  }
  held.reset();
  return card;
}

// The form from its first drawing to its end. `opened` is the card the form stands for (what Esc
// compares with); `start` what it shows first; `file` the card file an edit was opened from
// (nullptr for a new card), which also titles the form; `discarded`: the kept card offered first
// was thrown away, which the form's first drawing says.
EditEnd RunForm(CardRecord start, const CardRecord& opened, std::optional<HeldRecovery>& held,
                const OpenedCard* file, bool discarded, const SaveFailureReport& report) {
  const std::string_view title = file != nullptr ? kEditCardTitle : kEditorTitle;
  CardRecord record = std::move(start);
  // A restored card's file stays, held by this copy, until the card is saved or discarded; a
  // lost terminal meanwhile replaces it with the card as it stands.
  OpenForm form{
      .record = &record, .opened = &opened, .file = file, .claimed = held ? &*held : nullptr};
  FormRegistration registration(&form);
  auto done_with_kept = [&] {
    if (held) held->Remove();
  };
  int field = 1;
  for (;;) {
    console::ClearScreen();
    DrawFormLabels(title, FormKind::kEditor);
    // Every box full width from the start, whatever the slots hold (a placeholder is shorter).
    DrawSlots(NewCardRecord(), FormKind::kEditor);
    if (discarded) console::PutText(kQuestionRow, 1, kRecoveryDiscarded, kBlankAttr);
    discarded = false;
    LoopEnd end = RunFieldLoop(record, form, field);
    console::ClearScreen();
    if (end == LoopEnd::kDiscard) {
      done_with_kept();
      return EditEnd::kLeft;
    }
    // The save trims the slots it is given; a failed save brings the card back as typed.
    CardRecord to_save = record;
    try {
      switch (SaveCard(to_save, file)) {
        case SaveOutcome::kSaved:
          done_with_kept();
          return EditEnd::kSaved;
        case SaveOutcome::kDeclined:
          field = 1;
          break;
      }
    } catch (const RunTimeError& error) {
      if (!report || !ErrorTrapInForce()) throw;
      report(error.number, NotSavedLine(record, error.why));
      field = kFileNameSlot;
    }
  }
}

// The card the form stands for, as the form first shows it.
CardRecord AsOpened(CardRecord card) {
  ApplyFormRules(card);
  return card;
}

}  // namespace

void CreateCard(const SaveFailureReport& report) {
  PutErrorTrapInForce();
  std::optional<HeldRecovery> held = TakeRecovery(".");
  const CardRecord opened = AsOpened(NewCardRecord());
  std::optional<OpenedCard> file;
  bool discarded = false;
  CardRecord start = OfferRecovery(held, NewCardRecord(), &file, &discarded);
  RunForm(std::move(start), opened, held, file ? &*file : nullptr, discarded, report);
}

EditEnd EditCard(const OpenedCard& opened_file, const SaveFailureReport& report) {
  std::optional<HeldRecovery> held = TakeRecovery(".");
  // The card as its file held it when E was pressed, by the form's rules (a value cut to its field,
  // a byte no card line holds dropped; every other byte kept, typable or not).
  CardRecord filled = NewCardRecord();
  ReadCardBytes(opened_file.state.bytes, filled);
  MakeRuledCard(filled, OutOfRule::kCut, nullptr);
  // The file name stands in its field's 12 cells, as typed ones do (the overwrite question shows
  // them); a longer one from another program's index is kept whole.
  std::string& file_name = filled.slot(kFileNameSlot);
  file_name = opened_file.file_name;
  if (file_name.size() < static_cast<size_t>(SlotWidth(kFileNameSlot))) {
    file_name.resize(static_cast<size_t>(SlotWidth(kFileNameSlot)), ' ');
  }
  const CardRecord opened = AsOpened(filled);
  std::optional<OpenedCard> file = opened_file;
  bool discarded = false;
  CardRecord start = OfferRecovery(held, filled, &file, &discarded);
  return RunForm(std::move(start), opened, held, file ? &*file : nullptr, discarded, report);
}

}  // namespace velloran::cards

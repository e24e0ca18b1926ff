// The card form that the editor and the viewer share: where each label and slot stands, in which
// colours, and which characters each field takes. Only slot 20 differs: the viewer's shorter label
// "Filename: " moves it to column 11.
#ifndef VELLORAN_CARDS_SCREENS_CARD_FORM_H_
#define VELLORAN_CARDS_SCREENS_CARD_FORM_H_

#include <string_view>

#include "cards/card_record.h"
#include "console/cells.h"

namespace velloran::cards {

enum class FormKind { kEditor, kViewer };

inline constexpr int kSlotAttr = console::Attribute(0, 7);   // black on light grey
inline constexpr int kBlankAttr = console::Attribute(7, 0);  // light grey on black

inline constexpr std::string_view kEditorTitle =
    "Create Card                      Ctrl+S to Save                     ESC to Exit";
// E's form names itself; the two blanks more keep the rest of the row at its columns.
inline constexpr std::string_view kEditCardTitle =
    "Edit Card                        Ctrl+S to Save                     ESC to Exit";
static_assert(kEditCardTitle.starts_with("Edit Card  ") &&
              kEditCardTitle.substr(11) == kEditorTitle.substr(11));

struct SlotPlace {
  int row;
  int column;
};
SlotPlace SlotPosition(int slot, FormKind kind);

// The characters a field takes: AllowedCharacters (cards/card_record.h).

// The title on row 1, the dashes and every label of the form.
void DrawFormLabels(std::string_view title, FormKind kind);

// Each slot's text, unchanged and unpadded, at its place in attribute 112, slot 1 first. Cells
// beyond a slot's text keep what they held.
void DrawSlots(const CardRecord& record, FormKind kind);

// Writes the type words on row 5 of the form from column 14, after blanking columns 14 to 79.
void ShowTypeWords(const CardRecord& record);

}  // namespace velloran::cards

#endif  // VELLORAN_CARDS_SCREENS_CARD_FORM_H_

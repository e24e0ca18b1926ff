#include "cards/screens/card_form.h"

#include <string>

#include "base/text.h"
#include "console/console.h"

namespace velloran::cards {
namespace {

struct Label {
  int row;
  int column;
  std::string_view text;
  int foreground;
};

constexpr Label kLabels[] = {
    {3, 1, "Name of Card: ", 3}, {4, 1, "Casting Cost: ", 11},
    {5, 1, "Card Type: ", 15},   {6, 6, "Summon: ", 11},
    {7, 8, "Power: ", 3},        {8, 8, "Toughness: ", 11},
    {9, 6, "Enchant: ", 15},     {11, 1, "Card Text, 12 Lines Provided:", 11},
};

// Entry n - 1 holds slot n. Slots 8 to 19 are the twelve text lines on rows 12 to 23; from "10: "
// on the number is one cell wider, so slots 17 to 19 start in column 5.
constexpr SlotPlace kPlaces[kSlotCount] = {
    {3, 15}, {4, 15}, {5, 12}, {6, 14}, {7, 15}, {8, 19}, {9, 15}, {12, 4}, {13, 4}, {14, 4},
    {15, 4}, {16, 4}, {17, 4}, {18, 4}, {19, 4}, {20, 4}, {21, 5}, {22, 5}, {23, 5}, {24, 22},
};

constexpr int kTypeRow = 5;
constexpr int kTypeColumn = 14;

}  // namespace

SlotPlace SlotPosition(int slot, FormKind kind) {
  if (slot == kFileNameSlot && kind == FormKind::kViewer) return {24, 11};
  return kPlaces[slot - 1];
}

void DrawFormLabels(std::string_view title, FormKind kind) {
  console::PutText(1, 1, title, console::Attribute(5, 0));
  console::PutText(2, 1, std::string(79, '-'), console::Attribute(13, 0));
  for (const Label& label : kLabels) {
    console::PutText(label.row, label.column, label.text, console::Attribute(label.foreground, 0));
  }
  for (int n = 1; n <= 12; ++n) {
    console::PutText(11 + n, 1, std::to_string(n) + ": ", console::Attribute(15, 0));
  }
  console::PutText(24, 1, kind == FormKind::kEditor ? "Filename to save to: " : "Filename: ",
                   console::Attribute(3, 0));
}

void DrawSlots(const CardRecord& record, FormKind kind) {
  for (int slot = 1; slot <= kSlotCount; ++slot) {
    SlotPlace place = SlotPosition(slot, kind);
    console::PutText(place.row, place.column, record.slot(slot), kSlotAttr);
  }
}

void ShowTypeWords(const CardRecord& record) {
  using console::PutText;
  PutText(kTypeRow, kTypeColumn, std::string(66, ' '), kBlankAttr);
  const CardType* type = CardTypeOf(record);
  if (type == nullptr) return;
  PutText(kTypeRow, kTypeColumn, TypeWords(record), kSlotAttr);
  // A summon without its type blanks on after " - Summon": the 59 blanks run one cell past
  // column 80 onto row 6, column 1, which the form leaves blank.
  if (type->detail == TypeDetail::kSummon && Trim(record.slot(kSummonTypeSlot)).empty()) {
    PutText(kTypeRow, 23, std::string(59, ' '), kBlankAttr);
  }
}

}  // namespace velloran::cards

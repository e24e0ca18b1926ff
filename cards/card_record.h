// One card in memory: twenty text slots numbered 1 to 20 (name, casting cost, type code, summon
// type, power, toughness, enchant target, twelve rules text lines, the card file's name), and the
// type code rules that decide which of slots 4 to 7 apply, the words shown for each type on the
// form and the type part of the index summary.
#ifndef VELLORAN_CARDS_CARD_RECORD_H_
#define VELLORAN_CARDS_CARD_RECORD_H_

#include <array>
#include <cassert>
#include <string>
#include <string_view>

namespace velloran::cards {

inline constexpr int kSlotCount = 20;
inline constexpr int kFirstTextSlot = 8;
inline constexpr int kLastTextSlot = 19;
inline constexpr int kFileNameSlot = 20;

// The width of each slot: 30, 8, 2, 15, 2, 2, 15, twelve times 70, and 12.
int SlotWidth(int slot);

struct CardRecord {
  std::array<std::string, kSlotCount> slots;

  std::string& slot(int n) {
    assert(n >= 1 && n <= kSlotCount);
    return slots[n - 1];
  }
  const std::string& slot(int n) const {
    assert(n >= 1 && n <= kSlotCount);
    return slots[n - 1];
  }
  bool operator==(const CardRecord&) const = default;
};

enum class CardTypeCode { kNone, kA, kAC, kS, kE, kL, kI, kIN, kSO };

// Every slot blanks of its width.
CardRecord NewCardRecord();

// Slot 3 trimmed and upper-cased, compared exactly with the eight codes.
CardTypeCode ClassifyCardType(std::string_view slot3);

// Puts the placeholders ("NOT APPLIED", "0") into the slots the type does not use and clears the
// ones it uses back to blanks when they hold a placeholder.
void ApplyTypeRules(CardRecord& record);

// Writes the type words on row 5 of the form from column 14.
void ShowTypeWords(const CardRecord& record);

// The type part of the index summary; the record's slots are already trimmed.
std::string TypeSummary(const CardRecord& record);

}  // namespace velloran::cards

#endif  // VELLORAN_CARDS_CARD_RECORD_H_

// One card in memory: twenty text slots numbered 1 to 20 (name, casting cost, type code, summon
// type, power, toughness, enchant target, twelve rules text lines, the card file's name), and the
// type codes. One table row per recognised code says which of slots 4 to 7 the type uses (in the
// order of its card-file lines), its name on the form and in the index summary, and how those go
// on; the type rules, the type words, the summary and the card file's type lines all read it.
#ifndef VELLORAN_CARDS_CARD_RECORD_H_
#define VELLORAN_CARDS_CARD_RECORD_H_

#include <array>
#include <cassert>
#include <span>
#include <string>
#include <string_view>

namespace velloran::cards {

inline constexpr int kSlotCount = 20;
inline constexpr int kNameSlot = 1;
inline constexpr int kCostSlot = 2;  // the casting cost
inline constexpr int kTypeCodeSlot = 3;
inline constexpr int kSummonTypeSlot = 4;
inline constexpr int kPowerSlot = 5;
inline constexpr int kToughnessSlot = 6;
inline constexpr int kEnchantTargetSlot = 7;
// Slots 4 to 7 (summon type, power, toughness, enchant target) apply or not by the card's type.
inline constexpr int kFirstTypeSlot = 4;
inline constexpr int kLastTypeSlot = 7;
inline constexpr int kFirstTextSlot = 8;
inline constexpr int kLastTextSlot = 19;
inline constexpr int kFileNameSlot = 20;

// The width of a rules text line, slots 8 to 19.
inline constexpr int kTextSlotWidth = 70;

// The width of each slot: 30, 8, 2, 15, 2, 2, 15, twelve times kTextSlotWidth, and 12.
int SlotWidth(int slot);

// The characters a slot's field takes, exactly as listed (both cases where letters are allowed):
// the casting cost, the type code, power and toughness have a set of their own; empty for any.
std::string_view AllowedCharacters(int slot);

// Whether a character may stand in a slot: one of AllowedCharacters where the slot has a set;
// elsewhere any character a line of a card file can hold, that is all but NUL (which readers
// drop), CR and LF (which end a line) and byte 26 (which ends the file). The form takes the same
// sets; its keys cannot type the picture glyphs of bytes 1 to 31 and 127, since those keys are
// control keys, but a card may hold them (an import takes them as their glyphs).
bool SlotTakesCharacter(int slot, unsigned char c);

// Whether a card file line can hold the byte: all but NUL, CR, LF and byte 26.
bool CardFileTakesByte(unsigned char c);

struct CardRecord {
  std::array<std::string, kSlotCount> slots;
  // For slots 4 to 7, whether the slot holds a placeholder that the type rules wrote and that has
  // not been edited since (bit n - 4 for slot n). Only such a slot is cleared when the type comes
  // to use it; a slot typed, read from a card file or imported carries no mark, so a typed 0 in
  // Power or Toughness is a 0.
  unsigned placeholder_marks = 0;

  bool placeholder_mark(int n) const {
    assert(n >= kFirstTypeSlot && n <= kLastTypeSlot);
    return (placeholder_marks >> (n - kFirstTypeSlot) & 1U) != 0;
  }
  void set_placeholder_mark(int n, bool marked) {
    assert(n >= kFirstTypeSlot && n <= kLastTypeSlot);
    unsigned bit = 1U << (n - kFirstTypeSlot);
    placeholder_marks = marked ? placeholder_marks | bit : placeholder_marks & ~bit;
  }

  std::string& slot(int n) {
    assert(n >= 1 && n <= kSlotCount);
    return slots[static_cast<size_t>(n - 1)];
  }
  const std::string& slot(int n) const {
    assert(n >= 1 && n <= kSlotCount);
    return slots[static_cast<size_t>(n - 1)];
  }
  bool operator==(const CardRecord&) const = default;
};

enum class CardTypeCode { kNone, kA, kAC, kS, kE, kL, kI, kIN, kSO };

// What follows a type's name on the form and in the index summary.
enum class TypeDetail {
  kNone,     // nothing
  kSummon,   // the summon type on the form; summon type, power and toughness in the summary
  kEnchant,  // "ment" without an enchant target, else a blank and the target
};

// A recognised type code. Its type words on the form are " - " and the name, its index summary
// starts with the name, each followed by the detail. A slot of 4 to 7 that is not one of its own
// holds that slot's placeholder (TypeSlotPlaceholder).
struct CardType {
  CardTypeCode type;
  std::string_view code;  // as slot 3 holds it once trimmed and upper-cased: "AC"
  std::string_view name;  // "Artifact Creature"
  TypeDetail detail;
  std::span<const int> own_slots;  // of slots 4 to 7, in the order of the card file's lines
};

// The eight recognised types, in the order A, AC, S, E, L, I, IN, SO.
std::span<const CardType> CardTypes();

// The type whose code is exactly code (no trimming, no change of case); nullptr when none is.
const CardType* FindCardType(std::string_view code);

// The record's type by its CardTypeCode (slot 3 trimmed and upper-cased); nullptr for none.
const CardType* CardTypeOf(const CardRecord& record);

// The type of a record whose slots are trimmed, as the card file and the index summary are
// written: slot 3 upper-cased only. The same as CardTypeOf for a trimmed record; blanks around
// the code make it no recognised type here.
const CardType* TrimmedCardTypeOf(const CardRecord& record);

// What a slot of 4 to 7 holds when the type does not use it: "NOT APPLIED", or "0" for power and
// toughness.
std::string_view TypeSlotPlaceholder(int slot);

// Every slot blanks of its width.
CardRecord NewCardRecord();

// Trims every slot of the record, as a card is trimmed before it is written or summed up.
void TrimSlots(CardRecord& record);

// Slot 3 trimmed and upper-cased, compared exactly with the eight codes.
CardTypeCode ClassifyCardType(std::string_view slot3);

// Puts the placeholders ("NOT APPLIED", "0") into the slots the type does not use, marking them,
// and clears the ones it uses back to blanks when they carry the mark (a placeholder of an earlier
// type, not edited since). Nothing changes for no recognised type.
void ApplyTypeRules(CardRecord& record);

// What an edit of a slot does to its mark: a slot of 4 to 7 whose trimmed text is no longer what it
// was (`before`) is the user's now and loses its mark; padding it with blanks keeps the mark.
void NoteSlotEdit(CardRecord& record, int slot, std::string_view before);

// The type words as the form shows them beside the code: " - Artifact", " - Summon Goblin",
// " - Enchantment", " - Enchant Green Land"; empty for no recognised type. The summon type and the
// enchant target are trimmed.
std::string TypeWords(const CardRecord& record);

// The type part of the index summary: "Artifact", "Summon Goblin  2/1", "Enchantment", "Unknown"
// ... The record's slots are already trimmed (its type is TrimmedCardTypeOf).
std::string TypeSummary(const CardRecord& record);

}  // namespace velloran::cards

#endif  // VELLORAN_CARDS_CARD_RECORD_H_

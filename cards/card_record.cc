#include "cards/card_record.h"

#include <algorithm>

#include "base/text.h"

namespace velloran::cards {
namespace {

// The rows of kCardTypes hold spans over these arrays, not copies, so the arrays need static
// storage.
constexpr int kSummonSlots[] = {4, 5, 6};
constexpr int kCreatureSlots[] = {5, 6};
constexpr int kEnchantSlots[] = {7};

constexpr CardType kCardTypes[] = {
    {CardTypeCode::kA, "A", "Artifact", TypeDetail::kNone, {}},
    {CardTypeCode::kAC, "AC", "Artifact Creature", TypeDetail::kNone, kCreatureSlots},
    {CardTypeCode::kS, "S", "Summon", TypeDetail::kSummon, kSummonSlots},
    {CardTypeCode::kE, "E", "Enchant", TypeDetail::kEnchant, kEnchantSlots},
    {CardTypeCode::kL, "L", "Land", TypeDetail::kNone, {}},
    {CardTypeCode::kI, "I", "Interrupt", TypeDetail::kNone, {}},
    {CardTypeCode::kIN, "IN", "Instant", TypeDetail::kNone, {}},
    {CardTypeCode::kSO, "SO", "Socery", TypeDetail::kNone, {}},
};

// Runs at compile time. ApplyTypeRules visits slots 4 to 7 only, so a row listing slot 8 would
// otherwise be ignored there without notice.
constexpr bool OwnSlotsAreTypeSlots() {
  for (const CardType& type : kCardTypes) {
    for (int n : type.own_slots) {
      if (n < kFirstTypeSlot || n > kLastTypeSlot) return false;
    }
  }
  return true;
}
static_assert(OwnSlotsAreTypeSlots(), "a type owns only slots of 4 to 7");

// Slots 4 to 7.
constexpr std::string_view kPlaceholders[] = {"NOT APPLIED", "0", "0", "NOT APPLIED"};

const CardType* TypeOfSlot3(std::string_view slot3) { return FindCardType(UpperCase(Trim(slot3))); }

bool Uses(const CardType& type, int slot) {
  return std::find(type.own_slots.begin(), type.own_slots.end(), slot) != type.own_slots.end();
}

// An enchantment without a target reads "Enchantment", one with a target "Enchant Green Land".
std::string EnchantEnding(const std::string& target) {
  // The caller has already written "Enchant", so "ment" joins it without a blank. Only an empty
  // target counts as none; one made of blanks does not.
  return target.empty() ? std::string("ment") : " " + target;
}

}  // namespace

int SlotWidth(int slot) {
  assert(slot >= 1 && slot <= kSlotCount);
  // Holds slots 1 to 7 only, at index slot - 1; slot 20 falls through to the last return.
  static constexpr int kWidths[kFirstTextSlot - 1] = {30, 8, 2, 15, 2, 2, 15};
  if (slot < kFirstTextSlot) return kWidths[slot - 1];
  if (slot <= kLastTextSlot) return kTextSlotWidth;
  return 12;
}

std::string_view AllowedCharacters(int slot) {
  switch (slot) {
    case 2:
      return "brgwuBRGWU1234567890";
    case 3:
      return "aceilsnoEILSNOAC";
    case 5:
    case 6:
      return "1234567890";
    default:
      return "";
  }
}

bool CardFileTakesByte(unsigned char c) { return c != '\0' && c != '\r' && c != '\n' && c != 26; }

bool SlotTakesCharacter(int slot, unsigned char c) {
  if (!CardFileTakesByte(c)) return false;
  std::string_view allowed = AllowedCharacters(slot);
  return allowed.empty() || allowed.find(static_cast<char>(c)) != std::string_view::npos;
}

CardRecord NewCardRecord() {
  CardRecord record;
  for (int n = 1; n <= kSlotCount; ++n)
    record.slot(n) = std::string(static_cast<size_t>(SlotWidth(n)), ' ');
  return record;
}

void TrimSlots(CardRecord& record) {
  for (std::string& slot : record.slots) TrimInPlace(slot);
}

std::span<const CardType> CardTypes() { return kCardTypes; }

// The pointer leads into the constant table, so it stays valid and the caller never frees it.
const CardType* FindCardType(std::string_view code) {
  for (const CardType& type : kCardTypes) {
    if (type.code == code) return &type;
  }
  return nullptr;
}

const CardType* CardTypeOf(const CardRecord& record) {
  return TypeOfSlot3(record.slot(kTypeCodeSlot));
}

const CardType* TrimmedCardTypeOf(const CardRecord& record) {
  return FindCardType(UpperCase(record.slot(kTypeCodeSlot)));
}

std::string_view TypeSlotPlaceholder(int slot) {
  assert(slot >= kFirstTypeSlot && slot <= kLastTypeSlot);
  return kPlaceholders[slot - kFirstTypeSlot];
}

CardTypeCode ClassifyCardType(std::string_view slot3) {
  const CardType* type = TypeOfSlot3(slot3);
  return type == nullptr ? CardTypeCode::kNone : type->type;
}

void ApplyTypeRules(CardRecord& record) {
  const CardType* type = CardTypeOf(record);
  if (type == nullptr) return;
  for (int n = kFirstTypeSlot; n <= kLastTypeSlot; ++n) {
    std::string_view placeholder = TypeSlotPlaceholder(n);
    // A slot the type uses is cleared when it still holds the placeholder the rules wrote for an
    // earlier type (a typed "0" is the user's and stays); a slot it does not use gets the
    // placeholder whatever it holds.
    if (!Uses(*type, n)) {
      record.slot(n) = placeholder;
      record.set_placeholder_mark(n, true);
    } else if (record.placeholder_mark(n)) {
      record.slot(n) = std::string(static_cast<size_t>(SlotWidth(n)), ' ');
      record.set_placeholder_mark(n, false);
    }
  }
}

void NoteSlotEdit(CardRecord& record, int slot, std::string_view before) {
  if (slot < kFirstTypeSlot || slot > kLastTypeSlot) return;
  if (Trim(record.slot(slot)) != Trim(before)) record.set_placeholder_mark(slot, false);
}

std::string TypeWords(const CardRecord& record) {
  const CardType* type = CardTypeOf(record);
  if (type == nullptr) return "";
  std::string words = " - " + std::string(type->name);
  switch (type->detail) {
    case TypeDetail::kNone:
      break;
    case TypeDetail::kSummon:
      if (std::string summon = Trim(record.slot(kSummonTypeSlot)); !summon.empty())
        words += " " + summon;
      break;
    case TypeDetail::kEnchant:
      words += EnchantEnding(Trim(record.slot(kEnchantTargetSlot)));
      break;
  }
  return words;
}

std::string TypeSummary(const CardRecord& record) {
  const CardType* type = TrimmedCardTypeOf(record);
  if (type == nullptr) return "Unknown";
  std::string summary(type->name);
  switch (type->detail) {
    case TypeDetail::kNone:
      break;
    case TypeDetail::kSummon:
      summary += " " + record.slot(kSummonTypeSlot) + "  " + record.slot(kPowerSlot) + "/" +
                 record.slot(kToughnessSlot);
      break;
    case TypeDetail::kEnchant:
      summary += EnchantEnding(record.slot(kEnchantTargetSlot));
      break;
  }
  return summary;
}

}  // namespace velloran::cards

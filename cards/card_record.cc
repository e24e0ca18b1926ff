#include "cards/card_record.h"

#include "console/console.h"
#include "console/text.h"

namespace velloran::cards {
namespace {

constexpr std::string_view kNotApplied = "NOT APPLIED";
constexpr std::string_view kZero = "0";
constexpr int kTypeRow = 5;
constexpr int kTypeColumn = 14;
constexpr int kFieldAttr = 112;
constexpr int kBlankAttr = 7;

bool Equals(const std::string& slot, std::string_view placeholder) {
  return Trim(slot) == placeholder;
}

void ClearIfPlaceholder(CardRecord& record, int n, std::string_view placeholder) {
  if (Equals(record.slot(n), placeholder)) record.slot(n) = std::string(SlotWidth(n), ' ');
}

}  // namespace

int SlotWidth(int slot) {
  assert(slot >= 1 && slot <= kSlotCount);
  static constexpr int kWidths[kFirstTextSlot - 1] = {30, 8, 2, 15, 2, 2, 15};
  if (slot < kFirstTextSlot) return kWidths[slot - 1];
  if (slot <= kLastTextSlot) return 70;
  return 12;
}

CardRecord NewCardRecord() {
  CardRecord record;
  for (int n = 1; n <= kSlotCount; ++n) record.slot(n) = std::string(SlotWidth(n), ' ');
  return record;
}

CardTypeCode ClassifyCardType(std::string_view slot3) {
  std::string code = UpperCase(Trim(slot3));
  if (code == "A") return CardTypeCode::kA;
  if (code == "AC") return CardTypeCode::kAC;
  if (code == "S") return CardTypeCode::kS;
  if (code == "E") return CardTypeCode::kE;
  if (code == "L") return CardTypeCode::kL;
  if (code == "I") return CardTypeCode::kI;
  if (code == "IN") return CardTypeCode::kIN;
  if (code == "SO") return CardTypeCode::kSO;
  return CardTypeCode::kNone;
}

void ApplyTypeRules(CardRecord& record) {
  switch (ClassifyCardType(record.slot(3))) {
    case CardTypeCode::kE:
      record.slot(4) = kNotApplied;
      record.slot(5) = kZero;
      record.slot(6) = kZero;
      ClearIfPlaceholder(record, 7, kNotApplied);
      break;
    case CardTypeCode::kA:
    case CardTypeCode::kL:
    case CardTypeCode::kI:
    case CardTypeCode::kIN:
    case CardTypeCode::kSO:
      record.slot(4) = kNotApplied;
      record.slot(5) = kZero;
      record.slot(6) = kZero;
      record.slot(7) = kNotApplied;
      break;
    case CardTypeCode::kAC:
      record.slot(4) = kNotApplied;
      ClearIfPlaceholder(record, 5, kZero);
      ClearIfPlaceholder(record, 6, kZero);
      record.slot(7) = kNotApplied;
      break;
    case CardTypeCode::kS:
      ClearIfPlaceholder(record, 4, kNotApplied);
      ClearIfPlaceholder(record, 5, kZero);
      ClearIfPlaceholder(record, 6, kZero);
      record.slot(7) = kNotApplied;
      break;
    case CardTypeCode::kNone:
      break;
  }
}

void ShowTypeWords(const CardRecord& record) {
  using console::PutText;
  CardTypeCode type = ClassifyCardType(record.slot(3));
  PutText(kTypeRow, kTypeColumn, std::string(66, ' '), kBlankAttr);
  const char* words = nullptr;
  switch (type) {
    case CardTypeCode::kA:
      words = " - Artifact";
      break;
    case CardTypeCode::kAC:
      words = " - Artifact Creature";
      break;
    case CardTypeCode::kS:
      words = " - Summon";
      break;
    case CardTypeCode::kE:
      words = " - Enchant";
      break;
    case CardTypeCode::kL:
      words = " - Land";
      break;
    case CardTypeCode::kI:
      words = " - Interrupt";
      break;
    case CardTypeCode::kIN:
      words = " - Instant";
      break;
    case CardTypeCode::kSO:
      words = " - Socery";
      break;
    case CardTypeCode::kNone:
      return;
  }
  PutText(kTypeRow, kTypeColumn, words, kFieldAttr);
  if (type == CardTypeCode::kS) {
    std::string summon = Trim(record.slot(4));
    // The 59 blanks run one cell past column 80 onto row 6, column 1, which the form leaves blank.
    if (summon.empty()) {
      PutText(kTypeRow, 23, std::string(59, ' '), kBlankAttr);
    } else {
      PutText(kTypeRow, 23, " " + summon, kFieldAttr);
    }
  } else if (type == CardTypeCode::kE) {
    std::string target = Trim(record.slot(7));
    PutText(kTypeRow, 24, target.empty() ? std::string("ment") : " " + target, kFieldAttr);
  }
}

std::string TypeSummary(const CardRecord& record) {
  std::string code = UpperCase(record.slot(3));
  if (code == "A") return "Artifact";
  if (code == "AC") return "Artifact Creature";
  if (code == "S") {
    return "Summon " + record.slot(4) + "  " + record.slot(5) + "/" + record.slot(6);
  }
  if (code == "E") return record.slot(7).empty() ? "Enchantment" : "Enchant " + record.slot(7);
  if (code == "L") return "Land";
  if (code == "I") return "Interrupt";
  if (code == "IN") return "Instant";
  if (code == "SO") return "Socery";
  return "Unknown";
}

}  // namespace velloran::cards

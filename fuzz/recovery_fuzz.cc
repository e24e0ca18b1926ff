// Any bytes as VELLORAN.RECOVER, the file a card form leaves when its terminal is lost and the
// next C offers to restore: it is refused unless it is exactly the format, and a card read from
// it is written back to the same bytes' card (each slot within the longest a recovery keeps).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cards/card_record.h"
#include "cards/recovery.h"
#include "fuzz/work_folder_testing.h"

using namespace velloran;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::TargetName() = "recovery_fuzz";
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::optional<cards::CardRecord> card = cards::ParseRecoveryFile(text);
  if (!card) return 0;
  for (int slot = 1; slot <= cards::kSlotCount; ++slot) {
    if (card->slot(slot).size() > cards::kMaxRecoverySlot) fuzz::Fail("a slot past the longest");
  }
  std::optional<cards::CardRecord> again =
      cards::ParseRecoveryFile(cards::RecoveryFileText(*card, 4242));
  if (!again) fuzz::Fail("a card written out is refused");
  for (int slot = 1; slot <= cards::kSlotCount; ++slot) {
    if (again->slot(slot) != card->slot(slot)) fuzz::Fail("a card written out reads otherwise");
  }
  return 0;
}

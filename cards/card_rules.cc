#include "cards/card_rules.h"

#include <algorithm>
#include <optional>

#include "base/run_time_error.h"
#include "base/text.h"
#include "cards/card_files.h"

namespace velloran::cards {
namespace {

constexpr char kCtrlZ = 26;

// The lines of bytes already read, by the text-file rules of files::TextReader: CR ends a line and
// a following LF is eaten, a lone LF stays in its line, NUL is dropped, byte 26 ends the text.
class BytesLineReader {
 public:
  explicit BytesLineReader(std::string_view bytes) : rest_(bytes) {}

  bool AtEnd() const { return ended_ || rest_.empty() || rest_.front() == kCtrlZ; }

  std::string ReadLine() {
    if (AtEnd()) throw RunTimeError{kInputPastEnd};
    size_t stop = std::min(rest_.find('\r'), rest_.find(kCtrlZ));
    std::string line;
    for (char c : rest_.substr(0, std::min(stop, rest_.size()))) {
      if (c != '\0') line += c;
    }
    if (stop == std::string_view::npos || rest_[stop] == kCtrlZ) {
      ended_ = true;
      return line;
    }
    rest_.remove_prefix(stop + 1);
    if (rest_.starts_with('\n')) rest_.remove_prefix(1);
    return line;
  }

 private:
  std::string_view rest_;
  bool ended_ = false;
};

}  // namespace

bool MakeRuledCard(CardRecord& record, OutOfRule out_of_rule, std::vector<RuleProblem>* problems) {
  bool made = true;
  for (int slot = 1; slot <= kSlotCount; ++slot) {
    std::string& value = record.slot(slot);
    const auto width = static_cast<size_t>(SlotWidth(slot));
    if (out_of_rule == OutOfRule::kCut) {
      std::erase_if(value,
                    [](char c) { return !CardFileTakesByte(static_cast<unsigned char>(c)); });
      value = FitToWidth(value, width);
      continue;
    }
    std::string trimmed = Trim(value);
    std::optional<RuleProblem> problem;
    if (trimmed.size() > width) {
      problem =
          RuleProblem{.slot = slot, .kind = RuleProblem::Kind::kTooLong, .length = trimmed.size()};
    } else {
      for (char c : trimmed) {
        auto byte = static_cast<unsigned char>(c);
        if (SlotTakesCharacter(slot, byte)) continue;
        problem = RuleProblem{.slot = slot, .kind = RuleProblem::Kind::kRefusedByte, .byte = byte};
        break;
      }
    }
    if (problem) {
      made = false;
      if (problems != nullptr) problems->push_back(*problem);
      continue;
    }
    value = FitToWidth(trimmed, width);
  }
  UpperCaseCostAndTypeCode(record);
  ApplyTypeRules(record);
  return made;
}

void UpperCaseCostAndTypeCode(CardRecord& record) {
  record.slot(kCostSlot) = UpperCase(record.slot(kCostSlot));
  record.slot(kTypeCodeSlot) = UpperCase(record.slot(kTypeCodeSlot));
}

void ReadCardBytes(std::string_view bytes, CardRecord& record) {
  BytesLineReader reader(bytes);
  ReadCardLines(reader, record);
}

}  // namespace velloran::cards

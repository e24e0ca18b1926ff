// A card as the rules make it: the one place that says what a card may hold, whichever way it came
// in. The form's save, E's opening of a card file, the restore of a recovery file and an import
// all pass their card through MakeRuledCard, so the same typing gives the same bytes on disk
// whichever way it took. The rules: every slot holds only bytes a card file line can hold (no NUL,
// CR, LF or byte 26; every other CP437 glyph, the card suits included, is kept), no more than its
// field's width, padded with blanks to that width as the form holds it; the casting cost and the
// type code in upper case; and the type rules with their placeholder marks (ApplyTypeRules). The
// typing sets of the fields (AllowedCharacters) restrict typing: a card file or a recovery file
// may hold other bytes, which are kept; only an import, which types its rows, is held to them.
#ifndef VELLORAN_CARDS_CARD_RULES_H_
#define VELLORAN_CARDS_CARD_RULES_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "cards/card_record.h"

namespace velloran::cards {

// How MakeRuledCard takes a value that breaks a rule.
enum class OutOfRule {
  // Cut to its field's width and its refused bytes dropped: what the form holds (a restored
  // recovery file, a card file of another program, the form's own slots).
  kCut,
  // Refused, with a problem naming its slot: an import's row. The value is trimmed first, and its
  // characters must be ones its field lets be typed.
  kRefuse,
};

struct RuleProblem {
  enum class Kind { kTooLong, kRefusedByte };
  int slot = 0;
  Kind kind = Kind::kTooLong;
  size_t length = 0;       // kTooLong: the trimmed value's length (the limit is SlotWidth)
  unsigned char byte = 0;  // kRefusedByte: the first byte refused
};

// Makes the record a card as the rules make it, in place. With kRefuse, each slot that breaks a
// rule adds one problem (in slot order) and false is returned; the record is then of no use. The
// placeholder marks are the record's own: a card read or imported has none, so a 0 it holds in
// Power or Toughness stays.
bool MakeRuledCard(CardRecord& record, OutOfRule out_of_rule, std::vector<RuleProblem>* problems);

// The casting cost and the type code in upper case (the letters a to z only), in place: the rule
// MakeRuledCard applies, and the form applies between fields.
void UpperCaseCostAndTypeCode(CardRecord& record);

// The card of a card file's bytes, read as ReadCardFile reads the file (its text-file rules); the
// slots the bytes do not hold are left as they were. Error 62 when the bytes end too soon.
void ReadCardBytes(std::string_view bytes, CardRecord& record);

}  // namespace velloran::cards

#endif  // VELLORAN_CARDS_CARD_RULES_H_

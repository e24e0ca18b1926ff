// A card set as a table: the column of each slot (the names a CSV header and a JSON object use,
// which the README lists and which stay as they are), the cards of the current folder read as the
// viewer and the proof sheet read them, and the rules a row of a table must keep to become a card,
// which are the form's: the slot widths, the characters each slot takes, upper case for the cost
// and the type code, the type rules, and the file-name rules of the save.
#ifndef VELLORAN_EXCHANGE_CARD_TABLE_H_
#define VELLORAN_EXCHANGE_CARD_TABLE_H_

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "cards/card_record.h"

namespace velloran::exchange {

// "name", "cost", "type", "summon", "power", "toughness", "enchant", "text1" ... "text12", "file".
std::string_view ColumnName(int slot);
// The slot of a column name, exactly as ColumnName spells it; 0 for none.
int SlotOfColumn(std::string_view name);
// Two more keys of a JSON object, worked out from the card: its type words as the form shows them
// after the code ("Summon Goblin"), and the type part of its index summary ("Summon Goblin  2/1").
// An import takes them and ignores them.
inline constexpr std::string_view kTypeWordsKey = "type_words";
inline constexpr std::string_view kSummaryKey = "summary";

// A card as its folder holds it.
struct Card {
  std::string file_name;     // as the index records it (CP437)
  cards::CardRecord record;  // as read from the card file, trimmed; slots its type lacks are empty
};

// The slot's value as a table shows it: UTF-8.
std::string ColumnValue(const Card& card, int slot);
// The type words without the form's " - " ("Artifact", "Enchantment"); empty for no type.
std::string TypeWordsOf(const Card& card);
// The type part of the index summary ("Unknown" for no type).
std::string SummaryOf(const Card& card);

// The cards of the current folder.
struct CardSet {
  std::vector<Card> cards;            // each card file once, in index order
  std::vector<std::string> problems;  // messages for the user (UTF-8, no control bytes)
  bool index_unreadable = false;      // the index could not be read whole: problems says why
};

// Reads CARDS.IDX and the card file of each entry (cards::CardEntries). With names, only the
// cards whose file a name names or whose name holds it, letter case aside, as the viewer finds
// them (names are UTF-8; one that picks no card is a problem). A card file that is missing, empty
// or unreadable is a problem and left out. No CARDS.IDX is no cards.
CardSet ReadCardSet(const std::vector<std::string>& names);

// One row of an imported table: the UTF-8 text of each slot's column ("" when it has none).
using RowValues = std::array<std::string, cards::kSlotCount>;

struct RowProblem {
  std::string column;  // ColumnName of the slot at fault
  std::string what;    // "31 characters, at most 30"
};

// The card a row gives, as the form would save it: each value from UTF-8 into CP437, trimmed,
// no longer than its slot, of the characters the slot takes; the cost and the type code upper-
// cased; the type rules applied; a file name that the file-name rules take and that is not the
// index. The record comes back padded as the form holds it, and *file_name is the name to save
// under (trimmed, upper case, as the form's save uses it). Every problem of the row is added to
// *problems; false when there is any.
bool CardFromRow(const RowValues& values, cards::CardRecord* record, std::string* file_name,
                 std::vector<RowProblem>* problems);

}  // namespace velloran::exchange

#endif  // VELLORAN_EXCHANGE_CARD_TABLE_H_

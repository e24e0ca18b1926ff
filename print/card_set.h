// The cards a sheet prints, read from the current folder with the program's own readers: the
// records of CARDS.IDX (by the file layer's name and line rules, the record count as the list and
// the viewer take it), each card file of the index read once by ReadCardFile, and the choice of
// what to print: every card once in index order, or a list of wanted cards, each with a count, in
// the order given (NAMEs on the command line, lines of a deck list). Nothing here writes to the
// folder. Problems come back as messages for the user, in UTF-8 without control bytes.
#ifndef VELLORAN_PRINT_CARD_SET_H_
#define VELLORAN_PRINT_CARD_SET_H_

#include <string>
#include <string_view>
#include <vector>

#include "cards/card_files.h"
#include "cards/card_record.h"

namespace velloran::print {

// One card file of the index, at its first place there.
struct IndexedCard {
  std::string file_name;   // as the index has it
  std::string index_name;  // what the index holds of the card's name (its first 19 characters)
  std::string full_name;   // the card file's name line, trimmed and cut to 30; else index_name
  cards::CardRecord record;
  int error = 0;  // the file's read error; 0 when the record was read
};

struct CardFolder {
  std::vector<IndexedCard> cards;
  bool missing = false;               // no CARDS.IDX, or an empty one
  std::vector<std::string> problems;  // an unreadable index, a last record cut short
};

// Every card file of CARDS.IDX once (its spellings counted as one), in index order, read.
CardFolder ReadCardFolder();

// A wanted card: a NAME from the command line or a line of a deck list.
struct Wanted {
  std::string name;  // CP437
  int count = 1;
  std::string where;  // "deck.txt:12" for a deck list's line; empty for a NAME
};

// The largest count a NAME or a deck line may ask for, and the most cards one run prints (a deck
// list of a megabyte of "999 ..." lines would otherwise ask for a billion).
inline constexpr int kMostCopies = 999;
inline constexpr size_t kMostCards = 20000;

// A NAME with an optional count after a colon, "bolt:4": false when the count is not 1 to 999.
bool ParseNameCount(std::string_view argument, Wanted* wanted);

// The lines of a deck list: "COUNT NAME" (also "4x NAME", or a NAME alone for one copy), blank
// lines and lines starting with '#' skipped. A line whose count is out of range is a problem, with
// its line number. Text that is valid UTF-8 is taken as UTF-8, other text as CP437.
std::vector<Wanted> ParseDeckList(std::string_view text, const std::string& shown_path,
                                  std::vector<std::string>* problems);

// The cards to print, as indexes into folder.cards, each copy once. With nothing wanted: every
// card once in index order. Otherwise each wanted entry in its order, count times: a name picks the
// card whose file it names, else the cards whose whole name it is (letter case aside), else the
// cards whose name holds it. A NAME takes every card it picks, in index order; a deck line must
// pick exactly one. A name that picks nothing (or, on a deck line, several) is a problem, and
// nothing is printed for it. Cards whose file could not be read are problems once each. Past
// kMostCards, nothing more is chosen, and that is a problem too.
std::vector<size_t> ChooseCards(const CardFolder& folder, const std::vector<Wanted>& wanted,
                                std::vector<std::string>* problems);

// The name of a card's PNG: its file's name as the file layer spells it ("FIRE.CRD.png"), a
// folder part joined on with '_', so that every PNG lands in the one folder.
std::string PngName(std::string_view file_name);

// A user's UTF-8 text (a NAME on the command line) as CP437 bytes; characters CP437 lacks become
// '?'.
std::string Cp437FromUtf8(std::string_view utf8);

// CP437 text from a file as it may be shown in a message: its glyphs in UTF-8, cut to a length
// that keeps a line readable.
std::string ShownName(std::string_view cp437_bytes);

}  // namespace velloran::print

#endif  // VELLORAN_PRINT_CARD_SET_H_

// The cards a proof sheet prints, read from the current folder with the program's own readers:
// the records of CARDS.IDX (by the file layer's name rules and line rules, the record count as the
// list and the viewer take it), the choice by NAME as the viewer matches names, each card file
// once in index order, and each card read by ReadCardFile. Nothing here writes to the folder.
// Problems come back as messages for the user, in UTF-8 without control bytes, never as throws.
#ifndef VELLORAN_PRINT_CARD_SET_H_
#define VELLORAN_PRINT_CARD_SET_H_

#include <string>
#include <string_view>
#include <vector>

#include "cards/card_files.h"
#include "print/card_face.h"

namespace velloran::print {

struct IndexRead {
  std::vector<cards::IndexRecord> entries;
  bool missing = false;               // no CARDS.IDX, or an empty one
  std::vector<std::string> problems;  // an unreadable index, a last record cut short
};

// Every whole record of CARDS.IDX in file order.
IndexRead ReadIndex();

// The entries to print: with no names all of them, else those whose card file a name names or
// whose card name holds a name (ignoring letter case, as the viewer's search does); each card
// file once, at its first place in the index. Names are CP437 text. A name that picks nothing is
// added to unmatched.
std::vector<cards::IndexRecord> ChooseEntries(const std::vector<cards::IndexRecord>& entries,
                                              const std::vector<std::string>& names,
                                              std::vector<std::string>* unmatched);

// Reads the entries' card files. A file that is missing, empty or unreadable is left out with a
// message in problems; the others come back in order, and their file names as the index has them
// in file_names.
std::vector<FaceText> ReadFaces(const std::vector<cards::IndexRecord>& entries,
                                std::vector<std::string>* file_names,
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

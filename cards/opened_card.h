// The card file an edit was opened from, as it was then: E reads the file once, opens the form from
// those bytes and keeps them, so that the save can tell whether anyone changed the file meanwhile
// (another copy of the program, an import, an editor) before it puts its own card over it.
#ifndef VELLORAN_CARDS_OPENED_CARD_H_
#define VELLORAN_CARDS_OPENED_CARD_H_

#include <string>
#include <string_view>

namespace velloran::cards {

// What a card file's name leads to at one moment: no file, or a file and its bytes. The same bytes
// in another file (an editor that saves by writing a new file and renaming it) are no change.
struct CardFileState {
  bool present = false;
  std::string bytes;    // at most kMaxComparedBytes of them
  bool longer = false;  // the file holds more than kMaxComparedBytes
  bool operator==(const CardFileState&) const = default;
};

// A card file is a few hundred bytes; a file of another kind under a card's name is compared by
// its first MiB.
inline constexpr size_t kMaxComparedBytes = 1 << 20;

// The file's state now, by the reading rules. A missing file or folder is no file; any other
// failure (a FIFO under the name, no right to read) throws RunTimeError.
CardFileState ReadCardFileState(std::string_view file_name);

struct OpenedCard {
  std::string file_name;  // as the index record names it
  CardFileState state;    // as E read it
};

}  // namespace velloran::cards

#endif  // VELLORAN_CARDS_OPENED_CARD_H_

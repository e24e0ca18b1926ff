// Keeping the program's outputs off the card set. An export, a PDF, a PNG or a deck sheet is
// written where the user says; it must never land on what the set is made of: the index, a card
// file (with an extension or without), a temporary, journal or recovery file of the program, or a
// card's art; and a folder of outputs (the PNGs of `print --png`, or any other) must be neither the
// card folder nor the art folder, where a PNG would be taken for art by the next print. Names are
// compared as the file layer resolves them: any letter case, any spelling of the folders, a link
// or another hard link of the same file. Every command that writes an output asks here first.
#ifndef VELLORAN_CARDS_SET_OUTPUTS_H_
#define VELLORAN_CARDS_SET_OUTPUTS_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velloran::cards {

// What of the set an output would land on.
enum class SetPart {
  kNone,        // nothing: the output may be written
  kIndex,       // CARDS.IDX
  kCardFile,    // a card file the index names
  kOwnFile,     // a temporary, journal or recovery file of the program
  kArt,         // a card's art (its base name with .PNG, .JPG or .JPEG, any case)
  kCardFolder,  // (a folder of outputs) the card folder, or a folder of card files
  kArtFolder,   // (a folder of outputs) the art folder
};

// The set of the current folder, as the outputs' check sees it.
struct SetPlaces {
  std::vector<std::string> card_files;  // the file names the index holds, as it holds them
  std::string art_folder;               // where art is looked for; "" for beside each card file
};

// The set of the current folder from its CARDS.IDX (what of it can be read), with that art folder.
SetPlaces CurrentSetPlaces(std::string_view art_folder = "");

// The check, made once for a command's outputs (a print of many PNGs asks once per PNG): the
// set's folders are looked at when it is made, the identities of the set's files the first time an
// output that exists is asked about.
class OutputCheck {
 public:
  explicit OutputCheck(const SetPlaces& set);
  ~OutputCheck();
  OutputCheck(const OutputCheck&) = delete;
  OutputCheck& operator=(const OutputCheck&) = delete;

  // Whether writing the file at output_path (as the system names it) would land on the set.
  SetPart File(const std::string& output_path);
  // Whether a folder of outputs is the card folder, a folder of card files, or the art folder.
  SetPart Folder(const std::string& folder) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// OutputCheck's File and Folder, for a single output.
SetPart OutputFileOnSet(const std::string& output_path, const SetPlaces& set);
SetPart OutputFolderOnSet(const std::string& folder, const SetPlaces& set);

// The refusal's words for a message that names the output first: "it is the card index",
// "it is a card file", "it is a file of the card program's own", "it is a card's art",
// "it is the card folder", "it is the art folder". "" for kNone.
std::string SetPartText(SetPart part);

}  // namespace velloran::cards

#endif  // VELLORAN_CARDS_SET_OUTPUTS_H_

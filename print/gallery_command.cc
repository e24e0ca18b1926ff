#include "print/gallery_command.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/command_options.h"
#include "base/run_time_error.h"
#include "cards/card_files.h"
#include "cards/card_values.h"
#include "cards/set_outputs.h"
#include "files/dos_names.h"
#include "files/text_file.h"
#include "files/whole_file.h"
#include "print/art.h"
#include "print/card_set.h"
#include "print/gallery_page.h"
#include "print/png_encode.h"
#include "print/png_folder.h"
#include "print/sheet.h"

namespace velloran::print {
namespace {

constexpr char kDefaultFolder[] = "gallery";
constexpr char kPageName[] = "index.html";
constexpr size_t kLargestList = 4u << 20;

constexpr char kHelp[] =
    "Usage: velloran gallery [-o DIR] [--title TEXT] [NAME...]\n"
    "Write the cards of the current folder as a web page to share: DIR/index.html\n"
    "with each card's picture beside it, filters by type, colour and cost, a search,\n"
    "and the set's numbers as charts. The page needs no server and no network: open\n"
    "it from the disk. A link to DIR/index.html#type=Land&color=R&cost=3&q=goblin\n"
    "opens it filtered.\n"
    "\n"
    "  -o, --output DIR   write the page and the pictures into DIR (default gallery)\n"
    "      --title TEXT   the page's title (default: the name of this folder)\n"
    "  -h, --help         show this help and exit\n"
    "  -V, --version      show the version and exit\n"
    "\n"
    "A NAME picks cards as velloran print does; with no NAME every card is shown\n"
    "once. DIR may not be the card folder or an art folder. A second run replaces\n"
    "only the files the gallery wrote there (listed in DIR/.velloran-gallery) and\n"
    "writes nothing when DIR holds another file of the same name.\n"
    "\n"
    "Exit status: 0 when every card is in the page, 1 when a card, a picture or the\n"
    "output failed, 2 for a bad option.\n";

struct Options {
  std::string folder = kDefaultFolder;
  std::string title;
  bool has_title = false;
  std::vector<std::string> names;
  ParsedLine::Outcome outcome = ParsedLine::Outcome::kRun;
};

std::string Shown(std::string_view text) {
  std::string shown(text);
  for (char& c : shown) {
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
  }
  return shown;
}

bool ParseOptions(int argc, char** argv, Options* options, std::string* error) {
  const ParsedLine line = ParseArguments(*FindSubcommand("gallery"), argc, argv, 1);
  if (line.outcome == ParsedLine::Outcome::kMistake) {
    *error = line.mistake;
    return false;
  }
  options->outcome = line.outcome;
  for (const ParsedArgument& argument : line.arguments) {
    if (argument.option == nullptr) {
      if (argument.value.empty()) {
        *error = "an empty NAME picks no card";
        return false;
      }
      options->names.push_back(argument.value);
    } else if (argument.Is("output")) {
      options->folder = argument.value;
    } else if (argument.Is("title")) {
      options->title = argument.value;
      options->has_title = true;
    }
  }
  return true;
}

// A name the list may hold: a plain file name of the folder, never a path.
bool PlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name != kGalleryListName &&
         name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// The gallery's list in dir: false with *error when a file of that name is there but is not
// the gallery's list. No list is an empty one.
bool ReadOwnList(const std::string& path, std::set<std::string>* own, std::string* error) {
  std::string text;
  try {
    bool more = false;
    text = files::ReadFileHead(path, kLargestList, &more);
    if (more) {
      *error = "it is larger than a list of the gallery's files can be";
      return false;
    }
  } catch (const RunTimeError& e) {
    if (e.number == kFileNotFound) return true;
    *error = ErrorText(e.number);
    return false;
  }
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  if (lines.empty() || lines[0] != kGalleryListHead) {
    *error = "it is not a list the gallery wrote";
    return false;
  }
  for (size_t i = 1; i < lines.size(); ++i) {
    if (PlainName(lines[i])) own->insert(lines[i]);
  }
  return true;
}

std::string ListText(const std::set<std::string>& names) {
  std::string text = std::string(kGalleryListHead) + "\n";
  for (const std::string& name : names) text += name + "\n";
  return text;
}

// The PNG names of the cards, as print names them; a second card whose name comes out the same
// (a folder part joined with '_' can meet a plain name) gets "-2", "-3" ... before ".png".
std::vector<std::string> PictureNames(const std::vector<const IndexedCard*>& cards) {
  std::set<std::string> used;
  std::vector<std::string> names;
  for (const IndexedCard* card : cards) {
    std::string name = PngName(card->file_name);
    const std::string stem = name.substr(0, name.size() - 4);
    for (int n = 2; used.count(name) != 0; ++n) name = stem + "-" + std::to_string(n) + ".png";
    used.insert(name);
    names.push_back(name);
  }
  return names;
}

// A card file's name as the file layer spells it ("FIRE.CRD"), else as the index writes it.
std::string SpelledName(const std::string& file_name) {
  try {
    return files::NormaliseName(file_name);
  } catch (const RunTimeError&) {
    return file_name;
  }
}

std::string FolderName() {
  std::string path = files::CurrentFolder();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return name.empty() ? "Cards" : name;
}

}  // namespace

int RunGallery(int argc, char** argv, std::FILE* out, std::FILE* err) {
  Options options;
  std::string usage_error;
  if (!ParseOptions(argc, argv, &options, &usage_error)) {
    std::fputs(UsageErrorText("gallery", usage_error).c_str(), err);
    return kUsageStatus;
  }
  if (options.outcome != ParsedLine::Outcome::kRun) {
    std::fputs(options.outcome == ParsedLine::Outcome::kHelp ? kHelp : VersionText().c_str(), out);
    return std::fflush(out) == 0 ? 0 : 1;
  }
  int status = 0;
  auto report = [&](const std::string& message) {
    std::fprintf(err, "velloran gallery: %s\n", message.c_str());
    status = 1;
  };

  CardFolder folder = ReadCardFolder();
  for (const std::string& problem : folder.problems) report(problem);
  if (folder.cards.empty()) {
    if (folder.missing) report("no cards in this folder");
    return 1;
  }
  std::vector<Wanted> wanted;
  for (const std::string& name : options.names) wanted.push_back({Cp437FromUtf8(name), 1, ""});
  std::vector<std::string> problems;
  const std::vector<size_t> chosen = ChooseCards(folder, wanted, &problems);
  for (const std::string& problem : problems) report(problem);
  std::vector<const IndexedCard*> cards;
  {
    std::set<size_t> seen;
    for (size_t index : chosen) {
      if (folder.cards[index].error == 0 && seen.insert(index).second) {
        cards.push_back(&folder.cards[index]);
      }
    }
  }
  if (cards.empty()) {
    report("no card to show");
    return 1;
  }

  // Each card's face with its art, numbered by its place in the set as print numbers it.
  ArtFinder art_finder("");
  ImageCache images;
  std::vector<GalleryCard> page_cards;
  page_cards.reserve(cards.size());
  const std::string total = std::to_string(folder.cards.size());
  for (const IndexedCard* card : cards) {
    GalleryCard entry;
    entry.file_name = GlyphText(SpelledName(card->file_name));
    entry.face = FaceTextOf(card->record);
    entry.face.number = std::to_string(card - folder.cards.data() + 1) + "/" + total;
    entry.values = cards::ValuesOf(card->record);
    const std::string art = art_finder.Find(card->file_name);
    if (!art.empty()) {
      std::string error;
      entry.face.art = images.Load(art, &error);
      if (entry.face.art == nullptr) {
        report("art " + Shown(art) + " of card file " + ShownName(card->file_name) + ": " + error +
               "; drawn without it");
      }
    }
    page_cards.push_back(std::move(entry));
  }

  // The folder and every file to be written are checked before anything is.
  const std::string& dir = options.folder;
  const std::string shown_dir = Shown(dir);
  // Nothing of the set is written over: not into the card folder, a folder of card files or the
  // art folder (a PNG there would be taken for art by the next print), not over one of its files
  // by another name (a hard or symbolic link), in any spelling.
  cards::SetPlaces set_places;
  for (const IndexedCard& card : folder.cards) set_places.card_files.push_back(card.file_name);
  cards::OutputCheck on_set(set_places);
  if (cards::SetPart part = on_set.Folder(dir); part != cards::SetPart::kNone) {
    report("will not write into " + shown_dir + ": " + cards::SetPartText(part));
    return 1;
  }
  files::FileId existing;
  if (files::IdentityOf(dir, &existing) && !files::IsFolder(dir)) {
    report("cannot use folder " + shown_dir + ": it is not a folder");
    return 1;
  }
  if (files::FileStatus made = files::MakeFolder(dir); !made.ok()) {
    report("cannot use folder " + shown_dir + ": " + files::StatusText(made));
    return 1;
  }
  const std::string prefix = dir.ends_with('/') ? dir : dir + "/";
  const std::string list_path = prefix + std::string(kGalleryListName);
  std::set<std::string> own;
  std::string list_error;
  if (!ReadOwnList(list_path, &own, &list_error)) {
    report("will not write into " + shown_dir + ": " + Shown(list_path) + ": " + list_error);
    return 1;
  }
  const std::vector<std::string> picture_names = PictureNames(cards);
  std::set<std::string> names(picture_names.begin(), picture_names.end());
  names.insert(kPageName);
  for (const std::string& name : std::set<std::string>(names)) {
    const std::string path = prefix + name;
    if (cards::SetPart part = on_set.File(path); part != cards::SetPart::kNone) {
      report("will not write over " + Shown(path) + ": " + cards::SetPartText(part));
      return 1;
    }
    files::FileId there;
    if (own.count(name) == 0 && files::IdentityOf(path, &there)) {
      report("will not replace " + Shown(path) +
             ": the gallery did not write it (nothing was written)");
      return 1;
    }
  }

  // The list names every file this run may write before any is written, so that an interrupted
  // run leaves nothing of its own that a later run would not replace.
  std::set<std::string> all = own;
  all.insert(names.begin(), names.end());
  std::string error = WriteAtomically(list_path, ListText(all));
  if (!error.empty()) {
    report("cannot write " + Shown(list_path) + ": " + error);
    return 1;
  }
  std::vector<const FaceText*> faces;
  for (const GalleryCard& card : page_cards) faces.push_back(&card.face);
  // Drawn as print --png draws them, by a worker process per core, taken in order and written
  // into the folder together as its PNGs are; the page shows each that was written.
  std::map<std::string, size_t> card_at;
  auto without = [&](const std::string& path, const std::string& why) {
    if (auto at = card_at.find(path); at != card_at.end()) page_cards[at->second].picture.clear();
    report("cannot write " + Shown(path) + ": " + why + "; shown without its picture");
  };
  PngFolder pictures(dir, without);
  CardPngsInOrder(faces, 0, WorkerCount(), [&](size_t i, Made& made) {
    const std::string path = prefix + picture_names[i];
    if (!made.error.empty()) {
      without(path, made.error);
      return;
    }
    page_cards[i].picture = picture_names[i];
    card_at[path] = i;
    pictures.Put(path, made.bytes);
  });
  pictures.Finish();
  const std::string title = options.has_title ? options.title : FolderName();
  const std::string page_path = prefix + kPageName;
  error = WriteAtomically(page_path, GalleryPage(title, page_cards));
  if (!error.empty()) {
    report("cannot write " + Shown(page_path) + ": " + error);
    return 1;
  }
  // What an earlier run wrote for cards no longer shown goes; the list keeps what is left.
  std::set<std::string> kept = names;
  for (const std::string& name : own) {
    if (names.count(name) != 0 || on_set.File(prefix + name) != cards::SetPart::kNone) continue;
    if (files::FileStatus removed = files::RemoveOwnFile(prefix + name); !removed.ok()) {
      report("cannot remove " + Shown(prefix + name) + ": " + files::StatusText(removed));
      kept.insert(name);
    }
  }
  error = WriteAtomically(list_path, ListText(kept));
  if (!error.empty()) report("cannot write " + Shown(list_path) + ": " + error);
  return status;
}

}  // namespace velloran::print

// velloran print on real card folders: the PDF read back with poppler's tools (page count, size and
// boxes, the text of each card's area in order, word boxes, pixel probes of rendered pages), the
// PNGs read back with cairo, and the errors, exit statuses and files left in the folder.
#include "print/print_command.h"

#include <cairo.h>
#include <fcntl.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "files/text_file.h"
#include "print/card_face.h"
#include "print/image_testing.h"
#include "print/pdf_tools_testing.h"
#include "print/print_run_testing.h"
#include "print/sheet.h"
#include "testing/scratch_folder_testing.h"

namespace velloran::print {
namespace {

using cards::CardTypeCode;
using files::testing::Bytes;
using files::testing::Entries;
using files::testing::PutBytes;
using testing::AddCard;
using testing::AddToIndex;
using testing::FindWord;
using testing::InOrder;
using testing::PdfAreaText;
using testing::PdfPages;
using testing::PdfPageSize;
using testing::PdfText;
using testing::Print;
using testing::PrintRun;
using testing::ReadBack;
using testing::WordBox;
using testing::WriteLines;

constexpr double kMm = kPointsPerMm;

struct TypeCase {
  std::string code;
  std::vector<std::string> type_lines;  // the card file's lines after name and cost
  std::string type_line;                // as the face shows it
  std::string power_toughness;
  CardTypeCode type;
};

const std::vector<TypeCase>& TypeCases() {
  static const std::vector<TypeCase> kCases = {
      {"A", {}, "Artifact", "", CardTypeCode::kA},
      {"AC", {"3", "4"}, "Artifact Creature", "3/4", CardTypeCode::kAC},
      {"S", {"Goblin", "2", "1"}, "Summon Goblin", "2/1", CardTypeCode::kS},
      {"E", {"Creature"}, "Enchant Creature", "", CardTypeCode::kE},
      {"L", {}, "Land", "", CardTypeCode::kL},
      {"I", {}, "Interrupt", "", CardTypeCode::kI},
      {"IN", {}, "Instant", "", CardTypeCode::kIN},
      {"SO", {}, "Sorcery", "", CardTypeCode::kSO},
      {"XY", {}, "XY", "", CardTypeCode::kNone},
      {"E", {""}, "Enchantment", "", CardTypeCode::kE},
  };
  return kCases;
}

using PrintTest = files::testing::ScratchFolder;

// Every type code, ten cards over two pages, on both papers: each card's name, cost, type line,
// text, number in the set, file name and power/toughness inside its own place on its page, in
// that order, and its frame in the colourless colour of its type there (the costs are generic).
TEST_F(PrintTest, EveryTypeCodeIsDrawnInItsPlace) {
  const auto& cases = TypeCases();
  for (size_t i = 0; i < cases.size(); ++i) {
    const TypeCase& c = cases[i];
    std::vector<std::string> lines = {c.code, "Card" + std::to_string(i) + " " + c.code,
                                      std::to_string(i + 1)};
    lines.insert(lines.end(), c.type_lines.begin(), c.type_lines.end());
    lines.push_back("First line of card " + std::to_string(i) + ".");
    lines.push_back("Second line of card " + std::to_string(i) + ".");
    AddCard("C" + std::to_string(i) + ".CRD", lines);
  }
  struct PaperCase {
    std::vector<std::string> args;
    Paper paper;
    std::string size;
  };
  for (const PaperCase& paper : {PaperCase{{}, Paper::kA4, "595.276 x 841.89"},
                                 PaperCase{{"--paper", "letter"}, Paper::kLetter, "612 x 792"}}) {
    SCOPED_TRACE(paper.size);
    PrintRun run = Print(paper.args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(PdfPages("CARDS.pdf"), 2);
    EXPECT_EQ(PdfPageSize("CARDS.pdf"), paper.size);
    const Layout layout = LayoutFor(paper.paper, 0, -1);
    ASSERT_EQ(layout.PerPage(), 9);
    const int dpi = 50;
    testing::Image pages[2] = {testing::RenderPage("CARDS.pdf", 1, dpi),
                               testing::RenderPage("CARDS.pdf", 2, dpi)};
    for (size_t i = 0; i < cases.size(); ++i) {
      const TypeCase& c = cases[i];
      SCOPED_TRACE("card " + std::to_string(i) + " " + c.code);
      int page = static_cast<int>(i) / 9;
      Point origin = CardOrigin(layout, static_cast<int>(i) % 9);
      std::string text =
          PdfAreaText("CARDS.pdf", page + 1, origin.x, origin.y, kCardWidth, kCardHeight);
      std::vector<std::string> expected = {"Card" + std::to_string(i) + " " + c.code,
                                           std::to_string(i + 1),
                                           c.type_line,
                                           "First line of card " + std::to_string(i) + ".",
                                           "Second line of card " + std::to_string(i) + ".",
                                           std::to_string(i + 1) + "/10",
                                           "C" + std::to_string(i) + ".CRD"};
      if (!c.power_toughness.empty()) expected.push_back(c.power_toughness);
      EXPECT_TRUE(InOrder(text, expected)) << text;
      // The only other '/' is the number in the set.
      EXPECT_EQ(std::count(text.begin(), text.end(), '/'), c.power_toughness.empty() ? 1 : 2)
          << text;

      // The frame shows left of the bars, halfway down the card.
      int r, g, b;
      ASSERT_TRUE(
          pages[page].At(origin.x + 1.5 * kMm, origin.y + kCardHeight / 2, dpi, &r, &g, &b));
      Rgb want = FrameColor(FrameOf(c.type, ""));
      EXPECT_NEAR(r, want.r * 255, 12);
      EXPECT_NEAR(g, want.g * 255, 12);
      EXPECT_NEAR(b, want.b * 255, 12);
    }
    // The second page holds the tenth card only.
    EXPECT_EQ(PdfText("CARDS.pdf", 2).find("Card8"), std::string::npos);
  }
}

// A file saved several times is one card, at its first place in the index, with what the file
// holds now; its other spellings are the same file.
TEST_F(PrintTest, DuplicatesAreCollapsedInIndexOrder) {
  WriteLines("FIRE.CRD", {"SO", "Fireball", "1R", "Old text."});
  AddToIndex("fire.crd", "Fireball");
  AddCard("gob.crd", {"S", "Goblin", "R", "Goblin", "1", "1"});
  WriteLines("FIRE.CRD", {"SO", "Fireball Mk II", "2R", "New text."});
  AddToIndex("FIRE.CRD", "Fireball Mk II");
  AddToIndex("Fire.Crd", "Fireball Mk II");
  PrintRun run = Print({});
  ASSERT_EQ(run.status, 0) << run.err;
  std::string text = PdfText("CARDS.pdf", 1);
  EXPECT_TRUE(InOrder(text, {"Fireball Mk II", "Goblin"})) << text;
  EXPECT_EQ(text.find("Fireball"), text.rfind("Fireball")) << text;
  EXPECT_EQ(text.find("Old text"), std::string::npos) << text;
  Point third = CardOrigin(LayoutFor(Paper::kA4, 0, -1), 2);
  EXPECT_EQ(PdfAreaText("CARDS.pdf", 1, third.x, third.y, kCardWidth, kCardHeight)
                .find_first_not_of(" \n\f"),
            std::string::npos);
}

// The names of the cards on page 1 of a PDF, in order, among the names given.
std::vector<std::string> NamesShown(const std::string& pdf, const std::vector<std::string>& all,
                                    int page = 1) {
  // Card by card, in their places, so that order is reading order on the sheet.
  std::vector<std::string> shown;
  const Layout layout = LayoutFor(Paper::kA4, 0, -1);
  for (int i = 0; i < layout.PerPage(); ++i) {
    Point at = CardOrigin(layout, i);
    std::string text = PdfAreaText(pdf, page, at.x, at.y, kCardWidth, 6.5 * kMm + 3 * kMm);
    std::string best;
    for (const std::string& name : all) {
      if (text.find(name) != std::string::npos && name.size() > best.size()) best = name;
    }
    if (!best.empty()) shown.push_back(best);
  }
  return shown;
}

// NAMEs pick cards by file name, by whole name, or by part of the name, letter case aside; the
// cards come in the order asked, a NAME asked twice printed twice, NAME:COUNT that many times.
// The whole 30-character name counts, not only what the index holds of it.
TEST_F(PrintTest, NamesPickCardsInTheOrderAsked) {
  AddCard("fire.crd", {"SO", "Fireball", "1R"});
  AddCard("bon.crd", {"SO", "Bonfire", "R"});
  AddCard("gob.crd", {"S", "Goblin King", "R", "Goblin", "1", "1"});
  AddCard("elf.crd", {"S", "Elvish Scout", "G", "Elf", "1", "1"});
  AddCard("mk2.crd", {"SO", "Fireball Mk II", "2R"});
  AddCard("cit.crd", {"L", "Citadel of Ten Thousand Spires", ""});
  const std::vector<std::string> all = {"Fireball",       "Bonfire",
                                        "Goblin King",    "Elvish Scout",
                                        "Fireball Mk II", "Citadel of Ten Thousand Spires"};
  struct Case {
    std::vector<std::string> names;
    std::vector<std::string> shown;
  };
  const Case kCases[] = {
      {{"fire"}, {"Fireball", "Bonfire", "Fireball Mk II"}},
      {{"fireball"}, {"Fireball"}},
      {{"GOB.CRD"}, {"Goblin King"}},
      {{"elf.crd", "BONFIRE"}, {"Elvish Scout", "Bonfire"}},
      {{"king", "Goblin", "gob.crd"}, {"Goblin King", "Goblin King", "Goblin King"}},
      {{"gob:3", "elf.crd:2"},
       {"Goblin King", "Goblin King", "Goblin King", "Elvish Scout", "Elvish Scout"}},
      {{"Thousand Spires"}, {"Citadel of Ten Thousand Spires"}},
      {{"citadel of ten thousand spires:2"},
       {"Citadel of Ten Thousand Spires", "Citadel of Ten Thousand Spires"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.names[0]);
    PrintRun run = Print(c.names);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(NamesShown("CARDS.pdf", all), c.shown);
  }
  // A NAME that picks nothing is an error; the others are still printed.
  PrintRun run = Print({"dragon", "gob"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "velloran print: no card called dragon was found\n");
  EXPECT_EQ(NamesShown("CARDS.pdf", all), std::vector<std::string>{"Goblin King"});
}

// A deck list: counts, comments, blank lines, "4x" and a name alone; cards in the list's order,
// each as many times as asked, numbered through the printed set. A line that picks no card or
// several, or whose count is out of range, is named with its line number and printed nothing for.
TEST_F(PrintTest, DeckListWithCounts) {
  AddCard("bolt.crd", {"IN", "Lightning Bolt", "R", "Deals 3 damage."});
  AddCard("mtn.crd", {"L", "Mountain", ""});
  AddCard("gob.crd", {"S", "Goblin King", "1RR", "Goblin", "2", "2"});
  AddCard("gob2.crd", {"S", "Goblin Piker", "1R", "Goblin", "2", "1"});
  PutBytes("deck.txt",
           "# Red deck wins\r\n"
           "4 Lightning Bolt\r\n"
           "\r\n"
           "2x goblin king\n"
           "  # sideboard below\n"
           "mountain\n"
           "1 Goblin\n"
           "3 Dragon\n"
           "0 Mountain\n"
           "2 MTN.CRD\n");
  PrintRun run = Print({"--deck", "deck.txt"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "velloran print: deck.txt:9: a count must be 1 to 999\n"
            "velloran print: deck.txt:7: 2 cards are called Goblin, in gob.crd, gob2.crd: none "
            "printed; a line COUNT FILE.CRD picks one by its file\n"
            "velloran print: deck.txt:8: no card called Dragon was found\n");
  const std::vector<std::string> all = {"Lightning Bolt", "Mountain", "Goblin King"};
  EXPECT_EQ(NamesShown("CARDS.pdf", all),
            (std::vector<std::string>{"Lightning Bolt", "Lightning Bolt", "Lightning Bolt",
                                      "Lightning Bolt", "Goblin King", "Goblin King", "Mountain",
                                      "Mountain", "Mountain"}));
  // Each card's number is its place in the set, the same on every copy.
  EXPECT_TRUE(InOrder(PdfText("CARDS.pdf", 1),
                      {"1/4", "1/4", "1/4", "1/4", "3/4", "3/4", "2/4", "2/4", "2/4"}));
  // A deck list asking for more cards than a run prints: the first ones, and a message once.
  std::string huge;
  for (int i = 0; i < 25; ++i) huge += "999 Mountain\n";
  PutBytes("huge.txt", huge);
  run = Print({"--deck", "huge.txt", "--png", "huge"});  // one PNG for the one card, quickly
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "velloran print: more than 20000 cards asked for: the first 20000 are printed\n");
  EXPECT_EQ(Entries("huge"), std::set<std::string>{"MTN.CRD.png"});
  // A deck list that is not there, or not a file: named, nothing printed for it.
  ASSERT_EQ(::mkfifo("fifo.txt", 0600), 0);
  for (const char* deck : {"nodeck.txt", "fifo.txt"}) {
    run = Print({"--deck", deck});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind("velloran print: deck list " + std::string(deck) + ": ", 0), 0u)
        << run.err;
  }
}

// A card file that is missing, empty or shorter than its type needs is named and skipped; the
// rest is printed and the status is 1. Nothing is created for the missing one.
TEST_F(PrintTest, BadCardFilesAreNamedAndSkipped) {
  AddCard("a.crd", {"L", "Alpha Land", ""});
  AddToIndex("gone.crd", "Gone");
  AddCard("short.crd", {"S", "Short"});
  PutBytes("EMPTY.CRD", "");
  AddToIndex("empty.crd", "Empty");
  AddToIndex("bad[1].crd", "Bad name");
  AddCard("b.crd", {"L", "Beta Land", ""});
  std::set<std::string> before = Entries();
  PrintRun run = Print({});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "velloran print: card file gone.crd: not found, skipped\n"
            "velloran print: card file short.crd: empty or cut short, skipped\n"
            "velloran print: card file empty.crd: empty or cut short, skipped\n"
            "velloran print: card file bad[1].crd: not a valid file name, skipped\n");
  EXPECT_TRUE(InOrder(PdfText("CARDS.pdf", 1), {"Alpha Land", "Beta Land"}));
  before.insert("CARDS.pdf");
  EXPECT_EQ(Entries(), before);
}

// No index, an empty one, one of a single line, or no readable card: a message, status 1, and
// no PDF.
TEST_F(PrintTest, AnEmptySetWritesNothing) {
  struct Case {
    std::string index;
    std::string err;
  };
  const Case kCases[] = {
      {"", "velloran print: no cards in this folder\n"},
      {"\x1a", "velloran print: no cards in this folder\n"},
      {"only.crd\r\n", "velloran print: no cards in this folder\n"},
      {"gone.crd\r\nGone                  - Land\r\n",
       "velloran print: card file gone.crd: not found, skipped\nvelloran print: no card to "
       "print\n"},
  };
  bool first = true;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.err);
    if (!first) PutBytes("CARDS.IDX", c.index);  // the first case has no index at all
    first = false;
    PrintRun run = Print({});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.err);
    EXPECT_FALSE(std::filesystem::exists("CARDS.pdf"));
  }
}

// A card with every slot at its widest: a whole 30-character name on two lines beside a cost of
// eight symbols in the title bar, the power/toughness in its box, and of twelve lines of 70 wide
// letters as many as fit at the smallest readable size, words apart, the rest cut and the card
// named for it (status 1).
TEST_F(PrintTest, WidestSlotsFitTheFace) {
  const std::string name = "Citadel of Ten Thousand Spires";
  ASSERT_EQ(name.size(), 30u);
  std::vector<std::string> lines = {"S", name, "BRGWU123", "Goblin Shamanes", "99", "99"};
  for (int n = 1; n <= 12; ++n) {
    char tag[8];
    std::snprintf(tag, sizeof tag, "%02d", n);
    std::string line = std::string("s") + tag;
    while (line.size() < 63) line += " Mmmmmm";
    line = line.substr(0, 63) + " end" + tag + ".";
    ASSERT_EQ(line.size(), 70u);
    lines.push_back(line);
  }
  AddCard("WIDE.CRD", lines);
  PrintRun run = Print({});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "velloran print: WIDE.CRD: rules text cut to fit\n");
  // The PNGs are drawn by workers, and a cut card is named all the same, once, whichever of them
  // drew it (copies and cards after the first, which the main process draws, included).
  AddCard("SHORT.CRD", {"S", "Imp", "B", "Demon", "0", "4"});
  AddCard("WIDE2.CRD", lines);
  AddCard("WIDE3.CRD", lines);
  PrintRun png = Print({"--png", "faces", "SHORT.CRD", "WIDE.CRD", "WIDE2.CRD", "WIDE3.CRD"});
  EXPECT_EQ(png.status, 1);
  EXPECT_EQ(png.err,
            "velloran print: WIDE.CRD: rules text cut to fit\n"
            "velloran print: WIDE2.CRD: rules text cut to fit\n"
            "velloran print: WIDE3.CRD: rules text cut to fit\n");
  Point origin = CardOrigin(LayoutFor(Paper::kA4, 0, -1), 0);
  std::string text = PdfAreaText("CARDS.pdf", 1, origin.x, origin.y, kCardWidth, kCardHeight);
  EXPECT_TRUE(InOrder(text, {"Citadel of Ten", "B", "R", "G", "W", "U", "123", "Thousand Spires",
                             "Summon Goblin Shamanes"}))
      << text;
  std::vector<std::string> tokens;
  for (int n = 1; n <= 3; ++n) {
    char tag[8];
    std::snprintf(tag, sizeof tag, "%02d", n);
    tokens.push_back(std::string("s") + tag);
    tokens.push_back(std::string("end") + tag + ".");
  }
  tokens.push_back("99/99");
  EXPECT_TRUE(InOrder(text, tokens)) << text;
  EXPECT_NE(text.find("Mmmmmm Mmmmmm Mmmmmm Mmmmmm"), std::string::npos) << text;
  WordBox spires, first_symbol, last_symbol, last;
  ASSERT_TRUE(FindWord("CARDS.pdf", 1, "Spires", &spires));
  ASSERT_TRUE(FindWord("CARDS.pdf", 1, "B", &first_symbol));
  ASSERT_TRUE(FindWord("CARDS.pdf", 1, "123", &last_symbol));
  EXPECT_LT(spires.x_max, first_symbol.x_min);
  EXPECT_LT(last_symbol.x_max, origin.x + kCardWidth - 3 * kMm);
  ASSERT_TRUE(FindWord("CARDS.pdf", 1, "s03", &last));
  EXPECT_LT(last.y_max, origin.y + Geometry().text.y + Geometry().text.h);
}

// CP437 text shows as its glyphs: accented letters, fractions, box drawing, the card suits.
TEST_F(PrintTest, Cp437TextShowsItsRealCharacters) {
  AddCard("HIGH.CRD",
          {"IN", "\x90lan Vital", "G", "\xab of it, caf\x82, \xc9\xcd\xbb \x03\x04\x05\x06"});
  PrintRun run = Print({});
  ASSERT_EQ(run.status, 0) << run.err;
  std::string text = PdfText("CARDS.pdf", 1);
  EXPECT_TRUE(InOrder(text, {"Élan Vital", "½ of it, café, ╔═╗ ♥♦♣♠"})) << text;
}

// Escape bytes, NULs, a BEL and megabyte lines in a card file draw as bounded glyphs; a hostile
// name in the index reaches stderr without its control bytes. The next card still prints.
TEST_F(PrintTest, HostileCardFileIsBounded) {
  std::string huge(1 << 20, 'A');
  std::string words;
  while (words.size() < (1u << 20)) words += "B ";
  PutBytes("EVIL.CRD", "SO\r\n\x1b[2J\x1b]0;pwned\x07" + huge + std::string("\r\n1R\0\0R\r\n", 9) +
                           std::string("\x1b[31mred\0text\r\n", 15) + words + "\r\n" +
                           std::string("\0\0\0", 3));
  AddToIndex("EVIL.CRD", "Evil");
  AddToIndex("\x1b[2J\x1b]0;x\x07.crd", "Evil name");
  AddCard("NEXT.CRD", {"L", "Next Land", ""});
  PrintRun run = Print({});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err.find('\x1b'), std::string::npos);
  EXPECT_EQ(run.err.find('\x07'), std::string::npos);
  EXPECT_NE(run.err.find("\xe2\x86\x90[2J"), std::string::npos) << run.err;  // ESC's glyph
  EXPECT_LT(Bytes("CARDS.pdf").size(), 100'000u);
  Point origin = CardOrigin(LayoutFor(Paper::kA4, 0, -1), 0);
  std::string text = PdfAreaText("CARDS.pdf", 1, origin.x, origin.y, kCardWidth, kCardHeight);
  // The name beside its cost (pdftotext may put the symbols on a line of their own), then the rest.
  EXPECT_NE(text.find("←[2J←]0;pwned•AAA"), std::string::npos) << text;
  EXPECT_TRUE(InOrder(text, {"1", "R", "R", "←[31mredtext", "EVIL.CRD"})) << text;
  EXPECT_NE(PdfText("CARDS.pdf", 1).find("Next Land"), std::string::npos);
  EXPECT_EQ(text.find(std::string(31, 'A')), std::string::npos);  // the name cut to its 30
}

// An output that cannot be written is reported and leaves nothing behind: no temporary, no
// partial file, the folder as it was.
TEST_F(PrintTest, UnwritableOutputLeavesNothingBehind) {
  AddCard("A.CRD", {"L", "Alpha Land", ""});
  ASSERT_EQ(::mkdir("taken", 0777), 0);
  PutBytes("notes.txt", "notes");
  ASSERT_EQ(::symlink("notes.txt", "notes.pdf"), 0);
  std::set<std::string> before = Entries();
  struct Case {
    std::string output;
    std::string err_start;
  };
  const Case kCases[] = {
      {"nofolder/x.pdf", "velloran print: cannot write nofolder/x.pdf: "},
      {"taken", "velloran print: cannot write taken: refused: not a regular file"},
      {"notes.pdf", "velloran print: cannot write notes.pdf: refused: not a regular file"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.output);
    PrintRun run = Print({"-o", c.output});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind(c.err_start, 0), 0u) << run.err;
    EXPECT_EQ(Entries(), before);
    EXPECT_TRUE(Entries("taken").empty());
    EXPECT_EQ(Bytes("notes.txt"), "notes");
    EXPECT_TRUE(std::filesystem::is_symlink("notes.pdf"));
  }
  // The index and the card files are never written over, under any spelling or through a link.
  ASSERT_EQ(::symlink("A.CRD", "link.pdf"), 0);
  ASSERT_EQ(::mkdir("Sub", 0777), 0);
  for (const char* output : {"CARDS.IDX", "cards.idx", "./Cards.Idx", "sub/../cards.idx", "A.CRD",
                             "./a.crd", "link.pdf"}) {
    SCOPED_TRACE(output);
    std::string index = Bytes("CARDS.IDX");
    std::string card = Bytes("A.CRD");
    PrintRun run = Print({"-o", output});
    EXPECT_EQ(run.status, 1);
    const std::string_view name = output;
    const bool to_index = name != "A.CRD" && name != "./a.crd" && name != "link.pdf";
    EXPECT_EQ(run.err, "velloran print: will not write over " + std::string(output) +
                           (to_index ? ": it is the card index\n" : ": it is a card file\n"));
    EXPECT_EQ(Bytes("CARDS.IDX"), index);
    EXPECT_EQ(Bytes("A.CRD"), card);
  }
  // A good output replaces the old file whole, keeping its mode; a read-only one stays.
  PutBytes("old.pdf", "old");
  ASSERT_EQ(::chmod("old.pdf", 0640), 0);
  ASSERT_EQ(Print({"-o", "old.pdf"}).status, 0);
  EXPECT_EQ(PdfPages("old.pdf"), 1);
  struct stat info;
  ASSERT_EQ(::stat("old.pdf", &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  PutBytes("kept.pdf", "kept");
  ASSERT_EQ(::chmod("kept.pdf", 0444), 0);
  PrintRun run = Print({"-o", "kept.pdf"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "velloran print: cannot write kept.pdf: refused: read-only\n");
  EXPECT_EQ(Bytes("kept.pdf"), "kept");
  EXPECT_EQ(Entries(), (std::set<std::string>{"A.CRD", "CARDS.IDX", "Sub", "kept.pdf", "link.pdf",
                                              "notes.pdf", "notes.txt", "old.pdf", "taken"}));
}

// A bad command line: the reason and a pointer to --help on stderr, status 2, nothing read or
// written. --help: the usage on stdout in 80 columns, status 0, with or without cards.
TEST_F(PrintTest, CommandLine) {
  const std::vector<std::string> kBad[] = {
      {"--bogus"},
      {"-x"},
      {"--paper"},
      {"--paper", "a5"},
      {"-o"},
      {"--png="},
      {"--output="},
      {""},
      {"bolt", ""},
      {"bolt:0"},
      {"bolt:1000"},
      {":3"},
      {"--bleed", "11"},
      {"--bleed", "-1"},
      {"--gap", "x"},
      {"--bleed=3mm"},
      {"--deck"},
      {"--deck-sheet="},
      {"--art"},
      {"--back"},
  };
  for (const auto& args : kBad) {
    SCOPED_TRACE(args[0]);
    PrintRun run = Print(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("velloran print: ", 0), 0u) << run.err;
    EXPECT_TRUE(run.err.ends_with("\nTry 'velloran print --help'.\n")) << run.err;
    EXPECT_TRUE(Entries().empty());
  }
  for (const char* help : {"--help", "-h"}) {
    PrintRun run = Print({help});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.rfind("Usage: velloran print [OPTION...] [NAME[:COUNT]...]\n", 0), 0u);
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
  }
}

// --png: one 300 dpi PNG per card, named after its card file, in a folder made when missing; no
// PDF unless -o asks for one too.
TEST_F(PrintTest, PngPerCard) {
  AddCard("fire.crd", {"SO", "Fireball", "1R", "Deals 3 damage."});
  AddCard("GOB.CRD", {"S", "Goblin", "R", "Goblin", "1", "1"});
  PrintRun run = Print({"--png", "shots"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(std::filesystem::exists("CARDS.pdf"));
  EXPECT_EQ(Entries("shots"), (std::set<std::string>{"FIRE.CRD.png", "GOB.CRD.png"}));
  struct Case {
    std::string file;
    Frame frame;
  };
  for (const Case& c :
       {Case{"shots/FIRE.CRD.png", Frame::kRed}, Case{"shots/GOB.CRD.png", Frame::kRed}}) {
    SCOPED_TRACE(c.file);
    cairo_surface_t* png = cairo_image_surface_create_from_png(c.file.c_str());
    ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(png), 744);    // 63 mm at 300 dpi
    EXPECT_EQ(cairo_image_surface_get_height(png), 1039);  // 88 mm
    const unsigned char* data = cairo_image_surface_get_data(png);
    const uint32_t pixel = *reinterpret_cast<const uint32_t*>(
        data + 520 * cairo_image_surface_get_stride(png) + 18 * 4);
    Rgb want = FrameColor(c.frame);
    EXPECT_NEAR((pixel >> 16) & 0xff, want.r * 255, 3);
    EXPECT_NEAR((pixel >> 8) & 0xff, want.g * 255, 3);
    EXPECT_NEAR(pixel & 0xff, want.b * 255, 3);
    cairo_surface_destroy(png);
    // 300 dpi: 11811 dots a metre in both directions, in a pHYs chunk before the image data.
    std::string bytes = Bytes(c.file);
    size_t phys = bytes.find("pHYs");
    ASSERT_NE(phys, std::string::npos);
    EXPECT_LT(phys, bytes.find("IDAT"));
    EXPECT_EQ(bytes.substr(phys + 4, 9), std::string("\0\0\x2e\x23\0\0\x2e\x23\x01", 9));
  }
  run = Print({"--png", "shots", "-o", "both.pdf", "fire"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(PdfPages("both.pdf"), 1);
  // With a bleed and a stamp: the PNG grows by the bleed on every side, the stamp is in its foot.
  run = Print({"--png", "bled", "--bleed", "3", "--stamp", "v0.3 beta", "fire", "-o", "s.pdf"});
  ASSERT_EQ(run.status, 0) << run.err;
  cairo_surface_t* bled = cairo_image_surface_create_from_png("bled/FIRE.CRD.png");
  EXPECT_EQ(cairo_image_surface_get_width(bled), 815);  // 69 mm at 300 dpi
  EXPECT_EQ(cairo_image_surface_get_height(bled), 1110);
  cairo_surface_destroy(bled);
  EXPECT_TRUE(InOrder(PdfText("s.pdf", 1), {"1/2", "fire.crd", "v0.3 beta"}));
  run = Print({"--png", "fire.crd"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err.rfind("velloran print: cannot use folder fire.crd: ", 0), 0u) << run.err;
}

// "Rendering n/total cards" for a large set, on a terminal only, with carriage returns and never
// an escape byte; not a byte of it into a file.
TEST_F(PrintTest, ProgressOnlyOnATerminal) {
  std::string index;
  for (int i = 0; i < kProgressFrom; ++i) {
    std::string name = "C" + std::to_string(i) + ".CRD";
    WriteLines(name, {"L", "Land " + std::to_string(i), ""});
    index += name + "\r\nLand                  - Land\r\n";
  }
  PutBytes("CARDS.IDX", index);
  PrintRun to_file = Print({});
  ASSERT_EQ(to_file.status, 0) << to_file.err;
  EXPECT_EQ(to_file.err, "");
  EXPECT_EQ(PdfPages("CARDS.pdf"), (kProgressFrom + 9 - 1) / 9);

  int master, slave;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  std::FILE* terminal = ::fdopen(slave, "w");
  PrintRun to_terminal = Print({"-o", "t.pdf"}, terminal);
  std::fclose(terminal);
  std::string shown;
  char buffer[4096];
  for (ssize_t got; (got = ::read(master, buffer, sizeof buffer)) > 0;)
    shown.append(buffer, static_cast<size_t>(got));
  ::close(master);
  EXPECT_EQ(to_terminal.status, 0);
  std::string last =
      "Rendering " + std::to_string(kProgressFrom) + "/" + std::to_string(kProgressFrom) + " cards";
  EXPECT_TRUE(InOrder(shown, {"\rRendering 50/", "\r" + last})) << shown;
  EXPECT_EQ(shown.find('\x1b'), std::string::npos);

  // A PDF and PNGs of the same cards: each card is counted once.
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  terminal = ::fdopen(slave, "w");
  PrintRun both = Print({"-o", "t.pdf", "--png", "shots"}, terminal);
  std::fclose(terminal);
  shown.clear();
  for (ssize_t got; (got = ::read(master, buffer, sizeof buffer)) > 0;)
    shown.append(buffer, static_cast<size_t>(got));
  ::close(master);
  EXPECT_EQ(both.status, 0);
  EXPECT_TRUE(shown.ends_with("\r" + last + "\r\n") || shown.ends_with("\r" + last + "\n"))
      << shown;
  EXPECT_EQ(shown.find("/" + std::to_string(2 * kProgressFrom)), std::string::npos) << shown;
}

// The sample folder the project ships prints whole: nine cards of every type on one page, the
// card saved twice among them once.
TEST_F(PrintTest, ShippedExamplesPrint) {
  const char* source = std::getenv("VELLORAN_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  for (const auto& entry : std::filesystem::directory_iterator(std::string(source) + "/examples")) {
    std::filesystem::copy_file(entry.path(), entry.path().filename());
  }
  PrintRun run = Print({});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(PdfPages("CARDS.pdf"), 1);
  std::string text = PdfText("CARDS.pdf", 1);
  EXPECT_TRUE(
      InOrder(text, {"Fireball", "Goblin King", "Verdant Grove", "Ward of Ages", "Clockwork Golem",
                     "Amulet of Seeing", "Mana Snare", "Élan Vital", "Elvish Scout"}))
      << text;
  EXPECT_EQ(text.find("fireball.crd"), text.rfind("fireball.crd")) << text;
}

// A pixel of a cairo image surface (a PNG read back), as 0-255 channels.
struct Pixel {
  int r = 0, g = 0, b = 0;
};
Pixel PixelAt(cairo_surface_t* image, int x, int y) {
  const unsigned char* data = cairo_image_surface_get_data(image);
  const uint32_t v = *reinterpret_cast<const uint32_t*>(
      data + static_cast<ptrdiff_t>(y) * cairo_image_surface_get_stride(image) + 4 * x);
  return {static_cast<int>((v >> 16) & 0xff), static_cast<int>((v >> 8) & 0xff),
          static_cast<int>(v & 0xff)};
}

// CIE L* of an sRGB pixel: what a grey-scale printer keeps of a colour.
double Lightness(const Pixel& p) {
  auto linear = [](int c) {
    double v = c / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  double y = 0.2126 * linear(p.r) + 0.7152 * linear(p.g) + 0.0722 * linear(p.b);
  return y > 0.008856 ? 116 * std::cbrt(y) - 16 : 903.3 * y;
}

// L* of the grey a grey-scale printer makes of a pixel: the Rec. 709 weighted sum of its sRGB
// values, taken as an sRGB grey.
double GreyLightness(const Pixel& p) {
  const int grey = static_cast<int>(std::lround(0.2126 * p.r + 0.7152 * p.g + 0.0722 * p.b));
  return Lightness({grey, grey, grey});
}

// The frame follows the cost: one colour kind gives its colour, two or more gold, none the
// colourless frame of the type; an artifact has the artifact frame whatever its cost. Measured
// on the rendered PNGs: every two frames at least 8 L* apart, in colour and in grey, blue and
// black 12 in grey; the foot's text at least 4.5 : 1 against the frame it sits on.
TEST_F(PrintTest, FramesFollowTheCostAndStayApartInGrey) {
  struct Case {
    const char* file;
    std::vector<std::string> lines;
    Frame frame;
  };
  const Case kCases[] = {
      {"W.CRD", {"E", "Ward", "1W", "Creature"}, Frame::kWhite},
      {"U.CRD", {"I", "Snare", "UU"}, Frame::kBlue},
      {"B.CRD", {"SO", "Drain", "2BB"}, Frame::kBlack},
      {"R.CRD", {"S", "Goblin King", "1RR", "Goblin", "2", "2"}, Frame::kRed},
      {"G.CRD", {"S", "Wurm", "GGG", "Wurm", "6", "6"}, Frame::kGreen},
      {"GOLD.CRD", {"IN", "Blend", "RG"}, Frame::kGold},
      {"ART.CRD", {"AC", "Golem", "4", "3", "3"}, Frame::kArtifact},
      {"RUBY.CRD", {"A", "Ruby Idol", "2R"}, Frame::kArtifact},
      {"GILT.CRD", {"AC", "Gilded Golem", "WUBRG", "3", "3"}, Frame::kArtifact},
      {"LAND.CRD", {"L", "Grove", ""}, Frame::kLand},
      {"NONE.CRD", {"IN", "Colourless Trick", "3"}, Frame::kNeutral},
  };
  for (const Case& c : kCases) AddCard(c.file, c.lines);
  PrintRun run = Print({"--png", "png"});
  ASSERT_EQ(run.status, 0) << run.err;
  const double scale = kPngDpi / 72;
  std::vector<double> lightness, greys;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file);
    cairo_surface_t* png =
        cairo_image_surface_create_from_png(("png/" + std::string(c.file) + ".png").c_str());
    ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
    Pixel frame = PixelAt(png, static_cast<int>(1.5 * kMm * scale),
                          static_cast<int>(kCardHeight / 2 * scale));
    Rgb want = FrameColor(c.frame);
    EXPECT_NEAR(frame.r, want.r * 255, 3);
    EXPECT_NEAR(frame.g, want.g * 255, 3);
    EXPECT_NEAR(frame.b, want.b * 255, 3);
    lightness.push_back(Lightness(frame));
    greys.push_back(GreyLightness(frame));
    Rgb measured = {frame.r / 255.0, frame.g / 255.0, frame.b / 255.0};
    EXPECT_GE(ContrastRatio(FootInk(measured), measured), 4.5);
    cairo_surface_destroy(png);
  }
  for (size_t i = 0; i < lightness.size(); ++i) {
    for (size_t j = i + 1; j < lightness.size(); ++j) {
      if (kCases[i].frame == kCases[j].frame) continue;
      EXPECT_GE(std::fabs(lightness[i] - lightness[j]), 8)
          << kCases[i].file << " " << lightness[i] << ", " << kCases[j].file << " " << lightness[j];
      EXPECT_GE(std::fabs(greys[i] - greys[j]), 8)
          << kCases[i].file << " " << greys[i] << ", " << kCases[j].file << " " << greys[j];
    }
  }
  EXPECT_GE(greys[2] - greys[1] < 0 ? greys[1] - greys[2] : greys[2] - greys[1], 12)  // U and B
      << greys[1] << " " << greys[2];
}

// An artifact keeps its metal whatever its cost: the bevelled band inside its edge (light and
// dark along it), and its cost's colour only in its bars.
TEST_F(PrintTest, AnArtifactLooksLikeOne) {
  AddCard("IDOL.CRD", {"A", "Ruby Idol", "2R"});
  AddCard("ROCK.CRD", {"A", "Plain Rock", "2"});
  AddCard("BOLT.CRD", {"IN", "Bolt", "R"});
  ASSERT_EQ(Print({"--png", "png"}).status, 0);
  const double scale = kPngDpi / 72;
  auto at = [&](const char* file, double x_mm, double y_mm) {
    cairo_surface_t* png =
        cairo_image_surface_create_from_png((std::string("png/") + file).c_str());
    EXPECT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
    Pixel p =
        PixelAt(png, static_cast<int>(x_mm * kMm * scale), static_cast<int>(y_mm * kMm * scale));
    cairo_surface_destroy(png);
    return p;
  };
  for (const char* file : {"IDOL.CRD.png", "ROCK.CRD.png"}) {
    SCOPED_TRACE(file);
    // Along the band, 0.9 mm inside the left edge: light and dark in turn.
    double lightest = 0, darkest = 100;
    for (double y = 5; y < 85; y += 1) {
      const double l = Lightness(at(file, 0.9, y));
      lightest = std::max(lightest, l);
      darkest = std::min(darkest, l);
    }
    EXPECT_GT(lightest - darkest, 20);
  }
  const Pixel idol_bar = at("IDOL.CRD.png", 10, 4), rock_bar = at("ROCK.CRD.png", 10, 4);
  EXPECT_GT(idol_bar.r - idol_bar.b, rock_bar.r - rock_bar.b + 30);  // a red tint
  // A red instant has no band: its frame is flat all along.
  const Pixel bolt_band = at("BOLT.CRD.png", 0.9, 30), bolt_frame = at("BOLT.CRD.png", 1.5, 30);
  EXPECT_NEAR(bolt_band.r, bolt_frame.r, 3);
}

// The title bar, art box, type bar, text box and power/toughness box sit at the same place on the
// shortest card and on the longest: the long text shrinks, the art box stays.
TEST_F(PrintTest, TheFrameIsFixed) {
  AddCard("SHORT.CRD", {"S", "Imp", "B", "Demon", "0", "4"});
  std::vector<std::string> lines = {
      "S", "Citadel of Ten Thousand Spires", "BRGWU123", "Giant", "99", "0"};
  for (int n = 1; n <= 12; ++n) {
    lines.push_back("Line " + std::to_string(n) +
                    std::string(" of a long text that runs on and on") +
                    " across the whole width of the form xx");
  }
  AddCard("LONG.CRD", lines);
  PrintRun run = Print({});
  EXPECT_EQ(run.err, "velloran print: LONG.CRD: rules text cut to fit\n");
  const Layout layout = LayoutFor(Paper::kA4, 0, -1);
  const FaceGeometry& g = Geometry();
  const int dpi = 100;
  testing::Image page = testing::RenderPage("CARDS.pdf", 1, dpi);
  for (int card = 0; card < 2; ++card) {
    SCOPED_TRACE(card == 0 ? "shortest" : "longest");
    const Point at = CardOrigin(layout, card);
    // Each box's inside, just within its edges, holds its own fill; just outside, the frame.
    struct Probe {
      Box box;
      bool light;  // bars and boxes are light; the art box of an art-less card is the frame's wash
    };
    for (const Box& box : {g.title, g.art, g.type_bar, g.text, g.power_toughness}) {
      int r, gr, b;
      ASSERT_TRUE(page.At(at.x + box.x + 2, at.y + box.y + 2, dpi, &r, &gr, &b));
      int fr, fg, fb;
      ASSERT_TRUE(page.At(at.x + box.x - 2, at.y + box.y + box.h / 2, dpi, &fr, &fg, &fb));
      EXPECT_GT(std::abs(r - fr) + std::abs(gr - fg) + std::abs(b - fb), 60)
          << box.x << "," << box.y;
    }
    std::string text = PdfAreaText("CARDS.pdf", 1, at.x, at.y, kCardWidth, kCardHeight);
    EXPECT_TRUE(InOrder(text, {"Summon", card == 0 ? "0/4" : "99/0"})) << text;
  }
  // The type line of both at one height.
  WordBox short_type, long_type;
  ASSERT_TRUE(FindWord("CARDS.pdf", 1, "Demon", &short_type));
  ASSERT_TRUE(FindWord("CARDS.pdf", 1, "Giant", &long_type));
  EXPECT_NEAR(short_type.y_min, long_type.y_min, 1.5);
  EXPECT_NEAR(long_type.y_min, layout.top + g.type_bar.y, g.type_bar.h);
  // Every word that starts in the long card's text box ends inside it.
  const Point at = CardOrigin(layout, 1);
  const double top = at.y + g.text.y, bottom = at.y + g.text.y + g.text.h;
  std::istringstream words(testing::CommandOutput("pdftotext -bbox -f 1 -l 1 CARDS.pdf -"));
  int inside = 0;
  for (std::string line; std::getline(words, line);) {
    WordBox box;
    if (std::sscanf(line.c_str(), " <word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\"",
                    &box.x_min, &box.y_min, &box.x_max, &box.y_max) != 4 ||
        box.x_min < at.x || box.x_min > at.x + kCardWidth || box.y_min < top ||
        box.y_min > bottom) {
      continue;
    }
    ++inside;
    EXPECT_LE(box.y_max, bottom + 0.5) << line;
  }
  EXPECT_GT(inside, 50);
}

// Art beside the card file, by its base name in any letter case, PNG or JPEG, drawn into the art
// box; --art looks in another folder; a missing image leaves the box empty, a broken one is named
// (status 1) and its card still printed. An image that two cards share is in the PDF once.
TEST_F(PrintTest, ArtBesideTheCardFile) {
  AddCard("FIRE.CRD", {"SO", "Fireball", "1RR"});
  AddCard("gob.crd", {"S", "Goblin King", "1RR", "Goblin", "2", "2"});
  AddCard("GROVE.CRD", {"L", "Verdant Grove", ""});
  AddCard("SNARE.CRD", {"I", "Mana Snare", "UU"});
  AddCard("WARD.CRD", {"E", "Ward", "1W", "Creature"});
  PutBytes("fire.Png", testing::MakePng(360, 240, 0.9, 0.3, 0.1, true));  // red to green
  PutBytes("GOB.jpeg", testing::MakeJpeg(360, 540, 0.1, 0.7, 0.2, true));
  PutBytes("Snare.JPG", "\xff\xd8\xff\xe0 this is no JPEG at all");
  ASSERT_EQ(::symlink("fire.Png", "WARD.PNG"), 0);
  PrintRun run = Print({});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err.rfind("velloran print: art Snare.JPG of card file SNARE.CRD: a broken JPEG "
                          "image (",
                          0),
            0u)
      << run.err;
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
  EXPECT_TRUE(run.err.ends_with("; printed without it\n")) << run.err;
  EXPECT_NE(PdfText("CARDS.pdf", 1).find("Mana Snare"), std::string::npos);

  const Layout layout = LayoutFor(Paper::kA4, 0, -1);
  const Box art = Geometry().art;
  const int dpi = 100;
  testing::Image page = testing::RenderPage("CARDS.pdf", 1, dpi);
  auto probe = [&](int card, double fx, double fy) {
    Point at = CardOrigin(layout, card);
    Pixel p;
    EXPECT_TRUE(
        page.At(at.x + art.x + art.w * fx, at.y + art.y + art.h * fy, dpi, &p.r, &p.g, &p.b));
    return p;
  };
  // Fireball's PNG: its gradient runs from red at the top left to green at the bottom right.
  Pixel fire_start = probe(0, 0.03, 0.05), fire_end = probe(0, 0.97, 0.95);
  EXPECT_GT(fire_start.r, fire_start.g + 80);
  EXPECT_GT(fire_end.g, fire_end.r + 80);
  // The Goblin's JPEG: green at the start, cropped to fill the box (no frame showing at its sides).
  Pixel gob = probe(1, 0.02, 0.5);
  EXPECT_GT(gob.g, gob.r + 40);
  // No art for the Grove, a broken one for the Snare: the pale wash of their frames.
  for (int card : {2, 3}) {
    Pixel wash = probe(card, 0.5, 0.5);
    EXPECT_GT(wash.r + wash.g + wash.b, 450) << card;
  }
  // The Ward's art is Fireball's file: one image in the PDF for both, one for the Goblin.
  std::string images = testing::CommandOutput("pdfimages -list CARDS.pdf 2>/dev/null");
  std::set<std::string> objects, jpegs;  // pdfimages lists every use, with its object's number
  std::istringstream rows(images);
  for (std::string row; std::getline(rows, row);) {
    std::istringstream fields(row);
    std::vector<std::string> f{std::istream_iterator<std::string>(fields),
                               std::istream_iterator<std::string>()};
    if (f.size() < 12 || f[2] != "image") continue;
    objects.insert(f[10]);
    if (f[8] == "jpeg") jpegs.insert(f[10]);
  }
  EXPECT_EQ(objects.size(), 2u) << images;
  EXPECT_EQ(jpegs.size(), 1u) << images;  // the JPEG's own bytes, not decoded and re-encoded

  // --art: the images of another folder, none of the card's own.
  ASSERT_EQ(::mkdir("art", 0777), 0);
  PutBytes("art/grove.PNG", testing::MakePng(64, 64, 0.1, 0.2, 0.9, true));
  run = Print({"--art", "art", "grove", "fire"});
  ASSERT_EQ(run.status, 0) << run.err;
  page = testing::RenderPage("CARDS.pdf", 1, dpi);
  Pixel grove = probe(0, 0.05, 0.05);
  EXPECT_GT(grove.b, grove.r + 80);
  Pixel fire = probe(1, 0.5, 0.5);
  EXPECT_GT(fire.r + fire.g + fire.b, 450);  // Fireball's own art is not in art/
}

// --bleed: the background runs past each cut, the page's TrimBox is the grid of cuts and its
// BleedBox that grid and the bleed; the viewer is told to print at 100 %. On A4 and Letter every
// cut mark is at least 3 mm long, lies outside the grid (or on its cut, where the margin has no
// room) and inside the 6.35 mm margin, and nothing at all is printed in that margin.
TEST_F(PrintTest, BleedBoxesAndMarksOnBothPapers) {
  for (int i = 0; i < 9; ++i) {
    AddCard("C" + std::to_string(i) + ".CRD", {"L", "Land " + std::to_string(i), ""});
  }
  struct Case {
    Paper paper;
    std::vector<std::string> args;
    double bleed_mm;
    int per_page;
  };
  const Case kCases[] = {
      {Paper::kA4, {}, 0, 9},
      {Paper::kLetter, {"--paper", "letter"}, 0, 9},
      {Paper::kA4, {"--bleed", "3"}, 3, 6},
      {Paper::kLetter, {"--paper", "letter", "--bleed", "3"}, 3, 4},
      {Paper::kA4, {"--bleed", "3", "--gap", "0"}, 3, 9},
  };
  for (const Case& c : kCases) {
    const Layout layout =
        LayoutFor(c.paper, c.bleed_mm, c.args.size() > 3 && c.args[2] == "--gap" ? 0 : -1);
    SCOPED_TRACE(std::to_string(layout.page.width) + " bleed " + std::to_string(c.bleed_mm));
    EXPECT_EQ(layout.PerPage(), c.per_page);
    PrintRun run = Print(c.args);
    ASSERT_EQ(run.status, 0) << run.err;
    const double h = layout.page.height;
    auto expect_box = [&](const char* name, double grow) {
      SCOPED_TRACE(name);
      double box[4] = {-1, -1, -1, -1};
      std::string value;
      std::istringstream lines(testing::CommandOutput("pdfinfo -box CARDS.pdf"));
      for (std::string line; std::getline(lines, line);) {
        if (line.rfind(std::string(name) + ":", 0) == 0) value = line.substr(std::strlen(name) + 1);
      }
      ASSERT_EQ(std::sscanf(value.c_str(), "%lf %lf %lf %lf", &box[0], &box[1], &box[2], &box[3]),
                4)
          << value;
      EXPECT_NEAR(box[0], layout.left - grow, 0.01);
      EXPECT_NEAR(box[1], h - layout.top - layout.GridHeight() - grow, 0.01);
      EXPECT_NEAR(box[2], layout.left + layout.GridWidth() + grow, 0.01);
      EXPECT_NEAR(box[3], h - layout.top + grow, 0.01);
    };
    expect_box("TrimBox", 0);
    expect_box("BleedBox", layout.bleed);
    EXPECT_NE(Bytes("CARDS.pdf").find("/ViewerPreferences << /PrintScaling /None >>"),
              std::string::npos);
    for (const Mark& m : CutMarks(layout, layout.PerPage())) {
      for (double x : {m.x0, m.x1}) {
        EXPECT_GE(x, kPrintableMargin - 0.01);
        EXPECT_LE(x, layout.page.width - kPrintableMargin + 0.01);
      }
      for (double y : {m.y0, m.y1}) {
        EXPECT_GE(y, kPrintableMargin - 0.01);
        EXPECT_LE(y, layout.page.height - kPrintableMargin + 0.01);
      }
      EXPECT_GE(std::hypot(m.x1 - m.x0, m.y1 - m.y0), 3 * kMm - 0.01);
      // Outside the grid of cuts, beyond its edge in the direction the mark runs; or, where the
      // margin has no room (Letter's top and bottom), a trim line on the cut.
      const bool vertical = m.x0 == m.x1;
      if (m.on_cut) {
        EXPECT_TRUE(c.paper == Paper::kLetter && vertical) << m.x0 << "," << m.y0;
        continue;
      }
      const double inner = vertical ? std::min(m.y0, m.y1) : std::min(m.x0, m.x1);
      const double outer = vertical ? std::max(m.y0, m.y1) : std::max(m.x0, m.x1);
      const double start = vertical ? layout.top : layout.left;
      const double end = start + (vertical ? layout.GridHeight() : layout.GridWidth());
      EXPECT_TRUE(outer < start || inner > end) << m.x0 << "," << m.y0;
    }
    // Nothing in the margin a home printer cannot print; the bleed shows the frame past the cut.
    const int dpi = 72;
    testing::Image page = testing::RenderPage("CARDS.pdf", 1, dpi);
    int dark_in_margin = 0;
    const int margin = static_cast<int>(kPrintableMargin) - 1;
    for (int y = 0; y < page.height; ++y) {
      for (int x = 0; x < page.width; ++x) {
        if (x >= margin && x < page.width - margin && y >= margin && y < page.height - margin)
          continue;
        int r = 255, g = 255, b = 255;
        page.At(x, y, dpi, &r, &g, &b);
        if (r + g + b < 700) ++dark_in_margin;
      }
    }
    EXPECT_EQ(dark_in_margin, 0);
    if (c.bleed_mm > 0) {
      int r, g, b;
      ASSERT_TRUE(
          page.At(layout.left - layout.bleed / 2, layout.top + kCardHeight / 2, dpi, &r, &g, &b));
      Rgb land = FrameColor(Frame::kLand);
      EXPECT_NEAR(r, land.r * 255, 12);
      EXPECT_NEAR(b, land.b * 255, 12);
    }
  }
}

// The 1-inch measure of the first page: on a 3 x 3 A4 sheet, two rulers of one inch each in the
// top and left margins, measured on a 300 dpi render; with room above the cards, a square.
TEST_F(PrintTest, MeasuringInch) {
  AddCard("A.CRD", {"L", "Alpha", ""});
  ASSERT_EQ(Print({}).status, 0);
  const Layout layout = LayoutFor(Paper::kA4, 0, -1);
  const Measure m = MeasureFor(layout);
  ASSERT_FALSE(m.square);
  const int dpi = 300;
  testing::Image page = testing::RenderPage("CARDS.pdf", 1, dpi);
  auto dark = [&](double x, double y) {
    int r, g, b;
    return page.At(x, y, dpi, &r, &g, &b) && r + g + b < 300;
  };
  // Along the top ruler's line: its first and last dark pixel are the two ends, an inch apart.
  double first = -1, last = -1;
  for (double x = m.x - 3; x < m.x + kInch + 3; x += 72.0 / dpi) {
    if (dark(x, m.y)) {
      if (first < 0) first = x;
      last = x;
    }
  }
  EXPECT_NEAR(last - first, kInch, 0.5);
  first = last = -1;
  for (double y = m.left_y - 3; y < m.left_y + kInch + 3; y += 72.0 / dpi) {
    if (dark(m.left_x, y)) {
      if (first < 0) first = y;
      last = y;
    }
  }
  EXPECT_NEAR(last - first, kInch, 0.5);
  // A bleed on Letter leaves room for the whole square above the cards.
  const Measure roomy = MeasureFor(LayoutFor(Paper::kLetter, 3, -1));
  EXPECT_TRUE(roomy.square);
  EXPECT_GE(roomy.y, kPrintableMargin);
}

// --backs: after each page of faces a page of backs, each behind its face when the sheet is turned
// over its long edge: the same row, the column mirrored. Measured from the rendered pages on a
// part-filled page, where a wrong mirror would show.
TEST_F(PrintTest, BacksLandBehindTheirFaces) {
  for (int i = 0; i < 11; ++i) {
    AddCard("C" + std::to_string(i) + ".CRD", {"L", "Land " + std::to_string(i), ""});
  }
  PutBytes("back.png", testing::MakePng(50, 70, 0.1, 0.1, 0.8));
  for (bool image : {false, true}) {
    SCOPED_TRACE(image ? "--back back.png" : "--backs");
    PrintRun run = Print(image ? std::vector<std::string>{"--back", "back.png"}
                               : std::vector<std::string>{"--backs"});
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(PdfPages("CARDS.pdf"), 4);
    EXPECT_NE(PdfText("CARDS.pdf", 1).find("Land 0"), std::string::npos);
    EXPECT_NE(PdfText("CARDS.pdf", 3).find("Land 9"), std::string::npos);
    const Layout layout = LayoutFor(Paper::kA4, 0, -1);
    const int dpi = 36;
    testing::Image faces = testing::RenderPage("CARDS.pdf", 3, dpi);
    testing::Image backs = testing::RenderPage("CARDS.pdf", 4, dpi);
    // Row by row, where a card is on the face page, a back is at the mirrored place, and where
    // there is none, the back page is blank there too.
    auto painted = [&](const testing::Image& page, double x, double y) {
      int r, g, b;
      return page.At(x, y, dpi, &r, &g, &b) && r + g + b < 600;
    };
    for (int column = 0; column < layout.columns; ++column) {
      const double x = layout.left + column * kCardWidth + 1.5 * kMm;  // a face's frame
      const double mirrored = layout.page.width - x;
      const double y = layout.top + kCardHeight / 2;
      EXPECT_EQ(painted(faces, x, y), column < 2) << column;
      EXPECT_EQ(painted(backs, mirrored, y), column < 2) << column;
    }
    // The edges: a face's left cut, mirrored, is its back's right edge.
    const double y = layout.top + kCardHeight / 2;
    double face_left = -1, back_right = -1;
    for (double x = 0; x < layout.page.width; x += 0.5) {
      if (face_left < 0 && painted(faces, x, y)) face_left = x;
      if (painted(backs, x, y)) back_right = x;
    }
    EXPECT_NEAR(face_left, layout.left, 2.5);
    EXPECT_NEAR(layout.page.width - back_right, face_left, 2.5);
  }
  // A back image that cannot be read is named; the drawn back takes its place.
  PrintRun run = Print({"--back", "nothing.png"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "velloran print: card back nothing.png: not found; the drawn back is used\n");
  EXPECT_EQ(PdfPages("CARDS.pdf"), 4);
  EXPECT_NE(PdfText("CARDS.pdf", 2).find("VELLORAN"), std::string::npos);
}

// --deck-sheet: 10 x 7 cells of 409 x 571 pixels, the faces from the top left in the order printed,
// the back in the last cell, a second sheet "-2" for the cards past 69; each with its resolution.
TEST_F(PrintTest, DeckSheetGrid) {
  AddCard("R.CRD", {"IN", "Red One", "R"});
  AddCard("U.CRD", {"IN", "Blue One", "U"});
  PrintRun run = Print({"--deck-sheet", "deck.png", "r:69", "u:2"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(std::filesystem::exists("CARDS.pdf"));
  for (const char* file : {"deck.png", "deck-2.png"}) {
    SCOPED_TRACE(file);
    cairo_surface_t* sheet = cairo_image_surface_create_from_png(file);
    ASSERT_EQ(cairo_surface_status(sheet), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(sheet), 4090);
    EXPECT_EQ(cairo_image_surface_get_height(sheet), 3997);
    const bool first = std::string(file) == "deck.png";
    auto frame_at = [&](int cell) {
      return PixelAt(sheet, (cell % 10) * 409 + 8, (cell / 10) * 571 + 285);
    };
    Rgb red = FrameColor(Frame::kRed), blue = FrameColor(Frame::kBlue);
    Pixel a = frame_at(0), b = frame_at(68), c = frame_at(1);
    EXPECT_NEAR(a.r, (first ? red : blue).r * 255, 4);
    if (first) {
      EXPECT_NEAR(b.r, red.r * 255, 4);
    } else {
      EXPECT_NEAR(c.b, blue.b * 255, 4);
      Pixel empty = frame_at(2);
      EXPECT_EQ(empty.r + empty.g + empty.b, 765);  // an unused cell stays white
    }
    Pixel back = frame_at(69);  // the drawn back's violet ground
    EXPECT_GT(back.b, back.g + 20);
    EXPECT_LT(back.r + back.g + back.b, 300);
    cairo_surface_destroy(sheet);
    std::string bytes = Bytes(file);
    size_t phys = bytes.find("pHYs");
    ASSERT_NE(phys, std::string::npos);
    EXPECT_EQ(bytes.substr(phys + 4, 4), std::string("\0\0\x19\x5c", 4));  // 6492 a metre
  }
  EXPECT_FALSE(std::filesystem::exists("deck-3.png"));
}

// The same input gives the same bytes, run after run (art included); SOURCE_DATE_EPOCH sets the
// creation date, and without it there is none. -o - writes the PDF to standard output.
TEST_F(PrintTest, SameBytesTwiceAndStandardOutput) {
  AddCard("FIRE.CRD", {"SO", "Fireball", "1RR", "Fireball deals 3 damage."});
  PutBytes("FIRE.JPG", testing::MakeJpeg(360, 270, 0.8, 0.2, 0.1));
  ASSERT_EQ(::unsetenv("SOURCE_DATE_EPOCH"), 0);
  ASSERT_EQ(Print({"-o", "a.pdf"}).status, 0);
  ::sleep(1);
  ASSERT_EQ(Print({"-o", "b.pdf"}).status, 0);
  EXPECT_EQ(Bytes("a.pdf"), Bytes("b.pdf"));
  EXPECT_EQ(testing::PdfInfo("a.pdf", "CreationDate"), "");
  ASSERT_EQ(::setenv("SOURCE_DATE_EPOCH", "1700000000", 1), 0);
  ASSERT_EQ(Print({"-o", "c.pdf"}).status, 0);
  ::unsetenv("SOURCE_DATE_EPOCH");
  EXPECT_EQ(testing::PdfInfo("c.pdf", "CreationDate"), "Tue Nov 14 22:13:20 2023 UTC");
  PrintRun run = Print({"-o", "-"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, Bytes("a.pdf"));
  EXPECT_FALSE(std::filesystem::exists("-"));
  // Never a PDF's bytes to a terminal.
  int master, slave;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  std::FILE* terminal = ::fdopen(slave, "w");
  std::vector<std::string> all = {"velloran-print", "-o", "-"};
  std::vector<char*> argv;
  for (std::string& arg : all) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::FILE* err = std::tmpfile();
  EXPECT_EQ(RunPrint(3, argv.data(), terminal, err), 1);
  std::fclose(terminal);
  ::close(master);
  EXPECT_EQ(ReadBack(err),
            "velloran print: will not write a PDF to a terminal; redirect standard output\n");
  EXPECT_EQ(Print({"--png", "p1"}).status, 0);
  EXPECT_EQ(Print({"--png", "p2"}).status, 0);
  EXPECT_EQ(Bytes("p1/FIRE.CRD.png"), Bytes("p2/FIRE.CRD.png"));
}

// A temporary that a killed print or save left in the output's folder is swept before the next
// one is made; a live writer's (one that holds its lock) stays, whatever its process id says.
TEST_F(PrintTest, DeadWritersTemporariesAreSwept) {
  AddCard("A.CRD", {"L", "Alpha", ""});
  ASSERT_EQ(::mkdir("out", 0777), 0);
  const std::string dead = "out/" + files::TemporaryName(static_cast<int>(::getpid()), 1);
  const std::string live = "out/" + files::TemporaryName(static_cast<int>(::getpid()), 2);
  PutBytes(dead, "half a PDF");
  PutBytes(live, "being written");
  // The writer of `live` is alive: it holds the lock on its temporary.
  const int held = ::open(live.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  ASSERT_EQ(Print({"-o", "out/sheet.pdf"}).status, 0);
  ::close(held);
  EXPECT_EQ(
      Entries("out"),
      (std::set<std::string>{files::TemporaryName(static_cast<int>(::getpid()), 2), "sheet.pdf"}));
}

}  // namespace
}  // namespace velloran::print

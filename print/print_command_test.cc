// velloran print on real card folders: the PDF read back with poppler's tools (page count and
// size, the text of each card's area in order, word boxes, pixel probes of the frame colours),
// the PNGs read back with cairo, and the errors, exit statuses and files left in the folder.
#include "print/print_command.h"

#include <cairo.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "print/card_face.h"
#include "print/pdf_tools_testing.h"
#include "print/sheet.h"
#include "testing/scratch_folder_testing.h"

namespace velloran::print {
namespace {

using cards::CardTypeCode;
using files::testing::Bytes;
using files::testing::Entries;
using files::testing::PutBytes;
using testing::FindWord;
using testing::InOrder;
using testing::PdfAreaText;
using testing::PdfPages;
using testing::PdfPageSize;
using testing::PdfText;
using testing::WordBox;
using testing::WriteLines;

constexpr double kMm = kPointsPerMm;

struct PrintRun {
  int status = -1;
  std::string out;
  std::string err;
};

std::string ReadBack(std::FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string text;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  std::fclose(file);
  return text;
}

PrintRun Print(const std::vector<std::string>& args, std::FILE* err = nullptr) {
  std::vector<std::string> all = {"velloran-print"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : all) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::FILE* out = std::tmpfile();
  bool own_err = err == nullptr;
  if (own_err) err = std::tmpfile();
  PrintRun run;
  run.status = RunPrint(static_cast<int>(all.size()), argv.data(), out, err);
  run.out = ReadBack(out);
  if (own_err) run.err = ReadBack(err);
  return run;
}

// The index record for a card, as AppendIndexRecord writes it: the file name as typed, then the
// name padded to 21 (or cut to 20) and the type part.
void AddToIndex(const std::string& file_name, const std::string& name) {
  std::string padded = name.substr(0, 20);
  if (padded.size() < 20) padded.resize(21, ' ');
  std::string record = file_name + "\r\n" + padded + " - Unknown\r\n";
  PutBytes("CARDS.IDX", Bytes("CARDS.IDX") + record);
}

// A card file of these lines and its index record.
void AddCard(const std::string& file_name, const std::vector<std::string>& lines) {
  WriteLines(file_name, lines);
  AddToIndex(file_name, lines.size() > 1 ? lines[1] : "");
}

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
      {"SO", {}, "Socery", "", CardTypeCode::kSO},
      {"XY", {}, "XY", "", CardTypeCode::kNone},
      {"E", {""}, "Enchantment", "", CardTypeCode::kE},
  };
  return kCases;
}

using PrintTest = files::testing::ScratchFolder;

// Every type code, ten cards over two pages, on both papers: each card's name, cost, type line,
// text lines, file name and power/toughness inside its own place on its page, in that order, and
// its frame in its type's colour there.
TEST_F(PrintTest, EveryTypeCodeIsDrawnInItsPlace) {
  const auto& cases = TypeCases();
  for (size_t i = 0; i < cases.size(); ++i) {
    const TypeCase& c = cases[i];
    std::vector<std::string> lines = {c.code, "Card" + std::to_string(i) + " " + c.code,
                                      std::to_string(i + 1) + "R"};
    lines.insert(lines.end(), c.type_lines.begin(), c.type_lines.end());
    lines.push_back("First line of card " + std::to_string(i));
    lines.push_back("Second line of card " + std::to_string(i));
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
    const int dpi = 50;
    testing::Image pages[2] = {testing::RenderPage("CARDS.pdf", 1, dpi),
                               testing::RenderPage("CARDS.pdf", 2, dpi)};
    for (size_t i = 0; i < cases.size(); ++i) {
      const TypeCase& c = cases[i];
      SCOPED_TRACE("card " + std::to_string(i) + " " + c.code);
      int page = static_cast<int>(i) / kCardsPerPage;
      Point origin = CardOrigin(paper.paper, static_cast<int>(i) % kCardsPerPage);
      std::string text =
          PdfAreaText("CARDS.pdf", page + 1, origin.x, origin.y, kCardWidth, kCardHeight);
      std::vector<std::string> expected = {"Card" + std::to_string(i) + " " + c.code,
                                           std::to_string(i + 1) + "R",
                                           c.type_line,
                                           "First line of card " + std::to_string(i),
                                           "Second line of card " + std::to_string(i),
                                           "C" + std::to_string(i) + ".CRD"};
      if (!c.power_toughness.empty()) expected.push_back(c.power_toughness);
      EXPECT_TRUE(InOrder(text, expected)) << text;
      if (c.power_toughness.empty()) {
        EXPECT_EQ(text.find('/'), std::string::npos) << text;
      }

      // The frame shows left of the bars, halfway down the card.
      int r, g, b;
      ASSERT_TRUE(
          pages[page].At(origin.x + 1.5 * kMm, origin.y + kCardHeight / 2, dpi, &r, &g, &b));
      Rgb want = FrameColor(c.type);
      EXPECT_NEAR(r, want.r * 255, 12);
      EXPECT_NEAR(g, want.g * 255, 12);
      EXPECT_NEAR(b, want.b * 255, 12);
    }
    // The second page holds the tenth card only.
    EXPECT_EQ(PdfText("CARDS.pdf", 2).find("Card8"), std::string::npos);
  }
}

// On a grey-scale printer the frames still differ: no two types come out as near the same grey.
TEST(FrameColorTest, TypesStayApartInGrey) {
  std::vector<double> greys;
  for (const TypeCase& c : TypeCases()) {
    Rgb color = FrameColor(c.type);
    greys.push_back(0.299 * color.r + 0.587 * color.g + 0.114 * color.b);
  }
  greys.resize(9);  // the last case repeats E
  for (size_t i = 0; i < greys.size(); ++i) {
    for (size_t j = i + 1; j < greys.size(); ++j) {
      EXPECT_GT(std::fabs(greys[i] - greys[j]), 0.05) << i << " and " << j;
    }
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
  Point third = CardOrigin(Paper::kA4, 2);
  EXPECT_EQ(PdfAreaText("CARDS.pdf", 1, third.x, third.y, kCardWidth, kCardHeight)
                .find_first_not_of(" \n\f"),
            std::string::npos);
}

// NAMEs pick cards by file name or by part of the card name, letter case aside, as the viewer
// matches; the cards come in index order whatever the order of the NAMEs, each once.
TEST_F(PrintTest, NamesPickCardsAsTheViewerFindsThem) {
  AddCard("fire.crd", {"SO", "Fireball", "1R"});
  AddCard("bon.crd", {"SO", "Bonfire", "R"});
  AddCard("gob.crd", {"S", "Goblin King", "R", "Goblin", "1", "1"});
  AddCard("elf.crd", {"S", "Elvish Scout", "G", "Elf", "1", "1"});
  struct Case {
    std::vector<std::string> names;
    std::vector<std::string> shown;
  };
  const Case kCases[] = {
      {{"fire"}, {"Fireball", "Bonfire"}},
      {{"GOB.CRD"}, {"Goblin King"}},
      {{"elf.crd", "FIRE"}, {"Fireball", "Bonfire", "Elvish Scout"}},
      {{"king", "Goblin", "gob.crd"}, {"Goblin King"}},
  };
  const std::vector<std::string> all = {"Fireball", "Bonfire", "Goblin King", "Elvish Scout"};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.names[0]);
    PrintRun run = Print(c.names);
    ASSERT_EQ(run.status, 0) << run.err;
    std::string text = PdfText("CARDS.pdf", 1);
    EXPECT_TRUE(InOrder(text, c.shown)) << text;
    for (const std::string& name : all) {
      size_t count = 0;
      for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
        ++count;
      }
      bool wanted = std::find(c.shown.begin(), c.shown.end(), name) != c.shown.end();
      EXPECT_EQ(count, wanted ? 1u : 0u) << name << "\n" << text;
    }
  }
  // A NAME that picks nothing is an error; the others are still printed.
  PrintRun run = Print({"dragon", "gob"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "velloran: no card called dragon was found\n");
  EXPECT_NE(PdfText("CARDS.pdf", 1).find("Goblin King"), std::string::npos);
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
            "velloran: card file gone.crd: not found, skipped\n"
            "velloran: card file short.crd: empty or cut short, skipped\n"
            "velloran: card file empty.crd: empty or cut short, skipped\n"
            "velloran: card file bad[1].crd: not a valid file name, skipped\n");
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
      {"", "velloran: no cards in this folder\n"},
      {"\x1a", "velloran: no cards in this folder\n"},
      {"only.crd\r\n", "velloran: no cards in this folder\n"},
      {"gone.crd\r\nGone                  - Land\r\n",
       "velloran: card file gone.crd: not found, skipped\nvelloran: no card to print\n"},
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

// A card with every slot at its widest: the whole name in the title bar, all twelve lines of 70
// characters inside the text box, the power/toughness in its box.
TEST_F(PrintTest, WidestSlotsFitTheFace) {
  std::vector<std::string> lines = {"S", std::string(30, 'W'), "BRGWU123", "Goblin Shamanes", "99",
                                    "99"};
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
  ASSERT_EQ(run.status, 0) << run.err;
  Point origin = CardOrigin(Paper::kA4, 0);
  std::string text = PdfAreaText("CARDS.pdf", 1, origin.x, origin.y, kCardWidth, kCardHeight);
  EXPECT_TRUE(InOrder(text, {std::string(30, 'W'), "BRGWU123", "Summon Goblin Shamanes"})) << text;
  std::vector<std::string> tokens;
  for (int n = 1; n <= 12; ++n) {
    char tag[8];
    std::snprintf(tag, sizeof tag, "%02d", n);
    tokens.push_back(std::string("s") + tag);
    tokens.push_back(std::string("end") + tag + ".");
  }
  tokens.push_back("99/99");
  EXPECT_TRUE(InOrder(text, tokens)) << text;
  WordBox name, cost, last;
  ASSERT_TRUE(FindWord("CARDS.pdf", 1, std::string(30, 'W'), &name));
  ASSERT_TRUE(FindWord("CARDS.pdf", 1, "BRGWU123", &cost));
  EXPECT_LT(name.x_max, cost.x_min);
  EXPECT_LT(cost.x_max, origin.x + kCardWidth - 3 * kMm);
  ASSERT_TRUE(FindWord("CARDS.pdf", 1, "end12.", &last));
  EXPECT_LT(last.y_max, origin.y + kCardHeight - 8.5 * kMm);  // the text box's foot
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
  PutBytes("EVIL.CRD", "SO\r\n\x1b[2J\x1b]0;pwned\x07" + huge + std::string("\r\n1R\0\0R\r\n", 10) +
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
  Point origin = CardOrigin(Paper::kA4, 0);
  std::string text = PdfAreaText("CARDS.pdf", 1, origin.x, origin.y, kCardWidth, kCardHeight);
  EXPECT_TRUE(InOrder(text, {"←[2J←]0;pwned•AAA", "1RR", "←[31mredtext", "EVIL.CRD"})) << text;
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
      {"nofolder/x.pdf", "velloran: cannot write nofolder/x.pdf: "},
      {"taken", "velloran: cannot write taken: not a regular file"},
      {"notes.pdf", "velloran: cannot write notes.pdf: not a regular file"},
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
  for (const char* output : {"CARDS.IDX", "cards.idx", "A.CRD", "link.pdf"}) {
    SCOPED_TRACE(output);
    std::string index = Bytes("CARDS.IDX");
    std::string card = Bytes("A.CRD");
    PrintRun run = Print({"-o", output});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "velloran: will not write over " + std::string(output) + ": it holds cards\n");
    EXPECT_EQ(Bytes("CARDS.IDX"), index);
    EXPECT_EQ(Bytes("A.CRD"), card);
  }
  // A good output replaces the old file whole.
  PutBytes("old.pdf", "old");
  ASSERT_EQ(Print({"-o", "old.pdf"}).status, 0);
  EXPECT_EQ(PdfPages("old.pdf"), 1);
}

// A bad command line: the reason and a pointer to --help on stderr, status 2, nothing read or
// written. --help: the usage on stdout in 80 columns, status 0, with or without cards.
TEST_F(PrintTest, CommandLine) {
  const std::vector<std::string> kBad[] = {
      {"--bogus"}, {"-x"}, {"--paper"}, {"--paper", "a5"}, {"-o"}, {"--png="}, {"--output="},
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
    EXPECT_EQ(run.out.rfind("Usage: velloran print [-o FILE.pdf] [--paper a4|letter]", 0), 0u);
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
    CardTypeCode type;
  };
  for (const Case& c : {Case{"shots/FIRE.CRD.png", CardTypeCode::kSO},
                        Case{"shots/GOB.CRD.png", CardTypeCode::kS}}) {
    SCOPED_TRACE(c.file);
    cairo_surface_t* png = cairo_image_surface_create_from_png(c.file.c_str());
    ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(png), 744);    // 63 mm at 300 dpi
    EXPECT_EQ(cairo_image_surface_get_height(png), 1039);  // 88 mm
    const unsigned char* data = cairo_image_surface_get_data(png);
    const uint32_t pixel = *reinterpret_cast<const uint32_t*>(
        data + 520 * cairo_image_surface_get_stride(png) + 18 * 4);
    Rgb want = FrameColor(c.type);
    EXPECT_NEAR((pixel >> 16) & 0xff, want.r * 255, 3);
    EXPECT_NEAR((pixel >> 8) & 0xff, want.g * 255, 3);
    EXPECT_NEAR(pixel & 0xff, want.b * 255, 3);
    cairo_surface_destroy(png);
  }
  run = Print({"--png", "shots", "-o", "both.pdf", "fire"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(PdfPages("both.pdf"), 1);
  run = Print({"--png", "fire.crd"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err.rfind("velloran: cannot use folder fire.crd: ", 0), 0u) << run.err;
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
  EXPECT_EQ(PdfPages("CARDS.pdf"), (kProgressFrom + kCardsPerPage - 1) / kCardsPerPage);

  int master, slave;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  std::FILE* terminal = ::fdopen(slave, "w");
  PrintRun to_terminal = Print({"-o", "t.pdf"}, terminal);
  std::fclose(terminal);
  std::string shown;
  char buffer[4096];
  for (ssize_t got; (got = ::read(master, buffer, sizeof buffer)) > 0;) shown.append(buffer, got);
  ::close(master);
  EXPECT_EQ(to_terminal.status, 0);
  std::string last =
      "Rendering " + std::to_string(kProgressFrom) + "/" + std::to_string(kProgressFrom) + " cards";
  EXPECT_TRUE(InOrder(shown, {"\rRendering 50/", "\r" + last})) << shown;
  EXPECT_EQ(shown.find('\x1b'), std::string::npos);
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

}  // namespace
}  // namespace velloran::print

// What a playtester and a print shop check of a print: the text of real cards set with its words
// apart and its keyword lines kept (read back with pdftotext), the cards shrunk or cut named on
// the log, card numbers that stay, art turned as the photo was taken and framed as asked, damaged
// art never embedded, cut marks measured on 300 dpi renders, and qpdf --check on every layout.
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "print/card_face.h"
#include "print/image_testing.h"
#include "print/pdf_tools_testing.h"
#include "print/print_run_testing.h"
#include "print/sheet.h"
#include "testing/scratch_folder_testing.h"

namespace velloran::print {
namespace {

using files::testing::Bytes;
using files::testing::PutBytes;
using testing::AddCard;
using testing::CommandOutput;
using testing::InOrder;
using testing::PdfAreaText;
using testing::PdfText;
using testing::Print;
using testing::PrintRun;

constexpr double kMm = kPointsPerMm;

using ShopTest = files::testing::ScratchFolder;

// The lines of text, each trimmed, without the empty ones.
std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos) continue;
    lines.push_back(line.substr(start, line.find_last_not_of(' ') + 1 - start));
  }
  return lines;
}

bool HasLine(const std::vector<std::string>& lines, const std::string& wanted) {
  for (const std::string& line : lines) {
    if (line == wanted) return true;
  }
  return false;
}

// What a run wrote to the process's own stderr (where GLib and Pango put their messages) while f
// ran.
template <typename F>
std::string ProcessStderrOf(F f) {
  std::fflush(stderr);
  const int saved = ::dup(2);
  std::FILE* capture = std::tmpfile();
  ::dup2(::fileno(capture), 2);
  f();
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  return testing::ReadBack(capture);
}

struct SettingCase {
  const char* file;
  std::vector<std::string> lines;  // the card file's lines
  std::vector<std::string>
      own_lines;                     // lines of the face that stand alone, as pdftotext reads them
  std::vector<std::string> phrases;  // words that must be read apart, in this order
  std::string logged;                // the log's line for the card, or "" for none
};

// Real cards, each printed alone: keyword lines stay lines, sentences flow across the form's
// breaks with their words apart, flavour and attributions keep their dash, and a card whose
// text is smaller than reads well, or cut, is named once, with status 1 for a cut only.
TEST_F(ShopTest, TextSetAsATypesetterWould) {
  const std::vector<std::string> flood = {
      "Whenever a creature comes into play, each player returns a land to",
      "its owner's hand and draws a card from his or her library; then",
      "each player sacrifices a creature unless he or she pays 2 for each",
      "creature he or she controls. Flood deals 1 damage to each attacking",
      "creature and each blocking creature. Players cannot play instants",
      "or interrupts this turn. At the end of turn, each player discards",
      "down to seven cards, then gains 1 life for each card discarded",
      "this way. Any player may pay 1 to prevent the damage Flood deals",
      "to a creature. Flood cannot be countered by spells or abilities",
      "and it cannot be the target of spells or abilities controlled by",
      "opponents. Flood remains in play until the end of the turn after",
      "its controller's next untap step, then it is put on the bottom."};
  std::vector<std::string> flood_card = {"IN", "Flood", "2UU"};
  flood_card.insert(flood_card.end(), flood.begin(), flood.end());
  const SettingCase kCases[] = {
      {"WYRM.CRD",
       {"S", "Crag Wyrm", "4RR", "Dragon", "6", "6", "Flying", "Trample",
        "When Crag Wyrm comes into play, each player discards a card."},
       {"Flying", "Trample"},
       {"When Crag Wyrm comes into", "play, each player discards a card."},
       ""},
      {"LORD.CRD",
       {"S", "Lord of the Pit", "4BBB", "Demon", "7", "7", "Flying, trample",
        "At the beginning of your upkeep,", "Lord of the Pit sacrifices a creature and",
        "Goblin King loses flying."},
       {"Flying, trample"},
       {"At the beginning of your upkeep,", "sacrifices a", "creature and Goblin King loses"},
       ""},
      {"SHIVAN.CRD",
       {"S", "Shivan Dragon", "4RR", "Dragon", "5", "5", "Flying", "R: +1/+0 until end of turn."},
       {"Flying", "R: +1/+0 until end of turn."},
       {},
       ""},
      {"SAGE.CRD",
       {"S", "Sage of Velloran", "1U", "Wizard", "1", "1",
        "Banding (Any creatures with banding can attack in a group.)", "\"Wisdom flies on",
        "silent wings.\"", "-- Sage of Velloran"},
       {"\"Wisdom flies on silent wings.\"", "\xe2\x80\x94 Sage of Velloran"},
       {"Banding (Any creatures with", "banding can attack in a group.)"},
       ""},
      {"VORTH.CRD",
       {"S", "Vorthax, Devourer of the Deeps", "5UUBBRG", "Leviathan", "9", "9", "Trample"},
       {"Trample"},
       {"Vorthax, Devourer of", "the Deeps"},
       ""},
      {"FLOOD.CRD",
       flood_card,
       {},
       {"Whenever a creature comes into play, each player"},
       "FLOOD.CRD: rules text cut to fit"},
  };
  for (const SettingCase& c : kCases) {
    SCOPED_TRACE(c.file);
    AddCard(c.file, c.lines);
    PrintRun run = Print({"-o", "one.pdf", c.file});
    EXPECT_EQ(run.err, c.logged.empty() ? "" : "velloran print: " + c.logged + "\n");
    EXPECT_EQ(run.status, c.logged.find("cut") != std::string::npos ? 1 : 0);
    const Point at = CardOrigin(LayoutFor(Paper::kA4, 0, -1), 0);
    const std::string text = PdfAreaText("one.pdf", 1, at.x, at.y, kCardWidth, kCardHeight);
    const std::vector<std::string> lines = LinesOf(text);
    for (const std::string& own : c.own_lines)
      EXPECT_TRUE(HasLine(lines, own)) << own << "\n" << text;
    EXPECT_TRUE(InOrder(text, c.phrases)) << text;
  }
  // A 12-line card prints at least at 6 pt: its lines as long as at 6 pt, not a tiny run of text.
  const std::string text = PdfText("one.pdf", 1);
  EXPECT_NE(text.find("returns a land to its owner's hand and"), std::string::npos) << text;
  // Shrunk below 7 pt but whole: named, status 0.
  std::vector<std::string> dense = {"S", "Crag Wyrm", "4RR",    "Dragon",
                                    "6", "6",         "Flying", "Trample"};
  for (size_t i = 0; i < 5; ++i) dense.push_back(flood[i]);
  AddCard("DENSE.CRD", dense);
  PrintRun run = Print({"-o", "dense.pdf", "DENSE.CRD", "DENSE.CRD:2"});
  EXPECT_EQ(run.status, 0);
  ASSERT_EQ(run.err.rfind("velloran print: DENSE.CRD: rules text shrunk to 6", 0), 0u) << run.err;
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;  // once, for three copies
}

// Reminder text is set in italics: its page uses an oblique face though the card has no flavour.
TEST_F(ShopTest, ReminderTextInItalics) {
  AddCard("PLAIN.CRD", {"S", "Knight", "1W", "Knight", "2", "2", "First strike"});
  AddCard("BAND.CRD", {"S", "Knight", "1W", "Knight", "2", "2",
                       "Banding (Any creatures with banding can attack in a group.)"});
  ASSERT_EQ(Print({"-o", "plain.pdf", "PLAIN.CRD"}).status, 0);
  ASSERT_EQ(Print({"-o", "band.pdf", "BAND.CRD"}).status, 0);
  EXPECT_EQ(CommandOutput("pdffonts plain.pdf").find("Oblique"), std::string::npos);
  EXPECT_NE(CommandOutput("pdffonts band.pdf").find("Oblique"), std::string::npos);
}

// A card's number is its place in the set: the same in every print, deck or not, on every copy;
// a card added at the end leaves the others' numbers alone.
TEST_F(ShopTest, ACardKeepsItsNumber) {
  AddCard("A.CRD", {"L", "Alpha Grove", ""});
  AddCard("B.CRD", {"L", "Beta Grove", ""});
  AddCard("C.CRD", {"L", "Gamma Grove", ""});
  testing::AddToIndex("B.CRD", "Beta Grove");  // saved again: still the second card
  ASSERT_EQ(Print({"-o", "all.pdf"}).status, 0);
  EXPECT_TRUE(InOrder(PdfText("all.pdf", 1), {"1/3", "2/3", "3/3"}));
  PutBytes("deck.txt", "2 Gamma Grove\n1 A.CRD\n");
  ASSERT_EQ(Print({"-o", "deck.pdf", "--deck", "deck.txt"}).status, 0);
  EXPECT_TRUE(InOrder(PdfText("deck.pdf", 1), {"3/3 C.CRD", "3/3 C.CRD", "1/3 A.CRD"}))
      << PdfText("deck.pdf", 1);
  AddCard("D.CRD", {"L", "Delta Grove", ""});
  ASSERT_EQ(Print({"-o", "later.pdf", "C.CRD"}).status, 0);
  EXPECT_NE(PdfText("later.pdf", 1).find("3/4 C.CRD"), std::string::npos);
}

// A JPEG holding an EXIF orientation: APP1 "Exif" with one directory entry, right after SOI.
std::string WithOrientation(const std::string& jpeg, int orientation, bool intel = false) {
  std::string exif(
      "\xff\xe1\x00\x22"
      "Exif\0\0"
      "MM\x00\x2a\x00\x00\x00\x08"
      "\x00\x01"
      "\x01\x12\x00\x03\x00\x00\x00\x01\x00\x00\x00\x00"
      "\x00\x00\x00\x00",
      36);
  exif[4 + 6 + 8 + 2 + 9] = static_cast<char>(orientation);
  if (intel) {
    // The same directory in little-endian order.
    exif.replace(10, 8, std::string("II\x2a\x00\x08\x00\x00\x00", 8));
    exif.replace(18, 2, std::string("\x01\x00", 2));
    exif.replace(20, 10, std::string("\x12\x01\x03\x00\x01\x00\x00\x00\x00\x00", 10));
    exif[28] = static_cast<char>(orientation);
  }
  return jpeg.substr(0, 2) + exif + jpeg.substr(2);
}

// A 400 x 200 JPEG, red on its left half and blue on its right.
std::string HalvesJpeg() {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 400, 200);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 0.9, 0.1, 0.1);
  cairo_rectangle(cr, 0, 0, 200, 200);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0.1, 0.1, 0.9);
  cairo_rectangle(cr, 200, 0, 200, 200);
  cairo_fill(cr);
  cairo_destroy(cr);
  std::string bytes;
  EXPECT_EQ(JpegOf(surface, 72, &bytes), "");
  cairo_surface_destroy(surface);
  return bytes;
}

struct Colour {
  int r = 0, g = 0, b = 0;
  bool Red() const { return r > 150 && b < 60; }
  bool Blue() const { return b > 150 && r < 60; }
};

// The colour at a fraction of the first card's art window on page 1 of pdf, at 100 dpi.
Colour ArtAt(const std::string& pdf, double fx, double fy) {
  const Point at = CardOrigin(LayoutFor(Paper::kA4, 0, -1), 0);
  const Box art = Geometry().art;
  testing::Image page = testing::RenderPage(pdf, 1, 100);
  Colour c;
  EXPECT_TRUE(page.At(at.x + art.x + art.w * fx, at.y + art.y + art.h * fy, 100, &c.r, &c.g, &c.b));
  return c;
}

// A phone photo turned by its EXIF orientation (6: a quarter turn clockwise) prints upright: the
// left half, red, becomes the top. --art-anchor picks the part of the tall picture the window
// keeps, --art-fit fit shows it whole between bars.
TEST_F(ShopTest, ArtAsThePhotoWasTaken) {
  AddCard("PHOTO.CRD", {"L", "Photo Grove", ""});
  PutBytes("PHOTO.JPG", WithOrientation(HalvesJpeg(), 6));
  PrintRun run = Print({"-o", "centre.pdf"});
  // 200 pixels across 57 mm of window: soft, and named, but printed.
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.err.find("PHOTO.JPG of card file PHOTO.CRD: 200 x 400 pixels print at 89 ppi"),
            std::string::npos)
      << run.err;
  EXPECT_TRUE(ArtAt("centre.pdf", 0.5, 0.1).Red());
  EXPECT_TRUE(ArtAt("centre.pdf", 0.5, 0.9).Blue());
  EXPECT_TRUE(ArtAt("centre.pdf", 0.05, 0.1).Red());  // filled: no bars at the sides
  ASSERT_EQ(Print({"-o", "top.pdf", "--art-anchor", "top"}).status, 0);
  EXPECT_TRUE(ArtAt("top.pdf", 0.5, 0.9).Red());
  ASSERT_EQ(Print({"-o", "bottom.pdf", "--art-anchor", "bottom"}).status, 0);
  EXPECT_TRUE(ArtAt("bottom.pdf", 0.5, 0.1).Blue());
  ASSERT_EQ(Print({"-o", "fit.pdf", "--art-fit", "fit"}).status, 0);
  EXPECT_TRUE(ArtAt("fit.pdf", 0.5, 0.05).Red());
  EXPECT_TRUE(ArtAt("fit.pdf", 0.5, 0.95).Blue());
  const Colour bar = ArtAt("fit.pdf", 0.05, 0.5);
  EXPECT_FALSE(bar.Red() || bar.Blue()) << bar.r << "," << bar.g << "," << bar.b;
  // The other turns, in either byte order: 8 a quarter turn the other way (red at the bottom), 3 a
  // half turn (red at the right).
  PutBytes("PHOTO.JPG", WithOrientation(HalvesJpeg(), 8, true));
  ASSERT_EQ(Print({"-o", "eight.pdf"}).status, 0);
  EXPECT_TRUE(ArtAt("eight.pdf", 0.5, 0.9).Red());
  EXPECT_TRUE(ArtAt("eight.pdf", 0.5, 0.1).Blue());
  PutBytes("PHOTO.JPG", WithOrientation(HalvesJpeg(), 3));
  ASSERT_EQ(Print({"-o", "three.pdf"}).status, 0);
  EXPECT_TRUE(ArtAt("three.pdf", 0.9, 0.5).Red());
  EXPECT_TRUE(ArtAt("three.pdf", 0.1, 0.5).Blue());
  // Without the EXIF turn: red at the left, blue at the right.
  PutBytes("PHOTO.JPG", HalvesJpeg());
  ASSERT_EQ(Print({"-o", "flat.pdf"}).status, 0);
  EXPECT_TRUE(ArtAt("flat.pdf", 0.1, 0.5).Red());
  EXPECT_TRUE(ArtAt("flat.pdf", 0.9, 0.5).Blue());
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"--art-fit", "stretch"}, {"--art-anchor", "left"}}) {
    EXPECT_EQ(Print(bad).status, 2) << bad[0];
  }
}

// A truncated JPEG or PNG is named and never embedded: its card prints with an empty art window,
// the PDF passes qpdf, and the status is 1. A missing --art folder is a bad command line.
TEST_F(ShopTest, DamagedArtIsNeverEmbedded) {
  AddCard("CUT.CRD", {"L", "Cut Grove", ""});
  AddCard("HALF.CRD", {"L", "Half Grove", ""});
  const std::string jpeg = testing::MakeJpeg(600, 400, 0.8, 0.2, 0.1);
  PutBytes("CUT.JPG", jpeg.substr(0, jpeg.size() / 2));
  const std::string png = testing::MakePng(600, 400, 0.8, 0.2, 0.1);
  PutBytes("HALF.PNG", png.substr(0, png.size() / 2));
  PrintRun run = Print({});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "velloran print: art CUT.JPG of card file CUT.CRD: a broken JPEG image (Premature "
            "end of JPEG file); printed without it\n"
            "velloran print: art HALF.PNG of card file HALF.CRD: a broken PNG image; printed "
            "without it\n");
  EXPECT_EQ(CommandOutput("pdfimages -list CARDS.pdf | tail -n +3"), "");
  EXPECT_NE(
      CommandOutput("qpdf --check CARDS.pdf 2>&1").find("No syntax or stream encoding errors"),
      std::string::npos);
  const Colour wash = ArtAt("CARDS.pdf", 0.5, 0.5);
  EXPECT_GT(wash.r + wash.g + wash.b, 450);

  ::unlink("CARDS.pdf");
  run = Print({"--art", "nosuch"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "velloran print: no art folder nosuch\nTry 'velloran print --help'.\n");
  EXPECT_FALSE(std::filesystem::exists("CARDS.pdf"));
}

// Every layout passes qpdf --check without a warning (cairo names a picture drawn twice twice),
// and no run makes GLib or Pango say a word. --backs asks for long-edge duplex; --duplex-offset
// moves the backs; --deck-sheet writes PNG or JPEG by the name, and refuses another name.
TEST_F(ShopTest, PreflightClean) {
  for (int i = 0; i < 10; ++i) {
    AddCard("C" + std::to_string(i) + ".CRD",
            {"S", "Knight " + std::to_string(i), "1W", "Knight", "2", "2", "First strike"});
  }
  PutBytes("C0.PNG", testing::MakePng(400, 300, 0.2, 0.5, 0.8));
  ASSERT_EQ(::symlink("C0.PNG", "C1.PNG"), 0);
  PutBytes("C2.JPG", testing::MakeJpeg(400, 300, 0.8, 0.5, 0.2));
  ASSERT_EQ(::symlink("C2.JPG", "C3.JPG"), 0);
  PutBytes("back.jpg", testing::MakeJpeg(400, 560, 0.3, 0.2, 0.5));
  const std::vector<std::vector<std::string>> kLayouts = {
      {},
      {"--paper", "letter"},
      {"--bleed", "3"},
      {"--bleed", "3", "--gap", "0"},
      {"--paper", "letter", "--bleed", "1", "--gap", "0"},
      {"--paper", "letter", "--bleed", "3"},
      {"--backs"},
      {"--backs", "--back", "back.jpg", "--bleed", "2", "--duplex-offset", "1.5,-1"},
      {"C0.CRD:3", "C2.CRD:3", "C1.CRD"},
  };
  for (const std::vector<std::string>& layout : kLayouts) {
    std::string shown;
    for (const std::string& arg : layout) shown += arg + " ";
    SCOPED_TRACE(shown);
    PrintRun run;
    const std::string process_err = ProcessStderrOf([&] { run = Print(layout); });
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(process_err, "");
    const std::string check = CommandOutput("qpdf --check CARDS.pdf 2>&1");
    EXPECT_NE(check.find("No syntax or stream encoding errors found"), std::string::npos) << check;
    EXPECT_EQ(check.find("WARNING"), std::string::npos) << check;
    const bool backs = shown.find("--backs") != std::string::npos;
    EXPECT_EQ(Bytes("CARDS.pdf").find("/Duplex /DuplexFlipLongEdge") != std::string::npos, backs);
  }
  // The backs of page 2 moved 1.5 mm right and 1 mm up against those of --backs alone.
  ASSERT_EQ(Print({"-o", "still.pdf", "--backs"}).status, 0);
  ASSERT_EQ(Print({"-o", "moved.pdf", "--backs", "--duplex-offset", "1.5,-1"}).status, 0);
  auto first_ink = [](const std::string& pdf, bool across) {
    testing::Image page = testing::RenderPage(pdf, 2, 300);
    const Layout layout = LayoutFor(Paper::kA4, 0, -1);
    const double along = (across ? layout.top : layout.left) + 20 * kMm;
    for (double d = 0; d < 200; d += 72.0 / 300) {
      int r, g, b;
      if (page.At(across ? d : along, across ? along : d, 300, &r, &g, &b) && r + g + b < 600) {
        return d;
      }
    }
    return -1.0;
  };
  EXPECT_NEAR(first_ink("moved.pdf", true) - first_ink("still.pdf", true), 1.5 * kMm, 0.5);
  EXPECT_NEAR(first_ink("moved.pdf", false) - first_ink("still.pdf", false), -1 * kMm, 0.5);
  EXPECT_EQ(Print({"--duplex-offset", "11,0"}).status, 2);
  EXPECT_EQ(Print({"--duplex-offset", "1"}).status, 2);

  ASSERT_EQ(Print({"--deck-sheet", "deck.jpg"}).status, 0);
  EXPECT_EQ(Bytes("deck.jpg").rfind("\xff\xd8\xff", 0), 0u);
  ASSERT_EQ(Print({"--deck-sheet", "deck.PNG"}).status, 0);
  EXPECT_EQ(Bytes("deck.PNG").rfind("\x89PNG", 0), 0u);
  PrintRun run = Print({"--deck-sheet", "deck.gif"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(
      run.err.rfind("velloran print: a deck sheet is a .png or a .jpg file, not 'deck.gif'", 0), 0u)
      << run.err;
  EXPECT_FALSE(std::filesystem::exists("deck.gif"));
}

// Cut marks measured on 300 dpi renders of light cards: along every cut, at both of its ends, a
// dark line at least 3 mm long between the printable margin and 5 mm into the grid; and no ink
// at all within 6.35 mm of the paper's edges. On A4 and Letter, both with a bleed and no gap.
TEST_F(ShopTest, MarksACutterCanUse) {
  for (int i = 0; i < 9; ++i) {
    AddCard("W" + std::to_string(i) + ".CRD", {"IN", "Ward " + std::to_string(i), "W"});
  }
  struct Case {
    Paper paper;
    double bleed_mm;
    double gap_mm;
  };
  const Case kCases[] = {
      {Paper::kA4, 0, -1}, {Paper::kLetter, 0, -1}, {Paper::kA4, 3, 0}, {Paper::kLetter, 1.3, 0}};
  const int dpi = 300;
  const double pixel = 72.0 / dpi;
  for (const Case& c : kCases) {
    const Layout layout = LayoutFor(c.paper, c.bleed_mm, c.gap_mm);
    SCOPED_TRACE(std::to_string(layout.page.width) + " bleed " + std::to_string(c.bleed_mm));
    char bleed[16], gap[16];
    std::snprintf(bleed, sizeof bleed, "%g", c.bleed_mm);
    std::snprintf(gap, sizeof gap, "%g", c.gap_mm < 0 ? 2 * c.bleed_mm : c.gap_mm);
    PrintRun run;
    const std::string process_err = ProcessStderrOf([&] {
      run = Print(
          {"--paper", c.paper == Paper::kA4 ? "a4" : "letter", "--bleed", bleed, "--gap", gap});
    });
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(process_err, "");
    testing::Image page = testing::RenderPage("CARDS.pdf", 1, dpi);
    auto darkness = [&](double x, double y) {
      int r = 255, g = 255, b = 255;
      page.At(x, y, dpi, &r, &g, &b);
      return r + g + b;
    };
    // The darkest of the pixels across a line at x (or y), as a thin line falls between two.
    auto dark_on = [&](bool vertical, double at, double along) {
      int darkest = 765;
      for (double d = -pixel; d <= pixel; d += pixel) {
        darkest = std::min(darkest, vertical ? darkness(at + d, along) : darkness(along, at + d));
      }
      return darkest < 384;
    };
    // The longest dark run along a cut from the margin to 5 mm into the grid, at one end.
    auto longest = [&](bool vertical, double at, double edge, int outward) {
      double best = 0, run_length = 0;
      const double from = outward < 0 ? kPrintableMargin : edge - 5 * kMm;
      const double to =
          outward < 0 ? edge + 5 * kMm
                      : (vertical ? layout.page.height : layout.page.width) - kPrintableMargin;
      for (double d = from; d <= to; d += pixel) {
        run_length = dark_on(vertical, at, d) ? run_length + pixel : 0;
        best = std::max(best, run_length);
      }
      return best;
    };
    std::vector<double> xs, ys;
    for (int col = 0; col <= layout.columns; ++col) {
      xs.push_back(layout.left + col * (kCardWidth + layout.gap) - (col > 0 ? layout.gap : 0));
    }
    for (int row = 0; row <= layout.rows; ++row) {
      ys.push_back(layout.top + row * (kCardHeight + layout.gap) - (row > 0 ? layout.gap : 0));
    }
    const double top = layout.top, bottom = layout.top + layout.GridHeight();
    const double left = layout.left, right = layout.left + layout.GridWidth();
    for (double x : xs) {
      EXPECT_GE(longest(true, x, top, -1), 3 * kMm) << "top end of the cut at x " << x;
      EXPECT_GE(longest(true, x, bottom, 1), 3 * kMm) << "bottom end of the cut at x " << x;
    }
    for (double y : ys) {
      EXPECT_GE(longest(false, y, left, -1), 3 * kMm) << "left end of the cut at y " << y;
      EXPECT_GE(longest(false, y, right, 1), 3 * kMm) << "right end of the cut at y " << y;
    }
    int ink_in_margin = 0;
    const int margin = static_cast<int>(kPrintableMargin * dpi / 72) - 1;
    for (int y = 0; y < page.height; y += 2) {
      for (int x = 0; x < page.width; x += (y < margin || y >= page.height - margin) ? 2 : 1) {
        if (x >= margin && x < page.width - margin && y >= margin && y < page.height - margin) {
          x = page.width - margin - 1;
          continue;
        }
        if (darkness(x * pixel, y * pixel) < 750) ++ink_in_margin;
      }
    }
    EXPECT_EQ(ink_in_margin, 0);
  }
  // A bleed that does not fit is refused, with the largest that does.
  PrintRun run = Print({"--paper", "letter", "--bleed", "2", "--gap", "0"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err.rfind("velloran print: a bleed of 2 mm does not fit Letter paper", 0), 0u)
      << run.err;
  EXPECT_NE(run.err.find("the largest that fits is 1.3 mm"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace velloran::print

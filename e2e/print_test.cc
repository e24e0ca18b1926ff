// velloran print through the real binaries: cards typed and saved with the interactive program in
// a pseudo-terminal, then `velloran print` run in that folder (the interactive binary starting
// velloran-print), the PDF read back with poppler's tools, and the terminal never sent a byte.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/card_steps_testing.h"
#include "e2e/pty_session.h"
#include "print/pdf_tools_testing.h"

namespace velloran::e2e {
namespace {

using print::testing::InOrder;
using print::testing::PdfPages;
using print::testing::PdfPageSize;
using print::testing::PdfText;

// From the menu: C, then each (key to reach a field, text) from the name field on, then PgDn to
// the file name and Ctrl+S; back at the menu.
void SaveCard(PtySession& s,
              const std::vector<std::pair<std::string_view, std::string_view>>& fields,
              std::string_view file_name) {
  s.Send("c");
  ASSERT_TRUE(s.WaitForText(1, 1, "Create Card")) << s.ScreenText();
  ASSERT_TRUE(s.WaitUntil([&] { return s.CursorRow() == 3 && s.CursorCol() == 15; }));
  for (const auto& [key, text] : fields) {
    if (!key.empty()) s.SendKeys({key});
    Type(s, text);
  }
  s.SendKeys({kPgDn});
  Type(s, file_name);
  s.SendKeys({kCtrlS});
  ASSERT_TRUE(s.WaitForText(1, 1, kMenuTitle)) << s.ScreenText();
}

TEST(PrintE2eTest, CardsSavedInTheProgramArePrinted) {
  TempDir folder;
  {
    PtyOptions options;
    options.dir = folder.path();
    PtySession s(options);
    ASSERT_TRUE(s.WaitForText(1, 1, kMenuTitle)) << s.ScreenText();
    SaveCard(s,
             {{"", "Fireball"}, {kTab, "1r"}, {kTab, "so"}, {kPgDn, ""}, {kUp, "Deals 3 damage."}},
             "fire.crd");
    SaveCard(s,
             {{"", "Goblin King"},
              {kTab, "2rr"},
              {kTab, "s"},
              {kTab, "Goblin"},
              {kTab, "2"},
              {kTab, "3"},
              {kTab, ""},
              {kTab, "Other Goblins get +1/+1."}},
             "gob.crd");
    s.Send("q");
    ASSERT_TRUE(s.WaitForExit().Is(0));
  }

  PtyOptions options;
  options.dir = folder.path();
  options.args = {"print", "--paper", "letter"};
  PtySession run(options);
  ExitStatus status = run.WaitForExit(Millis{30000});
  EXPECT_TRUE(status.Is(0)) << status.Describe() << "\n" << run.RawOutput();
  // Two cards: no progress line, no message, and never an escape sequence.
  EXPECT_EQ(run.RawOutput(), "");
  const std::string pdf = folder.File("CARDS.pdf");
  EXPECT_EQ(PdfPages(pdf), 1);
  EXPECT_EQ(PdfPageSize(pdf), "612 x 792");
  std::string text = PdfText(pdf, 1);
  EXPECT_TRUE(InOrder(text, {"Fireball", "1", "R", "Goblin King", "2", "R", "R"})) << text;
  // On paper the word is spelled right; the form and the index keep their own.
  EXPECT_TRUE(InOrder(text, {"Sorcery", "Summon Goblin"})) << text;
  EXPECT_NE(ReadFile(folder.File("CARDS.IDX")).find("Socery"), std::string::npos);
  EXPECT_TRUE(InOrder(text, {"Deals 3 damage.", "Other Goblins get +1/+1."})) << text;
  EXPECT_TRUE(InOrder(text, {"1/2", "fire.crd", "2/2", "gob.crd", "2/3"})) << text;
}

// The command line reaches velloran-print whole; its usage errors are its own.
TEST(PrintE2eTest, ArgumentsAndStatusPassThrough) {
  PlainRun help = RunWithoutTerminal({"print", "--help"});
  EXPECT_TRUE(help.status.Is(0)) << help.status.Describe();
  EXPECT_EQ(help.out.rfind("Usage: velloran print ", 0), 0u) << help.out;
  PlainRun bad = RunWithoutTerminal({"print", "--paper", "a3"});
  EXPECT_TRUE(bad.status.Is(2)) << bad.status.Describe();
  EXPECT_EQ(bad.err,
            "velloran print: unknown paper 'a3' (a4 or letter)\n"
            "Try 'velloran print --help'.\n");
  PlainRun empty = RunWithoutTerminal({"print"});
  EXPECT_TRUE(empty.status.Is(1)) << empty.status.Describe();
  EXPECT_EQ(empty.err, "velloran print: no cards in this folder\n");
  PlainRun blank = RunWithoutTerminal({"print", ""});
  EXPECT_TRUE(blank.status.Is(2)) << blank.status.Describe();
}

// A velloran without its printer beside it, and none installed, says so.
TEST(PrintE2eTest, MissingPrinterIsReported) {
  if (std::filesystem::exists(std::string(VELLORAN_LIBEXEC_DIR) + "/velloran-print")) {
    GTEST_SKIP() << "velloran-print is installed";
  }
  TempDir alone;
  std::string binary = alone.File("velloran");
  std::filesystem::copy_file(VelloranBinary(), binary);
  std::filesystem::permissions(binary, std::filesystem::perms::owner_all);
  PlainRun run = RunWithoutTerminal({"print"}, "/dev/null", binary);
  EXPECT_TRUE(run.status.Is(1)) << run.status.Describe();
  EXPECT_EQ(run.err, "velloran print: printing is not installed\n");
}

// The commands of the README's printing section, run through the interactive binary in a copy of
// the shipped sample folder, each as the README says: every one succeeds and makes what it says.
TEST(PrintE2eTest, ReadmeCommandsWorkOnTheSampleFolder) {
  TempDir folder;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::string(VELLORAN_SOURCE_DIR) + "/examples")) {
    std::filesystem::copy_file(entry.path(), folder.File(entry.path().filename().string()));
  }
  struct Command {
    std::vector<std::string> args;
    std::string made;
  };
  const Command kCommands[] = {
      {{"print"}, "CARDS.pdf"},
      {{"print", "-o", "goblins.pdf", "goblin:4", "fire"}, "goblins.pdf"},
      {{"print", "--deck", "DECK.TXT", "--backs", "-o", "deck.pdf"}, "deck.pdf"},
      {{"print", "--bleed", "3", "--gap", "0", "-o", "shop.pdf"}, "shop.pdf"},
      {{"print", "--png", "shots", "fireball.crd"}, "shots/FIREBALL.CRD.png"},
      {{"print", "--deck-sheet", "deck.png", "--deck", "DECK.TXT"}, "deck.png"},
  };
  for (const Command& c : kCommands) {
    SCOPED_TRACE(c.made);
    PtyOptions options;
    options.dir = folder.path();
    options.args = c.args;
    PtySession run(options);
    ExitStatus status = run.WaitForExit(Millis{30000});
    EXPECT_TRUE(status.Is(0)) << status.Describe() << "\n" << run.RawOutput();
    EXPECT_EQ(run.RawOutput(), "");  // no message, no progress, no escape sequence
    EXPECT_TRUE(std::filesystem::is_regular_file(folder.File(c.made)));
  }
  const std::string cards = folder.File("CARDS.pdf");
  const std::string goblins = folder.File("goblins.pdf");
  const std::string deck = folder.File("deck.pdf");
  // Nine cards, the art of three of them, one page; four Goblin Kings and a Fireball (card 1 of
  // the set's nine); the deck list's 19 cards over three pages, each followed by its backs.
  EXPECT_EQ(PdfPages(cards), 1);
  EXPECT_EQ(print::testing::CommandOutput("pdfimages -list '" + cards + "' | grep -c ' image '"),
            "3\n");
  std::string text = PdfText(goblins, 1);
  EXPECT_TRUE(InOrder(
      text, {"Goblin King", "Goblin King", "Goblin King", "Goblin King", "Fireball", "1/9"}))
      << text;
  EXPECT_EQ(PdfPages(deck), 6);
  // Each card keeps its place in the set: the Verdant Groves at the end are the set's third card.
  EXPECT_NE(PdfText(deck, 5).find("3/9 grove.crd"), std::string::npos);
  EXPECT_NE(PdfText(deck, 2).find("VELLORAN"), std::string::npos);
}

}  // namespace
}  // namespace velloran::e2e

// The card set in and out through the real binaries: velloran list, export, import and tidy (the
// interactive binary starting velloran-cards) run in card folders, on a terminal and piped; the
// round trip through CSV and JSON into an empty folder; the refusals of import with their row
// numbers; tidy with duplicates, missing files and a save running at the same time; and the bash
// completion script, loaded into a real bash.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "e2e/card_steps_testing.h"
#include "e2e/pty_session.h"

namespace velloran::e2e {
namespace {

namespace fs = std::filesystem;

struct Ran {
  ExitStatus status;
  std::string out;
  std::string err;
};

// Starts velloran in dir with args, stdin from stdin_path, stdout and stderr into files of
// capture; gives the child's pid.
pid_t Spawn(const std::string& dir, const std::vector<std::string>& args, const TempDir& capture,
            const std::string& stdin_path = "/dev/null", const std::string& name = "run") {
  std::vector<std::string> argv = {VelloranBinary()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> pointers;
  for (std::string& a : argv) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  const std::string out = capture.File(name + ".out");
  const std::string err = capture.File(name + ".err");
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    int in = open(stdin_path.c_str(), O_RDONLY);
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || o < 0 || e < 0 || dup2(in, 0) < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(127);
    if (chdir(dir.c_str()) != 0) _exit(127);
    execv(pointers[0], pointers.data());
    _exit(127);
  }
  return pid;
}

ExitStatus Wait(pid_t pid, Millis timeout = Millis{30000}) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  int wait_status = 0;
  while (waitpid(pid, &wait_status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &wait_status, 0);
      return ExitStatus{};  // still running when the wait gave up
    }
    std::this_thread::sleep_for(Millis{2});
  }
  return StatusFrom(wait_status);
}

// velloran with args in dir, without a terminal.
Ran RunIn(const std::string& dir, const std::vector<std::string>& args,
          const std::string& stdin_path = "/dev/null") {
  TempDir capture;
  Ran ran;
  ran.status = Wait(Spawn(dir, args, capture, stdin_path));
  ran.out = ReadFile(capture.File("run.out"));
  ran.err = ReadFile(capture.File("run.err"));
  return ran;
}

// The bytes of every file in a folder, by name.
std::vector<std::pair<std::string, std::string>> Files(const std::string& dir) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    files.emplace_back(entry.path().filename().string(), ReadFile(entry.path().string()));
  }
  std::sort(files.begin(), files.end());
  return files;
}

void CopyExamples(const std::string& to) {
  for (const auto& entry : fs::directory_iterator(std::string(VELLORAN_SOURCE_DIR) + "/examples")) {
    fs::copy_file(entry.path(), to + "/" + entry.path().filename().string());
  }
}

// A card file's lines and an index record, as the program writes them.
std::string CrLf(const std::vector<std::string>& lines) {
  std::string data;
  for (const std::string& line : lines) data += line + "\r\n";
  return data;
}

std::string Summary(std::string name, const std::string& type) {
  name.resize(name.size() < 20 ? 21 : 20, ' ');
  return name + " - " + type;
}

struct HandCard {
  std::string index_name;  // as typed, in the index
  std::string disk_name;   // the card file's name on disk
  std::vector<std::string> lines;
  std::string type_summary;
};

// A set with every type, code page 437 glyphs, empty fields, text a CSV must quote, and the
// longest value of every field.
std::vector<HandCard> EveryKindOfCard() {
  std::string long_name = "Goblin Warchief of the Red Pks";
  std::vector<std::string> long_lines = {"S", long_name, "WUBRG123", "Goblin Berserkr", "12", "10"};
  for (int n = 1; n <= 12; ++n) {
    std::string line = "Line " + std::to_string(n) + ": \"quoted, with commas\", and more; ";
    line.resize(70, n % 2 ? '=' : '\xC4');
    long_lines.push_back(line);
  }
  return {
      {"art.crd",
       "ART.CRD",
       {"A", "Mirror of \xAB Truth", "3", "Look at the top card, \xC9\xCD\xBB."},
       "Artifact"},
      {"golem.crd",
       "GOLEM.CRD",
       {"AC", "Iron Golem", "4", "3", "4", "Trample"},
       "Artifact Creature"},
      {"FIREBALLCARD", "FIREBALL.CAR", long_lines, "Summon Goblin Berserkr  12/10"},
      {"ward.crd",
       "WARD.CRD",
       {"E", "Ward of Ages", "1W", "Creature", "It cannot be blocked."},
       "Enchant Creature"},
      {"dread.crd",
       "DREAD.CRD",
       {"E", "Aura of Dread", "B", "", "All creatures get -1/-1."},
       "Enchantment"},
      {"grove.crd",
       "GROVE.CRD",
       {"L", "\x90lan Grove", "", "Tap: add \x03\x04\x05\x06 mana \x1b\x7f \xFF", "", "x"},
       "Land"},
      {"blank.crd", "BLANK.CRD", {"I", "", "U", "Counter target spell."}, "Interrupt"},
      {"step.crd", "STEP.CRD", {"IN", "Quick Step", "G"}, "Instant"},
      {"storm.crd",
       "STORM.CRD",
       {"SO", "Fire Storm", "2RR", "3 damage to each creature."},
       "Socery"},
      {"odd.crd", "ODD.CRD", {"CA", "Odd One", "1", "No such type."}, "Unknown"},
  };
}

// Writes the hand-made set into dir, each card saved once.
void WriteEveryKindOfCard(const std::string& dir) {
  std::string index;
  for (HandCard& card : EveryKindOfCard()) {
    // An empty text line is never written: the sample's "" after grove's first text line stands
    // for that, so the file is written without it.
    std::vector<std::string> lines;
    for (size_t i = 0; i < card.lines.size(); ++i) {
      bool text = i >= 3 + (card.lines[0] == "S"    ? 3
                            : card.lines[0] == "AC" ? 2
                            : card.lines[0] == "E"  ? 1
                                                    : 0);
      if (!(text && card.lines[i].empty())) lines.push_back(card.lines[i]);
    }
    WriteFile(dir + "/" + card.disk_name, CrLf(lines));
    index += CrLf({card.index_name, Summary(card.lines[1], card.type_summary)});
  }
  WriteFile(dir + "/CARDS.IDX", index);
}

// --- list ----------------------------------------------------------------------------------

TEST(ListE2eTest, OnATerminalAlignedColumnsPipedTabSeparated) {
  TempDir folder;
  WriteEveryKindOfCard(folder.path());

  Ran piped = RunIn(folder.path(), {"list"});
  EXPECT_TRUE(piped.status.Is(0)) << piped.status.Describe() << piped.err;
  EXPECT_EQ(piped.err, "");
  const std::string long_line =
      "FIREBALLCARD\tGoblin Warchief of the Red Pks\tWUBRG123\tSummon Goblin Berserkr  12/10\n";
  EXPECT_EQ(piped.out,
            "art.crd\tMirror of \xC2\xBD Truth\t3\tArtifact\n"
            "golem.crd\tIron Golem\t4\tArtifact Creature\n" +
                long_line +
                "ward.crd\tWard of Ages\t1W\tEnchant Creature\n"
                "dread.crd\tAura of Dread\tB\tEnchantment\n"
                "grove.crd\t\xC3\x89lan Grove\t\tLand\n"
                "blank.crd\t\tU\tInterrupt\n"
                "step.crd\tQuick Step\tG\tInstant\n"
                "storm.crd\tFire Storm\t2RR\tSocery\n"
                "odd.crd\tOdd One\t1\tUnknown\n");

  PtyOptions options;
  options.dir = folder.path();
  options.args = {"list"};
  options.cols = 120;
  PtySession terminal(options);
  ASSERT_TRUE(terminal.WaitForExit().Is(0)) << terminal.RawOutput();
  terminal.Pump(Millis{50});
  // Columns as wide as their widest entry (the longest name, 30 characters) and two blanks.
  auto row = [](const std::string& file, const std::string& name, const std::string& cost,
                const std::string& type) {
    auto pad = [](const std::string& text, size_t width) {
      size_t length = 0;
      for (char c : text) length += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
      return text + std::string(width - length, ' ');
    };
    return pad(file, 14) + pad(name, 32) + pad(cost, 10) + type;
  };
  EXPECT_EQ(terminal.RowText(1), row("FILE", "NAME", "COST", "TYPE"));
  EXPECT_EQ(terminal.RowText(2), row("art.crd", "Mirror of \xC2\xBD Truth", "3", "Artifact"));
  EXPECT_EQ(terminal.RowText(4), row("FIREBALLCARD", "Goblin Warchief of the Red Pks", "WUBRG123",
                                     "Summon Goblin Berserkr  12/10"));
  EXPECT_EQ(terminal.RowText(8), row("blank.crd", "", "U", "Interrupt"));
  EXPECT_EQ(terminal.RowText(11), row("odd.crd", "Odd One", "1", "Unknown"));
  // Nothing but text and line ends reaches the terminal: no escape byte, no control byte.
  for (char c : terminal.RawOutput()) {
    auto byte = static_cast<unsigned char>(c);
    EXPECT_TRUE(byte >= 32 || c == '\r' || c == '\n') << "byte " << int{byte};
  }
  EXPECT_EQ(terminal.RestoreProblems(), "");
}

// Card text that holds control bytes is shown escaped, in JSON as in the columns.
TEST(ListE2eTest, ControlBytesInACardAreShownEscapedAndJsonHoldsEveryField) {
  TempDir folder;
  WriteFile(folder.File("ESC.CRD"), CrLf({"L", "Evil\x1b]0;pwned\x07\tname\\", "", "text"}));
  WriteFile(folder.File("CARDS.IDX"), CrLf({"esc.crd", Summary("Evil", "Land")}));
  Ran piped = RunIn(folder.path(), {"list"});
  EXPECT_TRUE(piped.status.Is(0)) << piped.err;
  EXPECT_EQ(piped.out, "esc.crd\tEvil\\033]0;pwned\\007\\011name\\\\\t\tLand\n");

  Ran json = RunIn(folder.path(), {"list", "--json"});
  EXPECT_TRUE(json.status.Is(0)) << json.err;
  EXPECT_EQ(json.out.find('\x1b'), std::string::npos);
  nlohmann::json parsed = nlohmann::json::parse(json.out);
  ASSERT_TRUE(parsed.is_array());
  ASSERT_EQ(parsed.size(), 1u);
  EXPECT_EQ(parsed[0].size(), 22u);
  // The picture glyphs of the bytes (a left arrow for 27), as the screen shows them.
  EXPECT_EQ(parsed[0]["name"], "Evil\xE2\x86\x90]0;pwned\xE2\x80\xA2\xE2\x97\x8Bname\\");
  EXPECT_EQ(parsed[0]["file"], "esc.crd");
  EXPECT_EQ(parsed[0]["text1"], "text");
  EXPECT_EQ(parsed[0]["type_words"], "Land");
}

TEST(ListE2eTest, IndexThatCannotBeReadIsStatusOneAndAMissingCardIsNamed) {
  TempDir folder;
  Ran none = RunIn(folder.path(), {"list"});
  EXPECT_TRUE(none.status.Is(0)) << none.err;
  EXPECT_EQ(none.out + none.err, "");

  WriteFile(folder.File("A.CRD"), CrLf({"L", "Land A", ""}));
  // Seven lines count as four records: the readers fail on the eighth.
  WriteFile(folder.File("CARDS.IDX"),
            CrLf({"a.crd", Summary("Land A", "Land"), "gone.crd", Summary("Gone", "Land"), "a.crd",
                  Summary("Land A", "Land"), "half"}));
  Ran cut = RunIn(folder.path(), {"list"});
  EXPECT_TRUE(cut.status.Is(1)) << cut.status.Describe();
  EXPECT_EQ(cut.out, "a.crd\tLand A\t\tLand\n");
  EXPECT_EQ(cut.err,
            "velloran list: CARDS.IDX: its last record is cut short\n"
            "velloran list: card file gone.crd: not found, skipped\n");
  EXPECT_FALSE(FileExistsAt(folder.File("GONE.CRD"))) << "list must not create files";
}

// --- export and import ------------------------------------------------------------------------

// Export, import into an empty folder: the same card files byte for byte, and the same list.
void ExpectRoundTrip(const std::string& original, const std::string& format) {
  SCOPED_TRACE(format);
  TempDir copy;
  const std::string table = copy.File("table." + format);
  Ran exported = RunIn(original, {"export", "--format", format, "-o", table});
  ASSERT_TRUE(exported.status.Is(0)) << exported.err;
  EXPECT_EQ(exported.out + exported.err, "");
  TempDir fresh;
  Ran imported = RunIn(fresh.path(), {"import", table});
  EXPECT_TRUE(imported.status.Is(0)) << imported.err;
  for (const auto& [name, bytes] : Files(original)) {
    // Only the card files travel in a table: the index is compared through list below, and the
    // sample folder's art and deck list stay where they are.
    if (name == "CARDS.IDX" || name.ends_with(".PNG") || name.ends_with(".JPG") ||
        name.ends_with(".TXT")) {
      continue;
    }
    EXPECT_EQ(ReadFile(fresh.File(name)), bytes) << name;
  }
  for (const auto& [name, bytes] : Files(fresh.path())) {
    EXPECT_TRUE(FileExistsAt(original + "/" + name))
        << "only the card files and the index: " << name;
  }
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"list"}, std::vector<std::string>{"list", "--json"}}) {
    Ran before = RunIn(original, command);
    Ran after = RunIn(fresh.path(), command);
    EXPECT_TRUE(after.status.Is(0)) << after.err;
    EXPECT_EQ(after.out, before.out);
  }
}

TEST(ExportImportE2eTest, RoundTripOfTheSampleFolder) {
  TempDir examples;
  CopyExamples(examples.path());
  ExpectRoundTrip(examples.path(), "csv");
  ExpectRoundTrip(examples.path(), "json");
}

TEST(ExportImportE2eTest, RoundTripOfEveryTypeGlyphsEmptyFieldsAndLongestValues) {
  TempDir set;
  WriteEveryKindOfCard(set.path());
  ExpectRoundTrip(set.path(), "csv");
  ExpectRoundTrip(set.path(), "json");
  // With each card saved once, the index comes back byte for byte too.
  TempDir copy;
  ASSERT_TRUE(RunIn(set.path(), {"export", "-o", copy.File("t.csv")}).status.Is(0));
  TempDir fresh;
  ASSERT_TRUE(RunIn(fresh.path(), {"import", copy.File("t.csv")}).status.Is(0));
  EXPECT_EQ(ReadFile(fresh.File("CARDS.IDX")), ReadFile(set.File("CARDS.IDX")));
}

TEST(ExportImportE2eTest, ExportPicksCardsByNameAndWritesCsvWithAHeader) {
  TempDir examples;
  CopyExamples(examples.path());
  Ran some = RunIn(examples.path(), {"export", "gob", "WARD.CRD"});
  EXPECT_TRUE(some.status.Is(0)) << some.err;
  EXPECT_EQ(
      some.out,
      "name,cost,type,summon,power,toughness,enchant,text1,text2,text3,text4,text5,text6,"
      "text7,text8,text9,text10,text11,text12,file\r\n"
      "Goblin King,1RR,S,Goblin,2,2,,All other Goblins get +1/+1 and mountainwalk.,"
      "\"\"\"Long live the king!\"\"\",,,,,,,,,,,gobking.crd\r\n"
      "Ward of Ages,1W,E,,,,Creature,Enchanted creature gets +0/+2 and cannot be,the target of "
      "spells your opponent controls.,,,,,,,,,,,ward.crd\r\n");
  Ran none = RunIn(examples.path(), {"export", "nothing-like-it"});
  EXPECT_TRUE(none.status.Is(1));
  EXPECT_EQ(none.err, "velloran export: no card matches 'nothing-like-it'\n");
  Ran bad = RunIn(examples.path(), {"export", "--format", "xml"});
  EXPECT_TRUE(bad.status.Is(2));
  EXPECT_EQ(bad.err,
            "velloran export: unknown format 'xml' (csv or json)\n"
            "Try 'velloran export --help'.\n");
}

const char kHeader[] =
    "name,cost,type,summon,power,toughness,enchant,text1,text2,text3,text4,text5,text6,text7,"
    "text8,text9,text10,text11,text12,file\r\n";

// A CSV row of the header's twenty columns from the given leading ones, the file name last.
std::string CsvRow(const std::vector<std::string>& first, const std::string& file) {
  std::string row;
  for (size_t i = 0; i < 19; ++i) row += (i < first.size() ? first[i] : "") + ",";
  return row + file + "\r\n";
}

TEST(ExportImportE2eTest, ImportRefusesBadRowsWithTheirNumbersAndWritesNothingOfThem) {
  TempDir folder;
  WriteFile(folder.File("OLD.CRD"), CrLf({"L", "Old", ""}));
  WriteFile(folder.File("CARDS.IDX"), CrLf({"old.crd", Summary("Old", "Land")}));
  const std::string old_index = ReadFile(folder.File("CARDS.IDX"));
  TempDir input;
  const std::string csv = input.File("cards.csv");
  WriteFile(csv, std::string(kHeader) + CsvRow({"Good One", "1r", "l"}, "good.crd") +  // row 2
                     CsvRow({"Bad Cost", "1x", "L"}, "bad1.crd") +                     // row 3
                     CsvRow({std::string(31, 'n'), "", "S", "", "123"}, "bad2.crd") +  // row 4
                     CsvRow({"Snow \xE2\x98\x83", "", "L"}, "bad3.crd") +              // row 5
                     CsvRow({"No File", "", "L"}, "") +                                // row 6
                     CsvRow({"Bad Name", "", "L"}, "a+b") +                            // row 7
                     CsvRow({"Index", "", "L"}, "cards.idx") +                         // row 8
                     CsvRow({"Exists", "", "L"}, "old.crd") +                          // row 9
                     "\"Two\nLines\",1,L" + std::string(17, ',') + "two.crd\r\n" +     // row 10
                     "short,row\r\n" +                                                 // row 11
                     CsvRow({"Second", "2", "IN"}, "second.crd"));                     // row 12
  const auto before = Files(folder.path());

  Ran dry = RunIn(folder.path(), {"import", "--dry-run", csv});
  EXPECT_TRUE(dry.status.Is(1));
  EXPECT_EQ(dry.out,
            "row 2: would save GOOD.CRD\n"
            "row 12: would save SECOND.CRD\n"
            "2 to save, 1 skipped, 8 refused (dry run: nothing written)\n");
  EXPECT_EQ(Files(folder.path()), before) << "a dry run writes nothing, not even an empty file";

  Ran run = RunIn(folder.path(), {"import", csv});
  EXPECT_TRUE(run.status.Is(1));
  EXPECT_EQ(run.out, "2 saved, 1 skipped, 8 refused\n");
  EXPECT_EQ(
      run.err,
      "velloran import: row 3: cost: 'x' is not allowed (only brgwuBRGWU1234567890)\n"
      "velloran import: row 4: name: 31 characters, at most 30\n"
      "velloran import: row 4: power: 3 characters, at most 2\n"
      "velloran import: row 5: name: U+2603 has no code page 437 character\n"
      "velloran import: row 6: file: empty: a card needs a file name\n"
      "velloran import: row 7: file: not a valid file name (no * ? \" + , : ; < = > [ ] |, one dot "
      "at most)\n"
      "velloran import: row 8: file: the index's own name\n"
      "velloran import: row 9: OLD.CRD exists, skipped (--replace replaces it)\n"
      "velloran import: row 10: name: the control character U+000A is not allowed\n"
      "velloran import: row 11: 2 fields, the header has 20\n");
  EXPECT_EQ(dry.err, run.err);
  // The good rows, saved as the form saves: upper-cased cost and type, the index appended.
  EXPECT_EQ(ReadFile(folder.File("GOOD.CRD")), CrLf({"L", "Good One", "1R"}));
  EXPECT_EQ(ReadFile(folder.File("SECOND.CRD")), CrLf({"IN", "Second", "2"}));
  EXPECT_EQ(ReadFile(folder.File("CARDS.IDX")),
            old_index + CrLf({"good.crd", Summary("Good One", "Land"), "second.crd",
                              Summary("Second", "Instant")}));
  EXPECT_EQ(ReadFile(folder.File("OLD.CRD")), CrLf({"L", "Old", ""}));
  for (const char* name : {"BAD1.CRD", "BAD2.CRD", "BAD3.CRD", "A+B", "TWO.CRD"}) {
    EXPECT_FALSE(FileExistsAt(folder.File(name))) << name;
  }

  // --replace saves over the existing file and adds its record; a JSON table says "item".
  const std::string json = input.File("cards.json");
  WriteFile(json,
            "[{\"file\": \"old.crd\", \"name\": \"Old Again\", \"type\": \"a\", \"power\": 3},\n"
            " {\"file\": \"x.crd\", \"nmae\": \"typo\"}, 7]");
  Ran replaced = RunIn(folder.path(), {"import", "--replace", json});
  EXPECT_TRUE(replaced.status.Is(1));
  EXPECT_EQ(replaced.out, "1 saved, 0 skipped, 2 refused\n");
  EXPECT_EQ(replaced.err,
            "velloran import: item 2: unknown key 'nmae'\n"
            "velloran import: item 3: not an object\n");
  EXPECT_EQ(ReadFile(folder.File("OLD.CRD")), CrLf({"A", "Old Again", ""}));

  // A table that cannot be read at all imports nothing.
  WriteFile(csv, "name,cots,file\r\nx,1,x.crd\r\n");
  Ran unknown = RunIn(folder.path(), {"import", csv});
  EXPECT_TRUE(unknown.status.Is(1));
  EXPECT_EQ(unknown.err.rfind(
                "velloran import: " + csv + ": unknown column 'cots' (the columns are name, ", 0),
            0u)
      << unknown.err;
  WriteFile(csv, std::string(kHeader) + "\"open,\r\n");
  Ran open = RunIn(folder.path(), {"import", csv});
  EXPECT_TRUE(open.status.Is(1));
  EXPECT_EQ(open.err, "velloran import: " + csv +
                          ": line 2: a quoted field is not closed; nothing imported\n");
  EXPECT_FALSE(FileExistsAt(folder.File("X.CRD")));

  // Standard input, and every row saved: status 0.
  WriteFile(csv, std::string(kHeader) + CsvRow({"From Stdin", "", "L"}, "stdin.crd"));
  Ran piped = RunIn(folder.path(), {"import", "-"}, csv);
  EXPECT_TRUE(piped.status.Is(0)) << piped.err;
  EXPECT_EQ(piped.out, "1 saved, 0 skipped, 0 refused\n");
}

// --- tidy -------------------------------------------------------------------------------------

TEST(TidyE2eTest, OneRecordPerCardFileMissingOnesDroppedOldIndexKept) {
  TempDir folder;
  WriteFile(folder.File("FIRE.CRD"), CrLf({"SO", "Fireball", "1R"}));
  WriteFile(folder.File("GOB.CRD"), CrLf({"S", "Goblin", "R", "Goblin", "1", "1"}));
  WriteFile(folder.File("EMPTY.CRD"), "");  // what the viewer leaves for a missing card
  const std::string index =
      CrLf({"fire.crd", Summary("Fireball", "Socery"),           // 1: first of fire
            "gob.crd", Summary("Goblin", "Summon Goblin  1/1"),  // 2
            "gone.crd", Summary("Gone", "Land"),                 // 3: no file
            "FIRE.CRD", Summary("Fire old", "Socery"),           // 4: fire again
            "empty.crd", Summary("Empty", "Land"),               // 5: an empty file
            "Fire.Crd", Summary("Fireball v2", "Socery"),        // 6: the latest of fire
            "gone.crd", Summary("Gone", "Land")});               // 7
  WriteFile(folder.File("CARDS.IDX"), index);

  Ran dry = RunIn(folder.path(), {"tidy", "--dry-run"});
  EXPECT_TRUE(dry.status.Is(0)) << dry.err;
  const std::string changes =
      "Fire.Crd: 2 older records dropped\n"
      "Fire.Crd: summary \"" +
      Summary("Fireball v2", "Socery") + "\" now \"" + Summary("Fireball", "Socery") + "\"\n" +
      "gone.crd: card file missing, 2 records dropped\n"
      "empty.crd: card file missing, 1 record dropped\n";
  EXPECT_EQ(dry.out, changes + "CARDS.IDX: 7 records, would be 2 (dry run: nothing changed)\n");
  EXPECT_EQ(ReadFile(folder.File("CARDS.IDX")), index);
  EXPECT_FALSE(FileExistsAt(folder.File("CARDS.IDX.BAK")));

  Ran tidy = RunIn(folder.path(), {"tidy"});
  EXPECT_TRUE(tidy.status.Is(0)) << tidy.err;
  EXPECT_EQ(tidy.out, changes + "CARDS.IDX: 7 records, now 2; the old index is CARDS.IDX.BAK\n");
  EXPECT_EQ(ReadFile(folder.File("CARDS.IDX")),
            CrLf({"Fire.Crd", Summary("Fireball", "Socery"), "gob.crd",
                  Summary("Goblin", "Summon Goblin  1/1")}));
  EXPECT_EQ(ReadFile(folder.File("CARDS.IDX.BAK")), index);
  EXPECT_EQ(ReadFile(folder.File("EMPTY.CRD")), "") << "tidy removes no card file";
  std::vector<std::string> names;
  for (const auto& [name, bytes] : Files(folder.path())) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"CARDS.IDX", "CARDS.IDX.BAK", "EMPTY.CRD", "FIRE.CRD",
                                             "GOB.CRD"}))
      << "no temporary left";

  Ran again = RunIn(folder.path(), {"tidy"});
  EXPECT_TRUE(again.status.Is(0));
  EXPECT_EQ(again.out, "CARDS.IDX: 2 records, already tidy\n");
  EXPECT_EQ(ReadFile(folder.File("CARDS.IDX.BAK")), index) << "an unchanged index keeps its backup";
}

TEST(TidyE2eTest, RefusedWhenARecordCannotBeReadAndNothingChanges) {
  struct Case {
    std::string name;
    std::string index;
    std::string err;
  };
  const Case kCases[] = {
      {"a card file cut short", CrLf({"cut.crd", Summary("Cut", "Summon")}),
       "velloran tidy: card file cut.crd: empty or cut short; nothing changed\n"},
      {"a refused file name", CrLf({"a+b", Summary("Refused", "Land")}),
       "velloran tidy: card file a+b: not a valid file name; nothing changed\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir folder;
    WriteFile(folder.File("CUT.CRD"), CrLf({"S", "Cut", "1"}));
    WriteFile(folder.File("CARDS.IDX"), c.index);
    const auto before = Files(folder.path());
    Ran tidy = RunIn(folder.path(), {"tidy"});
    EXPECT_TRUE(tidy.status.Is(1)) << tidy.status.Describe();
    EXPECT_EQ(tidy.out, "");
    EXPECT_EQ(tidy.err, c.err);
    EXPECT_EQ(Files(folder.path()), before);
  }
}

// A save by another process while tidy rewrites the index keeps its record: the save's append
// waits on the lock tidy holds, then finds the new index under the name and appends there. Both
// are made to wait on a lock this test holds, then let go at once, so that either may win.
// Needs the append to check, once it has the lock, that the index's name still leads to the file
// it locked (and to open the new one if not); without that a save that waited for tidy appends to
// the old index, which no name leads to any more, and its record is lost.
TEST(TidyE2eTest, ASaveAtTheSameTimeKeepsItsRecord) {
  constexpr int kRounds = 8;
  TempDir folder;
  WriteFile(folder.File("FIRE.CRD"), CrLf({"SO", "Fireball", "1R"}));
  std::string index;
  for (int i = 0; i < 50; ++i) index += CrLf({"fire.crd", Summary("Fireball", "Socery")});
  WriteFile(folder.File("CARDS.IDX"), index);
  TempDir input;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    const std::string file = "new" + std::to_string(round) + ".crd";
    const std::string csv = input.File("r" + std::to_string(round) + ".csv");
    WriteFile(csv, std::string(kHeader) + CsvRow({"New", "", "L"}, file));
    int lock = open(folder.File("CARDS.IDX").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    TempDir capture;
    // Either may start waiting first, so that either may come first once the lock is free.
    pid_t save = -1, tidy = -1;
    for (int turn = 0; turn < 2; ++turn) {
      if ((turn + round) % 2 == 0) {
        save = Spawn(folder.path(), {"import", csv}, capture, "/dev/null", "save");
      } else {
        tidy = Spawn(folder.path(), {"tidy"}, capture, "/dev/null", "tidy");
      }
      std::this_thread::sleep_for(Millis{150});
    }
    close(lock);
    EXPECT_TRUE(Wait(save).Is(0)) << ReadFile(capture.File("save.err"));
    EXPECT_TRUE(Wait(tidy).Is(0)) << ReadFile(capture.File("tidy.err"));
    std::string now = ReadFile(folder.File("CARDS.IDX"));
    EXPECT_NE(now.find(CrLf({file, Summary("New", "Land")})), std::string::npos)
        << "the save's record is lost:\n"
        << now;
    EXPECT_NE(now.find(CrLf({"fire.crd", Summary("Fireball", "Socery")})), std::string::npos);
  }
}

// --- the index's one writer -------------------------------------------------------------------

// A card file's name from a table names a card of this folder only: a row naming a file anywhere
// else is refused with its number and nothing of it is written; the other rows go on.
TEST(ImportE2eTest, NamesOutsideTheFolderAreRefusedRows) {
  TempDir top;
  const std::string folder = top.File("set");
  fs::create_directory(folder);
  ASSERT_FALSE(FileExistsAt("/tmp/VQ7.CRD"));
  TempDir input;
  const std::string csv = input.File("cards.csv");
  WriteFile(csv, std::string(kHeader) + CsvRow({"Up", "", "L"}, "../X") +  // row 2
                     CsvRow({"Abs", "", "L"}, "/tmp/VQ7.CRD") +            // row 3
                     CsvRow({"Dev", "", "L"}, "/dev/null") +               // row 4
                     CsvRow({"Con", "", "L"}, "con") +                     // row 5
                     CsvRow({"Nul", "", "L"}, "NUL.CRD") +                 // row 6
                     CsvRow({"Back", "", "L"}, "..\\\\X") +                // row 7
                     CsvRow({"Good", "", "L"}, "good.crd"));               // row 8
  Ran run = RunIn(folder, {"import", "--replace", csv});
  EXPECT_TRUE(run.status.Is(1)) << run.status.Describe();
  EXPECT_EQ(run.out, "1 saved, 0 skipped, 6 refused\n");
  const std::string outside =
      "not a card file of this folder (a card's file name has no folder part)";
  EXPECT_EQ(run.err,
            "velloran import: row 2: file: " + outside + "\n" + "velloran import: row 3: file: " +
                outside + "\n" + "velloran import: row 4: file: " + outside + "\n" +
                "velloran import: row 5: file: 'CON' is the name of a device, not of a card file\n"
                "velloran import: row 6: file: 'NUL' is the name of a device, not of a card file\n"
                "velloran import: row 7: file: " +
                outside + "\n");
  EXPECT_FALSE(FileExistsAt(top.File("X")));
  EXPECT_FALSE(FileExistsAt("/tmp/VQ7.CRD"));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  EXPECT_EQ(ReadFile(folder + "/CARDS.IDX"), CrLf({"good.crd", Summary("Good", "Land")}));
  EXPECT_EQ(Files(folder).size(), 2u);
}

// Every value JSON can hold is a row's mistake at worst, never the end of the import.
TEST(ImportE2eTest, JsonNumbersOutOfRangeFloatsAndNestedValuesAreRowErrors) {
  TempDir folder;
  TempDir input;
  const std::string json = input.File("cards.json");
  WriteFile(json,
            "[{\"file\": \"a.crd\", \"name\": \"A\", \"type\": \"s\", \"power\": 1e400},\n"
            " {\"file\": \"b.crd\", \"name\": \"B\", \"type\": \"s\", \"power\": 2.5},\n"
            " {\"file\": \"c.crd\", \"name\": \"C\", \"enchant\": {\"x\": [1, -1e999]}},\n"
            " {\"file\": \"d.crd\", \"name\": \"D\", \"type\": \"s\", \"power\": "
            "12345678901234567890123},\n"
            " {\"file\": \"e.crd\", \"name\": \"E\", \"type\": \"s\", \"power\": 3, \"toughness\": "
            "\"1e400\"}]");
  Ran run = RunIn(folder.path(), {"import", json});
  EXPECT_TRUE(run.status.Is(1)) << run.status.Describe();
  EXPECT_EQ(run.err,
            "velloran import: item 1: power: a number out of range\n"
            "velloran import: item 2: power: not a whole number\n"
            "velloran import: item 3: enchant: not a text\n"
            "velloran import: item 4: power: not a whole number\n"
            "velloran import: item 5: toughness: 5 characters, at most 2\n");
  EXPECT_EQ(run.out, "0 saved, 0 skipped, 5 refused\n");
  EXPECT_EQ(Files(folder.path()).size(), 0u) << "nothing written, not even an empty index";
}

// The index of 16,383 records, the most the interactive program reads: rows past it are refused
// (nothing of them written), after the duplicates of each file have been merged to make room (the
// old index kept under a name of its own, an older backup left as it is).
TEST(ImportE2eTest, AnImportNeverTakesTheIndexPastWhatTheInteractiveProgramReads) {
  TempDir folder;
  std::string index;
  // 16,380 records, 10 of them older records of one file (none of the card files exist: no record
  // of a missing card is dropped).
  for (int i = 0; i < 16370; ++i)
    index += CrLf({"C" + std::to_string(i) + ".CRD", Summary("C", "Land")});
  for (int i = 0; i < 10; ++i)
    index += CrLf({"dup.crd", Summary("Dup " + std::to_string(i), "Land")});
  WriteFile(folder.File("CARDS.IDX"), index);
  WriteFile(folder.File("CARDS.IDX.BAK"), "an older backup\r\n");
  TempDir input;
  const std::string csv = input.File("cards.csv");
  std::string rows = kHeader;
  for (int i = 0; i < 20; ++i) rows += CsvRow({"New", "", "L"}, "new" + std::to_string(i) + ".crd");
  WriteFile(csv, rows);
  Ran run = RunIn(folder.path(), {"import", csv});
  EXPECT_TRUE(run.status.Is(1)) << run.status.Describe();
  // 16,370 + 1 (dup merged) + 12 new = 16,383.
  EXPECT_EQ(run.out, "12 saved, 0 skipped, 8 refused\n");
  for (int i = 12; i < 20; ++i) {
    EXPECT_NE(run.err.find("velloran import: row " + std::to_string(i + 2) +
                           ": not saved: the index holds at most 16383 cards, and it is full\n"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(FileExistsAt(folder.File("NEW" + std::to_string(i) + ".CRD")));
  }
  EXPECT_NE(run.err.find("the old index is CARDS.IDX.BAK.2"), std::string::npos) << run.err;
  EXPECT_EQ(ReadFile(folder.File("CARDS.IDX.BAK")), "an older backup\r\n");
  EXPECT_EQ(ReadFile(folder.File("CARDS.IDX.BAK.2")), index);
  const std::string now = ReadFile(folder.File("CARDS.IDX"));
  EXPECT_EQ(std::count(now.begin(), now.end(), '\n'), 32766);
  // The latest record of the file, in the first one's place.
  EXPECT_NE(now.find(CrLf({"C16369.CRD", Summary("C", "Land"), "dup.crd", Summary("Dup 9", "Land"),
                           "new0.crd"})),
            std::string::npos);
  // The card set commands read it, and the interactive list would too (fewer than 32,768 lines).
  Ran list = RunIn(folder.path(), {"list"});
  EXPECT_NE(list.err.find("C0.CRD"), std::string::npos) << "missing cards named";
}

// tidy and the card set commands take an index of any size: one of 34,000 lines is read whole and
// tidied down to one record per card.
TEST(TidyE2eTest, AnIndexOfAnySizeIsReadAndTidied) {
  TempDir folder;
  std::string index;
  for (int i = 0; i < 1000; ++i) {
    WriteFile(folder.File("C" + std::to_string(i) + ".CRD"),
              CrLf({"L", "Land " + std::to_string(i), ""}));
  }
  for (int round = 0; round < 17; ++round) {
    for (int i = 0; i < 1000; ++i) {
      index +=
          CrLf({"C" + std::to_string(i) + ".CRD", Summary("Land " + std::to_string(i), "Land")});
    }
  }
  WriteFile(folder.File("CARDS.IDX"), index);
  Ran list = RunIn(folder.path(), {"list"});
  EXPECT_TRUE(list.status.Is(0)) << list.err;
  EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 1000);
  Ran tidy = RunIn(folder.path(), {"tidy"});
  EXPECT_TRUE(tidy.status.Is(0)) << tidy.err;
  EXPECT_NE(tidy.out.find("CARDS.IDX: 17000 records, now 1000; the old index is CARDS.IDX.BAK\n"),
            std::string::npos)
      << tidy.out.substr(tidy.out.size() - 200);
  EXPECT_EQ(ReadFile(folder.File("CARDS.IDX.BAK")), index);
  EXPECT_EQ(ReadFile(folder.File("CARDS.IDX")).size(), index.size() / 17);
}

// An index whose last record was cut after its first line is completed before anything is added,
// so every record pairs as it should; one that lost a line in the middle is refused, with a word
// on what mends it, and tidy mends it. The card set commands report every odd count.
TEST(ImportE2eTest, ACutIndexIsCompletedOrRefusedNeverMadeWorse) {
  TempDir input;
  const std::string csv = input.File("cards.csv");
  WriteFile(csv, std::string(kHeader) + CsvRow({"New", "", "L"}, "new.crd"));
  const std::string old_record = CrLf({"old.crd", Summary("Old", "Land")});
  for (const std::string& cut : {std::string("cut.crd\r\n"), std::string("cut.crd")}) {
    SCOPED_TRACE(cut);
    TempDir folder;
    WriteFile(folder.File("OLD.CRD"), CrLf({"L", "Old", ""}));
    WriteFile(folder.File("CARDS.IDX"), old_record + cut);
    Ran list = RunIn(folder.path(), {"list"});
    EXPECT_TRUE(list.status.Is(1));
    EXPECT_EQ(list.err, "velloran list: CARDS.IDX: its last record is cut short\n");
    Ran run = RunIn(folder.path(), {"import", csv});
    EXPECT_TRUE(run.status.Is(1));
    EXPECT_EQ(
        run.err,
        "velloran import: CARDS.IDX: its last record is cut short; completed with an empty summary "
        "line\n");
    EXPECT_EQ(run.out, "1 saved, 0 skipped, 0 refused\n");
    EXPECT_EQ(ReadFile(folder.File("CARDS.IDX")),
              old_record + CrLf({"cut.crd", ""}) + CrLf({"new.crd", Summary("New", "Land")}));
  }
  // Five lines, a file name lost in the middle: nothing can pair them for sure.
  TempDir folder;
  WriteFile(folder.File("OLD.CRD"), CrLf({"L", "Old", ""}));
  WriteFile(folder.File("TWO.CRD"), CrLf({"L", "Two", ""}));
  const std::string broken =
      old_record + CrLf({Summary("Lost", "Land"), "two.crd", Summary("Two", "Land")});
  WriteFile(folder.File("CARDS.IDX"), broken);
  const auto before = Files(folder.path());
  Ran list = RunIn(folder.path(), {"list"});
  EXPECT_TRUE(list.status.Is(1)) << "5 lines are reported too";
  Ran run = RunIn(folder.path(), {"import", csv});
  EXPECT_TRUE(run.status.Is(1));
  EXPECT_EQ(run.err,
            "velloran import: CARDS.IDX: 5 lines that no longer pair as records (a line is lost); "
            "'velloran tidy' mends it; 1 rows not imported\n");
  EXPECT_EQ(Files(folder.path()), before);
  Ran tidy = RunIn(folder.path(), {"tidy"});
  EXPECT_TRUE(tidy.status.Is(0)) << tidy.err;
  EXPECT_EQ(ReadFile(folder.File("CARDS.IDX")),
            old_record + CrLf({"two.crd", Summary("Two", "Land")}));
  Ran again = RunIn(folder.path(), {"import", csv});
  EXPECT_TRUE(again.status.Is(0)) << again.err;
}

// import --replace writes only what changed: an unchanged row is counted apart and nothing is
// written for it; a changed one replaces its card and its record, in the record's place; with the
// index gone, only the records are written again.
TEST(ImportE2eTest, ReplaceWritesOnlyWhatChanged) {
  TempDir folder;
  TempDir input;
  const std::string csv = input.File("cards.csv");
  const std::string first =
      CsvRow({"One", "1", "L"}, "one.crd") + CsvRow({"Two", "2", "L"}, "two.crd");
  WriteFile(csv, std::string(kHeader) + first + CsvRow({"Three", "3", "L"}, "three.crd"));
  ASSERT_TRUE(RunIn(folder.path(), {"import", csv}).status.Is(0));
  const auto before = Files(folder.path());
  struct stat one_before;
  ASSERT_EQ(stat(folder.File("ONE.CRD").c_str(), &one_before), 0);

  Ran dry = RunIn(folder.path(), {"import", "--replace", "--dry-run", csv});
  EXPECT_TRUE(dry.status.Is(0)) << dry.err;
  EXPECT_EQ(dry.out,
            "row 2: ONE.CRD unchanged\nrow 3: TWO.CRD unchanged\nrow 4: THREE.CRD unchanged\n"
            "0 to save, 3 unchanged, 0 skipped, 0 refused (dry run: nothing written)\n");
  Ran same = RunIn(folder.path(), {"import", "--replace", csv});
  EXPECT_TRUE(same.status.Is(0)) << same.err;
  EXPECT_EQ(same.out, "0 saved, 3 unchanged, 0 skipped, 0 refused\n");
  EXPECT_EQ(Files(folder.path()), before);
  struct stat one_after;
  ASSERT_EQ(stat(folder.File("ONE.CRD").c_str(), &one_after), 0);
  EXPECT_EQ(one_after.st_ino, one_before.st_ino) << "an unchanged card is not written again";

  WriteFile(csv, std::string(kHeader) + first + CsvRow({"Three Again", "3", "L"}, "three.crd"));
  Ran changed = RunIn(folder.path(), {"import", "--replace", csv});
  EXPECT_TRUE(changed.status.Is(0)) << changed.err;
  EXPECT_EQ(changed.out, "1 saved, 2 unchanged, 0 skipped, 0 refused\n");
  EXPECT_EQ(ReadFile(folder.File("CARDS.IDX")),
            CrLf({"one.crd", Summary("One", "Land"), "two.crd", Summary("Two", "Land"), "three.crd",
                  Summary("Three Again", "Land")}));

  fs::remove(folder.File("CARDS.IDX"));
  Ran records = RunIn(folder.path(), {"import", "--replace", csv});
  EXPECT_TRUE(records.status.Is(0)) << records.err;
  EXPECT_EQ(records.out, "3 saved, 0 skipped, 0 refused\n");
  EXPECT_EQ(ReadFile(folder.File("ONE.CRD")), CrLf({"L", "One", "1"}));
  Ran list = RunIn(folder.path(), {"list"});
  EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 3) << list.out;
}

// One copy's overwrite rewrites the index (its record replaced in place) while another copy's new
// card waits on the index's lock: both records are kept, whichever goes first, since each works out
// its new index from the index as it finds it once it holds the lock.
TEST(ImportE2eTest, AnOverwriteAndANewCardAtOnceKeepBothRecords) {
  constexpr int kRounds = 6;
  TempDir folder;
  TempDir input;
  const std::string replace_csv = input.File("replace.csv");
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    WriteFile(folder.File("FIRE.CRD"), CrLf({"SO", "Fireball", "1R"}));
    WriteFile(folder.File("CARDS.IDX"),
              CrLf({"fire.crd", Summary("Fireball", "Socery"), "old.crd", Summary("Old", "Land")}));
    WriteFile(replace_csv,
              std::string(kHeader) +
                  CsvRow({"Fireball " + std::to_string(round), "1R", "SO"}, "fire.crd"));
    const std::string file = "new" + std::to_string(round) + ".crd";
    const std::string new_csv = input.File("new" + std::to_string(round) + ".csv");
    WriteFile(new_csv, std::string(kHeader) + CsvRow({"New", "", "L"}, file));
    int lock = open(folder.File("CARDS.IDX").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    TempDir capture;
    pid_t overwrite = -1, added = -1;
    for (int turn = 0; turn < 2; ++turn) {
      if ((turn + round) % 2 == 0) {
        overwrite =
            Spawn(folder.path(), {"import", "--replace", replace_csv}, capture, "/dev/null", "a");
      } else {
        added = Spawn(folder.path(), {"import", new_csv}, capture, "/dev/null", "b");
      }
      std::this_thread::sleep_for(Millis{150});
    }
    close(lock);
    EXPECT_TRUE(Wait(overwrite).Is(0)) << ReadFile(capture.File("a.err"));
    EXPECT_TRUE(Wait(added).Is(0)) << ReadFile(capture.File("b.err"));
    EXPECT_EQ(ReadFile(folder.File("CARDS.IDX")),
              CrLf({"fire.crd", Summary("Fireball " + std::to_string(round), "Socery"), "old.crd",
                    Summary("Old", "Land"), file, Summary("New", "Land")}));
    fs::remove(folder.File(file));
  }
}

// --- completion -------------------------------------------------------------------------------

// What bash offers for the words of a command line, the last one being completed, with the
// completion script loaded (and bash-completion's own functions first, when with_library).
std::string Complete(const std::string& dir, const std::vector<std::string>& words,
                     bool with_library) {
  std::string script;
  if (with_library) script += "source /usr/share/bash-completion/bash_completion; ";
  script += "source '" + std::string(VELLORAN_COMPLETION_DIR) + "/velloran.bash'; ";
  script += "COMP_WORDS=(";
  for (const std::string& w : words) script += "'" + w + "' ";
  script += "); COMP_CWORD=" + std::to_string(words.size() - 1) + "; ";
  script += "COMP_LINE=\"${COMP_WORDS[*]}\"; COMP_POINT=${#COMP_LINE}; ";
  script += "_velloran velloran '" + words.back() + "' '" + words[words.size() - 2] + "'; ";
  script += "printf '%s\\n' \"${COMPREPLY[@]}\" | sort";
  TempDir capture;
  pid_t pid = fork();
  if (pid == 0) {
    int o = open(capture.File("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (o < 0 || dup2(o, 1) < 0 || chdir(dir.c_str()) != 0) _exit(127);
    execl("/bin/bash", "bash", "--norc", "--noprofile", "-c", script.c_str(), nullptr);
    _exit(127);
  }
  EXPECT_TRUE(Wait(pid).Is(0));
  return ReadFile(capture.File("out"));
}

TEST(CompletionE2eTest, BashCompletesSubcommandsOptionsAndCardNames) {
  TempDir folder;
  CopyExamples(folder.path());
  for (bool with_library : {false, true}) {
    if (with_library && !FileExistsAt("/usr/share/bash-completion/bash_completion")) continue;
    SCOPED_TRACE(with_library ? "with bash-completion" : "bash alone");
    EXPECT_EQ(Complete(folder.path(), {"velloran", "t"}, with_library), "tidy\n");
    EXPECT_EQ(Complete(folder.path(), {"velloran", "im"}, with_library), "import\n");
    EXPECT_EQ(Complete(folder.path(), {"velloran", "import", "--"}, with_library),
              "--dry-run\n--format\n--help\n--replace\n--version\n");
    EXPECT_EQ(Complete(folder.path(), {"velloran", "export", "--format", ""}, with_library),
              "csv\njson\n");
    // Card file names from the index, each once (fireball.crd has two records).
    EXPECT_EQ(Complete(folder.path(), {"velloran", "export", "g"}, with_library),
              "gobking.crd\ngolem.crd\ngrove.crd\n");
    EXPECT_EQ(Complete(folder.path(), {"velloran", "print", "fi"}, with_library), "fireball.crd\n");
    EXPECT_EQ(Complete(folder.path(), {"velloran", "export", "x"}, with_library), "\n");
  }
}

// zsh loads its completion function, offers the subcommands and reads the card names the same way.
// compadd and _arguments exist only inside zsh's completion system, so they are stood in for by
// functions that print what they are given.
TEST(CompletionE2eTest, ZshFunctionLoadsAndReadsTheCardNames) {
  if (!FileExistsAt("/bin/zsh") && !FileExistsAt("/usr/bin/zsh")) GTEST_SKIP() << "no zsh";
  TempDir folder;
  CopyExamples(folder.path());
  const std::string script =
      "compadd() { if [[ $1 == -a ]]; then print -l ${(P)2}; else print -l \"$@\"; fi }; "
      "_arguments() { print -r -- \"$@\" }; "
      "words=(velloran t); CURRENT=2; "
      "source '" +
      std::string(VELLORAN_COMPLETION_DIR) +
      "/_velloran'; "
      "print -- ---; _velloran_card_files";
  TempDir capture;
  pid_t pid = fork();
  if (pid == 0) {
    int o = open(capture.File("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (o < 0 || dup2(o, 1) < 0 || dup2(o, 2) < 0 || chdir(folder.path().c_str()) != 0) _exit(127);
    execlp("zsh", "zsh", "-f", "-c", script.c_str(), nullptr);
    _exit(127);
  }
  EXPECT_TRUE(Wait(pid).Is(0));
  EXPECT_EQ(ReadFile(capture.File("out")),
            "print\ngallery\nlist\nexport\nimport\ntidy\nstats\n--help\n--version\n---\n"
            "fireball.crd\ngobking.crd\ngrove.crd\nward.crd\ngolem.crd\namulet.crd\nsnare.crd\n"
            "vigour.crd\nscout.crd\n");
}

}  // namespace
}  // namespace velloran::e2e

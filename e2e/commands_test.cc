// Every command's command line through the real binaries, in one table: the same wording for every
// mistake, --help and --version on each, abbreviations and "--" alike. Then the generated bash and
// zsh completions held to each command's --help, and the man page held to every --help.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/pty_session.h"

namespace velloran::e2e {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kCommands = {"",       "print",  "gallery", "list",
                                            "export", "import", "tidy",    "stats"};

// velloran run in dir with args, without a terminal.
PlainRun RunIn(const std::string& dir, const std::vector<std::string>& args) {
  std::vector<std::string> shell = {"-c", "cd \"$0\" && exec \"$@\"", dir, VelloranBinary()};
  shell.insert(shell.end(), args.begin(), args.end());
  return RunWithoutTerminal(shell, "/dev/null", "/bin/sh");
}

// A folder with one card of the examples, GOBKING.CRD ("Goblin King"), and its index record.
class CardFolder {
 public:
  CardFolder() {
    const std::string examples = std::string(VELLORAN_SOURCE_DIR) + "/examples/";
    WriteFile(dir_.File("GOBKING.CRD"), ReadFile(examples + "GOBKING.CRD"));
    const std::string index = ReadFile(examples + "CARDS.IDX");
    const size_t start = index.find("gobking.crd\r\n");
    const size_t end = index.find("\r\n", start + 13) + 2;
    WriteFile(dir_.File("CARDS.IDX"), index.substr(start, end - start));
  }
  const std::string& path() const { return dir_.path(); }

 private:
  TempDir dir_;
};

std::vector<std::string> Words(const std::string& command, std::vector<std::string> args) {
  if (!command.empty()) args.insert(args.begin(), command);
  return args;
}

std::string Label(const std::string& command) {
  return command.empty() ? "velloran" : "velloran " + command;
}

std::string Mistake(const std::string& command, const std::string& message) {
  return Label(command) + ": " + message + "\nTry '" + Label(command) + " --help'.\n";
}

const char kVersion[] = "velloran (Velloran Card Creator) 1.1.0\n";

TEST(CommandsE2eTest, EveryCommandWordsItsMistakesAlikeAndHasHelpAndVersion) {
  struct Case {
    std::string command;
    std::vector<std::string> args;
    int status;
    std::string out;          // stdout starts with this ("" for nothing at all)
    std::string err;          // stderr is exactly this
    bool err_starts = false;  // or, when set, starts with it
  };
  std::vector<Case> cases;
  for (const std::string& command : kCommands) {
    const std::string usage = "Usage: " + Label(command) + " ";
    cases.push_back({command, {"-x"}, 2, "", Mistake(command, "unknown option '-x'")});
    cases.push_back({command, {"--bogus"}, 2, "", Mistake(command, "unknown option '--bogus'")});
    cases.push_back({command, {"--bogus=1"}, 2, "", Mistake(command, "unknown option '--bogus'")});
    cases.push_back(
        {command, {"--help=1"}, 2, "", Mistake(command, "option '--help' takes no value")});
    cases.push_back({command, {"--help"}, 0, usage, ""});
    cases.push_back({command, {"-h"}, 0, usage, ""});
    cases.push_back({command, {"--he"}, 0, usage, ""});
    cases.push_back({command, {"--version"}, 0, kVersion, ""});
    cases.push_back({command, {"-V"}, 0, kVersion, ""});
    cases.push_back({command, {"--vers"}, 0, kVersion, ""});
    // The first of --help, --version or a mistake decides.
    cases.push_back({command, {"--version", "--help"}, 0, kVersion, ""});
    cases.push_back(
        {command, {"--bogus", "--help"}, 2, "", Mistake(command, "unknown option '--bogus'")});
    // Control bytes in a message are written out as escapes.
    cases.push_back({command, {"-\x1b"}, 2, "", Mistake(command, "unknown option '-\\033'")});
  }
  const std::vector<Case> kOwn = {
      // An option that needs a value, with none: named by its long name, however it was given.
      {"print", {"-o"}, 2, "", Mistake("print", "option '--output' needs a value")},
      {"print", {"--out"}, 2, "", Mistake("print", "option '--output' needs a value")},
      {"print", {"--deck"}, 2, "", Mistake("print", "option '--deck' needs a value")},
      {"print", {"--png="}, 2, "", Mistake("print", "option '--png' needs a value")},
      {"gallery", {"-o"}, 2, "", Mistake("gallery", "option '--output' needs a value")},
      {"gallery", {"--title"}, 2, "", Mistake("gallery", "option '--title' needs a value")},
      {"export", {"-o"}, 2, "", Mistake("export", "option '--output' needs a value")},
      {"export", {"--form"}, 2, "", Mistake("export", "option '--format' needs a value")},
      {"import", {"--format"}, 2, "", Mistake("import", "option '--format' needs a value")},
      {"list", {"--json=1"}, 2, "", Mistake("list", "option '--json' takes no value")},
      {"tidy", {"-nx"}, 2, "", Mistake("tidy", "unknown option '-x'")},
      // A prefix of two options is no option.
      {"print",
       {"--de", "d.txt"},
       2,
       "",
       Mistake("print", "option '--de' is ambiguous (--deck or --deck-sheet)")},
      {"print",
       {"--art-", "x"},
       2,
       "",
       Mistake("print", "option '--art-' is ambiguous (--art-fit or --art-anchor)")},
      // "--" ends the options: a NAME or FILE may start with '-'.
      {"", {"--", "-x"}, 2, "", Mistake("", "unexpected argument '-x'")},
      {"list", {"--", "-x"}, 2, "", Mistake("list", "unexpected argument '-x'")},
      {"tidy", {"--", "-n"}, 2, "", Mistake("tidy", "unexpected argument '-n'")},
      {"export", {"--", "-x"}, 1, "name,cost,", "velloran export: no card matches '-x'\n"},
      {"stats", {"--", "-x"}, 1, "0 cards\n", "velloran stats: no card matches '-x'\n"},
      // The FILE "-x" is read (and is not there): how that is said is the file layer's.
      {"import", {"--", "-x"}, 1, "", "velloran import: -x: ", true},
      {"print",
       {"--", "-x"},
       1,
       "",
       "velloran print: no card called -x was found\n"
       "velloran print: no card to print\n"},
      {"gallery",
       {"--", "-x"},
       1,
       "",
       "velloran gallery: no card called -x was found\n"
       "velloran gallery: no card to show\n"},
      // Abbreviated long options are read as the whole name, in every command.
      {"export", {"--form", "json", "gob"}, 0, "[\n", ""},
      {"stats", {"--js"}, 0, "{", ""},
      {"list", {"--j"}, 0, "[\n", ""},
      {"tidy", {"--dry"}, 0, "CARDS.IDX: 1 record, already tidy\n", ""},
  };
  cases.insert(cases.end(), kOwn.begin(), kOwn.end());
  CardFolder folder;
  const auto before = ReadFile(folder.path() + "/CARDS.IDX");
  for (const Case& c : cases) {
    std::string trace = Label(c.command);
    for (const std::string& a : c.args) trace += " [" + a + "]";
    SCOPED_TRACE(trace);
    PlainRun run = RunIn(folder.path(), Words(c.command, c.args));
    EXPECT_TRUE(run.status.Is(c.status)) << run.status.Describe() << "\n" << run.err;
    if (c.out.empty()) {
      EXPECT_EQ(run.out, "");
    } else {
      EXPECT_TRUE(run.out.starts_with(c.out)) << run.out;
    }
    if (c.err_starts) {
      EXPECT_TRUE(run.err.starts_with(c.err)) << run.err;
    } else {
      EXPECT_EQ(run.err, c.err);
    }
    if (c.status == 0 && !c.out.empty() && c.out.back() == ' ') {
      std::istringstream lines(run.out);
      for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
    }
  }
  EXPECT_EQ(ReadFile(folder.path() + "/CARDS.IDX"), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 2);
}

// The long options a command's --help lists, each once: "--deck", "--help" ...
std::set<std::string> HelpOptions(const std::string& command) {
  PlainRun run = RunWithoutTerminal(Words(command, {"--help"}));
  EXPECT_TRUE(run.status.Is(0)) << run.status.Describe();
  std::set<std::string> options;
  std::istringstream lines(run.out);
  const std::regex option_line("^ +(-[a-zA-Z], )?(--[a-z][a-z-]*)");
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (std::regex_search(line, match, option_line)) options.insert(match[2]);
  }
  return options;
}

std::string CompletionScript(const std::string& name) {
  return std::string(VELLORAN_COMPLETION_DIR) + "/" + name;
}

// What bash offers for the words of a command line, the last one being completed, with the
// generated completion loaded; one word a line.
std::string BashOffers(const std::string& dir, const std::vector<std::string>& words) {
  std::string script = "source '" + CompletionScript("velloran.bash") + "'; COMP_WORDS=(";
  for (const std::string& w : words) script += "'" + w + "' ";
  script += "); COMP_CWORD=" + std::to_string(words.size() - 1) + "; ";
  script += "_velloran velloran '" + words.back() + "' '" + words[words.size() - 2] + "'; ";
  script += "printf '%s\\n' \"${COMPREPLY[@]}\" | sort";
  std::vector<std::string> shell = {"--norc", "--noprofile", "-c", "cd \"$0\" && eval \"$1\"",
                                    dir,      script};
  PlainRun run = RunWithoutTerminal(shell, "/dev/null", "/bin/bash");
  EXPECT_TRUE(run.status.Is(0)) << run.err;
  EXPECT_EQ(run.err, "");
  return run.out;
}

TEST(CommandsE2eTest, BashCompletesEveryOptionOfEachHelpAndTheirValues) {
  CardFolder folder;
  fs::create_directory(folder.path() + "/art");
  WriteFile(folder.path() + "/deck.txt", "1 Goblin King\n");
  std::string subcommands;
  for (const std::string& command : kCommands) {
    if (command.empty()) continue;
    SCOPED_TRACE(command);
    subcommands += command + "\n";
    std::string expected;
    for (const std::string& option : HelpOptions(command)) expected += option + "\n";
    EXPECT_NE(expected.find("--version\n"), std::string::npos);
    EXPECT_EQ(BashOffers(folder.path(), {"velloran", command, "--"}), expected);
  }
  std::set<std::string> sorted;
  std::istringstream names(subcommands);
  for (std::string name; std::getline(names, name);) sorted.insert(name);
  std::string words;
  for (const std::string& name : sorted) words += name + "\n";
  EXPECT_EQ(BashOffers(folder.path(), {"velloran", ""}), "--help\n--version\n" + words);
  // Values: files, folders, choices, nothing for a text; card names for a NAME.
  const std::string files = "CARDS.IDX\nGOBKING.CRD\nart\ndeck.txt\n";
  for (const char* option : {"--deck", "--back", "-o", "--output", "--deck-sheet"}) {
    SCOPED_TRACE(option);
    EXPECT_EQ(BashOffers(folder.path(), {"velloran", "print", option, ""}), files);
  }
  EXPECT_EQ(BashOffers(folder.path(), {"velloran", "print", "--deck", "de"}), "deck.txt\n");
  EXPECT_EQ(BashOffers(folder.path(), {"velloran", "print", "--art", ""}), "art\n");
  EXPECT_EQ(BashOffers(folder.path(), {"velloran", "print", "--png", ""}), "art\n");
  EXPECT_EQ(BashOffers(folder.path(), {"velloran", "gallery", "-o", ""}), "art\n");
  EXPECT_EQ(BashOffers(folder.path(), {"velloran", "export", "-o", "GOB"}), "GOBKING.CRD\n");
  EXPECT_EQ(BashOffers(folder.path(), {"velloran", "print", "--art-anchor", ""}),
            "bottom\ncenter\ntop\n");
  EXPECT_EQ(BashOffers(folder.path(), {"velloran", "print", "--bleed", ""}), "\n");
  EXPECT_EQ(BashOffers(folder.path(), {"velloran", "print", "--stamp", "g"}), "\n");
  EXPECT_EQ(BashOffers(folder.path(), {"velloran", "print", "--backs", "g"}), "gobking.crd\n");
  EXPECT_EQ(BashOffers(folder.path(), {"velloran", "stats", "g"}), "gobking.crd\n");
  EXPECT_EQ(BashOffers(folder.path(), {"velloran", "import", "d"}), "deck.txt\n");
  EXPECT_EQ(BashOffers(folder.path(), {"velloran", "print", "-"}).find("--deck-sheet\n") !=
                std::string::npos,
            true);
}

// zsh's function, with compadd and _arguments (which exist only inside zsh's completion system)
// stood in for by functions that print what they are given: the subcommands at the second word,
// and for each command an _arguments entry for every option of its --help.
TEST(CommandsE2eTest, ZshCompletesEveryOptionOfEachHelp) {
  if (!fs::exists("/bin/zsh") && !fs::exists("/usr/bin/zsh")) GTEST_SKIP() << "no zsh";
  CardFolder folder;
  for (const std::string& command : kCommands) {
    SCOPED_TRACE(command);
    const std::string script =
        "compadd() { print -l -- \"$@\" }; _arguments() { print -l -- \"$@\" }; words=(velloran " +
        (command.empty() ? std::string("''") : command) +
        "); CURRENT=" + (command.empty() ? "2" : "3") + "; source '" +
        CompletionScript("_velloran") + "'";
    PlainRun run = RunWithoutTerminal({"-f", "-c", script}, "/dev/null",
                                      fs::exists("/bin/zsh") ? "/bin/zsh" : "/usr/bin/zsh");
    EXPECT_TRUE(run.status.Is(0)) << run.err;
    EXPECT_EQ(run.err, "");
    if (command.empty()) {
      EXPECT_EQ(run.out, "print\ngallery\nlist\nexport\nimport\ntidy\nstats\n--help\n--version\n");
      continue;
    }
    std::set<std::string> offered;
    std::istringstream lines(run.out);
    const std::regex entry("^(\\([^)]*\\))?(--[a-z][a-z-]*)\\[");
    for (std::string line; std::getline(lines, line);) {
      std::smatch match;
      if (std::regex_search(line, match, entry)) offered.insert(match[2]);
    }
    EXPECT_EQ(offered, HelpOptions(command));
    if (command == "print") {
      for (const char* value :
           {"--deck[print the cards of a deck list]:file:_files",
            "--art[the folder of the cards' art]:folder:_files -/",
            "--back[the image of the card back]:file:_files",
            "(-o --output)-o[the PDF to write (- for standard output)]:file:_files"}) {
        EXPECT_NE(run.out.find(std::string(value) + "\n"), std::string::npos) << value;
      }
    }
  }
}

// Every option of every --help is in the man page, and the page renders without a warning.
TEST(ManPageE2eTest, NamesEveryOptionOfEachHelpAndRendersWithoutWarnings) {
  const std::string page_path = std::string(VELLORAN_SOURCE_DIR) + "/man/velloran.1";
  std::string page = ReadFile(page_path);
  // roff writes a minus as "\-".
  page = std::regex_replace(page, std::regex("\\\\-"), "-");
  for (const std::string& command : kCommands) {
    for (const std::string& option : HelpOptions(command)) {
      std::regex whole(option + "(?![a-z-])");
      EXPECT_TRUE(std::regex_search(page, whole)) << Label(command) << ": " << option;
    }
  }
  PlainRun render = RunWithoutTerminal({"-man", "-Tutf8", "-ww", "-z", "-k", page_path},
                                       "/dev/null", "/usr/bin/groff");
  EXPECT_TRUE(render.status.Is(0)) << render.status.Describe();
  EXPECT_EQ(render.err, "");
}

}  // namespace
}  // namespace velloran::e2e

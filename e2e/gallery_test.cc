// The gallery and the set's numbers through the real binaries: `velloran gallery` writes its page
// for a small set with every type, a multicolour and a colourless card and a hostile name, and
// headless Chromium opens it from the disk; the DOM after the page's script ran holds every card,
// hides what each URL fragment filters out, shows the hostile name as typed, and draws the chart
// numbers that `velloran stats --json` prints. A screenshot is kept in build/logs/ for a person to
// look at. Also: the gallery refused over the card folder and an art folder, and a second run that
// replaces only what the gallery wrote.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "e2e/pty_session.h"

namespace velloran::e2e {
namespace {

namespace fs = std::filesystem;

struct Ran {
  ExitStatus status;
  std::string out;
  std::string err;
};

// Runs program with args in dir, no terminal, stdout and stderr kept; killed after timeout.
Ran RunProgram(const std::string& dir, std::vector<std::string> argv,
               Millis timeout = Millis{60000}) {
  TempDir capture;
  std::vector<char*> pointers;
  for (std::string& a : argv) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  const std::string out = capture.File("out");
  const std::string err = capture.File("err");
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    int in = open("/dev/null", O_RDONLY);
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || o < 0 || e < 0 || dup2(in, 0) < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(127);
    if (chdir(dir.c_str()) != 0) _exit(127);
    execv(pointers[0], pointers.data());
    _exit(127);
  }
  auto deadline = std::chrono::steady_clock::now() + timeout;
  int wait_status = 0;
  Ran ran;
  while (waitpid(pid, &wait_status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(-pid, SIGKILL);
      waitpid(pid, &wait_status, 0);
      ran.err = "timed out";
      return ran;
    }
    std::this_thread::sleep_for(Millis{5});
  }
  ran.status = StatusFrom(wait_status);
  ran.out = ReadFile(out);
  ran.err = ReadFile(err);
  return ran;
}

Ran Velloran(const std::string& dir, std::vector<std::string> args) {
  args.insert(args.begin(), VelloranBinary());
  return RunProgram(dir, args);
}

std::string CrLf(const std::vector<std::string>& lines) {
  std::string data;
  for (const std::string& line : lines) data += line + "\r\n";
  return data;
}

struct SetCard {
  std::string file;
  std::vector<std::string> lines;  // the card file's lines
  std::string summary;             // the type part of the index summary
};

// Every type, a multicolour card, colourless ones, a cost past 7, and a hostile name.
const std::vector<SetCard>& SmallSet() {
  static const std::vector<SetCard> kSet = {
      {"ART.CRD", {"A", "Mirror of Truth", "3", "Look at the top card."}, "Artifact"},
      {"GOLEM.CRD", {"AC", "Iron Golem", "4", "3", "4", "Trample"}, "Artifact Creature"},
      {"CHIEF.CRD",
       {"S", "Goblin Chief", "2RG", "Goblin", "2", "2", "Other Goblins get +1/+1."},
       "Summon Goblin  2/2"},
      {"WARD.CRD",
       {"E", "Ward <b>& \"Ages\"", "1W", "Creature", "It cannot be blocked."},
       "Enchant Creature"},
      {"GROVE.CRD", {"L", "Verdant Grove", "", "Tap: add G."}, "Land"},
      {"SNARE.CRD", {"I", "Mana Snare", "UU", "Counter target spell."}, "Interrupt"},
      {"STEP.CRD", {"IN", "Quick Step", "G", "Untap a creature."}, "Instant"},
      {"STORM.CRD", {"SO", "Fire Storm", "2RR", "3 damage to each goblin."}, "Socery"},
      {"ODD.CRD", {"CA", "Odd One", "1", "No such type."}, "Unknown"},
      {"TITAN.CRD", {"S", "Sea Titan", "7UB", "Giant", "9", "9"}, "Summon Giant  9/9"},
  };
  return kSet;
}

void WriteSet(const std::string& dir) {
  std::string index;
  for (const SetCard& card : SmallSet()) {
    WriteFile(dir + "/" + card.file, CrLf(card.lines));
    std::string name = card.lines[1];
    name.resize(name.size() < 20 ? 21 : 20, ' ');
    index += CrLf({card.file, name + " - " + card.summary});
  }
  WriteFile(dir + "/CARDS.IDX", index);
}

// Debian's chromium on PATH; "" when there is none.
std::string FindChromium() {
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    const std::string candidate = folders.substr(start, end - start) + "/chromium";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

// Headless Chromium on a page of the disk: no network, no first-run work, a profile of its own;
// the sandbox is left out only for root, who cannot have it.
Ran Chromium(const std::string& chromium, const std::string& page, const std::string& fragment,
             const std::vector<std::string>& action) {
  TempDir profile;
  std::vector<std::string> argv = {chromium,
                                   "--headless",
                                   "--disable-gpu",
                                   "--disable-quic",
                                   "--no-first-run",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--user-data-dir=" + profile.path(),
                                   "--virtual-time-budget=5000"};
  if (geteuid() == 0) argv.push_back("--no-sandbox");
  argv.insert(argv.end(), action.begin(), action.end());
  argv.push_back("file://" + page + fragment);
  return RunProgram(profile.path(), argv);
}

// What the DOM shows after the script ran.
struct Dom {
  std::map<std::string, bool> shown;                         // data-file -> not hidden
  std::map<std::string, std::map<std::string, int>> counts;  // chart -> key -> number
};

Dom ReadDom(const std::string& html) {
  Dom dom;
  const std::regex card(R"re(<li class="card" data-file="([^"]*)"[^>]*?( hidden="")?>)re");
  for (std::sregex_iterator it(html.begin(), html.end(), card), end; it != end; ++it) {
    dom.shown[(*it)[1]] = !(*it)[2].matched;
  }
  const std::regex chart(R"re(<svg data-chart="([a-z]+)"[\s\S]*?</svg>)re");
  const std::regex bar(
      R"re(<g data-key="([^"]*)">[\s\S]*?<text class="count"[^>]*>([0-9]+)</text>)re");
  for (std::sregex_iterator it(html.begin(), html.end(), chart), end; it != end; ++it) {
    const std::string svg = (*it)[0];
    for (std::sregex_iterator b(svg.begin(), svg.end(), bar); b != end; ++b) {
      dom.counts[(*it)[1]][(*b)[1]] = std::stoi((*b)[2]);
    }
  }
  return dom;
}

class GalleryE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteSet(cards_.path());
    page_ = cards_.path() + "/gallery/index.html";
  }
  TempDir cards_;
  std::string page_;
};

TEST_F(GalleryE2eTest, ThePageInChromiumHoldsEveryCardFiltersByFragmentAndCountsAsStats) {
  const std::string chromium = FindChromium();
  if (chromium.empty()) {
    GTEST_SKIP() << "chromium is not installed (make test installs it): the gallery's page is not "
                    "opened in a browser";
  }
  Ran gallery = Velloran(cards_.path(), {"gallery", "--title", "Test <Set>"});
  ASSERT_TRUE(gallery.status.Is(0)) << gallery.status.Describe() << gallery.err;
  EXPECT_EQ(gallery.err, "");
  const std::string raw = ReadFile(page_);
  // Nothing from elsewhere: no URL of any other place in the page.
  EXPECT_EQ(raw.find("http:"), std::string::npos);
  EXPECT_EQ(raw.find("https:"), std::string::npos);
  const std::regex source(R"re((?:src|href)="([^"]*)")re");
  int pictures = 0;
  for (std::sregex_iterator it(raw.begin(), raw.end(), source), end; it != end; ++it) {
    const std::string url = (*it)[1];
    EXPECT_TRUE(url.find(':') == std::string::npos && !url.starts_with("/")) << url;
    ++pictures;
  }
  EXPECT_EQ(pictures, static_cast<int>(SmallSet().size()));
  for (const SetCard& card : SmallSet()) {
    EXPECT_TRUE(FileExistsAt(cards_.path() + "/gallery/" + card.file + ".png")) << card.file;
  }

  Ran stats = Velloran(cards_.path(), {"stats", "--json"});
  ASSERT_TRUE(stats.status.Is(0)) << stats.status.Describe() << stats.err;
  const nlohmann::json numbers = nlohmann::json::parse(stats.out);
  EXPECT_EQ(numbers["cards"], 10);

  // The whole set: every card shown, every chart number as stats counts it.
  Ran whole = Chromium(chromium, page_, "", {"--dump-dom"});
  ASSERT_TRUE(whole.status.Is(0)) << whole.status.Describe() << whole.err;
  Dom dom = ReadDom(whole.out);
  ASSERT_EQ(dom.shown.size(), SmallSet().size()) << whole.out.substr(0, 2000);
  for (const SetCard& card : SmallSet()) EXPECT_TRUE(dom.shown[card.file]) << card.file;
  for (const char* chart : {"type", "color", "cost"}) {
    for (const auto& [key, value] : numbers[chart].items()) {
      if (key == "Unknown" || dom.counts[chart].count(key) != 0 || value != 0) {
        EXPECT_EQ(dom.counts[chart][key], value.get<int>()) << chart << " " << key;
      }
    }
  }
  EXPECT_EQ(dom.counts["color"]["M"], 2);
  EXPECT_EQ(dom.counts["color"]["C"], 4);
  EXPECT_EQ(dom.counts["cost"]["7+"], 1);  // the 7+ column holds the cost of 9
  EXPECT_EQ(dom.counts["type"]["Summon"], 2);
  // The hostile name as typed: text, never markup, in the page and in the title.
  EXPECT_NE(whole.out.find("<h2 class=\"name\">Ward &lt;b&gt;&amp; \"Ages\"</h2>"),
            std::string::npos);
  EXPECT_EQ(whole.out.find("<b>"), std::string::npos);
  EXPECT_NE(whole.out.find("<title>Test &lt;Set&gt;</title>"), std::string::npos);
  EXPECT_NE(whole.out.find("10 of 10 cards shown"), std::string::npos);

  // Three fragments (and two more): what each hides, and the numbers that follow the filter.
  struct Case {
    std::string fragment;
    std::vector<std::string> shown;
    std::map<std::string, std::map<std::string, int>> counts;
  };
  const std::vector<Case> cases = {
      {"#type=Land",
       {"GROVE.CRD"},
       {{"type", {{"Land", 1}, {"Summon", 0}}}, {"color", {{"C", 1}}}}},
      {"#color=M&cost=4",
       {"CHIEF.CRD"},
       {{"color", {{"M", 1}, {"R", 1}, {"G", 1}, {"U", 0}}}, {"cost", {{"4", 1}, {"7+", 0}}}}},
      {"#q=goblin", {"CHIEF.CRD", "STORM.CRD"}, {{"type", {{"Summon", 1}, {"Sorcery", 1}}}}},
      {"#cost=7", {"TITAN.CRD"}, {{"color", {{"U", 1}, {"B", 1}, {"M", 1}}}}},
      {"#color=w&type=enchantment", {"WARD.CRD"}, {}},
      {"#type=Artifact%20Creature&q=TRAMPLE", {"GOLEM.CRD"}, {}},
  };
  for (const Case& c : cases) {
    Ran run = Chromium(chromium, page_, c.fragment, {"--dump-dom"});
    ASSERT_TRUE(run.status.Is(0)) << c.fragment << run.status.Describe();
    Dom filtered = ReadDom(run.out);
    EXPECT_EQ(filtered.shown.size(), SmallSet().size()) << c.fragment;
    std::vector<std::string> shown;
    for (const auto& [file, visible] : filtered.shown) {
      if (visible) shown.push_back(file);
    }
    std::vector<std::string> expected = c.shown;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(shown, expected) << c.fragment;
    for (const auto& [chart, keys] : c.counts) {
      for (const auto& [key, count] : keys) {
        EXPECT_EQ(filtered.counts[chart][key], count) << c.fragment << " " << chart << " " << key;
      }
    }
  }

  // By clicking: a page beside the gallery's clicks its buttons and types into its search inside
  // a frame (file pages may reach each other only with --allow-file-access-from-files) and writes
  // what the gallery then shows: its fragment, the cards not hidden, the buttons pressed.
  WriteFile(cards_.path() + "/gallery/clicks.html", R"html(<!DOCTYPE html>
<html><body><pre id="out">not run</pre><iframe id="f" src="index.html"></iframe><script>
var frame = document.getElementById('f');
frame.onload = function () {
  var d = frame.contentDocument, lines = [];
  function state() {
    var all = Array.prototype.slice.call(d.querySelectorAll('#cards > li'));
    var pressed = Array.prototype.slice.call(d.querySelectorAll('button[aria-pressed=true]'));
    return frame.contentWindow.location.hash + ' | ' +
        all.filter(function (c) { return !c.hidden; }).map(function (c) {
          return c.dataset.file; }).join(',') + ' | ' +
        pressed.map(function (b) { return b.dataset.filter + ':' + b.dataset.value; }).join(',') +
        ' | ' + d.getElementById('shown').textContent;
  }
  function click(filter, value) {
    d.querySelector('button[data-filter=' + filter + '][data-value="' + value + '"]').click();
    lines.push(state());
  }
  click('type', 'Land');
  click('type', 'Land');
  click('color', 'R');
  click('cost', '4');
  var q = d.getElementById('q');
  q.value = 'Chief';
  q.dispatchEvent(new Event('input'));
  lines.push(state());
  click('color', '');
  document.getElementById('out').textContent = lines.join('\n');
};
</script></body></html>
)html");
  Ran clicks = Chromium(chromium, cards_.path() + "/gallery/clicks.html", "",
                        {"--allow-file-access-from-files", "--dump-dom"});
  ASSERT_TRUE(clicks.status.Is(0)) << clicks.status.Describe();
  const std::string pre = "<pre id=\"out\">";
  const size_t from = clicks.out.find(pre);
  ASSERT_NE(from, std::string::npos) << clicks.out;
  const std::string all_files =
      "ART.CRD,GOLEM.CRD,CHIEF.CRD,WARD.CRD,GROVE.CRD,SNARE.CRD,STEP.CRD,STORM.CRD,ODD.CRD,"
      "TITAN.CRD";
  EXPECT_EQ(
      clicks.out.substr(from + pre.size(), clicks.out.find("</pre>", from) - from - pre.size()),
      "#type=Land | GROVE.CRD | type:Land,color:,cost: | 1 of 10 cards shown\n"
      " | " +
          all_files +
          " | type:,color:,cost: | 10 of 10 cards shown\n"
          "#color=R | CHIEF.CRD,STORM.CRD | type:,color:R,cost: | 2 of 10 cards shown\n"
          "#color=R&amp;cost=4 | CHIEF.CRD,STORM.CRD | type:,color:R,cost:4 | 2 of 10 cards "
          "shown\n"
          "#color=R&amp;cost=4&amp;q=Chief | CHIEF.CRD | type:,color:R,cost:4 | 1 of 10 cards "
          "shown\n"
          "#cost=4&amp;q=Chief | CHIEF.CRD | type:,color:,cost:4 | 1 of 10 cards shown");

  // A screenshot for a person to look at.
  const std::string logs = std::string(VELLORAN_SOURCE_DIR) + "/build/logs";
  fs::create_directories(logs);
  const std::string shot = logs + "/gallery-screenshot.png";
  fs::remove(shot);
  Ran picture = Chromium(chromium, page_, "",
                         {"--window-size=1280,1600", "--hide-scrollbars", "--screenshot=" + shot});
  ASSERT_TRUE(picture.status.Is(0)) << picture.status.Describe() << picture.err;
  EXPECT_GT(fs::file_size(shot), 10000u);
}

TEST_F(GalleryE2eTest, RefusedOverTheCardFolderAndAnArtFolder) {
  // A card kept in a folder of its own, with its art beside it.
  fs::create_directory(cards_.File("ART"));
  WriteFile(cards_.File("ART/SUB.CRD"), CrLf({"L", "Sub Land", ""}));
  WriteFile(cards_.File("CARDS.IDX"), ReadFile(cards_.File("CARDS.IDX")) +
                                          CrLf({"ART/SUB.CRD", "Sub Land              - Land"}));
  symlink(cards_.path().c_str(), cards_.File("here").c_str());
  const std::string base = fs::path(cards_.path()).filename().string();
  for (const std::string& folder :
       {std::string("."), std::string("./"), cards_.path(), "../" + base, std::string("here"),
        std::string("art"), std::string("ART")}) {
    Ran run = Velloran(cards_.path(), {"gallery", "-o", folder});
    EXPECT_TRUE(run.status.Is(1)) << folder << " " << run.status.Describe();
    EXPECT_NE(run.err.find("velloran gallery: will not write into "), std::string::npos)
        << folder << ": " << run.err;
    EXPECT_FALSE(FileExistsAt(cards_.File("index.html"))) << folder;
    EXPECT_FALSE(FileExistsAt(cards_.File("ART/index.html"))) << folder;
    EXPECT_FALSE(FileExistsAt(cards_.File(".velloran-gallery"))) << folder;
  }
  // A picture's name that is a card file through a link is not written over either.
  fs::create_directory(cards_.File("out"));
  link(cards_.File("WARD.CRD").c_str(), cards_.File("out/WARD.CRD.png").c_str());
  WriteFile(cards_.File("out/.velloran-gallery"),
            "velloran gallery: files written here\nWARD.CRD.png\n");
  const std::string ward = ReadFile(cards_.File("WARD.CRD"));
  Ran linked = Velloran(cards_.path(), {"gallery", "-o", "out"});
  EXPECT_TRUE(linked.status.Is(1)) << linked.status.Describe();
  EXPECT_NE(linked.err.find("will not write over out/WARD.CRD.png"), std::string::npos)
      << linked.err;
  EXPECT_EQ(ReadFile(cards_.File("WARD.CRD")), ward);
}

TEST_F(GalleryE2eTest, ASecondRunReplacesOnlyWhatTheGalleryWrote) {
  // A file of the user's where the page would go: nothing is written.
  fs::create_directory(cards_.File("mine"));
  WriteFile(cards_.File("mine/index.html"), "my own page");
  Ran refused = Velloran(cards_.path(), {"gallery", "-o", "mine"});
  EXPECT_TRUE(refused.status.Is(1)) << refused.status.Describe();
  EXPECT_NE(refused.err.find("will not replace mine/index.html: the gallery did not write it"),
            std::string::npos)
      << refused.err;
  EXPECT_EQ(ReadFile(cards_.File("mine/index.html")), "my own page");
  EXPECT_FALSE(FileExistsAt(cards_.File("mine/ART.CRD.png")));

  // The gallery's own folder: a second run for fewer cards replaces its page, removes the
  // pictures it no longer shows, and leaves the user's note alone.
  Ran first = Velloran(cards_.path(), {"gallery"});
  ASSERT_TRUE(first.status.Is(0)) << first.status.Describe() << first.err;
  WriteFile(cards_.File("gallery/notes.txt"), "keep me");
  Ran second = Velloran(cards_.path(), {"gallery", "--title", "Two", "CHIEF.CRD", "storm"});
  ASSERT_TRUE(second.status.Is(0)) << second.status.Describe() << second.err;
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(cards_.File("gallery"))) {
    files.push_back(entry.path().filename().string());
  }
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{".velloran-gallery", "CHIEF.CRD.png", "STORM.CRD.png",
                                             "index.html", "notes.txt"}));
  EXPECT_EQ(ReadFile(cards_.File("gallery/notes.txt")), "keep me");
  EXPECT_NE(ReadFile(cards_.File("gallery/index.html")).find("<title>Two</title>"),
            std::string::npos);
}

// A picture that cannot be written (its name taken by a folder since the last run) is named,
// the card is on the page without it, every other picture is written, and the status is 1.
TEST_F(GalleryE2eTest, APictureThatCannotBeWrittenLeavesItsCardWithoutIt) {
  Ran first = Velloran(cards_.path(), {"gallery"});
  ASSERT_TRUE(first.status.Is(0)) << first.status.Describe() << first.err;
  fs::remove(cards_.File("gallery/STORM.CRD.png"));
  fs::create_directory(cards_.File("gallery/STORM.CRD.png"));
  fs::remove(cards_.File("gallery/CHIEF.CRD.png"));
  Ran second = Velloran(cards_.path(), {"gallery"});
  EXPECT_TRUE(second.status.Is(1)) << second.status.Describe();
  EXPECT_EQ(second.err,
            "velloran gallery: cannot write gallery/STORM.CRD.png: refused: not a regular file; "
            "shown without its picture\n");
  const std::string page = ReadFile(cards_.File("gallery/index.html"));
  EXPECT_EQ(page.find("src=\"STORM.CRD.png\""), std::string::npos);
  EXPECT_NE(page.find("STORM.CRD"), std::string::npos);  // the card itself is there
  EXPECT_NE(page.find("src=\"CHIEF.CRD.png\""), std::string::npos);
  EXPECT_TRUE(FileExistsAt(cards_.File("gallery/CHIEF.CRD.png")));
}

TEST_F(GalleryE2eTest, StatsTableAndErrors) {
  Ran table = Velloran(cards_.path(), {"stats", "WARD.CRD", "goblin"});
  ASSERT_TRUE(table.status.Is(0)) << table.status.Describe() << table.err;
  EXPECT_NE(table.out.find("2 cards\n"), std::string::npos) << table.out;
  EXPECT_TRUE(std::regex_search(table.out, std::regex("\n  Multicolour +1\n"))) << table.out;
  Ran none = Velloran(cards_.path(), {"stats", "nosuchcard"});
  EXPECT_TRUE(none.status.Is(1)) << none.status.Describe();
  Ran bad = Velloran(cards_.path(), {"gallery", "--bogus"});
  EXPECT_TRUE(bad.status.Is(2)) << bad.status.Describe();
  EXPECT_EQ(bad.err,
            "velloran gallery: unknown option '--bogus'\nTry 'velloran gallery --help'.\n");
}

}  // namespace
}  // namespace velloran::e2e

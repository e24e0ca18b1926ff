#include "console/kits/help.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "base/program_folder.h"
#include "base/run_time_error.h"
#include "base/text.h"
#include "console/cells.h"
#include "console/console.h"
#include "console/key_codes.h"
#include "files/text_file.h"

#ifndef VELLORAN_HELP_DIR
#define VELLORAN_HELP_DIR "/usr/local/share/velloran/help"
#endif

namespace velloran::console {
namespace {

namespace fs = std::filesystem;

// The window: a double frame from row 2 to 24 and column 2 to 79, so a help line of 76
// characters fits between the frame's sides.
constexpr int kTop = 2;
constexpr int kBottom = 24;
constexpr int kLeft = 2;
constexpr int kRight = 79;
constexpr int kBodyRows = kBottom - kTop - 1;
constexpr size_t kBodyWidth = kRight - kLeft - 1;

// Caps on what one help file may cost, whatever lies in the folder.
constexpr size_t kMaxFileBytes = size_t{64} * 1024;
constexpr size_t kMaxLines = 2000;
constexpr size_t kMaxTopics = 500;
constexpr size_t kTitleBytes = 256;
constexpr size_t kTabStop = 8;

constexpr int kOwnAttr = 0x1F;  // bright white on blue

// CP437 frame glyphs.
constexpr char kTopLeft = '\xC9';
constexpr char kTopRight = '\xBB';
constexpr char kBottomLeft = '\xC8';
constexpr char kBottomRight = '\xBC';
constexpr char kHorizontal = '\xCD';
constexpr char kVertical = '\xBA';

struct Topic {
  std::string title;
  fs::path path;
};

struct Colours {
  int normal;
  int selected;  // the chosen topic: the window's colours swapped
};

Colours ColoursFor(int attribute) {
  int normal = attribute != 0 ? attribute : kOwnAttr;
  int selected = ((normal & 0x07) << 4) | ((normal >> 4) & 0x07);
  return {normal, selected};
}

// Everything the help draws over, and the cursor and colours, come back exactly as they were,
// whichever way the help is left.
struct ScreenGuard {
  Screen saved = TheScreen();
  ~ScreenGuard() { TheScreen() = saved; }
};

bool IsDirectory(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

fs::path HelpFolder() {
  const char* env = getenv("HELP");
  if (env != nullptr && *env != '\0') return fs::path(env);
  for (const char* local : {"HELP", "help"}) {
    if (IsDirectory(local)) return fs::path(local);
  }
  // Installed beside the binary (PREFIX/bin/velloran and PREFIX/share/velloran/help), wherever
  // PREFIX is; then the folder the build was configured for.
  const std::string bin = ProgramFolder();
  if (!bin.empty()) {
    fs::path beside = fs::path(bin).parent_path() / "share" / "velloran" / "help";
    if (IsDirectory(beside)) return beside;
  }
  return fs::path(VELLORAN_HELP_DIR);
}

bool IsHelpFile(const fs::directory_entry& entry) {
  std::error_code ec;
  if (!entry.is_regular_file(ec)) return false;
  std::string name = entry.path().filename().string();
  return name.size() > 4 && UpperCase(name.substr(name.size() - 4)) == ".HLP";
}

// At most limit bytes of a file, and whether there was more; nothing when it cannot be read. Read
// by the file layer's reading rules: a regular file (or a link to one) only, and no open that can
// block, so a help file swapped for a FIFO is passed over instead of hanging the help.
std::optional<std::string> ReadBytes(const fs::path& path, size_t limit, bool* truncated) {
  try {
    return files::ReadFileHead(path.string(), limit, truncated);
  } catch (const RunTimeError&) {
    return std::nullopt;
  }
}

// Splits CP437 text into lines: CR LF, LF or CR ends a line and byte 26 ends the text. Tabs
// become blanks to the next stop and NUL a blank; every other byte stays a glyph.
std::vector<std::string> SplitLines(std::string_view data) {
  std::vector<std::string> lines;
  std::string line;
  bool open = false;
  for (size_t i = 0; i < data.size(); ++i) {
    char ch = data[i];
    if (ch == '\x1A') break;
    if (ch == '\r' || ch == '\n') {
      if (ch == '\r' && i + 1 < data.size() && data[i + 1] == '\n') ++i;
      lines.push_back(std::move(line));
      line.clear();
      open = false;
      continue;
    }
    open = true;
    if (ch == '\t') {
      line.append(kTabStop - line.size() % kTabStop, ' ');
    } else {
      line.push_back(ch == '\0' ? ' ' : ch);
    }
  }
  if (open) lines.push_back(std::move(line));
  return lines;
}

// A line wider than the window goes on in the next line, broken at a blank where there is one.
void AddWrapped(std::string line, std::vector<std::string>& out) {
  while (line.size() > kBodyWidth) {
    size_t cut = line.rfind(' ', kBodyWidth);
    if (cut == std::string::npos || cut == 0) {
      out.push_back(line.substr(0, kBodyWidth));
      line.erase(0, kBodyWidth);
    } else {
      out.push_back(line.substr(0, cut));
      line.erase(0, cut + 1);
    }
  }
  out.push_back(std::move(line));
}

std::string TitleOf(const std::string& first_line, const fs::path& path) {
  std::string title = Trim(first_line);
  if (title.empty()) title = UpperCase(path.stem().string());
  return title.substr(0, kBodyWidth - 4);
}

std::vector<Topic> ListTopics(const fs::path& folder) {
  std::vector<Topic> topics;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (!IsHelpFile(*it)) continue;
    bool truncated = false;
    std::optional<std::string> head = ReadBytes(it->path(), kTitleBytes, &truncated);
    if (!head) continue;
    std::vector<std::string> lines = SplitLines(*head);
    topics.push_back({TitleOf(lines.empty() ? "" : lines[0], it->path()), it->path()});
    if (topics.size() == kMaxTopics) break;
  }
  std::sort(topics.begin(), topics.end(), [](const Topic& a, const Topic& b) {
    return UpperCase(a.path.filename().string()) < UpperCase(b.path.filename().string());
  });
  return topics;
}

// The file NAME.HLP of the folder, whatever the case of its name on disk.
std::optional<fs::path> FindNamed(const fs::path& folder, const std::string& name) {
  if (name.empty() || name.size() > 8 || name.find_first_of("/\\:") != std::string::npos ||
      name.find('\0') != std::string::npos) {
    return std::nullopt;
  }
  std::string wanted = UpperCase(name) + ".HLP";
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (IsHelpFile(*it) && UpperCase(it->path().filename().string()) == wanted) {
      return it->path();
    }
  }
  return std::nullopt;
}

struct Page {
  std::string title;
  std::vector<std::string> lines;
};

// A help file as the window shows it: its first line is the title, the rest the body.
Page LoadPage(const fs::path& path) {
  Page page{TitleOf("", path), {}};
  bool cut = false;
  std::optional<std::string> data = ReadBytes(path, kMaxFileBytes, &cut);
  if (!data) {
    page.lines = {"", "  This help file cannot be read: " + path.filename().string()};
    return page;
  }
  std::vector<std::string> lines = SplitLines(*data);
  if (!lines.empty()) page.title = TitleOf(lines[0], path);
  for (size_t i = 1; i < lines.size(); ++i) {
    if (page.lines.size() >= kMaxLines) {
      cut = true;
      break;
    }
    AddWrapped(std::move(lines[i]), page.lines);
  }
  if (page.lines.size() > kMaxLines) {
    page.lines.resize(kMaxLines);
    cut = true;
  }
  if (cut) {
    page.lines.push_back("");
    page.lines.push_back("(The rest of this help file is too long to be shown.)");
  }
  return page;
}

// The frame with a title in its top side and the key hints in its bottom side.
void DrawFrame(const std::string& title, const std::string& hints, int attr) {
  std::string top(kBodyWidth, kHorizontal);
  std::string label = " " + title.substr(0, kBodyWidth - 4) + " ";
  top.replace((kBodyWidth - label.size()) / 2, label.size(), label);
  PutText(kTop, kLeft, kTopLeft + top + kTopRight, attr);
  std::string bottom(kBodyWidth, kHorizontal);
  std::string hint = " " + hints.substr(0, kBodyWidth - 4) + " ";
  bottom.replace(2, hint.size(), hint);
  PutText(kBottom, kLeft, kBottomLeft + bottom + kBottomRight, attr);
  for (int row = kTop + 1; row < kBottom; ++row) {
    PutText(row, kLeft, std::string(1, kVertical), attr);
    PutText(row, kRight, std::string(1, kVertical), attr);
  }
}

void DrawBodyLine(int index, std::string_view text, int attr) {
  PutText(kTop + 1 + index, kLeft + 1, FitToWidth(text, kBodyWidth), attr);
}

// Shows a page of text until Esc; the other keys scroll it.
void ShowPage(const Page& page, const Colours& colours) {
  const int count = static_cast<int>(page.lines.size());
  const int last_top = std::max(0, count - kBodyRows);
  int top = 0;
  for (;;) {
    std::string where;
    if (count > kBodyRows) {
      where = "  Lines " + std::to_string(top + 1) + "-" +
              std::to_string(std::min(count, top + kBodyRows)) + " of " + std::to_string(count);
    }
    DrawFrame(page.title, "Up Down PgUp PgDn Home End scroll  Esc back" + where, colours.normal);
    for (int i = 0; i < kBodyRows; ++i) {
      const int line = top + i;
      DrawBodyLine(i, line < count ? page.lines[static_cast<size_t>(line)] : "", colours.normal);
    }
    switch (WaitKey().code) {
      case keys::kEsc:
        return;
      case keys::kUp:
        top = std::max(0, top - 1);
        break;
      case keys::kDown:
        top = std::min(last_top, top + 1);
        break;
      case keys::kPgUp:
        top = std::max(0, top - kBodyRows);
        break;
      case keys::kPgDn:
        top = std::min(last_top, top + kBodyRows);
        break;
      case keys::kHome:
        top = 0;
        break;
      case keys::kEnd:
        top = last_top;
        break;
      default:
        break;
    }
  }
}

Page NothingFound(const std::string& what, const fs::path& folder) {
  return Page{
      "Help",
      {"", "  " + what, "", "  Help files (*.HLP) are looked for in the folder named by the",
       "  HELP environment variable, else in HELP below the current folder.", "",
       "  Folder searched: " + folder.string()}};
}

// The topic list: Up and Down choose, Enter opens the topic, Esc leaves the help.
void ShowTopics(const std::vector<Topic>& topics, const Colours& colours) {
  const int count = static_cast<int>(topics.size());
  int chosen = 0;
  int first = 0;
  for (;;) {
    first = std::clamp(first, std::max(0, chosen - kBodyRows + 1), chosen);
    DrawFrame("Help Topics", "Up Down choose  Enter opens  Esc leaves help", colours.normal);
    for (int i = 0; i < kBodyRows; ++i) {
      int index = first + i;
      if (index < count) {
        DrawBodyLine(i, "  " + topics[static_cast<size_t>(index)].title,
                     index == chosen ? colours.selected : colours.normal);
      } else {
        DrawBodyLine(i, "", colours.normal);
      }
    }
    switch (WaitKey().code) {
      case keys::kEsc:
        return;
      case keys::kEnter:
      case keys::kLineFeed:  // keypad Enter in some terminals
        ShowPage(LoadPage(topics[static_cast<size_t>(chosen)].path), colours);
        break;
      case keys::kUp:
        chosen = std::max(0, chosen - 1);
        break;
      case keys::kDown:
        chosen = std::min(count - 1, chosen + 1);
        break;
      case keys::kPgUp:
        chosen = std::max(0, chosen - kBodyRows);
        break;
      case keys::kPgDn:
        chosen = std::min(count - 1, chosen + kBodyRows);
        break;
      case keys::kHome:
        chosen = 0;
        break;
      case keys::kEnd:
        chosen = count - 1;
        break;
      default:
        break;
    }
  }
}

}  // namespace

void ShowHelp(int attribute, std::string_view topic, int16_t help_flag, std::string& file_name) {
  if (kColumns != 80) return;
  ScreenGuard guard;
  SetCursor({.shown = false});
  const Colours colours = ColoursFor(attribute);
  const fs::path folder = HelpFolder();

  if (help_flag != 0 && !file_name.empty() && file_name.size() <= 8) {
    std::optional<fs::path> path = FindNamed(folder, file_name);
    if (!path) {
      ShowPage(NothingFound("There is no help file " + UpperCase(file_name) + ".HLP.", folder),
               colours);
      return;
    }
    ShowPage(LoadPage(*path), colours);
    return;
  }

  std::vector<Topic> topics = ListTopics(folder);
  if (topics.empty()) {
    ShowPage(NothingFound("No help topics were found.", folder), colours);
    return;
  }
  if (!topic.empty()) {
    auto it = std::find_if(topics.begin(), topics.end(), [&topic](const Topic& t) {
      return UpperCase(Trim(topic)) == UpperCase(t.title);
    });
    if (it != topics.end()) ShowPage(LoadPage(it->path), colours);
  }
  ShowTopics(topics, colours);
}

}  // namespace velloran::console

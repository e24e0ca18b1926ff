// The terminal's description found where ncurses would find it, through the real binary: an entry
// of 256 colours kept only under the hex-named folder of its first letter (76/ for 'v', the layout
// of macOS and of file systems that do not tell upper from lower case), in $TERMINFO and in
// ~/.terminfo. Found, the form's light magenta is sent as SGR 95; missed, the program would take
// the xterm-like default of eight colours and send it as bold magenta instead.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/card_steps_testing.h"
#include "e2e/pty_session.h"

namespace velloran::e2e {
namespace {

std::string SystemEntry(const std::string& name) {
  for (const char* folder : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"}) {
    std::string path = std::string(folder) + "/" + name.substr(0, 1) + "/" + name;
    if (std::filesystem::exists(path)) return path;
  }
  return "";
}

TEST(TerminfoE2eTest, AnEntryInAHexNamedFolderIsFoundInTerminfoAndTheHomeFolder) {
  const std::string xterm = SystemEntry("xterm-256color");
  ASSERT_FALSE(xterm.empty()) << "the terminfo database (ncurses-base) is missing";
  for (bool in_home : {false, true}) {
    SCOPED_TRACE(in_home ? "~/.terminfo/76/" : "$TERMINFO/76/");
    TempDir home;
    TempDir own;
    const std::string database = in_home ? home.File(".terminfo") : own.path();
    std::filesystem::create_directories(database + "/76");
    std::filesystem::copy_file(xterm, database + "/76/velloran-hex");
    PtyOptions options{.dir = home.path(), .term = "velloran-hex"};
    if (!in_home) options.env.push_back("TERMINFO=" + own.path());
    PtySession s(options);
    OpenForm(s);
    ASSERT_TRUE(s.WaitForQuiet());
    EXPECT_FALSE(s.BoldAt(2, 40));
    EXPECT_EQ(s.FgAt(2, 40), 13);  // light magenta as a colour of its own
    const std::string& raw = s.RawOutput();
    EXPECT_TRUE(raw.find("[95m") != std::string::npos || raw.find(";95m") != std::string::npos ||
                raw.find("[95;") != std::string::npos || raw.find(";95;") != std::string::npos);
    s.SendKeys({kEsc});
    ASSERT_TRUE(s.WaitForText(1, 1, kMenuTitle)) << s.ScreenText();
    s.Send("q");
    EXPECT_TRUE(s.WaitForExit().Is(0));
  }
}

}  // namespace
}  // namespace velloran::e2e

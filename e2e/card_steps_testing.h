// The steps of a user at the program's menu, form and viewer, and the files those steps leave,
// shared by the end-to-end tests: the menu's and the form's title lines and where the field boxes
// stand, opening the empty form, typing a card and saving it, answering
// the overwrite question, discarding a typed card, waiting for an error report (a failed save's
// brings the form back), the bytes a name-only card and its index
// record have on disk, and the names a folder holds. A step that fails ends the calling test with
// the screen in the message; the file helpers never fail.
#ifndef VELLORAN_E2E_CARD_STEPS_TESTING_H_
#define VELLORAN_E2E_CARD_STEPS_TESTING_H_

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/types.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/pty_session.h"

namespace velloran::e2e {

inline constexpr std::string_view kMenuTitle = "Velloran Card Creator v1.1 by Daskoval";
inline constexpr std::string_view kFormTitle =
    "Create Card                      Ctrl+S to Save                     ESC to Exit";
// The same form opened by the viewer's E names itself; the rest of the row stays where it was.
inline constexpr std::string_view kEditFormTitle =
    "Edit Card                        Ctrl+S to Save                     ESC to Exit";

// A run of cells on one row.
struct Box {
  int row;
  int column;
  int width;
};

// The field boxes of the form, by row (the text lines 12-23 share their columns, so the first, the
// last and a few between stand for them).
inline constexpr Box kFieldBoxes[] = {{3, 15, 30}, {4, 15, 8},  {5, 12, 2},  {6, 14, 15},
                                      {7, 15, 2},  {8, 19, 2},  {9, 15, 15}, {12, 4, 70},
                                      {20, 4, 70}, {21, 5, 70}, {23, 5, 70}, {24, 22, 12}};

// A temporary of a save is ".velloran-<writer's pid>-<n>.tmp" in the folder it will replace into.
inline constexpr std::string_view kTemporaryPrefix = ".velloran-";

inline std::string TemporaryName(pid_t writer, int n) {
  return std::string(kTemporaryPrefix) + std::to_string(writer) + "-" + std::to_string(n) + ".tmp";
}

inline std::string ErrorLine(int number) {
  return "ERROR #" + std::to_string(number) + " encountered. Aborting command.";
}

inline bool MenuAt(PtySession& s, int row) { return s.WaitForText(row, 1, kMenuTitle); }
// The menu of a fresh start, with the start's tidying of the folder (what an interrupted save
// left) done: that is done before the first key is read, once the menu is up.
inline bool StartedAtMenu(PtySession& s) { return MenuAt(s, 1) && s.WaitForKeyWait(); }

// Waits for the menu, presses C and waits for the empty form with the cursor in its first field.
inline void OpenForm(PtySession& s) {
  ASSERT_TRUE(s.WaitForText(1, 1, kMenuTitle)) << s.ScreenText();
  s.Send("c");
  ASSERT_TRUE(s.WaitForText(1, 1, kFormTitle)) << s.ScreenText();
  ASSERT_TRUE(s.WaitUntil([&] { return s.CursorRow() == 3 && s.CursorCol() == 15; }))
      << s.ScreenText();
}

// Types text one key at a time, as a user does.
inline void Type(PtySession& s, std::string_view text) {
  std::vector<std::string_view> keys;
  for (size_t i = 0; i < text.size(); ++i) keys.push_back(text.substr(i, 1));
  s.SendKeys(keys, Millis{3});
}

// From the menu: C, the card's name in field 1, PgDn to the file name and that name; the card is
// not saved yet.
inline void FillForm(PtySession& s, std::string_view name, std::string_view file_name) {
  s.Send("c");
  ASSERT_TRUE(s.WaitForText(1, 1, kFormTitle)) << s.ScreenText();
  ASSERT_TRUE(s.WaitUntil([&] { return s.CursorRow() == 3 && s.CursorCol() == 15; }));
  Type(s, name);
  s.SendKeys({kPgDn});
  Type(s, file_name);
}

// FillForm, then Ctrl+S. Leaves the outcome (menu, question or error report) to the caller.
inline void TypeCardAndSave(PtySession& s, std::string_view name, std::string_view file_name) {
  FillForm(s, name, file_name);
  s.SendKeys({kCtrlS});
}

// Answers the overwrite question with y. (Screen rows drop trailing blanks, so the prompt is
// looked for without its own.)
inline void ConfirmOverwrite(PtySession& s) {
  ASSERT_TRUE(s.WaitForScreenText("found. Overwrite (y/N)?")) << s.ScreenText();
  s.Send("y");
  s.SendKeys({kEnter});
}

// The question Esc asks in a form with something typed (rows drop trailing blanks: without its
// own).
inline constexpr std::string_view kDiscardQuestion = "Discard this card (y/N)?";
// The question before the form when a card was kept from a lost terminal.
inline constexpr std::string_view kRestoreQuestion = "Restore the card you were typing (y/N)?";

// The line under a failed save's report, naming the file name used.
inline std::string NotSavedLine(std::string_view shown_name) {
  return "Not saved as " + std::string(shown_name) + ". Press a key to go back to the card.";
}

// Esc in a form with something typed, and y to the question: the menu on a cleared screen. `esc`
// is Esc as the terminal sends it (kKittyEsc once the kitty protocol is on).
inline void DiscardCard(PtySession& s, std::string_view esc = kEsc) {
  s.SendKeys({esc});
  ASSERT_TRUE(s.WaitForText(25, 1, kDiscardQuestion)) << s.ScreenText();
  s.Send("y");
  ASSERT_TRUE(s.WaitForText(1, 1, kMenuTitle)) << s.ScreenText();
}

// Waits for the report of a save that failed with `number` and the line naming the file, then a
// key brings the form back with the cursor in the file-name field.
inline void ExpectSaveErrorThenForm(PtySession& s, int number, std::string_view shown_name) {
  ASSERT_TRUE(s.WaitForScreenText(ErrorLine(number))) << s.ScreenText();
  ASSERT_TRUE(s.WaitForScreenText(NotSavedLine(shown_name))) << s.ScreenText();
  s.Send(" ");
  ASSERT_TRUE(s.WaitForText(1, 1, kFormTitle)) << s.ScreenText();
  ASSERT_TRUE(s.WaitUntil([&] { return s.CursorRow() == 24 && s.CursorCol() == 22; }))
      << s.ScreenText();
}

// Waits for the error report of `number`, then a key brings back the menu on a cleared screen.
inline void ExpectErrorThenMenu(PtySession& s, int number) {
  ASSERT_TRUE(s.WaitForScreenText(ErrorLine(number))) << s.ScreenText();
  s.Send(" ");
  ASSERT_TRUE(MenuAt(s, 1)) << s.ScreenText();
}

// Waits for the viewer's form showing the card at `position` of `count`.
inline bool CardShown(PtySession& s, std::string_view name, int position, int count) {
  std::string indicator = "(" + std::to_string(position) + "/" + std::to_string(count) + ")";
  return s.WaitForText(1, 1, "Viewing Card: " + std::string(name)) &&
         s.WaitForText(1, 70, indicator) && s.WaitForQuiet();
}

// V, a search for `search` and y to the first match: the card on the viewer's form.
inline void ViewFirstMatch(PtySession& s, std::string_view search, std::string_view name,
                           int count) {
  s.Send("v");
  ASSERT_TRUE(s.WaitForScreenText("Enter full or partial name:")) << s.ScreenText();
  Type(s, search);
  s.SendKeys({kEnter});
  ASSERT_TRUE(s.WaitForScreenText("Do you mean " + std::string(name) + " (y/N)?"))
      << s.ScreenText();
  s.SendKeys({"y", kEnter});
  ASSERT_TRUE(CardShown(s, name, 1, count)) << s.ScreenText();
}

// A card typed with only its name: blank type code and casting cost, no text lines.
inline std::string NameOnlyCard(std::string_view name) {
  return "\r\n" + std::string(name) + "\r\n\r\n";
}

// The summary line of a card typed with only its name: padded name and "Unknown".
inline std::string NameOnlySummary(std::string_view name) {
  std::string padded(name.substr(0, 20));
  if (padded.size() < 20) padded.resize(21, ' ');
  return padded + " - Unknown";
}

inline std::string IndexRecord(std::string_view file_name, std::string_view summary) {
  return std::string(file_name) + "\r\n" + std::string(summary) + "\r\n";
}

// The names in a folder, "." and ".." left out, sorted; empty when it cannot be read.
inline std::vector<std::string> Listing(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The names in a folder that start like a temporary of ours.
inline std::vector<std::string> Temporaries(const std::string& folder) {
  std::vector<std::string> found;
  for (const std::string& name : Listing(folder)) {
    if (name.starts_with(kTemporaryPrefix)) found.push_back(name);
  }
  return found;
}

}  // namespace velloran::e2e

#endif  // VELLORAN_E2E_CARD_STEPS_TESTING_H_

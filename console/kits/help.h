// The on-line help window that F1 opens in a field. With help flag 0 it offers one topic per .HLP
// file of the help folder; with a help flag and a name of 1 to 8 characters it opens NAME.HLP
// directly. The help folder is the one named by HELP, else HELP/ below the current folder, else
// the folder installed with the program. Shows nothing unless the screen is 80 columns wide. On
// return the cells it covered, the cursor (position, shape, visibility) and the current colours
// are exactly as before, however the help is left.
//
// A help file is CP437 text: its first line is the topic's title, every further line the body,
// shown as it stands in a window 76 characters wide (a longer line goes on in the next one,
// broken at a blank; a tab moves to the next column of eight). Lines end in CR LF, LF or CR; a
// Ctrl+Z byte ends the file. At most 64 KB and 2000 lines of a file are shown. Topics are listed
// in the order of their file names; Up/Down/Enter choose, Up, Down, PgUp, PgDn, Home and End
// scroll a topic, and Esc goes back to the list and then leaves.
#ifndef VELLORAN_CONSOLE_KITS_HELP_H_
#define VELLORAN_CONSOLE_KITS_HELP_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace velloran::console {

// attribute: the window's colours, 0 for the help's own. topic: a topic title to open at once,
// empty for none.
void ShowHelp(int attribute, std::string_view topic, int16_t help_flag, std::string& file_name);

}  // namespace velloran::console

#endif  // VELLORAN_CONSOLE_KITS_HELP_H_

// The real terminal behind the console: raw mode (flow control off, so Ctrl+S arrives), the
// alternate screen, keypad transmit mode and bracketed paste, a renderer that sends only what
// changed since the last frame whenever the program waits for a key, the key decoder, and
// restoring the terminal on every way out (return, fatal error, SIGTERM, SIGHUP). How it draws
// follows the terminal's terminfo entry (console/terminal_caps.h): erasing in colour only with
// back-colour erase, colours, cursor shapes and cursor colour only where the terminal takes them.
// A terminal that cannot place the cursor is refused before anything is sent to it. When the
// terminal goes away (end of input, EIO, hang-up) the process restores what it can and ends at
// once. Ctrl+C, Ctrl+Z and Ctrl+\ are keys like any other, not signals. A terminal smaller than
// 80 x 25 shows a notice of the size needed and the size there is until resized; keys typed
// meanwhile are dropped.
#ifndef VELLORAN_CONSOLE_TERMINAL_H_
#define VELLORAN_CONSOLE_TERMINAL_H_

#include <string>

namespace velloran::console::terminal {

// Takes over the terminal on standard input and output and installs it as the console backend.
// False, with a one-line reason in *error and nothing sent to the terminal, when either is not a
// terminal or TERM names a type without cursor addressing (TERM=dumb).
bool Start(std::string* error);

// Puts the terminal back as it was before Start. Safe to call more than once.
void Restore();

}  // namespace velloran::console::terminal

#endif  // VELLORAN_CONSOLE_TERMINAL_H_

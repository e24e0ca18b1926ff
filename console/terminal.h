// The real terminal behind the console: raw mode (flow control off, so Ctrl+S arrives), the
// alternate screen, keypad transmit mode and bracketed paste, a renderer that sends only what
// changed since the last frame whenever the program waits for a key, the key decoder, and
// restoring the terminal on every way out (return, fatal error, any signal that ends the program,
// a fault of the program itself: SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT). How it draws
// follows the terminal's terminfo entry (console/terminal_caps.h): erasing in colour only with
// back-colour erase, colours, cursor shapes and cursor colour only where the terminal takes them.
// A terminal that cannot place the cursor is refused before anything is sent to it. When the
// terminal goes away (end of input, a read or write error, hang-up) or SIGTERM comes, the key wait
// ends the program at its next turn, from the program's own flow: the lost-terminal handler runs
// first, then the terminal is restored and the program ends by the signal (status 1 when the
// terminal itself failed). Signal handlers only note the signal. Ctrl+C, Ctrl+Z and Ctrl+\ are keys
// like any other, not signals. A terminal smaller than 80 x 25 shows a notice of the size needed
// and the size there is until resized; keys typed meanwhile are dropped.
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

// The function to run once when the terminal is lost or SIGTERM ends the program, before the
// terminal is restored; every signal that ends the program is held off while it runs. nullptr for
// none. It runs in the program's own flow (never in a signal handler) and must not wait for a key.
void SetLostTerminalHandler(void (*handler)());

// A function to run once, right after the first frame has been sent and before any key is read:
// work that need not keep the user from the first screen. nullptr for none. What it throws comes
// out of the wait for the first key.
void SetAfterFirstFrame(void (*task)());

}  // namespace velloran::console::terminal

#endif  // VELLORAN_CONSOLE_TERMINAL_H_

// The cursor shapes as DECSCUSR (CSI n SP q) sets them: what xterm's entry writes in Ss and what
// every terminal seen takes. The one home of these bytes: the terminal's capabilities
// (terminal_caps.h) start from them and the renderer (renderer.h) uses them when no capabilities
// are given.
#ifndef VELLORAN_CONSOLE_CURSOR_SHAPES_H_
#define VELLORAN_CONSOLE_CURSOR_SHAPES_H_

#include <string_view>

namespace velloran::console {

inline constexpr std::string_view kDecscusrBlock = "\x1b[2 q";      // steady block
inline constexpr std::string_view kDecscusrUnderline = "\x1b[4 q";  // steady underline
inline constexpr std::string_view kDecscusrReset = "\x1b[0 q";      // the terminal's own shape

}  // namespace velloran::console

#endif  // VELLORAN_CONSOLE_CURSOR_SHAPES_H_

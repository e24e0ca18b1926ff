// What kind of display adapter drives the screen, from the kit's adapter code, and the cursor
// shapes the field editor derives from it. Nothing is cached: every call probes again.
#ifndef VELLORAN_SCREEN_VIDEO_INFO_H_
#define VELLORAN_SCREEN_VIDEO_INFO_H_

#include <cstdint>

namespace velloran::screen {

// colour: -1 colour, 0 monochrome. mode: the best graphics mode number (0, 2, 3, 9, 10 or 13);
// left unwritten for an unknown adapter class. memory: display memory in KB.
void GetVideoInfo(int16_t& colour, int16_t& mode, int16_t& memory);

// The same three results, for C++ callers: what GetVideoInfo reports, with mode 0 where it
// would leave the mode unwritten.
struct VideoInfo {
  bool colour = false;
  int16_t mode = 0;
  int16_t memory_kb = 0;
};
VideoInfo ReadVideoInfo();

struct CursorShape {
  int start_line;
  int stop_line;
};
// The normal (overwrite) cursor for a mode number: 6-7 for mode 2, else 11-12.
CursorShape NormalCursor(int16_t mode);
// The insert cursor: from scan line 1 to the normal cursor's stop line.
CursorShape InsertCursor(int16_t mode);

}  // namespace velloran::screen

#endif  // VELLORAN_SCREEN_VIDEO_INFO_H_

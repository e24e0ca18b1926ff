#include "screen/video_info.h"

#include "console/cells.h"
#include "console/kits/kit.h"

namespace velloran::screen {

void GetVideoInfo(int16_t& colour, int16_t& mode, int16_t& memory) {
  uint16_t code = console::DetectAdapter();
  int high = code >> 8;
  int adapter_class = code & 0xFF;
  if (high > 127) {
    colour = 0;
    high -= 128;
  } else {
    colour = -1;
  }
  memory = static_cast<int16_t>(high * 16);
  switch (adapter_class) {
    case 1:  // MDA: text only
      mode = 0;
      break;
    case 2:  // CGA: 640 x 200, two colours
      mode = 2;
      break;
    case 3:  // the Hercules family: 720 x 348, monochrome whatever the display bit says
    case 4:
    case 5:
      mode = 3;
      colour = 0;
      break;
    case 6:  // EGA: 640 x 350, 16 colours on a colour display
      mode = colour != 0 ? 9 : 10;
      break;
    case 7:  // PGA, VGA, MCGA: 320 x 200, 256 colours
    case 8:
    case 9:
      mode = 13;
      break;
    default:  // an unknown class leaves the caller's mode as it was
      break;
  }
}

VideoInfo ReadVideoInfo() {
  int16_t colour = 0;
  int16_t mode = 0;
  int16_t memory = 0;
  GetVideoInfo(colour, mode, memory);
  return VideoInfo{.colour = colour != 0, .mode = mode, .memory_kb = memory};
}

CursorShape NormalCursor(int16_t mode) {
  return mode == 2 ? CursorShape{6, 7}
                   : CursorShape{console::kUnderlineCursorStart, console::kCursorStop};
}

CursorShape InsertCursor(int16_t mode) {
  return CursorShape{console::kInsertCursorStart, NormalCursor(mode).stop_line};
}

}  // namespace velloran::screen

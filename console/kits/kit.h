// Stand-ins for the text-screen kit: the key reader of the field editor and the display-adapter
// probe. ReadKey waits without spinning. DetectAdapter reports a VGA: 0x1008 with a colour display,
// 0x9008 when the screen is rendered in monochrome; tests may replace the probe.
#ifndef VELLORAN_CONSOLE_KITS_KIT_H_
#define VELLORAN_CONSOLE_KITS_KIT_H_

#include <cstdint>
#include <functional>

#include "console/console.h"
#include "console/key_codes.h"

namespace velloran::console {

// Waits for a key: its character code 1-255, or minus its PC scan code. A key whose character is
// E0h (α) comes as keys::kNoCharacter, as the PC's key reader never gives E0h as a character.
// Pasted text comes too, marked as pasted (console::KeyEvent).
KeyEvent ReadKey();

uint16_t DetectAdapter();
// Replaces the probe (an empty function restores the real one).
void SetAdapterProbeForTesting(std::function<uint16_t()> probe);

}  // namespace velloran::console

#endif  // VELLORAN_CONSOLE_KITS_KIT_H_

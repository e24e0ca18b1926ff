#include "console/kits/kit.h"

#include <utility>

#include "console/console.h"

namespace velloran::console {
namespace {

std::function<uint16_t()>& Probe() {
  static std::function<uint16_t()> probe;
  return probe;
}

// A terminal has no video BIOS to ask; it behaves like a VGA, whose display is monochrome when
// the terminal renders without colours.
constexpr uint16_t kVgaColour = 0x1008;
constexpr uint16_t kVgaMonochrome = 0x9008;

}  // namespace

KeyEvent ReadKey() {
  KeyEvent key = WaitKey(Paste::kTake);
  // The PC keyboard marks its extended keys with character E0h, so α never comes as a character.
  if (key.code == keys::kAlpha) key.code = keys::kNoCharacter;
  return key;
}

uint16_t DetectAdapter() {
  if (Probe()) return Probe()();
  return MonochromeDisplay() ? kVgaMonochrome : kVgaColour;
}

void SetAdapterProbeForTesting(std::function<uint16_t()> probe) { Probe() = std::move(probe); }

}  // namespace velloran::console

// One card drawn as a card, for the proof sheets: a frame whose colour tells the type, the name
// and casting cost in a title bar, the type line, the rules text shrunk to fit its box, a
// power/toughness box for creatures and the card file's name at the foot. The face is 63 x 88 mm
// (poker size) and is drawn with cairo in points, the text laid out by pango in DejaVu Sans. Every
// text reaches pango as the UTF-8 of its CP437 glyphs and is cut to its slot's width first, so a
// hostile card file draws bounded glyphs and never a control byte.
#ifndef VELLORAN_PRINT_CARD_FACE_H_
#define VELLORAN_PRINT_CARD_FACE_H_

#include <cairo.h>

#include <string>
#include <string_view>

#include "cards/card_record.h"

namespace velloran::print {

inline constexpr double kPointsPerMm = 72.0 / 25.4;
inline constexpr double kCardWidthMm = 63;
inline constexpr double kCardHeightMm = 88;
inline constexpr double kCardWidth = kCardWidthMm * kPointsPerMm;    // in points
inline constexpr double kCardHeight = kCardHeightMm * kPointsPerMm;  // in points

struct Rgb {
  double r, g, b;
};

// The frame colour of a type. The nine colours (eight types and the neutral grey of an unknown
// code) differ in lightness as well as in hue, so they stay apart on a grey-scale printer.
Rgb FrameColor(cards::CardTypeCode type);

// What a face shows, in UTF-8.
struct FaceText {
  cards::CardTypeCode type = cards::CardTypeCode::kNone;
  std::string name;
  std::string cost;
  std::string type_line;        // "Artifact", "Summon Goblin", "Enchantment"; an unknown code
  std::string text;             // the text lines, joined by '\n'
  std::string power_toughness;  // "2/3" for S and AC, else empty
  std::string file_name;
};

// The UTF-8 of the CP437 glyphs of bytes: never a control byte (bytes 1-31 and 127 are the PC's
// picture glyphs, NUL a blank).
std::string GlyphText(std::string_view cp437_bytes);

// The face of a record as ReadCardFile filled it, with slot 20 holding the card file's name. The
// type rules are applied as the viewer applies them; each slot is cut to its width.
FaceText FaceTextOf(const cards::CardRecord& record);

// Draws the face with its top left corner at the current user-space origin of cr, whose unit is
// the point. Leaves cr's state as it found it.
void DrawCardFace(cairo_t* cr, const FaceText& face);

}  // namespace velloran::print

#endif  // VELLORAN_PRINT_CARD_FACE_H_

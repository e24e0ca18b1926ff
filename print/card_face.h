// One card drawn as a card: a frame in the card's colour (from its casting cost), the name and the
// cost as round symbols in a title bar, the art box, the type line, the rules text flowed into
// paragraphs with its flavour text below a thin rule, a power/toughness box for creatures, and at
// the foot the card's number in the printed set, its file name and an optional stamp. The face is
// 63 x 88 mm (poker size), drawn with cairo in points, its text laid out by pango in DejaVu Sans.
// Every box sits at the same place on every card (FaceGeometry); only the text shrinks, and only
// when it does not fit. Every text reaches pango as the UTF-8 of its CP437 glyphs, cut to its
// slot's width first, so a hostile card file draws bounded glyphs and never a control byte.
#ifndef VELLORAN_PRINT_CARD_FACE_H_
#define VELLORAN_PRINT_CARD_FACE_H_

#include <cairo.h>
#include <pango/pango.h>

#include <string>
#include <string_view>
#include <vector>

#include "cards/card_record.h"
#include "print/text_flow.h"

namespace velloran::print {

inline constexpr double kPointsPerMm = 72.0 / 25.4;
inline constexpr double kCardWidthMm = 63;
inline constexpr double kCardHeightMm = 88;
inline constexpr double kCardWidth = kCardWidthMm * kPointsPerMm;    // in points
inline constexpr double kCardHeight = kCardHeightMm * kPointsPerMm;  // in points

struct Rgb {
  double r, g, b;
};

// A rectangle in points from the card's top left corner.
struct Box {
  double x, y, w, h;
};

// Where everything sits on a face, the same on every card.
struct FaceGeometry {
  Box title, art, type_bar, text, power_toughness, foot;
};
const FaceGeometry& Geometry();

// The frame colours. An artifact (A and AC) has the artifact frame, metal grey with a bevelled
// band, whatever its cost; for the other types a cost with one kind of colour letter gives that
// colour, two kinds or more gold, none the colourless frame of the type: land brown for L, a
// neutral for the others. Any two differ by at least 8 in CIE lightness L* and in the grey a
// grey-scale printer makes of them, blue and black by 14 there.
enum class Frame { kWhite, kBlue, kBlack, kRed, kGreen, kGold, kArtifact, kLand, kNeutral };
inline constexpr Frame kFrames[] = {Frame::kWhite,    Frame::kBlue,  Frame::kBlack,
                                    Frame::kRed,      Frame::kGreen, Frame::kGold,
                                    Frame::kArtifact, Frame::kLand,  Frame::kNeutral};
Frame FrameOf(cards::CardTypeCode type, std::string_view cost);
// The frame the cost's colours give, as for a card that is no artifact: an artifact's bars are
// tinted with it.
Frame ColourFrameOf(cards::CardTypeCode type, std::string_view cost);
Rgb FrameColor(Frame frame);

// The WCAG contrast ratio of two colours (1 to 21), and the ink of the foot's text on a frame:
// black or white, whichever stands out more (always at least 4.5 : 1).
double ContrastRatio(const Rgb& a, const Rgb& b);
Rgb FootInk(const Rgb& frame);

// How art fills its window: cropped to fill it (the default) or whole inside it, with bars; and
// where a picture of another shape sits: the part of a portrait kept, or the picture in its bars.
enum class ArtFit { kFill, kFit };
enum class ArtAnchor { kTop, kCenter, kBottom };

// What a face shows, in UTF-8 (the cost in CP437 letters and digits).
struct FaceText {
  cards::CardTypeCode type = cards::CardTypeCode::kNone;
  Frame frame = Frame::kNeutral;
  Frame tint = Frame::kNeutral;  // ColourFrameOf the cost
  std::string name;
  std::string cost;       // upper case, as the file holds it, cut to its width
  std::string type_line;  // "Artifact", "Summon Goblin", "Sorcery", an unknown code as it stands
  std::vector<Paragraph> paragraphs;  // UTF-8
  std::string power_toughness;        // "0/4" for S and AC as saved, else empty
  std::string file_name;
  std::string number;              // "12/42", its place in the printed set
  std::string stamp;               // a version or date for the foot
  cairo_surface_t* art = nullptr;  // not owned; nullptr leaves the art box empty
  ArtFit art_fit = ArtFit::kFill;
  ArtAnchor art_anchor = ArtAnchor::kCenter;
};

// Text is set at its full size and shrunk only as far as it must to fit: rules and flavour text
// down to kSmallestRulesSize, the name and the type line down to kSmallestTitleSize (the name
// takes a condensed width, then two lines, before it goes below kReadableSize). What still does
// not fit is cut with an ellipsis.
inline constexpr double kReadableSize = 7;
inline constexpr double kSmallestRulesSize = 6;
inline constexpr double kSmallestTitleSize = 6.5;

// The sizes a face's texts were set at (0 for a text the card does not have) and what was cut.
struct TextFit {
  double name_size = 0, type_size = 0, text_size = 0;
  bool name_cut = false, type_cut = false, rules_cut = false, flavour_cut = false;
  bool Cut() const { return name_cut || type_cut || rules_cut || flavour_cut; }
  // The smaller sizes and every cut of both (one card drawn in several outputs).
  void Merge(const TextFit& other);
};

// What a reader should hear of a fit: "" when every text was set at kReadableSize or more and
// nothing was cut; else "rules text cut to fit", "name shrunk to 6.5 pt", parts joined by "; ".
std::string FitProblem(const TextFit& fit);

// The UTF-8 of the CP437 glyphs of bytes: never a control byte (bytes 1-31 and 127 are the PC's
// picture glyphs, NUL a blank).
std::string GlyphText(std::string_view cp437_bytes);

// The face of a record as ReadCardFile filled it, with slot 20 holding the card file's name. The
// type rules are applied as the viewer applies them; each slot is cut to its width.
FaceText FaceTextOf(const cards::CardRecord& record);

// A pango context for cr that sets text as a typesetter would, alike on every surface: unhinted
// metrics and glyph positions not rounded to whole device units (whole points on a PDF). The
// caller unrefs it.
PangoContext* NewTextContext(cairo_t* cr);

// Draws the face with its top left corner at the current user-space origin of cr, whose unit is
// the point. bleed (in points) extends the frame's background past the card's edges on every side
// (the caller clips it where it must stop). Leaves cr's state as it found it. fit, when given,
// learns how the texts were set.
// scaled, when given, keeps art that several faces show scaled once (scaled_art.h).
class ScaledArt;
void DrawCardFace(cairo_t* cr, const FaceText& face, double bleed = 0, TextFit* fit = nullptr,
                  ScaledArt* scaled = nullptr);

// Draws a card back: image scaled to fill the card (and its bleed) and cropped centred, or, with
// no image, the game's name on a patterned ground.
void DrawCardBack(cairo_t* cr, cairo_surface_t* image, double bleed = 0);

// Paints image over box: scaled to fill it and cropped, or whole inside it (the rest of the box
// left as it is), placed by anchor along the side that does not match.
void PaintFilled(cairo_t* cr, cairo_surface_t* image, const Box& box, ArtFit fit = ArtFit::kFill,
                 ArtAnchor anchor = ArtAnchor::kCenter, ScaledArt* scaled = nullptr);

// The resolution art prints at in the art window, in pixels per inch of the card.
double ArtResolution(cairo_surface_t* image, ArtFit fit);

}  // namespace velloran::print

#endif  // VELLORAN_PRINT_CARD_FACE_H_

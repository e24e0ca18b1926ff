// The outputs of a print run, each made whole in memory and then written in one piece: a PDF of
// card faces in a grid on A4 or Letter with cut marks (and, when asked, a bleed, gaps between the
// cards, and after each page of faces a page of backs mirrored for long-edge duplex), a PNG of
// one face at 300 dpi, and deck sheets for virtual tables (a 10 x 7 grid of faces whose last cell
// holds the back). Everything printed lies inside a 6.35 mm margin, which home printers can reach.
// The same input gives the same bytes. A file is written to a temporary in its folder, under a
// lock, and renamed over the target only when complete, so a failed or interrupted run never
// leaves a half-written file; only a writable regular file is ever replaced.
#ifndef VELLORAN_PRINT_SHEET_H_
#define VELLORAN_PRINT_SHEET_H_

#include <cairo.h>

#include <functional>
#include <string>
#include <vector>

#include "print/card_face.h"

namespace velloran::print {

enum class Paper { kA4, kLetter };

struct PageSize {
  double width, height;  // in points
};
PageSize SizeOf(Paper paper);

// Home printers cannot print the outer quarter inch of a sheet.
inline constexpr double kPrintableMargin = 6.35 * kPointsPerMm;
inline constexpr double kPngDpi = 300;
inline constexpr double kInch = 72;

// Where the cards go on a page: as many columns and rows as fit inside the printable margin
// with room for the cut marks, centred. All lengths in points.
struct Layout {
  PageSize page;
  int columns = 0, rows = 0;
  double left = 0, top = 0;  // the top left corner of the first card (its cut line)
  double bleed = 0, gap = 0;
  int PerPage() const { return columns * rows; }
  double GridWidth() const { return columns * kCardWidth + (columns - 1) * gap; }
  double GridHeight() const { return rows * kCardHeight + (rows - 1) * gap; }
};

// bleed_mm and gap_mm as the user gave them; a gap below 0 takes the default: twice the bleed, so
// that neighbouring bleeds meet and do not overlap. A gap smaller than that trims each card's bleed
// at the middle of the gap (with no gap, cards share their cuts).
Layout LayoutFor(Paper paper, double bleed_mm, double gap_mm);

struct Point {
  double x, y;
};
// The top left corner of the i-th card of a page; on a page of backs, the place behind it: the
// same row, the column mirrored, so that each back lands behind its face in long-edge duplex.
Point CardOrigin(const Layout& layout, int index_on_page, bool back = false);

// A cut mark: a line from (x0, y0) to (x1, y1), in points from the page's top left; on_cut for a
// trim line drawn on the cut itself.
struct Mark {
  double x0, y0, x1, y1;
  bool on_cut = false;
};
// The marks of a page holding cards: in line with every cut at both its ends, each at least 3 mm
// long and inside the printable margin. Outside the grid of the rows and columns in use where the
// margin has room for them (past the bleed, or over it); where it has not (Letter leaves 1.3 mm
// above and below 3 x 3 cards), a trim line on the cut from the margin's edge into the grid.
std::vector<Mark> CutMarks(const Layout& layout, int cards_on_page);

// Whether the cards and their bleed lie inside the printable margin.
bool BleedFits(const Layout& layout);
// The largest bleed, in tenths of a millimetre and at most bleed_mm, that fits the paper with
// that gap setting (the default gap grows with the bleed); 0 when none does.
double LargestBleedMm(Paper paper, double bleed_mm, double gap_mm);

// The 1-inch measuring square of the first page, at its top left: drawn whole when the margin
// above the cards has room for it, else as 1-inch rulers, one along the top margin and one along
// the left margin, each where its margin has room, all inside the printable margin.
struct Measure {
  bool square = false;
  bool top_ruler = false, left_ruler = false;
  double x = 0, y = 0;            // the square's top left; or the top ruler's left end (y its line)
  double left_x = 0, left_y = 0;  // the left ruler's top end (x its line)
  double label_size = 0;          // of "1 inch" beside the top ruler or along the left; 0: none
};
Measure MeasureFor(const Layout& layout);

// Called after each face is drawn.
using Progress = std::function<void()>;

struct PdfJob {
  const std::vector<FaceText>* faces = nullptr;
  Layout layout;
  bool backs = false;
  cairo_surface_t* back_image = nullptr;  // nullptr: the drawn default back
  long long date = -1;                    // the creation date, seconds since 1970; -1 for none
  std::vector<TextFit>* fits = nullptr;   // when given: how each face's texts were set
  Point back_offset = {0, 0};             // the backs moved by this, for a duplex that misses
};

// The whole PDF in *bytes. "" on success, else what went wrong.
std::string RenderPdf(const PdfJob& job, std::string* bytes, const Progress& progress = nullptr);

// One face (with its bleed, in points) as a 300 dpi PNG; scaled, when given, keeps art that
// several faces show scaled once.
std::string RenderCardPng(const FaceText& face, double bleed, std::string* bytes,
                          TextFit* fit = nullptr, ScaledArt* scaled = nullptr);

// Virtual tables take a deck as sheets of 10 x 7 cards, the last cell the back. 409 x 571 pixels a
// card (63 x 88 mm at 165 dpi) keeps a sheet within 4096 pixels, the largest image every virtual
// table loads; its resolution says so.
inline constexpr int kDeckColumns = 10;
inline constexpr int kDeckRows = 7;
inline constexpr int kDeckFacesPerSheet = kDeckColumns * kDeckRows - 1;
inline constexpr int kDeckCardWidthPx = 409;
inline constexpr int kDeckCardHeightPx = 571;

// The sheets' file names: path, then path with "-2", "-3" ... before its extension.
std::vector<std::string> DeckSheetNames(const std::string& path, int faces);

enum class SheetFormat { kPng, kJpeg };

// One deck sheet of up to kDeckFacesPerSheet faces (from first on) and the back, as a PNG.
std::string RenderDeckSheet(const std::vector<FaceText>& faces, size_t first,
                            cairo_surface_t* back_image, std::string* bytes,
                            const Progress& progress = nullptr,
                            std::vector<TextFit>* fits = nullptr,
                            SheetFormat format = SheetFormat::kPng);

// A picture as a JPEG of good quality with its resolution, into *bytes. "" on success.
std::string JpegOf(cairo_surface_t* surface, double dots_per_inch, std::string* bytes);

// Gives a PNG its resolution (a pHYs chunk after the header). False when bytes is not a PNG.
bool SetPngResolution(std::string* png, double dots_per_inch);

// "" when path may be written: missing, or a regular file this user may write. Else the reason.
std::string CheckReplaceable(const std::string& path);

// Writes bytes to path through the file layer's replace (files::ReplacePathBytes: a temporary
// synced and renamed over path, the old file's attributes kept, signals held meanwhile, so that no
// temporary is left by a signal). "" on success, else what went wrong (path is then as it was).
std::string WriteAtomically(const std::string& path, const std::string& bytes);

}  // namespace velloran::print

#endif  // VELLORAN_PRINT_SHEET_H_

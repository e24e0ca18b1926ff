#include "print/sheet.h"

#include <cairo-pdf.h>
#include <fcntl.h>
#include <pango/pangocairo.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstring>
#include <vector>

#include "base/run_time_error.h"
#include "files/text_file.h"
#include "files/whole_file.h"
#include "print/pdf_finish.h"
#include "print/png_encode.h"

namespace velloran::print {
namespace {

constexpr double kMm = kPointsPerMm;
constexpr double kMarkOffset = 0.25 * kMm;  // between a cut and the start of its mark
constexpr double kShortestMark = 3 * kMm;   // a cutter finds a mark this long
constexpr double kLongestMark = 5 * kMm;
constexpr double kLeastMarkRoom = 1 * kMm;
// Where the margin is too narrow for a mark, a trim line runs along the cut from the margin's
// edge this far into the grid.
constexpr double kTrimInward = 4 * kMm;
constexpr double kRulerRoom = 2 * kMm;  // the least band a ruler is drawn in
constexpr double kLabelRoom = 2.5 * kMm;
constexpr double kMarkWidth = 0.3;
constexpr double kMarkHalo = 1.0;  // white under each mark, so that it shows over a dark bleed

// Cairo's write callback for both PDF and PNG. The closure must be the std::string that collects
// the output, and it has to outlive the surface's last write, which for a PDF comes as late as
// cairo_surface_finish.
cairo_status_t AppendTo(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// How far a card's background may run past each of its cuts: the whole bleed at the grid's edge,
// up to the middle of the gap between two cards.
struct Reach {
  double left, top, right, bottom;
};
// Takes the column as it lies on the page, not the card's index. With a bleed of 3 mm and a gap of
// 2 mm an inner side reaches 1 mm, so two neighbours meet in the middle without overlapping; with
// a gap of 6 mm or more both get their whole 3 mm.
Reach ReachOf(const Layout& layout, int column, int row) {
  const double inner = std::min(layout.bleed, layout.gap / 2);
  return {column == 0 ? layout.bleed : inner, row == 0 ? layout.bleed : inner,
          column == layout.columns - 1 ? layout.bleed : inner,
          row == layout.rows - 1 ? layout.bleed : inner};
}

// Draws one card at its place, clipped to its reach; draw has the card's top left at the origin.
void DrawAt(cairo_t* cr, const Layout& layout, int index, bool back,
            const std::function<void()>& draw) {
  const Point origin = CardOrigin(layout, index, back);
  // The same mirroring as in CardOrigin, needed here because the reach depends on which side faces
  // the edge of the grid. In three columns the back of card 0 lies in column 2, so its right side
  // gets the whole bleed and its left side the inner reach.
  const int column = back ? layout.columns - 1 - index % layout.columns : index % layout.columns;
  const Reach reach = ReachOf(layout, column, index / layout.columns);
  cairo_save(cr);
  cairo_translate(cr, origin.x, origin.y);
  cairo_rectangle(cr, -reach.left, -reach.top, kCardWidth + reach.left + reach.right,
                  kCardHeight + reach.top + reach.bottom);
  cairo_clip(cr);
  draw();
  cairo_restore(cr);
}

// Strokes the marks as one path per pass, all halos before all black lines, so that the halo of
// one mark can't cover the line of another.
void DrawMarks(cairo_t* cr, const Layout& layout, int cards) {
  const std::vector<Mark> marks = CutMarks(layout, cards);
  cairo_save(cr);
  // Butt caps end a line exactly at its points; other caps would lengthen it towards the cut and
  // past the printable margin.
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  for (int pass = 0; pass < 2; ++pass) {
    if (layout.bleed <= 0 && pass == 0) continue;  // over white paper no halo is needed
    for (const Mark& m : marks) {
      cairo_move_to(cr, m.x0, m.y0);
      cairo_line_to(cr, m.x1, m.y1);
    }
    cairo_set_line_width(cr, pass == 0 ? kMarkHalo : kMarkWidth);
    cairo_set_source_rgb(cr, pass == 0 ? 1 : 0, pass == 0 ? 1 : 0, pass == 0 ? 1 : 0);
    cairo_stroke(cr);
  }
  cairo_restore(cr);
}

// A label with its left end at x and its middle at y; turned, it reads upwards from x, y along a
// vertical line.
void DrawLabel(cairo_t* cr, const char* text, double size, double x, double y,
               bool turned = false) {
  PangoContext* context = NewTextContext(cr);
  PangoLayout* label = pango_layout_new(context);
  PangoFontDescription* font = pango_font_description_from_string("DejaVu Sans");
  pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
  pango_layout_set_font_description(label, font);
  pango_layout_set_text(label, text, -1);
  int width, height;
  pango_layout_get_size(label, &width, &height);
  cairo_save(cr);
  cairo_translate(cr, x, y);
  if (turned) cairo_rotate(cr, -M_PI / 2);
  cairo_move_to(cr, turned ? -width / double{PANGO_SCALE} : 0, -height / double{PANGO_SCALE} / 2);
  pango_cairo_show_layout(cr, label);
  cairo_restore(cr);
  pango_font_description_free(font);
  g_object_unref(label);
  g_object_unref(context);
}

void DrawMeasure(cairo_t* cr, const Layout& layout) {
  const Measure m = MeasureFor(layout);
  cairo_save(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_line_width(cr, 0.5);
  if (m.square) {
    cairo_rectangle(cr, m.x, m.y, kInch, kInch);
    cairo_stroke(cr);
    DrawLabel(cr, "1 inch", 6, m.x + 4, m.y + kInch / 2);
    cairo_restore(cr);
    return;
  }
  const double top_band = layout.top - layout.bleed - kPrintableMargin;
  const double left_band = layout.left - layout.bleed - kPrintableMargin;
  if (m.top_ruler) {
    const double tick = std::min(1.5 * kMm, top_band / 2 - 0.2 * kMm);
    cairo_move_to(cr, m.x, m.y);
    cairo_line_to(cr, m.x + kInch, m.y);
    for (double x : {m.x, m.x + kInch}) {
      cairo_move_to(cr, x, m.y - tick);
      cairo_line_to(cr, x, m.y + tick);
    }
  }
  if (m.left_ruler) {
    const double tick = std::min(1.5 * kMm, left_band / 2 - 0.2 * kMm);
    cairo_move_to(cr, m.left_x, m.left_y);
    cairo_line_to(cr, m.left_x, m.left_y + kInch);
    for (double y : {m.left_y, m.left_y + kInch}) {
      cairo_move_to(cr, m.left_x - tick, y);
      cairo_line_to(cr, m.left_x + tick, y);
    }
  }
  cairo_stroke(cr);
  if (m.label_size > 0 && m.top_ruler && top_band >= kLabelRoom) {
    DrawLabel(cr, "1 inch", m.label_size, m.x + kInch + 1.5 * kMm, m.y);
  } else if (m.label_size > 0) {
    DrawLabel(cr, "1 inch", m.label_size, m.left_x, m.left_y + kInch + 1.5 * kMm, true);
  }
  cairo_restore(cr);
}

// The caller makes sure that four bytes exist from at on. The cast to unsigned char keeps a byte
// of 0x80 or more from being sign-extended into the higher bits.
uint32_t BigEndian(const std::string& bytes, size_t at) {
  return (uint32_t{static_cast<unsigned char>(bytes[at])} << 24) |
         (uint32_t{static_cast<unsigned char>(bytes[at + 1])} << 16) |
         (uint32_t{static_cast<unsigned char>(bytes[at + 2])} << 8) |
         uint32_t{static_cast<unsigned char>(bytes[at + 3])};
}

void PutBigEndian(std::string* bytes, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) bytes->push_back(static_cast<char>(value >> shift));
}

// Returns an empty string on success and otherwise the error text. The surface stays the caller's
// to destroy.
std::string PngOf(cairo_surface_t* surface, double dpi, std::string* bytes) {
  bytes->clear();
  cairo_surface_flush(surface);
  cairo_status_t status = cairo_surface_write_to_png_stream(surface, AppendTo, bytes);
  if (status != CAIRO_STATUS_SUCCESS) return cairo_status_to_string(status);
  if (!SetPngResolution(bytes, dpi)) return "cairo wrote no PNG";
  return "";
}

}  // namespace

PageSize SizeOf(Paper paper) {
  if (paper == Paper::kLetter) return {612, 792};
  return {595.276, 841.89};  // 210 x 297 mm
}

Layout LayoutFor(Paper paper, double bleed_mm, double gap_mm) {
  Layout layout;
  layout.page = SizeOf(paper);
  layout.bleed = std::max(0.0, bleed_mm) * kMm;
  layout.gap = gap_mm < 0 ? 2 * layout.bleed : gap_mm * kMm;
  // The grid leaves at least this much for marks on each side; where that is less than a mark
  // needs, the cuts are marked on the grid itself (CutMarks).
  const double mark_room = 2 * (kMarkOffset + kLeastMarkRoom) + 2 * kPrintableMargin;
  auto fitting = [&](double room, double card) {
    return std::max(1,
                    static_cast<int>(std::floor((room + layout.gap + 1e-6) / (card + layout.gap))));
  };
  layout.columns = fitting(layout.page.width - mark_room, kCardWidth);
  layout.rows = fitting(layout.page.height - mark_room, kCardHeight);
  layout.left = (layout.page.width - layout.GridWidth()) / 2;
  layout.top = (layout.page.height - layout.GridHeight()) / 2;
  return layout;
}

// Cards fill the page row by row. For backs only the column is mirrored, the row stays, which
// suits a sheet turned about its vertical edge: in three columns card 3 is in column 0 of row 1 on
// the front and in column 2 of row 1 on the back.
Point CardOrigin(const Layout& layout, int index_on_page, bool back) {
  int column = index_on_page % layout.columns;
  if (back) column = layout.columns - 1 - column;
  const int row = index_on_page / layout.columns;
  return {layout.left + column * (kCardWidth + layout.gap),
          layout.top + row * (kCardHeight + layout.gap)};
}

std::vector<Mark> CutMarks(const Layout& layout, int cards) {
  const int columns = std::min(cards, layout.columns);
  const int rows = (cards + layout.columns - 1) / layout.columns;
  std::vector<double> xs, ys;
  for (int c = 0; c < columns; ++c) {
    const double x = layout.left + c * (kCardWidth + layout.gap);
    if (xs.empty() || x - xs.back() > 0.01) xs.push_back(x);
    xs.push_back(x + kCardWidth);
  }
  for (int r = 0; r < rows; ++r) {
    const double y = layout.top + r * (kCardHeight + layout.gap);
    if (ys.empty() || y - ys.back() > 0.01) ys.push_back(y);
    ys.push_back(y + kCardHeight);
  }
  const double left = xs.front(), right = xs.back(), top = ys.front(), bottom = ys.back();
  // From the cut outward (start and length, outward from the grid's edge): past the bleed when
  // the margin has room for that, over it otherwise; where the margin cannot hold a mark at all,
  // a trim line on the cut itself from the margin's edge into the grid.
  struct Span {
    double start, length;
    bool on_cut;
  };
  auto span = [&](double band) -> Span {
    if (band >= layout.bleed + kMarkOffset + kShortestMark) {
      const double start = layout.bleed + kMarkOffset;
      return {start, std::min(kLongestMark, band - start), false};
    }
    if (band >= kMarkOffset + kShortestMark) {
      return {kMarkOffset, std::min(kLongestMark, band - kMarkOffset), false};
    }
    const double outward = std::max(0.0, band);
    return {-kTrimInward, outward + kTrimInward, true};
  };
  std::vector<Mark> marks;
  Span s = span(top - kPrintableMargin);
  for (double x : xs) marks.push_back({x, top - s.start, x, top - s.start - s.length, s.on_cut});
  s = span(layout.page.height - kPrintableMargin - bottom);
  for (double x : xs) {
    marks.push_back({x, bottom + s.start, x, bottom + s.start + s.length, s.on_cut});
  }
  s = span(left - kPrintableMargin);
  for (double y : ys) marks.push_back({left - s.start, y, left - s.start - s.length, y, s.on_cut});
  s = span(layout.page.width - kPrintableMargin - right);
  for (double y : ys) {
    marks.push_back({right + s.start, y, right + s.start + s.length, y, s.on_cut});
  }
  return marks;
}

bool BleedFits(const Layout& layout) {
  constexpr double kSlack = 0.01;
  return layout.left - layout.bleed >= kPrintableMargin - kSlack &&
         layout.top - layout.bleed >= kPrintableMargin - kSlack &&
         layout.left + layout.GridWidth() + layout.bleed <=
             layout.page.width - kPrintableMargin + kSlack &&
         layout.top + layout.GridHeight() + layout.bleed <=
             layout.page.height - kPrintableMargin + kSlack;
}

double LargestBleedMm(Paper paper, double bleed_mm, double gap_mm) {
  // In tenths of a millimetre, downwards from the bleed asked for.
  for (int tenths = static_cast<int>(std::floor(bleed_mm * 10 + 1e-6)); tenths > 0; --tenths) {
    if (BleedFits(LayoutFor(paper, tenths / 10.0, gap_mm))) return tenths / 10.0;
  }
  return 0;
}

Measure MeasureFor(const Layout& layout) {
  Measure m;
  const double top_band = layout.top - layout.bleed - kPrintableMargin;
  const double left_band = layout.left - layout.bleed - kPrintableMargin;
  if (top_band >= kInch + 1 * kMm) {
    m.square = true;
    m.x = layout.left + 2 * kMm;
    m.y = layout.top - layout.bleed - 0.5 * kMm - kInch;
    return m;
  }
  // Between the marks of the first column's two cuts, and of the first row's; each ruler only
  // where its band has room, and its label beside the top one, or along the left one.
  m.top_ruler = top_band >= kRulerRoom;
  m.left_ruler = left_band >= kRulerRoom;
  m.x = layout.left + 3 * kMm;
  m.y = kPrintableMargin + top_band / 2;
  m.left_x = kPrintableMargin + left_band / 2;
  m.left_y = layout.top + 3 * kMm;
  const double label_band = m.top_ruler && top_band >= kLabelRoom     ? top_band
                            : m.left_ruler && left_band >= kLabelRoom ? left_band
                                                                      : 0;
  m.label_size = std::min(6.0, label_band * 0.7);
  return m;
}

std::string RenderPdf(const PdfJob& job, std::string* bytes, const Progress& progress) {
  bytes->clear();
  const Layout& layout = job.layout;
  const std::vector<FaceText>& faces = *job.faces;
  cairo_surface_t* surface =
      cairo_pdf_surface_create_for_stream(AppendTo, bytes, layout.page.width, layout.page.height);
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, "Velloran proof sheet");
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "velloran print");
  // No date from cairo (it would take the clock's); a fixed one is added below when asked for.
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATE_DATE, "");
  cairo_t* cr = cairo_create(surface);
  const int total = static_cast<int>(faces.size());
  const int per_page = layout.PerPage();
  if (job.fits != nullptr) job.fits->assign(faces.size(), TextFit{});
  for (int first = 0; first < total; first += per_page) {
    const int on_page = std::min(per_page, total - first);
    if (first == 0) DrawMeasure(cr, layout);
    for (int i = 0; i < on_page; ++i) {
      const size_t n = static_cast<size_t>(first) + static_cast<size_t>(i);
      DrawAt(cr, layout, i, false, [&] {
        DrawCardFace(cr, faces[n], layout.bleed, job.fits != nullptr ? &(*job.fits)[n] : nullptr);
      });
      if (progress) progress();
    }
    // Over the cards: a mark that runs over a bleed, or on a cut, stays on top.
    DrawMarks(cr, layout, on_page);
    cairo_show_page(cr);
    if (!job.backs) continue;
    cairo_save(cr);
    cairo_translate(cr, job.back_offset.x, job.back_offset.y);
    for (int i = 0; i < on_page; ++i) {
      DrawAt(cr, layout, i, true, [&] { DrawCardBack(cr, job.back_image, layout.bleed); });
    }
    cairo_restore(cr);
    cairo_show_page(cr);
  }
  cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) return cairo_status_to_string(status);

  const double h = layout.page.height;
  PdfFinish finish;
  const double x0 = layout.left, x1 = layout.left + layout.GridWidth();
  const double y0 = h - layout.top - layout.GridHeight(), y1 = h - layout.top;
  finish.trim = {x0, y0, x1, y1};
  const double b = layout.bleed;
  finish.bleed = {std::max(0.0, x0 - b), std::max(0.0, y0 - b), std::min(layout.page.width, x1 + b),
                  std::min(h, y1 + b)};
  if (job.date >= 0) finish.creation_date = PdfDate(job.date);
  finish.duplex = job.backs;
  return FinishPdf(bytes, finish);
}

std::string RenderCardPng(const FaceText& face, double bleed, std::string* bytes, TextFit* fit,
                          ScaledArt* scaled) {
  const double scale = kPngDpi / 72;
  const int width = static_cast<int>(std::lround((kCardWidth + 2 * bleed) * scale));
  const int height = static_cast<int>(std::lround((kCardHeight + 2 * bleed) * scale));
  // The pixels in a buffer each process keeps for its faces, all of them the same size: a new
  // one for each face would be 3 MB of pages mapped, faulted and unmapped each time. The face is
  // drawn over white, whatever the buffer held.
  static thread_local std::vector<unsigned char> pixels;
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, width);
  if (stride <= 0) return "an image too large";
  pixels.resize(static_cast<size_t>(stride) * static_cast<size_t>(height));
  cairo_surface_t* surface =
      cairo_image_surface_create_for_data(pixels.data(), CAIRO_FORMAT_RGB24, width, height, stride);
  cairo_t* cr = cairo_create(surface);
  // The face's background covers every pixel but those of the last column and row, which the
  // card's edge may cross: only those are made white first.
  cairo_set_source_rgb(cr, 1, 1, 1);
  const double right = std::floor((kCardWidth + 2 * bleed) * scale) - 1;
  const double bottom = std::floor((kCardHeight + 2 * bleed) * scale) - 1;
  cairo_rectangle(cr, right, 0, width - right, height);
  cairo_rectangle(cr, 0, bottom, width, height - bottom);
  cairo_fill(cr);
  cairo_scale(cr, scale, scale);
  cairo_translate(cr, bleed, bleed);
  DrawCardFace(cr, face, bleed, fit, scaled);
  cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  std::string error = status == CAIRO_STATUS_SUCCESS ? EncodePng(surface, kPngDpi, bytes)
                                                     : cairo_status_to_string(status);
  cairo_surface_destroy(surface);
  return error;
}

// The first sheet keeps the given path and later ones get a number before the extension: three
// sheets for "out/deck.png" are "out/deck.png", "out/deck-2.png" and "out/deck-3.png". No faces
// still give one name.
std::vector<std::string> DeckSheetNames(const std::string& path, int faces) {
  std::vector<std::string> names;
  const int sheets = std::max(1, (faces + kDeckFacesPerSheet - 1) / kDeckFacesPerSheet);
  const size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  // A dot counts as an extension only inside the file name and not as its first character.
  // "a.b/deck" becomes "a.b/deck-2" and ".deck" becomes ".deck-2".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
      dot == (slash == std::string::npos ? 0 : slash + 1)) {
    dot = path.size();
  }
  for (int n = 1; n <= sheets; ++n) {
    names.push_back(n == 1 ? path
                           : path.substr(0, dot) + "-" + std::to_string(n) + path.substr(dot));
  }
  return names;
}

std::string RenderDeckSheet(const std::vector<FaceText>& faces, size_t first,
                            cairo_surface_t* back_image, std::string* bytes,
                            const Progress& progress, std::vector<TextFit>* fits,
                            SheetFormat format) {
  cairo_surface_t* surface = cairo_image_surface_create(
      CAIRO_FORMAT_RGB24, kDeckColumns * kDeckCardWidthPx, kDeckRows * kDeckCardHeightPx);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  auto cell = [&](int index, const std::function<void()>& draw) {
    cairo_save(cr);
    const int row = index / kDeckColumns;
    const int column = index % kDeckColumns;
    cairo_translate(cr, column * kDeckCardWidthPx, row * kDeckCardHeightPx);
    cairo_scale(cr, kDeckCardWidthPx / kCardWidth, kDeckCardHeightPx / kCardHeight);
    cairo_rectangle(cr, 0, 0, kCardWidth, kCardHeight);
    cairo_clip(cr);
    draw();
    cairo_restore(cr);
  };
  const size_t count = std::min<size_t>(kDeckFacesPerSheet, faces.size() - first);
  for (size_t i = 0; i < count; ++i) {
    TextFit* fit = fits != nullptr && first + i < fits->size() ? &(*fits)[first + i] : nullptr;
    cell(static_cast<int>(i), [&] { DrawCardFace(cr, faces[first + i], 0, fit); });
    if (progress) progress();
  }
  cell(kDeckColumns * kDeckRows - 1, [&] { DrawCardBack(cr, back_image); });
  cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  const double dpi = kDeckCardWidthPx / (kCardWidthMm / 25.4);
  std::string error = status != CAIRO_STATUS_SUCCESS ? cairo_status_to_string(status)
                      : format == SheetFormat::kJpeg ? JpegOf(surface, dpi, bytes)
                                                     : PngOf(surface, dpi, bytes);
  cairo_surface_destroy(surface);
  return error;
}

// Inserts a pHYs chunk straight after IHDR, since it has to come before the image data. It doesn't
// look for an existing one, so call it once per image. Anything that doesn't begin like a PNG is
// left unchanged and gives false.
bool SetPngResolution(std::string* png, double dots_per_inch) {
  // The signature, then IHDR: length 13, "IHDR", 13 bytes, CRC.
  constexpr size_t kAfterHeader = 8 + 4 + 4 + 13 + 4;
  if (png->size() < kAfterHeader || png->compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 ||
      png->compare(12, 4, "IHDR") != 0 || BigEndian(*png, 8) != 13) {
    return false;
  }
  // PNG stores whole pixels per metre: 300 dpi is 11811.02 and becomes 11811.
  const uint32_t per_metre = static_cast<uint32_t>(std::lround(dots_per_inch / 0.0254));
  std::string chunk;
  // The length counts the data alone: two numbers of 4 bytes and the unit byte.
  PutBigEndian(&chunk, 9);
  chunk += "pHYs";
  PutBigEndian(&chunk, per_metre);
  PutBigEndian(&chunk, per_metre);
  chunk += '\x01';  // the unit is the metre
  // A chunk's CRC covers its type and data but not its length, hence the start at 4 and the 4 + 9
  // bytes.
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(chunk.data() + 4), 4 + 9);
  PutBigEndian(&chunk, static_cast<uint32_t>(crc));
  png->insert(kAfterHeader, chunk);
  return true;
}

std::string CheckReplaceable(const std::string& path) {
  return files::StatusText(files::CheckReplaceable(path));
}

std::string WriteAtomically(const std::string& path, const std::string& bytes) {
  files::FileStatus status = files::CheckReplaceable(path);
  if (status.ok()) status = files::ReplaceWholeFile(path, bytes);
  return files::StatusText(status);
}

}  // namespace velloran::print

// Fontconfig keeps its font caches for the whole life of a process and never frees them; the
// sanitizer build's leak checker is told so, and still sees every other leak. The names are the
// sanitizer runtime's own hooks.
// NOLINTNEXTLINE(bugprone-reserved-identifier)
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }
// Without a table of the suppressions used on stderr at exit, which would end every run.
// NOLINTNEXTLINE(bugprone-reserved-identifier)
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }

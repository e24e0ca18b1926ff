#include "print/card_face.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "base/cp437.h"
#include "base/text.h"

namespace velloran::print {
namespace {

using cards::CardTypeCode;

constexpr char kFontFamily[] = "DejaVu Sans";
constexpr double kMm = kPointsPerMm;
constexpr double kMargin = 3 * kMm;  // frame showing around the bars and boxes
constexpr double kPad = 1.4 * kMm;   // text inside its bar or box
constexpr double kGap = 1.2 * kMm;
constexpr double kTitleHeight = 6.5 * kMm;
constexpr double kTypeHeight = 5.5 * kMm;
constexpr double kFootHeight = 8.5 * kMm;  // below the text box: file name and P/T box
constexpr double kMaxArt = 30 * kMm;
constexpr double kMinArt = 12 * kMm;  // less room than this and the face has no art box
constexpr double kPtBoxWidth = 13 * kMm;
constexpr double kPtBoxHeight = 5.5 * kMm;
// Font sizes in points: the largest, and the smallest any text shrinks to.
constexpr double kTitleSize = 8.5;
constexpr double kTypeSize = 7.5;
constexpr double kTextSize = 9;
constexpr double kPtSize = 8.5;
constexpr double kFootSize = 5;
constexpr double kMinSize = 3.5;
// A foreign card file may hold an unknown code of any length; this much of it is shown.
constexpr size_t kShownCodeWidth = 8;
constexpr size_t kShownFileNameWidth = 30;

constexpr Rgb kBarFill = {0.98, 0.97, 0.93};
constexpr Rgb kInk = {0, 0, 0};
constexpr Rgb kEdge = {0.15, 0.15, 0.15};

struct Box {
  double x, y, w, h;
};

double Lightness(const Rgb& c) { return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b; }

void SetColor(cairo_t* cr, const Rgb& c) { cairo_set_source_rgb(cr, c.r, c.g, c.b); }

void FillBox(cairo_t* cr, const Box& box, const Rgb& fill, double edge_width) {
  cairo_rectangle(cr, box.x, box.y, box.w, box.h);
  SetColor(cr, fill);
  cairo_fill_preserve(cr);
  SetColor(cr, kEdge);
  cairo_set_line_width(cr, edge_width);
  cairo_stroke(cr);
}

// One line of text in one font, its size changed by SetSize.
struct Text {
  PangoLayout* layout = nullptr;
  PangoFontDescription* font = nullptr;

  Text(PangoContext* context, std::string_view utf8, bool bold) {
    layout = pango_layout_new(context);
    font = pango_font_description_new();
    pango_font_description_set_family(font, kFontFamily);
    pango_font_description_set_weight(font, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_layout_set_text(layout, utf8.data(), static_cast<int>(utf8.size()));
  }
  ~Text() {
    pango_font_description_free(font);
    g_object_unref(layout);
  }
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;

  void SetSize(double points) {
    // Absolute: in user units, which are points here, whatever resolution pango assumes.
    pango_font_description_set_absolute_size(font, points * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
  }
  double Width() const { return Extents().width / double{PANGO_SCALE}; }
  double Height() const { return Extents().height / double{PANGO_SCALE}; }
  PangoRectangle Extents() const {
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    return logical;
  }
  void Draw(cairo_t* cr, double x, double y) const {
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, layout);
  }
};

// The largest size from max down to kMinSize, in quarter points, at which fits holds; kMinSize
// when none does. Most texts fit at once, so max is tried first, then a binary search.
double LargestFitting(double max, const std::function<bool(double)>& fits) {
  if (fits(max)) return max;
  int low = static_cast<int>(kMinSize * 4);
  int high = static_cast<int>(max * 4) - 1;
  int best = low;
  while (low <= high) {
    int mid = (low + high) / 2;
    if (fits(mid / 4.0)) {
      best = mid;
      low = mid + 1;
    } else {
      high = mid - 1;
    }
  }
  return best / 4.0;
}

// Name on the left and casting cost on the right, one size for both, the name cut short with an
// ellipsis only if even the smallest size is too wide.
void DrawTitle(cairo_t* cr, PangoContext* context, const Box& bar, const FaceText& face) {
  Text name(context, face.name, true);
  Text cost(context, face.cost, true);
  const double room = bar.w - 2 * kPad;
  const double gap = face.cost.empty() ? 0 : 2 * kMm;
  double size = LargestFitting(kTitleSize, [&](double s) {
    name.SetSize(s);
    cost.SetSize(s);
    return name.Width() + gap + cost.Width() <= room && name.Height() <= bar.h;
  });
  name.SetSize(size);
  cost.SetSize(size);
  if (name.Width() + gap + cost.Width() > room) {
    pango_layout_set_width(
        name.layout, static_cast<int>(std::max(0.0, room - gap - cost.Width()) * PANGO_SCALE));
    pango_layout_set_ellipsize(name.layout, PANGO_ELLIPSIZE_END);
  }
  SetColor(cr, kInk);
  name.Draw(cr, bar.x + kPad, bar.y + (bar.h - name.Height()) / 2);
  cost.Draw(cr, bar.x + bar.w - kPad - cost.Width(), bar.y + (bar.h - cost.Height()) / 2);
}

// One line shrunk to the width of its box (or cut with an ellipsis at the smallest size), centred
// or at the left, in the middle of the box's height.
void DrawLine(cairo_t* cr, PangoContext* context, const Box& box, std::string_view utf8, bool bold,
              double max_size, bool centred) {
  Text line(context, utf8, bold);
  const double room = box.w - 2 * kPad;
  double size = LargestFitting(max_size, [&](double s) {
    line.SetSize(s);
    return line.Width() <= room;
  });
  line.SetSize(size);
  if (line.Width() > room) {
    pango_layout_set_width(line.layout, static_cast<int>(room * PANGO_SCALE));
    pango_layout_set_ellipsize(line.layout, PANGO_ELLIPSIZE_END);
  }
  double x = centred ? box.x + (box.w - line.Width()) / 2 : box.x + kPad;
  line.Draw(cr, x, box.y + (box.h - line.Height()) / 2);
}

// The rules text and a cheap model of its height at any size. Glyph metrics are unhinted, so they
// scale with the size: a paragraph of natural width w at kTextSize takes at least
// ceil(w * size / kTextSize / width) lines at size, each line_height * size / kTextSize high. The
// model never overestimates, so its largest fitting size is an upper bound, and a real layout at
// that size mostly confirms it at once: a long text costs two or three layouts, not a search.
struct RulesText {
  Text text;
  double width;                        // the wrapping width, in points
  std::vector<double> natural_widths;  // of each paragraph at kTextSize, unwrapped
  double line_height = 0;              // at kTextSize

  RulesText(PangoContext* context, std::string_view utf8, double wrap_width)
      : text(context, utf8, false), width(wrap_width) {
    text.SetSize(kTextSize);
    const int lines = pango_layout_get_line_count(text.layout);
    for (int i = 0; i < lines; ++i) {
      PangoRectangle logical;
      pango_layout_line_get_extents(pango_layout_get_line_readonly(text.layout, i), nullptr,
                                    &logical);
      natural_widths.push_back(logical.width / double{PANGO_SCALE});
    }
    line_height = lines > 0 ? text.Height() / lines : 0;
    pango_layout_set_wrap(text.layout, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_width(text.layout, static_cast<int>(width * PANGO_SCALE));
  }

  double ModelHeight(double size) const {
    const double scale = size / kTextSize;
    double lines = 0;
    for (double w : natural_widths) lines += std::max(1.0, std::ceil(w * scale / width - 1e-9));
    return lines * line_height * scale;
  }

  bool Fits(double size, double room) {
    text.SetSize(size);
    return text.Height() <= room;
  }

  // The largest size, in quarter points down from kTextSize, at which the text fits room high.
  double SizeFor(double room) {
    double size = kTextSize;
    while (size > kMinSize && ModelHeight(size) > room) size -= 0.25;
    while (size > kMinSize && !Fits(size, room)) size -= 0.25;
    return size;
  }
};

// The rules text wrapped to the box, each text line a paragraph of its own; at the smallest size
// whatever still does not fit is clipped at the box.
void DrawRulesText(cairo_t* cr, RulesText& rules, const Box& box) {
  Text& text = rules.text;
  text.SetSize(rules.SizeFor(box.h - 2 * kPad));
  cairo_save(cr);
  cairo_rectangle(cr, box.x, box.y, box.w, box.h);
  cairo_clip(cr);
  SetColor(cr, kInk);
  text.Draw(cr, box.x + kPad, box.y + kPad);
  cairo_restore(cr);
}

std::string Cut(std::string_view text, size_t width) { return std::string(text.substr(0, width)); }

// The type line as the form's type words say it ("Summon Goblin"), without the " - " the form
// puts before them; an unknown code as the file holds it.
std::string TypeLine(cards::CardRecord record) {
  for (int n = cards::kFirstTypeSlot; n <= cards::kLastTypeSlot; ++n) {
    record.slot(n) = Cut(record.slot(n), cards::SlotWidth(n));
  }
  std::string words = cards::TypeWords(record);
  constexpr std::string_view kWordsLead = " - ";
  if (words.starts_with(kWordsLead)) return words.substr(kWordsLead.size());
  return Cut(UpperCase(Trim(record.slot(3))), kShownCodeWidth);
}

}  // namespace

Rgb FrameColor(CardTypeCode type) {
  switch (type) {
    case CardTypeCode::kSO:
      return {0.55, 0.06, 0.08};  // dark red, the darkest
    case CardTypeCode::kE:
      return {0.14, 0.30, 0.72};  // blue
    case CardTypeCode::kL:
      return {0.50, 0.34, 0.16};  // brown
    case CardTypeCode::kS:
      return {0.20, 0.62, 0.30};  // green
    case CardTypeCode::kI:
      return {0.70, 0.42, 0.80};  // violet
    case CardTypeCode::kIN:
      return {0.98, 0.60, 0.10};  // orange
    case CardTypeCode::kAC:
      return {0.58, 0.78, 0.90};  // steel blue
    case CardTypeCode::kA:
      return {0.86, 0.84, 0.72};  // pale bronze
    case CardTypeCode::kNone:
      break;
  }
  return {0.95, 0.95, 0.95};  // neutral, the lightest
}

std::string GlyphText(std::string_view cp437_bytes) {
  std::string utf8;
  utf8.reserve(cp437_bytes.size());
  for (char c : cp437_bytes) utf8 += cp437::Glyph(static_cast<uint8_t>(c));
  return utf8;
}

FaceText FaceTextOf(const cards::CardRecord& read) {
  using cards::SlotWidth;
  cards::CardRecord record = read;
  cards::ApplyTypeRules(record);
  FaceText face;
  face.type = cards::ClassifyCardType(record.slot(3));
  face.name = GlyphText(Trim(Cut(record.slot(1), SlotWidth(1))));
  face.cost = GlyphText(Trim(Cut(record.slot(2), SlotWidth(2))));
  face.type_line = GlyphText(TypeLine(record));
  if (face.type == CardTypeCode::kS || face.type == CardTypeCode::kAC) {
    face.power_toughness = GlyphText(Trim(Cut(record.slot(5), SlotWidth(5))) + "/" +
                                     Trim(Cut(record.slot(6), SlotWidth(6))));
  }
  // Slots the file did not reach still hold the blanks of a new record: trailing empty lines.
  int last = cards::kLastTextSlot;
  while (last >= cards::kFirstTextSlot && TrimRight(record.slot(last)).empty()) --last;
  for (int n = cards::kFirstTextSlot; n <= last; ++n) {
    if (n > cards::kFirstTextSlot) face.text += '\n';
    face.text += GlyphText(TrimRight(Cut(record.slot(n), SlotWidth(n))));
  }
  face.file_name = GlyphText(Cut(Trim(record.slot(cards::kFileNameSlot)), kShownFileNameWidth));
  return face;
}

void DrawCardFace(cairo_t* cr, const FaceText& face) {
  cairo_save(cr);
  PangoContext* context = pango_cairo_create_context(cr);
  // Unhinted metrics: the PDF and the PNG of a card break their lines alike.
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  pango_cairo_context_set_font_options(context, options);
  cairo_font_options_destroy(options);

  const Rgb frame = FrameColor(face.type);
  const bool dark_frame = Lightness(frame) < 0.5;
  FillBox(cr, {0, 0, kCardWidth, kCardHeight}, frame, 0.6);

  const double inner_w = kCardWidth - 2 * kMargin;
  Box title = {kMargin, kMargin, inner_w, kTitleHeight};
  const double text_bottom = kCardHeight - kFootHeight;
  // Room below the title for the art box, the type bar and the text box.
  const double below_title = text_bottom - (title.y + title.h + kGap);

  RulesText rules(context, face.text, inner_w - 2 * kPad);
  const double text_needed = face.text.empty() ? 0 : rules.ModelHeight(kTextSize) + 2 * kPad;
  // The art box takes what the text leaves over, up to its largest size.
  double art = std::min(kMaxArt, below_title - kTypeHeight - kGap - text_needed - kGap);
  if (art < kMinArt) art = 0;

  double y = title.y + title.h + kGap;
  if (art > 0) {
    Box art_box = {kMargin, y, inner_w, art};
    Rgb wash = {(frame.r + 2) / 3, (frame.g + 2) / 3, (frame.b + 2) / 3};
    FillBox(cr, art_box, wash, 0.4);
    y += art + kGap;
  }
  Box type_bar = {kMargin, y, inner_w, kTypeHeight};
  y += kTypeHeight + kGap;
  Box text_box = {kMargin, y, inner_w, text_bottom - y};

  FillBox(cr, title, kBarFill, 0.4);
  DrawTitle(cr, context, title, face);
  FillBox(cr, type_bar, kBarFill, 0.4);
  SetColor(cr, kInk);
  DrawLine(cr, context, type_bar, face.type_line, true, kTypeSize, false);
  FillBox(cr, text_box, {1, 1, 1}, 0.4);
  if (!face.text.empty()) {
    DrawRulesText(cr, rules, text_box);
  }

  const double foot_y = text_bottom + (kFootHeight - kPtBoxHeight) / 2;
  double foot_w = inner_w;
  if (!face.power_toughness.empty()) {
    Box pt = {kCardWidth - kMargin - kPtBoxWidth, foot_y, kPtBoxWidth, kPtBoxHeight};
    FillBox(cr, pt, kBarFill, 0.5);
    SetColor(cr, kInk);
    DrawLine(cr, context, pt, face.power_toughness, true, kPtSize, true);
    foot_w -= kPtBoxWidth + kGap;
  }
  SetColor(cr, dark_frame ? Rgb{1, 1, 1} : kInk);
  DrawLine(cr, context, {kMargin - kPad, foot_y, foot_w, kPtBoxHeight}, face.file_name, false,
           kFootSize, false);

  g_object_unref(context);
  cairo_restore(cr);
}

}  // namespace velloran::print

#include "print/card_face.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "base/cp437.h"
#include "base/text.h"
#include "cards/card_values.h"

namespace velloran::print {
namespace {

using cards::CardTypeCode;

constexpr char kFontFamily[] = "DejaVu Sans";
constexpr double kMm = kPointsPerMm;
constexpr double kMargin = 3 * kMm;  // frame showing around the bars and boxes
constexpr double kPad = 1.4 * kMm;   // text inside its bar or box
constexpr double kGap = 1.2 * kMm;
constexpr double kInnerWidth = kCardWidth - 2 * kMargin;
constexpr double kTitleHeight = 6.5 * kMm;
constexpr double kArtHeight = 29 * kMm;
constexpr double kTypeHeight = 5.5 * kMm;
constexpr double kFootHeight = 9 * kMm;  // below the text box: number, file name, P/T box
constexpr double kPtBoxWidth = 13 * kMm;
constexpr double kPtBoxHeight = 5.5 * kMm;
constexpr double kSymbolSize = 4.4 * kMm;  // the diameter of a cost symbol
constexpr double kSymbolGap = 0.45 * kMm;
constexpr double kSmallestSymbol = 2.8 * kMm;
constexpr double kMostForCost = 0.42;  // of the title bar's width
// Font sizes in points: the largest, and the smallest any text shrinks to.
constexpr double kTitleSize = 8.5;
constexpr double kTypeSize = 7.5;
constexpr double kTextSize = 9;
constexpr double kPtSize = 8.5;
constexpr double kFootSize = 5.5;
constexpr double kSymbolTextSize = 7.5;
constexpr double kMinSize = 3.5;
// Twelve full lines of the widest letters fit the fixed text box only this small.
constexpr double kMinTextSize = 2.5;
// A foreign card file may hold an unknown code of any length; this much of it is shown.
constexpr size_t kShownCodeWidth = 8;
constexpr size_t kShownFileNameWidth = 30;
constexpr size_t kShownStampWidth = 40;

constexpr Rgb kBarFill = {0.98, 0.97, 0.93};
constexpr Rgb kInk = {0, 0, 0};
constexpr Rgb kWhite = {1, 1, 1};
constexpr Rgb kEdge = {0.15, 0.15, 0.15};

void SetColor(cairo_t* cr, const Rgb& c) { cairo_set_source_rgb(cr, c.r, c.g, c.b); }

void FillBox(cairo_t* cr, const Box& box, const Rgb& fill, double edge_width) {
  cairo_rectangle(cr, box.x, box.y, box.w, box.h);
  SetColor(cr, fill);
  if (edge_width <= 0) {
    cairo_fill(cr);
    return;
  }
  cairo_fill_preserve(cr);
  SetColor(cr, kEdge);
  cairo_set_line_width(cr, edge_width);
  cairo_stroke(cr);
}

// A text in one font, its size changed by SetSize; wrapped at a width when Wrap is called.
struct Text {
  PangoLayout* layout = nullptr;
  PangoFontDescription* font = nullptr;

  Text(PangoContext* context, std::string_view utf8, bool bold, bool italic = false) {
    layout = pango_layout_new(context);
    font = pango_font_description_new();
    pango_font_description_set_family(font, kFontFamily);
    pango_font_description_set_weight(font, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(font, italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    pango_layout_set_text(layout, utf8.data(), static_cast<int>(utf8.size()));
  }
  ~Text() {
    pango_font_description_free(font);
    g_object_unref(layout);
  }
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;

  // Breaks lines between words only; a word longer than the width breaks where it must, and no
  // hyphen is ever added.
  void Wrap(double width) {
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
    PangoAttrList* attributes = pango_attr_list_new();
    pango_attr_list_insert(attributes, pango_attr_insert_hyphens_new(FALSE));
    pango_layout_set_attributes(layout, attributes);
    pango_attr_list_unref(attributes);
  }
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
double LargestFitting(double max, const std::function<bool(double)>& fits, double min = kMinSize) {
  if (fits(max)) return max;
  int low = static_cast<int>(min * 4);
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

// One symbol of a casting cost: a colour letter, or a run of digits (generic mana).
struct Symbol {
  std::string text;  // UTF-8
  Rgb fill;
};

Rgb SymbolFill(char letter) {
  switch (letter) {
    case 'W':
      return {0.99, 0.98, 0.84};
    case 'U':
      return {0.64, 0.84, 0.97};
    case 'B':
      return {0.70, 0.66, 0.66};
    case 'R':
      return {0.96, 0.62, 0.52};
    case 'G':
      return {0.58, 0.82, 0.64};
    default:
      return {0.80, 0.79, 0.77};  // generic: grey
  }
}

std::vector<Symbol> SymbolsOf(std::string_view cost) {
  std::vector<Symbol> symbols;
  for (const cards::CostSymbol& symbol : cards::CostSymbols(cost)) {
    if (symbol.generic) {
      symbols.push_back({std::string(symbol.text), SymbolFill('0')});
    } else {
      symbols.push_back({GlyphText(symbol.text), SymbolFill(symbol.text[0])});
    }
  }
  return symbols;
}

// The cost as round symbols from the right end of the bar; gives the width they take.
double DrawCost(cairo_t* cr, PangoContext* context, const Box& bar, std::string_view cost) {
  std::vector<Symbol> symbols = SymbolsOf(cost);
  if (symbols.empty()) return 0;
  // A long cost takes smaller symbols, so that the name keeps most of the bar.
  const double n = static_cast<double>(symbols.size());
  const double size =
      std::clamp((bar.w - 2 * kPad) * kMostForCost / n - kSymbolGap, kSmallestSymbol, kSymbolSize);
  const double r = size / 2;
  const double cy = bar.y + bar.h / 2;
  double cx = bar.x + bar.w - kPad + kSymbolGap - r;
  cx -= (n - 1) * (size + kSymbolGap);
  for (const Symbol& symbol : symbols) {
    cairo_new_path(cr);
    cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
    SetColor(cr, symbol.fill);
    cairo_fill_preserve(cr);
    SetColor(cr, kEdge);
    cairo_set_line_width(cr, 0.35);
    cairo_stroke(cr);
    Text letter(context, symbol.text, true);
    const double text_size = LargestFitting(kSymbolTextSize, [&](double s) {
      letter.SetSize(s);
      return letter.Width() <= size * 0.8 && letter.Height() <= size;
    });
    letter.SetSize(text_size);
    SetColor(cr, kInk);
    letter.Draw(cr, cx - letter.Width() / 2, cy - letter.Height() / 2);
    cx += size + kSymbolGap;
  }
  return n * (size + kSymbolGap) - kSymbolGap;
}

// The name at the left of the title bar in the room the cost leaves, shrunk to fit, cut short with
// an ellipsis only if even the smallest size is too wide.
void DrawTitle(cairo_t* cr, PangoContext* context, const Box& bar, const FaceText& face) {
  const double cost_width = DrawCost(cr, context, bar, face.cost);
  Text name(context, face.name, true);
  const double room = bar.w - 2 * kPad - (cost_width > 0 ? cost_width + 1.5 * kMm : 0);
  double size = LargestFitting(kTitleSize, [&](double s) {
    name.SetSize(s);
    return name.Width() <= room && name.Height() <= bar.h;
  });
  name.SetSize(size);
  if (name.Width() > room) {
    pango_layout_set_width(name.layout, static_cast<int>(std::max(0.0, room) * PANGO_SCALE));
    pango_layout_set_ellipsize(name.layout, PANGO_ELLIPSIZE_END);
  }
  SetColor(cr, kInk);
  name.Draw(cr, bar.x + kPad, bar.y + (bar.h - name.Height()) / 2);
}

std::string JoinParagraphs(const std::vector<Paragraph>& paragraphs, bool flavour) {
  std::string text;
  for (const Paragraph& p : paragraphs) {
    if (p.flavour != flavour) continue;
    if (!text.empty()) text += '\n';
    text += p.text;
  }
  return text;
}

// A cheap model of a wrapped text's height at any size. Glyph metrics are unhinted, so they scale
// with the size: a paragraph of natural width w at kTextSize takes at least
// ceil(w * size / kTextSize / width) lines at size, each line_height * size / kTextSize high. The
// model never overestimates, so the largest size it lets fit is an upper bound, which a real
// layout at that size mostly confirms at once: a long text costs two or three layouts, not a
// search.
struct HeightModel {
  std::vector<double> natural_widths;  // of each paragraph at kTextSize, unwrapped
  double line_height = 0;              // at kTextSize

  // Measures text, which must not be wrapped yet.
  explicit HeightModel(Text& text) {
    text.SetSize(kTextSize);
    const int lines = pango_layout_get_line_count(text.layout);
    for (int i = 0; i < lines; ++i) {
      PangoRectangle logical;
      pango_layout_line_get_extents(pango_layout_get_line_readonly(text.layout, i), nullptr,
                                    &logical);
      natural_widths.push_back(logical.width / double{PANGO_SCALE});
    }
    line_height = lines > 0 ? text.Height() / lines : 0;
  }
  double Height(double size, double width) const {
    const double scale = size / kTextSize;
    double lines = 0;
    for (double w : natural_widths) lines += std::max(1.0, std::ceil(w * scale / width - 1e-9));
    return lines * line_height * scale;
  }
};

// The rules paragraphs, then the flavour text in italics below a thin rule, all at one size: the
// largest up to kTextSize, in quarter points, at which both fit the box. At the smallest size
// whatever still does not fit is clipped at the box.
void DrawRulesText(cairo_t* cr, PangoContext* context, const Box& box, const FaceText& face) {
  const std::string rules_text = JoinParagraphs(face.paragraphs, false);
  const std::string flavour_text = JoinParagraphs(face.paragraphs, true);
  if (rules_text.empty() && flavour_text.empty()) return;
  Text rules(context, rules_text, false);
  Text flavour(context, flavour_text, false, true);
  const double width = box.w - 2 * kPad;
  const HeightModel rules_model(rules);
  const HeightModel flavour_model(flavour);
  rules.Wrap(width);
  flavour.Wrap(width);
  const bool both = !rules_text.empty() && !flavour_text.empty();
  auto rule_gap = [](double size) { return 0.8 * size; };  // above and below the thin rule
  auto height = [&](double size) {
    rules.SetSize(size);
    flavour.SetSize(size);
    double h = rules_text.empty() ? 0 : rules.Height();
    if (both) h += 2 * rule_gap(size);
    if (!flavour_text.empty()) h += flavour.Height();
    return h;
  };
  const double room = box.h - 2 * kPad;
  auto model = [&](double size) {
    double h = rules_text.empty() ? 0 : rules_model.Height(size, width);
    if (both) h += 2 * rule_gap(size);
    if (!flavour_text.empty()) h += flavour_model.Height(size, width);
    return h;
  };
  double size = kTextSize;
  while (size > kMinTextSize && model(size) > room) size -= 0.25;
  while (size > kMinTextSize && height(size) > room) size -= 0.25;
  height(size);
  cairo_save(cr);
  cairo_rectangle(cr, box.x, box.y, box.w, box.h);
  cairo_clip(cr);
  SetColor(cr, kInk);
  double y = box.y + kPad;
  if (!rules_text.empty()) {
    rules.Draw(cr, box.x + kPad, y);
    y += rules.Height();
  }
  if (both) {
    y += rule_gap(size);
    cairo_move_to(cr, box.x + kPad + width * 0.15, y);
    cairo_line_to(cr, box.x + kPad + width * 0.85, y);
    cairo_set_line_width(cr, 0.4);
    cairo_stroke(cr);
    y += rule_gap(size);
  }
  if (!flavour_text.empty()) flavour.Draw(cr, box.x + kPad, y);
  cairo_restore(cr);
}

std::string Cut(std::string_view text, size_t width) { return std::string(text.substr(0, width)); }

// Slot n's text, no longer than the slot's width.
std::string SlotText(const cards::CardRecord& record, int n) {
  return Cut(record.slot(n), static_cast<size_t>(cards::SlotWidth(n)));
}

// The type line as the form's type words say it ("Summon Goblin"), without the " - " the form
// puts before them, and with "Sorcery" spelled right on paper; an unknown code as the file has it.
std::string TypeLine(cards::CardRecord record) {
  for (int n = cards::kFirstTypeSlot; n <= cards::kLastTypeSlot; ++n) {
    record.slot(n) = SlotText(record, n);
  }
  if (cards::ClassifyCardType(record.slot(cards::kTypeCodeSlot)) == CardTypeCode::kSO)
    return "Sorcery";
  std::string words = cards::TypeWords(record);
  constexpr std::string_view kWordsLead = " - ";
  if (words.starts_with(kWordsLead)) return words.substr(kWordsLead.size());
  return Cut(UpperCase(Trim(record.slot(cards::kTypeCodeSlot))), kShownCodeWidth);
}

double Linear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

double Luminance(const Rgb& c) {
  return 0.2126 * Linear(c.r) + 0.7152 * Linear(c.g) + 0.0722 * Linear(c.b);
}

}  // namespace

const FaceGeometry& Geometry() {
  static const FaceGeometry kGeometry = [] {
    FaceGeometry g;
    g.title = {kMargin, kMargin, kInnerWidth, kTitleHeight};
    g.art = {kMargin, g.title.y + g.title.h + kGap, kInnerWidth, kArtHeight};
    g.type_bar = {kMargin, g.art.y + g.art.h + kGap, kInnerWidth, kTypeHeight};
    const double text_top = g.type_bar.y + g.type_bar.h + kGap;
    g.text = {kMargin, text_top, kInnerWidth, kCardHeight - kFootHeight - text_top};
    const double foot_y = kCardHeight - kFootHeight + (kFootHeight - kPtBoxHeight) / 2 - 0.5 * kMm;
    g.power_toughness = {kCardWidth - kMargin - kPtBoxWidth, foot_y, kPtBoxWidth, kPtBoxHeight};
    g.foot = {kMargin - kPad, foot_y, kInnerWidth - kPtBoxWidth - kGap + kPad, kPtBoxHeight};
    return g;
  }();
  return kGeometry;
}

Frame FrameOf(CardTypeCode type, std::string_view cost) {
  const std::string colours = cards::CostColours(cost);
  if (colours.size() > 1) return Frame::kGold;
  if (colours.size() == 1) {
    switch (colours[0]) {
      case 'W':
        return Frame::kWhite;
      case 'U':
        return Frame::kBlue;
      case 'B':
        return Frame::kBlack;
      case 'R':
        return Frame::kRed;
      default:
        return Frame::kGreen;
    }
  }
  if (type == CardTypeCode::kA || type == CardTypeCode::kAC) return Frame::kArtifact;
  if (type == CardTypeCode::kL) return Frame::kLand;
  return Frame::kNeutral;
}

Rgb FrameColor(Frame frame) {
  // Chosen in CIE LCh for lightness 18, 28, 38, 47, 56, 65, 74, 83 and 93.
  switch (frame) {
    case Frame::kBlack:
      return {0.176, 0.168, 0.202};
    case Frame::kBlue:
      return {0.018, 0.269, 0.446};
    case Frame::kRed:
      return {0.632, 0.198, 0.160};
    case Frame::kLand:
      return {0.568, 0.402, 0.259};
    case Frame::kGreen:
      return {0.334, 0.583, 0.321};
    case Frame::kArtifact:
      return {0.591, 0.624, 0.642};
    case Frame::kGold:
      return {0.858, 0.691, 0.305};
    case Frame::kNeutral:
      return {0.820, 0.810, 0.788};
    case Frame::kWhite:
      break;
  }
  return {0.947, 0.920, 0.846};
}

double ContrastRatio(const Rgb& a, const Rgb& b) {
  double la = Luminance(a) + 0.05;
  double lb = Luminance(b) + 0.05;
  return la > lb ? la / lb : lb / la;
}

Rgb FootInk(const Rgb& frame) {
  return ContrastRatio(frame, kInk) >= ContrastRatio(frame, kWhite) ? kInk : kWhite;
}

std::string GlyphText(std::string_view cp437_bytes) {
  std::string utf8;
  utf8.reserve(cp437_bytes.size());
  for (char c : cp437_bytes) utf8 += cp437::Glyph(static_cast<uint8_t>(c));
  return utf8;
}

FaceText FaceTextOf(const cards::CardRecord& read) {
  cards::CardRecord record = read;
  cards::ApplyTypeRules(record);
  FaceText face;
  face.type = cards::ClassifyCardType(record.slot(cards::kTypeCodeSlot));
  const std::string cost = UpperCase(Trim(SlotText(record, cards::kCostSlot)));
  face.frame = FrameOf(face.type, cost);
  face.name = GlyphText(Trim(SlotText(record, cards::kNameSlot)));
  face.cost = cost;
  face.type_line = GlyphText(TypeLine(record));
  if (face.type == CardTypeCode::kS || face.type == CardTypeCode::kAC) {
    // As saved: the type rules take a typed "0" for the placeholder and clear it.
    face.power_toughness = GlyphText(Trim(SlotText(read, cards::kPowerSlot)) + "/" +
                                     Trim(SlotText(read, cards::kToughnessSlot)));
  }
  std::vector<std::string> lines;
  for (int n = cards::kFirstTextSlot; n <= cards::kLastTextSlot; ++n) {
    lines.push_back(SlotText(record, n));
  }
  for (Paragraph& paragraph : FlowText(lines)) {
    face.paragraphs.push_back({GlyphText(paragraph.text), paragraph.flavour});
  }
  face.file_name = GlyphText(Cut(Trim(record.slot(cards::kFileNameSlot)), kShownFileNameWidth));
  return face;
}

void PaintFilled(cairo_t* cr, cairo_surface_t* image, const Box& box) {
  const int width = cairo_image_surface_get_width(image);
  const int height = cairo_image_surface_get_height(image);
  if (width <= 0 || height <= 0) return;
  const double scale = std::max(box.w / width, box.h / height);
  cairo_save(cr);
  cairo_rectangle(cr, box.x, box.y, box.w, box.h);
  cairo_clip(cr);
  cairo_translate(cr, box.x + (box.w - width * scale) / 2, box.y + (box.h - height * scale) / 2);
  cairo_scale(cr, scale, scale);
  cairo_set_source_surface(cr, image, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_paint(cr);
  cairo_restore(cr);
}

void DrawCardFace(cairo_t* cr, const FaceText& face, double bleed) {
  cairo_save(cr);
  PangoContext* context = pango_cairo_create_context(cr);
  // Unhinted metrics: the PDF and the PNG of a card break their lines alike.
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  pango_cairo_context_set_font_options(context, options);
  cairo_font_options_destroy(options);

  const FaceGeometry& g = Geometry();
  const Rgb frame = FrameColor(face.frame);
  // With a bleed the background runs on past the cut, and no edge line marks where the cut is.
  FillBox(cr, {-bleed, -bleed, kCardWidth + 2 * bleed, kCardHeight + 2 * bleed}, frame,
          bleed > 0 ? 0 : 0.6);

  FillBox(cr, g.title, kBarFill, 0.4);
  DrawTitle(cr, context, g.title, face);

  if (face.art != nullptr) {
    PaintFilled(cr, face.art, g.art);
    cairo_rectangle(cr, g.art.x, g.art.y, g.art.w, g.art.h);
    SetColor(cr, kEdge);
    cairo_set_line_width(cr, 0.4);
    cairo_stroke(cr);
  } else {
    Rgb wash = {(frame.r + 2) / 3, (frame.g + 2) / 3, (frame.b + 2) / 3};
    FillBox(cr, g.art, wash, 0.4);
  }

  FillBox(cr, g.type_bar, kBarFill, 0.4);
  SetColor(cr, kInk);
  DrawLine(cr, context, g.type_bar, face.type_line, true, kTypeSize, false);
  FillBox(cr, g.text, kWhite, 0.4);
  DrawRulesText(cr, context, g.text, face);

  if (!face.power_toughness.empty()) {
    FillBox(cr, g.power_toughness, kBarFill, 0.5);
    SetColor(cr, kInk);
    DrawLine(cr, context, g.power_toughness, face.power_toughness, true, kPtSize, true);
  }
  std::string foot = face.number;
  auto add = [&](const std::string& part) {
    if (part.empty()) return;
    if (!foot.empty()) foot += "   ";
    foot += part;
  };
  add(face.file_name);
  add(face.stamp.substr(0, kShownStampWidth));
  SetColor(cr, FootInk(frame));
  DrawLine(cr, context, g.foot, foot, false, kFootSize, false);

  g_object_unref(context);
  cairo_restore(cr);
}

void DrawCardBack(cairo_t* cr, cairo_surface_t* image, double bleed) {
  const Box whole = {-bleed, -bleed, kCardWidth + 2 * bleed, kCardHeight + 2 * bleed};
  cairo_save(cr);
  if (image != nullptr) {
    PaintFilled(cr, image, whole);
    cairo_restore(cr);
    return;
  }
  const Rgb ground = {0.20, 0.14, 0.30};
  const Rgb gold = {0.86, 0.70, 0.32};
  FillBox(cr, whole, ground, 0);
  // A border and a diamond lattice inside it, then the game's name across the middle.
  cairo_set_line_width(cr, 0.8);
  SetColor(cr, gold);
  cairo_rectangle(cr, kMargin, kMargin, kCardWidth - 2 * kMargin, kCardHeight - 2 * kMargin);
  cairo_stroke(cr);
  cairo_save(cr);
  cairo_rectangle(cr, kMargin, kMargin, kCardWidth - 2 * kMargin, kCardHeight - 2 * kMargin);
  cairo_clip(cr);
  cairo_set_line_width(cr, 0.3);
  cairo_set_source_rgb(cr, 0.36, 0.27, 0.46);
  const double step = 6 * kMm;
  for (double d = -kCardHeight; d < kCardWidth + kCardHeight; d += step) {
    cairo_move_to(cr, d, 0);
    cairo_line_to(cr, d + kCardHeight, kCardHeight);
    cairo_move_to(cr, d, kCardHeight);
    cairo_line_to(cr, d + kCardHeight, 0);
  }
  cairo_stroke(cr);
  cairo_restore(cr);
  PangoContext* context = pango_cairo_create_context(cr);
  const Box band = {kMargin, kCardHeight / 2 - 7 * kMm, kCardWidth - 2 * kMargin, 14 * kMm};
  FillBox(cr, band, ground, 0);
  SetColor(cr, gold);
  DrawLine(cr, context, band, "VELLORAN", true, 20, true);
  g_object_unref(context);
  cairo_restore(cr);
}

}  // namespace velloran::print

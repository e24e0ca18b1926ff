#include "print/card_face.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <unordered_map>

#include "base/cp437.h"
#include "base/text.h"
#include "cards/card_values.h"
#include "print/scaled_art.h"

namespace velloran::print {
namespace {

using cards::CardTypeCode;

constexpr char kFontFamily[] = "DejaVu Sans";
constexpr double kMm = kPointsPerMm;
constexpr double kInch = 72;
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
constexpr double kSymbolEdge = 0.35;   // the width of a cost symbol's edge
constexpr double kMostForCost = 0.42;  // of the title bar's width
// Font sizes in points: the largest, and the smallest any text shrinks to.
constexpr double kTitleSize = 8.5;
constexpr double kTypeSize = 7.5;
constexpr double kTextSize = 9;
constexpr double kPtSize = 8.5;
constexpr double kFootSize = 5.5;
constexpr double kSymbolTextSize = 7.5;
constexpr double kMinSize = 3.5;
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
  PangoAttrList* attributes = nullptr;

  Text(PangoContext* context, std::string_view utf8, bool bold, bool italic = false) {
    layout = pango_layout_new(context);
    font = pango_font_description_new();
    pango_font_description_set_family(font, kFontFamily);
    pango_font_description_set_weight(font, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(font, italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    pango_layout_set_text(layout, utf8.data(), static_cast<int>(utf8.size()));
    // Lines break between words only; no hyphen is ever added.
    attributes = pango_attr_list_new();
    pango_attr_list_insert(attributes, pango_attr_insert_hyphens_new(FALSE));
    pango_layout_set_attributes(layout, attributes);
  }
  ~Text() {
    pango_attr_list_unref(attributes);
    pango_font_description_free(font);
    g_object_unref(layout);
  }
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;

  // The bytes from start to end in italics.
  void Italic(size_t start, size_t end) {
    PangoAttribute* italic = pango_attr_style_new(PANGO_STYLE_ITALIC);
    italic->start_index = static_cast<guint>(start);
    italic->end_index = static_cast<guint>(end);
    pango_attr_list_insert(attributes, italic);
    pango_layout_set_attributes(layout, attributes);
  }
  // Breaks lines between words; a word longer than the width breaks where it must (words_only:
  // it overflows, which Width shows).
  void Wrap(double width, bool words_only = false) {
    pango_layout_set_wrap(layout, words_only ? PANGO_WRAP_WORD : PANGO_WRAP_WORD_CHAR);
    pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
  }
  void Unwrap() { pango_layout_set_width(layout, -1); }
  void SetCondensed(bool condensed) {
    if (condensed == condensed_) return;
    condensed_ = condensed;
    pango_font_description_set_stretch(font,
                                       condensed ? PANGO_STRETCH_CONDENSED : PANGO_STRETCH_NORMAL);
    font_changed_ = true;
  }
  // The layout is set again only when the font changed: setting it lays the text out anew.
  void SetSize(double points) {
    if (!font_changed_ && points == points_) return;
    points_ = points;
    font_changed_ = false;
    // Absolute: in user units, which are points here, whatever resolution pango assumes.
    pango_font_description_set_absolute_size(font, points * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
  }
  // Cuts the text with an ellipsis to the lines that fit in width x height (one at least).
  void Ellipsize(double width, double height) {
    pango_layout_set_width(layout, static_cast<int>(std::max(0.0, width) * PANGO_SCALE));
    pango_layout_set_height(layout, static_cast<int>(height * PANGO_SCALE));
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
  }
  int Lines() const { return pango_layout_get_line_count(layout); }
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

 private:
  bool condensed_ = false;
  bool font_changed_ = true;
  double points_ = 0;
};

// The largest size from max down to min, in quarter points, at which fits holds; min when none
// does. Most texts fit at once, so max is tried first, then a binary search.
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

// Sets a name or a type line in width x height on at most max_lines lines, the way a typesetter
// would give way: shrunk to kReadableSize at its own width, then condensed, then on two lines,
// and only then smaller, down to smallest; past that it is cut with an ellipsis (*cut). Leaves
// text set at the size it gives.
double SetLine(Text& text, double width, double height, double max_size, double smallest,
               int max_lines, bool* cut) {
  struct Way {
    bool condensed;
    int lines;
    double smallest;
  };
  std::vector<Way> ways = {{false, 1, kReadableSize}, {true, 1, kReadableSize}};
  if (max_lines > 1) ways.push_back({true, 2, kReadableSize});
  ways.push_back({true, 1, smallest});
  if (max_lines > 1) ways.push_back({true, 2, smallest});
  for (const Way& way : ways) {
    text.SetCondensed(way.condensed);
    if (way.lines > 1) {
      text.Wrap(width, true);
    } else {
      text.Unwrap();
    }
    auto fits = [&](double size) {
      text.SetSize(size);
      return text.Width() <= width + 1e-6 && text.Height() <= height + 1e-6 &&
             text.Lines() <= way.lines;
    };
    const double size = LargestFitting(max_size, fits, way.smallest);
    if (fits(size)) return size;
  }
  text.SetCondensed(true);
  text.SetSize(smallest);
  const double line = text.Height() / std::max(1, text.Lines());
  text.Ellipsize(width, std::min(height, line * max_lines + line / 2));
  *cut = true;
  return smallest;
}

// One line shrunk to the width of its box (or cut with an ellipsis at the smallest size), centred
// or at the left, in the middle of the box's height. Gives the size it was set at.
double DrawLine(cairo_t* cr, PangoContext* context, const Box& box, std::string_view utf8,
                bool bold, double max_size, bool centred, double smallest = kMinSize,
                bool* cut = nullptr) {
  Text line(context, utf8, bold);
  const double room = box.w - 2 * kPad;
  bool was_cut = false;
  const double size = SetLine(line, room, box.h, max_size, smallest, 1, &was_cut);
  if (cut != nullptr) *cut = was_cut;
  double x = centred ? box.x + (box.w - line.Width()) / 2 : box.x + kPad;
  line.Draw(cr, x, box.y + (box.h - line.Height()) / 2);
  return size;
}

// The artifact's metal: a band from 0.5 to 1.3 mm inside the card's edge, light and dark in turn
// like polished metal catching the light.
// On a picture the band is drawn once a process and copied (the gradient is worked out for every
// pixel of the card, not only the band's).
void DrawMetalBand(cairo_t* cr, ScaledArt* kept) {
  const double inset = 0.9 * kMm;
  const double width = 0.8 * kMm;
  auto draw = [&](cairo_t* on) {
    cairo_pattern_t* metal = cairo_pattern_create_linear(0, 0, kCardWidth, kCardHeight);
    for (int stop = 0; stop <= 8; ++stop) {
      const double shade = stop % 2 == 0 ? 0.90 : 0.46;
      cairo_pattern_add_color_stop_rgb(metal, stop / 8.0, shade, shade * 1.01, shade * 1.03);
    }
    cairo_save(on);
    cairo_set_source(on, metal);
    cairo_set_line_width(on, width);
    cairo_rectangle(on, inset, inset, kCardWidth - 2 * inset, kCardHeight - 2 * inset);
    cairo_stroke(on);
    cairo_restore(on);
    cairo_pattern_destroy(metal);
  };
  const double out = inset - width / 2, in = inset + width / 2;
  const double outer[4] = {out, out, kCardWidth - 2 * out, kCardHeight - 2 * out};
  const double inner[4] = {in, in, kCardWidth - 2 * in, kCardHeight - 2 * in};
  if (kept == nullptr || !kept->PaintRing(cr, outer, inner, draw)) draw(cr);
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
    // Its edge, 0.35 pt wide on the circle, as a disc of the edge's colour under the symbol's:
    // the same on paper, and a third of the time a stroke takes on a picture.
    cairo_new_path(cr);
    cairo_arc(cr, cx, cy, r + kSymbolEdge / 2, 0, 2 * M_PI);
    SetColor(cr, kEdge);
    cairo_fill(cr);
    cairo_arc(cr, cx, cy, r - kSymbolEdge / 2, 0, 2 * M_PI);
    SetColor(cr, symbol.fill);
    cairo_fill(cr);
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

// The name at the left of the title bar in the room the cost leaves, shrunk, condensed or set on
// two lines to fit, cut short with an ellipsis only if even that is too wide.
void DrawTitle(cairo_t* cr, PangoContext* context, const Box& bar, const FaceText& face,
               TextFit* fit) {
  const double cost_width = DrawCost(cr, context, bar, face.cost);
  if (face.name.empty()) return;
  Text name(context, face.name, true);
  const double room = bar.w - 2 * kPad - (cost_width > 0 ? cost_width + 1.5 * kMm : 0);
  fit->name_size = SetLine(name, room, bar.h, kTitleSize, kSmallestTitleSize, 2, &fit->name_cut);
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

// The advance of one character (UTF-8) of the rules text's font at kTextSize, and that font's
// line height, each measured once in a run (per thread) by a layout of its own.
double CharAdvance(PangoContext* context, std::string_view utf8_char, double* line_height) {
  thread_local std::unordered_map<std::string, double> advances;
  thread_local double height = 0;
  if (height == 0) {
    Text line(context, "M", false);
    line.SetSize(kTextSize);
    height = line.Height();
  }
  auto [at, added] = advances.try_emplace(std::string(utf8_char), 0);
  if (added) {
    Text one(context, utf8_char, false);
    one.SetSize(kTextSize);
    at->second = one.Width();
  }
  *line_height = height;
  return at->second;
}

// A model of a wrapped text's height at any size, from the advances of its characters at
// kTextSize. Glyph metrics are unhinted and positions unrounded, so every advance scales with the
// size: the text at size s wrapped at width w breaks as the text at kTextSize wrapped at
// w * kTextSize / s. The model breaks each paragraph greedily at its blanks, as pango does, and
// knows no kerning, so it errs towards more lines: the size it gives is one a real layout mostly
// confirms at once, and a long text costs one layout, not a search.
struct HeightModel {
  struct Piece {
    double advance = 0;  // at kTextSize, with the blanks after it
    double visible = 0;  // without them
  };
  std::vector<std::vector<Piece>> paragraphs;  // the words, each with the blanks after it
  double line_height = 0;                      // at kTextSize

  HeightModel(PangoContext* context, std::string_view utf8) {
    if (utf8.empty()) return;
    paragraphs.emplace_back();
    bool after_blank = true;
    for (size_t i = 0; i < utf8.size();) {
      const char* at = utf8.data() + i;
      const size_t length = static_cast<size_t>(g_utf8_next_char(at) - at);
      const std::string_view c = utf8.substr(i, std::min(length, utf8.size() - i));
      i += c.size();
      if (c == "\n") {
        paragraphs.emplace_back();
        after_blank = true;
        continue;
      }
      std::vector<Piece>& pieces = paragraphs.back();
      const bool blank = c == " ";
      if (pieces.empty() || (after_blank && !blank)) pieces.emplace_back();
      pieces.back().advance += CharAdvance(context, c, &line_height);
      if (!blank) pieces.back().visible = pieces.back().advance;
      after_blank = blank;
    }
  }
  double Lines(double size, double width) const {
    const double room = width * kTextSize / size;
    double lines = 0;
    for (const std::vector<Piece>& pieces : paragraphs) {
      double used = 0;  // the advance of the current line so far
      double count = 1;
      for (const Piece& piece : pieces) {
        if (used > 0 && used + piece.visible > room) {
          ++count;
          used = 0;
        }
        if (used == 0 && piece.visible > room) {
          // A word wider than the line breaks where it must.
          const double extra = std::ceil(piece.visible / room - 1e-9) - 1;
          count += extra;
          used = piece.advance - extra * room;
        } else {
          used += piece.advance;
        }
      }
      lines += count;
    }
    return lines;
  }
  double Height(double size, double width) const {
    return Lines(size, width) * line_height * size / kTextSize;
  }
};

// Reminder text, the parts of the rules in parentheses, in italics (an unclosed one to the end of
// its paragraph).
void ItalicReminders(Text& text, std::string_view utf8) {
  size_t at = 0;
  while ((at = utf8.find('(', at)) != std::string_view::npos) {
    size_t end = utf8.find_first_of(")\n", at);
    if (end == std::string_view::npos) end = utf8.size();
    if (end < utf8.size() && utf8[end] == ')') ++end;
    text.Italic(at, end);
    at = end;
  }
}

// The rules paragraphs, then the flavour text in italics below a thin rule, all at one size: the
// largest up to kTextSize, in quarter points, at which both fit the box, and never below
// kSmallestRulesSize. What does not fit at that size is cut with an ellipsis: the flavour text
// first (to the lines that fit below the rules, or all of it), then the rules.
void DrawRulesText(cairo_t* cr, PangoContext* context, const Box& box, const FaceText& face,
                   TextFit* fit) {
  const std::string rules_text = JoinParagraphs(face.paragraphs, false);
  const std::string flavour_text = JoinParagraphs(face.paragraphs, true);
  if (rules_text.empty() && flavour_text.empty()) return;
  Text rules(context, rules_text, false);
  ItalicReminders(rules, rules_text);
  Text flavour(context, flavour_text, false, true);
  const double width = box.w - 2 * kPad;
  rules.Wrap(width);
  flavour.Wrap(width);
  bool show_rules = !rules_text.empty();
  bool show_flavour = !flavour_text.empty();
  auto rule_gap = [](double size) { return 0.8 * size; };  // above and below the thin rule
  auto height = [&](double size) {
    rules.SetSize(size);
    flavour.SetSize(size);
    double h = show_rules ? rules.Height() : 0;
    if (show_rules && show_flavour) h += 2 * rule_gap(size);
    if (show_flavour) h += flavour.Height();
    return h;
  };
  const double room = box.h - 2 * kPad;
  // The size from the model, confirmed (or, rarely, bettered) by a real layout.
  const HeightModel rules_model(context, show_rules ? rules_text : "");
  const HeightModel flavour_model(context, show_flavour ? flavour_text : "");
  auto rules_height = [&](double s) { return show_rules ? rules_model.Height(s, width) : 0; };
  auto model = [&](double s) {
    double h = rules_height(s);
    if (show_rules && show_flavour) h += 2 * rule_gap(s);
    if (show_flavour) h += flavour_model.Height(s, width);
    return h;
  };
  double size = kTextSize;
  while (size > kSmallestRulesSize && model(size) > room) size -= 0.25;
  // Past the smallest size by more than a line, the text is cut without trying it first.
  const double line = std::max(rules_model.line_height, flavour_model.line_height);
  const bool cut = model(size) > room + line * size / kTextSize;
  bool fits = false;
  if (!cut) {
    fits = height(size) <= room + 1e-6;
    while (!fits && size > kSmallestRulesSize) {
      size -= 0.25;
      fits = height(size) <= room + 1e-6;
    }
  }
  if (!fits) {
    // What does not fit is cut with an ellipsis: the flavour first (to the lines that fit below
    // the rules, or all of it), then the rules.
    const double left = room - rules_height(size) - (show_rules ? 2 * rule_gap(size) : 0);
    if (show_flavour && left >= flavour_model.line_height * size / kTextSize) {
      flavour.Ellipsize(width, left);
    } else {
      show_flavour = false;
      if (cut ? rules_height(size) > room + 1e-6 : height(size) > room + 1e-6) {
        rules.Ellipsize(width, room);
        fit->rules_cut = true;
      }
    }
    fit->flavour_cut = !flavour_text.empty();
    height(size);
  }
  fit->text_size = size;
  cairo_save(cr);
  cairo_rectangle(cr, box.x, box.y, box.w, box.h);
  cairo_clip(cr);
  SetColor(cr, kInk);
  double y = box.y + kPad;
  if (show_rules) {
    rules.Draw(cr, box.x + kPad, y);
    y += rules.Height();
  }
  if (show_rules && show_flavour) {
    y += rule_gap(size);
    cairo_move_to(cr, box.x + kPad + width * 0.15, y);
    cairo_line_to(cr, box.x + kPad + width * 0.85, y);
    cairo_set_line_width(cr, 0.4);
    cairo_stroke(cr);
    y += rule_gap(size);
  }
  if (show_flavour) flavour.Draw(cr, box.x + kPad, y);
  cairo_restore(cr);
}

// "--" between words (or opening an attribution) as the em dash it stands for; so is the box line
// that code page 437 offers instead, where it stands alone.
std::string EmDashes(std::string text) {
  constexpr std::string_view kEmDash = "\u2014";
  constexpr std::string_view kBoxLine = "\u2500";
  auto alone = [&](size_t at, size_t length, char mark) {
    return (at == 0 || text[at - 1] != mark) &&
           (at + length >= text.size() || text[at + length] != mark);
  };
  for (size_t at = 0; (at = text.find("--", at)) != std::string::npos;) {
    if (alone(at, 2, '-')) {
      text.replace(at, 2, kEmDash);
      at += kEmDash.size();
    } else {
      at = text.find_first_not_of('-', at);
      if (at == std::string::npos) break;
    }
  }
  for (size_t at = 0; (at = text.find(kBoxLine, at)) != std::string::npos;) {
    const bool spaced = (at == 0 || text[at - 1] == ' ') &&
                        (at + kBoxLine.size() >= text.size() || text[at + kBoxLine.size()] == ' ');
    if (spaced) text.replace(at, kBoxLine.size(), kEmDash);
    at += spaced ? kEmDash.size() : kBoxLine.size();
  }
  return text;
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
  if (type == CardTypeCode::kA || type == CardTypeCode::kAC) return Frame::kArtifact;
  return ColourFrameOf(type, cost);
}

Frame ColourFrameOf(CardTypeCode type, std::string_view cost) {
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
  // Lightness 13, 30, 41, 50, 59, 67.5, 77, 85.5 and 94.5 in CIE L*, and 13, 27, 36, 49.5, 58,
  // 67.5, 76, 85.5 and 94.5 in the grey a grey-scale printer makes of them (L* of the Rec. 709
  // weighted sum of the sRGB values): at least 8 apart in both, blue and black 14 in grey.
  switch (frame) {
    case Frame::kBlack:
      return {0.134, 0.128, 0.154};
    case Frame::kBlue:
      return {0.046, 0.290, 0.462};
    case Frame::kRed:
      return {0.655, 0.248, 0.212};
    case Frame::kLand:
      return {0.594, 0.438, 0.304};
    case Frame::kGreen:
      return {0.382, 0.613, 0.370};
    case Frame::kArtifact:
      return {0.619, 0.650, 0.667};
    case Frame::kGold:
      return {0.875, 0.728, 0.388};
    case Frame::kNeutral:
      return {0.846, 0.837, 0.819};
    case Frame::kWhite:
      break;
  }
  return {0.959, 0.938, 0.880};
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
  face.tint = ColourFrameOf(face.type, cost);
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
    face.paragraphs.push_back({EmDashes(GlyphText(paragraph.text)), paragraph.flavour});
  }
  face.file_name = GlyphText(Cut(Trim(record.slot(cards::kFileNameSlot)), kShownFileNameWidth));
  return face;
}

void PaintFilled(cairo_t* cr, cairo_surface_t* image, const Box& box, ArtFit fit, ArtAnchor anchor,
                 ScaledArt* scaled) {
  const int width = cairo_image_surface_get_width(image);
  const int height = cairo_image_surface_get_height(image);
  if (width <= 0 || height <= 0) return;
  const double scale = fit == ArtFit::kFill ? std::max(box.w / width, box.h / height)
                                            : std::min(box.w / width, box.h / height);
  const double spare_y = box.h - height * scale;  // below 0 for a crop
  const double y = anchor == ArtAnchor::kTop      ? 0
                   : anchor == ArtAnchor::kBottom ? spare_y
                                                  : spare_y / 2;
  cairo_save(cr);
  cairo_rectangle(cr, box.x, box.y, box.w, box.h);
  cairo_clip(cr);
  cairo_translate(cr, box.x + (box.w - width * scale) / 2, box.y + y);
  cairo_scale(cr, scale, scale);
  if (scaled == nullptr || !scaled->Paint(cr, image)) {
    cairo_set_source_surface(cr, image, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
  }
  cairo_restore(cr);
}

double ArtResolution(cairo_surface_t* image, ArtFit fit) {
  const Box& box = Geometry().art;
  const int width = cairo_image_surface_get_width(image);
  const int height = cairo_image_surface_get_height(image);
  if (width <= 0 || height <= 0) return 0;
  const double scale = fit == ArtFit::kFill ? std::max(box.w / width, box.h / height)
                                            : std::min(box.w / width, box.h / height);
  return kInch / scale;
}

void TextFit::Merge(const TextFit& other) {
  auto smaller = [](double a, double b) { return a == 0 ? b : b == 0 ? a : std::min(a, b); };
  name_size = smaller(name_size, other.name_size);
  type_size = smaller(type_size, other.type_size);
  text_size = smaller(text_size, other.text_size);
  name_cut = name_cut || other.name_cut;
  type_cut = type_cut || other.type_cut;
  rules_cut = rules_cut || other.rules_cut;
  flavour_cut = flavour_cut || other.flavour_cut;
}

std::string FitProblem(const TextFit& fit) {
  std::vector<std::string> parts;
  auto part = [&](const char* what, double size, bool cut) {
    char text[64];
    if (cut) {
      std::snprintf(text, sizeof text, "%s cut to fit", what);
    } else if (size > 0 && size < kReadableSize) {
      std::snprintf(text, sizeof text, "%s shrunk to %g pt", what, size);
    } else {
      return;
    }
    parts.emplace_back(text);
  };
  part("name", fit.name_size, fit.name_cut);
  part("type line", fit.type_size, fit.type_cut);
  part("rules text", fit.text_size, fit.rules_cut);
  if (fit.flavour_cut && !fit.rules_cut) parts.emplace_back("flavour text cut to fit");
  std::string problem;
  for (const std::string& p : parts) problem += (problem.empty() ? "" : "; ") + p;
  return problem;
}

PangoContext* NewTextContext(cairo_t* cr) {
  PangoContext* context = pango_cairo_create_context(cr);
  // Unhinted metrics: the PDF and the PNG of a card break their lines alike.
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  pango_cairo_context_set_font_options(context, options);
  cairo_font_options_destroy(options);
  // Rounded positions would put every glyph on a whole point of a PDF: words run together.
  pango_context_set_round_glyph_positions(context, FALSE);
  return context;
}

void DrawCardFace(cairo_t* cr, const FaceText& face, double bleed, TextFit* fit_out,
                  ScaledArt* scaled) {
  cairo_save(cr);
  PangoContext* context = NewTextContext(cr);
  TextFit fit;

  const FaceGeometry& g = Geometry();
  const Rgb frame = FrameColor(face.frame);
  // With a bleed the background runs on past the cut, and no edge line marks where the cut is.
  FillBox(cr, {-bleed, -bleed, kCardWidth + 2 * bleed, kCardHeight + 2 * bleed}, frame,
          bleed > 0 ? 0 : 0.6);

  // An artifact keeps its metal whatever its cost: a bevelled band inside its edge, and the
  // colours of its cost only in its bars.
  Rgb bar = kBarFill;
  if (face.frame == Frame::kArtifact) {
    DrawMetalBand(cr, scaled);
    if (face.tint != Frame::kArtifact) {
      const Rgb tint = FrameColor(face.tint);
      bar = {0.6 * kBarFill.r + 0.4 * tint.r, 0.6 * kBarFill.g + 0.4 * tint.g,
             0.6 * kBarFill.b + 0.4 * tint.b};
    }
  }
  FillBox(cr, g.title, bar, 0.4);
  DrawTitle(cr, context, g.title, face, &fit);

  const Rgb wash = {(frame.r + 2) / 3, (frame.g + 2) / 3, (frame.b + 2) / 3};
  if (face.art != nullptr) {
    if (face.art_fit == ArtFit::kFit) FillBox(cr, g.art, wash, 0);
    PaintFilled(cr, face.art, g.art, face.art_fit, face.art_anchor, scaled);
    cairo_rectangle(cr, g.art.x, g.art.y, g.art.w, g.art.h);
    SetColor(cr, kEdge);
    cairo_set_line_width(cr, 0.4);
    cairo_stroke(cr);
  } else {
    FillBox(cr, g.art, wash, 0.4);
  }

  FillBox(cr, g.type_bar, bar, 0.4);
  SetColor(cr, kInk);
  if (!face.type_line.empty()) {
    fit.type_size = DrawLine(cr, context, g.type_bar, face.type_line, true, kTypeSize, false,
                             kSmallestTitleSize, &fit.type_cut);
  }
  FillBox(cr, g.text, kWhite, 0.4);
  DrawRulesText(cr, context, g.text, face, &fit);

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
  if (fit_out != nullptr) *fit_out = fit;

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
  PangoContext* context = NewTextContext(cr);
  const Box band = {kMargin, kCardHeight / 2 - 7 * kMm, kCardWidth - 2 * kMargin, 14 * kMm};
  FillBox(cr, band, ground, 0);
  SetColor(cr, gold);
  DrawLine(cr, context, band, "VELLORAN", true, 20, true);
  g_object_unref(context);
  cairo_restore(cr);
}

}  // namespace velloran::print

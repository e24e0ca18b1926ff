#include "print/gallery_page.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "base/utf8.h"
#include "print/sheet.h"

namespace velloran::print {
namespace {

// The style: a grid that takes as many columns as the screen has room for (one on a phone), and
// on paper one card picture per cell at its size, 63 x 88 mm.
constexpr std::string_view kStyle = R"(
:root{font-family:system-ui,sans-serif;color:#1c1c1c;background:#fafaf7}
[hidden]{display:none!important}
body{margin:0 auto;padding:1rem;max-width:90rem}
h1{margin:.2em 0}
nav{display:flex;flex-wrap:wrap;gap:.6rem 1.4rem;margin:1rem 0}
nav [role=group]{display:flex;flex-wrap:wrap;gap:.3rem;align-items:center}
nav .label{font-weight:bold;margin-right:.2rem}
button{font:inherit;padding:.25rem .6rem;border:1px solid #555;border-radius:.3rem;background:#fff;
color:#1c1c1c;cursor:pointer;min-width:2.2rem}
button[aria-pressed=true]{background:#1c1c1c;color:#fff}
button:focus-visible,input:focus-visible{outline:3px solid #1f6fd1;outline-offset:2px}
input[type=search]{font:inherit;padding:.25rem .4rem;min-width:12rem}
#charts{display:flex;flex-wrap:wrap;gap:1rem 2rem}
figure{margin:0}
figcaption{font-weight:bold}
svg{max-width:100%;height:auto}
svg text{font-size:12px;fill:#1c1c1c}
svg rect{stroke:#1c1c1c;stroke-width:1}
#cards{list-style:none;padding:0;display:grid;gap:1rem;
grid-template-columns:repeat(auto-fill,minmax(min(100%,15rem),1fr))}
.card{background:#fff;border:1px solid #ccc;border-radius:.4rem;padding:.6rem}
.card img{width:100%;height:auto;display:block;border-radius:.3rem}
.card h2{font-size:1.05rem;margin:.5rem 0 .2rem}
.card p{margin:.2rem 0}
.card .cost{font-family:monospace}
.card .type{font-style:italic}
.card .flavour{font-style:italic;color:#444}
.card .file{font-size:.8rem;color:#555}
@media print{
nav,#shown{display:none}
body{max-width:none;padding:0;background:#fff}
#charts{break-after:page}
#cards{grid-template-columns:repeat(auto-fill,63mm);gap:0}
.card{border:0;padding:0;break-inside:avoid;width:63mm;height:88mm;overflow:hidden}
.card img{width:63mm;height:88mm;border-radius:0}
.card:has(img) .text{display:none}
}
)";

// The script: reads the filters from the fragment, hides what does not match, and adds up the
// values of the cards shown into the charts. It only adds up what the page carries.
constexpr std::string_view kScript = R"(
(function () {
  'use strict';
  var cards = Array.prototype.slice.call(document.querySelectorAll('#cards > li'));
  var keys = ['type', 'color', 'cost', 'q'];
  function column(cost) {
    var n = parseInt(cost, 10);
    if (isNaN(n)) return -1;
    return Math.max(0, Math.min(7, n));
  }
  function inColour(colours, key) {
    if (key === 'M') return colours.length >= 2;
    if (key === 'C') return colours.length === 0;
    return key.length === 1 && colours.indexOf(key) >= 0;
  }
  function decode(text) {
    try { return decodeURIComponent(text.replace(/\+/g, ' ')); } catch (e) { return text; }
  }
  function filters() {
    var f = {};
    location.hash.replace(/^#/, '').split('&').forEach(function (part) {
      if (!part) return;
      var at = part.indexOf('=');
      var key = decode(at < 0 ? part : part.slice(0, at));
      if (keys.indexOf(key) >= 0) f[key] = at < 0 ? '' : decode(part.slice(at + 1));
    });
    return f;
  }
  function fragment(f) {
    return keys.filter(function (k) { return f[k]; }).map(function (k) {
      return k + '=' + encodeURIComponent(f[k]);
    }).join('&');
  }
  // Whether a filter's value picks what a button's does: "cost=7" and "cost=9" both pick 7+, and
  // a link typed by hand may spell a type or a colour in either case.
  function same(key, a, b) {
    if (!a) return false;
    return key === 'cost' ? column(a) === column(b) : a.toLowerCase() === b.toLowerCase();
  }
  function matches(card, f) {
    var d = card.dataset;
    if (f.type && !same('type', f.type, d.type)) return false;
    if (f.color && !inColour(d.colors, f.color.toUpperCase())) return false;
    if (f.cost && column(d.cost) !== column(f.cost)) return false;
    if (f.q && card.textContent.toLowerCase().indexOf(f.q.toLowerCase()) < 0) return false;
    return true;
  }
  function groupsOf(card) {
    var d = card.dataset, c = column(d.cost);
    var g = {type: [d.type], color: [], cost: [c >= 7 ? '7+' : String(c)]};
    ['W', 'U', 'B', 'R', 'G', 'M', 'C'].forEach(function (k) {
      if (inColour(d.colors, k)) g.color.push(k);
    });
    return g;
  }
  function drawCharts(shown) {
    var counts = {type: {}, color: {}, cost: {}};
    shown.forEach(function (card) {
      var g = groupsOf(card);
      Object.keys(g).forEach(function (chart) {
        g[chart].forEach(function (k) { counts[chart][k] = (counts[chart][k] || 0) + 1; });
      });
    });
    document.querySelectorAll('svg[data-chart]').forEach(function (svg) {
      var chart = svg.getAttribute('data-chart'), bars = svg.querySelectorAll('g[data-key]');
      var most = 0, words = [];
      bars.forEach(function (bar) {
        most = Math.max(most, counts[chart][bar.getAttribute('data-key')] || 0);
      });
      bars.forEach(function (bar) {
        var n = counts[chart][bar.getAttribute('data-key')] || 0;
        var rect = bar.querySelector('rect'), full = parseFloat(rect.getAttribute('data-full'));
        var width = most > 0 ? Math.round(full * n / most * 10) / 10 : 0;
        rect.setAttribute('width', width);
        var count = bar.querySelector('.count');
        count.textContent = String(n);
        count.setAttribute('x', parseFloat(rect.getAttribute('x')) + width + 4);
        words.push(bar.querySelector('.label').textContent + ' ' + n);
      });
      svg.setAttribute('aria-label', svg.getAttribute('data-title') + ': ' + words.join(', '));
    });
  }
  function apply() {
    var f = filters(), shown = [];
    cards.forEach(function (card) {
      var ok = matches(card, f);
      card.hidden = !ok;
      if (ok) shown.push(card);
    });
    document.querySelectorAll('button[data-filter]').forEach(function (b) {
      var key = b.getAttribute('data-filter'), value = b.getAttribute('data-value');
      b.setAttribute('aria-pressed', String(value === '' ? !f[key] : same(key, f[key], value)));
    });
    var search = document.getElementById('q');
    if (document.activeElement !== search) search.value = f.q || '';
    document.getElementById('shown').textContent =
        shown.length + ' of ' + cards.length + ' cards shown';
    drawCharts(shown);
  }
  function go(f, replace) {
    var text = fragment(f), url = location.pathname + location.search + (text ? '#' + text : '');
    if (replace) history.replaceState(null, '', url); else history.pushState(null, '', url);
    apply();
  }
  document.querySelectorAll('button[data-filter]').forEach(function (b) {
    b.addEventListener('click', function () {
      var f = filters(), key = b.getAttribute('data-filter'), value = b.getAttribute('data-value');
      if (value === '' || same(key, f[key], value)) delete f[key]; else f[key] = value;
      go(f, false);
    });
  });
  document.getElementById('q').addEventListener('input', function (e) {
    var f = filters();
    f.q = e.target.value;
    go(f, true);
  });
  window.addEventListener('hashchange', apply);
  window.addEventListener('popstate', apply);
  apply();
})();
)";

std::string Hex(const Rgb& c) {
  auto byte = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", byte(c.r), byte(c.g), byte(c.b));
  return text;
}

// The bars' fills: one ink for type and cost, and for each colour group its frame colour, whose
// lightness keeps every two groups apart in grey (the frames differ by at least 9 in L*).
std::string ColourFill(std::string_view key) {
  Frame frame = Frame::kArtifact;  // colourless: the artifact grey
  if (key == "W") frame = Frame::kWhite;
  if (key == "U") frame = Frame::kBlue;
  if (key == "B") frame = Frame::kBlack;
  if (key == "R") frame = Frame::kRed;
  if (key == "G") frame = Frame::kGreen;
  if (key == "M") frame = Frame::kGold;
  return Hex(FrameColor(frame));
}
constexpr char kBarInk[] = "#41577a";

struct Bar {
  std::string key, label, fill;
  size_t count;
};

// A horizontal bar chart: a row a bar, its label at the left, its count as text after the bar.
std::string Chart(std::string_view chart, std::string_view title, const std::vector<Bar>& bars) {
  constexpr int kRow = 20, kLabel = 122, kFull = 180, kWidth = kLabel + kFull + 40;
  size_t most = 0;
  for (const Bar& bar : bars) most = std::max(most, bar.count);
  const std::string id = "chart-" + std::string(chart);
  std::string svg =
      "<figure><figcaption id=\"" + id + "\">" + HtmlEscaped(title) +
      "</figcaption>\n<svg data-chart=\"" + std::string(chart) + "\" data-title=\"" +
      HtmlEscaped(title) + "\" role=\"img\" aria-labelledby=\"" + id + "\" viewBox=\"0 0 " +
      std::to_string(kWidth) + " " + std::to_string(kRow * bars.size() + 4) + "\" width=\"" +
      std::to_string(kWidth) + "\" height=\"" + std::to_string(kRow * bars.size() + 4) + "\">\n";
  int y = 2;
  for (const Bar& bar : bars) {
    char width[32];
    std::snprintf(width, sizeof width, "%.1f",
                  most > 0 ? std::round(kFull * static_cast<double>(bar.count) /
                                        static_cast<double>(most) * 10) /
                                 10
                           : 0.0);
    const double bar_width = std::atof(width);
    char count_x[32];
    std::snprintf(count_x, sizeof count_x, "%.1f", kLabel + bar_width + 4);
    svg += "<g data-key=\"" + HtmlEscaped(bar.key) + "\"><text class=\"label\" x=\"" +
           std::to_string(kLabel - 6) + "\" y=\"" + std::to_string(y + 14) +
           "\" text-anchor=\"end\">" + HtmlEscaped(bar.label) + "</text><rect x=\"" +
           std::to_string(kLabel) + "\" y=\"" + std::to_string(y + 2) + "\" width=\"" + width +
           "\" height=\"" + std::to_string(kRow - 4) + "\" data-full=\"" + std::to_string(kFull) +
           "\" fill=\"" + bar.fill + "\"/><text class=\"count\" x=\"" + count_x + "\" y=\"" +
           std::to_string(y + 14) + "\">" + std::to_string(bar.count) + "</text></g>\n";
    y += kRow;
  }
  return svg + "</svg></figure>\n";
}

std::string Button(std::string_view filter, std::string_view value, std::string_view label,
                   bool pressed) {
  return "<button type=\"button\" data-filter=\"" + std::string(filter) + "\" data-value=\"" +
         HtmlEscaped(value) + "\" aria-pressed=\"" + (pressed ? "true" : "false") + "\">" +
         HtmlEscaped(label) + "</button>";
}

std::string CardElement(const GalleryCard& card) {
  const FaceText& face = card.face;
  std::string html = "<li class=\"card\" data-file=\"" + HtmlEscaped(card.file_name) +
                     "\" data-type=\"" + HtmlEscaped(card.values.type) + "\" data-colors=\"" +
                     card.values.colours + "\" data-cost=\"" + std::to_string(card.values.cost) +
                     "\">\n";
  if (!card.picture.empty()) {
    std::string alt = face.name;
    if (!face.type_line.empty()) alt += (alt.empty() ? "" : ", ") + face.type_line;
    html += "<img src=\"" + UrlOfName(card.picture) + "\" alt=\"" + HtmlEscaped(alt) +
            "\" width=\"" + std::to_string(std::lround(kCardWidth * kPngDpi / kInch)) +
            "\" height=\"" + std::to_string(std::lround(kCardHeight * kPngDpi / kInch)) +
            "\" loading=\"lazy\">\n";
  }
  html += "<div class=\"text\"><h2 class=\"name\">" + HtmlEscaped(face.name) + "</h2>\n";
  if (!face.cost.empty()) {
    html += "<p class=\"cost\">" + HtmlEscaped(face.cost) + "</p>\n";
  }
  html += "<p class=\"type\">" + HtmlEscaped(face.type_line) + "</p>\n";
  for (const Paragraph& paragraph : face.paragraphs) {
    html += paragraph.flavour ? "<p class=\"flavour\">" : "<p class=\"rules\">";
    html += HtmlEscaped(paragraph.text) + "</p>\n";
  }
  if (!face.power_toughness.empty()) {
    html += "<p class=\"pt\">" + HtmlEscaped(face.power_toughness) + "</p>\n";
  }
  html += "<p class=\"file\">" + HtmlEscaped(card.file_name) + "</p></div></li>\n";
  return html;
}

}  // namespace

std::string HtmlEscaped(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (char c : utf8) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string CleanUtf8(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const size_t start = i;
    const char32_t code_point = utf8::DecodeUtf8(text, i);
    const std::string_view sequence = text.substr(start, i - start);
    if (code_point == U'\uFFFD' && sequence != "\xEF\xBF\xBD") {
      out += "\xEF\xBF\xBD";
    } else if (code_point >= 0x20 && (code_point < 0x7F || code_point >= 0xA0)) {
      out += sequence;
    }
  }
  return out;
}

std::string UrlOfName(std::string_view name) {
  std::string url;
  for (char c : name) {
    const auto byte = static_cast<uint8_t>(c);
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
        (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' || c == '~') {
      url += c;
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
      url += escaped;
    }
  }
  return url;
}

std::string GalleryPage(std::string_view title, const std::vector<GalleryCard>& cards) {
  std::vector<cards::CardValues> values;
  values.reserve(cards.size());
  for (const GalleryCard& card : cards) values.push_back(card.values);
  const cards::SetCounts counts = cards::CountSet(values);
  const std::string shown_title = HtmlEscaped(CleanUtf8(title));

  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      // Nothing from elsewhere: no request leaves the page's own folder.
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src "
      "'self' file: data:; style-src 'unsafe-inline'; script-src 'unsafe-inline'\">\n"
      "<meta name=\"generator\" content=\"velloran gallery\">\n<title>" +
      shown_title + "</title>\n<style>" + std::string(kStyle) + "</style>\n</head>\n<body>\n" +
      "<header><h1>" + shown_title + "</h1>\n<p id=\"shown\" aria-live=\"polite\">" +
      std::to_string(cards.size()) + " of " + std::to_string(cards.size()) +
      " cards shown</p></header>\n";

  html +=
      "<nav aria-label=\"Filters\">\n<div role=\"group\" aria-label=\"Type\">"
      "<span class=\"label\" aria-hidden=\"true\">Type</span>" +
      Button("type", "", "All", true);
  const auto types = cards::TypeGroups();
  for (size_t t = 0; t < types.size(); ++t) {
    if (counts.by_type[t] > 0) html += Button("type", types[t], types[t], false);
  }
  html +=
      "</div>\n<div role=\"group\" aria-label=\"Colour\">"
      "<span class=\"label\" aria-hidden=\"true\">Colour</span>" +
      Button("color", "", "All", true);
  for (const cards::ColourGroup& group : cards::kColourGroups) {
    html += Button("color", group.key, group.name, false);
  }
  html +=
      "</div>\n<div role=\"group\" aria-label=\"Converted cost\">"
      "<span class=\"label\" aria-hidden=\"true\">Cost</span>" +
      Button("cost", "", "All", true);
  for (int column = 0; column < cards::kCostColumns; ++column) {
    // 7 and above are one column; "cost=7" picks it.
    const std::string name = cards::CostColumnName(column);
    html += Button("cost", std::to_string(column), name, false);
  }
  html +=
      "</div>\n<div role=\"search\"><label class=\"label\" for=\"q\">Search</label> "
      "<input id=\"q\" type=\"search\" placeholder=\"name or text\"></div>\n</nav>\n";

  std::vector<Bar> type_bars, colour_bars, cost_bars;
  for (size_t t = 0; t < types.size(); ++t) {
    // Unknown codes only when the set has them.
    if (types[t] == "Unknown" && counts.by_type[t] == 0) continue;
    type_bars.push_back({std::string(types[t]), std::string(types[t]), kBarInk, counts.by_type[t]});
  }
  for (size_t c = 0; c < cards::kColourGroups.size(); ++c) {
    const cards::ColourGroup& group = cards::kColourGroups[c];
    colour_bars.push_back({std::string(group.key), std::string(group.name), ColourFill(group.key),
                           counts.by_colour[c]});
  }
  for (int column = 0; column < cards::kCostColumns; ++column) {
    cost_bars.push_back({cards::CostColumnName(column), cards::CostColumnName(column), kBarInk,
                         counts.by_cost[static_cast<size_t>(column)]});
  }
  html += "<section id=\"charts\" aria-label=\"The set's numbers\">\n" +
          Chart("type", "Cards by type", type_bars) +
          Chart("color", "Cards by colour", colour_bars) +
          Chart("cost", "Cost curve (converted cost)", cost_bars) + "</section>\n";

  html += "<main>\n<ul id=\"cards\">\n";
  for (const GalleryCard& card : cards) html += CardElement(card);
  html += "</ul>\n</main>\n<script>" + std::string(kScript) + "</script>\n</body>\n</html>\n";
  return html;
}

}  // namespace velloran::print

#include "print/text_flow.h"

#include <cctype>

#include "base/text.h"

namespace velloran::print {
namespace {

constexpr char kQuote = '"';
constexpr char kBoxDash = '\xc4';  // CP437's horizontal line, the nearest it has to an em dash
// A cost and its colon sit at the start of a line: "1, Tap:" is the longest common form.
constexpr size_t kLongestCost = 16;

bool StartsAttribution(std::string_view text) {
  return text.starts_with("--") || text.starts_with(kBoxDash);
}

bool StartsNewPart(std::string_view line) {
  return line.starts_with(kQuote) || StartsAttribution(line) || BeginsWithCost(line);
}

bool EndsPart(std::string_view line) {
  if (line.empty()) return true;
  switch (line.back()) {
    case '.':
    case '!':
    case '?':
    case ':':
    case '"':
    case ')':
      return true;
    default:
      return false;
  }
}

// A keyword line: a few words, no punctuation at its end (a hyphen there joins a broken word), and
// the next line begins with a capital letter. "Flying" / "Trample" / "When ..." are three lines.
constexpr size_t kMostKeywordWords = 4;
bool IsKeywordLine(std::string_view line, std::string_view next) {
  if (line.empty() || next.empty() || !std::isupper(static_cast<unsigned char>(next.front()))) {
    return false;
  }
  if (!std::isalnum(static_cast<unsigned char>(line.back()))) return false;
  size_t words = 0;
  bool in_word = false;
  for (char c : line) {
    const bool blank = c == ' ' || c == '\t';
    if (!blank && !in_word) ++words;
    in_word = !blank;
  }
  return words <= kMostKeywordWords;
}

bool IsFlavour(std::string_view text) {
  if (StartsAttribution(text)) return true;
  if (!text.starts_with(kQuote)) return false;
  size_t close = text.rfind(kQuote);
  if (close == 0) return false;  // an opening quote only
  std::string after = Trim(text.substr(close + 1));
  return after.empty() || StartsAttribution(after) || after.starts_with('-');
}

bool CostToken(std::string_view token) {
  if (token.starts_with('{') && token.ends_with('}') && token.size() > 2) {
    token = token.substr(1, token.size() - 2);
  }
  if (token.empty()) return false;
  std::string upper = UpperCase(token);
  if (upper == "TAP" || upper == "T" || upper == "UNTAP" || upper == "Q") return true;
  for (char c : upper) {
    if (!std::isdigit(static_cast<unsigned char>(c)) &&
        std::string_view("WUBRGX").find(c) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool BeginsWithCost(std::string_view line) {
  size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon > kLongestCost) return false;
  std::string_view cost = line.substr(0, colon);
  bool any = false;
  size_t start = 0;
  while (start <= cost.size()) {
    size_t end = cost.find_first_of(", ", start);
    if (end == std::string_view::npos) end = cost.size();
    std::string_view token = cost.substr(start, end - start);
    if (!token.empty()) {
      if (!CostToken(token)) return false;
      any = true;
    }
    start = end + 1;
  }
  return any;
}

std::vector<Paragraph> FlowText(const std::vector<std::string>& lines) {
  std::vector<Paragraph> paragraphs;
  bool open = false;  // whether the last paragraph may take the next line
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string line = Trim(lines[i]);
    if (line.empty()) {
      open = false;
      continue;
    }
    const bool joined = open && !StartsNewPart(line);
    if (joined) {
      std::string& text = paragraphs.back().text;
      // A word broken with a hyphen at the end of a stored line is joined whole again.
      const bool hyphen = text.size() >= 2 && text.back() == '-' &&
                          std::isalpha(static_cast<unsigned char>(text[text.size() - 2]));
      if (!hyphen) text += ' ';
      text += line;
    } else {
      paragraphs.push_back({line, false});
    }
    // Only a line that stands at a paragraph's start can be a keyword line of its own.
    open = !EndsPart(paragraphs.back().text) &&
           !(!joined && i + 1 < lines.size() && IsKeywordLine(line, Trim(lines[i + 1])));
  }
  // Flavour text is the quotation (and attribution) the card ends with.
  for (size_t i = paragraphs.size(); i > 0 && IsFlavour(paragraphs[i - 1].text); --i) {
    paragraphs[i - 1].flavour = true;
  }
  return paragraphs;
}

}  // namespace velloran::print

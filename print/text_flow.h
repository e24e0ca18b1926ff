// How a card's stored rules text lines become the paragraphs printed on the card. The form keeps
// text in lines of up to 70 characters, broken wherever the designer ran out of room; on a card
// those breaks would fall in mid-sentence. So consecutive lines are joined into one paragraph,
// except where the earlier line ends a sentence or ability (it ends in . ! ? : " or ) ) or the next
// line begins a new one (an activation cost such as "1R:" or "Tap:", or a quotation). A keyword
// line also stays a line of its own: one that starts a paragraph, holds at most four words and no
// punctuation at its end, and is followed by a line that begins with a capital letter ("Flying" /
// "Trample" / "When ..."); the rule needs nothing but the text, as blank lines are not kept. The
// trailing paragraphs that are quotations ("Long live the king!", with or without an attribution
// after the closing quote) or attributions (a line starting with "--" or the box line that stands
// in for an em dash in code page 437) are flavour text, printed in italics below a thin rule.
// Everything works on CP437 bytes; only blanks are trimmed.
#ifndef VELLORAN_PRINT_TEXT_FLOW_H_
#define VELLORAN_PRINT_TEXT_FLOW_H_

#include <string>
#include <string_view>
#include <vector>

namespace velloran::print {

struct Paragraph {
  std::string text;  // CP437, the lines joined by single blanks
  bool flavour = false;
  bool operator==(const Paragraph&) const = default;
};

// The paragraphs of a card's text lines, in order. Blank lines end a paragraph and are dropped.
std::vector<Paragraph> FlowText(const std::vector<std::string>& lines);

// Whether a line opens with an activation cost and a colon: "Tap:", "1R:", "1, Tap:", "G:".
bool BeginsWithCost(std::string_view line);

}  // namespace velloran::print

#endif  // VELLORAN_PRINT_TEXT_FLOW_H_

/*
 * Small string helpers that trim, upper-case, print numbers and fit text to a width; a blank is
 * the space byte only, so tabs and line ends are kept.
 */
#include "base/text.h"

namespace velloran {

namespace {

// The blanks at each end of text: [first, last) is what is left between them.
void Bounds(std::string_view text, size_t* first, size_t* last) {
  size_t end = text.size();
  while (end > 0 && text[end - 1] == ' ') --end;
  // For all-blank text end is already 0 here, so start stays 0 and nothing is left.
  size_t start = 0;
  while (start < end && text[start] == ' ') ++start;
  *first = start;
  *last = end;
}

}  // namespace

std::string Trim(std::string_view text) {
  size_t first, last;
  Bounds(text, &first, &last);
  return std::string(text.substr(first, last - first));
}

std::string TrimRight(std::string_view text) {
  size_t end = text.size();
  while (end > 0 && text[end - 1] == ' ') --end;
  return std::string(text.substr(0, end));
}

void TrimInPlace(std::string& text) {
  size_t first, last;
  Bounds(text, &first, &last);
  // The tail goes first: last is an offset into the untouched text, and erasing the front would
  // shift it.
  text.resize(last);
  text.erase(0, first);
}

std::string UpperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string NumberText(long value) { return std::to_string(value); }

std::string FitToWidth(std::string_view text, size_t width) {
  // substr stops at the end of a shorter text: "abc" at width 2 becomes "ab", at width 5 it gains
  // two spaces below.
  std::string out(text.substr(0, width));
  out.resize(width, ' ');
  return out;
}

}  // namespace velloran

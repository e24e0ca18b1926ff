#include "base/text.h"

namespace velloran {

std::string Trim(std::string_view text) {
  size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return "";
  size_t last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

std::string TrimRight(std::string_view text) {
  size_t last = text.find_last_not_of(' ');
  if (last == std::string_view::npos) return "";
  return std::string(text.substr(0, last + 1));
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
  std::string out(text.substr(0, width));
  out.resize(width, ' ');
  return out;
}

}  // namespace velloran

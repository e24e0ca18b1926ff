// Small text helpers with the program's own rules: trimming removes blanks (32) only, and
// upper-casing changes only the letters a to z. Text is std::string of CP437 bytes.
#ifndef VELLORAN_BASE_TEXT_H_
#define VELLORAN_BASE_TEXT_H_

#include <string>
#include <string_view>

namespace velloran {

std::string Trim(std::string_view text);
std::string TrimRight(std::string_view text);
// Trim of the string itself, where it is: nothing is allocated.
void TrimInPlace(std::string& text);
std::string UpperCase(std::string_view text);
// A number as the program shows it: decimal, no blanks.
std::string NumberText(long value);
// text cut or filled with blanks to exactly width characters.
std::string FitToWidth(std::string_view text, size_t width);

}  // namespace velloran

#endif  // VELLORAN_BASE_TEXT_H_

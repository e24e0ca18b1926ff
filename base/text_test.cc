#include "base/text.h"

#include <gtest/gtest.h>

#include <string>

namespace velloran {
namespace {

// Blanks (32) only are trimmed, from the ends only; other white space and inner blanks stay.
TEST(TextTest, TrimmingTakesBlanksFromTheEndsOnly) {
  struct Case {
    std::string text, trimmed, right_trimmed;
  };
  const Case kCases[] = {
      {"", "", ""},
      {"    ", "", ""},
      {"Goblin", "Goblin", "Goblin"},
      {"  Fire Bolt   ", "Fire Bolt", "  Fire Bolt"},
      {" \t x \t ", "\t x \t", " \t x \t"},
      {std::string(" a\0b ", 5), std::string("a\0b", 3), std::string(" a\0b", 4)},
      {"x" + std::string(40, ' '), "x", "x"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE("'" + c.text + "'");
    EXPECT_EQ(Trim(c.text), c.trimmed);
    EXPECT_EQ(TrimRight(c.text), c.right_trimmed);
    std::string in_place = c.text;
    TrimInPlace(in_place);
    EXPECT_EQ(in_place, c.trimmed);
  }
}

}  // namespace
}  // namespace velloran

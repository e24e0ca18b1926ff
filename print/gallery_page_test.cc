#include "print/gallery_page.h"

#include <gtest/gtest.h>

#include <string>

namespace velloran::print {
namespace {

TEST(GalleryPageTest, TextIsEscapedAndNamesBecomeUrls) {
  EXPECT_EQ(HtmlEscaped("Ward <b>& \"Ages\" 'x'"),
            "Ward &lt;b&gt;&amp; &quot;Ages&quot; &#39;x&#39;");
  EXPECT_EQ(UrlOfName("A#B?%C D.CRD.png"), "A%23B%3F%25C%20D.CRD.png");
  EXPECT_EQ(UrlOfName("\xC3\x89LAN.CRD.png"), "%C3%89LAN.CRD.png");
  // Not UTF-8 becomes U+FFFD; control characters go.
  EXPECT_EQ(CleanUtf8("a\x1b[31mb\xFF\tc\xC3\x89"),
            "a[31mb\xEF\xBF\xBD"
            "c\xC3\x89");
}

TEST(GalleryPageTest, EveryCardIsOneElementWithItsValues) {
  GalleryCard card;
  card.file_name = "WARD.CRD";
  card.picture = "WARD.CRD.png";
  card.face.name = "Ward <b>& \"Ages\"";
  card.face.type_line = "Enchant Creature";
  card.face.cost = "1W";
  card.values = {"Enchantment", "W", 2};
  GalleryCard plain;
  plain.file_name = "A&B.CRD";
  plain.face.name = "Plain";
  plain.values = {"Land", "", 0};
  const std::string page = GalleryPage("My <Set>\x07", {card, plain});
  EXPECT_NE(page.find("<title>My &lt;Set&gt;</title>"), std::string::npos);
  EXPECT_NE(page.find("<li class=\"card\" data-file=\"WARD.CRD\" data-type=\"Enchantment\" "
                      "data-colors=\"W\" data-cost=\"2\">"),
            std::string::npos);
  EXPECT_NE(page.find("alt=\"Ward &lt;b&gt;&amp; &quot;Ages&quot;, Enchant Creature\""),
            std::string::npos);
  EXPECT_NE(page.find("data-file=\"A&amp;B.CRD\""), std::string::npos);
  EXPECT_EQ(page.find("<b>"), std::string::npos);
  // A card without a picture is shown by its text alone.
  EXPECT_EQ(page.find("<img", page.find("data-file=\"A&amp;B.CRD\"")), std::string::npos);
  // The whole set's numbers are in the page before any script runs.
  EXPECT_NE(page.find("<g data-key=\"Land\">"), std::string::npos);
  EXPECT_NE(page.find(">1</text></g>"), std::string::npos);
  // Nothing from elsewhere.
  EXPECT_EQ(page.find("http:"), std::string::npos);
  EXPECT_EQ(page.find("https:"), std::string::npos);
  EXPECT_EQ(page.find("<script src"), std::string::npos);
  EXPECT_EQ(page.find("<link"), std::string::npos);
}

}  // namespace
}  // namespace velloran::print

// The gallery's page: one static index.html that any browser opens from the disk, with no
// server, no network and nothing from elsewhere (its style and its script are in the page). Every
// card is one element carrying its file name and the values the set's numbers count (data-file,
// data-type, data-colors, data-cost, from cards::ValuesOf), its picture beside the page and its
// text as HTML text. Filters by type, colour and cost and a search work by clicking and by the
// URL's fragment ("#type=Land&color=R&cost=3&q=goblin"): a card that does not match carries the
// hidden attribute. The set's numbers are SVG bar charts with their counts as text, written here
// for the whole set and added up again by the script from the cards shown. Every text from a card
// or the user is escaped; the page is the same bytes for the same cards.
#ifndef VELLORAN_PRINT_GALLERY_PAGE_H_
#define VELLORAN_PRINT_GALLERY_PAGE_H_

#include <string>
#include <string_view>
#include <vector>

#include "cards/card_values.h"
#include "print/card_face.h"

namespace velloran::print {

// One card of the page.
struct GalleryCard {
  std::string file_name;  // the card file's name as the index has it, in UTF-8
  std::string picture;    // the name of its PNG beside the page; "" for none
  FaceText face;          // its text as the picture shows it (UTF-8)
  cards::CardValues values;
};

// The page, in UTF-8. title is the user's UTF-8 (made safe here).
std::string GalleryPage(std::string_view title, const std::vector<GalleryCard>& cards);

// Text for HTML, in an element or an attribute: & < > " ' as references.
std::string HtmlEscaped(std::string_view utf8);

// Text from outside (a title, a folder's name) as the page may hold it: what is not valid UTF-8
// becomes U+FFFD, control characters are left out.
std::string CleanUtf8(std::string_view text);

// A file name as a relative URL: every byte but letters, digits and -._~ percent-encoded, so that
// a '#', '?' or '%' in a name still names the file.
std::string UrlOfName(std::string_view name);

}  // namespace velloran::print

#endif  // VELLORAN_PRINT_GALLERY_PAGE_H_

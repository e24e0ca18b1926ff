// `velloran gallery`: the card set as a web page to share. It reads the cards of the current
// folder (every card, or the NAMEs given, each card once), draws each card's picture as `velloran
// print --png` draws it, several at a time, and writes the pictures and index.html (gallery_page.h)
// into a folder of outputs (gallery/ unless -o names another), through the file layer. That folder
// is never the card folder or the folder of a card's art, and no file of the set is ever written
// over. The gallery keeps the list of the files it wrote in the folder (kGalleryListName); a later
// run replaces and removes only files on that list, and refuses to start when a file it would
// write is there and not on the list, so that it never replaces a file it did not write.
// Exit status: 0 when every card is in the page with its picture, 1 when a card, a picture or an
// output failed (what could be written still is) or nothing could be written, 2 for a bad command
// line. Problems are lines on err that start "velloran gallery: ".
#ifndef VELLORAN_PRINT_GALLERY_COMMAND_H_
#define VELLORAN_PRINT_GALLERY_COMMAND_H_

#include <cstdio>
#include <string_view>

namespace velloran::print {

// The list of the gallery's own files in its folder, one name a line after its first line.
inline constexpr std::string_view kGalleryListName = ".velloran-gallery";
inline constexpr std::string_view kGalleryListHead = "velloran gallery: files written here";

// argv[0] is the command's own name and is not looked at.
int RunGallery(int argc, char** argv, std::FILE* out, std::FILE* err);

}  // namespace velloran::print

#endif  // VELLORAN_PRINT_GALLERY_COMMAND_H_

// Card art and card backs: finding the image that belongs to a card file (the same base name with
// .PNG, .JPG or .JPEG, in any letter case, beside the card file or in a folder of the user's
// choice) and decoding it for cairo, PNG by cairo itself and JPEG by libjpeg. Each image is
// decoded once and its surface kept for the run, so that a PDF embeds an image that several cards
// use only once; a JPEG keeps its own bytes for the PDF to embed as they are. Images are input
// from outside: any size, any content; a broken or oversized one is a message, never a crash.
#ifndef VELLORAN_PRINT_ART_H_
#define VELLORAN_PRINT_ART_H_

#include <cairo.h>

#include <map>
#include <string>
#include <vector>

namespace velloran::print {

// The largest image accepted, per side and in all (a 64 megapixel image is 256 MB decoded).
inline constexpr int kLargestImageSide = 16384;
inline constexpr long kLargestImagePixels = 64L << 20;

// Decodes a PNG or JPEG (told by its content, not its name). nullptr with the reason in *error
// ("not a PNG or JPEG image", the decoder's words). The caller owns the surface.
cairo_surface_t* DecodeImage(const std::string& bytes, std::string* error);

// Finds the art of card files: in art_folder, or beside the card file when art_folder is empty,
// the file whose name is the card file's base name and one of the extensions .PNG, .JPG, .JPEG
// in any letter case (in that order of preference). Each folder is listed once.
class ArtFinder {
 public:
  explicit ArtFinder(std::string art_folder) : art_folder_(std::move(art_folder)) {}
  // The art's path, or "" when there is none.
  std::string Find(const std::string& card_file_name);

 private:
  std::string art_folder_;
  // folder -> its images by their base name in upper case: (the extension's rank, the name)
  std::map<std::string, std::map<std::string, std::vector<std::pair<size_t, std::string>>>>
      listings_;
};

// Images decoded once each: one file under several names (hard or symbolic links) is one image.
class ImageCache {
 public:
  ImageCache() = default;
  ~ImageCache();
  ImageCache(const ImageCache&) = delete;
  ImageCache& operator=(const ImageCache&) = delete;

  // The image at path; nullptr with the reason in *error (the same reason on every call).
  cairo_surface_t* Load(const std::string& path, std::string* error);

 private:
  struct Entry {
    cairo_surface_t* surface = nullptr;
    std::string error;
  };
  std::map<std::string, Entry> images_;
};

}  // namespace velloran::print

#endif  // VELLORAN_PRINT_ART_H_

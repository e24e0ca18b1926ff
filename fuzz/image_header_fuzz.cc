// Any bytes as card art or a card back for `velloran print`: DecodeImage tells a PNG or a JPEG by
// its first bytes and reads the size its header claims before libpng (through cairo) or libjpeg
// decodes it, so that a small file cannot claim a picture too large to hold. Whatever the bytes,
// the answer is a picture within those limits or a reason, and never both.
#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/work_folder_testing.h"
#include "print/art.h"

using namespace velloran;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::TargetName() = "image_header_fuzz";
  std::string bytes(reinterpret_cast<const char*>(data), size);
  std::string error;
  cairo_surface_t* image = print::DecodeImage(bytes, &error);
  if (image == nullptr) {
    if (error.empty()) fuzz::Fail("no picture and no reason");
    return 0;
  }
  if (!error.empty()) fuzz::Fail("a picture and a reason");
  const long width = cairo_image_surface_get_width(image);
  const long height = cairo_image_surface_get_height(image);
  if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS || width < 1 || height < 1 ||
      width > print::kLargestImageSide || height > print::kLargestImageSide ||
      width * height > print::kLargestImagePixels) {
    fuzz::Fail("a picture past the limits");
  }
  cairo_surface_destroy(image);
  return 0;
}

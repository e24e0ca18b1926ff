#include "print/art.h"

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>
#include <sys/stat.h>

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "base/run_time_error.h"
#include "base/text.h"
#include "files/dos_names.h"
#include "files/whole_file.h"
#include "print/input_file.h"

namespace velloran::print {
namespace {

constexpr size_t kLargestImageFile = 64u << 20;
constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";
// The position here is the rank Find sorts by, so reordering changes which file wins.
constexpr std::string_view kArtExtensions[] = {"PNG", "JPG", "JPEG"};

// Both limits apply: 8192 x 8192 is exactly 64 << 20 pixels and passes, while 16384 x 16384 passes
// the side check but fails on the product. The sides are tested first, which keeps the product at
// 2^28 or less.
bool TooLarge(long width, long height) {
  return width <= 0 || height <= 0 || width > kLargestImageSide || height > kLargestImageSide ||
         width * height > kLargestImagePixels;
}

// A read position in borrowed bytes, which must outlive the reader. at never passes the end, so
// the subtraction in ReadPng cannot wrap.
struct PngReader {
  const std::string* bytes;
  size_t at;
};

cairo_status_t ReadPng(void* closure, unsigned char* data, unsigned int length) {
  PngReader* reader = static_cast<PngReader*>(closure);
  // A request is met in full or refused; a file cut short therefore ends as a read error, not as a
  // partial copy.
  if (reader->bytes->size() - reader->at < length) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(data, reader->bytes->data() + reader->at, length);
  reader->at += length;
  return CAIRO_STATUS_SUCCESS;
}

// The size a PNG's header announces, read before cairo decodes it, so that a small file claiming
// an enormous image is refused without allocating it.
bool PngSize(const std::string& bytes, long* width, long* height) {
  // The 24 bytes are the 8 of the signature, the first chunk's length and type (4 each), then
  // width at 16 and height at 20.
  if (bytes.size() < 24 || bytes.compare(12, 4, "IHDR") != 0) return false;
  auto be32 = [&](size_t at) {
    // The cast to unsigned char keeps bytes from 0x80 up from being sign-extended. 00 01 86 a0
    // gives 65536 + 34304 + 160 = 100000.
    return (static_cast<long>(static_cast<unsigned char>(bytes[at])) << 24) |
           (static_cast<long>(static_cast<unsigned char>(bytes[at + 1])) << 16) |
           (static_cast<long>(static_cast<unsigned char>(bytes[at + 2])) << 8) |
           static_cast<long>(static_cast<unsigned char>(bytes[at + 3]));
  };
  *width = be32(16);
  *height = be32(20);
  return true;
}

// Whether every chunk of the PNG lies within its bytes, up to IEND. The decoder allocates a
// chunk's declared length before it reads it, so a chunk claiming gigabytes in a small file would
// exhaust memory; a file cut before IEND is broken as well.
bool PngChunksWhole(const std::string& bytes) {
  size_t at = 8;  // past the signature
  while (bytes.size() - at >= 12) {
    const uint32_t length = (uint32_t{static_cast<unsigned char>(bytes[at])} << 24) |
                            (uint32_t{static_cast<unsigned char>(bytes[at + 1])} << 16) |
                            (uint32_t{static_cast<unsigned char>(bytes[at + 2])} << 8) |
                            uint32_t{static_cast<unsigned char>(bytes[at + 3])};
    if (length > bytes.size() - at - 12) return false;
    if (bytes.compare(at + 4, 4, "IEND") == 0) return true;
    at += 12 + size_t{length};
  }
  return false;
}

cairo_surface_t* DecodePng(const std::string& bytes, std::string* error) {
  long width = 0, height = 0;
  if (!PngSize(bytes, &width, &height) || !PngChunksWhole(bytes)) {
    *error = "a broken PNG image";
    return nullptr;
  }
  if (TooLarge(width, height)) {
    *error = "an image too large (at most 16384 pixels a side, 64 megapixels)";
    return nullptr;
  }
  PngReader reader = {&bytes, 0};
  cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(ReadPng, &reader);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    *error = "a broken PNG image";
    cairo_surface_destroy(surface);
    return nullptr;
  }
  return surface;
}

struct JpegFailure {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  bool corrupt = false;  // libjpeg warned of bad data (a truncated file, say) and went on
};

// libjpeg requires that error_exit never return. The text is formatted before the jump, while the
// error's details are still in info.
[[noreturn]] void OnJpegError(j_common_ptr info) {
  JpegFailure* failure = reinterpret_cast<JpegFailure*>(info->err);
  (*info->err->format_message)(info, failure->message);
  std::longjmp(failure->jump, 1);
}

// A warning (level -1) means the data is damaged: libjpeg makes up the rest of the picture, and a
// PDF embedding those bytes carries a stream a RIP may refuse. Trace messages are ignored.
void OnJpegMessage(j_common_ptr info, int level) {
  JpegFailure* failure = reinterpret_cast<JpegFailure*>(info->err);
  if (level >= 0 || failure->corrupt) return;
  failure->corrupt = true;
  (*info->err->format_message)(info, failure->message);
}

// The EXIF orientation of a JPEG (1 to 8: how the picture must be turned to stand upright), from
// the APP1 "Exif" segment's first directory; 1 when there is none.
int ExifOrientation(const std::string& bytes) {
  auto u16 = [&](size_t at, bool big) -> unsigned {
    const unsigned a = static_cast<unsigned char>(bytes[at]);
    const unsigned b = static_cast<unsigned char>(bytes[at + 1]);
    return big ? (a << 8) | b : (b << 8) | a;
  };
  auto u32 = [&](size_t at, bool big) -> size_t {
    return big ? (size_t{u16(at, true)} << 16) | u16(at + 2, true)
               : (size_t{u16(at + 2, false)} << 16) | u16(at, false);
  };
  size_t at = 2;  // past the start of image
  while (at + 4 <= bytes.size() && static_cast<unsigned char>(bytes[at]) == 0xff) {
    const unsigned marker = static_cast<unsigned char>(bytes[at + 1]);
    if (marker == 0xda || marker == 0xd9) break;  // the picture data begins: no more headers
    const size_t length = u16(at + 2, true);
    if (length < 2 || at + 2 + length > bytes.size()) break;
    const size_t body = at + 4;
    if (marker == 0xe1 && length >= 2 + 6 + 8 &&
        bytes.compare(body, 6, std::string("Exif\0\0", 6)) == 0) {
      const size_t tiff = body + 6;
      const size_t end = at + 2 + length;
      const bool big = bytes[tiff] == 'M';
      if (!big && bytes[tiff] != 'I') return 1;
      const size_t ifd = tiff + u32(tiff + 4, big);
      if (ifd + 2 > end || ifd < tiff) return 1;
      const unsigned entries = u16(ifd, big);
      for (unsigned i = 0; i < entries; ++i) {
        const size_t entry = ifd + 2 + size_t{i} * 12;
        if (entry + 12 > end) break;
        if (u16(entry, big) == 0x0112) {
          const unsigned value = u16(entry + 8, big);
          return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
        }
      }
      return 1;
    }
    at += 2 + length;
  }
  return 1;
}

// The picture turned as its EXIF orientation says; a new surface, or the same one for 1.
cairo_surface_t* Oriented(cairo_surface_t* surface, int orientation) {
  if (orientation <= 1 || orientation > 8) return surface;
  const int w = cairo_image_surface_get_width(surface);
  const int h = cairo_image_surface_get_height(surface);
  const bool turned = orientation >= 5;
  const int out_w = turned ? h : w;
  const int out_h = turned ? w : h;
  cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_RGB24, out_w, out_h);
  if (cairo_surface_status(out) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(out);
    return surface;
  }
  cairo_surface_flush(surface);
  cairo_surface_flush(out);
  const unsigned char* in = cairo_image_surface_get_data(surface);
  unsigned char* to = cairo_image_surface_get_data(out);
  const size_t in_stride = static_cast<size_t>(cairo_image_surface_get_stride(surface));
  const size_t out_stride = static_cast<size_t>(cairo_image_surface_get_stride(out));
  for (int y = 0; y < out_h; ++y) {
    uint32_t* row = reinterpret_cast<uint32_t*>(to + static_cast<size_t>(y) * out_stride);
    for (int x = 0; x < out_w; ++x) {
      int sx = x, sy = y;
      switch (orientation) {
        case 2:
          sx = w - 1 - x;
          break;
        case 3:
          sx = w - 1 - x;
          sy = h - 1 - y;
          break;
        case 4:
          sy = h - 1 - y;
          break;
        case 5:
          sx = y;
          sy = x;
          break;
        case 6:
          sx = y;
          sy = h - 1 - x;
          break;
        case 7:
          sx = w - 1 - y;
          sy = h - 1 - x;
          break;
        default:
          sx = w - 1 - y;
          sy = x;
          break;  // 8
      }
      row[x] = reinterpret_cast<const uint32_t*>(in + static_cast<size_t>(sy) * in_stride)[sx];
    }
  }
  cairo_surface_mark_dirty(out);
  cairo_surface_destroy(surface);
  return out;
}

// libjpeg reports a fatal error by longjmp, so nothing between setjmp and the end of this function
// has a destructor; the surface and the row buffer are freed by hand on both ways out.
cairo_surface_t* DecodeJpeg(const std::string& bytes, char (*message)[JMSG_LENGTH_MAX],
                            bool* too_large) {
  jpeg_decompress_struct info;
  JpegFailure failure;
  cairo_surface_t* volatile surface = nullptr;
  unsigned char* volatile row = nullptr;
  info.err = jpeg_std_error(&failure.manager);
  failure.manager.error_exit = OnJpegError;
  failure.manager.emit_message = OnJpegMessage;
  failure.message[0] = '\0';
  if (setjmp(failure.jump)) {
    jpeg_destroy_decompress(&info);
    if (surface != nullptr) cairo_surface_destroy(surface);
    std::free(row);
    std::memcpy(*message, failure.message, sizeof failure.message);
    return nullptr;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()),
               static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  if (TooLarge(info.image_width, info.image_height)) {
    *too_large = true;
    jpeg_destroy_decompress(&info);
    return nullptr;
  }
  const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRX;  // cairo's RGB24 as it lies in memory
#else
  info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_XRGB;
#endif
  jpeg_start_decompress(&info);
  const int width = static_cast<int>(info.output_width);
  const int height = static_cast<int>(info.output_height);
  surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    std::strcpy(failure.message, "out of memory");
    std::longjmp(failure.jump, 1);
  }
  cairo_surface_flush(surface);
  unsigned char* pixels = cairo_image_surface_get_data(surface);
  const size_t stride = static_cast<size_t>(cairo_image_surface_get_stride(surface));
  if (cmyk) row = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(width) * 4));
  while (info.output_scanline < info.output_height) {
    unsigned char* target = pixels + static_cast<size_t>(info.output_scanline) * stride;
    JSAMPROW rows[1] = {cmyk ? row : target};
    jpeg_read_scanlines(&info, rows, 1);
    if (!cmyk) continue;
    // Adobe's CMYK JPEGs store the inks inverted, as most CMYK JPEGs in the wild are.
    const bool inverted = info.saw_Adobe_marker;
    uint32_t* out = reinterpret_cast<uint32_t*>(target);
    for (int x = 0; x < width; ++x) {
      unsigned c = row[4 * x], m = row[4 * x + 1], y = row[4 * x + 2], k = row[4 * x + 3];
      if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
      out[x] = ((c * k / 255) << 16) | ((m * k / 255) << 8) | (y * k / 255);
    }
  }
  if (failure.corrupt) std::longjmp(failure.jump, 1);
  jpeg_finish_decompress(&info);
  if (failure.corrupt) std::longjmp(failure.jump, 1);
  const bool embeddable = !cmyk && (info.num_components == 1 || info.num_components == 3);
  jpeg_destroy_decompress(&info);
  std::free(row);
  cairo_surface_mark_dirty(surface);
  if (embeddable) {
    // The PDF embeds the JPEG's own bytes: smaller and faster than the decoded pixels.
    unsigned char* copy = static_cast<unsigned char*>(std::malloc(bytes.size()));
    if (copy != nullptr) {
      std::copy(bytes.begin(), bytes.end(), copy);
      cairo_surface_set_mime_data(surface, CAIRO_MIME_TYPE_JPEG, copy, bytes.size(), std::free,
                                  copy);
    }
  }
  return surface;
}

bool SameLetters(std::string_view a, std::string_view b) { return UpperCase(a) == UpperCase(b); }

}  // namespace

cairo_surface_t* DecodeImage(const std::string& bytes, std::string* error) {
  if (bytes.starts_with(kPngSignature)) return DecodePng(bytes, error);
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xff\xd8\xff") == 0) {
    char message[JMSG_LENGTH_MAX] = {};
    bool too_large = false;
    cairo_surface_t* surface = DecodeJpeg(bytes, &message, &too_large);
    // A turned picture is embedded as its pixels: a PDF has no place for the EXIF turn.
    if (surface != nullptr) surface = Oriented(surface, ExifOrientation(bytes));
    if (surface == nullptr) {
      *error = too_large ? "an image too large (at most 16384 pixels a side, 64 megapixels)"
                         : "a broken JPEG image (" + std::string(message) + ")";
    }
    return surface;
  }
  *error = "not a PNG or JPEG image";
  return nullptr;
}

std::string ArtFinder::Find(const std::string& card_file_name) {
  std::string path;
  try {
    path = files::ResolveName(card_file_name);
  } catch (const RunTimeError&) {
    return "";
  }
  std::string folder, component;
  files::SplitPath(path, &folder, &component);
  const std::string base = component.substr(0, component.find('.'));
  if (!art_folder_.empty()) {
    folder = art_folder_.ends_with('/') ? art_folder_ : art_folder_ + "/";
  }
  auto [listing, added] = listings_.try_emplace(folder);
  if (added) {
    for (const std::string& name : files::FolderEntries(folder)) {
      size_t dot = name.rfind('.');
      if (dot == std::string::npos) continue;
      for (size_t rank = 0; rank < std::size(kArtExtensions); ++rank) {
        if (SameLetters(std::string_view(name).substr(dot + 1), kArtExtensions[rank])) {
          listing->second[UpperCase(std::string_view(name).substr(0, dot))].emplace_back(rank,
                                                                                         name);
        }
      }
    }
    for (auto& [base_name, found] : listing->second) std::sort(found.begin(), found.end());
  }
  auto found = listing->second.find(UpperCase(base));
  if (found == listing->second.end()) return "";
  return folder + found->second.front().second;
}

ImageCache::~ImageCache() {
  for (auto& [path, entry] : images_) {
    if (entry.surface != nullptr) cairo_surface_destroy(entry.surface);
  }
}

cairo_surface_t* ImageCache::Load(const std::string& path, std::string* error) {
  files::FileId id;
  const std::string key = files::IdentityOf(path, &id)
                              ? std::to_string(id.device) + ":" + std::to_string(id.inode)
                              : "path:" + path;
  auto [at, added] = images_.try_emplace(key);
  Entry& entry = at->second;
  if (added) {
    std::string bytes;
    entry.error = ReadInputFile(path, kLargestImageFile, &bytes);
    if (entry.error.empty()) entry.surface = DecodeImage(bytes, &entry.error);
  }
  *error = entry.error;
  return entry.surface;
}

}  // namespace velloran::print

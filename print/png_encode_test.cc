#include "print/png_encode.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "print/card_face.h"
#include "print/image_testing.h"
#include "print/png_deflate.h"
#include "print/sheet.h"

namespace velloran::print {
namespace {

struct Reader {
  const std::string* bytes;
  size_t at = 0;
};

cairo_status_t ReadFrom(void* closure, unsigned char* data, unsigned int length) {
  auto* r = static_cast<Reader*>(closure);
  if (r->at + length > r->bytes->size()) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(data, r->bytes->data() + r->at, length);
  r->at += length;
  return CAIRO_STATUS_SUCCESS;
}

// The pixels of a PNG as cairo's reader decodes them, row by row (RGB only: alpha and padding
// left out); empty if it does not decode.
std::vector<uint32_t> Pixels(const std::string& png, int* width = nullptr) {
  Reader reader{&png};
  cairo_surface_t* s = cairo_image_surface_create_from_png_stream(ReadFrom, &reader);
  std::vector<uint32_t> pixels;
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    if (width != nullptr) *width = w;
    for (int y = 0; y < h; ++y) {
      const auto* row = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s) +
                                                          y * cairo_image_surface_get_stride(s));
      for (int x = 0; x < w; ++x) pixels.push_back(row[x] & 0xffffff);
    }
  }
  cairo_surface_destroy(s);
  return pixels;
}

std::string CairoPng(cairo_surface_t* surface) {
  std::string bytes;
  cairo_surface_write_to_png_stream(surface, testing::AppendBytes, &bytes);
  return bytes;
}

// The pixels are cairo's own PNG writer's, whatever the size; the resolution is in a pHYs chunk
// before the image data.
TEST(PngEncodeTest, PixelsAreThoseOfTheSurface) {
  struct Size {
    int width, height;
  };
  for (Size size : {Size{1, 1}, Size{3, 2}, Size{257, 31}, Size{744, 1039}}) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    cairo_surface_t* art = testing::ArtSurface(size.width, size.height, 0.9, 0.3, 0.2);
    std::string png;
    ASSERT_EQ(EncodePng(art, 300, &png), "");
    int width = 0;
    std::vector<uint32_t> ours = Pixels(png, &width);
    EXPECT_EQ(width, size.width);
    EXPECT_EQ(ours.size(), static_cast<size_t>(size.width) * static_cast<size_t>(size.height));
    EXPECT_EQ(ours, Pixels(CairoPng(art)));
    const size_t phys = png.find("pHYs");
    ASSERT_NE(phys, std::string::npos);
    EXPECT_LT(phys, png.find("IDAT"));
    EXPECT_EQ(png.substr(phys + 4, 9), std::string("\0\0\x2e\x23\0\0\x2e\x23\x01", 9));
    cairo_surface_destroy(art);
  }
  cairo_surface_t* alpha = cairo_image_surface_create(CAIRO_FORMAT_A8, 4, 4);
  std::string png;
  EXPECT_NE(EncodePng(alpha, 300, &png), "");
  cairo_surface_destroy(alpha);
}

// What the compressor must get right, each as an image: widths around the eight pixels the
// vector path takes at a time, rows that repeat (runs longer than a match, across rows and
// bands), runs of 1 to 5 equal bytes, noise (literals of every value, long codes), every value
// beside every other (the Paeth predictor's ties and wrap-around), a flat image (a block of few
// symbols), codes that must be kept to 15 bits, an alpha channel to be dropped. Each decodes to
// the surface's pixels, and the bytes are the same with and without the vector instructions.
TEST(PngEncodeTest, ImageDataDecodesToThePixelsOnEveryPath) {
  struct Image {
    const char* what;
    int width, height;
    uint32_t (*pixel)(int x, int y);
  };
  const Image images[] = {
      {"flat", 300, 200, [](int, int) { return 0x00C0FFEEu; }},
      {"one column", 1, 300, [](int, int y) { return static_cast<uint32_t>(y * 0x010203); }},
      {"two columns", 2, 70, [](int x, int y) { return static_cast<uint32_t>(x * 77 + y * 3); }},
      {"eight and one", 9, 9, [](int x, int y) { return static_cast<uint32_t>(x * 0x1F0000 + y); }},
      {"seventeen", 17, 140,
       [](int x, int y) { return static_cast<uint32_t>((x ^ y) * 0x050709); }},
      {"short runs", 250, 67,
       [](int x, int y) { return static_cast<uint32_t>((x / (1 + (x + y) % 5)) * 0x111111); }},
      {"noise", 129, 129,
       [](int x, int y) {
         uint32_t h = static_cast<uint32_t>(x) * 2654435761u ^ static_cast<uint32_t>(y) * 40503u;
         h ^= h >> 13;
         return h * 0x9E3779B1u;
       }},
      {"ties and wrap", 256, 256,
       [](int x, int y) {
         return static_cast<uint32_t>((x & 0xFF) << 16 | (y & 0xFF) << 8 | ((x + y) & 0xFF)) |
                0xFF000000u;
       }},
      // Residuals that halve in number from one value to the next: the tree of their codes
      // is deeper than a code may be long.
      {"a deep code", 20000, 1,
       [](int x, int) {
         static const std::vector<uint32_t> walk = [] {
           std::vector<uint32_t> pixels;
           uint32_t channel[3] = {0, 0, 0};
           for (uint32_t i = 0; i < 20000; ++i) {
             uint32_t pixel = 0;
             for (uint32_t c = 0; c < 3; ++c) {
               uint32_t h = (i * 3 + c + 1) * 2654435761u;
               h ^= h >> 15;
               h *= 0x2C1B3C6Du;
               h ^= h >> 12;
               channel[c] =
                   (channel[c] + static_cast<uint32_t>(__builtin_ctz(h | 1u << 31))) & 0xFF;
               pixel |= channel[c] << (16 - 8 * c);
             }
             pixels.push_back(pixel);
           }
           return pixels;
         }();
         return walk[static_cast<size_t>(x)];
       }},
      {"stripes", 600, 130,
       [](int x, int y) { return (y / 3 + x / 40) % 2 == 0 ? 0x00000000u : 0x00FFFFFFu; }},
  };
  for (const Image& image : images) {
    SCOPED_TRACE(image.what);
    for (cairo_format_t format : {CAIRO_FORMAT_RGB24, CAIRO_FORMAT_ARGB32}) {
      cairo_surface_t* surface = cairo_image_surface_create(format, image.width, image.height);
      cairo_surface_flush(surface);
      unsigned char* data = cairo_image_surface_get_data(surface);
      const int stride = cairo_image_surface_get_stride(surface);
      std::vector<uint32_t> want;
      for (int y = 0; y < image.height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
        for (int x = 0; x < image.width; ++x) {
          // Opaque, so that cairo's reader gives the colours back as they are.
          row[x] = image.pixel(x, y) | 0xFF000000u;
          want.push_back(row[x] & 0xFFFFFF);
        }
      }
      cairo_surface_mark_dirty(surface);
      std::string png;
      ASSERT_EQ(EncodePng(surface, 300, &png), "");
      EXPECT_EQ(Pixels(png), want);
      std::string vectors, plain;
      AppendPngImageData(data, image.width, image.height, stride, &vectors, Vectors::kWhereThere);
      AppendPngImageData(data, image.width, image.height, stride, &plain, Vectors::kNever);
      EXPECT_EQ(vectors, plain);
      EXPECT_NE(png.find(vectors), std::string::npos);
      cairo_surface_destroy(surface);
    }
  }
}

// Whatever the number of workers, every item is taken once, in order, with what its make gave;
// results far larger than a pipe holds come whole.
TEST(PngEncodeTest, WorkersGiveResultsInOrder) {
  auto make = [](size_t i) {
    Made made;
    made.bytes.assign(1000 * (i % 7) + i, static_cast<char>('a' + i % 26));
    if (i % 5 == 3) made.error = "no " + std::to_string(i);
    if (i == 11) made.bytes.assign(3 << 20, 'x');  // 3 MB: the pipe holds it in pieces
    return made;
  };
  for (size_t count : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{40}}) {
    for (int workers : {1, 2, 3, 16}) {
      SCOPED_TRACE(std::to_string(count) + " items, " + std::to_string(workers) + " workers");
      std::vector<size_t> order;
      InOrderOnWorkers(count, workers, make, [&](size_t i, Made& made) {
        order.push_back(i);
        Made want = make(i);
        EXPECT_EQ(made.bytes, want.bytes) << i;
        EXPECT_EQ(made.error, want.error) << i;
      });
      std::vector<size_t> want(count);
      for (size_t i = 0; i < count; ++i) want[i] = i;
      EXPECT_EQ(order, want);
    }
  }
}

// A worker that dies takes only the item it was making with it: that one is taken with an error,
// in its place; every other is made by another worker or here. When every worker dies, the rest
// are made here.
TEST(PngEncodeTest, AWorkerThatEndsFailsOnlyTheItemItWasMaking) {
  const pid_t self = ::getpid();
  struct Case {
    const char* what;
    size_t count;
    int workers;
    bool (*dies)(size_t item);
  };
  const Case cases[] = {
      {"one worker dies on item 5", 13, 3, [](size_t i) { return i == 5; }},
      {"every worker dies on its first item", 40, 4, [](size_t) { return true; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<size_t> order;
    size_t failed = 0;
    InOrderOnWorkers(
        c.count, c.workers,
        [&](size_t i) {
          if (::getpid() != self && c.dies(i)) ::_exit(7);  // in a worker: it ends without a word
          return Made{std::to_string(i), ""};
        },
        [&](size_t i, Made& made) {
          order.push_back(i);
          if (!made.error.empty()) {
            ++failed;
            EXPECT_EQ(made.error, "the process drawing it ended") << i;
            EXPECT_TRUE(c.dies(i)) << i;
          } else {
            EXPECT_EQ(made.bytes, std::to_string(i));
          }
        });
    EXPECT_EQ(order.size(), c.count);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    // At most one item lost with each worker.
    EXPECT_LE(failed, static_cast<size_t>(c.workers));
  }
}

// A face's picture is the same whatever the process drew before it: drawn first in a thread of
// its own (a fresh buffer) and drawn over another face's pixels, with and without a bleed whose
// edge falls inside a pixel.
TEST(PngEncodeTest, AFacesPictureIsTheSameWhateverWasDrawnBefore) {
  cairo_surface_t* art = testing::ArtSurface(300, 200, 0.2, 0.5, 0.7);
  FaceText before, face;
  before.name = "Dark before";
  before.frame = Frame::kBlack;
  before.art = art;
  face.name = "Drawn after";
  face.cost = "1W";
  face.type_line = "Instant";
  for (double bleed_mm : {0.0, 1.3, 3.0}) {
    SCOPED_TRACE(bleed_mm);
    const double bleed = bleed_mm * 72 / 25.4;
    std::string fresh, after, dark;
    std::thread([&] { ASSERT_EQ(RenderCardPng(face, bleed, &fresh), ""); }).join();
    ASSERT_EQ(RenderCardPng(before, bleed, &dark), "");
    ASSERT_EQ(RenderCardPng(face, bleed, &after), "");
    EXPECT_FALSE(fresh.empty());
    EXPECT_TRUE(after == fresh) << "the picture differs when drawn over another face";
  }
  cairo_surface_destroy(art);
}

// The card PNGs of a set are the same bytes on one worker and on several.
TEST(PngEncodeTest, CardPngsAreTheSameBytesOnAnyNumberOfWorkers) {
  cairo_surface_t* art = testing::ArtSurface(300, 200, 0.2, 0.5, 0.7);
  std::vector<FaceText> faces(6);
  for (size_t i = 0; i < faces.size(); ++i) {
    faces[i].name = "Card " + std::to_string(i);
    faces[i].cost = "2R";
    faces[i].type_line = "Summon Goblin";
    faces[i].power_toughness = "2/1";
    faces[i].art = i % 2 == 0 ? art : nullptr;
  }
  std::vector<const FaceText*> pointers;
  for (const FaceText& face : faces) pointers.push_back(&face);
  std::vector<std::vector<std::string>> runs;
  for (int workers : {1, 2, 5}) {
    std::vector<std::string> pngs;
    CardPngsInOrder(pointers, 0, workers, [&](size_t, Made& made) {
      EXPECT_EQ(made.error, "");
      pngs.push_back(made.bytes);
    });
    runs.push_back(pngs);
  }
  ASSERT_EQ(runs[0].size(), faces.size());
  EXPECT_EQ(runs[1], runs[0]);
  EXPECT_EQ(runs[2], runs[0]);
  std::string alone;
  ASSERT_EQ(RenderCardPng(faces[3], 0, &alone), "");
  EXPECT_EQ(runs[0][3], alone);
  cairo_surface_destroy(art);
}

}  // namespace
}  // namespace velloran::print

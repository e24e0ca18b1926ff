// Decoding card art from outside: PNG and JPEG of every colour model libjpeg reads, and files that
// are broken, disguised, oversized or not files at all, each refused with a reason and no crash.
#include "print/art.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "print/image_testing.h"
#include "testing/scratch_folder_testing.h"

namespace velloran::print {
namespace {

using files::testing::PutBytes;

struct Rgb8 {
  int r, g, b;
};

Rgb8 Centre(cairo_surface_t* surface) {
  cairo_surface_flush(surface);
  const int x = cairo_image_surface_get_width(surface) / 2;
  const int y = cairo_image_surface_get_height(surface) / 2;
  const uint32_t v = *reinterpret_cast<const uint32_t*>(
      cairo_image_surface_get_data(surface) +
      static_cast<ptrdiff_t>(y) * cairo_image_surface_get_stride(surface) + 4 * x);
  return {static_cast<int>((v >> 16) & 0xff), static_cast<int>((v >> 8) & 0xff),
          static_cast<int>(v & 0xff)};
}

// A JPEG of one flat colour in the given colour model, written by libjpeg.
std::string FlatJpeg(J_COLOR_SPACE space, int components, const unsigned char* sample) {
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = 16;
  info.image_height = 16;
  info.input_components = components;
  info.in_color_space = space;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 95, TRUE);
  jpeg_start_compress(&info, TRUE);
  const size_t pixel_size = static_cast<size_t>(components);
  std::vector<unsigned char> row(16 * pixel_size);
  for (size_t x = 0; x < 16; ++x) {
    for (size_t c = 0; c < pixel_size; ++c) row[x * pixel_size + c] = sample[c];
  }
  while (info.next_scanline < info.image_height) {
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::string bytes(reinterpret_cast<char*>(out), size);
  std::free(out);
  return bytes;
}

TEST(DecodeImageTest, EveryColourModel) {
  const unsigned char red_rgb[] = {230, 20, 20};
  const unsigned char grey[] = {128};
  // CMYK as Adobe's programs store it, inverted: 255 is no ink. Red is magenta and yellow.
  const unsigned char red_cmyk[] = {255, 25, 25, 255};
  struct Case {
    const char* name;
    std::string bytes;
    Rgb8 want;
    bool jpeg_kept;  // the JPEG's own bytes kept for the PDF
  };
  const Case kCases[] = {
      {"PNG", testing::MakePng(40, 30, 0.2, 0.6, 0.9, true), {0, 0, 0}, false},
      {"RGB JPEG", FlatJpeg(JCS_RGB, 3, red_rgb), {230, 20, 20}, true},
      {"grey JPEG", FlatJpeg(JCS_GRAYSCALE, 1, grey), {128, 128, 128}, true},
      {"CMYK JPEG", FlatJpeg(JCS_CMYK, 4, red_cmyk), {255, 25, 25}, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string error;
    cairo_surface_t* surface = DecodeImage(c.bytes, &error);
    ASSERT_NE(surface, nullptr) << error;
    EXPECT_EQ(error, "");
    const unsigned char* data = nullptr;
    unsigned long length = 0;
    cairo_surface_get_mime_data(surface, CAIRO_MIME_TYPE_JPEG, &data, &length);
    const bool kept = data != nullptr;
    const std::string kept_bytes =
        kept ? std::string(reinterpret_cast<const char*>(data), length) : std::string();
    if (c.want.r + c.want.g + c.want.b > 0) {
      Rgb8 got = Centre(surface);
      EXPECT_NEAR(got.r, c.want.r, 8);
      EXPECT_NEAR(got.g, c.want.g, 8);
      EXPECT_NEAR(got.b, c.want.b, 8);
    }
    EXPECT_EQ(kept, c.jpeg_kept);
    if (c.jpeg_kept) {
      EXPECT_EQ(kept_bytes, c.bytes);
    }
    cairo_surface_destroy(surface);
  }
}

TEST(DecodeImageTest, BrokenImagesAreRefusedWithAReason) {
  std::string png = testing::MakePng(40, 30, 0.2, 0.6, 0.9);
  std::string jpeg = testing::MakeJpeg(40, 30, 0.2, 0.6, 0.9);
  // A PNG header that claims 100000 x 100000 pixels: refused before anything is allocated.
  std::string huge = png;
  huge.replace(16, 8, std::string("\x00\x01\x86\xa0\x00\x01\x86\xa0", 8));
  // A chunk after the header that claims 1.8 GB in a file of a few hundred bytes, which the
  // decoder would allocate before finding the file ends: refused first.
  std::string bomb = png;
  bomb.insert(33, std::string("\x6d\x6f\x64\x69tEXtdate:", 13));
  struct Case {
    const char* name;
    std::string bytes;
    std::string reason_start;
  };
  const Case kCases[] = {
      {"empty", "", "not a PNG or JPEG image"},
      {"text", "GIF89a a picture", "not a PNG or JPEG image"},
      {"PNG cut short", png.substr(0, png.size() / 2), "a broken PNG image"},
      {"PNG header only", png.substr(0, 20), "a broken PNG image"},
      {"PNG too large", huge, "an image too large"},
      {"PNG chunk past its end", bomb, "a broken PNG image"},
      {"JPEG cut short", jpeg.substr(0, 200), "a broken JPEG image ("},
      {"JPEG marker only", "\xff\xd8\xff", "a broken JPEG image ("},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string error;
    cairo_surface_t* surface = DecodeImage(c.bytes, &error);
    if (surface != nullptr) cairo_surface_destroy(surface);
    EXPECT_EQ(surface, nullptr);
    EXPECT_EQ(error.rfind(c.reason_start, 0), 0u) << error;
  }
}

using ImageCacheTest = files::testing::ScratchFolder;

// One file under several names is decoded once; a FIFO or a folder under an image's name is
// refused at once, never waited on.
TEST_F(ImageCacheTest, OneImagePerFileAndOnlyFiles) {
  PutBytes("a.png", testing::MakePng(20, 20, 0.5, 0.5, 0.5));
  ASSERT_EQ(::symlink("a.png", "b.png"), 0);
  ASSERT_EQ(::link("a.png", "c.png"), 0);
  ASSERT_EQ(::mkfifo("fifo.png", 0600), 0);
  ASSERT_EQ(::mkdir("dir.png", 0700), 0);
  ImageCache cache;
  std::string error;
  cairo_surface_t* a = cache.Load("a.png", &error);
  ASSERT_NE(a, nullptr) << error;
  EXPECT_EQ(cache.Load("b.png", &error), a);
  EXPECT_EQ(cache.Load("c.png", &error), a);
  EXPECT_EQ(cache.Load("fifo.png", &error), nullptr);
  EXPECT_EQ(error, "refused: not a regular file");
  EXPECT_EQ(cache.Load("dir.png", &error), nullptr);
  EXPECT_EQ(error, "refused: not a regular file");
  EXPECT_EQ(cache.Load("none.png", &error), nullptr);
  EXPECT_EQ(error, "not found");
}

// The art of a card file: its base name with .png, .jpg or .jpeg in any case, PNG first; beside
// the card file (in its folder) or in the folder asked for.
TEST_F(ImageCacheTest, ArtIsFoundByBaseNameInAnyCase) {
  ASSERT_EQ(::mkdir("Sub", 0700), 0);
  PutBytes("Sub/FIRE.CRD", "SO\r\nFireball\r\n1R\r\n");
  PutBytes("Sub/fire.JPEG", "x");
  PutBytes("Sub/Fire.png", "x");
  PutBytes("Sub/fireball.png", "x");
  PutBytes("GOB.CRD", "L\r\nGob\r\n\r\n");
  PutBytes("gob.Jpg", "x");
  PutBytes("gob.gif", "x");
  PutBytes("LONE.CRD", "L\r\nLone\r\n\r\n");
  ASSERT_EQ(::mkdir("art", 0700), 0);
  PutBytes("art/LONE.jpeg", "x");
  ArtFinder beside("");
  EXPECT_EQ(beside.Find("sub/fire.crd"), "Sub/Fire.png");
  EXPECT_EQ(beside.Find("gob.crd"), "gob.Jpg");
  EXPECT_EQ(beside.Find("lone.crd"), "");
  EXPECT_EQ(beside.Find("missing.crd"), "");
  ArtFinder elsewhere("art");
  EXPECT_EQ(elsewhere.Find("lone.crd"), "art/LONE.jpeg");
  EXPECT_EQ(elsewhere.Find("gob.crd"), "");
}

}  // namespace
}  // namespace velloran::print

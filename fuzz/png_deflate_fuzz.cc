// Any bytes as an image for the card PNG's compressor (AppendPngImageData): the first bytes give
// the size (1 to 300 pixels a side, or up to 8192 wide and 16 high), the row stride's padding and
// how the rest is stretched over the image (as it is, runs of a few values, small steps, or a few
// values very often and most rarely), as the colours themselves or as the filter's residuals (so
// that the bytes the compressor sees can be chosen: a seed of residuals in the counts of a
// Fibonacci-like sequence needs codes longer than deflate's 15 bits). The stream must be the same
// with and without the vector instructions, zlib must read it (its checksum included) to exactly
// the rows' bytes, each row Paeth-filtered, and the filter undone must give each pixel's red, green
// and blue back.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/work_folder_testing.h"
#include "print/png_deflate.h"

using namespace velloran;

namespace {

constexpr int kLargestSide = 300;
constexpr int kWidest = 8192, kWideHeight = 16;
constexpr size_t kHeaderBytes = 6;

// The input's bytes after the header, over and over (zeros if there are none).
struct Source {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint8_t Next() {
    if (size == 0) return 0;
    const uint8_t byte = data[at];
    at = at + 1 == size ? 0 : at + 1;
    return byte;
  }
};

// The predictor as the PNG format writes it: p = a + b - c, the nearest of a, b, c to it, in
// that order where two are as near.
uint8_t Paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
  if (pb <= pc) return static_cast<uint8_t>(b);
  return static_cast<uint8_t>(c);
}

// A row's R G B bytes from its residuals and the row above (zeros above the first).
void Unfilter(const uint8_t* residuals, const uint8_t* above, int width, uint8_t* out) {
  for (int i = 0; i < 3 * width; ++i) {
    const int a = i >= 3 ? out[i - 3] : 0;
    const int c = i >= 3 ? above[i - 3] : 0;
    out[i] = static_cast<uint8_t>(residuals[i] + Paeth(a, above[i], c));
  }
}

// The image's bytes, 3 a pixel, row after row, made from the source in one of four ways.
std::vector<uint8_t> Stretch(Source source, int way, int scale, size_t count) {
  std::vector<uint8_t> bytes(count);
  if (way == 0) {
    for (uint8_t& byte : bytes) byte = source.Next();
  } else if (way == 1) {
    // Runs of up to 64 x scale bytes, of four values.
    uint8_t values[4];
    for (uint8_t& value : values) value = source.Next();
    for (size_t i = 0; i < count;) {
      const uint8_t step = source.Next();
      const size_t run = (1 + (step >> 2)) * static_cast<size_t>(scale);
      for (size_t k = 0; k < run && i < count; ++k) bytes[i++] = values[step & 3];
    }
  } else if (way == 2) {
    // Each byte a step of -1, 0 or 1 from the one of the same colour before it.
    for (size_t i = 0; i < count; ++i) {
      const int before = i >= 3 ? bytes[i - 3] : 128;
      bytes[i] = static_cast<uint8_t>(before + source.Next() % 3 - 1);
    }
  } else {
    // Value k about once in 2^(k+1) bytes, moved by the source: a few symbols take most of a
    // band and the rest are rare, codes of every length up to the longest.
    for (size_t i = 0; i < count; ++i) {
      bytes[i] = static_cast<uint8_t>(__builtin_ctzll(i + 1) * scale + source.Next());
    }
  }
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::TargetName() = "png_deflate_fuzz";
  if (size < kHeaderBytes) return 0;
  const int mode = data[4];
  const int way = mode & 3;
  const bool residuals = (mode & 4) != 0;
  // Wide and short: a band's sample of thousands of bytes a row, as a card's are.
  const bool wide = (mode & 8) != 0;
  const int width = 1 + (data[0] | data[1] << 8) % (wide ? kWidest : kLargestSide);
  const int height = 1 + (data[2] | data[3] << 8) % (wide ? kWideHeight : kLargestSide);
  const int scale = 1 + (mode >> 4);
  const int padding = data[5] % 5;  // pixels past each row, which must not matter
  const size_t row_rgb = 3 * static_cast<size_t>(width);
  const size_t h = static_cast<size_t>(height);

  std::vector<uint8_t> rgb =
      Stretch(Source{data + kHeaderBytes, size - kHeaderBytes}, way, scale, row_rgb * h);
  if (residuals) {
    std::vector<uint8_t> made(rgb.size());
    const std::vector<uint8_t> zeros(row_rgb, 0);
    for (size_t y = 0; y < h; ++y) {
      Unfilter(rgb.data() + y * row_rgb, y == 0 ? zeros.data() : made.data() + (y - 1) * row_rgb,
               width, made.data() + y * row_rgb);
    }
    rgb.swap(made);
  }

  // 0xXXRRGGBB in the machine's order, the top byte and the padding anything.
  const size_t w = static_cast<size_t>(width), row_pixels = w + static_cast<size_t>(padding);
  const int stride = 4 * (width + padding);
  std::vector<uint32_t> pixels(row_pixels * h);
  for (size_t y = 0; y < h; ++y) {
    for (size_t x = 0; x < row_pixels; ++x) {
      const auto top = static_cast<uint32_t>((x * 37 + y * 11) & 0xFF) << 24;
      uint32_t pixel = top | 0x5A5A5Au;
      if (x < w) {
        const uint8_t* p = rgb.data() + y * row_rgb + 3 * x;
        pixel = top | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
      }
      pixels[y * row_pixels + x] = pixel;
    }
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(pixels.data());

  std::string vectors, plain = "png";
  print::AppendPngImageData(bytes, width, height, stride, &vectors, print::Vectors::kWhereThere);
  print::AppendPngImageData(bytes, width, height, stride, &plain, print::Vectors::kNever);
  if (plain.compare(0, 3, "png") != 0) fuzz::Fail("what was in the string before was changed");
  if (plain.compare(3, std::string::npos, vectors) != 0) {
    fuzz::Fail("the vector and the plain paths gave different bytes");
  }

  // One byte of room more than the rows need, so that a stream of too many comes out as such.
  const size_t row_bytes = 1 + row_rgb;
  std::vector<uint8_t> rows(row_bytes * h + 1);
  uLongf rows_size = rows.size();
  uLong stream_size = vectors.size();
  const int status = uncompress2(rows.data(), &rows_size,
                                 reinterpret_cast<const Bytef*>(vectors.data()), &stream_size);
  if (status != Z_OK) fuzz::Fail("zlib does not read the stream");
  if (rows_size != row_bytes * h) fuzz::Fail("the stream does not hold the rows' bytes");
  if (stream_size != vectors.size()) fuzz::Fail("bytes after the end of the stream");

  std::vector<uint8_t> row(row_rgb), above(row_rgb, 0);
  for (size_t y = 0; y < h; ++y) {
    const uint8_t* filtered = rows.data() + y * row_bytes;
    if (filtered[0] != 4) fuzz::Fail("a row not Paeth-filtered");
    Unfilter(filtered + 1, above.data(), width, row.data());
    if (std::memcmp(row.data(), rgb.data() + y * row_rgb, row_rgb) != 0) {
      fuzz::Fail("the rows do not give the pixels back");
    }
    row.swap(above);
  }
  return 0;
}

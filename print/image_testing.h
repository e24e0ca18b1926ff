// Images for tests and benchmarks, made with the same libraries the printer reads them with:
// a PNG drawn and encoded by cairo, a JPEG encoded by libjpeg. Both are photo-like (soft
// gradients and discs), so that their sizes are those of real card art rather than of a flat fill.
#ifndef VELLORAN_PRINT_IMAGE_TESTING_H_
#define VELLORAN_PRINT_IMAGE_TESTING_H_

#include <cairo.h>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace velloran::print::testing {

// An RGB24 surface of a gradient from (r, g, b) at the top left to (b, r, g) at the bottom right,
// with a few light discs over it unless plain.
inline cairo_surface_t* ArtSurface(int width, int height, double r, double g, double b,
                                   bool plain = false) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, width, height);
  cairo_pattern_add_color_stop_rgb(gradient, 0, r, g, b);
  cairo_pattern_add_color_stop_rgb(gradient, 1, b, r, g);
  cairo_set_source(cr, gradient);
  cairo_paint(cr);
  cairo_pattern_destroy(gradient);
  for (int i = 0; i < (plain ? 0 : 12); ++i) {
    cairo_arc(cr, (i * 37 % 100) * width / 100.0, (i * 61 % 100) * height / 100.0,
              width / (6.0 + i), 0, 6.2832);
    cairo_set_source_rgba(cr, 1, 1, 0.8, 0.25);
    cairo_fill(cr);
  }
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  return surface;
}

inline cairo_status_t AppendBytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

inline std::string MakePng(int width, int height, double r, double g, double b,
                           bool plain = false) {
  cairo_surface_t* surface = ArtSurface(width, height, r, g, b, plain);
  std::string bytes;
  cairo_surface_write_to_png_stream(surface, AppendBytes, &bytes);
  cairo_surface_destroy(surface);
  return bytes;
}

inline std::string MakeJpeg(int width, int height, double r, double g, double b,
                            bool plain = false) {
  cairo_surface_t* surface = ArtSurface(width, height, r, g, b, plain);
  const unsigned char* pixels = cairo_image_surface_get_data(surface);
  const size_t stride = static_cast<size_t>(cairo_image_surface_get_stride(surface));
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 85, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<unsigned char> row(static_cast<size_t>(width) * 3);
  while (info.next_scanline < info.image_height) {
    const uint32_t* source = reinterpret_cast<const uint32_t*>(
        pixels + static_cast<size_t>(info.next_scanline) * stride);
    for (size_t x = 0; x < static_cast<size_t>(width); ++x) {
      row[3 * x] = static_cast<unsigned char>(source[x] >> 16);
      row[3 * x + 1] = static_cast<unsigned char>(source[x] >> 8);
      row[3 * x + 2] = static_cast<unsigned char>(source[x]);
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::string bytes(reinterpret_cast<char*>(out), size);
  std::free(out);
  cairo_surface_destroy(surface);
  return bytes;
}

}  // namespace velloran::print::testing

#endif  // VELLORAN_PRINT_IMAGE_TESTING_H_

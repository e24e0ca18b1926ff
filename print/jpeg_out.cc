// Deck sheets as JPEG: a cairo picture encoded by libjpeg, with its resolution in the JFIF header.
#include <stddef.h>
#include <stdio.h>
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "print/sheet.h"

namespace velloran::print {
namespace {

constexpr int kQuality = 92;

struct JpegFailure {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void OnJpegError(j_common_ptr info) {
  JpegFailure* failure = reinterpret_cast<JpegFailure*>(info->err);
  (*info->err->format_message)(info, failure->message);
  std::longjmp(failure->jump, 1);
}

}  // namespace

// libjpeg reports a fatal error by longjmp: nothing between setjmp and the end has a destructor,
// and the output buffer and the row are freed by hand on both ways out.
std::string JpegOf(cairo_surface_t* surface, double dots_per_inch, std::string* bytes) {
  bytes->clear();
  cairo_surface_flush(surface);
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  const unsigned char* pixels = cairo_image_surface_get_data(surface);
  const size_t stride = static_cast<size_t>(cairo_image_surface_get_stride(surface));
  if (pixels == nullptr || width <= 0 || height <= 0) return "no picture to encode";
  jpeg_compress_struct info;
  JpegFailure failure;
  unsigned char* volatile out = nullptr;
  unsigned long out_size = 0;
  unsigned char* volatile row = nullptr;
  info.err = jpeg_std_error(&failure.manager);
  failure.manager.error_exit = OnJpegError;
  failure.message[0] = '\0';
  if (setjmp(failure.jump)) {
    jpeg_destroy_compress(&info);
    std::free(out);
    std::free(row);
    return failure.message;
  }
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  jpeg_mem_dest(&info, &buffer, &out_size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, kQuality, TRUE);
  info.density_unit = 1;  // dots per inch
  info.X_density = info.Y_density = static_cast<UINT16>(std::lround(dots_per_inch));
  jpeg_start_compress(&info, TRUE);
  row = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(width) * 3));
  while (info.next_scanline < info.image_height) {
    // cairo's RGB24: one 32-bit word a pixel, red in bits 16-23.
    const uint32_t* in = reinterpret_cast<const uint32_t*>(pixels + info.next_scanline * stride);
    for (int x = 0; x < width; ++x) {
      row[3 * x] = static_cast<unsigned char>(in[x] >> 16);
      row[3 * x + 1] = static_cast<unsigned char>(in[x] >> 8);
      row[3 * x + 2] = static_cast<unsigned char>(in[x]);
    }
    JSAMPROW rows[1] = {row};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  out = buffer;
  bytes->assign(reinterpret_cast<const char*>(buffer), out_size);
  jpeg_destroy_compress(&info);
  std::free(out);
  std::free(row);
  return "";
}

}  // namespace velloran::print

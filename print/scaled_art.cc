#include "print/scaled_art.h"

#include <cmath>

namespace velloran::print {

ScaledArt::~ScaledArt() {
  for (auto& [key, surface] : scaled_) cairo_surface_destroy(surface);
}

bool ScaledArt::Paint(cairo_t* cr, cairo_surface_t* image) {
  if (shared_.count(image) == 0) return false;
  if (cairo_surface_get_type(cairo_get_target(cr)) != CAIRO_SURFACE_TYPE_IMAGE) return false;
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  if (m.xy != 0 || m.yx != 0 || m.xx <= 0 || m.yy <= 0) return false;
  // The pixels the clip touches, in device space.
  double x0, y0, x1, y1;
  cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
  cairo_user_to_device(cr, &x0, &y0);
  cairo_user_to_device(cr, &x1, &y1);
  const double left = std::floor(x0), top = std::floor(y0);
  const int width = static_cast<int>(std::ceil(x1) - left);
  const int height = static_cast<int>(std::ceil(y1) - top);
  if (width <= 0 || height <= 0) return false;
  cairo_surface_t* target = cairo_get_target(cr);
  const int target_width = cairo_image_surface_get_width(target);
  const int target_height = cairo_image_surface_get_height(target);
  const Key key{image, m.xx,  m.yy,   m.x0,         m.y0,         left,
                top,   width, height, target_width, target_height};
  auto at = scaled_.find(key);
  if (at == scaled_.end()) {
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    if (bytes_ + bytes > kMostBytes) return false;
    // The image scaled as it would be drawn, through the same matrix on a surface of the
    // target's size (so that the filter samples each pixel at the very same offset), only the
    // pixels the clip touches: premultiplied, transparent where the filter reaches past the
    // image's edge. The pages of the rest are never touched.
    cairo_surface_t* scaled =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, target_width, target_height);
    cairo_t* draw = cairo_create(scaled);
    cairo_rectangle(draw, left, top, width, height);
    cairo_clip(draw);
    cairo_set_matrix(draw, &m);
    cairo_set_source_surface(draw, image, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(draw), CAIRO_FILTER_GOOD);
    cairo_paint(draw);
    const cairo_status_t status = cairo_status(draw);
    cairo_destroy(draw);
    if (status != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(scaled);
      return false;
    }
    cairo_surface_flush(scaled);
    bytes_ += bytes;
    at = scaled_.emplace(key, scaled).first;
  }
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_set_source_surface(cr, at->second, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
  return true;
}

}  // namespace velloran::print

#include "print/scaled_art.h"

#include <cmath>
#include <utility>

namespace velloran::print {
namespace {

// Whether cr draws on an image surface, unturned and unmirrored: its matrix then in *m.
bool StraightOnImage(cairo_t* cr, cairo_matrix_t* m) {
  if (cairo_surface_get_type(cairo_get_target(cr)) != CAIRO_SURFACE_TYPE_IMAGE) return false;
  cairo_get_matrix(cr, m);
  return m->xy == 0 && m->yx == 0 && m->xx > 0 && m->yy > 0;
}

}  // namespace

cairo_surface_t* ScaledArt::Keep(int width, int height, size_t bytes,
                                 const std::function<void(cairo_t*)>& draw) {
  if (bytes_ + bytes > kMostBytes) return nullptr;
  cairo_surface_t* kept = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* on = cairo_create(kept);
  draw(on);
  const cairo_status_t status = cairo_status(on);
  cairo_destroy(on);
  if (status != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(kept);
    return nullptr;
  }
  cairo_surface_flush(kept);
  bytes_ += bytes;
  return kept;
}

ScaledArt::~ScaledArt() {
  for (auto& [key, surface] : scaled_) cairo_surface_destroy(surface);
  for (auto& [key, surface] : rings_) cairo_surface_destroy(surface);
}

bool ScaledArt::PaintRing(cairo_t* cr, const double outer[4], const double inner[4],
                          const std::function<void(cairo_t*)>& draw) {
  cairo_matrix_t m;
  if (!StraightOnImage(cr, &m)) return false;
  cairo_surface_t* target = cairo_get_target(cr);
  const int target_width = cairo_image_surface_get_width(target);
  const int target_height = cairo_image_surface_get_height(target);
  const RingKey key{m.xx, m.yy, m.x0, m.y0, target_width, target_height};
  auto at = rings_.find(key);
  if (at == rings_.end()) {
    cairo_surface_t* drawn =
        Keep(target_width, target_height,
             static_cast<size_t>(target_width) * static_cast<size_t>(target_height) * 4,
             [&](cairo_t* on) {
               cairo_set_matrix(on, &m);
               draw(on);
             });
    if (drawn == nullptr) return false;
    at = rings_.emplace(key, drawn).first;
  }
  // The whole pixels that hold the ring, as four boxes: the rows above and below the inner
  // rectangle, and the columns beside it. The rest of the kept image is transparent.
  auto device = [&](double x, double y) {
    cairo_user_to_device(cr, &x, &y);
    return std::pair<double, double>{x, y};
  };
  const auto [left, top] = device(outer[0], outer[1]);
  const auto [right, bottom] = device(outer[0] + outer[2], outer[1] + outer[3]);
  const auto [inner_left, inner_top] = device(inner[0], inner[1]);
  const auto [inner_right, inner_bottom] = device(inner[0] + inner[2], inner[1] + inner[3]);
  const double x0 = std::floor(left), y0 = std::floor(top);
  const double x1 = std::ceil(right), y1 = std::ceil(bottom);
  const double ix0 = std::ceil(inner_left), iy0 = std::ceil(inner_top);
  const double ix1 = std::floor(inner_right), iy1 = std::floor(inner_bottom);
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_set_source_surface(cr, at->second, 0, 0);
  cairo_rectangle(cr, x0, y0, x1 - x0, iy0 - y0);
  cairo_rectangle(cr, x0, iy1, x1 - x0, y1 - iy1);
  cairo_rectangle(cr, x0, iy0, ix0 - x0, iy1 - iy0);
  cairo_rectangle(cr, ix1, iy0, x1 - ix1, iy1 - iy0);
  cairo_fill(cr);
  cairo_restore(cr);
  return true;
}

bool ScaledArt::Paint(cairo_t* cr, cairo_surface_t* image) {
  if (shared_.count(image) == 0) return false;
  cairo_matrix_t m;
  if (!StraightOnImage(cr, &m)) return false;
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
    // The image scaled as it would be drawn, through the same matrix on a surface of the
    // target's size (so that the filter samples each pixel at the very same offset), only the
    // pixels the clip touches: premultiplied, transparent where the filter reaches past the
    // image's edge. The pages of the rest are never touched (and not counted).
    cairo_surface_t* scaled =
        Keep(target_width, target_height,
             static_cast<size_t>(width) * static_cast<size_t>(height) * 4, [&](cairo_t* draw) {
               cairo_rectangle(draw, left, top, width, height);
               cairo_clip(draw);
               cairo_set_matrix(draw, &m);
               cairo_set_source_surface(draw, image, 0, 0);
               cairo_pattern_set_filter(cairo_get_source(draw), CAIRO_FILTER_GOOD);
               cairo_paint(draw);
             });
    if (scaled == nullptr) return false;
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

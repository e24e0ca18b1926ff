// Card art scaled once for the card PNGs of a run: a face's art is scaled down with cairo's good
// filter, which costs more than the rest of the face, and every PNG of a run draws its art at the
// same place in the same size. So an image that several faces show is scaled once, into pixels at
// that place, and each face after the first copies those pixels through its clip. The pixels are
// the ones cairo gives when it scales the image for each face: the same filter output at the same
// sub-pixel offset, composited through the same clip. An artifact's metal band, a gradient that
// cairo works out on every pixel of the card to paint a thin ring, is kept the same way.
#ifndef VELLORAN_PRINT_SCALED_ART_H_
#define VELLORAN_PRINT_SCALED_ART_H_

#include <cairo.h>

#include <cstddef>
#include <functional>
#include <map>
#include <set>
#include <tuple>

namespace velloran::print {

class ScaledArt {
 public:
  // Keeps the scaled pixels of the images in `shared` (those that several faces show), at most
  // kMostBytes of them; the other images are scaled for each face as before.
  explicit ScaledArt(std::set<cairo_surface_t*> shared) : shared_(std::move(shared)) {}
  ~ScaledArt();
  ScaledArt(const ScaledArt&) = delete;
  ScaledArt& operator=(const ScaledArt&) = delete;

  static constexpr size_t kMostBytes = size_t{48} << 20;

  // Paints image at the origin of cr's user space, through its clip, as cairo_paint with the
  // image as a source of the good filter would on an image surface; false (nothing painted) when
  // the image is not kept, or cr draws on another kind of surface or turned.
  bool Paint(cairo_t* cr, cairo_surface_t* image);

  // Paints what draw paints (a gradient, costly on every pixel of its extents), all of it between
  // the rectangles outer and inner of cr's user space (x, y, width, height), from pixels drawn
  // once for each place and size on the target and kept; false (nothing painted) where cr draws
  // on another kind of surface or turned. The pixels are draw's on a transparent image,
  // composited over the target: at most 1 apart in a channel from drawing on it directly.
  bool PaintRing(cairo_t* cr, const double outer[4], const double inner[4],
                 const std::function<void(cairo_t*)>& draw);

 private:
  // A transparent image of width x height with what draw paints on it, counted as bytes of
  // kMostBytes; nullptr past that, or when drawing fails.
  cairo_surface_t* Keep(int width, int height, size_t bytes,
                        const std::function<void(cairo_t*)>& draw);

  // The image, its scale and place on the target, the pixels kept, the target's size.
  using Key = std::tuple<cairo_surface_t*, double, double, double, double, double, double, int, int,
                         int, int>;
  std::set<cairo_surface_t*> shared_;
  std::map<Key, cairo_surface_t*> scaled_;
  // Drawn rings by their scale and place on the target and the target's size.
  using RingKey = std::tuple<double, double, double, double, int, int>;
  std::map<RingKey, cairo_surface_t*> rings_;
  size_t bytes_ = 0;
};

}  // namespace velloran::print

#endif  // VELLORAN_PRINT_SCALED_ART_H_

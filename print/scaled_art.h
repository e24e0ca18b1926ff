// Card art scaled once for the card PNGs of a run: a face's art is scaled down with cairo's good
// filter, which costs more than the rest of the face, and every PNG of a run draws its art at the
// same place in the same size. So an image that several faces show is scaled once, into pixels at
// that place, and each face after the first copies those pixels through its clip. The pixels are
// the ones cairo gives when it scales the image for each face: the same filter output at the same
// sub-pixel offset, composited through the same clip.
#ifndef VELLORAN_PRINT_SCALED_ART_H_
#define VELLORAN_PRINT_SCALED_ART_H_

#include <cairo.h>

#include <cstddef>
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

 private:
  // The image, its scale and place on the target, the pixels kept, the target's size.
  using Key = std::tuple<cairo_surface_t*, double, double, double, double, double, double, int, int,
                         int, int>;
  std::set<cairo_surface_t*> shared_;
  std::map<Key, cairo_surface_t*> scaled_;
  size_t bytes_ = 0;
};

}  // namespace velloran::print

#endif  // VELLORAN_PRINT_SCALED_ART_H_

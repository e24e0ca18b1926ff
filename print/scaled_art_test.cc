#include "print/scaled_art.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "print/card_face.h"
#include "print/image_testing.h"
#include "print/sheet.h"

namespace velloran::print {
namespace {

// A face drawn as a card PNG draws it (300 dpi, with its bleed), its pixels.
std::vector<uint32_t> Drawn(const FaceText& face, double bleed, ScaledArt* scaled) {
  const double scale = kPngDpi / 72;
  const int width = static_cast<int>(std::lround((kCardWidth + 2 * bleed) * scale));
  const int height = static_cast<int>(std::lround((kCardHeight + 2 * bleed) * scale));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_scale(cr, scale, scale);
  cairo_translate(cr, bleed, bleed);
  DrawCardFace(cr, face, bleed, nullptr, scaled);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  std::vector<uint32_t> pixels;
  for (int y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(
        cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface));
    for (int x = 0; x < width; ++x) pixels.push_back(row[x] & 0xffffff);
  }
  cairo_surface_destroy(surface);
  return pixels;
}

// Two pictures of a face alike: the same size, no channel of any pixel more than 1 apart, and
// fewer than one pixel in 200 apart at all.
void ExpectAlike(const std::vector<uint32_t>& ours, const std::vector<uint32_t>& direct) {
  ASSERT_EQ(ours.size(), direct.size());
  size_t apart = 0;
  int most = 0;
  for (size_t i = 0; i < direct.size(); ++i) {
    if (ours[i] == direct[i]) continue;
    ++apart;
    for (int shift : {0, 8, 16}) {
      most = std::max(most, std::abs(static_cast<int>((ours[i] >> shift) & 0xff) -
                                     static_cast<int>((direct[i] >> shift) & 0xff)));
    }
  }
  EXPECT_LE(most, 1);
  EXPECT_LT(apart, direct.size() / 200);
}

// Art scaled once and copied looks as art scaled for each face: for pictures wider and taller
// than the art window, filled or fitted, at every anchor, with and without a bleed, no channel of
// any pixel is more than 1 apart (the filter's sub-pixel steps rounded another way), and few
// pixels are apart at all. A face drawn again from the kept pixels is the same pixels, and an
// image that is not kept is drawn as it always was.
TEST(ScaledArtTest, CopiesLookAsArtScaledForEachFace) {
  cairo_surface_t* wide = testing::ArtSurface(400, 250, 0.9, 0.4, 0.1);
  cairo_surface_t* tall = testing::ArtSurface(250, 400, 0.1, 0.5, 0.8);
  cairo_surface_t* alone = testing::ArtSurface(300, 300, 0.3, 0.6, 0.2);
  FaceText face;
  face.name = "Scaled";
  face.cost = "1G";
  face.type_line = "Sorcery";
  for (double bleed : {0.0, 3 * kPointsPerMm}) {
    ScaledArt scaled({wide, tall});
    for (cairo_surface_t* art : {wide, tall}) {
      for (ArtFit fit : {ArtFit::kFill, ArtFit::kFit}) {
        for (ArtAnchor anchor : {ArtAnchor::kTop, ArtAnchor::kCenter, ArtAnchor::kBottom}) {
          SCOPED_TRACE((art == wide ? "wide" : "tall") + std::string(" fit ") +
                       std::to_string(static_cast<int>(fit)) + " anchor " +
                       std::to_string(static_cast<int>(anchor)) + " bleed " +
                       std::to_string(bleed));
          face.art = art;
          face.art_fit = fit;
          face.art_anchor = anchor;
          const std::vector<uint32_t> direct = Drawn(face, bleed, nullptr);
          const std::vector<uint32_t> first = Drawn(face, bleed, &scaled);
          ExpectAlike(first, direct);
          EXPECT_EQ(Drawn(face, bleed, &scaled), first);
        }
      }
    }
    face.art = alone;
    EXPECT_EQ(Drawn(face, bleed, &scaled), Drawn(face, bleed, nullptr));
  }
  cairo_surface_destroy(wide);
  cairo_surface_destroy(tall);
  cairo_surface_destroy(alone);
}

// An artifact's metal band drawn once and copied looks as the band drawn on each face: with and
// without a bleed (the ring at another place on the picture), no channel more than 1 apart, few
// pixels apart at all, and the same again from the kept pixels.
TEST(ScaledArtTest, AKeptMetalBandLooksAsOneDrawnOnTheFace) {
  FaceText face;
  face.name = "Metal";
  face.cost = "3";
  face.type_line = "Artifact";
  face.frame = Frame::kArtifact;
  face.tint = Frame::kArtifact;
  for (double bleed : {0.0, 1.3 * kPointsPerMm, 3 * kPointsPerMm}) {
    SCOPED_TRACE(bleed);
    ScaledArt kept({});
    const std::vector<uint32_t> direct = Drawn(face, bleed, nullptr);
    const std::vector<uint32_t> first = Drawn(face, bleed, &kept);
    ExpectAlike(first, direct);
    EXPECT_EQ(Drawn(face, bleed, &kept), first);
  }
}

}  // namespace
}  // namespace velloran::print

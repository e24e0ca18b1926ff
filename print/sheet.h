// Proof sheets: card faces three by three on A4 or Letter pages with thin cut marks around the
// grid, written as one PDF, or each face as a PNG of its own at 300 dpi. An output is written to a
// temporary file in its folder and renamed over the target only when it is complete, so a failed
// run never leaves a half-written file behind, and only a regular file is ever replaced (never a
// link, device or folder under the name); the temporary is removed on failure and when the
// program is interrupted by SIGINT, SIGTERM or SIGHUP.
#ifndef VELLORAN_PRINT_SHEET_H_
#define VELLORAN_PRINT_SHEET_H_

#include <functional>
#include <string>
#include <vector>

#include "print/card_face.h"

namespace velloran::print {

enum class Paper { kA4, kLetter };

struct PageSize {
  double width, height;  // in points
};
PageSize SizeOf(Paper paper);

inline constexpr int kCardsPerRow = 3;
inline constexpr int kRowsPerPage = 3;
inline constexpr int kCardsPerPage = kCardsPerRow * kRowsPerPage;
inline constexpr double kPngDpi = 300;

// The top left corner of the i-th card (0-8) on a page, in points from the page's top left.
struct Point {
  double x, y;
};
Point CardOrigin(Paper paper, int index_on_page);

// Called after each face is drawn, with the number done and the total.
using Progress = std::function<void(int done, int total)>;

// Writes the faces in order, nine to a page, to a PDF at path. "" on success, else what went wrong
// in a few words (the target is then as it was).
std::string WritePdf(const std::vector<FaceText>& faces, Paper paper, const std::string& path,
                     const Progress& progress = nullptr);

// Writes one face as a PNG at 300 dpi to path. "" on success, else what went wrong.
std::string WritePng(const FaceText& face, const std::string& path);

// Removes the temporary of a write in progress when one of SIGINT, SIGTERM and SIGHUP arrives,
// then dies of that signal as it would have.
void RemoveTemporaryOnSignals();

}  // namespace velloran::print

#endif  // VELLORAN_PRINT_SHEET_H_

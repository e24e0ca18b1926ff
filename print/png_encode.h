// Card PNGs encoded here rather than by cairo's writer, whose zlib level and filters are fixed and
// which spent most of a card's time compressing: 8-bit RGB, a resolution chunk, the image data
// of print/png_deflate.h. The same surface gives the same bytes every time.
//
// The card PNGs of a run are made by one worker process per core this process may use
// (sched_getaffinity), the results taken back in the order of the faces, so that the files, their
// order and their bytes are those of a run on one core.
#ifndef VELLORAN_PRINT_PNG_ENCODE_H_
#define VELLORAN_PRINT_PNG_ENCODE_H_

#include <cairo.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "print/card_face.h"

namespace velloran::print {

// The PNG of an RGB24 (or ARGB32, its alpha dropped) image surface, with its resolution in dots
// per inch. "" on success, else what went wrong.
std::string EncodePng(cairo_surface_t* surface, double dots_per_inch, std::string* png);

// How many workers: the cores this process may run on, at least 1.
int WorkerCount();

// What a worker made: a file's bytes, or why there are none, and how the face's texts were set.
struct Made {
  std::string bytes;
  std::string error;
  TextFit fit;
};

// Runs make(i) for i = 0 .. count - 1, the first here and the rest in workers processes forked
// after it (here too when workers < 2, or when fork fails), and take(i, made) here, in the order
// of i, as soon as each result is there. A result waits in its worker's pipe until it is taken,
// so memory stays bounded however many there are. An item whose worker ended before sending it
// is taken with an error.
void InOrderOnWorkers(size_t count, int workers, const std::function<Made(size_t)>& make,
                      const std::function<void(size_t, Made&)>& take);

// The 300 dpi PNG of each face (RenderCardPng), made on workers and taken in order.
void CardPngsInOrder(const std::vector<const FaceText*>& faces, double bleed, int workers,
                     const std::function<void(size_t, Made&)>& take);

}  // namespace velloran::print

#endif  // VELLORAN_PRINT_PNG_ENCODE_H_

// The image data of a card PNG: 8-bit RGB rows, each Paeth-filtered, in a zlib stream that this
// file writes itself, for speed. A card face is mostly flat fills and text, whose residuals are
// long runs of zeros, and art, whose residuals are small numbers; so the stream holds only
// literals and runs (matches at distance 1), in one block of its own Huffman codes for each band
// of rows, the codes counted on a sample of the band's rows. Measured on sixteen faces of the
// benchmark's set (bench/png_bench.cc): 1.05 ms a face for 168 KB, where libdeflate at level 2 on
// the unfiltered rows took 4 ms for 129 KB, and 4 ms for 140 KB on these same rows.
//
// The Paeth residuals are worked out with AVX2 where the processor has it, else one byte at a
// time; the bytes are the same either way, so every machine and every number of workers makes
// the same file.
#ifndef VELLORAN_PRINT_PNG_DEFLATE_H_
#define VELLORAN_PRINT_PNG_DEFLATE_H_

#include <string>

namespace velloran::print {

enum class Vectors { kWhereThere, kNever };

// Appends to *out the zlib stream of the image's filtered rows: width x height pixels of 32 bits
// (0xXXRRGGBB in the machine's byte order, the top byte ignored), stride bytes apart.
void AppendPngImageData(const unsigned char* pixels, int width, int height, int stride,
                        std::string* out, Vectors vectors = Vectors::kWhereThere);

}  // namespace velloran::print

#endif  // VELLORAN_PRINT_PNG_DEFLATE_H_

#include "print/png_deflate.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace velloran::print {
namespace {

// Rows in a band (one deflate block), and every how many of them its codes are counted on.
constexpr int kBandRows = 128;
constexpr int kSampleEvery = 16;
// Runs of equal bytes shorter than this go as literals: a zero literal costs a bit or two.
constexpr size_t kShortestRun = 4;

// Huffman code lengths for the counts of n symbols (n <= 288), none longer than limit: a tree too
// deep has its deepest codes brought up to the limit, and then, until the code is complete
// again, one code at the limit taken away and a shorter one split in two.
void CodeLengths(const uint32_t* counts, int n, int limit, uint8_t* lengths) {
  // The symbols by count, and by symbol where counts are equal: the count above, the symbol
  // below, in one key.
  uint64_t keys[288];
  int leaves = 0;
  for (int s = 0; s < n; ++s) {
    lengths[s] = 0;
    if (counts[s] > 0) keys[leaves++] = uint64_t{counts[s]} << 16 | static_cast<uint64_t>(s);
  }
  if (leaves == 0) return;
  if (leaves == 1) {
    lengths[keys[0] & 0xFFFF] = 1;
    return;
  }
  std::sort(keys, keys + leaves);
  // The two-queue construction: leaves in order of count, then the nodes in the order made.
  uint64_t weight[2 * 288];
  int parent[2 * 288];
  for (int i = 0; i < leaves; ++i) weight[i] = keys[i] >> 16;
  int next_leaf = 0, next_node = leaves, made = leaves;
  auto lightest = [&] {
    if (next_leaf < leaves && (next_node >= made || weight[next_leaf] <= weight[next_node])) {
      return next_leaf++;
    }
    return next_node++;
  };
  while (made < 2 * leaves - 1) {
    const int a = lightest();
    const int b = lightest();
    weight[made] = weight[a] + weight[b];
    parent[a] = parent[b] = made;
    ++made;
  }
  int depth[2 * 288];
  depth[2 * leaves - 2] = 0;
  int of_length[2 * 288] = {0};
  int deepest = 0;
  for (int i = 2 * leaves - 3; i >= 0; --i) {
    depth[i] = depth[parent[i]] + 1;
    if (i < leaves) {
      deepest = std::max(deepest, depth[i]);
      ++of_length[depth[i]];
    }
  }
  if (deepest > limit) {
    for (int d = limit + 1; d <= deepest; ++d) {
      of_length[limit] += of_length[d];
      of_length[d] = 0;
    }
    uint64_t kraft = 0;  // in units of a code at the limit
    for (int d = 1; d <= limit; ++d) kraft += uint64_t(of_length[d]) << (limit - d);
    for (; kraft > uint64_t{1} << limit; --kraft) {
      --of_length[limit];
      for (int d = limit - 1; d > 0; --d) {
        if (of_length[d] > 0) {
          --of_length[d];
          of_length[d + 1] += 2;
          break;
        }
      }
    }
  }
  // The shortest codes to the most frequent symbols.
  int i = leaves - 1;
  for (int d = 1; d <= std::min(deepest, limit); ++d) {
    for (int k = 0; k < of_length[d]; ++k) {
      lengths[keys[i--] & 0xFFFF] = static_cast<uint8_t>(d);
    }
  }
}

// The canonical codes of the lengths, their bits reversed: deflate sends a code's first bit
// first, and the writer puts bits from the lowest up.
void Codes(const uint8_t* lengths, int n, uint16_t* codes) {
  int of_length[16] = {0};
  for (int s = 0; s < n; ++s) ++of_length[lengths[s]];
  of_length[0] = 0;
  int next[16] = {0};
  int code = 0;
  for (int bits = 1; bits < 16; ++bits) {
    code = (code + of_length[bits - 1]) << 1;
    next[bits] = code;
  }
  for (int s = 0; s < n; ++s) {
    const int length = lengths[s];
    codes[s] = 0;
    if (length == 0) continue;
    auto r = static_cast<uint32_t>(next[length]++);
    r = ((r & 0x5555) << 1) | ((r >> 1) & 0x5555);
    r = ((r & 0x3333) << 2) | ((r >> 2) & 0x3333);
    r = ((r & 0x0F0F) << 4) | ((r >> 4) & 0x0F0F);
    r = ((r & 0x00FF) << 8) | ((r >> 8) & 0x00FF);
    codes[s] = static_cast<uint16_t>(r >> (16 - length));
  }
}

// Bits put from the lowest up into a word, and whole bytes of it stored after each symbol. The
// output has room for 8 bytes past anything written.
struct BitWriter {
  unsigned char* out;
  uint64_t word = 0;
  int count = 0;
  void Put(uint64_t bits, int n) {
    word |= bits << count;
    count += n;
  }
  void Store() {
    std::memcpy(out, &word, 8);
    out += count >> 3;
    word >>= (count & ~7);
    count &= 7;
  }
};

// The symbol (257 ..  285), extra bits and their value of each match length 3 .. 258.
struct LengthCodes {
  uint16_t symbol[259] = {};
  uint8_t extra_bits[259] = {};
  uint16_t extra[259] = {};
  LengthCodes() {
    static constexpr int kBase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                      15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                      67, 83, 99, 115, 131, 163, 195, 227, 258};
    static constexpr int kExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    for (int length = 3; length <= 258; ++length) {
      int i = 28;
      while (kBase[i] > length) --i;
      symbol[length] = static_cast<uint16_t>(257 + i);
      extra_bits[length] = static_cast<uint8_t>(kExtra[i]);
      extra[length] = static_cast<uint16_t>(length - kBase[i]);
    }
  }
};
const LengthCodes& Lengths() {
  static const LengthCodes lengths;
  return lengths;
}

// A bit for each of the 16 bytes at p, set where the byte is the one before it.
inline uint32_t SameAsBefore(const unsigned char* p) {
#if defined(__SSE2__)
  const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 1));
  return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(here, before)));
#else
  uint32_t same = 0;
  for (int k = 0; k < 16; ++k) same |= static_cast<uint32_t>(p[k] == p[k - 1]) << k;
  return same;
#endif
}

// A run of equal bytes that ends before data[at]: matches at distance 1 if it is long enough,
// else literals.
template <typename Sink>
[[gnu::always_inline]] inline void EndRun(const unsigned char* data, size_t at, size_t run,
                                          Sink& sink) {
  if (run >= kShortestRun) {
    while (run >= 3) {
      size_t length = std::min<size_t>(run, 258);
      if (run - length == 1 || run - length == 2) length = run - 3;  // no match is under 3
      sink.Run(length);
      run -= length;
    }
  }
  const unsigned char value = data[at - 1];
  for (size_t k = 0; k < run; ++k) sink.Literal(value);
}

// Walks data[begin, end) as deflate symbols, 16 bytes at a time: a stretch of bytes each equal
// to the one before goes on the run; in a stretch that is not, the bytes after the first that
// differs and before the last stretch of equal ones are literals. The sink is passed by value
// and given back, so that its state stays in registers.
template <typename Sink>
Sink Walk(const unsigned char* data, size_t begin, size_t end, Sink sink) {
  size_t i = begin;
  if (i == 0) {
    sink.Literal(data[0]);
    i = 1;
  }
  size_t run = 0;
  for (; i + 16 <= end; i += 16) {
    const uint32_t same = SameAsBefore(data + i);
    if (same == 0xFFFF) {
      run += 16;
      continue;
    }
    const auto lead = static_cast<uint32_t>(__builtin_ctz(~same));
    const auto trail = static_cast<uint32_t>(__builtin_clz((~same << 16) | 0x8000u));
    run += lead;
    if (run > 0) EndRun(data, i + lead, run, sink);
    sink.Literals(data + i + lead, 16 - trail - lead);
    run = trail;
  }
  for (; i < end; ++i) {
    if (data[i] == data[i - 1]) {
      ++run;
      continue;
    }
    if (run > 0) EndRun(data, i, run, sink);
    run = 0;
    sink.Literal(data[i]);
  }
  if (run > 0) EndRun(data, end, run, sink);
  return sink;
}

struct Counter {
  uint32_t* counts;
  const LengthCodes* lengths;
  void Literal(unsigned char value) { ++counts[value]; }
  void Literals(const unsigned char* p, uint32_t n) {
    for (uint32_t k = 0; k < n; ++k) ++counts[p[k]];
  }
  void Run(size_t length) { ++counts[lengths->symbol[length]]; }
};

// The symbols of a band, each as the bits that send it and their number (bits << 5 | number),
// put in a row first and sent after: each step of either loop is short and without branches.
struct Tokenizer {
  uint32_t* out;
  const uint32_t* literal;  // each byte's token
  const uint32_t* run;      // each length's token: its code, extra bits and distance code
  void Literal(unsigned char value) { *out++ = literal[value]; }
  // All 16 places written, the first n kept: the rest are written over next.
  void Literals(const unsigned char* p, uint32_t n) {
    for (int k = 0; k < 16; ++k) out[k] = literal[p[k]];
    out += n;
  }
  void Run(size_t length) { *out++ = run[length]; }
};

// A dynamic block's header: its code lengths, themselves run-length coded and Huffman coded.
// The distance code has two codes of one bit: 0, distance 1, is the only one used.
void WriteBlockHeader(const uint8_t* literal_lengths, bool last, BitWriter* bits) {
  int literal_codes = 286;
  while (literal_codes > 257 && literal_lengths[literal_codes - 1] == 0) --literal_codes;
  constexpr int kDistanceCodes = 2;
  uint8_t all[288];
  std::copy(literal_lengths, literal_lengths + literal_codes, all);
  all[literal_codes] = 1;
  all[literal_codes + 1] = 1;
  const int total = literal_codes + kDistanceCodes;
  struct Item {
    uint8_t symbol, extra_bits, extra;
  };
  Item items[288];
  int n = 0;
  for (int i = 0; i < total;) {
    const uint8_t value = all[i];
    int same = 1;
    while (i + same < total && all[i + same] == value) ++same;
    i += same;
    if (value == 0) {
      for (; same >= 11; same -= std::min(same, 138)) {
        items[n++] = {18, 7, static_cast<uint8_t>(std::min(same, 138) - 11)};
      }
      if (same >= 3) {
        items[n++] = {17, 3, static_cast<uint8_t>(same - 3)};
        same = 0;
      }
    } else {
      items[n++] = {value, 0, 0};
      for (--same; same >= 3; same -= std::min(same, 6)) {
        items[n++] = {16, 2, static_cast<uint8_t>(std::min(same, 6) - 3)};
      }
    }
    for (; same > 0; --same) items[n++] = {value, 0, 0};
  }
  uint32_t counts[19] = {0};
  for (int i = 0; i < n; ++i) ++counts[items[i].symbol];
  // A code of one symbol would be incomplete, which readers refuse.
  int used = 0;
  for (uint32_t c : counts) used += c > 0;
  if (used < 2) ++counts[counts[0] > 0 ? 1 : 0];
  uint8_t lengths[19];
  CodeLengths(counts, 19, 7, lengths);
  uint16_t codes[19];
  Codes(lengths, 19, codes);
  static constexpr int kOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                     11, 4,  12, 3, 13, 2, 14, 1, 15};
  int sent = 19;
  while (sent > 4 && lengths[kOrder[sent - 1]] == 0) --sent;
  bits->Put(last ? 1 : 0, 1);
  bits->Put(2, 2);  // dynamic Huffman codes
  bits->Put(static_cast<uint64_t>(literal_codes - 257), 5);
  bits->Put(static_cast<uint64_t>(kDistanceCodes - 1), 5);
  bits->Put(static_cast<uint64_t>(sent - 4), 4);
  bits->Store();
  for (int i = 0; i < sent; ++i) {
    bits->Put(lengths[kOrder[i]], 3);
    bits->Store();
  }
  for (int i = 0; i < n; ++i) {
    bits->Put(codes[items[i].symbol], lengths[items[i].symbol]);
    bits->Put(items[i].extra, items[i].extra_bits);
    bits->Store();
  }
}

// One block of the rows [first, last) of the filtered data.
void WriteBand(const unsigned char* rows, size_t row_bytes, int first, int last, bool final,
               BitWriter* bits) {
  const LengthCodes& lengths = Lengths();
  // Every symbol counted once, so that any the sample missed still has a code.
  uint32_t counts[286];
  std::fill(counts, counts + 286, 1u);
  for (int y = first; y < last; y += kSampleEvery) {
    Walk(rows, static_cast<size_t>(y) * row_bytes, static_cast<size_t>(y + 1) * row_bytes,
         Counter{counts, &lengths});
  }
  uint8_t code_lengths[286];
  CodeLengths(counts, 286, 15, code_lengths);
  uint16_t codes[286];
  Codes(code_lengths, 286, codes);
  WriteBlockHeader(code_lengths, final, bits);
  uint32_t literal[256];
  for (int v = 0; v < 256; ++v) literal[v] = uint32_t{codes[v]} << 5 | code_lengths[v];
  uint32_t run[259] = {};
  for (int length = 3; length <= 258; ++length) {
    const int s = lengths.symbol[length];
    const uint32_t bits_of = codes[s] | static_cast<uint32_t>(lengths.extra[length])
                                            << code_lengths[s];
    // then the distance code 0, a single 0 bit
    run[length] = bits_of << 5 | (code_lengths[s] + lengths.extra_bits[length] + 1u);
  }
  const size_t begin = static_cast<size_t>(first) * row_bytes;
  const size_t end = static_cast<size_t>(last) * row_bytes;
  static thread_local std::vector<uint32_t> tokens;
  tokens.resize(end - begin + 32);
  const uint32_t* sent = tokens.data();
  const uint32_t* stop = Walk(rows, begin, end, Tokenizer{tokens.data(), literal, run}).out;
  BitWriter writer = *bits;
  for (; sent + 2 <= stop; sent += 2) {
    writer.Put(sent[0] >> 5, static_cast<int>(sent[0] & 31));
    writer.Put(sent[1] >> 5, static_cast<int>(sent[1] & 31));
    writer.Store();
  }
  if (sent < stop) {
    writer.Put(sent[0] >> 5, static_cast<int>(sent[0] & 31));
    writer.Store();
  }
  *bits = writer;
  bits->Put(codes[256], code_lengths[256]);  // the end of the block
  bits->Store();
}

inline unsigned char PaethPredictor(int a, int b, int c) {
  const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
  return static_cast<unsigned char>((pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c));
}

// A pixel's residuals, R, G, B, from the pixel x, the one before it a, the one above it b and
// the one above a, c.
inline void PaethPixel(uint32_t x, uint32_t a, uint32_t b, uint32_t c, unsigned char* out) {
  for (int channel = 0; channel < 3; ++channel) {
    const int shift = 16 - 8 * channel;
    out[channel] = static_cast<unsigned char>((x >> shift) - PaethPredictor((a >> shift) & 0xFF,
                                                                            (b >> shift) & 0xFF,
                                                                            (c >> shift) & 0xFF));
  }
}

// The residuals of a row of pixels below the row up, 3 bytes a pixel, at out.
void PaethRow(const uint32_t* row, const uint32_t* up, int width, unsigned char* out) {
  PaethPixel(row[0], 0, up[0], 0, out);
  for (int x = 1; x < width; ++x) PaethPixel(row[x], row[x - 1], up[x], up[x - 1], out + 3 * x);
}

#if defined(__x86_64__)
// The residuals of the eight pixels from x, from AVX2 vectors; 4 bytes past them are written
// over.
__attribute__((target("avx2"))) inline void PaethEightAvx2(const uint32_t* row, const uint32_t* up,
                                                           int x, unsigned char* out) {
  // In each half, the four pixels' B G R X bytes to R G B, R G B, ...
  const __m256i to_rgb = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2,
                                          1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  const __m256i xs = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x));
  const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x - 1));
  const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(up + x));
  const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(up + x - 1));
  // In bytes: pa = |b - c| and pb = |a - c|; pc = |(b - c) + (a - c)| is pa + pb where the two
  // differences have the same sign and |pa - pb| where they do not. A sum past 255 is held at
  // 255, which compares with pa and pb as the sum would.
  const __m256i pa = _mm256_or_si256(_mm256_subs_epu8(b, c), _mm256_subs_epu8(c, b));
  const __m256i pb = _mm256_or_si256(_mm256_subs_epu8(a, c), _mm256_subs_epu8(c, a));
  const __m256i b_at_least_c = _mm256_cmpeq_epi8(_mm256_max_epu8(b, c), b);
  const __m256i a_at_least_c = _mm256_cmpeq_epi8(_mm256_max_epu8(a, c), a);
  const __m256i same_sign = _mm256_cmpeq_epi8(b_at_least_c, a_at_least_c);
  const __m256i apart = _mm256_or_si256(_mm256_subs_epu8(pa, pb), _mm256_subs_epu8(pb, pa));
  const __m256i pc = _mm256_blendv_epi8(apart, _mm256_adds_epu8(pa, pb), same_sign);
  const __m256i least = _mm256_min_epu8(pa, _mm256_min_epu8(pb, pc));
  const __m256i b_or_c = _mm256_blendv_epi8(c, b, _mm256_cmpeq_epi8(pb, _mm256_min_epu8(pb, pc)));
  const __m256i predicted = _mm256_blendv_epi8(b_or_c, a, _mm256_cmpeq_epi8(pa, least));
  const __m256i residuals = _mm256_shuffle_epi8(_mm256_sub_epi8(xs, predicted), to_rgb);
  unsigned char* o = out + 3 * x;
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm256_castsi256_si128(residuals));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 12), _mm256_extracti128_si256(residuals, 1));
}

// PaethRow eight pixels at a time; out has room for 4 bytes past the row.
__attribute__((target("avx2"))) void PaethRowAvx2(const uint32_t* row, const uint32_t* up,
                                                  int width, unsigned char* out) {
  PaethPixel(row[0], 0, up[0], 0, out);
  int x = 1;
  for (; x + 8 <= width; x += 8) PaethEightAvx2(row, up, x, out);
  if (x < width && width >= 9) {
    // The last few again with some before them, which come out as they did.
    PaethEightAvx2(row, up, width - 8, out);
    return;
  }
  for (; x < width; ++x) PaethPixel(row[x], row[x - 1], up[x], up[x - 1], out + 3 * x);
}
#endif

}  // namespace

void AppendPngImageData(const unsigned char* pixels, int width, int height, int stride,
                        std::string* out, Vectors vectors) {
  auto filter = PaethRow;
#if defined(__x86_64__)
  if (vectors == Vectors::kWhereThere && __builtin_cpu_supports("avx2")) filter = PaethRowAvx2;
#endif
  const size_t row_bytes = 1 + 3 * static_cast<size_t>(width);
  const size_t total = row_bytes * static_cast<size_t>(height);
  // Each process keeps its buffers: a face's rows are 2.3 MB, and fresh ones each time would
  // be pages mapped, faulted, cleared and unmapped again.
  static thread_local std::vector<unsigned char> rows, packed;
  static thread_local std::vector<uint32_t> zeros;
  rows.resize(total + 16);
  zeros.assign(static_cast<size_t>(width), 0);
  const size_t bands = static_cast<size_t>(height) / kBandRows + 1;
  packed.resize(2 * total + 600 * bands + 64);
  BitWriter bits{packed.data()};
  packed[0] = 0x78;  // deflate, a 32 KB window
  packed[1] = 0x01;  // no dictionary, the fastest level
  bits.out += 2;
  uint32_t adler = 1;
  // Band by band, each filtered and then compressed while its rows are in the cache.
  for (int first = 0; first < height; first += kBandRows) {
    const int last = std::min(height, first + kBandRows);
    for (int y = first; y < last; ++y) {
      const auto* row =
          reinterpret_cast<const uint32_t*>(pixels + static_cast<ptrdiff_t>(y) * stride);
      const auto* up =
          y == 0
              ? zeros.data()
              : reinterpret_cast<const uint32_t*>(pixels + static_cast<ptrdiff_t>(y - 1) * stride);
      unsigned char* filtered = rows.data() + static_cast<size_t>(y) * row_bytes;
      filtered[0] = 4;  // Paeth
      filter(row, up, width, filtered + 1);
    }
    WriteBand(rows.data(), row_bytes, first, last, last == height, &bits);
    adler = libdeflate_adler32(adler, rows.data() + static_cast<size_t>(first) * row_bytes,
                               static_cast<size_t>(last - first) * row_bytes);
  }
  if (bits.count > 0) {  // the last byte, padded
    bits.count = 8;
    bits.Store();
  }
  out->append(reinterpret_cast<const char*>(packed.data()),
              static_cast<size_t>(bits.out - packed.data()));
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<char>(adler >> shift));
}

}  // namespace velloran::print

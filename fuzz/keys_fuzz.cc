// The key decoder fed any byte stream, whole, byte by byte and split at points the input chooses.
// It must keep its buffer small whatever comes, give the same keys however the bytes are split
// (timeouts aside: a pause after an Esc rightly changes what it means), give no more keys than
// bytes, and give only real key codes: a character 1-255 or minus a scan code, never 0. Plain
// printable ASCII must come through unchanged.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/keys.h"

using namespace velloran;

namespace {

// The decoder keeps at most one unfinished sequence of about 40 bytes.
constexpr size_t kPendingLimit = 64;

void Fail(const char* what) {
  std::fprintf(stderr, "keys_fuzz: %s\n", what);
  std::abort();
}

void CheckBounded(const console::keys::KeyDecoder& d) {
  if (d.pending.size() >= kPendingLimit) Fail("pending grew past its bound");
}

void CheckCodes(const std::vector<console::keys::KeyCode>& out) {
  for (console::keys::KeyCode k : out) {
    if (k == console::keys::kNoKey || k > 255 || k < -255)
      Fail("a key code outside 1-255 and -1..-255");
  }
}

// Everything the decoder reports besides the keys, which a split must not change either.
bool SameReports(const console::keys::KeyDecoder& a, const console::keys::KeyDecoder& b) {
  return a.dropped_characters == b.dropped_characters && a.kitty_flags == b.kitty_flags &&
         a.device_attributes_seen == b.device_attributes_seen && a.in_paste == b.in_paste;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const bool linux_console = input.ConsumeBool();
  // Split points come from the end of the input, the stream from its start.
  std::vector<size_t> cuts;
  size_t cut_count = input.ConsumeIntegralInRange<size_t>(0, 16);
  for (size_t i = 0; i < cut_count; ++i) cuts.push_back(input.ConsumeIntegral<uint16_t>());
  const uint32_t pauses = input.ConsumeIntegral<uint32_t>();
  const std::string stream = input.ConsumeRemainingBytesAsString();

  // Whole.
  console::keys::KeyDecoder whole;
  whole.linux_console = linux_console;
  std::vector<console::keys::KeyCode> whole_keys;
  console::keys::FeedBytes(whole, stream, whole_keys);
  CheckBounded(whole);
  console::keys::FlushTimeout(whole, whole_keys);
  CheckCodes(whole_keys);
  if (whole_keys.size() > stream.size()) Fail("more keys than bytes");
  if (console::keys::EscPending(whole)) Fail("something pending after a timeout");
  // Plain printable ASCII is typed as it stands, one key per byte.
  bool printable =
      std::all_of(stream.begin(), stream.end(), [](char c) { return c >= 32 && c < 127; });
  if (printable &&
      whole_keys != std::vector<console::keys::KeyCode>(stream.begin(), stream.end())) {
    Fail("printable ASCII not typed as it stands");
  }

  // Byte by byte: the bound must hold after every byte, not only at the end.
  console::keys::KeyDecoder single;
  single.linux_console = linux_console;
  std::vector<console::keys::KeyCode> single_keys;
  for (char c : stream) {
    console::keys::FeedBytes(single, std::string_view(&c, 1), single_keys);
    CheckBounded(single);
  }
  console::keys::FlushTimeout(single, single_keys);
  if (single_keys != whole_keys || !SameReports(single, whole)) Fail("byte by byte differs");

  // Split where the input says.
  console::keys::KeyDecoder split;
  split.linux_console = linux_console;
  std::vector<console::keys::KeyCode> split_keys;
  size_t from = 0;
  for (size_t cut : cuts) {
    size_t at = stream.empty() ? 0 : cut % (stream.size() + 1);
    if (at <= from) continue;
    console::keys::FeedBytes(split, std::string_view(stream).substr(from, at - from), split_keys);
    CheckBounded(split);
    from = at;
  }
  console::keys::FeedBytes(split, std::string_view(stream).substr(from), split_keys);
  console::keys::FlushTimeout(split, split_keys);
  if (split_keys != whole_keys || !SameReports(split, whole)) Fail("split feed differs");

  // With pauses between some bytes, as a slow terminal or a human gives them: the keys may differ
  // but must still be real ones, and the state must stay small.
  console::keys::KeyDecoder paused;
  paused.linux_console = linux_console;
  std::vector<console::keys::KeyCode> paused_keys;
  for (size_t i = 0; i < stream.size(); ++i) {
    console::keys::FeedBytes(paused, std::string_view(stream).substr(i, 1), paused_keys);
    CheckBounded(paused);
    if ((pauses >> (i % 32)) & 1 && console::keys::EscPending(paused)) {
      console::keys::FlushTimeout(paused, paused_keys);
    }
  }
  console::keys::FlushTimeout(paused, paused_keys);
  CheckCodes(paused_keys);
  if (paused_keys.size() > stream.size()) Fail("more keys than bytes with pauses");
  return 0;
}

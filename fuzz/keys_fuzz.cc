// The key decoder fed any byte stream, whole, byte by byte and split at points the input chooses.
// It must keep its buffer small whatever comes, give the same keys however the bytes are split
// (timeouts aside: a pause after an Esc rightly changes what it means), give no more keys than
// bytes, and give only real key codes: a character 1-255 or minus a scan code, never 0, or one
// of the paste marks and kNoCharacter, and those only in a well-formed paste. Plain printable
// ASCII must come through unchanged.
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

namespace keys = console::keys;

void CheckBounded(const keys::KeyDecoder& d) {
  if (d.PendingSize() >= kPendingLimit) Fail("pending grew past its bound");
}

// Real key codes; the marks of a paste in pairs, with at most one kNoCharacter and no command
// key between them.
void CheckCodes(const std::vector<keys::KeyCode>& out) {
  bool in_paste = false;
  bool untypeable = false;
  for (keys::KeyCode k : out) {
    if (k == keys::kPasteBegin) {
      if (in_paste) Fail("a paste begins inside a paste");
      in_paste = true;
      untypeable = false;
    } else if (k == keys::kPasteEnd) {
      if (!in_paste) Fail("a paste ends that never began");
      in_paste = false;
    } else if (k == keys::kNoCharacter) {
      if (!in_paste || untypeable) Fail("kNoCharacter outside a paste or twice in one");
      untypeable = true;
    } else if (k == keys::kNoKey || k > 255 || k < -255) {
      Fail("a key code outside 1-255 and -1..-255");
    } else if (in_paste && k != keys::kEnter && k < 32) {
      Fail("a command key inside a paste");
    }
  }
  if (in_paste) Fail("a paste left open after the time-outs");
}

// Everything the decoder reports besides the keys, which a split must not change either.
bool SameReports(const keys::KeyDecoder::Reports& x, const keys::KeyDecoder::Reports& y) {
  return x.dropped_characters == y.dropped_characters && x.kitty_flags == y.kitty_flags;
}

// Lets every time-out pass, as a terminal that falls silent does.
void FlushAll(keys::KeyDecoder& d, std::vector<keys::KeyCode>& out) {
  while (d.WaitTimeMs() >= 0) d.FlushTimeout(out);
}

// A few sequences of a terminal description, so that the added table is fuzzed too.
void AddEntry(keys::KeyDecoder& d) {
  d.AddSequences({{"\x1b\t", keys::kShiftTab},
                  {"\x1b[P", keys::kDel},
                  {"\x1bOM", keys::kEnter},
                  {"\x1b[99~", keys::kF3}});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const bool linux_console = input.ConsumeBool();
  const bool entry = input.ConsumeBool();
  // Split points come from the end of the input, the stream from its start.
  std::vector<size_t> cuts;
  size_t cut_count = input.ConsumeIntegralInRange<size_t>(0, 16);
  for (size_t i = 0; i < cut_count; ++i) cuts.push_back(input.ConsumeIntegral<uint16_t>());
  const uint32_t pauses = input.ConsumeIntegral<uint32_t>();
  const std::string stream = input.ConsumeRemainingBytesAsString();

  // Whole.
  keys::KeyDecoder whole;
  whole.SetLinuxConsole(linux_console);
  if (entry) AddEntry(whole);
  std::vector<keys::KeyCode> whole_keys;
  whole.PushBytes(stream, whole_keys);
  CheckBounded(whole);
  FlushAll(whole, whole_keys);
  CheckCodes(whole_keys);
  if (whole_keys.size() > stream.size()) Fail("more keys than bytes");
  const keys::KeyDecoder::Reports whole_reports = whole.TakeReports();
  // Plain printable ASCII is typed as it stands, one key per byte.
  bool printable =
      std::all_of(stream.begin(), stream.end(), [](char c) { return c >= 32 && c < 127; });
  if (printable && whole_keys != std::vector<keys::KeyCode>(stream.begin(), stream.end())) {
    Fail("printable ASCII not typed as it stands");
  }

  // Byte by byte: the bound must hold after every byte, not only at the end.
  keys::KeyDecoder single;
  single.SetLinuxConsole(linux_console);
  if (entry) AddEntry(single);
  std::vector<keys::KeyCode> single_keys;
  for (char c : stream) {
    single.PushBytes(std::string_view(&c, 1), single_keys);
    CheckBounded(single);
  }
  FlushAll(single, single_keys);
  if (single_keys != whole_keys || !SameReports(single.TakeReports(), whole_reports))
    Fail("byte by byte differs");

  // Split where the input says.
  keys::KeyDecoder split;
  split.SetLinuxConsole(linux_console);
  if (entry) AddEntry(split);
  std::vector<keys::KeyCode> split_keys;
  size_t from = 0;
  for (size_t cut : cuts) {
    size_t at = stream.empty() ? 0 : cut % (stream.size() + 1);
    if (at <= from) continue;
    split.PushBytes(std::string_view(stream).substr(from, at - from), split_keys);
    CheckBounded(split);
    from = at;
  }
  split.PushBytes(std::string_view(stream).substr(from), split_keys);
  FlushAll(split, split_keys);
  if (split_keys != whole_keys || !SameReports(split.TakeReports(), whole_reports))
    Fail("split feed differs");

  // With pauses between some bytes, as a slow terminal or a human gives them: the keys may differ
  // but must still be real ones, and the state must stay small.
  keys::KeyDecoder paused;
  paused.SetLinuxConsole(linux_console);
  if (entry) AddEntry(paused);
  std::vector<keys::KeyCode> paused_keys;
  for (size_t i = 0; i < stream.size(); ++i) {
    paused.PushBytes(std::string_view(stream).substr(i, 1), paused_keys);
    CheckBounded(paused);
    if ((pauses >> (i % 32)) & 1 && paused.WaitTimeMs() >= 0) paused.FlushTimeout(paused_keys);
  }
  FlushAll(paused, paused_keys);
  CheckCodes(paused_keys);
  if (paused_keys.size() > stream.size()) Fail("more keys than bytes with pauses");
  return 0;
}

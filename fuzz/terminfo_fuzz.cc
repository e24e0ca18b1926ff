// The terminfo reader fed any bytes as a compiled entry, as a file under $TERMINFO or
// ~/.terminfo (the user's own, or a folder someone else could write to) may hold. It must never
// read outside the bytes (the sanitizers watch), and whatever it gives back for a capability must
// come from within them: a string no longer than the input. A capability filled in with a
// parameter never grows beyond the capability with the parameter in each place that uses it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "console/terminfo.h"

using velloran::console::terminfo::Entry;

namespace {

void Fail(const char* what) {
  std::fprintf(stderr, "terminfo_fuzz: %s\n", what);
  std::abort();
}

constexpr const char* kNames[] = {"cup", "smkx", "rmkx", "kf1", "kf24",  "khome", "kent", "ka1",
                                  "Ss",  "Se",   "Cs",   "Cr",  "kEND5", "kUP5",  "XT",   "Tc"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::optional<Entry> entry = Entry::Parse(bytes);
  if (entry) {
    (void)entry->Flag("bce");
    (void)entry->Flag("gn");
    (void)entry->Number("colors");
    for (const char* name : kNames) {
      std::string value = entry->String(name);
      if (value.size() > size) Fail("a capability longer than the entry");
      std::string filled = velloran::console::terminfo::Filled(value, 4);
      if (filled.size() > value.size() + 11) Fail("a filled number longer than it can be");
      std::string with_text = velloran::console::terminfo::Filled(value, "rgb:aa/55/00");
      // Each use of the parameter (%p1%s, five bytes) puts in the twelve of the text.
      if (with_text.size() > value.size() + 7 * (value.size() / 5)) {
        Fail("a filled text longer than it can be");
      }
    }
  }
  return 0;
}

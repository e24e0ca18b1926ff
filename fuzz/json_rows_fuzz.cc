// Any bytes as a JSON table for `velloran import` (an array of objects, as export writes it):
// read as import reads them, the rows either are refused with a reason or give cards that the
// card rules made whole (card_rows_testing.h). nlohmann-json parses; what is fuzzed is what the
// program makes of what it parsed: keys, types, nesting and text that is not CP437.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/import.h"
#include "fuzz/card_rows_testing.h"

using namespace velloran;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::TargetName() = "json_rows_fuzz";
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<exchange::ImportRow> table;
  std::string error;
  if (exchange::ReadTable(text, exchange::TableFormat::kJson, &table, &error)) {
    fuzz::CheckRowsAsCards(table);
  } else if (error.empty()) {
    fuzz::Fail("a table refused without a reason");
  }
  return 0;
}

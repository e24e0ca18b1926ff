// Any bytes as CARDS.IDX, read as the viewer, the list and print read it: ReadIndexRecords takes
// its records (a cut record is error 62, a file too long error 6, never anything but a numbered
// error), CardEntries keeps each card file once with its latest record, and the card-set
// commands' reader (ReadCardSet; the folder holds no card file) reports every problem as a
// message without control bytes.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "base/run_time_error.h"
#include "cards/card_files.h"
#include "cards/index_view.h"
#include "exchange/card_table.h"
#include "fuzz/work_folder_testing.h"
#include "testing/process_state_testing.h"

using namespace velloran;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::WorkFolder folder("index_records_fuzz");
  static bool entered = ::chdir(folder.path.c_str()) == 0;
  if (!entered) fuzz::Fail("chdir");
  ResetProcessStateForTesting();
  {
    std::ofstream index("CARDS.IDX", std::ios::binary | std::ios::trunc);
    index.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  // Only CR ends a line (a lone LF is text).
  size_t lines = 1;
  for (size_t i = 0; i < size; ++i) lines += data[i] == '\r' ? 1 : 0;
  std::vector<cards::IndexRecord> records;
  try {
    cards::ReadIndexRecords(&records);
  } catch (const RunTimeError& e) {
    if (e.number != kInputPastEnd && e.number != kOverflow) fuzz::Fail("an unexpected error");
  }
  if (2 * records.size() > lines + 1) fuzz::Fail("more records than lines");
  std::vector<cards::CardEntry> entries = cards::CardEntries(records);
  if (entries.size() > records.size()) fuzz::Fail("more card files than records");
  size_t counted = 0;
  for (const cards::CardEntry& entry : entries) {
    if (entry.records < 1 || entry.latest_place >= records.size()) fuzz::Fail("a bad entry");
    counted += static_cast<size_t>(entry.records);
  }
  if (counted != records.size()) fuzz::Fail("records counted otherwise than read");
  exchange::CardSet set = exchange::ReadCardSet({});
  for (const std::string& problem : set.problems) {
    for (char c : problem) {
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) fuzz::Fail("a control in a problem");
    }
  }
  return 0;
}

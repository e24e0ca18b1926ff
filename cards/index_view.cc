/*
 * Folds index records into one entry per card file in a single pass, with a hash map from file key
 * to position in the result.
 */
#include "cards/index_view.h"

#include <unordered_map>

#include "base/run_time_error.h"
#include "files/dos_names.h"

namespace velloran::cards {

std::string CardFileKey(std::string_view file_name) {
  try {
    return files::NormaliseName(file_name);
  } catch (const RunTimeError&) {
    return "\x01" + std::string(file_name);
  }
}

std::vector<CardEntry> CardEntries(const std::vector<IndexRecord>& records) {
  std::vector<CardEntry> entries;
  std::unordered_map<std::string, size_t> place;
  place.reserve(records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    // For a known key try_emplace changes nothing; for a new one it stores the position the entry
    // pushed next will have.
    auto [it, added] = place.try_emplace(CardFileKey(records[i].file_name), entries.size());
    if (added) entries.push_back({});
    CardEntry& entry = entries[it->second];
    entry.latest = records[i];
    entry.latest_place = i;
    ++entry.records;
  }
  return entries;
}

}  // namespace velloran::cards

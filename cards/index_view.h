// The index as the catalogue commands take it: each card file once, with its latest record, in
// the order of the file's first record. Which file a record names is settled by the file layer's
// name rules (fire.crd and FIRE.CRD are one file); a name the file layer refuses stays apart
// under its own spelling, so that reading it later fails and is reported. Pure: nothing is read.
#ifndef VELLORAN_CARDS_INDEX_VIEW_H_
#define VELLORAN_CARDS_INDEX_VIEW_H_

#include <string>
#include <string_view>
#include <vector>

#include "cards/card_files.h"

namespace velloran::cards {

struct CardEntry {
  IndexRecord latest;       // the file's last record in the index
  size_t records = 0;       // how many records name the file
  size_t latest_place = 0;  // the latest record's place among the records, from 0
};

// The key that tells which card file an index record names: the normalised name, or the name
// as written (marked, so that it equals no normalised one) when the file layer refuses it.
std::string CardFileKey(std::string_view file_name);

// Each card file of the records once, at the place of its first record, with its latest record.
std::vector<CardEntry> CardEntries(const std::vector<IndexRecord>& records);

}  // namespace velloran::cards

#endif  // VELLORAN_CARDS_INDEX_VIEW_H_

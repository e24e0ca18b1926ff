#include "cards/index_file.h"

#include "base/run_time_error.h"
#include "cards/card_files.h"
#include "cards/index_view.h"
#include "files/dos_names.h"
#include "files/text_file.h"

namespace velloran::cards {

bool IsRecordFileLine(std::string_view line) {
  if (line.find(" - ") != std::string_view::npos) return false;
  try {
    files::NormaliseName(line);
    return true;
  } catch (const RunTimeError&) {
    return false;
  }
}

IndexPlan::IndexPlan(const std::vector<std::string>& lines) : old_lines_(lines.size()) {
  if (lines.size() % kLinesPerRecord != 0) {
    bool pairs = true;
    for (size_t i = 0; i < lines.size() && pairs; i += kLinesPerRecord) {
      pairs = IsRecordFileLine(lines[i]);
    }
    state_ = pairs ? State::kCompleted : State::kBroken;
    if (!pairs) return;
  }
  records_.reserve(lines.size() / kLinesPerRecord + 1);
  for (size_t i = 0; i < lines.size(); i += kLinesPerRecord) {
    Record record{lines[i], i + 1 < lines.size() ? lines[i + 1] : std::string()};
    places_[CardFileKey(record.file_line)].push_back(records_.size());
    records_.push_back(std::move(record));
  }
  alive_ = records_.size();
}

void IndexPlan::Merge() {
  for (auto& [key, places] : places_) {
    if (places.size() < 2) continue;
    Record& first = records_[places.front()];
    Record& latest = records_[places.back()];
    first.file_line = latest.file_line;
    first.summary = latest.summary;
    for (size_t i = 1; i < places.size(); ++i) records_[places[i]].alive = false;
    alive_ -= places.size() - 1;
    places.resize(1);
  }
  merged_ = true;
}

bool IndexPlan::Put(const std::string& file_name, const std::string& summary) {
  if (state_ == State::kBroken) return false;
  std::vector<size_t>& places = places_[CardFileKey(file_name)];
  if (places.empty()) {
    if (line_count() + kLinesPerRecord > kMostIndexLines && !merged_) Merge();
    if (line_count() + kLinesPerRecord > kMostIndexLines) return false;
    places.push_back(records_.size());
    records_.push_back({file_name, summary});
    ++alive_;
  } else {
    Record& first = records_[places.front()];
    first.file_line = file_name;
    first.summary = summary;
    for (size_t i = 1; i < places.size(); ++i) records_[places[i]].alive = false;
    alive_ -= places.size() - 1;
    places.resize(1);
  }
  ++puts_;
  return true;
}

bool IndexPlan::Names(std::string_view file_name) const {
  auto it = places_.find(CardFileKey(file_name));
  return it != places_.end() && !it->second.empty();
}

std::vector<std::string> IndexPlan::Lines() const {
  std::vector<std::string> lines;
  lines.reserve(line_count());
  for (const Record& record : records_) {
    if (record.alive) AddRecordLines(lines, record.file_line, record.summary);
  }
  return lines;
}

namespace {

// The index's name, once the folder has been swept when it is to be: before the index is locked,
// so that a journal of the index itself can be rolled back.
std::string_view SweptIndexName(IndexUpdate::Sweep sweep) {
  if (sweep == IndexUpdate::Sweep::kFirst) files::RemoveStaleTemporaries(".");
  return kIndexFileName;
}

}  // namespace

IndexUpdate::IndexUpdate(Sweep sweep) : file_(SweptIndexName(sweep)) {}

std::string IndexUpdate::BackUp() {
  return files::WriteNewFile(file_.path() + std::string(kIndexBackupSuffix), file_.bytes(),
                             file_.mode());
}

std::string IndexUpdate::Commit(const IndexPlan& plan) {
  if (!plan.changed()) return "";
  std::string backup;
  if (plan.merged()) backup = BackUp();
  file_.Write(plan.Lines());
  return backup;
}

std::string IndexUpdate::Replace(const std::vector<std::string>& lines) {
  std::string backup = BackUp();
  file_.Write(lines);
  return backup;
}

}  // namespace velloran::cards

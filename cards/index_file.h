// The one routine that writes CARDS.IDX, for every command that does (the form's save, import,
// tidy). The new index is worked out in memory first (IndexPlan): a record cut short at the end is
// completed, the records naming the file of a save are replaced by its one record (in the first
// one's place), a record naming no file of the index is appended, and when the index would pass the
// 32,767 lines the interactive program reads, the duplicate records of each file are merged first
// (the latest kept, in the first one's place; no record is dropped otherwise). Only a plan that
// fits is written, and only after the card files it names (IndexUpdate): appended where only a
// record is added, otherwise rewritten in place under a rollback journal (files::LockedLines), the
// old index kept under a backup name of its own first when records were merged.
#ifndef VELLORAN_CARDS_INDEX_FILE_H_
#define VELLORAN_CARDS_INDEX_FILE_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "files/index_file.h"

namespace velloran::cards {

// A record of the index is two lines: the card file's name as the record names it, then its summary
// line (IndexSummaryLine).
inline constexpr size_t kLinesPerRecord = 2;
// Puts a record's lines at the end of an index's lines.
inline void AddRecordLines(std::vector<std::string>& lines, std::string file_line,
                           std::string summary) {
  lines.push_back(std::move(file_line));
  lines.push_back(std::move(summary));
}

// What the interactive list and viewer can read: a 16-bit count of lines.
inline constexpr size_t kMostIndexLines = 32767;
inline constexpr size_t kMostIndexCards = kMostIndexLines / kLinesPerRecord;  // 16,383

// Whether a line of an index can be a record's first line: a name the file layer takes, with none
// of the " - " that every summary line holds.
bool IsRecordFileLine(std::string_view line);

class IndexPlan {
 public:
  enum class State {
    kWhole,      // an even count of lines
    kCompleted,  // the last record was cut after its first line: given an empty summary
    kBroken,     // an odd count of lines that do not pair as records: nothing may be put
  };

  explicit IndexPlan(const std::vector<std::string>& lines);

  State state() const { return state_; }
  size_t old_line_count() const { return old_lines_; }

  // Puts the record of a card file (file_name as the record is to name it): in place of the records
  // naming the same file, as the file layer's name rules take names, the others of them removed; at
  // the end when none does. False, nothing changed, when the index would pass kMostIndexLines even
  // with the duplicates of every file merged, or when the plan is broken.
  bool Put(const std::string& file_name, const std::string& summary);

  // Whether a record names this card file.
  bool Names(std::string_view file_name) const;

  // Whether duplicates were merged to make room (the old index is then kept as a backup).
  bool merged() const { return merged_; }
  // Whether anything was put.
  bool changed() const { return puts_ > 0 || state_ == State::kCompleted; }

  std::vector<std::string> Lines() const;
  size_t line_count() const { return alive_ * kLinesPerRecord; }

 private:
  struct Record {
    std::string file_line, summary;
    bool alive = true;
  };
  void Merge();

  std::vector<Record> records_;
  // The records that name each file (by CardFileKey), alive, in index order.
  std::unordered_map<std::string, std::vector<size_t>> places_;
  size_t alive_ = 0;
  size_t old_lines_ = 0;
  size_t puts_ = 0;
  State state_ = State::kWhole;
  bool merged_ = false;
};

// CARDS.IDX locked and read (created when missing), for a plan to be made from it and written.
// Leftovers of interrupted saves in the folder are put right first (a journal of the index among
// them) unless the caller has done so already, as an import does once for all its rows.
class IndexUpdate {
 public:
  enum class Sweep { kFirst, kDone };
  explicit IndexUpdate(Sweep sweep = Sweep::kFirst);

  const std::vector<std::string>& lines() const { return file_.lines(); }

  // Writes the plan (made from lines()) when it changes the index; gives the backup's name when one
  // was written, "" otherwise.
  std::string Commit(const IndexPlan& plan);

  // The index replaced by these lines (tidy's), the old one kept as a backup first; gives the
  // backup's name.
  std::string Replace(const std::vector<std::string>& lines);

 private:
  // The old index kept before records go: CARDS.IDX.BAK, or the first free name after it
  // (CARDS.IDX.BAK.2 ...), never replacing one, with the index's mode. Gives the name.
  std::string BackUp();

  files::LockedLines file_;
};

inline constexpr std::string_view kIndexBackupSuffix = ".BAK";

}  // namespace velloran::cards

#endif  // VELLORAN_CARDS_INDEX_FILE_H_

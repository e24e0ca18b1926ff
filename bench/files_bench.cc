// What the file layer costs. Reading a full index (16,383 records, 32,766 lines, the most a 16-bit
// line count allows) the way the card list does: CountLines, then every line through TextReader.
// And a save as the user makes it, StoreCard (the index opened and locked, the card file written,
// the record appended with one write and an fsync), timed one by one over 1,000 saves, on both
// ways of replacing the card file: atomically (temporary given the old file's attributes, fsync,
// rename, folder fsync) and in place through the rollback journal (journal written and synced,
// folder synced, card rewritten and synced, journal removed), which a card file with a second hard
// link needs. Prints figures; never fails on a number.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/run_time_error.h"
#include "bench/pty_benchlib.h"
#include "cards/card_files.h"
#include "cards/card_record.h"
#include "cards/file_helpers.h"
#include "files/dos_names.h"
#include "files/text_file.h"

namespace {

using Clock = std::chrono::steady_clock;
using velloran::cards::CardRecord;

constexpr int kRecords = 16383;
constexpr int kReadRounds = 30;
constexpr int kSaves = 1000;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Figures {
  double median, p99, worst;
};

Figures Summarise(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms[ms.size() * 99 / 100], ms.back()};
}

CardRecord Card(int n) {
  CardRecord record;
  record.slot(1) = "Goblin King " + std::to_string(n);
  record.slot(2) = "2RR";
  record.slot(3) = "S";
  record.slot(4) = "Goblin";
  record.slot(5) = "2";
  record.slot(6) = "1";
  record.slot(7) = "NOT APPLIED";
  for (int slot = 8; slot <= 13; ++slot) {
    record.slot(slot) =
        "All Goblins get +1/+1 while this card is in play, line " + std::to_string(slot - 7);
  }
  record.slot(velloran::cards::kFileNameSlot) = "GOBLIN.CRD";
  return record;
}

void WriteFullIndex() {
  std::ofstream out("CARDS.IDX", std::ios::binary | std::ios::trunc);
  for (int n = 0; n < kRecords; ++n) {
    CardRecord card = Card(n);
    out << "CARD" << n % 10000 << ".CRD\r\n" << velloran::cards::IndexSummaryLine(card) << "\r\n";
  }
}

velloran::bench::FigureTable table{"Files: index read and saves", "velloran", "-", {}, {}};

void BenchRead() {
  WriteFullIndex();
  std::vector<double> ms;
  for (int round = 0; round < kReadRounds; ++round) {
    auto start = Clock::now();
    int16_t lines = velloran::cards::CountLines("cards.IDX");
    int16_t records = velloran::cards::RecordCount(lines);
    velloran::files::TextReader reader("cards.IDX");
    for (int r = 0; r < records; ++r) {
      reader.ReadLine();
      reader.ReadLine();
    }
    ms.push_back(Ms(Clock::now() - start));
  }
  Figures f = Summarise(ms);
  std::printf(
      "full index read (CountLines + TextReader, %d lines, %ld KiB): median %.2f ms, "
      "worst %.2f ms over %d rounds (target under 20 ms)\n",
      kRecords * 2, static_cast<long>(std::filesystem::file_size("CARDS.IDX") / 1024), f.median,
      f.worst, kReadRounds);
  table.rows.push_back(
      {"full index (16,383 records): count + read, median", "ms", f.median, {}, "< 20", 2});
}

// Whether GOBLIN.LNK is still a second name of GOBLIN.CRD.
bool StillLinked() {
  struct stat card, link;
  return ::stat("GOBLIN.CRD", &card) == 0 && ::stat("GOBLIN.LNK", &link) == 0 &&
         card.st_ino == link.st_ino;
}

// kSaves saves of goblin.crd, each timed alone. With second_link the card file has a second hard
// link, GOBLIN.LNK, before every save, so the save must write it in place (a rename would break
// the link): a save that broke it anyway is counted, and the link made again outside the timing.
void BenchSave(bool second_link) {
  std::filesystem::remove("CARDS.IDX");
  std::filesystem::remove("GOBLIN.LNK");
  velloran::cards::WriteCardFile(Card(0), "goblin.crd");
  std::vector<double> ms;
  int broken = 0;
  for (int n = 0; n < kSaves; ++n) {
    if (second_link && !StillLinked()) {
      if (n > 0) ++broken;
      std::filesystem::remove("GOBLIN.LNK");
      ::link("GOBLIN.CRD", "GOBLIN.LNK");
    }
    CardRecord card = Card(n);
    auto start = Clock::now();
    velloran::cards::StoreCard(card, "goblin.crd");
    ms.push_back(Ms(Clock::now() - start));
  }
  if (second_link && !StillLinked()) ++broken;
  Figures f = Summarise(ms);
  const std::string path = second_link ? "in place (two links)" : "atomic";
  std::printf(
      "save, %s (StoreCard, fsync included) over %d saves: "
      "median %.3f ms, 99th percentile %.3f ms, worst %.3f ms\n",
      path.c_str(), kSaves, f.median, f.p99, f.worst);
  table.rows.push_back({"save with fsync, " + path + ", median of 1,000",
                        "ms",
                        f.median,
                        {},
                        second_link ? "<= 2.5 x atomic" : "<= 0.74",
                        3});
  static double atomic_median = 0;
  if (!second_link) {
    atomic_median = f.median;
  } else if (atomic_median > 0) {
    std::printf("in place with the journal / atomic: %.2f x (target at most 2.5 x)\n",
                f.median / atomic_median);
    table.rows.push_back({"in place with the journal / atomic, medians",
                          "x",
                          f.median / atomic_median,
                          {},
                          "<= 2.5",
                          2});
  }
  table.rows.push_back({"save with fsync, " + path + ", worst of 1,000", "ms", f.worst, {}, "", 3});
  if (second_link) {
    table.notes.push_back("in place: " + std::to_string(broken) + " of " + std::to_string(kSaves) +
                          " saves broke the second link (none should)");
  } else {
    table.notes.push_back(
        "atomic target: within 1.2 x 0.62 ms, the median before saves refused "
        "links and special files and learnt to write in place");
  }
}

}  // namespace

int main() {
  char folder[] = "/tmp/velloran-files-bench-XXXXXX";
  if (::mkdtemp(folder) == nullptr || ::chdir(folder) != 0) {
    std::perror("files_bench: temporary folder");
    return 1;
  }
  std::printf("files_bench in %s\n", folder);
  try {
    BenchRead();
    BenchSave(false);
    BenchSave(true);
    velloran::bench::PrintTable(table);
  } catch (const velloran::RunTimeError& e) {
    std::printf("files_bench: error %d\n", e.number);
  }
  if (::chdir("/") == 0) std::filesystem::remove_all(folder);
  return 0;
}

#include "exchange/card_table.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <system_error>
#include <thread>

#include "base/run_time_error.h"
#include "base/text.h"
#include "cards/card_files.h"
#include "cards/card_rules.h"
#include "cards/index_view.h"
#include "exchange/card_text.h"
#include "files/dos_names.h"
#include "files/whole_file.h"

namespace velloran::exchange {
namespace {

constexpr std::string_view kFixedColumns[] = {"name",  "cost",      "type",   "summon",
                                              "power", "toughness", "enchant"};
constexpr std::string_view kTextColumns[] = {"text1", "text2",  "text3",  "text4",
                                             "text5", "text6",  "text7",  "text8",
                                             "text9", "text10", "text11", "text12"};
constexpr std::string_view kFileColumn = "file";

// A card's name in a message: its glyphs, cut to a length that keeps the line readable.
std::string Shown(std::string_view cp437_bytes) {
  constexpr size_t kShownLength = 40;
  if (cp437_bytes.size() <= kShownLength) return ShownText(cp437_bytes);
  return ShownText(cp437_bytes.substr(0, kShownLength)) + "...";
}

// The character as a message names it: its glyph, in quotes.
std::string CharacterText(unsigned char c) {
  return "'" + Utf8FromCp437(std::string(1, static_cast<char>(c))) + "'";
}

// Why a file name is not valid: the characters the file layer refuses, and the one dot.
std::string BadFileNameText() {
  std::string text = "not a valid file name (no";
  for (char c : files::kRefusedNameCharacters) {
    text += ' ';
    text += c;
  }
  return text + ", one dot at most)";
}

Card ReadCard(const cards::IndexRecord& entry) {
  Card card;
  card.file_name = entry.file_name;
  // The record starts empty rather than as the form's blanks: the slots the file does not hold
  // come out empty either way, and a list of thousands of cards need not make and trim them.
  cards::ReadCardFile(entry.file_name, card.record);
  cards::TrimSlots(card.record);
  card.record.slot(cards::kFileNameSlot) = entry.file_name;
  return card;
}

// Reads the card file of each record into cards (as many as records), in parallel when there are
// many: each card is a few small system calls, which for a set of thousands cost more waiting on
// the kernel than anything else, and several threads wait at once. Gives, for each record, the
// run-time error that kept its card from being read, 0 when it was read.
std::vector<int> ReadCards(const std::vector<const cards::IndexRecord*>& records,
                           std::vector<Card>* cards) {
  constexpr size_t kCardsPerThread = 1024;  // below this a thread costs more than it saves
  constexpr size_t kMostThreads = 8;
  cards->resize(records.size());
  std::vector<int> errors(records.size());
  std::atomic<size_t> next = 0;
  auto work = [&] {
    constexpr size_t kBatch = 64;
    for (size_t start; (start = next.fetch_add(kBatch)) < records.size();) {
      for (size_t i = start; i < std::min(start + kBatch, records.size()); ++i) {
        try {
          (*cards)[i] = ReadCard(*records[i]);
        } catch (const RunTimeError& e) {
          errors[i] = e.number;
        }
      }
    }
  };
  size_t threads = std::min({static_cast<size_t>(std::max(1U, std::thread::hardware_concurrency())),
                             kMostThreads, records.size() / kCardsPerThread + 1});
  std::vector<std::thread> helpers;
  for (size_t t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the ones there are, this one included, do it all
    }
  }
  work();
  for (std::thread& helper : helpers) helper.join();
  return errors;
}

// Puts one value of a row into its slot, in CP437, or says why it has no CP437 text; whether the
// slot takes it is the card rules' to say (cards::MakeRuledCard).
std::optional<RowProblem> TakeValue(std::string_view utf8, int slot, cards::CardRecord* record) {
  std::string bytes, problem;
  if (!Cp437FromUtf8(utf8, &bytes, &problem))
    return RowProblem{std::string(ColumnName(slot)), problem};
  record->slot(slot) = std::move(bytes);
  return std::nullopt;
}

// A refusal of the card rules as a row's problem.
RowProblem ProblemOf(const cards::RuleProblem& refused) {
  std::string column(ColumnName(refused.slot));
  if (refused.kind == cards::RuleProblem::Kind::kTooLong) {
    return {column, std::to_string(refused.length) + " characters, at most " +
                        std::to_string(cards::SlotWidth(refused.slot))};
  }
  std::string what = CharacterText(refused.byte) + " is not allowed";
  std::string_view allowed = cards::AllowedCharacters(refused.slot);
  if (!allowed.empty()) what += " (only " + std::string(allowed) + ")";
  return {column, what};
}

}  // namespace

std::string_view ColumnName(int slot) {
  if (slot < cards::kFirstTextSlot) return kFixedColumns[slot - 1];
  if (slot <= cards::kLastTextSlot) return kTextColumns[slot - cards::kFirstTextSlot];
  return kFileColumn;
}

int SlotOfColumn(std::string_view name) {
  for (int slot = 1; slot <= cards::kSlotCount; ++slot) {
    if (ColumnName(slot) == name) return slot;
  }
  return 0;
}

std::string ColumnValue(const Card& card, int slot) {
  if (slot == cards::kFileNameSlot) return Utf8FromCp437(card.file_name);
  return Utf8FromCp437(card.record.slot(slot));
}

std::string TypeWordsOf(const Card& card) {
  std::string words = cards::TypeWords(card.record);
  if (words.starts_with(" - ")) words.erase(0, 3);
  return Utf8FromCp437(words);
}

std::string SummaryOf(const Card& card) { return Utf8FromCp437(cards::TypeSummary(card.record)); }

CardSet ReadCardSet(const std::vector<std::string>& names) {
  CardSet set;
  std::vector<cards::IndexRecord> records;
  try {
    cards::ReadIndexRecords(&records, cards::IndexReach::kAnySize);
  } catch (const RunTimeError& e) {
    if (e.number == kFileNotFound) return set;
    set.index_unreadable = true;
    set.problems.push_back(std::string(cards::kIndexFileName) + ": " +
                           (e.number == kInputPastEnd
                                ? std::string("its last record is cut short")
                                : files::ProblemText(e.number, cards::kIndexFileName)));
  }
  std::vector<cards::CardEntry> entries = cards::CardEntries(records);
  std::vector<bool> chosen(entries.size(), names.empty());
  for (const std::string& name : names) {
    std::string bytes, problem;
    bool found = false;
    if (Cp437FromUtf8(name, &bytes, &problem)) {
      std::string key = cards::CardFileKey(bytes);
      for (size_t i = 0; i < entries.size(); ++i) {
        if (cards::CardFileKey(entries[i].latest.file_name) == key ||
            cards::CardNameMatches(entries[i].latest.card_name, bytes)) {
          chosen[i] = true;
          found = true;
        }
      }
    }
    if (!found) set.problems.push_back("no card matches '" + ShownUtf8(name) + "'");
  }
  std::vector<const cards::IndexRecord*> wanted;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (chosen[i]) wanted.push_back(&entries[i].latest);
  }
  std::vector<int> errors = ReadCards(wanted, &set.cards);
  // The cards that could not be read leave the set, the others keeping their order.
  size_t kept = 0;
  for (size_t i = 0; i < wanted.size(); ++i) {
    if (errors[i] == 0) {
      if (kept != i) set.cards[kept] = std::move(set.cards[i]);
      ++kept;
    } else {
      set.problems.push_back("card file " + Shown(wanted[i]->file_name) + ": " +
                             files::ProblemText(errors[i], wanted[i]->file_name) + ", skipped");
    }
  }
  set.cards.resize(kept);
  return set;
}

bool CardFromRow(const RowValues& values, cards::CardRecord* record, std::string* file_name,
                 std::vector<RowProblem>* problems) {
  const size_t problems_before = problems->size();
  *record = cards::NewCardRecord();
  std::vector<std::pair<int, RowProblem>> found;  // by slot, so each row reads in column order
  for (int slot = 1; slot <= cards::kSlotCount; ++slot) {
    std::optional<RowProblem> problem =
        TakeValue(values[static_cast<size_t>(slot - 1)], slot, record);
    if (problem) found.emplace_back(slot, std::move(*problem));
  }
  // The card as the form would save the same typing: the card rules, which refuse what the form's
  // fields would not take. An imported slot carries no placeholder mark, so a 0 stays a 0.
  std::vector<cards::RuleProblem> refused;
  cards::MakeRuledCard(*record, cards::OutOfRule::kRefuse, &refused);
  for (const cards::RuleProblem& r : refused) found.emplace_back(r.slot, ProblemOf(r));
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  bool file_read = true;
  for (auto& [slot, problem] : found) {
    if (slot == cards::kFileNameSlot) file_read = false;
    problems->push_back(std::move(problem));
  }
  *file_name = UpperCase(Trim(record->slot(cards::kFileNameSlot)));
  if (file_read) {
    std::string column(kFileColumn);
    if (file_name->empty()) {
      problems->push_back({column, "empty: a card needs a file name"});
    } else {
      try {
        std::string folder, component;
        files::SplitPath(files::NormaliseName(*file_name), &folder, &component);
        // Only a name that ends in the index's own can lead to it (a link under another name is
        // refused by the writer, which never writes through one).
        if (component == cards::kIndexFileName &&
            files::NamesSameFile(*file_name, cards::kIndexFileName)) {
          problems->push_back({column, "the index's own name"});
        }
      } catch (const RunTimeError& e) {
        problems->push_back(
            {column, e.number == kBadFileName ? BadFileNameText() : ErrorText(e.number)});
      }
    }
  }
  return problems->size() == problems_before;
}

}  // namespace velloran::exchange

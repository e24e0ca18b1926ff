#include "print/card_set.h"

#include <cctype>
#include <cstdint>

#include "base/cp437.h"
#include "base/run_time_error.h"
#include "base/text.h"
#include "base/utf8.h"
#include "cards/index_view.h"
#include "files/dos_names.h"
#include "files/whole_file.h"
#include "print/card_face.h"

namespace velloran::print {
namespace {

constexpr size_t kShownNameLength = 40;
// Of an ambiguous deck line, the files of this many cards are listed (a short name may pick
// hundreds).
constexpr size_t kShownChoices = 12;

// A name that NormaliseName refuses with an error counts as no match, so ChooseCards can go on to
// compare it with the cards' full names.
bool NamesFile(std::string_view name, const std::string& key) {
  try {
    return files::NormaliseName(name) == key;
  } catch (const RunTimeError&) {
    return false;
  }
}

// A count of 1 to kMostCopies, all digits; 0 otherwise.
int CountOf(std::string_view digits) {
  // Three digits give at most 999, so the sum cannot overflow and kMostCopies needs no test of its
  // own. Leading zeros use up digits: "012" is 12, but "0012" gives 0.
  if (digits.empty() || digits.size() > 3) return 0;
  int count = 0;
  for (char c : digits) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return 0;
    count = count * 10 + (c - '0');
  }
  return count;
}

bool ValidUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const size_t at = i;
    // A malformed sequence decodes to U+FFFD and moves one byte on; the real U+FFFD takes three.
    if (utf8::DecodeUtf8(text, i) == U'\uFFFD' && i == at + 1) return false;
  }
  return true;
}

}  // namespace

CardFolder ReadCardFolder() {
  CardFolder folder;
  std::vector<cards::IndexRecord> records;
  try {
    cards::ReadIndexRecords(&records);
  } catch (const RunTimeError& e) {
    if (e.number == kFileNotFound) {
      folder.missing = true;
      return folder;
    }
    // An odd line count rounded up: the records before the half one are still good.
    folder.problems.push_back(std::string(cards::kIndexFileName) + ": " +
                              (e.number == kInputPastEnd
                                   ? std::string("its last record is cut short")
                                   : files::ProblemText(e.number, cards::kIndexFileName)));
  }
  if (records.empty() && folder.problems.empty()) folder.missing = true;
  for (const cards::CardEntry& each : cards::CardEntries(records)) {
    const cards::IndexRecord& entry = each.latest;
    IndexedCard card;
    card.file_name = entry.file_name;
    card.index_name = entry.card_name;
    card.full_name = entry.card_name;
    card.record = cards::NewCardRecord();
    card.record.slot(cards::kFileNameSlot) = entry.file_name;
    try {
      cards::ReadCardFile(entry.file_name, card.record);
      card.full_name =
          Trim(card.record.slot(cards::kNameSlot)
                   .substr(0, static_cast<size_t>(cards::SlotWidth(cards::kNameSlot))));
    } catch (const RunTimeError& e) {
      card.error = e.number;
    }
    folder.cards.push_back(std::move(card));
  }
  return folder;
}

bool ParseNameCount(std::string_view argument, Wanted* wanted) {
  wanted->count = 1;
  wanted->name = std::string(argument);
  // The last colon decides: "Goblin: the King:2" asks for 2 of "Goblin: the King", while "bolt:"
  // has no digits after it and stays whole as a name.
  size_t colon = argument.rfind(':');
  if (colon == std::string_view::npos) return true;
  std::string_view digits = argument.substr(colon + 1);
  bool all_digits = !digits.empty();
  for (char c : digits) all_digits = all_digits && std::isdigit(static_cast<unsigned char>(c));
  if (!all_digits) return true;  // a colon inside a name: "Goblin: the King"
  wanted->count = CountOf(digits);
  wanted->name = std::string(argument.substr(0, colon));
  return wanted->count > 0;
}

std::vector<Wanted> ParseDeckList(std::string_view text, const std::string& shown_path,
                                  std::vector<std::string>* problems) {
  if (text.starts_with("\xef\xbb\xbf")) text.remove_prefix(3);  // a byte order mark
  // Decided once for the whole text: a single malformed byte makes every line count as CP437.
  const bool utf8 = ValidUtf8(text);
  std::vector<Wanted> wanted;
  int number = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line = Trim(text.substr(start, end - start));
    start = end + 1;
    // Counted before blank and '#' lines are skipped, so that messages give the line's true place
    // in the file.
    ++number;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\t')) line.pop_back();
    while (!line.empty() && line.front() == '\t') line.erase(0, 1);
    // Trimmed again, since removing tabs and carriage returns can bare spaces behind them.
    line = Trim(line);
    if (line.empty() || line.front() == '#') continue;
    Wanted entry;
    entry.where = shown_path + ":" + std::to_string(number);
    size_t digits = 0;
    while (digits < line.size() && std::isdigit(static_cast<unsigned char>(line[digits]))) {
      ++digits;
    }
    size_t after = digits;
    if (digits > 0 && after < line.size() && (line[after] == 'x' || line[after] == 'X')) ++after;
    // Digits are a count only when a space or tab follows them or their 'x'. In "4x Bolt", digits
    // is 1 and after is 2, so the name starts at 3; "7th Knight" and "42" are names, each wanted
    // once.
    if (digits > 0 && after < line.size() && (line[after] == ' ' || line[after] == '\t')) {
      entry.count = CountOf(std::string_view(line).substr(0, digits));
      entry.name = Trim(std::string_view(line).substr(after + 1));
      if (entry.count == 0) {
        problems->push_back(entry.where + ": a count must be 1 to " + std::to_string(kMostCopies));
        continue;
      }
    } else {
      entry.name = line;
    }
    // Converted last: digits, 'x', blanks and '#' are the same bytes in both encodings, so the
    // line can be split before this.
    if (utf8) entry.name = Cp437FromUtf8(entry.name);
    wanted.push_back(std::move(entry));
  }
  return wanted;
}

std::vector<size_t> ChooseCards(const CardFolder& folder, const std::vector<Wanted>& wanted,
                                std::vector<std::string>* problems) {
  const std::vector<IndexedCard>& cards = folder.cards;
  std::vector<bool> reported(cards.size(), false);
  std::vector<size_t> chosen;
  bool too_many = false;
  auto add = [&](size_t i, int count) {
    if (cards[i].error != 0) {
      if (!reported[i]) {
        problems->push_back("card file " + ShownName(cards[i].file_name) + ": " +
                            files::ProblemText(cards[i].error, cards[i].file_name) + ", skipped");
      }
      reported[i] = true;
      return;
    }
    for (int n = 0; n < count; ++n) {
      if (chosen.size() == kMostCards) {
        if (!too_many) {
          problems->push_back("more than " + std::to_string(kMostCards) +
                              " cards asked for: the first " + std::to_string(kMostCards) +
                              " are printed");
        }
        too_many = true;
        return;
      }
      chosen.push_back(i);
    }
  };
  if (wanted.empty()) {
    for (size_t i = 0; i < cards.size(); ++i) add(i, 1);
    return chosen;
  }
  std::vector<std::string> keys;
  for (const IndexedCard& card : cards) keys.push_back(cards::CardFileKey(card.file_name));
  for (const Wanted& want : wanted) {
    const std::string name = Trim(want.name);
    std::vector<size_t> picked;
    for (size_t i = 0; i < cards.size() && picked.empty(); ++i) {
      if (NamesFile(name, keys[i])) picked.push_back(i);
    }
    if (picked.empty()) {
      for (size_t i = 0; i < cards.size(); ++i) {
        if (UpperCase(cards[i].full_name) == UpperCase(name)) picked.push_back(i);
      }
    }
    if (picked.empty()) {
      for (size_t i = 0; i < cards.size(); ++i) {
        if (cards::CardNameMatches(cards[i].full_name, name)) picked.push_back(i);
      }
    }
    const std::string lead = want.where.empty() ? "" : want.where + ": ";
    if (picked.empty()) {
      problems->push_back(lead + "no card called " + ShownName(name) + " was found");
      continue;
    }
    if (!want.where.empty() && picked.size() > 1) {
      std::string files;
      for (size_t k = 0; k < picked.size() && k < kShownChoices; ++k) {
        files += (k > 0 ? ", " : "") + ShownName(cards[picked[k]].file_name);
      }
      if (picked.size() > kShownChoices) files += ", ...";
      problems->push_back(lead + std::to_string(picked.size()) + " cards are called " +
                          ShownName(name) + ", in " + files +
                          ": none printed; a line COUNT FILE.CRD picks one by its file");
      continue;
    }
    for (size_t i : picked) add(i, want.count);
  }
  return chosen;
}

std::string PngName(std::string_view file_name) {
  std::string name = GlyphText(cards::CardFileKey(file_name));
  // Replacing single bytes is sound in UTF-8, where '/' never occurs inside a longer sequence.
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  return name + ".png";
}

std::string Cp437FromUtf8(std::string_view text) {
  std::string bytes;
  for (size_t i = 0; i < text.size();) {
    int byte = cp437::FromUnicode(utf8::DecodeUtf8(text, i));
    bytes += byte < 0 ? '?' : static_cast<char>(byte);
  }
  return bytes;
}

std::string ShownName(std::string_view cp437_bytes) {
  if (cp437_bytes.size() <= kShownNameLength) return GlyphText(cp437_bytes);
  // Cut while still CP437, where one byte is one glyph; cutting the UTF-8 could split a character.
  return GlyphText(cp437_bytes.substr(0, kShownNameLength)) + "...";
}

}  // namespace velloran::print

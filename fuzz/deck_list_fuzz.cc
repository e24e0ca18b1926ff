// Any bytes as a deck list for `velloran print --deck`, and its first line as a NAME:COUNT on the
// command line: every card asked for has a count of 1 to 999, and picking the cards from a small
// folder (three readable cards and one whose file is missing) chooses only cards of the folder,
// never more than the most one run prints, with every problem a message for the user: UTF-8
// without control bytes, whatever bytes the list held.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.h"
#include "cards/card_record.h"
#include "fuzz/work_folder_testing.h"
#include "print/card_set.h"

using namespace velloran;

namespace {

print::CardFolder SmallFolder() {
  print::CardFolder folder;
  for (const char* name : {"Fireball", "Goblin King", "Grove of Ash", "Gone"}) {
    print::IndexedCard card;
    card.file_name = std::string(name).substr(0, 4) + ".CRD";
    card.index_name = name;
    card.full_name = name;
    card.record = cards::NewCardRecord();
    card.record.slot(1) = name;
    card.error = std::string_view(name) == "Gone" ? 53 : 0;
    folder.cards.push_back(card);
  }
  return folder;
}

// Whole UTF-8 with no C0 or C1 control and no DEL: nothing a terminal would act on.
void CheckMessages(const std::vector<std::string>& problems) {
  for (const std::string& problem : problems) {
    for (size_t i = 0; i < problem.size();) {
      const size_t at = i;
      const char32_t c = utf8::DecodeUtf8(problem, i);
      if (c == 0xFFFD && problem.compare(at, 3, "\xEF\xBF\xBD") != 0) {
        velloran::fuzz::Fail("a problem that is not UTF-8");
      }
      if (c < 0x20 || (c >= 0x7f && c <= 0x9f)) velloran::fuzz::Fail("a problem with a control");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  velloran::fuzz::TargetName() = "deck_list_fuzz";
  std::string_view text(reinterpret_cast<const char*>(data), size);
  static const print::CardFolder folder = SmallFolder();
  std::vector<std::string> problems;
  std::vector<print::Wanted> wanted = print::ParseDeckList(text, "deck.txt", &problems);
  print::Wanted argument;
  if (print::ParseNameCount(text.substr(0, text.find('\n')), &argument)) {
    wanted.push_back(argument);
  }
  for (const print::Wanted& w : wanted) {
    if (w.count < 1 || w.count > print::kMostCopies) velloran::fuzz::Fail("a count out of range");
  }
  std::vector<size_t> chosen = print::ChooseCards(folder, wanted, &problems);
  if (chosen.size() > print::kMostCards) velloran::fuzz::Fail("more cards than one run prints");
  for (size_t index : chosen) {
    if (index >= folder.cards.size()) velloran::fuzz::Fail("a card that is not in the folder");
  }
  CheckMessages(problems);
  return 0;
}

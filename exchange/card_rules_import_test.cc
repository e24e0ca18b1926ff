// The card rules through import: the same cases as the form's (cards/rule_cases_testing.h), each
// row imported into an empty folder, must write the very bytes the form writes for that typing.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cards/rule_cases_testing.h"
#include "exchange/card_table.h"
#include "exchange/import.h"
#include "testing/scratch_folder_testing.h"

namespace velloran::exchange {
namespace {

using files::testing::Bytes;

class CardRulesImportTest : public files::testing::ScratchFolder {};

TEST_F(CardRulesImportTest, ImportedCasesWriteTheFormsBytes) {
  for (const cards::testing::RuleCase& c : cards::testing::RuleCases()) {
    SCOPED_TRACE(c.name);
    ImportRow row;
    row.label = "row 2";
    for (const auto& [column, value] : c.row) {
      int slot = SlotOfColumn(column);
      ASSERT_NE(slot, 0) << column;
      row.values[static_cast<size_t>(slot - 1)] = value;
    }
    row.values[cards::kFileNameSlot - 1] = cards::testing::kRuleCaseFile;
    ImportCounts counts = ImportRows({row}, {}, stdout, stderr);
    EXPECT_EQ(counts.saved, 1);
    EXPECT_EQ(Bytes("RULE.CRD"), c.card);
    EXPECT_EQ(Bytes("CARDS.IDX"),
              std::string(cards::testing::kRuleCaseFile) + "\r\n" + c.summary + "\r\n");
    std::filesystem::remove("RULE.CRD");
    std::filesystem::remove("CARDS.IDX");
  }
}

}  // namespace
}  // namespace velloran::exchange

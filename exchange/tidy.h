// velloran tidy: CARDS.IDX rewritten with one record per card file, the file's latest, at the
// place of its first record, the summary line worked out again from the card file; the records of
// card files that are gone (missing or empty, as FileExists counts them) are dropped. The index is
// rewritten under the lock that a save's append takes, by files::RewriteUnderLock
// (files/text_file.h), and the old one kept as CARDS.IDX.BAK (a name the 8.3 rules keep any card
// from: a second dot is refused). When any record or card file cannot be read, nothing is changed.
#ifndef VELLORAN_EXCHANGE_TIDY_H_
#define VELLORAN_EXCHANGE_TIDY_H_

#include <cstdio>
#include <string_view>

namespace velloran::exchange {

inline constexpr std::string_view kBackupSuffix = ".BAK";

// Tells on out each change ("FIRE.CRD: 2 older records dropped") and the outcome; a refusal goes to
// err. A dry run changes nothing. Gives the exit status: 0, or 1 when refused.
int Tidy(bool dry_run, std::FILE* out, std::FILE* err);

}  // namespace velloran::exchange

#endif  // VELLORAN_EXCHANGE_TIDY_H_

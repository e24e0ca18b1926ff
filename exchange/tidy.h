// velloran tidy: CARDS.IDX rewritten with one record per card file, the file's latest, at the
// place of its first record, the summary line worked out again from the card file; the records of
// card files that are gone (missing or empty, as FileExists counts them) are dropped; an index of
// an odd count of lines has its records paired again by what its lines are. The index is planned
// and rewritten under the lock every writer of it takes, by the one routine that writes it
// (cards/index_file.h), of any size, and the old one kept as CARDS.IDX.BAK, or the first free name
// after it (CARDS.IDX.BAK.2, ...: names the 8.3 rules keep any card from). When any record or card
// file cannot be read, nothing is changed.
#ifndef VELLORAN_EXCHANGE_TIDY_H_
#define VELLORAN_EXCHANGE_TIDY_H_

#include <cstdio>
#include <string_view>

namespace velloran::exchange {

// Tells on out each change ("FIRE.CRD: 2 older records dropped") and the outcome; a refusal goes to
// err. A dry run changes nothing. Gives the exit status: 0, or 1 when refused.
int Tidy(bool dry_run, std::FILE* out, std::FILE* err);

}  // namespace velloran::exchange

#endif  // VELLORAN_EXCHANGE_TIDY_H_

// The card kept when the terminal is lost while the card form is open. It is written to a
// recovery file in the card folder, VELLORAN.RECOVER (or VELLORAN.RECOVER.2 ... when one is there
// already; a recovery never replaces another): a name that no typed card name can reach, since a
// typed name keeps three characters of an extension and refuses a second dot. A recovery file is
// written whole or not at all, through the file layer (files::WriteNewFile: a locked temporary in
// the same folder, synced, named without replacing, the folder synced; files::ReplaceHeldFile for
// the file a copy holds) and is readable by its writer alone. A recovery is live while its writer,
// or a copy that is offering it or has restored it and not yet saved the card, holds a lock on it;
// a copy never reads, offers, replaces or removes a live one, nor anyone else's. Nothing here
// throws: it runs on the way out of a program that has lost its terminal, and a card that cannot be
// kept must not cost another.
//
// The file is CP437 text in lines ending in CR LF:
//   "Velloran card recovery 1"
//   "writer <process id>"
//   twenty lines "<slot number> <length>:<the slot's bytes, exactly>"
//   "marks <the slots of 4 to 7 whose placeholder the type rules wrote>" ("marks 57"), when any
//   for a card opened by E, "opened <length>:<the card file's name>" and "was none" (no file) or
//     "was <length>:<the file's bytes as E read them>" (a "+" after the length when only the
//     first kMaxRecoveryOpened of them are kept)
//   "end"
// Each slot stands with its length, so any byte of a slot (a line feed read from a card file that
// another program wrote, say) comes back as it went.
#ifndef VELLORAN_CARDS_RECOVERY_H_
#define VELLORAN_CARDS_RECOVERY_H_

#include <optional>
#include <string>
#include <string_view>

#include "cards/card_record.h"
#include "cards/opened_card.h"
#include "files/whole_file.h"

namespace velloran::cards {

inline constexpr std::string_view kRecoveryName = "VELLORAN.RECOVER";
// The temporary a recovery is written to before it gets its name: a dot-name no card name can be.
inline constexpr std::string_view kRecoveryTemporaryPrefix = ".velloran-recover-";
// A slot longer than this is kept cut to it (the form's widest field is 70 cells).
inline constexpr size_t kMaxRecoverySlot = 1024;
// Of an E form's card file, this much is kept (a card file is a few hundred bytes); a file that
// held more never compares equal again, so its save asks whether to overwrite a changed file.
inline constexpr size_t kMaxRecoveryOpened = 16 * 1024;

// The file's bytes for a card written by process `writer`; a slot longer than kMaxRecoverySlot is
// cut to it. `opened`: the card file an E form was opened from, as it read it (nullptr for C).
std::string RecoveryFileText(const CardRecord& card, long writer,
                             const OpenedCard* opened = nullptr);

// The card of a recovery file's bytes; nullopt when they are not exactly that format. *opened, when
// given, gets the E form's card file, or nullopt for a card of C.
std::optional<CardRecord> ParseRecoveryFile(std::string_view text,
                                            std::optional<OpenedCard>* opened = nullptr);

// Writes the card to a new recovery file in folder. Returns the open descriptor that holds the
// file's lock (closing it lets another copy take the recovery; the lock goes with the process
// anyway), or -1 when the card could not be kept, with nothing left behind.
int WriteRecovery(std::string_view folder, const CardRecord& card,
                  const OpenedCard* opened = nullptr);

class HeldRecovery;

// What a lost terminal does with the card of the open form: when this copy holds a recovery (the
// card was restored from it and is not saved yet), that file is replaced with the card, never
// another copy's and never a second file beside it; otherwise the card goes to a new recovery
// file (WriteRecovery), held until the program ends. `opened` as for WriteRecovery. False when the
// card could not be kept.
bool KeepRecovery(std::string_view folder, const CardRecord& card, HeldRecovery* claimed,
                  const OpenedCard* opened = nullptr);

// A recovery taken for offering: locked by this copy (claimed: no other copy is offered it) until
// Remove, Release or the object goes.
class HeldRecovery {
 public:
  HeldRecovery(files::HeldFile file, CardRecord card,
               std::optional<OpenedCard> opened = std::nullopt);

  const CardRecord& card() const { return card_; }
  // The card file the kept card's E form was opened from; nullopt for a card of C.
  const std::optional<OpenedCard>& opened() const { return opened_; }
  const std::string& path() const { return file_.path(); }
  bool held() const { return file_.held(); }
  // Removes the file (still under the lock, so no other copy can take it meanwhile) and lets go.
  void Remove();
  // Lets go and leaves the file for the next C or E, of this copy or another.
  void Release();

 private:
  friend bool KeepRecovery(std::string_view folder, const CardRecord& card, HeldRecovery* claimed,
                           const OpenedCard* opened);
  files::HeldFile file_;
  CardRecord card_;
  std::optional<OpenedCard> opened_;
};

// Looks in folder for a recovery of this user that no live copy holds, removing on the way the
// temporaries of recovery writers that are gone. Takes the first such recovery by name that reads
// whole; one that does not is left as it is. nullopt when there is none.
std::optional<HeldRecovery> TakeRecovery(std::string_view folder);

}  // namespace velloran::cards

#endif  // VELLORAN_CARDS_RECOVERY_H_

// The card kept when the terminal is lost while the card form is open. It is written to a
// recovery file in the card folder, VELLORAN.RECOVER (or VELLORAN.RECOVER.2 ... when one is there
// already; a recovery never replaces another): a name that no typed card name can reach, since a
// typed name keeps three characters of an extension and refuses a second dot. A recovery file is
// written whole or not at all (a locked temporary in the same folder, synced, renamed without
// replacing, the folder synced) and is readable by its writer alone. A recovery is live while its
// writer, or a copy that is offering it to its user, holds a lock on it; a copy never reads, offers
// or removes a live one, nor anyone else's. Nothing here throws: it runs on the way out of a
// program that has lost its terminal, and a card that cannot be kept must not cost another.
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

// A recovery taken for offering: locked by this copy until Remove or the object goes.
class HeldRecovery {
 public:
  HeldRecovery(std::string path, int fd, CardRecord card,
               std::optional<OpenedCard> opened = std::nullopt);
  ~HeldRecovery();
  HeldRecovery(HeldRecovery&& other) noexcept;
  HeldRecovery& operator=(HeldRecovery&& other) noexcept;
  HeldRecovery(const HeldRecovery&) = delete;
  HeldRecovery& operator=(const HeldRecovery&) = delete;

  const CardRecord& card() const { return card_; }
  // The card file the kept card's E form was opened from; nullopt for a card of C.
  const std::optional<OpenedCard>& opened() const { return opened_; }
  const std::string& path() const { return path_; }
  // Removes the file (still under the lock, so no other copy can take it meanwhile) and lets go.
  void Remove();

 private:
  std::string path_;
  int fd_;
  CardRecord card_;
  std::optional<OpenedCard> opened_;
};

// Looks in folder for a recovery of this user that no live copy holds, removing on the way the
// temporaries of recovery writers that are gone. Takes the first such recovery by name that reads
// whole; one that does not is left as it is. nullopt when there is none.
std::optional<HeldRecovery> TakeRecovery(std::string_view folder);

}  // namespace velloran::cards

#endif  // VELLORAN_CARDS_RECOVERY_H_

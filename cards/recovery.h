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
//   "end"
// Each slot stands with its length, so any byte of a slot (a line feed read from a card file that
// another program wrote, say) comes back as it went.
#ifndef VELLORAN_CARDS_RECOVERY_H_
#define VELLORAN_CARDS_RECOVERY_H_

#include <optional>
#include <string>
#include <string_view>

#include "cards/card_record.h"

namespace velloran::cards {

inline constexpr std::string_view kRecoveryName = "VELLORAN.RECOVER";
// The temporary a recovery is written to before it gets its name: a dot-name no card name can be.
inline constexpr std::string_view kRecoveryTemporaryPrefix = ".velloran-recover-";
// A slot longer than this is kept cut to it (the form's widest field is 70 cells).
inline constexpr size_t kMaxRecoverySlot = 1024;

// The file's bytes for a card written by process `writer`; a slot longer than kMaxRecoverySlot is
// cut to it.
std::string RecoveryFileText(const CardRecord& card, long writer);

// The card of a recovery file's bytes; nullopt when they are not exactly that format.
std::optional<CardRecord> ParseRecoveryFile(std::string_view text);

// Writes the card to a new recovery file in folder. Returns the open descriptor that holds the
// file's lock (closing it lets another copy take the recovery; the lock goes with the process
// anyway), or -1 when the card could not be kept, with nothing left behind.
int WriteRecovery(std::string_view folder, const CardRecord& card);

// A recovery taken for offering: locked by this copy until Remove or the object goes.
class HeldRecovery {
 public:
  HeldRecovery(std::string path, int fd, CardRecord card);
  ~HeldRecovery();
  HeldRecovery(HeldRecovery&& other) noexcept;
  HeldRecovery& operator=(HeldRecovery&& other) noexcept;
  HeldRecovery(const HeldRecovery&) = delete;
  HeldRecovery& operator=(const HeldRecovery&) = delete;

  const CardRecord& card() const { return card_; }
  const std::string& path() const { return path_; }
  // Removes the file (still under the lock, so no other copy can take it meanwhile) and lets go.
  void Remove();

 private:
  std::string path_;
  int fd_;
  CardRecord card_;
};

// Looks in folder for a recovery of this user that no live copy holds, removing on the way the
// temporaries of recovery writers that are gone. Takes the first such recovery by name that reads
// whole; one that does not is left as it is. nullopt when there is none.
std::optional<HeldRecovery> TakeRecovery(std::string_view folder);

}  // namespace velloran::cards

#endif  // VELLORAN_CARDS_RECOVERY_H_

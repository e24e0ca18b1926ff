// The rollback journal of a rewrite in place, and what decides whether one may be trusted: its
// format, the generation a file carries (an extended attribute every rewrite in place changes
// before it touches a byte), the checks of a journal's own file, the crash states a rewrite can
// leave, the places journals go when a file's folder takes none (StateFolder, text_file.h), and
// the notices of what the sweeps leave alone. Written by replace_file.cc, rolled back by
// sweep.cc, gone by when a card is read (text_reader.cc). Not for use outside files/.
#ifndef VELLORAN_FILES_JOURNAL_H_
#define VELLORAN_FILES_JOURNAL_H_

#include <sys/stat.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velloran::files::internal {

// A journal holds what a file held before it is rewritten in place, and what it is to hold:
//   the magic line, then the kJournalNumbers little-endian 64-bit numbers below; the path (its
//   name in the journal's folder, or an absolute path from the state folder), the old bytes, the
//   new bytes, and the checksum (FNV-1a) of everything before it.
// A journal that does not check whole was cut by a crash before it was synced, and so before the
// file was touched.

inline constexpr std::string_view kJournalMagic = "VELLORAN ROLLBACK JOURNAL 2\n";
// The journals of earlier versions, which kept no generation: left alone, named.
inline constexpr std::string_view kOldJournalMagic = "VELLORAN ROLLBACK JOURNAL 1\n";
// The file's device and inode, the old bytes' length and checksum, the new bytes' length and
// checksum, the length of the path, the file's generation before the rewrite and the one the
// rewrite gave it, and one reserved.
inline constexpr size_t kJournalNumbers = 10;
inline constexpr size_t kJournalHead = kJournalMagic.size() + 8 * kJournalNumbers;
// The largest file rewritten in place (a card is a few kilobytes; a PDF with other links may be
// rewritten in place too), and so the largest journal there can be: anything larger is no journal
// of ours and is never read.
inline constexpr uint64_t kLargestInPlace = uint64_t{64} << 20;
inline constexpr uint64_t kLargestJournal = kJournalHead + PATH_MAX + 2 * kLargestInPlace + 8;
// The extended attribute that carries a file's generation: a random number that every rewrite in
// place changes before it touches a byte, so that a journal can tell whether the file it was
// written for has been saved again since (hard links share it, as they share the bytes).
inline constexpr const char* kGenerationAttribute = "user.velloran.generation";

struct Journal {
  uint64_t device = 0, inode = 0;
  std::string path;  // of the file, as written in the journal
  std::string old_bytes, new_bytes;
  uint64_t old_generation = 0, new_generation = 0;
};

std::string EncodeJournal(const Journal& j);
// The numbers of a journal's head (n[kJournalNumbers]), checked against the journal's size before
// anything else of it is read: false when the head is not one of a whole journal of that size.
bool DecodeJournalHead(std::string_view head, uint64_t size, Journal* j, uint64_t n[]);
// False when the bytes are not a whole journal.
bool DecodeJournal(std::string_view in, Journal* j);

// The generation an open file carries (0 for none); false with errno set when it cannot be told
// (ENOTSUP: the file system keeps no extended attributes).
bool ReadGeneration(int fd, uint64_t* generation);
// Gives the open file a generation (0: takes its attribute away); false with errno set.
bool WriteGeneration(int fd, uint64_t generation);

// Whether the bytes are something that rewriting old into new (or new back into old) can leave
// when it is cut off, by a crash (some sectors on the disk, others not) or a write cut short:
// every byte is old's byte there, or new's, or a zero (beyond a file's end counting as zero), and
// the length is no more than the longer of the two.
bool IsCrashStateOf(std::string_view bytes, std::string_view old, std::string_view next);
// Puts the old bytes back into the open file and syncs it; false with errno set.
bool PutBack(int fd, std::string_view old);

// Whether a journal's own file can only have been written by this user (or by root acting for the
// owner of the file it names, which the caller checks): a regular file with one link, of no group
// and no others, owned by this user or by root.
bool JournalIsOurs(const struct stat& st);

// The places for journals of files whose folder takes no new file, in order (each ending in '/').
std::vector<std::string> StatePlaces();
// Whether a state place may hold journals: a folder (not a link to one) of this user's, that no
// one else may write (as ssh treats ~/.ssh), on a file system that keeps its files over a power
// cut (not tmpfs or ramfs). *failed_errno (when asked for) is set when the place could not be
// looked at for another reason than its absence.
bool UsablePlace(const std::string& place, int* failed_errno = nullptr);
bool IsStatePlace(const std::string& folder);
// Makes the state folder (and the folders above it that are missing) for this user alone, each
// made durable in its parent, so that a journal in it survives a crash.
bool MakeStateFolder(const std::string& folder);

// Names a thing once (the key says what it is about) to whoever asked to hear of it
// (SetJournalNotice); Notice names a journal so.
void NoticeOnce(const std::string& key, const std::string& message);
void Notice(const std::string& path, std::string_view what);
// Forgets what has been named (ForgetJournalsSeenForTesting).
void ForgetNoticesForTesting();

}  // namespace velloran::files::internal

#endif  // VELLORAN_FILES_JOURNAL_H_

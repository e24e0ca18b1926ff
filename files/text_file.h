// Text files by the program's rules, and the only ways it writes them. A text file is CP437
// lines: CR ends a line and a following LF is eaten, a lone LF stays, NUL is dropped, byte 26 ends
// the file; every written line ends in CR LF. Names go through ResolveName (dos_names.h).
//
// Only regular files are ever written, and never through a symbolic link: a link (dangling or
// not), FIFO, device, socket or folder under the name is error 75 before anything is written, and
// is left as it was. Reading follows a link to a regular file but never opens anything else. No
// open can block. Failures throw RunTimeError; files are closed as an abandoned command unwinds.
// After any failure, and after a crash at any moment (once the next start has rolled back what
// the crash left), a replaced file holds its old or its new lines and an appended file shows its
// readers the old lines or the old and all the new ones.
#ifndef VELLORAN_FILES_TEXT_FILE_H_
#define VELLORAN_FILES_TEXT_FILE_H_

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velloran::files {

// Reads a text file line by line, buffered. Readers of different files may run in different
// threads at once. Error 53 when the file is missing, 75 when it is not a
// regular file (or a link to one).
//
// A card's reader (Lock::kShared) never takes a card in the middle of a rewrite: it holds a shared
// lock on the file while it opens it, waiting while a writer holds the file's lock and keeps
// changing it (error 70 when the writer lets it stand still for the whole lock wait); where the
// file system has no locks it reads on, and that is named once (SetJournalNotice). A card left
// torn by a writer that died mid-rewrite is read as the card was before that save, in memory,
// only when the writer's journal passes every check a rollback makes (its owner, mode and links,
// and the card carrying that save's generation); that is named once too. A reader never writes:
// putting the card right on disk is the next writer's sweep.
class TextReader {
 public:
  enum class Lock { kNone, kShared };
  explicit TextReader(std::string_view name, Lock lock = Lock::kNone);
  ~TextReader();
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  bool AtEnd();
  // The next line; error 62 when there is none.
  std::string ReadLine();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Replaces a file with exactly these lines (ReplaceFileBytes of the lines with their CR LF).
void ReplaceTextFile(std::string_view name, const std::vector<std::string>& lines,
                     const std::function<void()>& under_lock = {});

// Replaces a file with exactly these bytes. One writer at a time: an existing file is locked for
// the whole replacement (a second writer waits its turn, error 70 after the lock wait, as for an
// append). Atomically where the old file can keep everything a user relies on: a temporary in the
// same folder is given the old file's owner, group, mode, ACL and extended attributes, written,
// fsync'd and renamed over the old file, and the folder fsync'd. Otherwise (a file with other
// links, another user's file that this user may not give away, attributes that cannot be copied,
// a folder that takes no new file) it is rewritten in place through a rollback journal: the old
// bytes are written and synced to a journal (in the file's folder, else in the user's state folder,
// see StateFolder), then the file is rewritten and synced, then the journal removed. A failure
// puts the old bytes back (or leaves the journal for the next start to do it); a crash at any
// moment leaves the old file or the new one, whole, once the journal has been rolled back. Signals
// that would end the program are held while the file is rewritten, and act right after.
// under_lock, when given, is called once the old file is locked (or found missing), before
// anything is written: a caller checks there that the file is still what its user agreed to
// replace, and throws to leave it as it is.
void ReplaceFileBytes(std::string_view name, std::string_view data,
                      const std::function<void()>& under_lock = {});

// ReplaceFileBytes for a path as the system names it, without the DOS name rules: for the
// program's own outputs (the print command's PDF and PNGs), whose names are the user's to choose.
void ReplacePathBytes(const std::string& path, std::string_view data,
                      const std::function<void()>& under_lock = {});

// ReplacePathBytes without its sweep of the folder first, for a caller that swept it once already
// (RemoveStaleTemporaries) and writes many files there: a card set import.
void ReplaceSweptPathBytes(const std::string& path, std::string_view data,
                           const std::function<void()>& under_lock = {});

// An append made ready ahead of the work that depends on it: the file is opened for appending
// (created empty when missing, by every rule of writing above) and locked, waiting while another
// copy keeps appending (error 70 when a holder lets it stand still for the lock wait). The lock is
// on the file the name leads to once it is held: a file replaced under the name meanwhile is opened
// again. So a caller can make sure of the file before it writes anything else, and nothing is
// appended by anyone else until the object goes.
//
// Append adds the lines from the first byte 26 within the last 128 bytes. A failed append is
// undone, and at no moment, crash included, does a reader see part of the lines or anything after
// them: an append cut short by a crash is left behind a byte 26, where the next one starts when it
// lies within the last 128 bytes. A file this object created and nothing was appended
// to is removed again when it goes.
class LockedAppender {
 public:
  explicit LockedAppender(std::string_view name);
  ~LockedAppender();
  LockedAppender(const LockedAppender&) = delete;
  LockedAppender& operator=(const LockedAppender&) = delete;

  void Append(const std::vector<std::string>& lines);

  // The whole file as it stands, its size checked against `limit` first (error 6 past it, before
  // anything is allocated).
  std::string Contents(size_t limit);
  // Rewrites the whole file with these bytes in place, still under the lock, through a rollback
  // journal as ReplaceFileBytes rewrites a file in place: owner, group, mode, ACL and links kept;
  // after a failure or a crash the old bytes or the new ones, whole.
  void Rewrite(std::string_view data);

 private:
  std::string path_;
  int fd_ = -1;
  bool created_ = false;
  bool appended_ = false;
};

// The length of the file for reading, by the reading rules (a link to a regular file is followed,
// anything but a regular file is error 75), or -1 when there is no file of that name. Needs no
// right to the file itself, and creates, opens and changes nothing.
long FileLength(std::string_view name);

// The length of a file about to be replaced, by the writing rules (a link, FIFO, device or folder
// under the name, or a file this user may not write, is error 75), or -1 when there is no file of
// that name. Creates and changes nothing.
long WritableLength(std::string_view name);

// At most `limit` bytes from the start of the file at this path (as the system names it: no DOS
// name rules), by the reading rules, and whether it holds more (*more). Error 53 when missing, 75
// when not a regular file (or a link to one).
std::string ReadFileHead(const std::string& path, size_t limit, bool* more);

// What interrupted saves of this program left in the folder, and in the user's state folder, when
// their writer no longer holds it: temporaries are removed, journals rolled back (the file put back
// as it was before the save, when it is not whole) and removed. A file is a writer's while the
// writer holds a lock on it, wherever the writer runs (another PID namespace included); what
// cannot be locked is left alone, as is everything else. Never fails. Called at start-up, and by
// every replacement for its folder before it makes a temporary or a journal there.
void RemoveStaleTemporaries(std::string_view folder);

// Temporaries are ".velloran-<pid>-<n>.tmp", journals ".velloran-<pid>-<n>.jnl": dot-names that no
// normalised name can equal.
inline constexpr std::string_view kTemporaryPrefix = ".velloran-";
inline constexpr std::string_view kTemporarySuffix = ".tmp";
inline constexpr std::string_view kJournalSuffix = ".jnl";

// The name of the n-th temporary of the writer with that process id.
std::string TemporaryName(int writer, int n);

// The first place journals go when the file's own folder takes no new file:
// $XDG_STATE_HOME/velloran/ (when set to an absolute path), else ~/.local/state/velloran/, ending
// in '/'; "" when there is no home. The places in order: the file's own folder, this one, then a
// folder of the user's own in /var/tmp (velloran-<uid>/, made 0700), which survives a reboot, as
// /tmp and $XDG_RUNTIME_DIR need not. A place is used only when it is a folder of this user that
// no one else may write, and not on tmpfs or ramfs (a journal there would not outlast a power
// cut); when none is, the rewrite is refused before anything is written (its RunTimeError's why is
// kWhyNoJournalPlace).
std::string StateFolder();

// A journal acts only for the user who wrote it and only on the save it belongs to. It is written
// with mode 0600 whatever the file's; it is acted on only when it is a regular file with one link,
// no group or other permission bits, owned by the user running the sweep (or by root, for a file
// of that user), of a size no journal exceeds and with a whole head, and only while the file
// carries the generation (an extended attribute that every rewrite in place changes before it
// touches a byte) that its save gave it: a file saved again since, from any folder, is never
// rolled back. Where the file system keeps no extended attributes, a rewrite in place is refused
// before anything is written (why: kWhyNoSaveMark).
inline constexpr const char* kWhyNoJournalPlace = "no folder may hold its rollback journal";
inline constexpr const char* kWhyNoSaveMark = "its file system cannot mark a save";

// What a sweep left alone or removed without rolling back (another user's journal, one too large,
// one of a file saved since), named once each: the card-set commands and print show it on stderr;
// the interactive program asks for nothing.
void SetJournalNotice(void (*notice)(std::string_view message));

// Tests: the folder that stands for /var/tmp/ (ending in '/'); "" for /var/tmp/ itself.
void SetStateRootForTesting(const std::string& root);
// Tests: forgets the journals the readers have seen and what has been named once.
void ForgetJournalsSeenForTesting();

}  // namespace velloran::files

#endif  // VELLORAN_FILES_TEXT_FILE_H_

#include "files/text_file.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "base/run_time_error.h"
#include "files/dos_names.h"
#include "files/file_internals.h"
#include "files/file_primitives.h"
#include "files/syscalls.h"

namespace velloran::files {
namespace {

constexpr char kCtrlZ = 26;
// Appending starts at a byte 26 found this close to the end.
constexpr long kCtrlZWindow = 128;
constexpr size_t kReadBufferSize = size_t{64} * 1024;
constexpr std::chrono::milliseconds kLockPoll{2};
// The unit a disk writes whole: 512 bytes, the smallest sector there is.
constexpr off_t kSector = 512;

[[noreturn]] void ThrowNotRegular() { throw RunTimeError{kPathFileAccessError}; }

// Opens a regular file for writing, never through a link, never blocking (a FIFO with no reader
// would block open, a device might do anything): the name is looked at first and anything but a
// regular file refused; O_NOFOLLOW, O_NONBLOCK and fstat catch what may have come in meanwhile.
// *st is the open file's; *created tells whether O_CREAT made it.
int OpenForWriting(const std::string& path, int flags, struct stat* st, bool* created) {
  bool exists = SysLstat(path, st) == 0;
  if (!exists && errno != ENOENT) ThrowErrno(errno);
  if (exists && !S_ISREG(st->st_mode)) ThrowNotRegular();
  Fd file(SysOpen(path, flags | O_NOFOLLOW | O_NONBLOCK, 0666));
  if (file.fd < 0) {
    if (errno == ELOOP || errno == ENXIO || errno == EISDIR) ThrowNotRegular();
    if (errno == ENOENT) throw RunTimeError{exists ? kPathNotFound : kFileNotFound};
    ThrowErrno(errno);
  }
  if (SysFstat(file.fd, st) != 0) ThrowErrno(errno);
  if (!S_ISREG(st->st_mode)) ThrowNotRegular();
  if (created != nullptr) *created = !exists;
  int fd = file.fd;
  file.fd = -1;
  return fd;
}

// Looks at a name by the reading rules: false when there is nothing under it; a link is followed
// to a regular file, anything else (a dangling link, a FIFO, a device, a folder) is error 75.
bool StatForReading(const std::string& path, struct stat* st) {
  if (SysStat(path, st) != 0) {
    int error = errno;
    if (error == ENOENT && SysLstat(path, st) != 0) return false;
    if (error == ENOENT || error == ELOOP) ThrowNotRegular();  // a link that leads nowhere
    ThrowErrno(error);
  }
  if (!S_ISREG(st->st_mode)) ThrowNotRegular();
  return true;
}

// Opens a regular file for reading, through a link to one, never anything else and never blocking:
// a FIFO, device or socket is refused before it is opened; O_NONBLOCK and fstat catch what may
// have come in meanwhile. A name the look-up has just seen as a regular file (seen, see
// ResolveName) is not looked at again: a link or anything else is. *st is the open file's.
// Error 53 when missing, 75 when not a regular file.
int OpenForReading(const std::string& path, const SeenFile* seen, struct stat* st) {
  bool seen_regular = seen != nullptr && seen->found && S_ISREG(seen->st.st_mode);
  if (!seen_regular && !StatForReading(path, st)) throw RunTimeError{kFileNotFound};
  Fd file(SysOpen(path, O_RDONLY | O_NONBLOCK));
  if (file.fd < 0) {
    if (errno == ENOENT) throw RunTimeError{kFileNotFound};
    ThrowErrno(errno);
  }
  if (SysFstat(file.fd, st) != 0) ThrowErrno(errno);
  if (!S_ISREG(st->st_mode)) ThrowNotRegular();
  int fd = file.fd;
  file.fd = -1;
  return fd;
}

// Writes all of data at offset; false with errno set when a write fails.
bool WriteAll(int fd, std::string_view data, off_t offset) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n =
        SysPwrite(fd, data.data() + done, data.size() - done, offset + static_cast<off_t>(done));
    if (n < 0) return false;
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Reads size bytes at offset into *data; false when the file is shorter or a read fails.
bool ReadAll(int fd, off_t size, off_t offset, std::string* data) {
  data->resize(static_cast<size_t>(size));
  size_t done = 0;
  while (done < data->size()) {
    ssize_t n =
        SysPread(fd, data->data() + done, data->size() - done, offset + static_cast<off_t>(done));
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  data->resize(done);
  return done == static_cast<size_t>(size);
}

std::string JoinLines(const std::vector<std::string>& lines) {
  size_t size = 0;
  for (const std::string& line : lines) size += line.size() + 2;
  std::string data;
  data.reserve(size);
  for (const std::string& line : lines) {
    data += line;
    data += "\r\n";
  }
  return data;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the path still names the open file (nothing renamed over it, nothing removed); errno
// is set when that cannot be told (a failing stat).
enum class Named { kYes, kNo, kUnknown };
Named NamedAs(int fd, const std::string& path) {
  struct stat open_file, named;
  if (SysFstat(fd, &open_file) != 0) return Named::kUnknown;
  if (SysLstat(path, &named) != 0) return errno == ENOENT ? Named::kNo : Named::kUnknown;
  return SameFile(open_file, named) ? Named::kYes : Named::kNo;
}

bool StillNamed(int fd, const std::string& path) { return NamedAs(fd, path) == Named::kYes; }

// Takes the exclusive lock on the open file. Another copy that keeps changing the file is making
// progress and is waited for; a holder that lets it stand still for the whole wait is taken to be
// stuck: error 70.
// A shared lock (operation LOCK_SH) is waited for the same way. True when it had to wait. Where
// the file system has no locks, *no_locks is set (when asked for) and the file is used unlocked;
// otherwise that is an error as any other.
bool LockWithinWait(int fd, int operation = LOCK_EX, bool* no_locks = nullptr) {
  auto give_up = std::chrono::steady_clock::now() + LockWait();
  struct stat st;
  off_t seen_length = -1;
  bool waited = false;
  while (SysFlock(fd, operation | LOCK_NB) != 0) {
    if (no_locks != nullptr && (errno == ENOLCK || errno == ENOTSUP || errno == EINVAL)) {
      *no_locks = true;
      return waited;
    }
    if (errno != EWOULDBLOCK) ThrowErrno(errno);
    waited = true;
    auto now = std::chrono::steady_clock::now();
    if (SysFstat(fd, &st) == 0 && st.st_size != seen_length) {
      seen_length = st.st_size;
      give_up = now + LockWait();
    } else if (now >= give_up) {
      throw RunTimeError{kFileLocked};
    }
    std::this_thread::sleep_for(kLockPoll);
  }
  return waited;
}

// Opens the file for writing (OpenForWriting) and locks it; when the name has come to lead to
// another file by the time the lock is held (replaced by a rename, removed), that one is opened.
int OpenLocked(const std::string& path, int flags, struct stat* st, bool* created) {
  for (;;) {
    Fd file(OpenForWriting(path, flags, st, created));
    LockWithinWait(file.fd);
    Named named = NamedAs(file.fd, path);
    if (named == Named::kUnknown) ThrowErrno(errno);
    if (named == Named::kYes) {
      if (SysFstat(file.fd, st) != 0) ThrowErrno(errno);
      int fd = file.fd;
      file.fd = -1;
      return fd;
    }
  }
}

// Signals that would end the program wait while a file is rewritten, and act as soon as they are
// let through again. The faults a program makes itself (SEGV, BUS, FPE, ILL, TRAP, SYS, ABRT) are
// never held: holding them would not stop them.
using internal::SignalsHeld;

enum class Leftover { kNone, kTemporary, kJournal };

// Whether a name is one of our temporaries or journals: prefix, digits, '-', digits, suffix.
Leftover LeftoverKind(std::string_view name) {
  if (!name.starts_with(kTemporaryPrefix)) return Leftover::kNone;
  Leftover kind;
  if (name.ends_with(kTemporarySuffix)) {
    kind = Leftover::kTemporary;
  } else if (name.ends_with(kJournalSuffix)) {
    kind = Leftover::kJournal;
  } else {
    return Leftover::kNone;
  }
  std::string_view middle = name.substr(
      kTemporaryPrefix.size(), name.size() - kTemporaryPrefix.size() - kTemporarySuffix.size());
  size_t dash = middle.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash + 1 == middle.size()) {
    return Leftover::kNone;
  }
  auto all_digits = [](std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (!all_digits(middle.substr(0, dash)) || !all_digits(middle.substr(dash + 1))) {
    return Leftover::kNone;
  }
  return kind;
}

int leftover_counter = 0;

// Creates a fresh temporary or journal in the folder (ending in '/' or empty), locked for as long
// as it is open: the lock is what tells a sweep that its writer is alive. A sweep that took the
// new file before the lock was on it has removed it, or is about to: another is made. -1 with
// errno set when the folder takes no new file.
int CreateLive(const std::string& folder, std::string_view suffix, mode_t mode, std::string* path) {
  for (;;) {
    *path = folder + std::string(kTemporaryPrefix) + std::to_string(SysGetpid()) + "-" +
            std::to_string(++leftover_counter) + std::string(suffix);
    Fd file(SysOpen(*path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK, mode));
    if (file.fd < 0) {
      if (errno == EEXIST) continue;
      return -1;
    }
    // (A file system that has no locks at all cannot tell a sweep of another copy; the file is
    // used unlocked there.) A sweep that holds the file, or has removed it, takes care of it.
    if (SysFlock(file.fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) continue;
    switch (NamedAs(file.fd, *path)) {
      case Named::kYes: {
        int fd = file.fd;
        file.fd = -1;
        return fd;
      }
      case Named::kNo:
        continue;
      case Named::kUnknown: {
        int error = errno;
        SysUnlink(*path);
        errno = error;
        return -1;
      }
    }
  }
}

// Makes the folder's entries durable: a rename or a new file survives a crash only after this.
void SyncFolder(const std::string& folder) {
  Fd dir(SysOpen(FolderOrDot(folder), O_RDONLY | O_DIRECTORY));
  // Some file systems cannot sync a folder; the file itself is already safe.
  if (dir.fd >= 0) SysFsync(dir.fd);
}

// The names of the extended attributes of an open file (ACLs are among them); false with errno
// set when they cannot be listed. A file system without them has none.
bool AttributeNames(int fd, std::vector<std::string>* names) {
  names->clear();
  for (;;) {
    ssize_t size = SysFlistxattr(fd, nullptr, 0);
    if (size < 0) return errno == ENOTSUP;
    std::string list(static_cast<size_t>(size), '\0');
    size = SysFlistxattr(fd, list.data(), list.size());
    if (size < 0 && errno == ERANGE) continue;  // one was added meanwhile
    if (size < 0) return false;
    list.resize(static_cast<size_t>(size));
    for (size_t at = 0; at < list.size();) {
      size_t end = list.find('\0', at);
      if (end == std::string::npos) end = list.size();
      if (end > at) names->push_back(list.substr(at, end - at));
      at = end + 1;
    }
    return true;
  }
}

// The value of one extended attribute; false with errno set (ENODATA when it has none).
bool AttributeValue(int fd, const std::string& name, std::string* value) {
  for (;;) {
    ssize_t size = SysFgetxattr(fd, name.c_str(), nullptr, 0);
    if (size < 0) return false;
    value->assign(static_cast<size_t>(size), '\0');
    size = SysFgetxattr(fd, name.c_str(), value->data(), value->size());
    if (size < 0 && errno == ERANGE) continue;
    if (size < 0) return false;
    value->resize(static_cast<size_t>(size));
    return true;
  }
}

// Gives the new file everything of the old one a user relies on: owner, group, mode, ACL and
// extended attributes, and no attribute the old file lacks (such as an ACL the folder hands every
// new file). An attribute already as it should be is not set again, so no privilege is asked for
// what need not change. False (errno set) when anything cannot be given.
bool CopyAttributes(int old_fd, const struct stat& old, int new_fd) {
  struct stat now;
  if (SysFstat(new_fd, &now) != 0) return false;
  if (now.st_uid != old.st_uid || now.st_gid != old.st_gid) {
    uid_t owner = now.st_uid == old.st_uid ? static_cast<uid_t>(-1) : old.st_uid;
    gid_t group = now.st_gid == old.st_gid ? static_cast<gid_t>(-1) : old.st_gid;
    if (SysFchown(new_fd, owner, group) != 0) return false;
  }
  if (SysFchmod(new_fd, old.st_mode & 07777) != 0) return false;
  std::vector<std::string> wanted, present;
  if (!AttributeNames(old_fd, &wanted) || !AttributeNames(new_fd, &present)) return false;
  for (const std::string& name : present) {
    if (std::find(wanted.begin(), wanted.end(), name) != wanted.end()) continue;
    if (SysFremovexattr(new_fd, name.c_str()) != 0 && errno != ENODATA) return false;
  }
  std::string value, current;
  for (const std::string& name : wanted) {
    if (!AttributeValue(old_fd, name, &value)) return false;
    if (AttributeValue(new_fd, name, &current) && current == value) continue;
    if (SysFsetxattr(new_fd, name.c_str(), value.data(), value.size(), 0) != 0) return false;
  }
  // Setting the ACL sets the mode's permission bits from it; what counts is what came out.
  if (SysFstat(new_fd, &now) != 0) return false;
  if (now.st_uid != old.st_uid || now.st_gid != old.st_gid ||
      (now.st_mode & 07777) != (old.st_mode & 07777)) {
    errno = EPERM;
    return false;
  }
  return true;
}

// --- The rollback journal ------------------------------------------------------------------
//
// A journal holds what a file held before it is rewritten in place, and what it is to hold:
//   the magic line, then eight little-endian 64-bit numbers: the file's device and inode, the old
//   bytes' length and checksum, the new bytes' length and checksum, the length of the file's path;
//   the path (its name in the journal's folder, or an absolute path from the state folder), the
//   old bytes, the new bytes, and the checksum of everything before it.
// A journal that does not check whole was cut by a crash before it was synced, and so before the
// file was touched.

constexpr std::string_view kJournalMagic = "VELLORAN ROLLBACK JOURNAL 2\n";
// The journals of earlier versions, which kept no generation: left alone, named.
constexpr std::string_view kOldJournalMagic = "VELLORAN ROLLBACK JOURNAL 1\n";
// The file's device and inode, the old bytes' length and checksum, the new bytes' length and
// checksum, the length of the path, the file's generation before the rewrite and the one the
// rewrite gave it, and one reserved.
constexpr size_t kJournalNumbers = 10;
constexpr size_t kJournalHead = kJournalMagic.size() + 8 * kJournalNumbers;
// The largest file rewritten in place (a card is a few kilobytes; a PDF with other links may be
// rewritten in place too), and so the largest journal there can be: anything larger is no journal
// of ours and is never read.
constexpr uint64_t kLargestInPlace = uint64_t{64} << 20;
constexpr uint64_t kLargestJournal = kJournalHead + PATH_MAX + 2 * kLargestInPlace + 8;
// The extended attribute that carries a file's generation: a random number that every rewrite in
// place changes before it touches a byte, so that a journal can tell whether the file it was
// written for has been saved again since (hard links share it, as they share the bytes).
constexpr const char* kGenerationAttribute = "user.velloran.generation";

uint64_t Checksum(std::string_view bytes) {  // FNV-1a
  uint64_t sum = 14695981039346656037ull;
  for (char c : bytes) {
    sum ^= static_cast<unsigned char>(c);
    sum *= 1099511628211ull;
  }
  return sum;
}

void PutNumber(std::string* out, uint64_t n) {
  for (int i = 0; i < 8; ++i) out->push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
}

uint64_t GetNumber(std::string_view in, size_t at) {
  uint64_t n = 0;
  for (size_t i = 0; i < 8; ++i) n |= uint64_t{static_cast<unsigned char>(in[at + i])} << (8 * i);
  return n;
}

struct Journal {
  uint64_t device = 0, inode = 0;
  std::string path;  // of the file, as written in the journal
  std::string old_bytes, new_bytes;
  uint64_t old_generation = 0, new_generation = 0;
};

std::string EncodeJournal(const Journal& j) {
  std::string out(kJournalMagic);
  for (uint64_t n : {j.device, j.inode, uint64_t{j.old_bytes.size()}, Checksum(j.old_bytes),
                     uint64_t{j.new_bytes.size()}, Checksum(j.new_bytes), uint64_t{j.path.size()},
                     j.old_generation, j.new_generation}) {
    PutNumber(&out, n);
  }
  PutNumber(&out, 0);  // reserved
  out += j.path;
  out += j.old_bytes;
  out += j.new_bytes;
  PutNumber(&out, Checksum(out));
  return out;
}

// The numbers of a journal's head, checked against the journal's size before anything else of it
// is read: false when the head is not one of a whole journal of that size.
bool DecodeJournalHead(std::string_view head, uint64_t size, Journal* j, uint64_t n[]) {
  if (head.size() < kJournalHead || !head.starts_with(kJournalMagic)) return false;
  for (size_t i = 0; i < kJournalNumbers; ++i) n[i] = GetNumber(head, kJournalMagic.size() + 8 * i);
  if (size < kJournalHead + 8) return false;
  const uint64_t body = size - 8 - kJournalHead;
  if (n[2] > kLargestInPlace || n[4] > kLargestInPlace || n[6] > PATH_MAX ||
      n[2] + n[4] + n[6] != body) {
    return false;
  }
  j->device = n[0];
  j->inode = n[1];
  j->old_generation = n[7];
  j->new_generation = n[8];
  return true;
}

// False when the bytes are not a whole journal.
bool DecodeJournal(std::string_view in, Journal* j) {
  uint64_t n[kJournalNumbers];
  if (!DecodeJournalHead(in, in.size(), j, n)) return false;
  if (GetNumber(in, in.size() - 8) != Checksum(in.substr(0, in.size() - 8))) return false;
  size_t at = kJournalHead;
  j->path.assign(in.substr(at, n[6]));
  at += n[6];
  j->old_bytes.assign(in.substr(at, n[2]));
  at += n[2];
  j->new_bytes.assign(in.substr(at, n[4]));
  return Checksum(j->old_bytes) == n[3] && Checksum(j->new_bytes) == n[5];
}

// The generation an open file carries (0 for none); false with errno set when it cannot be told
// (ENOTSUP: the file system keeps no extended attributes).
bool ReadGeneration(int fd, uint64_t* generation) {
  unsigned char value[8];
  ssize_t n = SysFgetxattr(fd, kGenerationAttribute, value, sizeof value);
  if (n < 0) {
    if (errno != ENODATA) return false;
    *generation = 0;
    return true;
  }
  *generation = n == 8 ? GetNumber(std::string_view(reinterpret_cast<char*>(value), 8), 0) : 1;
  return true;
}

// Gives the open file a generation (0: takes its attribute away); false with errno set.
bool WriteGeneration(int fd, uint64_t generation) {
  if (generation == 0) {
    return SysFremovexattr(fd, kGenerationAttribute) == 0 || errno == ENODATA;
  }
  std::string value;
  PutNumber(&value, generation);
  return SysFsetxattr(fd, kGenerationAttribute, value.data(), value.size(), 0) == 0;
}

// A fresh generation, never 0 and never the one before.
uint64_t NewGeneration(uint64_t before) {
  static std::random_device device;
  for (;;) {
    uint64_t n = (uint64_t{device()} << 32) ^ device();
    if (n != 0 && n != before) return n;
  }
}

// Whether the bytes are something that rewriting old into new (or new back into old) can leave
// when it is cut off, by a crash (some sectors on the disk, others not) or a write cut short:
// every byte is old's byte there, or new's, or a zero (beyond a file's end counting as zero), and
// the length is no more than the longer of the two.
bool IsCrashStateOf(std::string_view bytes, std::string_view old, std::string_view next) {
  if (bytes.size() > std::max(old.size(), next.size())) return false;
  auto at = [](std::string_view of, size_t i) { return i < of.size() ? of[i] : '\0'; };
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != at(old, i) && bytes[i] != at(next, i) && bytes[i] != '\0') return false;
  }
  return true;
}

// Puts the old bytes back into the open file and syncs it; false with errno set.
bool PutBack(int fd, std::string_view old) {
  return WriteAll(fd, old, 0) && SysFtruncate(fd, static_cast<off_t>(old.size())) == 0 &&
         SysFsync(fd) == 0;
}

// What the sweeps left alone, named once each to whoever asked to hear of it.
void (*journal_notice)(std::string_view message) = nullptr;
std::set<std::string>* noticed = nullptr;

std::mutex notice_mutex;  // card readers may run in several threads

// Names a thing once (the key says what it is about) to whoever asked to hear of it.
void NoticeOnce(const std::string& key, const std::string& message) {
  std::lock_guard<std::mutex> guard(notice_mutex);
  if (journal_notice == nullptr) return;
  if (noticed == nullptr) noticed = new std::set<std::string>();
  if (!noticed->insert(key).second) return;
  journal_notice(message);
}

void Notice(const std::string& path, std::string_view what) {
  NoticeOnce(path, "journal " + path + " " + std::string(what));
}

// Whether a journal's own file can only have been written by this user (or by root acting for the
// owner of the file it names, which the caller checks): a regular file with one link, of no group
// and no others, owned by this user or by root.
bool JournalIsOurs(const struct stat& st) {
  const uid_t me = SysGeteuid();
  return S_ISREG(st.st_mode) && st.st_nlink == 1 && (st.st_mode & 077) == 0 &&
         (st.st_uid == me || st.st_uid == 0);
}

bool IsStatePlace(const std::string& folder);
std::string AbsoluteFolder(const std::string& folder);

// Rolls back what the journal (open and locked, in the folder ending in '/' or empty) says, where
// it must be: true when the journal has done its work and may go, false when it must stay (the file
// cannot be written now, or is locked by a writer, or the journal is not one this user may act on).
// Nothing of a journal is read before its owner, mode, links, size and head have been checked.
bool RollBack(int journal_fd, const std::string& folder, const std::string& journal_path) {
  struct stat st;
  if (SysFstat(journal_fd, &st) != 0) return false;
  if (!JournalIsOurs(st)) {
    Notice(journal_path, "left alone: not this user's alone (owner, links or permissions)");
    return false;
  }
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  if (size > kLargestJournal) {
    Notice(journal_path, "left alone: larger than any journal");
    return false;
  }
  const uid_t journal_owner = st.st_uid;
  char head_bytes[kJournalHead];
  ssize_t got = SysPread(journal_fd, head_bytes, sizeof head_bytes, 0);
  if (got < 0) return false;
  std::string_view head(head_bytes, static_cast<size_t>(got));
  if (head.starts_with(kOldJournalMagic)) {
    Notice(journal_path, "left alone: written by an earlier version, which marked no save");
    return false;
  }
  Journal j;
  uint64_t numbers[kJournalNumbers];
  if (!DecodeJournalHead(head, size, &j, numbers)) return true;  // cut before it was synced
  // The path, then: a journal in a card folder names a file of that folder; only the user's own
  // state places hold journals of files elsewhere.
  std::string journal_path_bytes(numbers[6], '\0');
  if (numbers[6] > 0 && !ReadAll(journal_fd, static_cast<off_t>(numbers[6]),
                                 static_cast<off_t>(kJournalHead), &journal_path_bytes)) {
    return true;
  }
  const std::string& named_path = journal_path_bytes;
  const bool in_folder = named_path.find('/') == std::string::npos;
  if (!in_folder && (!named_path.starts_with('/') || !IsStatePlace(folder))) return true;
  if (named_path.empty() || named_path == "." || named_path == "..") return true;
  const std::string path = in_folder ? folder + named_path : named_path;
  struct stat named;
  if (SysLstat(path, &named) != 0) return errno == ENOENT || errno == ENOTDIR;
  if (!S_ISREG(named.st_mode)) return true;  // not the file the journal is for
  Fd file(SysOpen(path, O_RDWR | O_NOFOLLOW | O_NONBLOCK));
  if (file.fd < 0) return errno == ENOENT || errno == ELOOP;
  if (SysFstat(file.fd, &st) != 0) return false;
  // Another file under the name now (a later save renamed a new one over it): not ours to touch.
  if (!S_ISREG(st.st_mode) || st.st_dev != j.device || st.st_ino != j.inode) return true;
  const uid_t me = SysGeteuid();
  // Root's journal stands for the file's owner only; a user who does not own the file acts on it
  // only while he may write it (the open above), and never on another's journal.
  if (journal_owner != me && st.st_uid != me) {
    Notice(journal_path, "left alone: written by root for a file of another user");
    return false;
  }
  if (SysFlock(file.fd, LOCK_EX | LOCK_NB) != 0) return false;
  if (!StillNamed(file.fd, path)) return false;
  if (SysFstat(file.fd, &st) != 0) return false;
  // Only the save the journal belongs to is undone: while the file carries the generation that
  // save gave it. Any other has moved on (saved again since, from here or through another link),
  // or was never touched.
  uint64_t generation = 0;
  if (!ReadGeneration(file.fd, &generation)) return false;
  // (A save never gives a generation of 0, which a file that was never saved in place carries.)
  if (j.new_generation == 0 || generation != j.new_generation) {
    if (generation != j.old_generation) Notice(journal_path, "removed: its file was saved since");
    return true;
  }
  std::string bytes;
  if (!ReadAll(journal_fd, static_cast<off_t>(size), 0, &bytes)) return false;
  if (!DecodeJournal(bytes, &j)) return true;  // cut before it was synced: the file is untouched
  const size_t longest = std::max(j.old_bytes.size(), j.new_bytes.size());
  // Longer than either: written since by someone else.
  if (static_cast<size_t>(st.st_size) > longest) return true;
  std::string now;
  if (!ReadAll(file.fd, st.st_size, 0, &now)) return false;
  if (now == j.old_bytes || now == j.new_bytes) return true;
  // Anything else that the rewrite cannot have left is a later writer's, and stays.
  if (!IsCrashStateOf(now, j.old_bytes, j.new_bytes)) return true;
  if (!PutBack(file.fd, j.old_bytes)) return false;
  WriteGeneration(file.fd, j.old_generation);
  SysFsync(file.fd);
  return true;
}

// Removes the dead writers' temporaries in the folder (ending in '/'), and rolls back and removes
// their journals.
void SweepFolder(const std::string& folder) {
  DIR* dir = SysOpendir(folder);
  if (dir == nullptr) return;
  std::vector<std::pair<std::string, Leftover>> found;
  while (dirent* entry = SysReaddir(dir)) {
    Leftover kind = LeftoverKind(entry->d_name);
    if (kind != Leftover::kNone) found.emplace_back(entry->d_name, kind);
  }
  SysClosedir(dir);
  for (const auto& [name, kind] : found) {
    const std::string path = folder + name;
    // A writer holds a lock on its file for as long as it may use it; what we can lock has none.
    Fd file(SysOpen(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK));
    struct stat st;
    if (file.fd < 0 || SysFstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (SysFlock(file.fd, LOCK_EX | LOCK_NB) != 0 || !StillNamed(file.fd, path)) continue;
    if (kind == Leftover::kJournal && !RollBack(file.fd, folder, path)) continue;
    SysUnlink(path);
  }
}

// --- Readers beside an interrupted save ---------------------------------------------------------
//
// A reader never writes: a card left torn by a writer that died mid-rewrite is read as the card
// was before that save, in memory, when the journal passes every check a rollback makes; the next
// writer's sweep rolls it back on disk.

// A dead writer's journal that a reader may go by, for the file of that device and inode.
struct DeadJournal {
  Journal journal;
  std::string journal_path;
  uid_t owner = 0;
};
using DeadJournals = std::map<std::pair<dev_t, ino_t>, DeadJournal>;

// The journals in a folder (ending in '/') whose writers are gone (a shared lock can be had on
// them) and that are this user's alone, of a size and head a journal has; each read whole.
DeadJournals ScanJournals(const std::string& folder) {
  DeadJournals found;
  DIR* dir = SysOpendir(folder);
  if (dir == nullptr) return found;
  std::vector<std::string> names;
  while (dirent* entry = SysReaddir(dir)) {
    if (LeftoverKind(entry->d_name) == Leftover::kJournal) names.emplace_back(entry->d_name);
  }
  SysClosedir(dir);
  for (const std::string& name : names) {
    const std::string path = folder + name;
    Fd file(SysOpen(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK));
    struct stat st;
    if (file.fd < 0 || SysFstat(file.fd, &st) != 0 || !JournalIsOurs(st)) continue;
    if (static_cast<uint64_t>(st.st_size) > kLargestJournal) continue;
    if (SysFlock(file.fd, LOCK_SH | LOCK_NB) != 0) continue;  // its writer is at work
    char head_bytes[kJournalHead];
    ssize_t got = SysPread(file.fd, head_bytes, sizeof head_bytes, 0);
    if (got < 0) continue;
    DeadJournal dead;
    uint64_t numbers[kJournalNumbers];
    if (!DecodeJournalHead(std::string_view(head_bytes, static_cast<size_t>(got)),
                           static_cast<uint64_t>(st.st_size), &dead.journal, numbers)) {
      continue;
    }
    std::string bytes;
    if (!ReadAll(file.fd, st.st_size, 0, &bytes) || !DecodeJournal(bytes, &dead.journal)) continue;
    dead.journal_path = path;
    dead.owner = st.st_uid;
    found[{static_cast<dev_t>(dead.journal.device), static_cast<ino_t>(dead.journal.inode)}] =
        std::move(dead);
  }
  return found;
}

std::mutex scans_mutex;
// What a reader has seen of journals: each folder's dead writers' journals, and the state places
// that may hold journals, each looked at again once it is older than kScanAge (a card read
// costs no more than its lock then, however many cards are read).
constexpr std::chrono::milliseconds kScanAge{1000};
struct FolderScan {
  DeadJournals journals;
  std::chrono::steady_clock::time_point at;
};
struct Scans {
  std::map<std::string, FolderScan> folders;
  std::vector<std::string> places;
  std::chrono::steady_clock::time_point places_at;
  bool places_known = false;
};
Scans* scans = nullptr;

std::vector<std::string> StatePlaces();
bool UsablePlace(const std::string& place, int* failed_errno);

// The dead writers' journals for the file (open as fd, its stat st) in the folder (ending in '/'),
// from that folder and the state places (looked at again when `fresh`: the reader has just waited
// for a writer, which may have died meanwhile). The old bytes the file is to be read as, when it
// is left torn under one of them; false otherwise.
bool TornCardsOldBytes(int fd, const struct stat& st, const std::string& folder, bool fresh,
                       std::string* old_bytes) {
  DeadJournal dead;
  bool any = false;
  bool in_state_place = false;
  {
    std::lock_guard<std::mutex> guard(scans_mutex);
    if (scans == nullptr) scans = new Scans();
    const auto now = std::chrono::steady_clock::now();
    if (!scans->places_known || fresh || now - scans->places_at > kScanAge) {
      scans->places.clear();
      for (const std::string& place : StatePlaces()) {
        if (UsablePlace(place, nullptr)) scans->places.push_back(place);
      }
      scans->places_at = now;
      scans->places_known = true;
    }
    std::vector<std::string> folders = {folder};
    folders.insert(folders.end(), scans->places.begin(), scans->places.end());
    for (const std::string& f : folders) {
      auto it = scans->folders.find(f);
      if (it == scans->folders.end() || fresh || now - it->second.at > kScanAge) {
        it = scans->folders.insert_or_assign(f, FolderScan{ScanJournals(f), now}).first;
      }
      auto j = it->second.journals.find({st.st_dev, st.st_ino});
      if (j != it->second.journals.end()) {
        dead = j->second;
        any = true;
        in_state_place = f != folder;
        break;
      }
    }
  }
  if (!any) return false;
  // Every check a rollback makes: the journal names this file, from its own folder or a state
  // place; root's journal stands only for this user's file; the file carries the journal's new
  // generation; and what it holds is a crash state of the rewrite, neither old nor new.
  // (The journal names the file by the name it was saved under, which may be another link of it.)
  const Journal& j = dead.journal;
  if (in_state_place != j.path.starts_with('/') || j.path.empty()) return false;
  if (!in_state_place && j.path.find('/') != std::string::npos) return false;
  struct stat named;
  if (SysLstat(in_state_place ? j.path : folder + j.path, &named) != 0 ||
      named.st_dev != st.st_dev || named.st_ino != st.st_ino) {
    return false;
  }
  if (dead.owner != SysGeteuid() && st.st_uid != SysGeteuid()) return false;
  uint64_t generation = 0;
  if (!ReadGeneration(fd, &generation) || j.new_generation == 0 || generation != j.new_generation) {
    return false;
  }
  if (static_cast<size_t>(st.st_size) > std::max(j.old_bytes.size(), j.new_bytes.size())) {
    return false;
  }
  std::string now;
  if (!ReadAll(fd, st.st_size, 0, &now) || now == j.old_bytes || now == j.new_bytes ||
      !IsCrashStateOf(now, j.old_bytes, j.new_bytes)) {
    return false;
  }
  *old_bytes = j.old_bytes;
  return true;
}

// Takes a shared lock on a file about to be read, waiting while a writer holds it and keeps
// changing it (error 70 when it stands still for the whole wait). True when it had to wait. Where
// the file system has no locks, the file is read without one, and that is named once.
bool LockForReading(int fd) {
  bool no_locks = false;
  const bool waited = LockWithinWait(fd, LOCK_SH, &no_locks);
  if (no_locks)
    NoticeOnce("no locks", "this file system has no locks: cards are read without them");
  return waited;
}

std::string WithSlash(std::string_view folder) {
  std::string out(folder.empty() ? "." : folder);
  if (!out.ends_with('/')) out += '/';
  return out;
}

// Makes the state folder (and the folders above it that are missing) for this user alone, each
// made durable in its parent, so that a journal in it survives a crash.
bool MakeStateFolder(const std::string& folder) {
  for (size_t slash = folder.find('/', 1); slash != std::string::npos;
       slash = folder.find('/', slash + 1)) {
    std::string part = folder.substr(0, slash);
    if (SysMkdir(part, 0700) == 0) {
      SyncFolder(part.substr(0, part.rfind('/') + 1));
    } else if (errno != EEXIST) {
      return false;
    }
  }
  return true;
}

// The places for journals of files whose folder takes no new file, in order (each ending in '/').
std::string state_root_for_testing;
std::vector<std::string> StatePlaces() {
  std::vector<std::string> places;
  std::string state = StateFolder();
  if (!state.empty()) places.push_back(state);
  std::string root = state_root_for_testing.empty() ? "/var/tmp/" : state_root_for_testing;
  places.push_back(root + "velloran-" + std::to_string(SysGeteuid()) + "/");
  return places;
}

// Whether a state place may hold journals: a folder (not a link to one) of this user's, that no
// one else may write (as ssh treats ~/.ssh), on a file system that keeps its files over a power
// cut (not tmpfs or ramfs).
bool UsablePlace(const std::string& place, int* failed_errno = nullptr) {
  std::string folder = place.substr(0, place.size() - 1);
  struct stat st;
  struct statfs fs;
  if (SysLstat(folder, &st) != 0 || (S_ISDIR(st.st_mode) && SysStatfs(folder, &fs) != 0)) {
    if (failed_errno != nullptr && errno != ENOENT) *failed_errno = errno;
    return false;
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != SysGeteuid() || (st.st_mode & 022) != 0) return false;
  return fs.f_type != TMPFS_MAGIC && fs.f_type != RAMFS_MAGIC;
}

bool IsStatePlace(const std::string& folder) {
  for (const std::string& place : StatePlaces()) {
    if (place == folder) return UsablePlace(place);
  }
  return false;
}

// The folder's absolute path, ending in '/'.
std::string AbsoluteFolder(const std::string& folder) {
  if (folder.starts_with('/')) return folder;
  char here[PATH_MAX];
  if (SysGetcwd(here, sizeof here) == nullptr) ThrowErrno(errno);
  std::string out(here);
  if (!out.ends_with('/')) out += '/';
  return out + folder;
}

// Rewrites the open, locked file in place through a journal (see ReplaceFileBytes). `folder` is
// the file's folder, ending in '/' or empty; `component` its name there.
void ReplaceInPlace(int fd, const struct stat& old_st, const std::string& folder,
                    const std::string& component, std::string_view data) {
  if (static_cast<uint64_t>(old_st.st_size) > kLargestInPlace || data.size() > kLargestInPlace) {
    ThrowErrno(EFBIG);
  }
  Journal j;
  j.device = old_st.st_dev;
  j.inode = old_st.st_ino;
  // The old bytes are needed to put them back; a file this user may not read is not rewritten.
  errno = 0;
  if (!ReadAll(fd, old_st.st_size, 0, &j.old_bytes)) {
    int error = errno;
    ThrowErrno(error == EBADF ? EACCES : (error != 0 ? error : EIO));
  }
  j.new_bytes.assign(data);
  // Where no generation can be kept, no journal could tell this save from a later one: refused
  // before anything is written.
  if (!ReadGeneration(fd, &j.old_generation)) {
    if (errno == ENOTSUP) throw RunTimeError{kPathFileAccessError, kWhyNoSaveMark};
    ThrowErrno(errno);
  }
  j.new_generation = NewGeneration(j.old_generation);

  SignalsHeld held;
  // The journal is its writer's alone, whatever the file's mode.
  constexpr mode_t kJournalMode = 0600;
  std::string journal_folder = folder;
  std::string journal_path;
  j.path = component;
  Fd journal(CreateLive(folder, kJournalSuffix, kJournalMode, &journal_path));
  if (journal.fd < 0) {
    if (errno != EACCES && errno != EPERM && errno != EROFS) ThrowErrno(errno);
    j.path = AbsoluteFolder(folder) + component;
    // The next place only where this one takes no journal; any other failure is the save's.
    auto takes_none = [](int error) {
      return error == EACCES || error == EPERM || error == EROFS || error == ENOENT ||
             error == ENOTDIR || error == EEXIST;
    };
    for (const std::string& place : StatePlaces()) {
      int failed = 0;
      if (!MakeStateFolder(place)) {
        if (!takes_none(errno)) ThrowErrno(errno);
        continue;
      }
      if (!UsablePlace(place, &failed)) {
        if (failed != 0) ThrowErrno(failed);
        continue;
      }
      journal.fd = CreateLive(place, kJournalSuffix, kJournalMode, &journal_path);
      if (journal.fd >= 0) {
        journal_folder = place;
        break;
      }
      if (!takes_none(errno)) ThrowErrno(errno);
    }
    if (journal.fd < 0) throw RunTimeError{kPathFileAccessError, kWhyNoJournalPlace};
  }
  // The journal, and its name in its folder, are on the disk before the file is touched; then the
  // file's new generation, synced, before its bytes.
  if (SysFchmod(journal.fd, kJournalMode) != 0 || !WriteAll(journal.fd, EncodeJournal(j), 0) ||
      SysFsync(journal.fd) != 0) {
    int error = errno;
    SysUnlink(journal_path);
    ThrowErrno(error);
  }
  SyncFolder(journal_folder);
  if (!WriteGeneration(fd, j.new_generation) || SysFsync(fd) != 0) {
    int error = errno;
    WriteGeneration(fd, j.old_generation);
    SysUnlink(journal_path);
    if (error == ENOTSUP) throw RunTimeError{kPathFileAccessError, kWhyNoSaveMark};
    ThrowErrno(error);
  }

  if (!WriteAll(fd, data, 0) ||
      (data.size() < j.old_bytes.size() &&
       SysFtruncate(fd, static_cast<off_t>(data.size())) != 0) ||
      SysFsync(fd) != 0) {
    int error = errno;
    // When even that fails, the journal stays: the next start or save puts the old bytes back.
    if (PutBack(fd, j.old_bytes)) {
      WriteGeneration(fd, j.old_generation);
      SysFsync(fd);
      SysUnlink(journal_path);
    }
    ThrowErrno(error);
  }
  SysUnlink(journal_path);
}

// Writes a new file (or one to take the old file's place) through a temporary renamed over the
// target; the temporary is already created (and locked) as temporary_fd. errno set on false.
bool WriteByRename(int temporary_fd, const std::string& temporary, const std::string& target,
                   const std::string& folder, std::string_view data) {
  Fd file(temporary_fd);
  int error = 0;
  if (!WriteAll(file.fd, data, 0) || SysFsync(file.fd) != 0) error = errno;
  if (error == 0 && SysRename(temporary, target) != 0) error = errno;
  if (error != 0) {
    SysUnlink(temporary);
    errno = error;
    return false;
  }
  file.Close();
  SyncFolder(folder);
  return true;
}
// The first c in [from, stop), or stop.
const char* Find(const char* from, const char* stop, char c) {
  const void* found = std::memchr(from, c, static_cast<size_t>(stop - from));
  return found == nullptr ? stop : static_cast<const char*>(found);
}

// The first byte in [from, stop) that is not NUL, or stop. A block of zeros (a sparse file, what a
// crash left) is skipped 64 bytes at a time.
const char* SkipNuls(const char* from, const char* stop) {
  constexpr size_t kBlock = 64;
  while (static_cast<size_t>(stop - from) >= kBlock) {
    uint64_t words[kBlock / 8];
    std::memcpy(words, from, kBlock);
    uint64_t any = 0;
    for (uint64_t word : words) any |= word;
    if (any != 0) break;
    from += kBlock;
  }
  while (from < stop && *from == '\0') ++from;
  return from;
}

}  // namespace

// --- Reading --------------------------------------------------------------------------------

struct TextReader::Impl {
  Fd file{-1};
  // Not cleared first: a reader of a small card file would spend more on zeroing the buffer than on
  // reading the file; only the bytes read are ever looked at.
  std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(kReadBufferSize);
  size_t pos = 0;
  size_t length = 0;
  bool ended = false;  // physical end or a byte 26

  off_t offset = 0;  // of the byte after the buffer
  off_t size_at_open = 0;
  // The last read came short at or past the length the file had when it was opened: it met the
  // end then, and another read would only say so again (a card file is read whole by one read).
  // A file system whose lengths say nothing (0, as /proc shows) is read until a read gives none.
  bool drained = false;

  // The bytes to read instead of the file's (a card left torn under a dead writer's journal).
  std::string substitute;
  bool substituted = false;
  size_t substitute_at = 0;

  // Refills an exhausted buffer; false at the physical end.
  bool Fill() {
    if (ended) return false;
    if (substituted) {
      size_t n = std::min(kReadBufferSize, substitute.size() - substitute_at);
      std::memcpy(buffer.get(), substitute.data() + substitute_at, n);
      substitute_at += n;
      pos = 0;
      length = n;
      if (n == 0) ended = true;
      return n > 0;
    }
    ssize_t n = drained ? 0 : SysRead(file.fd, buffer.get(), kReadBufferSize);
    if (n < 0) ThrowErrno(errno);
    pos = 0;
    length = static_cast<size_t>(n);
    offset += n;
    if (n == 0) ended = true;
    drained =
        static_cast<size_t>(n) < kReadBufferSize && size_at_open > 0 && offset >= size_at_open;
    return n > 0;
  }

  // Within a line that has just had a whole buffer of NULs, the NULs that follow are dropped too:
  // a hole of a sparse file (all NULs, never stored) is stepped over instead of read. Where the
  // file system cannot tell its holes, the NULs are read and skipped as any others.
  bool FillAfterNuls() {
    off_t data = SysLseek(file.fd, offset, SEEK_DATA);
    if (data >= offset) {
      offset = data;
    } else if (errno == ENXIO) {
      ended = true;  // nothing but a hole up to the end
      pos = length = 0;
      return false;
    }
    return Fill();
  }

  bool AtEnd() {
    if (ended) return true;
    if (pos == length && !Fill()) return true;
    if (buffer[pos] == kCtrlZ) ended = true;
    return ended;
  }

  std::string ReadLine() {
    if (AtEnd()) throw RunTimeError{kInputPastEnd};
    std::string line;
    while (!ended) {
      if (pos == length && !Fill()) break;
      // Each search is of the whole rest of the buffer at once (memchr, or 64 bytes at a time for
      // a run of NULs), never byte by byte.
      const char* from = buffer.get() + pos;
      const char* stop = buffer.get() + length;
      stop = Find(from, stop, '\r');
      stop = Find(from, stop, kCtrlZ);
      bool only_nuls = true;
      for (const char* piece = from;;) {
        const char* nul = Find(piece, stop, '\0');
        line.append(piece, static_cast<size_t>(nul - piece));
        if (nul != piece) only_nuls = false;
        if (nul == stop) break;
        piece = SkipNuls(nul, stop);
      }
      pos = static_cast<size_t>(stop - buffer.get());
      if (pos == length) {
        if (only_nuls) FillAfterNuls();
        continue;
      }
      char c = buffer[pos];
      if (c == kCtrlZ) {
        ended = true;
        break;
      }
      ++pos;  // the CR
      if (pos == length) Fill();
      if (pos < length && buffer[pos] == '\n') ++pos;
      break;
    }
    return line;
  }
};

TextReader::TextReader(std::string_view name, Lock lock) : impl_(std::make_unique<Impl>()) {
  SeenFile seen;
  std::string path = ResolveName(name, &seen);
  struct stat st;
  impl_->file.fd = OpenForReading(path, &seen, &st);
  impl_->size_at_open = st.st_size;
  if (lock == Lock::kNone) return;
  const bool waited = LockForReading(impl_->file.fd);
  if (SysFstat(impl_->file.fd, &st) != 0) ThrowErrno(errno);
  impl_->size_at_open = st.st_size;
  std::string folder, component;
  SplitPath(path, &folder, &component);
  std::string old_bytes;
  if (TornCardsOldBytes(impl_->file.fd, st, WithSlash(folder), waited, &old_bytes)) {
    NoticeOnce("torn " + path, path +
                                   " was left half written by an interrupted save: read as it "
                                   "was before that save");
    impl_->substitute = std::move(old_bytes);
    impl_->substituted = true;
  }
}

TextReader::~TextReader() = default;

bool TextReader::AtEnd() { return impl_->AtEnd(); }

std::string TextReader::ReadLine() { return impl_->ReadLine(); }

// --- Writing --------------------------------------------------------------------------------

void ReplaceTextFile(std::string_view name, const std::vector<std::string>& lines,
                     const std::function<void()>& under_lock) {
  ReplaceFileBytes(name, JoinLines(lines), under_lock);
}

void ReplaceFileBytes(std::string_view name, std::string_view data,
                      const std::function<void()>& under_lock) {
  ReplacePathBytes(ResolveName(name), data, under_lock);
}

void ReplacePathBytes(const std::string& target, std::string_view data,
                      const std::function<void()>& under_lock) {
  std::string folder, component;
  SplitPath(target, &folder, &component);
  // What an interrupted save left here is put right first, while no lock of ours is in its way.
  RemoveStaleTemporaries(FolderOrDot(folder));
  ReplaceSweptPathBytes(target, data, under_lock);
}

void ReplaceSweptPathBytes(const std::string& target, std::string_view data,
                           const std::function<void()>& under_lock) {
  std::string folder, component;
  SplitPath(target, &folder, &component);
  struct stat st;
  bool exists = SysLstat(target, &st) == 0;
  if (!exists && errno != ENOENT) ThrowErrno(errno);
  Fd old(-1);
  if (exists) {
    // Opening the old file for writing is the permission check that renaming would get past.
    // Read access too, to keep what it held in case it is rewritten in place.
    try {
      old.fd = OpenLocked(target, O_RDWR, &st, nullptr);
    } catch (const RunTimeError& e) {
      if (e.number == kFileNotFound || e.number == kPathNotFound) {
        exists = false;  // removed meanwhile: made anew below
      } else if (e.number != kPathFileAccessError || !S_ISREG(st.st_mode)) {
        throw;
      } else {
        old.fd = OpenLocked(target, O_WRONLY, &st, nullptr);
      }
    }
  }
  if (under_lock) under_lock();
  if (!exists || st.st_nlink == 1) {
    std::string temporary;
    Fd file(CreateLive(folder, kTemporarySuffix, 0666, &temporary));
    if (file.fd < 0) {
      // A folder that takes no new file can still have its old one rewritten.
      if (!exists || (errno != EACCES && errno != EPERM)) ThrowErrno(errno);
    } else if (!exists || CopyAttributes(old.fd, st, file.fd)) {
      SignalsHeld held;
      int fd = file.fd;
      file.fd = -1;
      if (!WriteByRename(fd, temporary, target, folder, data)) ThrowErrno(errno);
      return;
    } else {
      file.Close();
      SysUnlink(temporary);
    }
  }
  ReplaceInPlace(old.fd, st, folder, component, data);
}

LockedAppender::LockedAppender(std::string_view name) : path_(ResolveName(name)) {
  struct stat st;
  fd_ = OpenLocked(path_, O_RDWR | O_CREAT, &st, &created_);
}

LockedAppender::~LockedAppender() {
  if (fd_ < 0) return;
  // A file made for an append that never came is taken away again, still under the lock.
  struct stat st;
  if (created_ && !appended_ && SysFstat(fd_, &st) == 0 && st.st_size == 0 &&
      StillNamed(fd_, path_)) {
    SysUnlink(path_);
  }
  SysClose(fd_);
}

void LockedAppender::Append(const std::vector<std::string>& lines) {
  struct stat st;
  if (SysFstat(fd_, &st) != 0) ThrowErrno(errno);
  const off_t old_length = st.st_size;

  // The tail from the byte 26 on, which we overwrite, kept to put back if the append fails.
  off_t start = old_length;
  std::string tail;
  if (old_length > 0) {
    off_t window = std::min<off_t>(old_length, kCtrlZWindow);
    tail.resize(static_cast<size_t>(window));
    ssize_t n = SysPread(fd_, tail.data(), tail.size(), old_length - window);
    if (n < 0) ThrowErrno(errno);
    tail.resize(static_cast<size_t>(n));
    size_t ctrl_z = tail.find(kCtrlZ);
    if (ctrl_z == std::string::npos) {
      tail.clear();
    } else {
      start = old_length - window + static_cast<off_t>(ctrl_z);
      tail.erase(0, ctrl_z);
    }
  }

  std::string data = JoinLines(lines);
  // A file from another program whose last line has no line end would have the record's first
  // line joined onto it, shifting every later record by a line; its last line is ended first.
  if (start > 0) {
    char last[2] = {};
    off_t from = std::max<off_t>(0, start - 2);
    ssize_t n = SysPread(fd_, last, static_cast<size_t>(start - from), from);
    if (n < 0) ThrowErrno(errno);
    bool ended = (n >= 1 && last[n - 1] == '\r') || (n == 2 && last[0] == '\r' && last[1] == '\n');
    if (!ended) data.insert(0, "\r\n");
  }
  if (data.empty()) return;
  // A crash at any moment must show readers the old lines or all the new ones. A disk writes a
  // sector whole or not at all, so lines that land within one sector, with nothing after them to
  // cut, go in with one write. Otherwise in two steps: first the lines with a byte 26 for their
  // first byte (readers stop there, as they did at the old byte 26 or end), whatever followed the
  // old byte 26 cut off after them, and synced; then the first byte, synced. (The next append
  // starts at that byte 26 only when it lies within the last 128 bytes; a crash between the steps
  // of a longer append, such as an import's batch of records, leaves it further in, where the
  // index's one writer (index_file.h) finds it and rewrites the index whole.)
  const off_t end = start + static_cast<off_t>(data.size());
  const bool one_step = start / kSector == (end - 1) / kSector && end >= old_length;
  std::string first = data;
  if (!one_step) first[0] = kCtrlZ;
  SignalsHeld held;
  if (!WriteAll(fd_, first, start) || (end < old_length && SysFtruncate(fd_, end) != 0) ||
      SysFsync(fd_) != 0 ||
      (!one_step &&
       (!WriteAll(fd_, std::string_view(data).substr(0, 1), start) || SysFsync(fd_) != 0))) {
    int error = errno;
    if (!tail.empty()) WriteAll(fd_, tail, start);
    SysFtruncate(fd_, old_length);
    ThrowErrno(error);
  }
  appended_ = true;
  if (created_) {
    std::string folder, component;
    SplitPath(path_, &folder, &component);
    SyncFolder(folder);
  }
}

std::string LockedAppender::Contents(size_t limit) {
  struct stat st;
  if (SysFstat(fd_, &st) != 0) ThrowErrno(errno);
  if (static_cast<uint64_t>(st.st_size) > limit) throw RunTimeError{kOverflow};
  std::string data;
  errno = 0;
  if (!ReadAll(fd_, st.st_size, 0, &data) && errno != 0) ThrowErrno(errno);
  return data;
}

void LockedAppender::Rewrite(std::string_view data) {
  struct stat st;
  if (SysFstat(fd_, &st) != 0) ThrowErrno(errno);
  std::string folder, component;
  SplitPath(path_, &folder, &component);
  ReplaceInPlace(fd_, st, folder, component, data);
  appended_ = true;
}

long FileLength(std::string_view name) {
  struct stat st;
  return StatForReading(ResolveName(name), &st) ? static_cast<long>(st.st_size) : -1;
}

long WritableLength(std::string_view name) {
  std::string path = ResolveName(name);
  struct stat st;
  if (SysLstat(path, &st) != 0) {
    if (errno == ENOENT) return -1;
    ThrowErrno(errno);
  }
  Fd file(OpenForWriting(path, O_WRONLY, &st, nullptr));
  return static_cast<long>(st.st_size);
}

std::string ReadFileHead(const std::string& path, size_t limit, bool* more) {
  struct stat st;
  Fd file(OpenForReading(path, nullptr, &st));
  std::string data(limit + 1, '\0');
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = SysRead(file.fd, data.data() + done, data.size() - done);
    if (n < 0) ThrowErrno(errno);
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  data.resize(done);
  *more = data.size() > limit;
  if (*more) data.resize(limit);
  return data;
}

void RemoveStaleTemporaries(std::string_view folder) {
  SweepFolder(WithSlash(folder));
  for (const std::string& place : StatePlaces()) {
    if (UsablePlace(place)) SweepFolder(place);
  }
}

void SetJournalNotice(void (*notice)(std::string_view message)) { journal_notice = notice; }

void SetStateRootForTesting(const std::string& root) { state_root_for_testing = root; }

void ForgetJournalsSeenForTesting() {
  {
    std::lock_guard<std::mutex> guard(scans_mutex);
    delete scans;
    scans = nullptr;
  }
  std::lock_guard<std::mutex> guard(notice_mutex);
  delete noticed;
  noticed = nullptr;
}

std::string TemporaryName(int writer, int n) {
  return std::string(kTemporaryPrefix) + std::to_string(writer) + "-" + std::to_string(n) +
         std::string(kTemporarySuffix);
}

std::string StateFolder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && state[0] == '/') return WithSlash(state) + "velloran/";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return WithSlash(home) + ".local/state/velloran/";
  return "";
}
// --- For a batch of replacements (files/batch_replace.cc) -----------------------------------

int CreateLiveTemporary(const std::string& folder, std::string* path) {
  return CreateLive(folder, kTemporarySuffix, 0666, path);
}

int OpenLockedForWriting(const std::string& path, struct stat* st) {
  return OpenLocked(path, O_WRONLY, st, nullptr);
}

bool WriteWhole(int fd, std::string_view data) { return WriteAll(fd, data, 0); }

bool GiveAttributes(int old_fd, const struct stat& old, int new_fd) {
  return CopyAttributes(old_fd, old, new_fd);
}

void WithSignalsHeld(const std::function<void()>& work) {
  SignalsHeld held;
  work();
}

// --- For the index's one writer (files/index_file.h) -----------------------------------------

bool JournalLeftFor(const std::string& path) {
  struct stat target;
  if (SysStat(path, &target) != 0) return false;
  // Only a journal of the file's current save can mean the file is torn: one whose new generation
  // the file no longer carries was undone or saved over since, and stops nothing.
  uint64_t generation = 0;
  {
    Fd file(SysOpen(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK));
    if (file.fd < 0 || !ReadGeneration(file.fd, &generation)) return false;
  }
  if (generation == 0) return false;
  std::string folder, component;
  SplitPath(path, &folder, &component);
  std::vector<std::string> places = {WithSlash(FolderOrDot(folder))};
  for (const std::string& place : StatePlaces()) places.push_back(place);
  for (const std::string& place : places) {
    DIR* dir = SysOpendir(place);
    if (dir == nullptr) continue;
    std::vector<std::string> journals;
    while (dirent* entry = SysReaddir(dir)) {
      if (LeftoverKind(entry->d_name) == Leftover::kJournal) journals.emplace_back(entry->d_name);
    }
    SysClosedir(dir);
    for (const std::string& name : journals) {
      Fd file(SysOpen(place + name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK));
      struct stat st;
      if (file.fd < 0 || SysFstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) continue;
      // The head alone, checked against the journal's size: nothing more is read.
      char head[kJournalHead];
      ssize_t got = SysPread(file.fd, head, sizeof head, 0);
      Journal j;
      uint64_t numbers[kJournalNumbers];
      if (got < 0 || !DecodeJournalHead(std::string_view(head, static_cast<size_t>(got)),
                                        static_cast<uint64_t>(st.st_size), &j, numbers)) {
        continue;
      }
      if (j.device == target.st_dev && j.inode == target.st_ino && j.new_generation == generation) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace velloran::files

namespace velloran::files::internal {

int OpenForReading(const std::string& path, struct stat* st) {
  return files::OpenForReading(path, nullptr, st);
}
int CreateLive(const std::string& folder, std::string_view suffix, mode_t mode, std::string* path) {
  return files::CreateLive(folder, suffix, mode, path);
}
bool WriteAll(int fd, std::string_view data, off_t offset) {
  return files::WriteAll(fd, data, offset);
}
void SyncFolder(const std::string& folder) { files::SyncFolder(folder); }
bool StillNamed(int fd, const std::string& path) { return files::StillNamed(fd, path); }
bool ReadAll(int fd, off_t size, std::string* data) { return files::ReadAll(fd, size, 0, data); }
int NamedState(int fd, const std::string& path) {
  switch (files::NamedAs(fd, path)) {
    case files::Named::kYes:
      return 1;
    case files::Named::kNo:
      return 0;
    case files::Named::kUnknown:
      break;
  }
  return -1;
}

SignalsHeld::SignalsHeld() {
  sigset_t all;
  sigfillset(&all);
  for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT}) {
    sigdelset(&all, signal);
  }
  sigprocmask(SIG_BLOCK, &all, &old_);
}
SignalsHeld::~SignalsHeld() { sigprocmask(SIG_SETMASK, &old_, nullptr); }

}  // namespace velloran::files::internal

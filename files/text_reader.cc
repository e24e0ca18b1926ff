// Reading: text files line by line by the program's rules (TextReader), a card's reader beside
// an interrupted save (the shared lock, and a card left torn under a dead writer's journal read
// as it was before that save), a file's length and head by the reading rules.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/run_time_error.h"
#include "files/dos_names.h"
#include "files/file_internals.h"
#include "files/journal.h"
#include "files/syscalls.h"
#include "files/text_file.h"

namespace velloran::files {
namespace {

using internal::DecodeJournal;
using internal::DecodeJournalHead;
using internal::IsCrashStateOf;
using internal::Journal;
using internal::JournalIsOurs;
using internal::kCtrlZ;
using internal::kJournalHead;
using internal::kJournalNumbers;
using internal::kLargestJournal;
using internal::Leftover;
using internal::LeftoversIn;
using internal::LockWithinWait;
using internal::NoticeOnce;
using internal::OpenForReading;
using internal::ReadAll;
using internal::ReadGeneration;
using internal::StatePlaces;
using internal::StatForReading;
using internal::UsablePlace;
using internal::WithSlash;

constexpr size_t kReadBufferSize = size_t{64} * 1024;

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
  for (const auto& [name, kind] : LeftoversIn(folder)) {
    if (kind != Leftover::kJournal) continue;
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

long FileLength(std::string_view name) {
  struct stat st;
  return StatForReading(ResolveName(name), &st) ? static_cast<long>(st.st_size) : -1;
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

void ForgetJournalsSeenForTesting() {
  {
    std::lock_guard<std::mutex> guard(scans_mutex);
    delete scans;
    scans = nullptr;
  }
  internal::ForgetNoticesForTesting();
}

}  // namespace velloran::files

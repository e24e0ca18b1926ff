// Sweeping: what interrupted saves left (temporaries and journals no live writer holds) put right
// and removed, in a file's folder and the state places (RemoveStaleTemporaries); and the journal
// a sweep had to leave that stops the index's writer (JournalLeftFor, index_file.h).
#include <fcntl.h>
#include <sys/file.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "files/dos_names.h"
#include "files/file_internals.h"
#include "files/index_file.h"
#include "files/journal.h"
#include "files/syscalls.h"
#include "files/text_file.h"

namespace velloran::files {
namespace {

using internal::DecodeJournal;
using internal::DecodeJournalHead;
using internal::IsCrashStateOf;
using internal::IsStatePlace;
using internal::Journal;
using internal::JournalIsOurs;
using internal::kJournalHead;
using internal::kJournalNumbers;
using internal::kLargestJournal;
using internal::kOldJournalMagic;
using internal::Leftover;
using internal::LeftoversIn;
using internal::Notice;
using internal::PutBack;
using internal::ReadAll;
using internal::ReadGeneration;
using internal::StatePlaces;
using internal::StillNamed;
using internal::UsablePlace;
using internal::WithSlash;
using internal::WriteGeneration;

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
  for (const auto& [name, kind] : LeftoversIn(folder)) {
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

}  // namespace

void RemoveStaleTemporaries(std::string_view folder) {
  SweepFolder(WithSlash(folder));
  for (const std::string& place : StatePlaces()) {
    if (UsablePlace(place)) SweepFolder(place);
  }
}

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
    for (const auto& [name, kind] : LeftoversIn(place)) {
      if (kind != Leftover::kJournal) continue;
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

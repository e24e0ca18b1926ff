// Replacing: a file replaced whole by its new bytes (ReplaceFileBytes and the rest), by a
// temporary renamed over it where the old file's attributes can be given to a new one, otherwise
// rewritten in place through a rollback journal (journal.h) that the next sweep rolls back after a
// crash; and the primitives a batch of replacements shares (file_primitives.h).
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base/run_time_error.h"
#include "files/dos_names.h"
#include "files/file_internals.h"
#include "files/file_primitives.h"
#include "files/journal.h"
#include "files/syscalls.h"
#include "files/text_file.h"

namespace velloran::files {
namespace {

using internal::CopyAttributes;
using internal::CreateLive;
using internal::EncodeJournal;
using internal::JoinLines;
using internal::Journal;
using internal::kLargestInPlace;
using internal::MakeStateFolder;
using internal::OpenForWriting;
using internal::OpenLocked;
using internal::PutBack;
using internal::ReadAll;
using internal::ReadGeneration;
using internal::ReplaceInPlace;
using internal::SignalsHeld;
using internal::StatePlaces;
using internal::SyncFolder;
using internal::UsablePlace;
using internal::WriteAll;
using internal::WriteGeneration;

// A fresh generation, never 0 and never the one before.
uint64_t NewGeneration(uint64_t before) {
  static std::random_device device;
  for (;;) {
    uint64_t n = (uint64_t{device()} << 32) ^ device();
    if (n != 0 && n != before) return n;
  }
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

}  // namespace

namespace internal {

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

}  // namespace internal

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

// --- For a batch of replacements (files/batch_replace.cc) -----------------------------------

int CreateLiveTemporary(const std::string& folder, std::string* path) {
  return CreateLive(folder, kTemporarySuffix, 0666, path);
}

int OpenLockedForWriting(const std::string& path, struct stat* st) {
  return OpenLocked(path, O_WRONLY, st, nullptr);
}

bool WriteWhole(int fd, std::string_view data) { return WriteAll(fd, data, 0); }

void WithSignalsHeld(const std::function<void()>& work) {
  SignalsHeld held;
  work();
}

}  // namespace velloran::files

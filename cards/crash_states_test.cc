// Every state a crash can leave a save in. A file system in memory stands behind the file layer's
// system-call table and keeps, file by file, what has been fsync'd apart from what has only been
// written, and the folder's entries apart from the entry changes that no fsync of the folder has
// made durable yet (LevelDB's fault_injection_test.cc, which drops unsynced data, is the model;
// the crash states are those the ALICE study of applications on file systems considers).
//
// A save (FileExistsForWriting, then StoreCard) is run once with a snapshot after each of its
// system calls. For each snapshot, each number of unsynced entry changes that reached the disk (in
// order), and each choice of the unsynced writes of the card file and of its rollback journal that
// reached the disk (any of them, in order, and each one also torn: only its first sectors kept),
// the next start is run on what the crash left, and the state is checked:
// - the card file is the old card or the new one, whole, by rename and in place alike (a card with
//   two links, another user's card, a folder that takes no new file, whose journal goes to the
//   state folder); the other link holds the same;
// - the next start removes the save's temporary and journal, and nothing else;
// - CARDS.IDX shows its readers the old records or the old ones and the new one, and the next
//   append to it gives exactly the file the next append to the old or the new index gives, so no
//   stray byte is left in it;
// - once the save has returned, the new card and the new record survive any crash.
// A batch of an import (StoreCards, three cards: by rename, new, in place) is enumerated the same
// way, every file's unsynced writes chosen at once: each card old or new, whole, and the index old,
// or new only when every card it names is new.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/run_time_error.h"
#include "base/text.h"
#include "cards/card_batch.h"
#include "cards/card_files.h"
#include "cards/card_record.h"
#include "cards/file_helpers.h"
#include "cards/index_file.h"
#include "cards/recovery.h"
#include "files/syscalls.h"
#include "files/text_file.h"
#include "files/whole_file.h"

namespace velloran::cards {
namespace {

// --- The file system in memory -------------------------------------------------------------------

struct Change {  // a write or a truncation not yet fsync'd
  bool truncate;
  off_t offset;  // the new length, for a truncation
  std::string bytes;
};

struct MemoryFile {
  std::string data;     // what reads see now
  std::string durable;  // what a crash keeps for sure
  std::vector<Change> unsynced;
  mode_t mode = 0640;
  uid_t uid = 1000;
  gid_t gid = 100;
  // Extended attributes: what reads see now, and what an fsync of the file has made durable.
  std::map<std::string, std::string> attributes, durable_attributes;
};

// A link (from empty), a rename, or an unlink (to empty), not yet made durable.
struct NameChange {
  std::string from, to;
  int file;
};

constexpr int kFolder = 0;  // any folder

// Names are whole paths: "FIRE.CRD" in the card folder (which is also "/cards"), and the state
// folder's journals under "/state/velloran/".
struct MemoryDisk {
  std::map<int, MemoryFile> files;
  std::map<std::string, int> names;          // what lookups see now
  std::map<std::string, int> durable_names;  // what a crash keeps for sure
  std::vector<NameChange> unsynced_names;
  std::set<std::string> folders = {"", "/state"};
  std::set<int> locked_elsewhere;  // files a live writer of another process holds a lock on
  int next_file = 1;
  bool folder_takes_new_files = true;
  uid_t euid = 1000;
  pid_t pid = 4242;
};

void Apply(const NameChange& change, std::map<std::string, int>* names) {
  if (!change.from.empty()) names->erase(change.from);
  if (!change.to.empty()) (*names)[change.to] = change.file;
}

void Apply(const Change& change, std::string* data) {
  if (change.truncate) {
    data->resize(static_cast<size_t>(change.offset), '\0');
    return;
  }
  size_t end = static_cast<size_t>(change.offset) + change.bytes.size();
  if (data->size() < end) data->resize(end, '\0');
  data->replace(static_cast<size_t>(change.offset), change.bytes.size(), change.bytes);
}

struct OpenFile {
  int file;
  std::string folder;  // for a folder
  off_t offset = 0;
};

struct MemoryFolder {
  std::vector<std::string> entries;
  size_t next = 0;
  dirent entry{};
};

MemoryDisk* disk = nullptr;
std::map<int, OpenFile> open_files;
std::map<int, int> locks;  // file -> the descriptor holding its lock
int next_fd = 100;

constexpr std::string_view kCardFolder = "/cards";

// "FIRE.CRD", "./FIRE.CRD", "/cards/FIRE.CRD" -> "FIRE.CRD"; ".", "./", "" -> "" (the card
// folder); "/state/velloran/" -> "/state/velloran".
std::string Clean(std::string path) {
  if (path == kCardFolder) {
    path.clear();
  } else if (path.starts_with(std::string(kCardFolder) + "/")) {
    path.erase(0, kCardFolder.size() + 1);
  }
  while (path.starts_with("./")) path.erase(0, 2);
  if (path == ".") path.clear();
  while (path.size() > 1 && path.ends_with('/')) path.pop_back();
  return path;
}

std::string FolderOf(const std::string& name) {
  size_t slash = name.rfind('/');
  return slash == std::string::npos ? "" : name.substr(0, slash);
}

int Fail(int error) {
  errno = error;
  return -1;
}

void Fill(int file, struct stat* st) {
  *st = {};
  st->st_dev = 1;
  st->st_ino = static_cast<ino_t>(file);
  if (file == kFolder) {
    st->st_mode = S_IFDIR | 0755;
    st->st_nlink = 2;
    st->st_uid = disk->euid;
    return;
  }
  const MemoryFile& f = disk->files.at(file);
  st->st_mode = S_IFREG | f.mode;
  st->st_size = static_cast<off_t>(f.data.size());
  st->st_uid = f.uid;
  st->st_gid = f.gid;
  for (const auto& [name, n] : disk->names) st->st_nlink += n == file ? 1 : 0;
}

int Lookup(const char* path, struct stat* st) {
  std::string name = Clean(path);
  if (disk->folders.contains(name)) {
    Fill(kFolder, st);
    return 0;
  }
  auto it = disk->names.find(name);
  if (it == disk->names.end()) return Fail(ENOENT);
  Fill(it->second, st);
  return 0;
}

int MemOpen(const char* path, int flags, mode_t mode) {
  std::string name = Clean(path);
  int file = kFolder;
  if (disk->folders.contains(name)) {
    if ((flags & O_ACCMODE) != O_RDONLY) return Fail(EISDIR);
  } else if (!disk->folders.contains(FolderOf(name))) {
    return Fail(ENOENT);
  } else if (auto it = disk->names.find(name); it != disk->names.end()) {
    if ((flags & O_CREAT) && (flags & O_EXCL)) return Fail(EEXIST);
    file = it->second;
  } else {
    if (!(flags & O_CREAT)) return Fail(ENOENT);
    if (FolderOf(name).empty() && !disk->folder_takes_new_files) return Fail(EACCES);
    file = disk->next_file++;
    disk->files[file].mode = mode & 0644;
    disk->files[file].uid = disk->euid;
    disk->names[name] = file;
    disk->unsynced_names.push_back({"", name, file});
  }
  open_files[next_fd] = {file, file == kFolder ? name : ""};
  return next_fd++;
}

int MemClose(int fd) {
  auto it = open_files.find(fd);
  if (it == open_files.end()) return Fail(EBADF);
  if (auto lock = locks.find(it->second.file); lock != locks.end() && lock->second == fd) {
    locks.erase(lock);
  }
  open_files.erase(it);
  return 0;
}

MemoryFile& FileOf(int fd) { return disk->files.at(open_files.at(fd).file); }

ssize_t MemPread(int fd, void* data, size_t size, off_t offset) {
  const std::string& bytes = FileOf(fd).data;
  if (static_cast<size_t>(offset) >= bytes.size()) return 0;
  size_t n = std::min(size, bytes.size() - static_cast<size_t>(offset));
  std::memcpy(data, bytes.data() + offset, n);
  return static_cast<ssize_t>(n);
}

ssize_t MemRead(int fd, void* data, size_t size) {
  ssize_t n = MemPread(fd, data, size, open_files.at(fd).offset);
  open_files.at(fd).offset += n;
  return n;
}

ssize_t MemPwrite(int fd, const void* data, size_t size, off_t offset) {
  MemoryFile& f = FileOf(fd);
  Change change{false, offset, std::string(static_cast<const char*>(data), size)};
  Apply(change, &f.data);
  f.unsynced.push_back(change);
  return static_cast<ssize_t>(size);
}

int MemFtruncate(int fd, off_t length) {
  MemoryFile& f = FileOf(fd);
  Change change{true, length, ""};
  Apply(change, &f.data);
  f.unsynced.push_back(change);
  return 0;
}

// A folder's fsync makes the entry changes in that folder durable, in order.
int MemFsync(int fd) {
  const OpenFile& open = open_files.at(fd);
  if (open.file == kFolder) {
    std::vector<NameChange> rest;
    for (const NameChange& change : disk->unsynced_names) {
      if (FolderOf(change.from.empty() ? change.to : change.from) == open.folder) {
        Apply(change, &disk->durable_names);
      } else {
        rest.push_back(change);
      }
    }
    disk->unsynced_names = rest;
  } else {
    MemoryFile& f = FileOf(fd);
    f.durable = f.data;
    f.unsynced.clear();
    f.durable_attributes = f.attributes;
  }
  return 0;
}

// The whole disk's data made durable (its names are synced folder by folder).
int MemSyncfs(int) {
  for (auto& [n, f] : disk->files) {
    f.durable = f.data;
    f.unsynced.clear();
  }
  return 0;
}

int MemFstat(int fd, struct stat* st) {
  Fill(open_files.at(fd).file, st);
  return 0;
}

DIR* MemOpendir(const char* path) {
  std::string folder_name = Clean(path);
  if (!disk->folders.contains(folder_name)) {
    errno = ENOENT;
    return nullptr;
  }
  auto* folder = new MemoryFolder;
  folder->entries = {".", ".."};
  for (const auto& [name, file] : disk->names) {
    if (FolderOf(name) == folder_name) {
      folder->entries.push_back(folder_name.empty() ? name : name.substr(folder_name.size() + 1));
    }
  }
  return reinterpret_cast<DIR*>(folder);
}

dirent* MemReaddir(DIR* dir) {
  auto* folder = reinterpret_cast<MemoryFolder*>(dir);
  if (folder->next == folder->entries.size()) return nullptr;
  std::strncpy(folder->entry.d_name, folder->entries[folder->next++].c_str(),
               sizeof folder->entry.d_name - 1);
  return &folder->entry;
}

int MemClosedir(DIR* dir) {
  delete reinterpret_cast<MemoryFolder*>(dir);
  return 0;
}

int MemFchmod(int fd, mode_t mode) {
  FileOf(fd).mode = mode;
  return 0;
}

int MemRename(const char* from_path, const char* to_path) {
  std::string from = Clean(from_path), to = Clean(to_path);
  auto it = disk->names.find(from);
  if (it == disk->names.end()) return Fail(ENOENT);
  NameChange change{from, to, it->second};
  Apply(change, &disk->names);
  disk->unsynced_names.push_back(change);
  return 0;
}

// The rename that never replaces, and the hard link a file system without it names a new file by.
int MemRenameat2(int, const char* from_path, int, const char* to_path, unsigned flags) {
  if ((flags & RENAME_NOREPLACE) && disk->names.contains(Clean(to_path))) return Fail(EEXIST);
  return MemRename(from_path, to_path);
}

int MemLink(const char* from_path, const char* to_path) {
  std::string from = Clean(from_path), to = Clean(to_path);
  auto it = disk->names.find(from);
  if (it == disk->names.end()) return Fail(ENOENT);
  if (disk->names.contains(to)) return Fail(EEXIST);
  NameChange change{"", to, it->second};
  Apply(change, &disk->names);
  disk->unsynced_names.push_back(change);
  return 0;
}

int MemUnlink(const char* path) {
  std::string name = Clean(path);
  auto it = disk->names.find(name);
  if (it == disk->names.end()) return Fail(ENOENT);
  NameChange change{name, "", it->second};
  Apply(change, &disk->names);
  disk->unsynced_names.push_back(change);
  return 0;
}

int MemFlock(int fd, int operation) {
  const int file = open_files.at(fd).file;
  if (operation & LOCK_UN) {
    if (locks.contains(file) && locks[file] == fd) locks.erase(file);
    return 0;
  }
  if (disk->locked_elsewhere.contains(file)) return Fail(EWOULDBLOCK);
  if (auto it = locks.find(file); it != locks.end() && it->second != fd) return Fail(EWOULDBLOCK);
  locks[file] = fd;
  return 0;
}
off_t MemLseek(int fd, off_t offset, int whence) {
  // No holes here: data is wherever the file has bytes.
  if (whence != SEEK_DATA) return Fail(EINVAL);
  if (static_cast<size_t>(offset) >= FileOf(fd).data.size()) return Fail(ENXIO);
  open_files.at(fd).offset = offset;
  return offset;
}
// Another user's file cannot be given to this one's name; files here carry no extended attributes.
int MemFchown(int fd, uid_t owner, gid_t group) {
  MemoryFile& f = FileOf(fd);
  if (disk->euid != 0 && owner != static_cast<uid_t>(-1) && owner != disk->euid) {
    return Fail(EPERM);
  }
  if (owner != static_cast<uid_t>(-1)) f.uid = owner;
  if (group != static_cast<gid_t>(-1)) f.gid = group;
  return 0;
}
ssize_t MemFlistxattr(int fd, char* list, size_t size) {
  std::string names;
  for (const auto& [name, value] : FileOf(fd).attributes) names += name + '\0';
  if (size == 0) return static_cast<ssize_t>(names.size());
  if (size < names.size()) return Fail(ERANGE);
  std::memcpy(list, names.data(), names.size());
  return static_cast<ssize_t>(names.size());
}
ssize_t MemFgetxattr(int fd, const char* name, void* value, size_t size) {
  const auto& attributes = FileOf(fd).attributes;
  auto it = attributes.find(name);
  if (it == attributes.end()) return Fail(ENODATA);
  if (size == 0) return static_cast<ssize_t>(it->second.size());
  if (size < it->second.size()) return Fail(ERANGE);
  std::memcpy(value, it->second.data(), it->second.size());
  return static_cast<ssize_t>(it->second.size());
}
int MemFsetxattr(int fd, const char* name, const void* value, size_t size, int) {
  FileOf(fd).attributes[name] = std::string(static_cast<const char*>(value), size);
  return 0;
}
int MemFremovexattr(int fd, const char* name) {
  return FileOf(fd).attributes.erase(name) == 1 ? 0 : Fail(ENODATA);
}
// Every folder here keeps its files over a power cut.
int MemStatfs(const char*, struct statfs* fs) {
  *fs = {};
  fs->f_type = 0xEF53;  // ext4
  return 0;
}
int MemMkdir(const char* path, mode_t) {
  std::string name = Clean(path);
  if (disk->folders.contains(name) || disk->names.contains(name)) return Fail(EEXIST);
  if (!disk->folders.contains(FolderOf(name))) return Fail(ENOENT);
  disk->folders.insert(name);
  return 0;
}
int MemFaccessat(int, const char* path, int, int) {
  struct stat st;
  return Lookup(path, &st);
}
char* MemGetcwd(char* buffer, size_t size) {
  std::strncpy(buffer, std::string(kCardFolder).c_str(), size);
  return buffer;
}
pid_t MemGetpid() { return disk->pid; }
uid_t MemGeteuid() { return disk->euid; }

constexpr files::Syscalls kMemory = {
    .open = MemOpen,
    .close = MemClose,
    .read = MemRead,
    .pread = MemPread,
    .pwrite = MemPwrite,
    .fstat = MemFstat,
    .lstat = Lookup,
    .stat = Lookup,
    .opendir = MemOpendir,
    .readdir = MemReaddir,
    .closedir = MemClosedir,
    .fchmod = MemFchmod,
    .fsync = MemFsync,
    .fdatasync = MemFsync,
    .syncfs = MemSyncfs,
    .rename = MemRename,
    .renameat2 = MemRenameat2,
    .link = MemLink,
    .unlink = MemUnlink,
    .ftruncate = MemFtruncate,
    .flock = MemFlock,
    .lseek = MemLseek,
    .fchown = MemFchown,
    .flistxattr = MemFlistxattr,
    .fgetxattr = MemFgetxattr,
    .fsetxattr = MemFsetxattr,
    .fremovexattr = MemFremovexattr,
    .mkdir = MemMkdir,
    .statfs = MemStatfs,
    .faccessat = MemFaccessat,
    .getcwd = MemGetcwd,
    .getpid = MemGetpid,
    .geteuid = MemGeteuid,
};

std::vector<MemoryDisk>* snapshots = nullptr;

void TakeSnapshot(files::CallKind) {
  if (snapshots != nullptr) snapshots->push_back(*disk);
}

// Puts the disk behind the file layer for the life of the object.
struct OnDisk {
  explicit OnDisk(MemoryDisk* d) {
    disk = d;
    open_files.clear();
    locks.clear();
    files::SyscallsForTesting() = kMemory;
  }
  ~OnDisk() {
    files::ResetSyscallsForTesting();
    files::SetCallObserverForTesting(nullptr);
    snapshots = nullptr;
    disk = nullptr;
  }
};

// --- The states a crash can leave ---------------------------------------------------------------

// A disk writes a sector whole or not at all; a write across sectors can be kept in part.
constexpr off_t kSector = 512;

// Every content a crash can leave in a file: its durable bytes with any of its unsynced changes
// applied in order, and each applied write also cut at each sector boundary within it.
std::vector<std::string> CrashContents(const MemoryFile& f) {
  const size_t n = f.unsynced.size();
  // The durable bytes with the changes in `mask` applied, the one numbered `torn` cut to `kept`.
  auto apply = [&](unsigned mask, size_t torn, size_t kept) {
    std::string data = f.durable;
    for (size_t i = 0; i < n; ++i) {
      if (!(mask & (1u << i))) continue;
      Change change = f.unsynced[i];
      if (i == torn) change.bytes.resize(kept);
      Apply(change, &data);
    }
    return data;
  };
  std::vector<std::string> contents;
  for (unsigned mask = 0; mask < (1u << n); ++mask) {
    contents.push_back(apply(mask, n, 0));
    for (size_t torn = 0; torn < n; ++torn) {
      if (!(mask & (1u << torn)) || f.unsynced[torn].truncate) continue;
      const Change& write = f.unsynced[torn];
      for (size_t kept = 1; kept < write.bytes.size(); ++kept) {
        if ((write.offset + static_cast<off_t>(kept)) % kSector == 0)
          contents.push_back(apply(mask, torn, kept));
      }
    }
  }
  return contents;
}

// A disk as a crash leaves it: these names, every file's durable bytes, nothing unsynced, no lock
// held, and the program started again with a new pid.
MemoryDisk AfterCrash(const MemoryDisk& at, const std::map<std::string, int>& names) {
  MemoryDisk d = at;
  d.names = d.durable_names = names;
  d.unsynced_names.clear();
  for (auto& [n, f] : d.files) {
    f.data = f.durable;
    f.unsynced.clear();
    f.attributes = f.durable_attributes;
  }
  d.pid = at.pid + 1;
  return d;
}

std::string Content(const MemoryDisk& d, const std::string& name) {
  auto it = d.names.find(name);
  return it == d.names.end() ? "" : d.files.at(it->second).data;
}

std::string ReadersView(const std::string& bytes) { return bytes.substr(0, bytes.find('\x1a')); }

const std::vector<std::string> kNextRecord = {"NEXT.CRD", "Next"};

// CARDS.IDX after the next save's append to this disk.
std::string AfterNextAppend(MemoryDisk d) {
  OnDisk on(&d);
  {
    files::LockedAppender appender("cards.idx");
    appender.Append(kNextRecord);
  }
  return Content(d, "CARDS.IDX");
}

bool IsLeftover(const std::string& name) {
  std::string component = name.substr(name.rfind('/') + 1);
  return component.starts_with(files::kTemporaryPrefix);
}

struct Scenario {
  const char* what;
  MemoryDisk disk;
  bool in_place;                // whether the card is rewritten in place
  bool index_in_place = false;  // whether the index is (its record replaced, not appended)
};

// A card of almost two sectors, so that its writes can be torn.
CardRecord NewCard() {
  CardRecord record = NewCardRecord();
  record.slot(3) = "S";
  record.slot(1) = "Goblin King";
  record.slot(2) = "2rr";
  record.slot(4) = "Goblin";
  record.slot(5) = "2";
  record.slot(6) = "1";
  for (int n = kFirstTextSlot; n <= kLastTextSlot; ++n) {
    record.slot(n) = std::string(70, static_cast<char>('a' + n - kFirstTextSlot));
  }
  record.slot(kFileNameSlot) = "fire.crd";
  return record;
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

void Put(MemoryDisk* d, const std::string& name, const std::string& bytes, uid_t uid = 1000) {
  int file = d->next_file++;
  d->files[file] = {bytes, bytes, {}, 0640, uid, 100};
  d->names[name] = d->durable_names[name] = file;
}

std::vector<Scenario> Scenarios() {
  const std::string old_card = Lines({"L", "Old Forest", "", "Tap for green."});
  const std::string old_index = Lines({"OLD.CRD", "Old Forest            - Land"});
  std::vector<Scenario> scenarios;
  {
    Scenario s{"replace by rename, index appended at its end", {}, false};
    Put(&s.disk, "FIRE.CRD", old_card);
    Put(&s.disk, "CARDS.IDX", old_index);
    scenarios.push_back(s);
  }
  {
    Scenario s{"replace by rename, index record across a sector boundary", {}, false};
    Put(&s.disk, "FIRE.CRD", old_card);
    Put(&s.disk, "CARDS.IDX", old_index + Lines({"PAD.CRD", std::string(440, 'p')}));
    scenarios.push_back(s);
  }
  {
    Scenario s{"a new card and a new index", {}, false};
    scenarios.push_back(s);
  }
  {
    Scenario s{"replace by rename, the card's records replaced: the index rewritten in place",
               {},
               false,
               true};
    Put(&s.disk, "FIRE.CRD", old_card);
    Put(&s.disk, "CARDS.IDX",
        Lines({"fire.crd", "Old Forest            - Land"}) + old_index +
            Lines({"FIRE.CRD", std::string(500, 'p')}));
    scenarios.push_back(s);
  }
  {
    Scenario s{"in place: two links; index from elsewhere ending in byte 26 and padding", {}, true};
    Put(&s.disk, "FIRE.CRD", old_card);
    s.disk.names["COPY.CRD"] = s.disk.durable_names["COPY.CRD"] = s.disk.names["FIRE.CRD"];
    Put(&s.disk, "CARDS.IDX", old_index + "\x1a" + std::string(90, 'p'));
    scenarios.push_back(s);
  }
  {
    Scenario s{
        "in place, journal in the state folder: a folder that takes no new file; index "
        "without a last line end",
        {},
        true};
    Put(&s.disk, "FIRE.CRD", old_card);
    Put(&s.disk, "CARDS.IDX", old_index + "LAST.CRD");
    s.disk.folder_takes_new_files = false;
    scenarios.push_back(s);
  }
  {
    Scenario s{"in place: a longer card owned by another user", {}, true};
    Put(&s.disk, "FIRE.CRD", old_card + Lines(std::vector<std::string>(16, std::string(70, 'z'))),
        0);
    Put(&s.disk, "CARDS.IDX", old_index);
    scenarios.push_back(s);
  }
  {
    Scenario s{"in place: a card three sectors long owned by another user, cut to one", {}, true};
    std::string long_card = old_card;
    for (int i = 0; i < 22; ++i) long_card += Lines({std::string(68, static_cast<char>('A' + i))});
    Put(&s.disk, "FIRE.CRD", long_card, 0);
    Put(&s.disk, "CARDS.IDX", old_index);
    scenarios.push_back(s);
  }
  return scenarios;
}

// Every pairing of a crash content of the card file with one of the journal's (or none).
struct FileState {
  std::string card;
  std::string journal;
};

std::vector<FileState> CardStates(const MemoryDisk& at, const std::map<std::string, int>& names,
                                  const std::string& journal_name) {
  auto contents = [&](const std::string& name) {
    auto it = names.find(name);
    return it == names.end() ? std::vector<std::string>{""}
                             : CrashContents(at.files.at(it->second));
  };
  std::vector<FileState> states;
  const std::vector<std::string> journals =
      journal_name.empty() ? std::vector<std::string>{""} : contents(journal_name);
  for (const std::string& card : contents("FIRE.CRD")) {
    for (const std::string& journal : journals) states.push_back({card, journal});
  }
  return states;
}

TEST(CrashStatesTest, EveryCrashStateOfASaveHoldsWholeFiles) {
  ASSERT_EQ(::setenv("XDG_STATE_HOME", "/state", 1), 0);
  long states_checked = 0;
  long later_saves_checked = 0;
  for (const Scenario& scenario : Scenarios()) {
    SCOPED_TRACE(scenario.what);
    const MemoryDisk before = scenario.disk;
    const std::string old_card = Content(before, "FIRE.CRD");
    CardRecord record = NewCard();

    // The save, with a snapshot before it and after every system call it makes.
    MemoryDisk d = before;
    std::vector<MemoryDisk> taken = {before};
    {
      OnDisk on(&d);
      snapshots = &taken;
      files::SetCallObserverForTesting(TakeSnapshot);
      files::ClearFaultPlanForTesting();
      FileExistsForWriting("fire.crd");
      StoreCard(record, "FIRE.CRD");
    }
    const MemoryDisk after = d;
    const std::string new_card = Content(after, "FIRE.CRD");
    ASSERT_TRUE(new_card.starts_with("S\r\nGoblin King\r\n2RR\r\nGoblin\r\n2\r\n1\r\n"));
    ASSERT_GT(new_card.size(), 512u);  // across a sector boundary
    const int card_file = after.names.at("FIRE.CRD");
    if (before.names.contains("FIRE.CRD")) {
      EXPECT_EQ(after.files.at(card_file).mode, 0640u) << "the card's mode changed";
      EXPECT_EQ(after.files.at(card_file).uid, before.files.at(before.names.at("FIRE.CRD")).uid);
      EXPECT_EQ(card_file == before.names.at("FIRE.CRD"), scenario.in_place);
    }
    if (before.names.contains("COPY.CRD")) {
      EXPECT_EQ(Content(after, "COPY.CRD"), new_card) << "the other link was broken";
    }
    for (const auto& [name, file] : after.names) {
      EXPECT_FALSE(IsLeftover(name)) << "the save left " << name;
    }
    const std::string old_index = Content(before, "CARDS.IDX");
    const std::string new_index = Content(after, "CARDS.IDX");
    const std::set<std::string> index_views = {ReadersView(old_index), ReadersView(new_index)};
    const std::set<std::string> next_indexes = {AfterNextAppend(AfterCrash(before, before.names)),
                                                AfterNextAppend(AfterCrash(after, after.names))};

    bool journal_seen = false;
    for (size_t point = 0; point < taken.size(); ++point) {
      const MemoryDisk& at = taken[point];
      // Once the save has returned, a crash takes nothing of it away.
      const bool saved = point + 1 == taken.size();
      std::map<std::string, int> names = at.durable_names;
      for (size_t reached = 0; reached <= at.unsynced_names.size(); ++reached) {
        if (reached > 0) Apply(at.unsynced_names[reached - 1], &names);
        SCOPED_TRACE(::testing::Message() << "crash after system call " << point << ", " << reached
                                          << " unsynced entry changes on disk");
        const MemoryDisk fresh = AfterCrash(at, names);
        std::string journal_name;
        for (const auto& [name, file] : names) {
          if (name.ends_with(files::kJournalSuffix)) journal_name = name;
        }
        journal_seen = journal_seen || !journal_name.empty();
        std::set<std::string> expected;
        for (const auto& [name, file] : names) {
          if (!IsLeftover(name)) expected.insert(name);
        }

        // The card file and its journal together: the next start leaves the old card or the new
        // one, whole, and nothing of the save but that.
        for (const FileState& state : CardStates(at, names, journal_name)) {
          MemoryDisk crashed = fresh;
          if (names.contains("FIRE.CRD")) {
            MemoryFile& f = crashed.files.at(names.at("FIRE.CRD"));
            f.data = f.durable = state.card;
          }
          if (!journal_name.empty()) {
            MemoryFile& f = crashed.files.at(names.at(journal_name));
            f.data = f.durable = state.journal;
          }
          // A later save of the card, through a link in another folder (whose sweep does not see
          // this journal), of bytes that the crashed save's old and new bytes could have made
          // together: the next start here never undoes it.
          if (!journal_name.empty() && names.contains("FIRE.CRD")) {
            MemoryDisk later = crashed;
            later.folders.insert("/other");
            later.names["/other/COPY.CRD"] = later.durable_names["/other/COPY.CRD"] =
                names.at("FIRE.CRD");
            std::string later_card = new_card;
            for (size_t i = 0; i < 512 && i < old_card.size() && i < later_card.size(); ++i) {
              later_card[i] = old_card[i];
            }
            {
              OnDisk on(&later);
              files::ReplacePathBytes("/other/COPY.CRD", later_card);
              files::RemoveStaleTemporaries(".");
            }
            ++later_saves_checked;
            EXPECT_EQ(Content(later, "FIRE.CRD"), later_card) << "a later save was undone";
          }
          {
            OnDisk on(&crashed);
            files::RemoveStaleTemporaries(".");
          }
          ++states_checked;
          std::set<std::string> left;
          for (const auto& [name, file] : crashed.names) left.insert(name);
          EXPECT_EQ(left, expected);
          const std::string card = Content(crashed, "FIRE.CRD");
          EXPECT_TRUE(card == new_card || (!saved && card == old_card))
              << "card file: " << card << "\nfrom: " << state.card;
          if (crashed.names.contains("COPY.CRD")) {
            EXPECT_EQ(Content(crashed, "COPY.CRD"), card);
          }
        }

        auto it = names.find("CARDS.IDX");
        const std::vector<std::string> contents = it == names.end()
                                                      ? std::vector<std::string>{""}
                                                      : CrashContents(at.files.at(it->second));
        // With a journal about, the index as the next start's sweep leaves it (the journal may
        // be the index's own).
        const std::vector<std::string> journals =
            journal_name.empty() ? std::vector<std::string>{""}
                                 : CrashContents(at.files.at(names.at(journal_name)));
        for (const std::string& content : contents) {
          for (const std::string& journal : journals) {
            ++states_checked;
            MemoryDisk next = fresh;
            if (it != names.end()) {
              next.files.at(it->second).data = next.files.at(it->second).durable = content;
            }
            if (!journal_name.empty()) {
              MemoryFile& f = next.files.at(names.at(journal_name));
              f.data = f.durable = journal;
              OnDisk on(&next);
              files::RemoveStaleTemporaries(".");
            }
            const std::string index = Content(next, "CARDS.IDX");
            EXPECT_TRUE(saved ? ReadersView(index) == ReadersView(new_index)
                              : index_views.contains(ReadersView(index)))
                << "index: " << index << "\nfrom: " << content;
            EXPECT_TRUE(next_indexes.contains(AfterNextAppend(next)))
                << "index after the next append, from: " << content;
          }
        }
      }
    }
    EXPECT_EQ(journal_seen, scenario.in_place || scenario.index_in_place);
  }
  ::unsetenv("XDG_STATE_HOME");
  std::printf("crash states checked: %ld; a later save after each with a journal: %ld\n",
              states_checked, later_saves_checked);
  EXPECT_GT(later_saves_checked, 100);
  EXPECT_GT(states_checked, 500);
}

// --- A batch of an import ---------------------------------------------------------------------

// Three rows of an import saved as one batch (StoreCards): a card replaced by rename, a new card,
// and a card with a second link, which goes in place through its journal on its own; the index
// appended (no record names the cards) or rewritten in place (one does). For every crash state,
// once the next start has swept: each card is old or new, whole (the other link the same), no
// leftover stays, the index is the old one or the new one, and the new index only with every card
// new: it never names a card that is not whole. Once the batch has returned, all of it is new.
TEST(CrashStatesTest, EveryCrashStateOfABatchOfThreeCardsKeepsWholeCardsAndIndex) {
  ASSERT_EQ(::setenv("XDG_STATE_HOME", "/state", 1), 0);
  const std::string old_card = Lines({"L", "Old Forest", "", "Tap for green."});
  const std::vector<std::string> card_names = {"A.CRD", "B.CRD", "C.CRD"};
  long states_checked = 0;
  for (const bool index_names_a : {false, true}) {
    SCOPED_TRACE(index_names_a ? "the index rewritten in place" : "the index appended");
    MemoryDisk before;
    Put(&before, "A.CRD", old_card);
    Put(&before, "C.CRD", old_card);
    before.names["COPY.CRD"] = before.durable_names["COPY.CRD"] = before.names["C.CRD"];
    Put(&before, "CARDS.IDX",
        Lines({"OLD.CRD", "Old Forest            - Land"}) +
            (index_names_a ? Lines({"a.crd", "Old Forest            - Land"}) : ""));
    std::vector<CardToStore> cards;
    std::map<std::string, std::string> new_cards;
    for (size_t i = 0; i < card_names.size(); ++i) {
      CardRecord record = NewCard();
      record.slot(1) = "Goblin " + std::to_string(i);
      TrimSlots(record);
      std::string bytes;
      for (const std::string& line : CardFileLines(record)) bytes += line + "\r\n";
      new_cards[card_names[i]] = bytes;
      std::string file = card_names[i];
      for (char& c : file) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      cards.push_back({card_names[i], file, bytes, IndexSummaryLine(record), false, 0});
    }

    MemoryDisk d = before;
    std::vector<MemoryDisk> taken = {before};
    {
      OnDisk on(&d);
      snapshots = &taken;
      files::SetCallObserverForTesting(TakeSnapshot);
      files::ClearFaultPlanForTesting();
      files::RemoveStaleTemporaries(".");
      IndexUpdate update(IndexUpdate::Sweep::kDone);
      IndexPlan plan(update.lines());
      for (const CardToStore& card : cards) ASSERT_TRUE(plan.Put(card.file_name, card.summary));
      StoreCards(update, plan, cards);
    }
    for (const CardToStore& card : cards) ASSERT_EQ(card.error, 0) << card.path;
    const MemoryDisk after = d;
    for (const auto& [name, bytes] : new_cards) ASSERT_EQ(Content(after, name), bytes) << name;
    EXPECT_EQ(after.names.at("C.CRD"), before.names.at("C.CRD")) << "C went in place";
    EXPECT_NE(after.names.at("A.CRD"), before.names.at("A.CRD")) << "A went by rename";
    const std::string old_index = ReadersView(Content(before, "CARDS.IDX"));
    const std::string new_index = ReadersView(Content(after, "CARDS.IDX"));
    ASSERT_NE(old_index, new_index);

    for (size_t point = 0; point < taken.size(); ++point) {
      const MemoryDisk& at = taken[point];
      const bool saved = point + 1 == taken.size();
      std::map<std::string, int> names = at.durable_names;
      for (size_t reached = 0; reached <= at.unsynced_names.size(); ++reached) {
        if (reached > 0) Apply(at.unsynced_names[reached - 1], &names);
        SCOPED_TRACE(::testing::Message() << "crash after system call " << point << ", " << reached
                                          << " unsynced entry changes on disk");
        const MemoryDisk fresh = AfterCrash(at, names);
        // Every file whose unsynced writes matter, and the contents a crash can leave in each.
        std::vector<std::pair<int, std::vector<std::string>>> choices;
        std::set<int> files_seen;
        for (const auto& [name, file] : names) {
          if (!files_seen.insert(file).second) continue;
          if (IsLeftover(name) && !name.ends_with(files::kJournalSuffix)) continue;
          choices.emplace_back(file, CrashContents(at.files.at(file)));
        }
        std::set<std::string> expected;
        for (const auto& [name, file] : names) {
          if (!IsLeftover(name)) expected.insert(name);
        }
        std::vector<size_t> pick(choices.size(), 0);
        for (;;) {
          MemoryDisk crashed = fresh;
          for (size_t k = 0; k < choices.size(); ++k) {
            MemoryFile& f = crashed.files.at(choices[k].first);
            f.data = f.durable = choices[k].second[pick[k]];
          }
          {
            OnDisk on(&crashed);
            files::RemoveStaleTemporaries(".");
          }
          ++states_checked;
          std::set<std::string> left;
          for (const auto& [name, file] : crashed.names) left.insert(name);
          EXPECT_EQ(left, expected);
          bool all_new = true;
          for (const std::string& name : card_names) {
            const std::string card = Content(crashed, name);
            const std::string old = before.names.contains(name) ? old_card : "";
            EXPECT_TRUE(card == new_cards[name] || (!saved && card == old)) << name << ": " << card;
            all_new = all_new && card == new_cards[name];
          }
          EXPECT_EQ(Content(crashed, "COPY.CRD"), Content(crashed, "C.CRD"));
          const std::string index = ReadersView(Content(crashed, "CARDS.IDX"));
          EXPECT_TRUE(index == new_index || (!saved && index == old_index)) << "index: " << index;
          EXPECT_TRUE(index != new_index || all_new) << "the index names a card not yet whole";
          size_t k = 0;
          while (k < pick.size() && ++pick[k] == choices[k].second.size()) pick[k++] = 0;
          if (k == pick.size()) break;
        }
      }
    }
  }
  ::unsetenv("XDG_STATE_HOME");
  std::printf("batch crash states checked: %ld\n", states_checked);
  EXPECT_GT(states_checked, 300);
}

// The other writers of whole files: the recovery file (a new one beside another copy's, and the
// replacement of the one a copy holds), an export's output (new, and over an old one), and tidy's
// rewrite of the index with its backup. Each is run once with a snapshot after every system call;
// for every crash state of the files it writes (as for a save above), the next start's sweep
// leaves each of them as it was or as the write made it, whole, removes every temporary, and
// once the write has returned its files survive any crash.
struct WholeWrite {
  const char* what;
  MemoryDisk disk;
  std::function<void()> run;
  std::vector<std::string> targets;  // the files it writes
};

std::vector<WholeWrite> WholeWrites() {
  const std::string old_bytes = Lines({"old", std::string(600, 'o')});
  const std::string new_bytes = Lines({"new", std::string(900, 'n')});
  CardRecord card = NewCard();
  std::vector<WholeWrite> writes;
  {
    WholeWrite w{"a recovery beside another copy's",
                 {},
                 [card] {
                   int fd = WriteRecovery(".", card);
                   EXPECT_GE(fd, 0);
                   files::SysClose(fd);
                 },
                 {"VELLORAN.RECOVER", "VELLORAN.RECOVER.2"}};
    Put(&w.disk, "VELLORAN.RECOVER", old_bytes);
    writes.push_back(w);
  }
  {
    WholeWrite w{"a recovery named by a hard link",
                 {},
                 [card] {
                   files::SyscallsForTesting().renameat2 = [](int, const char*, int, const char*,
                                                              unsigned) { return Fail(EINVAL); };
                   int fd = WriteRecovery(".", card);
                   EXPECT_GE(fd, 0);
                   files::SysClose(fd);
                 },
                 {"VELLORAN.RECOVER"}};
    writes.push_back(w);
  }
  {
    WholeWrite w{"the recovery this copy holds, replaced",
                 {},
                 [card] {
                   std::optional<HeldRecovery> held = TakeRecovery(".");
                   ASSERT_TRUE(held.has_value());
                   EXPECT_TRUE(KeepRecovery(".", card, &*held));
                 },
                 {"VELLORAN.RECOVER"}};
    Put(&w.disk, "VELLORAN.RECOVER", RecoveryFileText(NewCardRecord(), 1));
    w.disk.files.at(w.disk.names.at("VELLORAN.RECOVER")).mode = 0600;
    writes.push_back(w);
  }
  {
    WholeWrite w{"an export over an old one",
                 {},
                 [new_bytes] { EXPECT_TRUE(files::ReplaceWholeFile("out.csv", new_bytes).ok()); },
                 {"out.csv"}};
    Put(&w.disk, "out.csv", old_bytes);
    writes.push_back(w);
  }
  {
    WholeWrite w{"a new export",
                 {},
                 [new_bytes] { EXPECT_TRUE(files::ReplaceWholeFile("out.csv", new_bytes).ok()); },
                 {"out.csv"}};
    writes.push_back(w);
  }
  {
    WholeWrite w{"tidy's rewrite of the index",
                 {},
                 [] {
                   IndexUpdate update;
                   EXPECT_EQ(update.Replace({"FIRE.CRD", std::string(600, 't')}), "CARDS.IDX.BAK");
                 },
                 {"CARDS.IDX", "CARDS.IDX.BAK"}};
    Put(&w.disk, "CARDS.IDX", old_bytes);
    w.disk.files.at(w.disk.names.at("CARDS.IDX")).uid = w.disk.euid;
    writes.push_back(w);
  }
  return writes;
}

TEST(CrashStatesTest, EveryCrashStateOfAWholeFileWriteLeavesItsFilesOldOrNew) {
  for (const WholeWrite& write : WholeWrites()) {
    SCOPED_TRACE(write.what);
    const MemoryDisk before = write.disk;
    MemoryDisk d = before;
    std::vector<MemoryDisk> taken = {before};
    {
      OnDisk on(&d);
      snapshots = &taken;
      files::SetCallObserverForTesting(TakeSnapshot);
      files::ClearFaultPlanForTesting();
      write.run();
    }
    const MemoryDisk after = d;
    for (const auto& [name, file] : after.names) {
      EXPECT_FALSE(IsLeftover(name)) << "the write left " << name;
    }
    // What each target may hold after a crash: as before (missing: ""), or as after.
    auto holds = [](const MemoryDisk& on_disk, const std::string& name) {
      return on_disk.names.contains(name) ? "=" + Content(on_disk, name) : std::string("missing");
    };
    long states = 0;
    for (size_t point = 0; point < taken.size(); ++point) {
      const MemoryDisk& at = taken[point];
      const bool written = point + 1 == taken.size();
      std::map<std::string, int> names = at.durable_names;
      for (size_t reached = 0; reached <= at.unsynced_names.size(); ++reached) {
        if (reached > 0) Apply(at.unsynced_names[reached - 1], &names);
        SCOPED_TRACE(::testing::Message() << "crash after system call " << point << ", " << reached
                                          << " unsynced entry changes on disk");
        // Every combination of the crash contents of the targets there are under these names.
        std::vector<std::map<int, std::string>> combinations = {{}};
        for (const std::string& target : write.targets) {
          auto it = names.find(target);
          if (it == names.end()) continue;
          std::vector<std::map<int, std::string>> more;
          for (const auto& combination : combinations) {
            for (const std::string& content : CrashContents(at.files.at(it->second))) {
              auto with = combination;
              with[it->second] = content;
              more.push_back(with);
            }
          }
          combinations = more;
        }
        for (const auto& combination : combinations) {
          MemoryDisk crashed = AfterCrash(at, names);
          for (const auto& [file, content] : combination) {
            crashed.files.at(file).data = crashed.files.at(file).durable = content;
          }
          {
            OnDisk on(&crashed);
            files::RemoveStaleTemporaries(".");
          }
          ++states;
          for (const auto& [name, file] : crashed.names) {
            EXPECT_FALSE(IsLeftover(name)) << "left after the sweep: " << name;
          }
          for (const std::string& target : write.targets) {
            const std::string now = holds(crashed, target);
            EXPECT_TRUE(now == holds(after, target) || (!written && now == holds(before, target)))
                << target << " " << now.substr(0, 80);
          }
        }
      }
    }
    std::printf("%s: %ld crash states checked\n", write.what, states);
    EXPECT_GT(states, 10);
  }
}

}  // namespace
}  // namespace velloran::cards

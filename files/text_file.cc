#include "files/text_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "base/run_time_error.h"
#include "files/dos_names.h"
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
// An old file replaced in place is kept in memory, to be put back, up to this size.
constexpr off_t kMaxKeptBytes = off_t{1} << 20;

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

// Writes all of data at offset; false with errno set when a write fails.
bool WriteAll(int fd, std::string_view data, off_t offset) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = SysPwrite(fd, data.data() + done, data.size() - done, offset + done);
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
    ssize_t n = SysPread(fd, data->data() + done, data->size() - done, offset + done);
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

// The pid in a temporary's name, or 0 when the name is not one of ours.
pid_t TemporaryPid(std::string_view name) {
  if (!name.starts_with(kTemporaryPrefix) || !name.ends_with(kTemporarySuffix)) return 0;
  std::string_view middle = name.substr(
      kTemporaryPrefix.size(), name.size() - kTemporaryPrefix.size() - kTemporarySuffix.size());
  size_t dash = middle.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash + 1 == middle.size()) return 0;
  std::string_view pid_text = middle.substr(0, dash);
  std::string_view counter_text = middle.substr(dash + 1);
  auto all_digits = [](std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (!all_digits(pid_text) || !all_digits(counter_text) || pid_text.size() > 9) return 0;
  long pid = std::strtol(std::string(pid_text).c_str(), nullptr, 10);
  return pid > 0 ? static_cast<pid_t>(pid) : 0;
}

int temporary_counter = 0;

// Creates a fresh temporary in the folder; its path goes to *path.
int CreateTemporary(const std::string& folder, std::string* path) {
  for (;;) {
    *path = folder + TemporaryName(SysGetpid(), ++temporary_counter);
    int fd = SysOpen(*path, O_WRONLY | O_CREAT | O_EXCL | O_NONBLOCK, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
}

// Makes the folder's entries durable: a rename or a new file survives a crash only after this.
void SyncFolder(const std::string& folder) {
  Fd dir(SysOpen(FolderOrDot(folder), O_RDONLY | O_DIRECTORY));
  // Some file systems cannot sync a folder; the file itself is already safe.
  if (dir.fd >= 0) SysFsync(dir.fd);
}

// The temporary is written and synced before it takes the old file's name, and the folder after,
// so no crash can show a name holding anything but a whole card. errno is set on false.
bool ReplaceByRename(int temporary_fd, const std::string& temporary, const std::string& target,
                     const struct stat* old, std::string_view data) {
  Fd file(temporary_fd);
  int error = 0;
  if (old != nullptr && SysFchmod(file.fd, old->st_mode & 07777) != 0) error = errno;
  if (error == 0 && (!WriteAll(file.fd, data, 0) || SysFsync(file.fd) != 0)) error = errno;
  file.Close();
  if (error == 0 && SysRename(temporary, target) != 0) error = errno;
  if (error != 0) {
    SysUnlink(temporary);
    errno = error;
    return false;
  }
  return true;
}

// The emptied file is synced before the new lines go in, so that a crash can leave the old lines
// or the new ones (or the new ones cut short), never the new ones over a rest of the old.
void ReplaceInPlace(int fd, const struct stat& old, std::string_view data) {
  std::string kept;
  bool have_old = old.st_size <= kMaxKeptBytes && ReadAll(fd, old.st_size, 0, &kept);
  if (SysFtruncate(fd, 0) != 0) ThrowErrno(errno);
  if (SysFsync(fd) != 0 || !WriteAll(fd, data, 0) || SysFsync(fd) != 0) {
    int error = errno;
    if (have_old && SysFtruncate(fd, 0) == 0 && WriteAll(fd, kept, 0)) SysFsync(fd);
    ThrowErrno(error);
  }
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
  std::vector<char> buffer = std::vector<char>(kReadBufferSize);
  size_t pos = 0;
  size_t length = 0;
  bool ended = false;  // physical end or a byte 26

  off_t offset = 0;  // of the byte after the buffer

  // Refills an exhausted buffer; false at the physical end.
  bool Fill() {
    if (ended) return false;
    ssize_t n = SysRead(file.fd, buffer.data(), buffer.size());
    if (n < 0) ThrowErrno(errno);
    pos = 0;
    length = static_cast<size_t>(n);
    offset += n;
    if (n == 0) ended = true;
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
      const char* from = buffer.data() + pos;
      const char* stop = buffer.data() + length;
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
      pos = static_cast<size_t>(stop - buffer.data());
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

TextReader::TextReader(std::string_view name) : impl_(std::make_unique<Impl>()) {
  std::string path = ResolveName(name);
  // A link may lead to the file; a FIFO, device or socket is never opened.
  struct stat st;
  if (SysStat(path, &st) != 0) {
    int error = errno;
    if (error == ENOENT && SysLstat(path, &st) != 0) throw RunTimeError{kFileNotFound};
    if (error == ENOENT || error == ELOOP) ThrowNotRegular();  // a link that leads nowhere
    ThrowErrno(error);
  }
  if (!S_ISREG(st.st_mode)) ThrowNotRegular();
  impl_->file.fd = SysOpen(path, O_RDONLY | O_NONBLOCK);
  if (impl_->file.fd < 0) {
    if (errno == ENOENT) throw RunTimeError{kFileNotFound};
    ThrowErrno(errno);
  }
  if (SysFstat(impl_->file.fd, &st) != 0) ThrowErrno(errno);
  if (!S_ISREG(st.st_mode)) ThrowNotRegular();
}

TextReader::~TextReader() = default;

bool TextReader::AtEnd() { return impl_->AtEnd(); }

std::string TextReader::ReadLine() { return impl_->ReadLine(); }

// --- Writing --------------------------------------------------------------------------------

void ReplaceTextFile(std::string_view name, const std::vector<std::string>& lines) {
  const std::string target = ResolveName(name);
  std::string folder, component;
  SplitPath(target, &folder, &component);
  const std::string data = JoinLines(lines);
  struct stat st;
  bool exists = SysLstat(target, &st) == 0;
  if (!exists && errno != ENOENT) ThrowErrno(errno);
  Fd old(-1);
  if (exists) {
    // Opening the old file for writing is the permission check that renaming would get past.
    // Read access too, to keep what it held in case it is replaced in place; not required.
    try {
      old.fd = OpenForWriting(target, O_RDWR, &st, nullptr);
    } catch (const RunTimeError& e) {
      if (e.number != kPathFileAccessError || !S_ISREG(st.st_mode)) throw;
      old.fd = OpenForWriting(target, O_WRONLY, &st, nullptr);
    }
  }
  if (!exists || (st.st_nlink == 1 && st.st_uid == SysGeteuid())) {
    RemoveStaleTemporaries(FolderOrDot(folder));
    std::string temporary;
    int temporary_fd = CreateTemporary(folder, &temporary);
    if (temporary_fd >= 0) {
      old.Close();
      if (!ReplaceByRename(temporary_fd, temporary, target, exists ? &st : nullptr, data)) {
        ThrowErrno(errno);
      }
      SyncFolder(folder);
      return;
    }
    // A folder that takes no new file can still have its old one rewritten.
    if (!exists || (errno != EACCES && errno != EPERM)) ThrowErrno(errno);
  }
  ReplaceInPlace(old.fd, st, data);
}

void AppendTextLines(std::string_view name, const std::vector<std::string>& lines) {
  std::string path = ResolveName(name);
  struct stat st;
  bool created = false;
  Fd file(OpenForWriting(path, O_RDWR | O_CREAT, &st, &created));
  // Another copy that keeps appending is making progress and is waited for; a holder that lets
  // the file stand still for the whole wait is taken to be stuck.
  auto give_up = std::chrono::steady_clock::now() + LockWait();
  off_t seen_length = -1;
  while (SysFlock(file.fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) ThrowErrno(errno);
    auto now = std::chrono::steady_clock::now();
    if (SysFstat(file.fd, &st) == 0 && st.st_size != seen_length) {
      seen_length = st.st_size;
      give_up = now + LockWait();
    } else if (now >= give_up) {
      throw RunTimeError{kPermissionDenied};
    }
    std::this_thread::sleep_for(kLockPoll);
  }
  if (SysFstat(file.fd, &st) != 0) ThrowErrno(errno);
  const off_t old_length = st.st_size;

  // The tail from the byte 26 on, which we overwrite, kept to put back if the append fails.
  off_t start = old_length;
  std::string tail;
  if (old_length > 0) {
    off_t window = std::min<off_t>(old_length, kCtrlZWindow);
    tail.resize(static_cast<size_t>(window));
    ssize_t n = SysPread(file.fd, tail.data(), tail.size(), old_length - window);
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
    ssize_t n = SysPread(file.fd, last, static_cast<size_t>(start - from), from);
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
  // starts at that byte 26, so it must lie within the last 128 bytes: lines longer than that, which
  // no index record is, go in with one write.)
  const off_t end = start + static_cast<off_t>(data.size());
  const bool one_step = (start / kSector == (end - 1) / kSector && end >= old_length) ||
                        data.size() >= static_cast<size_t>(kCtrlZWindow);
  std::string first = data;
  if (!one_step) first[0] = kCtrlZ;
  if (!WriteAll(file.fd, first, start) || (end < old_length && SysFtruncate(file.fd, end) != 0) ||
      SysFsync(file.fd) != 0 ||
      (!one_step && (!WriteAll(file.fd, std::string_view(data).substr(0, 1), start) ||
                     SysFsync(file.fd) != 0))) {
    int error = errno;
    if (!tail.empty()) WriteAll(file.fd, tail, start);
    SysFtruncate(file.fd, old_length);
    ThrowErrno(error);
  }
  if (created) {
    std::string folder, component;
    SplitPath(path, &folder, &component);
    SyncFolder(folder);
  }
}

long AppendOpenLength(std::string_view name) {
  struct stat st;
  Fd file(OpenForWriting(ResolveName(name), O_WRONLY | O_APPEND | O_CREAT, &st, nullptr));
  return static_cast<long>(st.st_size);
}

void RemoveStaleTemporaries(std::string_view folder_name) {
  std::string folder(folder_name.empty() ? "." : folder_name);
  if (!folder.ends_with('/')) folder += '/';
  DIR* dir = SysOpendir(folder);
  if (dir == nullptr) return;
  std::vector<std::string> stale;
  const pid_t self = SysGetpid();
  while (dirent* entry = SysReaddir(dir)) {
    pid_t pid = TemporaryPid(entry->d_name);
    if (pid == 0 || pid == self) continue;
    if (SysKill(pid, 0) == 0 || errno != ESRCH) continue;
    stale.push_back(folder + entry->d_name);
  }
  SysClosedir(dir);
  for (const std::string& path : stale) {
    struct stat st;
    if (SysLstat(path, &st) == 0 && S_ISREG(st.st_mode)) SysUnlink(path);
  }
}

std::string TemporaryName(int writer, int n) {
  return std::string(kTemporaryPrefix) + std::to_string(writer) + "-" + std::to_string(n) +
         std::string(kTemporarySuffix);
}

}  // namespace velloran::files

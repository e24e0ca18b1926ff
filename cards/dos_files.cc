#include "cards/dos_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "console/run_time_error.h"
#include "console/text.h"

namespace velloran::cards::dos {
namespace {

constexpr char kCtrlZ = 26;
// Appending starts at a byte 26 found this close to the end.
constexpr long kCtrlZWindow = 128;
constexpr size_t kReadBufferSize = size_t{64} * 1024;
constexpr std::chrono::milliseconds kLockPoll{2};

// --- The system call seam -------------------------------------------------------------------

struct Seam {
  FaultPlan plan{};
  bool active = false;
  bool fail_next_write = false;
  std::array<int, static_cast<size_t>(CallKind::kCount)> counts{};
  std::chrono::milliseconds lock_wait{2000};
};
Seam seam;

// True when this call is the one the plan makes fail; errno is then set.
bool Inject(CallKind kind) {
  int n = ++seam.counts[static_cast<size_t>(kind)];
  if (kind == CallKind::kWrite && seam.fail_next_write) {
    seam.fail_next_write = false;
    errno = seam.plan.error;
    return true;
  }
  if (seam.active && seam.plan.call_kind == kind && seam.plan.nth == n) {
    if (kind == CallKind::kWrite && seam.plan.short_write) return false;
    errno = seam.plan.error;
    return true;
  }
  return false;
}

bool ShortWriteNow() {
  return seam.active && seam.plan.short_write && seam.plan.call_kind == CallKind::kWrite &&
         seam.plan.nth == seam.counts[static_cast<size_t>(CallKind::kWrite)];
}

int SysOpen(const std::string& path, int flags, mode_t mode = 0666) {
  if (Inject(CallKind::kOpen)) return -1;
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

ssize_t SysRead(int fd, char* data, size_t size) {
  if (Inject(CallKind::kRead)) return -1;
  ssize_t n;
  do {
    n = ::read(fd, data, size);
  } while (n < 0 && errno == EINTR);
  return n;
}

ssize_t SysPread(int fd, char* data, size_t size, off_t offset) {
  if (Inject(CallKind::kRead)) return -1;
  ssize_t n;
  do {
    n = ::pread(fd, data, size, offset);
  } while (n < 0 && errno == EINTR);
  return n;
}

ssize_t SysPwrite(int fd, const char* data, size_t size, off_t offset) {
  if (Inject(CallKind::kWrite)) return -1;
  if (ShortWriteNow() && size > 1) {
    size /= 2;
    seam.fail_next_write = true;
  }
  ssize_t n;
  do {
    n = ::pwrite(fd, data, size, offset);
  } while (n < 0 && errno == EINTR);
  return n;
}

int SysFsync(int fd) {
  if (Inject(CallKind::kFsync)) return -1;
  int r;
  do {
    r = ::fsync(fd);
  } while (r < 0 && errno == EINTR);
  return r;
}

int SysRename(const std::string& from, const std::string& to) {
  if (Inject(CallKind::kRename)) return -1;
  return ::rename(from.c_str(), to.c_str());
}

int SysFtruncate(int fd, off_t length) {
  if (Inject(CallKind::kFtruncate)) return -1;
  int r;
  do {
    r = ::ftruncate(fd, length);
  } while (r < 0 && errno == EINTR);
  return r;
}

int SysFlock(int fd, int operation) {
  if (Inject(CallKind::kFlock)) return -1;
  int r;
  do {
    r = ::flock(fd, operation);
  } while (r < 0 && errno == EINTR);
  return r;
}

int SysFstat(int fd, struct stat* st) {
  if (Inject(CallKind::kFstat)) return -1;
  return ::fstat(fd, st);
}

[[noreturn]] void ThrowErrno(int error) { throw RunTimeError{ErrorNumberForErrno(error)}; }

// An open descriptor, closed when the command unwinds.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

// Writes all of data at offset; false with errno set when a write fails.
bool WriteAll(int fd, const std::string& data, off_t offset) {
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

// Splits a path into its folder part (ending in '/', or empty) and its last component.
void SplitPath(const std::string& path, std::string* folder, std::string* component) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    folder->clear();
    *component = path;
  } else {
    *folder = path.substr(0, slash + 1);
    *component = path.substr(slash + 1);
  }
}

std::string FolderOrDot(const std::string& folder) { return folder.empty() ? "." : folder; }

bool IsRefused(unsigned char c) {
  if (c < 32 || c == 127) return true;
  return std::strchr("*?\"+,:;<=>[]|", c) != nullptr;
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
    *path = folder + std::string(kTemporaryPrefix) + std::to_string(::getpid()) + "-" +
            std::to_string(++temporary_counter) + std::string(kTemporarySuffix);
    int fd = SysOpen(*path, O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
}

void SyncFolder(const std::string& folder) {
  int fd = ::open(FolderOrDot(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  // Some file systems cannot sync a folder; the file itself is already safe.
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

// --- Names ----------------------------------------------------------------------------------

std::string NormaliseName(std::string_view typed) {
  std::string name = TrimRight(typed);
  if (name.empty()) throw RunTimeError{kBadFileNameEmpty};
  for (char c : name) {
    if (IsRefused(static_cast<unsigned char>(c))) throw RunTimeError{kBadFileName};
  }
  std::replace(name.begin(), name.end(), '\\', '/');
  std::string folder, component;
  SplitPath(name, &folder, &component);
  component = UpperCase(component);
  size_t dot = component.find('.');
  if (component.size() > 8 && (dot == std::string::npos || dot > 8)) component.insert(8, ".");
  dot = component.find('.');
  if (dot != std::string::npos) {
    if (component.find('.', dot + 1) != std::string::npos) throw RunTimeError{kBadFileName};
    // Cutting can leave blanks at the end of the name, and those are never part of it.
    std::string extension = TrimRight(component.substr(dot + 1, 3));
    component.resize(dot);
    // "NAME." is DOS for NAME without an extension.
    if (extension.empty()) {
      component = TrimRight(component);
    } else {
      component += "." + extension;
    }
  }
  if (component.empty() || component[0] == '.') throw RunTimeError{kBadFileName};
  return folder + component;
}

std::string ResolveName(std::string_view typed) {
  std::string normal = NormaliseName(typed);
  struct stat st;
  if (::lstat(normal.c_str(), &st) == 0) return normal;
  std::string folder, component;
  SplitPath(normal, &folder, &component);
  DIR* dir = ::opendir(FolderOrDot(folder).c_str());
  if (dir == nullptr) {
    if (errno == ENOENT || errno == ENOTDIR) throw RunTimeError{kPathNotFound};
    // A folder we may not list can still hold a file we may open: use the name as it is.
    return normal;
  }
  std::string found;
  while (dirent* entry = ::readdir(dir)) {
    std::string_view on_disk = entry->d_name;
    if (on_disk.size() != component.size() || UpperCase(on_disk) != component) continue;
    // Two spellings of one name: take the same one every time.
    if (found.empty() || on_disk < found) found = on_disk;
  }
  ::closedir(dir);
  return found.empty() ? normal : folder + found;
}

bool NamesSameFile(std::string_view a, std::string_view b) {
  std::string path_a = ResolveName(a);
  std::string path_b = ResolveName(b);
  struct stat st_a, st_b;
  bool has_a = ::stat(path_a.c_str(), &st_a) == 0;
  bool has_b = ::stat(path_b.c_str(), &st_b) == 0;
  if (has_a && has_b) return st_a.st_dev == st_b.st_dev && st_a.st_ino == st_b.st_ino;
  if (has_a || has_b) return false;
  std::string folder_a, component_a, folder_b, component_b;
  SplitPath(path_a, &folder_a, &component_a);
  SplitPath(path_b, &folder_b, &component_b);
  if (component_a != component_b) return false;
  if (::stat(FolderOrDot(folder_a).c_str(), &st_a) != 0) return false;
  if (::stat(FolderOrDot(folder_b).c_str(), &st_b) != 0) return false;
  return st_a.st_dev == st_b.st_dev && st_a.st_ino == st_b.st_ino;
}

int ErrorNumberForErrno(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kDiskFull;
    case EACCES:
    case EROFS:
    case EISDIR:
    case EPERM:
    case ETXTBSY:
      return kPathFileAccessError;
    case ENOENT:
    case ENOTDIR:
    case ELOOP:
      return kPathNotFound;
    case EWOULDBLOCK:
    case ENOLCK:
    case EBUSY:
      return kPermissionDenied;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
    case ESTALE:
    case ETIMEDOUT:
      return kDiskNotReady;
    case EMEDIUMTYPE:
    case EBADMSG:
    case EUCLEAN:
      return kDiskMediaError;
    case ENAMETOOLONG:
    case EILSEQ:
    case EINVAL:
      return kBadFileName;
    default:
      return kDeviceIoError;
  }
}

// --- Reading --------------------------------------------------------------------------------

namespace {

// The first c in [from, stop), or stop.
const char* Find(const char* from, const char* stop, char c) {
  const void* found = std::memchr(from, c, static_cast<size_t>(stop - from));
  return found == nullptr ? stop : static_cast<const char*>(found);
}

}  // namespace

struct TextReader::Impl {
  int fd = -1;
  std::vector<char> buffer = std::vector<char>(kReadBufferSize);
  size_t pos = 0;
  size_t length = 0;
  bool ended = false;  // physical end or a byte 26

  ~Impl() {
    if (fd >= 0) ::close(fd);
  }

  // Refills an exhausted buffer; false at the physical end.
  bool Fill() {
    if (ended) return false;
    ssize_t n = SysRead(fd, buffer.data(), buffer.size());
    if (n < 0) ThrowErrno(errno);
    pos = 0;
    length = static_cast<size_t>(n);
    if (n == 0) ended = true;
    return n > 0;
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
      // Each search stops where the one before found something, so a line is scanned a few
      // times at most, by memchr; the NULs are looked for only within the line, so a run of them
      // costs no search of the rest of the buffer each.
      const char* from = buffer.data() + pos;
      const char* stop = buffer.data() + length;
      stop = Find(from, stop, '\r');
      stop = Find(from, stop, kCtrlZ);
      for (const char* piece = from;;) {
        const char* nul = Find(piece, stop, '\0');
        line.append(piece, static_cast<size_t>(nul - piece));
        if (nul == stop) break;
        piece = nul + 1;
      }
      pos = static_cast<size_t>(stop - buffer.data());
      if (pos == length) continue;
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
  impl_->fd = SysOpen(path, O_RDONLY);
  if (impl_->fd < 0) {
    if (errno == ENOENT) throw RunTimeError{kFileNotFound};
    ThrowErrno(errno);
  }
  struct stat st;
  if (SysFstat(impl_->fd, &st) != 0) ThrowErrno(errno);
  if (S_ISDIR(st.st_mode)) throw RunTimeError{kPathFileAccessError};
}

TextReader::~TextReader() = default;

bool TextReader::AtEnd() { return impl_->AtEnd(); }

std::string TextReader::ReadLine() { return impl_->ReadLine(); }

// --- Writing --------------------------------------------------------------------------------

void ReplaceTextFile(std::string_view name, const std::vector<std::string>& lines) {
  std::string target = ResolveName(name);
  struct stat st;
  bool exists = ::lstat(target.c_str(), &st) == 0;
  if (exists && S_ISLNK(st.st_mode)) {
    // Replace what the link points at, so the link itself stays.
    if (char* real = ::realpath(target.c_str(), nullptr)) {
      target = real;
      std::free(real);
    }
    exists = ::stat(target.c_str(), &st) == 0;
  }
  if (exists) {
    // Renaming would get past a read-only file or a folder; opening it for writing does not.
    if (S_ISDIR(st.st_mode)) throw RunTimeError{kPathFileAccessError};
    Fd probe(SysOpen(target, O_WRONLY));
    if (probe.fd < 0) ThrowErrno(errno);
  }
  std::string folder, component;
  SplitPath(target, &folder, &component);

  std::string temporary;
  Fd file(CreateTemporary(folder, &temporary));
  if (file.fd < 0) ThrowErrno(errno);
  int error = 0;
  if (exists) ::fchmod(file.fd, st.st_mode & 07777);
  if (!WriteAll(file.fd, JoinLines(lines), 0) || SysFsync(file.fd) != 0) error = errno;
  if (error == 0) {
    ::close(file.fd);
    file.fd = -1;
    if (SysRename(temporary, target) != 0) error = errno;
  }
  if (error != 0) {
    ::unlink(temporary.c_str());
    ThrowErrno(error);
  }
  SyncFolder(folder);
}

void AppendTextLines(std::string_view name, const std::vector<std::string>& lines) {
  std::string path = ResolveName(name);
  Fd file(SysOpen(path, O_RDWR | O_CREAT));
  if (file.fd < 0) ThrowErrno(errno);
  // Another copy that keeps appending is making progress and is waited for; a holder that lets
  // the file stand still for the whole wait is taken to be stuck.
  auto give_up = std::chrono::steady_clock::now() + seam.lock_wait;
  off_t seen_length = -1;
  while (SysFlock(file.fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) ThrowErrno(errno);
    auto now = std::chrono::steady_clock::now();
    struct stat st;
    if (::fstat(file.fd, &st) == 0 && st.st_size != seen_length) {
      seen_length = st.st_size;
      give_up = now + seam.lock_wait;
    } else if (now >= give_up) {
      throw RunTimeError{kPermissionDenied};
    }
    std::this_thread::sleep_for(kLockPoll);
  }
  struct stat st;
  if (SysFstat(file.fd, &st) != 0) ThrowErrno(errno);
  if (S_ISDIR(st.st_mode)) throw RunTimeError{kPathFileAccessError};
  off_t old_length = st.st_size;

  // The tail we may overwrite, kept to put back if the write fails.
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
  // Whatever followed the byte 26 was never part of the file for a reader; it must not become so.
  // It is cut off before the record goes in, so a save killed at any moment leaves no stray bytes
  // after a record, only (at worst) the file without what no reader ever saw.
  if ((start < old_length && SysFtruncate(file.fd, start) != 0) ||
      !WriteAll(file.fd, data, start) || SysFsync(file.fd) != 0) {
    int error = errno;
    if (!tail.empty()) WriteAll(file.fd, tail, start);
    SysFtruncate(file.fd, old_length);
    ThrowErrno(error);
  }
}

long AppendOpenLength(std::string_view name) {
  std::string path = ResolveName(name);
  Fd file(SysOpen(path, O_WRONLY | O_APPEND | O_CREAT));
  if (file.fd < 0) ThrowErrno(errno);
  struct stat st;
  if (SysFstat(file.fd, &st) != 0) ThrowErrno(errno);
  return static_cast<long>(st.st_size);
}

void RemoveStaleTemporaries(std::string_view folder_name) {
  std::string folder(folder_name.empty() ? "." : folder_name);
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> stale;
  while (dirent* entry = ::readdir(dir)) {
    pid_t pid = TemporaryPid(entry->d_name);
    if (pid == 0 || pid == ::getpid()) continue;
    if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
    stale.push_back(folder + "/" + entry->d_name);
  }
  ::closedir(dir);
  for (const std::string& path : stale) {
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(path.c_str());
  }
}

// --- Test seam ------------------------------------------------------------------------------

void SetFaultPlanForTesting(const FaultPlan& plan) {
  seam.plan = plan;
  seam.active = true;
  seam.fail_next_write = false;
  seam.counts.fill(0);
}

void ClearFaultPlanForTesting() {
  seam.active = false;
  seam.fail_next_write = false;
  seam.counts.fill(0);
}

int CallCountForTesting(CallKind kind) { return seam.counts[static_cast<size_t>(kind)]; }

void SetLockWaitForTesting(std::chrono::milliseconds wait) { seam.lock_wait = wait; }

}  // namespace velloran::cards::dos

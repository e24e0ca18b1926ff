#include "cards/recovery.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

namespace velloran::cards {
namespace {

constexpr std::string_view kHeader = "Velloran card recovery 1\r\n";
constexpr std::string_view kWriter = "writer ";
constexpr std::string_view kEnd = "end\r\n";
// The slots of 4 to 7 that hold a placeholder the type rules wrote ("marks 57"); left out when none
// does, as files from before the marks have it.
constexpr std::string_view kMarks = "marks ";
constexpr std::string_view kOpened = "opened ";
constexpr std::string_view kWas = "was ";
constexpr std::string_view kNone = "none";
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kTemporarySuffix = ".tmp";
// Twenty slots at their longest and the lines around them fit well within this.
constexpr off_t kMaxRecoveryFile = 64 * 1024;
// A recovery gets one of these names: kRecoveryName, then kRecoveryName + ".2" and so on.
constexpr int kMaxRecoveries = 99;

std::string InFolder(std::string_view folder, std::string_view name) {
  std::string path(folder.empty() ? "." : folder);
  if (!path.ends_with('/')) path += '/';
  return path + std::string(name);
}

std::string RecoveryName(int n) {
  std::string name(kRecoveryName);
  if (n > 1) name += "." + std::to_string(n);
  return name;
}

// The number of a recovery's name (1 for kRecoveryName itself), 0 for any other name.
int RecoveryNumber(std::string_view name) {
  if (name == kRecoveryName) return 1;
  if (!name.starts_with(kRecoveryName) || name.size() <= kRecoveryName.size() + 1) return 0;
  if (name[kRecoveryName.size()] != '.') return 0;
  std::string_view digits = name.substr(kRecoveryName.size() + 1);
  if (digits.size() > 2 || digits[0] == '0') return 0;
  int n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return n >= 2 && n <= kMaxRecoveries ? n : 0;
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool SyncFolder(std::string_view folder) {
  int fd =
      open(std::string(folder.empty() ? "." : folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = fsync(fd) == 0 || errno == EINVAL;  // a file system that cannot sync folders
  close(fd);
  return ok;
}

// Gives the temporary its name unless that name is taken: rename without replacing where the file
// system offers it, else a hard link, else a rename after a look (a folder without hard links).
// False with errno EEXIST when the name is taken.
bool NameWithoutReplacing(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  if (link(from.c_str(), to.c_str()) == 0) {
    unlink(from.c_str());
    return true;
  }
  if (errno != EPERM && errno != EOPNOTSUPP) return false;
  struct stat st;
  if (lstat(to.c_str(), &st) == 0) {
    errno = EEXIST;
    return false;
  }
  return rename(from.c_str(), to.c_str()) == 0;
}

// Opens a file to read without following a link or blocking, and locks it without waiting: the
// descriptor, or -1 when it is no regular file of ours, too large, or held by another.
int OpenAndLock(const std::string& path, off_t max_size) {
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  struct stat named;
  bool ours = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
              st.st_size <= max_size && flock(fd, LOCK_EX | LOCK_NB) == 0;
  // Locked: but the name may have been removed (or given to another file) before the lock came.
  ours = ours && lstat(path.c_str(), &named) == 0 && named.st_dev == st.st_dev &&
         named.st_ino == st.st_ino;
  if (!ours) {
    close(fd);
    return -1;
  }
  return fd;
}

bool ReadAll(int fd, std::string* text) {
  char buffer[4096];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    text->append(buffer, static_cast<size_t>(n));
    if (text->size() > static_cast<size_t>(kMaxRecoveryFile)) return false;
  }
}

// Reads a decimal number of at most max_digits digits from the front of text.
std::optional<size_t> TakeNumber(std::string_view& text, size_t max_digits) {
  size_t digits = 0;
  size_t value = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
    value = value * 10 + static_cast<size_t>(text[digits] - '0');
    if (++digits > max_digits) return std::nullopt;
  }
  if (digits == 0) return std::nullopt;
  text.remove_prefix(digits);
  return value;
}

bool Take(std::string_view& text, std::string_view expected) {
  if (!text.starts_with(expected)) return false;
  text.remove_prefix(expected.size());
  return true;
}

}  // namespace

std::string RecoveryFileText(const CardRecord& card, long writer, const OpenedCard* opened) {
  std::string text(kHeader);
  text += std::string(kWriter) + std::to_string(writer) + std::string(kLineEnd);
  for (int slot = 1; slot <= kSlotCount; ++slot) {
    std::string_view bytes = card.slot(slot);
    bytes = bytes.substr(0, kMaxRecoverySlot);
    text += std::to_string(slot) + " " + std::to_string(bytes.size()) + ":";
    text += bytes;
    text += kLineEnd;
  }
  if (card.placeholder_marks != 0) {
    text += kMarks;
    for (int slot = kFirstTypeSlot; slot <= kLastTypeSlot; ++slot) {
      if (card.placeholder_mark(slot)) text += static_cast<char>('0' + slot);
    }
    text += kLineEnd;
  }
  if (opened != nullptr) {
    std::string_view name = std::string_view(opened->file_name).substr(0, kMaxRecoverySlot);
    text += std::string(kOpened) + std::to_string(name.size()) + ":" + std::string(name);
    text += kLineEnd;
    text += kWas;
    if (!opened->state.present) {
      text += kNone;
    } else {
      std::string_view bytes = std::string_view(opened->state.bytes).substr(0, kMaxRecoveryOpened);
      bool cut = opened->state.longer || bytes.size() < opened->state.bytes.size();
      text += std::to_string(bytes.size()) + (cut ? "+:" : ":") + std::string(bytes);
    }
    text += kLineEnd;
  }
  text += kEnd;
  return text;
}

std::optional<CardRecord> ParseRecoveryFile(std::string_view text,
                                            std::optional<OpenedCard>* opened) {
  if (!Take(text, kHeader) || !Take(text, kWriter) || !TakeNumber(text, 19) ||
      !Take(text, kLineEnd)) {
    return std::nullopt;
  }
  CardRecord card;
  for (int slot = 1; slot <= kSlotCount; ++slot) {
    std::optional<size_t> number = TakeNumber(text, 2);
    if (number != static_cast<size_t>(slot) || !Take(text, " ")) return std::nullopt;
    std::optional<size_t> length = TakeNumber(text, 4);
    if (!length || *length > kMaxRecoverySlot || !Take(text, ":")) return std::nullopt;
    if (text.size() < *length) return std::nullopt;
    card.slot(slot) = std::string(text.substr(0, *length));
    text.remove_prefix(*length);
    if (!Take(text, kLineEnd)) return std::nullopt;
  }
  if (Take(text, kMarks)) {
    while (!text.empty() && text[0] >= '0' + kFirstTypeSlot && text[0] <= '0' + kLastTypeSlot) {
      card.set_placeholder_mark(text[0] - '0', true);
      text.remove_prefix(1);
    }
    if (!Take(text, kLineEnd)) return std::nullopt;
  }
  std::optional<OpenedCard> file;
  if (Take(text, kOpened)) {
    file.emplace();
    std::optional<size_t> length = TakeNumber(text, 4);
    if (!length || *length > kMaxRecoverySlot || !Take(text, ":") || text.size() < *length) {
      return std::nullopt;
    }
    file->file_name = std::string(text.substr(0, *length));
    text.remove_prefix(*length);
    if (!Take(text, kLineEnd) || !Take(text, kWas)) return std::nullopt;
    if (!Take(text, kNone)) {
      length = TakeNumber(text, 5);
      if (!length || *length > kMaxRecoveryOpened) return std::nullopt;
      file->state.longer = Take(text, "+");
      if (!Take(text, ":") || text.size() < *length) return std::nullopt;
      file->state.present = true;
      file->state.bytes = std::string(text.substr(0, *length));
      text.remove_prefix(*length);
    }
    if (!Take(text, kLineEnd)) return std::nullopt;
  }
  if (!Take(text, kEnd) || !text.empty()) return std::nullopt;
  if (opened != nullptr) *opened = std::move(file);
  return card;
}

int WriteRecovery(std::string_view folder, const CardRecord& card, const OpenedCard* opened) {
  const std::string text = RecoveryFileText(card, static_cast<long>(getpid()), opened);
  static int made = 0;
  // A sweep of another copy may take a temporary in the moment before it is locked; then again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::string temporary =
        InFolder(folder, std::string(kRecoveryTemporaryPrefix) + std::to_string(getpid()) + "-" +
                             std::to_string(++made) + std::string(kTemporarySuffix));
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return -1;
    }
    bool written = flock(fd, LOCK_EX | LOCK_NB) == 0 && WriteAll(fd, text) && fsync(fd) == 0;
    bool named = false;
    bool taken = false;
    for (int n = 1; written && !named && !taken && n <= kMaxRecoveries; ++n) {
      named = NameWithoutReplacing(temporary, InFolder(folder, RecoveryName(n)));
      if (!named && errno == ENOENT) taken = true;
      if (!named && errno != EEXIST) break;
    }
    if (named) {
      SyncFolder(folder);
      return fd;
    }
    unlink(temporary.c_str());
    close(fd);
    if (!taken) return -1;
  }
  return -1;
}

HeldRecovery::HeldRecovery(std::string path, int fd, CardRecord card,
                           std::optional<OpenedCard> opened)
    : path_(std::move(path)), fd_(fd), card_(std::move(card)), opened_(std::move(opened)) {}

HeldRecovery::~HeldRecovery() {
  if (fd_ >= 0) close(fd_);
}

HeldRecovery::HeldRecovery(HeldRecovery&& other) noexcept
    : path_(std::move(other.path_)),
      fd_(std::exchange(other.fd_, -1)),
      card_(std::move(other.card_)),
      opened_(std::move(other.opened_)) {}

HeldRecovery& HeldRecovery::operator=(HeldRecovery&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    path_ = std::move(other.path_);
    fd_ = std::exchange(other.fd_, -1);
    card_ = std::move(other.card_);
    opened_ = std::move(other.opened_);
  }
  return *this;
}

void HeldRecovery::Remove() {
  if (fd_ < 0) return;
  unlink(path_.c_str());
  close(fd_);
  fd_ = -1;
}

std::optional<HeldRecovery> TakeRecovery(std::string_view folder) {
  std::vector<std::pair<int, std::string>> recoveries;
  std::vector<std::string> temporaries;
  if (DIR* dir = opendir(std::string(folder.empty() ? "." : folder).c_str())) {
    while (dirent* entry = readdir(dir)) {
      std::string_view name = entry->d_name;
      if (int n = RecoveryNumber(name); n > 0) {
        recoveries.emplace_back(n, std::string(name));
      } else if (name.starts_with(kRecoveryTemporaryPrefix) && name.ends_with(kTemporarySuffix)) {
        temporaries.emplace_back(name);
      }
    }
    closedir(dir);
  }
  // A temporary nobody holds is what a writer left that died before naming it.
  for (const std::string& name : temporaries) {
    std::string path = InFolder(folder, name);
    int fd = OpenAndLock(path, kMaxRecoveryFile);
    if (fd < 0) continue;
    unlink(path.c_str());
    close(fd);
  }
  std::sort(recoveries.begin(), recoveries.end());
  for (const auto& [n, name] : recoveries) {
    std::string path = InFolder(folder, name);
    int fd = OpenAndLock(path, kMaxRecoveryFile);
    if (fd < 0) continue;
    std::string text;
    std::optional<CardRecord> card;
    std::optional<OpenedCard> opened;
    if (ReadAll(fd, &text)) card = ParseRecoveryFile(text, &opened);
    if (card) return HeldRecovery(std::move(path), fd, std::move(*card), std::move(opened));
    close(fd);
  }
  return std::nullopt;
}

}  // namespace velloran::cards

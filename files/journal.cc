// The rollback journal's format, the generation a file carries, the checks of a journal's own
// file and of what a rewrite can leave, the places journals go, and the notices (journal.h).
#include "files/journal.h"

#include <linux/magic.h>
#include <sys/vfs.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <set>

#include "files/file_internals.h"
#include "files/syscalls.h"
#include "files/text_file.h"

namespace velloran::files {
namespace {

// What the sweeps left alone, named once each to whoever asked to hear of it.
void (*journal_notice)(std::string_view message) = nullptr;
std::set<std::string>* noticed = nullptr;

std::mutex notice_mutex;  // card readers may run in several threads

std::string state_root_for_testing;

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

}  // namespace

namespace internal {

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

bool WriteGeneration(int fd, uint64_t generation) {
  if (generation == 0) {
    return SysFremovexattr(fd, kGenerationAttribute) == 0 || errno == ENODATA;
  }
  std::string value;
  PutNumber(&value, generation);
  return SysFsetxattr(fd, kGenerationAttribute, value.data(), value.size(), 0) == 0;
}

bool IsCrashStateOf(std::string_view bytes, std::string_view old, std::string_view next) {
  if (bytes.size() > std::max(old.size(), next.size())) return false;
  auto at = [](std::string_view of, size_t i) { return i < of.size() ? of[i] : '\0'; };
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != at(old, i) && bytes[i] != at(next, i) && bytes[i] != '\0') return false;
  }
  return true;
}

bool PutBack(int fd, std::string_view old) {
  return WriteAll(fd, old, 0) && SysFtruncate(fd, static_cast<off_t>(old.size())) == 0 &&
         SysFsync(fd) == 0;
}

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

bool JournalIsOurs(const struct stat& st) {
  const uid_t me = SysGeteuid();
  return S_ISREG(st.st_mode) && st.st_nlink == 1 && (st.st_mode & 077) == 0 &&
         (st.st_uid == me || st.st_uid == 0);
}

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

std::vector<std::string> StatePlaces() {
  std::vector<std::string> places;
  std::string state = StateFolder();
  if (!state.empty()) places.push_back(state);
  std::string root = state_root_for_testing.empty() ? "/var/tmp/" : state_root_for_testing;
  places.push_back(root + "velloran-" + std::to_string(SysGeteuid()) + "/");
  return places;
}

bool UsablePlace(const std::string& place, int* failed_errno) {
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

void ForgetNoticesForTesting() {
  std::lock_guard<std::mutex> guard(notice_mutex);
  delete noticed;
  noticed = nullptr;
}

}  // namespace internal

void SetJournalNotice(void (*notice)(std::string_view message)) { journal_notice = notice; }

void SetStateRootForTesting(const std::string& root) { state_root_for_testing = root; }

std::string StateFolder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && state[0] == '/') return internal::WithSlash(state) + "velloran/";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/')
    return internal::WithSlash(home) + ".local/state/velloran/";
  return "";
}

}  // namespace velloran::files

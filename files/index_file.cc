#include "files/index_file.h"

#include <algorithm>
#include <climits>
#include <span>

#include "base/run_time_error.h"
#include "files/dos_names.h"
#include "files/file_internals.h"
#include "files/syscalls.h"
#include "files/text_file.h"
#include "files/whole_file.h"

namespace velloran::files {
namespace {

using internal::JoinLines;
using internal::kAppendWindow;
using internal::kCtrlZ;

}  // namespace

std::vector<std::string> TextLines(std::string_view bytes) {
  std::vector<std::string> lines;
  const size_t end = std::min(bytes.size(), bytes.find(kCtrlZ));
  size_t at = 0;
  while (at < end) {
    size_t cr = std::min(end, bytes.find('\r', at));
    std::string line;
    line.reserve(cr - at);
    for (size_t i = at; i < cr; ++i) {
      if (bytes[i] != '\0') line += bytes[i];
    }
    lines.push_back(std::move(line));
    at = cr;
    if (at < end) ++at;  // the CR
    if (at < end && bytes[at] == '\n') ++at;
  }
  return lines;
}

LockedLines::LockedLines(std::string_view name) : path_(ResolveName(name)), file_(path_) {
  // An interrupted rewrite of the file that the sweep could not roll back: the file may be torn,
  // and only the journal's writer can put it right.
  if (JournalLeftFor(path_)) throw RunTimeError{kFileLocked};
  struct stat st;
  if (SysStat(path_, &st) == 0) mode_ = st.st_mode & 07777;
  bytes_ = file_.Contents(kMostIndexBytes);
  lines_ = TextLines(bytes_);
}

bool LockedLines::Write(const std::vector<std::string>& lines) {
  if (lines == lines_) return false;
  const bool extends =
      lines.size() > lines_.size() && std::equal(lines_.begin(), lines_.end(), lines.begin());
  const std::string tail =
      extends ? JoinLines(std::span(lines).subspan(lines_.size())) : std::string();
  // The append may put a CR LF in front of the lines, to end a last line that has none. It is
  // taken only when it gives exactly these lines: it starts at a byte 26 in the last 128 bytes,
  // but one further in (left by a crash amid a long append) would hide it from readers.
  bool append = extends;
  if (append) {
    size_t start = bytes_.size();
    const size_t window = std::min(bytes_.size(), kAppendWindow);
    if (size_t z = bytes_.find(kCtrlZ, bytes_.size() - window); z != std::string::npos) start = z;
    std::string after = bytes_.substr(0, start);
    const bool ended = after.empty() || after.back() == '\r' || after.ends_with("\r\n");
    after += (ended ? "" : "\r\n") + tail;
    append = TextLines(after) == lines;
  }
  if (append) {
    file_.Append(
        std::vector<std::string>(lines.begin() + static_cast<long>(lines_.size()), lines.end()));
  } else {
    file_.Rewrite(JoinLines(lines));
  }
  lines_ = lines;
  bytes_.clear();
  return true;
}

std::string WriteNewFile(const std::string& base, std::string_view data, mode_t mode) {
  std::string folder, component;
  SplitPath(base, &folder, &component);
  const auto name = [&](int n) { return n == 1 ? component : component + "." + std::to_string(n); };
  HeldFile written;
  FileStatus status = WriteNewFile(folder, name, INT_MAX, data, mode, &written);
  if (!status.ok()) throw RunTimeError{status.number};
  return written.path();
}

}  // namespace velloran::files

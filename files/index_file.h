// A file of lines that is rewritten only by the one routine of its own (the card index): its lines
// read whole under its lock, and the new lines put back either by an append (the new lines begin
// with the old ones and add a few) or by a rewrite in place under a rollback journal, so that a
// crash leaves the old lines or the new ones, whole, and the file keeps its owner, group, mode,
// ACL and links (every user of a shared folder can still write it, and its lock stays on the same
// file). Also the new file that never replaces another (a backup), and the text rules applied to
// bytes in memory. Failures throw RunTimeError.
#ifndef VELLORAN_FILES_INDEX_FILE_H_
#define VELLORAN_FILES_INDEX_FILE_H_

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "files/text_file.h"

namespace velloran::files {

// The lines of these bytes by the text-file rules, as TextReader reads them from a file: CR ends a
// line and a following LF is eaten, NUL is dropped, byte 26 ends the text, a last line without CR
// is still a line.
std::vector<std::string> TextLines(std::string_view bytes);

// The most an index is read whole: far past 32,767 lines of the longest records.
inline constexpr size_t kMostIndexBytes = size_t{256} * 1024 * 1024;

class LockedLines {
 public:
  // Opens the file (created empty when missing) and locks it as LockedAppender does, then reads its
  // lines. Error 6 for a file past kMostIndexBytes; error 70 when a journal of it is left that this
  // user may not roll back (JournalLeftFor): nothing is written then.
  explicit LockedLines(std::string_view name);

  const std::vector<std::string>& lines() const { return lines_; }
  // The bytes as read: for a backup of them.
  const std::string& bytes() const { return bytes_; }
  // The file's permission bits, for a backup of it.
  mode_t mode() const { return mode_; }
  // Its path as the name resolved.
  const std::string& path() const { return path_; }

  // Puts these lines in the file (CR LF each): appended when they begin with the lines read and an
  // append gives exactly these lines (no byte 26 further in than an append starts hides it);
  // rewritten in place under a rollback journal otherwise. Gives whether anything was written;
  // after it, lines() are the new lines.
  bool Write(const std::vector<std::string>& lines);

 private:
  std::string path_;
  LockedAppender file_;
  mode_t mode_ = 0600;
  std::string bytes_;
  std::vector<std::string> lines_;
};

// Whether a rollback journal of the file at this path (by its device and inode) that belongs to the
// file's current save (the file carries its new generation) is in its folder or in a state place:
// after a sweep, one that this user may not act on (another user's), which only its writer can
// roll back, and the file may be torn. Only the journal's head is read.
bool JournalLeftFor(const std::string& path);

// Writes bytes to a new file named `base`, or, when that name is taken, `base` + ".2", ".3" ...
// (never replacing a file), with this mode, whole or not at all: WriteNewFile of whole_file.h (a
// live temporary, synced, then given the name), the descriptor let go. Gives the name used.
std::string WriteNewFile(const std::string& base, std::string_view data, mode_t mode);

}  // namespace velloran::files

#endif  // VELLORAN_FILES_INDEX_FILE_H_

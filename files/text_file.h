// Text files by the program's rules, and the only ways it writes them. A text file is CP437
// lines: CR ends a line and a following LF is eaten, a lone LF stays, NUL is dropped, byte 26 ends
// the file; every written line ends in CR LF. Names go through ResolveName (dos_names.h).
//
// Only regular files are ever written, and never through a symbolic link: a link (dangling or
// not), FIFO, device, socket or folder under the name is error 75 before anything is written, and
// is left as it was. Reading follows a link to a regular file but never opens anything else. No
// open can block. Failures throw RunTimeError; files are closed as an abandoned command unwinds.
// After any failure, and after a crash at any moment, a replaced file holds its old or its new
// lines (in place: see ReplaceTextFile) and an appended file shows its readers the old lines or
// the old and all the new ones.
#ifndef VELLORAN_FILES_TEXT_FILE_H_
#define VELLORAN_FILES_TEXT_FILE_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velloran::files {

// Reads a text file line by line, buffered. Error 53 when the file is missing, 75 when it is not a
// regular file (or a link to one).
class TextReader {
 public:
  explicit TextReader(std::string_view name);
  ~TextReader();
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  bool AtEnd();
  // The next line; error 62 when there is none.
  std::string ReadLine();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Replaces a file with exactly these lines, keeping its mode. Atomically where it can: a temporary
// in the same folder, written, fsync'd, renamed over the old file, the folder fsync'd; a failure or
// a crash leaves the old file or the new one, whole. That needs a folder that takes a new file and
// an old file with one link owned by this user (renaming would break other links and change the
// owner). Otherwise the file is replaced in place: emptied and synced, written, synced. A failure
// then puts the old lines back; a crash leaves the old file, or the new one, or the new one cut
// short (empty included), never old and new bytes mixed.
void ReplaceTextFile(std::string_view name, const std::vector<std::string>& lines);

// Appends these lines under an advisory lock, from the first byte 26 within the last 128 bytes,
// creating the file when missing. A failed append is undone, and at no moment, crash included,
// does a reader see part of the lines (of fewer than 128 bytes, as an index record is) or anything
// after them: an append cut short by a crash is left behind a byte 26, where the next one starts.
// A lock that another process keeps without appending is error 70.
void AppendTextLines(std::string_view name, const std::vector<std::string>& lines);

// Opens the file for appending (creating it empty when missing) and returns its length.
long AppendOpenLength(std::string_view name);

// Removes the temporaries that saves of this program left in the folder when their writer is no
// longer running. Never touches another running copy's files, nor anything else, and never fails:
// what cannot be removed stays. ReplaceTextFile sweeps a folder before it makes a temporary there.
void RemoveStaleTemporaries(std::string_view folder);

// Temporaries are ".velloran-<pid>-<n>.tmp": a dot-name that no normalised name can equal.
inline constexpr std::string_view kTemporaryPrefix = ".velloran-";
inline constexpr std::string_view kTemporarySuffix = ".tmp";

// The name of the n-th temporary of the writer with that process id.
std::string TemporaryName(int writer, int n);

}  // namespace velloran::files

#endif  // VELLORAN_FILES_TEXT_FILE_H_

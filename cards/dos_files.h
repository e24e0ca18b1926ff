// Every file operation of the program goes through here. Names follow DOS rules: upper case, 8.3,
// refused characters; an existing file is found whatever the case of its name on disk and a new
// one is created under the upper-case name; '/' and '\' both separate folders. Text files are
// CP437 lines: CR ends a line and a following LF is eaten, a lone LF stays, NUL is dropped, byte 26
// ends the file, and every written line ends in CR LF. Failures throw RunTimeError with the number
// the user sees. Files are RAII objects: an abandoned command closes what it opened as it unwinds.
// A replaced file is never left half-written, and appended lines land whole or not at all.
#ifndef VELLORAN_CARDS_DOS_FILES_H_
#define VELLORAN_CARDS_DOS_FILES_H_

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velloran::cards::dos {

// The name as DOS would use it, without looking at the disk: blanks at the end dropped, the last
// component upper-cased and cut to 8.3, the folder part kept as typed with '\' turned into '/'.
// Error 52 for an empty name, 64 for a bad one (refused characters, a second dot, no base name).
std::string NormaliseName(std::string_view name);

// The path to use for a name as typed: NormaliseName, then, when a file of that name exists in any
// letter case, spelled as it is on disk. Error 76 when the folder part does not exist.
std::string ResolveName(std::string_view name);

// Whether two names lead to the same file, existing or still to be created.
bool NamesSameFile(std::string_view a, std::string_view b);

// The number the user sees for a failed system call's errno (ENOSPC 61, EACCES 75, EIO 57...).
int ErrorNumberForErrno(int error);

// Reads a text file line by line, buffered. Error 53 when the file is missing.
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

// Replaces a file with exactly these lines, atomically: a temporary file in the same folder,
// flushed, fsync'd and renamed over the old one. A failure leaves the old file as it was.
void ReplaceTextFile(std::string_view name, const std::vector<std::string>& lines);

// Appends these lines with one write under an advisory lock, from the first byte 26 within the
// last 128 bytes, creating the file when missing. A failed write is cut back, so the file never
// holds part of the lines. A lock that another process keeps without appending is error 70.
void AppendTextLines(std::string_view name, const std::vector<std::string>& lines);

// Opens the file for appending (creating it empty when missing) and returns its length.
long AppendOpenLength(std::string_view name);

// Removes the temporary files that saves of this program left in the folder when their writer is
// no longer running. Never touches another running copy's files, nor anything else, and never
// fails: what cannot be removed stays.
void RemoveStaleTemporaries(std::string_view folder);

// Temporaries are ".velloran-<pid>-<n>.tmp": a dot-name that no normalised name can equal.
inline constexpr std::string_view kTemporaryPrefix = ".velloran-";
inline constexpr std::string_view kTemporarySuffix = ".tmp";

// The seam for failure tests: the n-th call (counted from the last Set or Clear) of one kind of
// system call fails with the given errno. With short_write, that write writes half its bytes for
// real and returns, and the next write fails instead, as a disk filling up mid-write does.
enum class CallKind { kOpen, kRead, kWrite, kFsync, kRename, kFtruncate, kFlock, kFstat, kCount };
struct FaultPlan {
  CallKind call_kind;
  int nth;
  int error;
  bool short_write = false;
};
void SetFaultPlanForTesting(const FaultPlan& plan);
void ClearFaultPlanForTesting();
// Calls of a kind made since the last Set or Clear.
int CallCountForTesting(CallKind kind);
// How long AppendTextLines waits on a lock whose file stands still before error 70 (normally 2 s).
void SetLockWaitForTesting(std::chrono::milliseconds wait);

}  // namespace velloran::cards::dos

#endif  // VELLORAN_CARDS_DOS_FILES_H_

// Every file operation of the program goes through here. Names follow DOS rules: upper case, 8.3,
// refused characters; an existing file is found whatever the case of its name on disk and a new
// one is created under the upper-case name; '/' and '\' both separate folders. Text files are
// CP437 lines: CR ends a line and a following LF is eaten, a lone LF stays, NUL is dropped, byte 26
// ends the file, and every written line ends in CR LF. Failures throw RunTimeError with the number
// the user sees. Files are RAII objects: an abandoned command closes what it opened as it unwinds.
#ifndef VELLORAN_CARDS_DOS_FILES_H_
#define VELLORAN_CARDS_DOS_FILES_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velloran::cards::dos {

// The path to use for a name as typed: folder part as typed, last component normalised to 8.3 upper
// case and, when a file of that name exists in any letter case, spelled as it is on disk.
// Error 52 for an empty name, 64 for a bad one.
std::string ResolveName(std::string_view name);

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
// holds part of the lines.
void AppendTextLines(std::string_view name, const std::vector<std::string>& lines);

// Opens the file for appending (creating it empty when missing) and returns its length.
long AppendOpenLength(std::string_view name);

// Removes the temporary files that saves of this program left in the folder when their writer is
// no longer running. Never touches another running copy's files, nor anything else.
void RemoveStaleTemporaries(std::string_view folder);

}  // namespace velloran::cards::dos

#endif  // VELLORAN_CARDS_DOS_FILES_H_

// The terminal's description, read straight from the compiled terminfo database: the few
// capabilities the program uses, found where the system's terminfo library would find them and
// read from the file format it writes (term(5): the legacy part and ncurses' extended part, with
// 16- or 32-bit numbers). Reading it here costs one open and one read where the library spends
// some twenty system calls and more work than the rest of the start; the tests hold it to the
// library's answers for every entry installed.
#ifndef VELLORAN_CONSOLE_TERMINFO_H_
#define VELLORAN_CONSOLE_TERMINFO_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velloran::console::terminfo {

// One compiled entry. A capability it lacks, or cancels, reads as absent.
class Entry {
 public:
  // The entry from a compiled file's bytes; nullopt when they are not one.
  static std::optional<Entry> Parse(std::string_view bytes);

  // The capabilities by their short names ("bce", "colors", "cup", "Ss", "kEND5" ...): the standard
  // ones that ReadTerminalCaps uses, and any extended one.
  bool Flag(std::string_view name) const;
  int Number(std::string_view name) const;          // -1 when absent
  std::string String(std::string_view name) const;  // "" when absent

 private:
  // Where each part lies in bytes_: the capabilities are looked up there when asked for, so that
  // reading an entry makes no copy of the hundreds it holds.
  struct Part {
    size_t at = 0;
    size_t count = 0;  // items, or bytes for a string table
  };
  std::optional<std::string> StringAt(Part table, size_t offset_at) const;
  int NumberAt(size_t at) const;
  // The extended capability of that kind (0 flags, 1 numbers, 2 strings) named name: its place
  // among those of its kind, or -1.
  int ExtendedIndex(int kind, std::string_view name) const;

  std::string bytes_;
  bool wide_ = false;  // numbers of 32 bits
  Part flags_, numbers_, offsets_, table_;
  Part ext_flags_, ext_numbers_, ext_offsets_, ext_table_;
  std::vector<Part> ext_name_parts_;  // each extended name: flags, then numbers, then strings
  size_t ext_counts_[3] = {0, 0, 0};  // flags, numbers, strings
};

// The folders searched for an entry, in order: $TERMINFO, ~/.terminfo, each of $TERMINFO_DIRS (an
// empty one meaning /etc/terminfo), then /etc/terminfo, /lib/terminfo and /usr/share/terminfo,
// each once. The variables count only for a program that runs with no more rights than the user
// who started it.
std::vector<std::string> SearchFolders();

// The entry of a terminal type, from the first folder that has it, in either layout ncurses
// writes: under the name's first letter (x/xterm, Linux) or under that letter in hex (78/xterm,
// macOS and case-blind file systems), the letter first; nullopt for none, and for a name that
// could reach outside the database ("", ".", "..", anything with a slash).
std::optional<Entry> Find(std::string_view term);

// A capability with one parameter, as the entries write Ss and Cs: %p1%d puts in the number,
// %p1%s the text, %% is a percent sign. Empty for anything else, which no entry seen uses for
// them.
std::string Filled(std::string_view capability, int number);
std::string Filled(std::string_view capability, std::string_view text);

}  // namespace velloran::console::terminfo

#endif  // VELLORAN_CONSOLE_TERMINFO_H_

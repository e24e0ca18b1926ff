#include "console/terminfo.h"

#include <fcntl.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

namespace velloran::console::terminfo {
namespace {

// The standard capabilities the program asks for, by their place in the compiled entry's tables
// (the order every terminfo library keeps, fixed since SVr4).
struct Standard {
  std::string_view name;
  int index;
};
constexpr Standard kFlags[] = {{"gn", 6}, {"hc", 7}, {"bce", 28}};
constexpr Standard kNumbers[] = {{"colors", 13}};
constexpr Standard kStrings[] = {
    {"cup", 10},   {"smkx", 89},  {"rmkx", 88},  {"kf1", 66},   {"kf2", 68},   {"kf3", 69},
    {"kf4", 70},   {"kf5", 71},   {"kf6", 72},   {"kf7", 73},   {"kf8", 74},   {"kf9", 75},
    {"kf10", 67},  {"kf11", 216}, {"kf12", 217}, {"kf13", 218}, {"kf14", 219}, {"kf15", 220},
    {"kf16", 221}, {"kf17", 222}, {"kf18", 223}, {"kf19", 224}, {"kf20", 225}, {"kf21", 226},
    {"kf22", 227}, {"kf23", 228}, {"kf24", 229}, {"khome", 76}, {"kend", 164}, {"kich1", 77},
    {"kdch1", 59}, {"kpp", 82},   {"knp", 81},   {"kcbt", 148}, {"kcuu1", 87}, {"kcud1", 61},
    {"kcub1", 79}, {"kcuf1", 83}, {"kent", 165}, {"kbs", 55},   {"ka1", 139},  {"ka3", 140},
    {"kb2", 141},  {"kc1", 142},  {"kc3", 143},
};

int IndexOf(std::span<const Standard> table, std::string_view name) {
  for (const Standard& s : table) {
    if (s.name == name) return s.index;
  }
  return -1;
}

// The largest compiled entry the format allows.
constexpr size_t kMostBytes = 32768;
constexpr int kLegacyMagic = 0432;  // numbers of 16 bits
constexpr int kWideMagic = 01036;   // numbers of 32 bits

// A signed 16-bit little-endian integer at at.
int ShortAt(std::string_view bytes, size_t at) {
  auto low = static_cast<uint8_t>(bytes[at]);
  auto high = static_cast<uint8_t>(bytes[at + 1]);
  return static_cast<int16_t>(static_cast<uint16_t>(low | high << 8));
}

// Goes through the file's parts, never past its end.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  bool Has(size_t n) const { return bytes_.size() - at_ >= n; }
  size_t at() const { return at_; }
  // A signed 16-bit little-endian integer; false past the end.
  bool Short(int* value) {
    if (!Has(2)) return false;
    *value = ShortAt(bytes_, at_);
    at_ += 2;
    return true;
  }
  bool Skip(size_t n) {
    if (!Has(n)) return false;
    at_ += n;
    return true;
  }

 private:
  std::string_view bytes_;
  size_t at_ = 0;
};

// The NUL-terminated string at offset in table, which must end within it. nullopt for an absent
// (-1) or cancelled (-2) capability, and for an offset outside the table.
std::optional<std::string_view> StringIn(std::string_view table, int offset) {
  if (offset < 0 || static_cast<size_t>(offset) >= table.size()) return std::nullopt;
  size_t end = table.find('\0', static_cast<size_t>(offset));
  if (end == std::string_view::npos) return std::nullopt;
  return table.substr(static_cast<size_t>(offset), end - static_cast<size_t>(offset));
}

bool ReadCount(Reader& in, int* count) { return in.Short(count) && *count >= 0; }

// The whole of a small regular file, or nothing. Never blocks: a FIFO under the name reads as
// empty, which is no entry.
std::optional<std::string> ReadEntryFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  // Not cleared first: the pages a small entry leaves unread are never touched.
  auto buffer = std::make_unique_for_overwrite<char[]>(kMostBytes + 1);
  // A regular file gives one read all it has: a short read is its end.
  ssize_t got;
  do {
    got = ::read(fd, buffer.get(), kMostBytes + 1);
  } while (got < 0 && errno == EINTR);
  ::close(fd);
  if (got <= 0 || static_cast<size_t>(got) > kMostBytes) return std::nullopt;
  return std::string(buffer.get(), static_cast<size_t>(got));
}

bool SafeName(std::string_view term) {
  return !term.empty() && term != "." && term != ".." && term.find('/') == std::string_view::npos &&
         term.find(':') == std::string_view::npos && term.find('\0') == std::string_view::npos &&
         term.size() < 4096;
}

}  // namespace

std::optional<Entry> Entry::Parse(std::string_view bytes) {
  Entry entry;
  entry.bytes_ = bytes;
  Reader in(entry.bytes_);
  int magic = 0, names_size = 0, flag_count = 0, number_count = 0, string_count = 0, table_size = 0;
  if (!in.Short(&magic) || (magic != kLegacyMagic && magic != kWideMagic)) return std::nullopt;
  entry.wide_ = magic == kWideMagic;
  const size_t number_size = entry.wide_ ? 4 : 2;
  if (!ReadCount(in, &names_size) || !ReadCount(in, &flag_count) || !ReadCount(in, &number_count) ||
      !ReadCount(in, &string_count) || !ReadCount(in, &table_size)) {
    return std::nullopt;
  }
  auto take = [&](Part* part, size_t count, size_t item_size) {
    *part = {in.at(), count};
    return in.Skip(count * item_size);
  };
  if (!in.Skip(static_cast<size_t>(names_size)) ||
      !take(&entry.flags_, static_cast<size_t>(flag_count), 1)) {
    return std::nullopt;
  }
  // The numbers start on an even byte.
  if ((names_size + flag_count) % 2 != 0 && !in.Skip(1)) return std::nullopt;
  if (!take(&entry.numbers_, static_cast<size_t>(number_count), number_size) ||
      !take(&entry.offsets_, static_cast<size_t>(string_count), 2) ||
      !take(&entry.table_, static_cast<size_t>(table_size), 1)) {
    return std::nullopt;
  }

  // ncurses' extended capabilities, when the file goes on: again from an even byte, five counts,
  // the flags, the numbers, the offsets of the string values and then of every extended name, and
  // one table holding the values and, after the last value, the names.
  if (table_size % 2 != 0) in.Skip(1);
  if (!in.Has(10)) return entry;
  // (The count of the table's items is what the offsets that follow already give.)
  int ext_flags = 0, ext_numbers = 0, ext_strings = 0, ext_items = 0, ext_table_size = 0;
  if (!ReadCount(in, &ext_flags) || !ReadCount(in, &ext_numbers) || !ReadCount(in, &ext_strings) ||
      !ReadCount(in, &ext_items) || !ReadCount(in, &ext_table_size)) {
    return std::nullopt;
  }
  entry.ext_counts_[0] = static_cast<size_t>(ext_flags);
  entry.ext_counts_[1] = static_cast<size_t>(ext_numbers);
  entry.ext_counts_[2] = static_cast<size_t>(ext_strings);
  const size_t names = entry.ext_counts_[0] + entry.ext_counts_[1] + entry.ext_counts_[2];
  if (!take(&entry.ext_flags_, entry.ext_counts_[0], 1)) return std::nullopt;
  if (ext_flags % 2 != 0 && !in.Skip(1)) return std::nullopt;
  if (!take(&entry.ext_numbers_, entry.ext_counts_[1], number_size) ||
      !take(&entry.ext_offsets_, entry.ext_counts_[2] + names, 2) ||
      !take(&entry.ext_table_, static_cast<size_t>(ext_table_size), 1)) {
    return std::nullopt;
  }
  // The names follow the last string value there is.
  std::string_view ext_table =
      std::string_view(entry.bytes_).substr(entry.ext_table_.at, entry.ext_table_.count);
  size_t names_start = 0;
  for (size_t i = entry.ext_counts_[2]; i-- > 0;) {
    int offset = ShortAt(entry.bytes_, entry.ext_offsets_.at + 2 * i);
    if (std::optional<std::string_view> value = StringIn(ext_table, offset)) {
      names_start = static_cast<size_t>(offset) + value->size() + 1;
      break;
    }
  }
  const size_t name_table_at = entry.ext_table_.at + std::min(names_start, ext_table.size());
  // Every name must be there: a capability without one could not be asked for.
  std::string_view name_table = ext_table.substr(std::min(names_start, ext_table.size()));
  entry.ext_name_parts_.reserve(names);
  for (size_t i = 0; i < names; ++i) {
    int offset = ShortAt(entry.bytes_, entry.ext_offsets_.at + 2 * (entry.ext_counts_[2] + i));
    std::optional<std::string_view> name = StringIn(name_table, offset);
    if (!name) return std::nullopt;
    entry.ext_name_parts_.push_back({name_table_at + static_cast<size_t>(offset), name->size()});
  }
  return entry;
}

int Entry::NumberAt(size_t at) const {
  if (!wide_) return ShortAt(bytes_, at);
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) {
    v |= static_cast<uint32_t>(static_cast<uint8_t>(bytes_[at + i])) << (8 * i);
  }
  return static_cast<int32_t>(v);
}

std::optional<std::string> Entry::StringAt(Part table, size_t offset_at) const {
  std::optional<std::string_view> value =
      StringIn(std::string_view(bytes_).substr(table.at, table.count), ShortAt(bytes_, offset_at));
  if (!value) return std::nullopt;
  return std::string(*value);
}

int Entry::ExtendedIndex(int kind, std::string_view name) const {
  size_t first = 0;
  for (int k = 0; k < kind; ++k) first += ext_counts_[k];
  for (size_t i = 0; i < ext_counts_[kind]; ++i) {
    const Part& part = ext_name_parts_[first + i];
    if (std::string_view(bytes_).substr(part.at, part.count) == name) return static_cast<int>(i);
  }
  return -1;
}

bool Entry::Flag(std::string_view name) const {
  int index = IndexOf(kFlags, name);
  if (index >= 0) {
    return static_cast<size_t>(index) < flags_.count &&
           bytes_[flags_.at + static_cast<size_t>(index)] == 1;
  }
  int ext = ExtendedIndex(0, name);
  return ext >= 0 && bytes_[ext_flags_.at + static_cast<size_t>(ext)] == 1;
}

int Entry::Number(std::string_view name) const {
  const size_t size = wide_ ? 4 : 2;
  int index = IndexOf(kNumbers, name);
  int n = -1;
  if (index >= 0) {
    if (static_cast<size_t>(index) < numbers_.count) {
      n = NumberAt(numbers_.at + size * static_cast<size_t>(index));
    }
  } else if (int ext = ExtendedIndex(1, name); ext >= 0) {
    n = NumberAt(ext_numbers_.at + size * static_cast<size_t>(ext));
  }
  return n < 0 ? -1 : n;
}

std::string Entry::String(std::string_view name) const {
  int index = IndexOf(kStrings, name);
  std::optional<std::string> value;
  if (index >= 0) {
    if (static_cast<size_t>(index) < offsets_.count) {
      value = StringAt(table_, offsets_.at + 2 * static_cast<size_t>(index));
    }
  } else if (int ext = ExtendedIndex(2, name); ext >= 0) {
    value = StringAt(ext_table_, ext_offsets_.at + 2 * static_cast<size_t>(ext));
  }
  return value.value_or("");
}

std::vector<std::string> SearchFolders() {
  std::vector<std::string> folders;
  auto add = [&](std::string folder) {
    if (!folder.empty() && std::find(folders.begin(), folders.end(), folder) == folders.end()) {
      folders.push_back(std::move(folder));
    }
  };
  constexpr std::string_view kSystem[] = {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"};
  // A set-user-ID program (or one given more rights by its file) takes no paths from whoever
  // started it.
  if (getauxval(AT_SECURE) == 0) {
    if (const char* folder = std::getenv("TERMINFO")) add(folder);
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
      add(std::string(home) + "/.terminfo");
    }
    if (const char* list = std::getenv("TERMINFO_DIRS")) {
      std::string_view rest = list;
      for (;;) {
        size_t colon = rest.find(':');
        std::string_view folder = rest.substr(0, colon);
        add(folder.empty() ? std::string(kSystem[0]) : std::string(folder));
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
      }
    }
  }
  for (std::string_view folder : kSystem) add(std::string(folder));
  return folders;
}

std::optional<Entry> Find(std::string_view term) {
  if (!SafeName(term)) return std::nullopt;
  // Each folder keeps its entries under the first letter of the name (x/xterm, as on Linux) or
  // under that letter's code in two hex digits (78/xterm, as on macOS and on file systems that do
  // not tell upper from lower case); ncurses reads both, and so does this.
  constexpr char kHex[] = "0123456789abcdef";
  const auto first = static_cast<unsigned char>(term[0]);
  const std::string leaves[] = {
      std::string(1, term[0]) + "/" + std::string(term),
      std::string{kHex[first >> 4], kHex[first & 0xf]} + "/" + std::string(term),
  };
  for (const std::string& folder : SearchFolders()) {
    for (const std::string& leaf : leaves) {
      std::optional<std::string> bytes = ReadEntryFile(folder + "/" + leaf);
      if (!bytes) continue;
      if (std::optional<Entry> entry = Entry::Parse(*bytes)) return entry;
    }
  }
  return std::nullopt;
}

namespace {

// Fills in %p1 followed by %d (with number) or %s (with text); empty for anything else.
std::string Fill(std::string_view capability, const int* number, std::string_view text) {
  std::string out;
  bool pushed = false;
  for (size_t i = 0; i < capability.size(); ++i) {
    char c = capability[i];
    if (c != '%') {
      out += c;
      continue;
    }
    if (++i >= capability.size()) return "";
    char op = capability[i];
    if (op == '%') {
      out += '%';
    } else if (op == 'p' && i + 1 < capability.size() && capability[i + 1] == '1') {
      ++i;
      pushed = true;
    } else if (op == 'd' && pushed && number != nullptr) {
      out += std::to_string(*number);
      pushed = false;
    } else if (op == 's' && pushed && number == nullptr) {
      out += text;
      pushed = false;
    } else {
      return "";
    }
  }
  return out;
}

}  // namespace

std::string Filled(std::string_view capability, int number) {
  return Fill(capability, &number, "");
}

std::string Filled(std::string_view capability, std::string_view text) {
  return Fill(capability, nullptr, text);
}

}  // namespace velloran::console::terminfo

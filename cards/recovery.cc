#include "cards/recovery.h"

#include <unistd.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "files/whole_file.h"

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
constexpr size_t kMaxRecoveryFile = 64 * 1024;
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
  files::HeldFile held;
  const std::string text = RecoveryFileText(card, static_cast<long>(::getpid()), opened);
  // A new file that replaces no other: the file layer's live temporary (tried again when another
  // copy's sweep takes it before it is locked), synced, named without replacing, the folder synced.
  files::FileStatus status =
      files::WriteNewFile(InFolder(folder, ""), RecoveryName, kMaxRecoveries, text, 0600, &held);
  return status.ok() ? held.Detach() : -1;
}

bool KeepRecovery(std::string_view folder, const CardRecord& card, HeldRecovery* claimed,
                  const OpenedCard* opened) {
  if (claimed != nullptr && claimed->file_.held()) {
    const std::string text = RecoveryFileText(card, static_cast<long>(::getpid()), opened);
    if (files::ReplaceHeldFile(&claimed->file_, text).ok()) {
      claimed->card_ = card;
      claimed->opened_ = opened != nullptr ? std::optional<OpenedCard>(*opened) : std::nullopt;
      return true;
    }
    // The file this copy held is no longer under its name: a new one, then.
  }
  // The descriptor stays open, and the file held, until the program ends: no other copy takes a
  // card this copy is still writing out.
  return WriteRecovery(folder, card, opened) >= 0;
}

HeldRecovery::HeldRecovery(files::HeldFile file, CardRecord card, std::optional<OpenedCard> opened)
    : file_(std::move(file)), card_(std::move(card)), opened_(std::move(opened)) {}

void HeldRecovery::Remove() { file_.Remove(); }

void HeldRecovery::Release() { file_.Release(); }

std::optional<HeldRecovery> TakeRecovery(std::string_view folder) {
  std::vector<std::pair<int, std::string>> recoveries;
  std::vector<std::string> temporaries;
  for (const std::string& name : files::FolderEntries(InFolder(folder, ""))) {
    if (int n = RecoveryNumber(name); n > 0) {
      recoveries.emplace_back(n, name);
    } else if (name.starts_with(kRecoveryTemporaryPrefix) && name.ends_with(kTemporarySuffix)) {
      temporaries.emplace_back(name);
    }
  }
  // A temporary nobody holds is what a writer left that died before naming it (the writers of
  // earlier versions named their temporaries so; today's are the file layer's, which its sweep
  // takes care of).
  std::string bytes;
  for (const std::string& name : temporaries) {
    files::HeldFile file;
    if (files::HeldFile::Take(InFolder(folder, name), kMaxRecoveryFile, &bytes, &file).ok()) {
      file.Remove();
    }
  }
  std::sort(recoveries.begin(), recoveries.end());
  for (const auto& [n, name] : recoveries) {
    files::HeldFile file;
    if (!files::HeldFile::Take(InFolder(folder, name), kMaxRecoveryFile, &bytes, &file).ok()) {
      continue;
    }
    std::optional<OpenedCard> opened;
    if (std::optional<CardRecord> card = ParseRecoveryFile(bytes, &opened)) {
      return HeldRecovery(std::move(file), std::move(*card), std::move(opened));
    }
  }
  return std::nullopt;
}

}  // namespace velloran::cards

#include "print/card_set.h"

#include <cstdint>
#include <unordered_set>

#include "base/cp437.h"
#include "base/run_time_error.h"
#include "base/text.h"
#include "base/utf8.h"
#include "cards/card_files.h"
#include "files/dos_names.h"
#include "files/text_file.h"

namespace velloran::print {
namespace {

constexpr size_t kShownNameLength = 40;

std::string ErrorText(int number) {
  switch (number) {
    case kFileNotFound:
      return "not found";
    case kInputPastEnd:
      return "empty or cut short";
    case kBadFileNameEmpty:
    case kBadFileName:
      return "not a valid file name";
    case kPathFileAccessError:
    case kPermissionDenied:
      return "may not be read";
    case kPathNotFound:
      return "its folder does not exist";
    case kOverflow:
      return "too many lines";
    case kDeviceIoError:
    case kDiskNotReady:
    case kDiskMediaError:
      return "input/output error";
    default:
      return "error " + std::to_string(number);
  }
}

// Which file an index record names, so that fire.crd and FIRE.CRD count once. A name the file
// layer refuses stays apart under its own spelling (and fails when it is read).
std::string FileKey(std::string_view file_name) {
  try {
    return files::NormaliseName(file_name);
  } catch (const RunTimeError&) {
    return "\x01" + std::string(file_name);
  }
}

bool NamesFile(std::string_view name, const std::string& key) {
  try {
    return files::NormaliseName(name) == key;
  } catch (const RunTimeError&) {
    return false;
  }
}

}  // namespace

IndexRead ReadIndex() {
  IndexRead read;
  try {
    cards::ReadIndexRecords(&read.entries);
  } catch (const RunTimeError& e) {
    if (e.number == kFileNotFound) {
      read.missing = true;
      return read;
    }
    // An odd line count rounded up: the records before the half one are still good.
    read.problems.push_back(std::string(cards::kIndexFileName) + ": " +
                            (e.number == kInputPastEnd ? std::string("its last record is cut short")
                                                       : ErrorText(e.number)));
  }
  if (read.entries.empty() && read.problems.empty()) read.missing = true;
  return read;
}

std::vector<cards::IndexRecord> ChooseEntries(const std::vector<cards::IndexRecord>& entries,
                                              const std::vector<std::string>& names,
                                              std::vector<std::string>* unmatched) {
  std::vector<std::string> keys;
  keys.reserve(entries.size());
  for (const cards::IndexRecord& entry : entries) keys.push_back(FileKey(entry.file_name));
  std::vector<bool> chosen(entries.size(), names.empty());
  for (const std::string& name : names) {
    bool found = false;
    for (size_t i = 0; i < entries.size(); ++i) {
      if (NamesFile(name, keys[i]) || cards::CardNameMatches(entries[i].card_name, name)) {
        chosen[i] = true;
        found = true;
      }
    }
    if (!found) unmatched->push_back(name);
  }
  std::vector<cards::IndexRecord> result;
  std::unordered_set<std::string> seen;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (chosen[i] && seen.insert(keys[i]).second) result.push_back(entries[i]);
  }
  return result;
}

std::vector<FaceText> ReadFaces(const std::vector<cards::IndexRecord>& entries,
                                std::vector<std::string>* file_names,
                                std::vector<std::string>* problems) {
  std::vector<FaceText> faces;
  faces.reserve(entries.size());
  for (const cards::IndexRecord& entry : entries) {
    cards::CardRecord record = cards::NewCardRecord();
    record.slot(cards::kFileNameSlot) = entry.file_name;
    try {
      cards::ReadCardFile(entry.file_name, record);
    } catch (const RunTimeError& e) {
      problems->push_back("card file " + ShownName(entry.file_name) + ": " + ErrorText(e.number) +
                          ", skipped");
      continue;
    }
    faces.push_back(FaceTextOf(record));
    file_names->push_back(entry.file_name);
  }
  return faces;
}

std::string PngName(std::string_view file_name) {
  std::string name = GlyphText(FileKey(file_name));
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  return name + ".png";
}

std::string Cp437FromUtf8(std::string_view text) {
  std::string bytes;
  for (size_t i = 0; i < text.size();) {
    int byte = cp437::FromUnicode(utf8::DecodeUtf8(text, i));
    bytes += byte < 0 ? '?' : static_cast<char>(byte);
  }
  return bytes;
}

std::string ShownName(std::string_view cp437_bytes) {
  if (cp437_bytes.size() <= kShownNameLength) return GlyphText(cp437_bytes);
  return GlyphText(cp437_bytes.substr(0, kShownNameLength)) + "...";
}

}  // namespace velloran::print

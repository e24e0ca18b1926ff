// Any file content through the text reader, CountLines and ReadCardFile. The lines must be those
// of a plain reading of the text-file rules (CR ends a line and eats an LF right after it, a lone
// LF stays, NUL is dropped, byte 26 or the physical end ends the file); CountLines must agree or
// give error 6 past 32,767 lines; ReadCardFile must fill the record as those lines say, text lines
// cut to 70, or give error 62 when the file is too short. Some inputs are placed behind a long
// prefix so that they straddle the reader's 64 KB buffer.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/run_time_error.h"
#include "cards/card_files.h"
#include "cards/card_record.h"
#include "cards/file_helpers.h"
#include "files/dos_names.h"
#include "files/text_file.h"
#include "fuzz/work_folder_testing.h"

using namespace velloran;

namespace {

constexpr size_t kBufferSize = 64 * 1024;

using velloran::fuzz::Fail;

// The rules read as plainly as they are written, byte by byte.
std::vector<std::string> ReferenceLines(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t i = 0;
  auto at_end = [&] { return i >= bytes.size() || bytes[i] == 26; };
  while (!at_end()) {
    std::string line;
    while (!at_end()) {
      char c = bytes[i++];
      if (c == '\r') {
        if (i < bytes.size() && bytes[i] == '\n') ++i;
        break;
      }
      if (c != '\0') line += c;
    }
    lines.push_back(line);
  }
  return lines;
}

std::string TrimUpper(const std::string& s) {
  size_t first = s.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  std::string t = s.substr(first, s.find_last_not_of(' ') - first + 1);
  for (char& c : t) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return t;
}

// The record ReadCardFile must give for these lines; false when the file is too short for it.
bool ExpectedRecord(const std::vector<std::string>& lines, cards::CardRecord& record) {
  record = cards::NewCardRecord();
  size_t next = 0;
  auto read = [&](int slot) {
    if (next == lines.size()) return false;
    record.slot(slot) = lines[next++];
    return true;
  };
  if (!read(3) || !read(1) || !read(2)) return false;
  std::string code = TrimUpper(record.slot(3));
  if (code == "E" && !read(7)) return false;
  if (code == "S" && (!read(4) || !read(5) || !read(6))) return false;
  if (code == "AC" && (!read(5) || !read(6))) return false;
  for (int slot = 8; slot <= 19 && next < lines.size(); ++slot) {
    record.slot(slot) = lines[next++].substr(0, 70);
  }
  return true;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) Fail("cannot write the input file");
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
    Fail("short write of the input file");
  }
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static velloran::fuzz::WorkFolder folder("text_reader_fuzz");
  FuzzedDataProvider input(data, size);
  // A prefix of one repeated byte, or of CR LF pairs, puts the rest across the buffer's end; the
  // pairs also bring the count to either side of the 32,767 lines a 16-bit count holds.
  std::string bytes;
  const uint8_t prefix_kind = input.ConsumeIntegralInRange<uint8_t>(0, 63);
  const size_t back = input.ConsumeIntegralInRange<size_t>(0, 300);
  if (prefix_kind >= 60) {
    static constexpr std::string_view kFill[] = {"x", "\r\n", "\n", std::string_view("\0", 1)};
    const std::string_view unit = kFill[prefix_kind - 60];
    while (bytes.size() + unit.size() <= kBufferSize - back) bytes += unit;
  }
  bytes += input.ConsumeRemainingBytesAsString();
  // The name on disk is upper case; the reader is given it in lower case, as the index has it.
  WriteFile(folder.path + "/CARD.TXT", bytes);
  const std::string name = folder.path + "/card.txt";

  const std::vector<std::string> expected = ReferenceLines(bytes);

  std::vector<std::string> lines;
  {
    files::TextReader reader(name);
    while (!reader.AtEnd()) {
      lines.push_back(reader.ReadLine());
      if (lines.size() > bytes.size()) Fail("more lines than bytes");
    }
    try {
      reader.ReadLine();
      Fail("a line past the end");
    } catch (const RunTimeError& e) {
      if (e.number != kInputPastEnd) Fail("reading past the end is not error 62");
    }
  }
  for (const std::string& line : lines) {
    if (line.find('\r') != std::string::npos) Fail("a line holds a CR");
    if (line.find('\0') != std::string::npos) Fail("a line holds a NUL");
  }
  if (lines != expected) Fail("the lines differ from the rules");

  try {
    int16_t count = cards::CountLines(name);
    if (static_cast<size_t>(count) != expected.size()) Fail("CountLines differs from the reader");
  } catch (const RunTimeError& e) {
    if (e.number != kOverflow || expected.size() <= 32767) Fail("CountLines failed wrongly");
  }

  cards::CardRecord want;
  const bool complete = ExpectedRecord(expected, want);
  cards::CardRecord got = cards::NewCardRecord();
  try {
    cards::ReadCardFile(name, got);
    if (!complete) Fail("a short card file was read without error 62");
    for (int slot = 8; slot <= 19; ++slot) {
      if (got.slot(slot).size() > 70) Fail("a text slot longer than 70");
    }
    if (got != want) Fail("ReadCardFile filled the record wrongly");
  } catch (const RunTimeError& e) {
    if (e.number != kInputPastEnd || complete) Fail("ReadCardFile failed wrongly");
  }
  return 0;
}

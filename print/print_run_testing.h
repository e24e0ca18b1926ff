// Running velloran print in a test, in this process: the status, what it wrote to standard output
// and to its error stream; and card folders made for it (card files and their index records, as
// the program's own save writes them).
#ifndef VELLORAN_PRINT_PRINT_RUN_TESTING_H_
#define VELLORAN_PRINT_PRINT_RUN_TESTING_H_

#include <cstdio>
#include <string>
#include <vector>

#include "print/pdf_tools_testing.h"
#include "print/print_command.h"
#include "testing/scratch_folder_testing.h"

namespace velloran::print::testing {

struct PrintRun {
  int status = -1;
  std::string out;
  std::string err;
};

// The whole of a temporary file, which is closed.
inline std::string ReadBack(std::FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string text;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  std::fclose(file);
  return text;
}

// velloran print with args; err, when given, takes its messages instead of run.err.
inline PrintRun Print(const std::vector<std::string>& args, std::FILE* err = nullptr) {
  std::vector<std::string> all = {"velloran-print"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : all) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::FILE* out = std::tmpfile();
  bool own_err = err == nullptr;
  if (own_err) err = std::tmpfile();
  PrintRun run;
  run.status = RunPrint(static_cast<int>(all.size()), argv.data(), out, err);
  run.out = ReadBack(out);
  if (own_err) run.err = ReadBack(err);
  return run;
}

// The index record for a card, as a save writes it: the file name as typed, then the
// name padded to 21 (or cut to 20) and the type part.
inline void AddToIndex(const std::string& file_name, const std::string& name) {
  std::string padded = name.substr(0, 20);
  if (padded.size() < 20) padded.resize(21, ' ');
  std::string record = file_name + "\r\n" + padded + " - Unknown\r\n";
  files::testing::PutBytes("CARDS.IDX", files::testing::Bytes("CARDS.IDX") + record);
}

// A card file of these lines and its index record.
inline void AddCard(const std::string& file_name, const std::vector<std::string>& lines) {
  WriteLines(file_name, lines);
  AddToIndex(file_name, lines.size() > 1 ? lines[1] : "");
}

}  // namespace velloran::print::testing

#endif  // VELLORAN_PRINT_PRINT_RUN_TESTING_H_

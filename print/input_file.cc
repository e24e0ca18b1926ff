#include "print/input_file.h"

#include "files/whole_file.h"

namespace velloran::print {

std::string ReadInputFile(const std::string& path, size_t max_bytes, std::string* bytes) {
  return files::StatusText(files::ReadWholeFile(path, max_bytes, bytes));
}

}  // namespace velloran::print

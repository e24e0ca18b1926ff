/*
 * Reads a whole regular file into memory up to a size limit, returning an empty string on success
 * or else the reason as text, with bytes left empty.
 */
#include "print/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velloran::print {

std::string ReadInputFile(const std::string& path, size_t max_bytes, std::string* bytes) {
  bytes->clear();
  // O_NONBLOCK keeps the open of a pipe without a writer from hanging before the file type is
  // checked.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return errno == ENOENT ? "not found" : std::strerror(errno);
  struct stat info;
  std::string error;
  // Asks about the open descriptor, not the path, so the file checked is the one read.
  if (::fstat(fd, &info) != 0) {
    error = std::strerror(errno);
  } else if (!S_ISREG(info.st_mode)) {
    error = "not a regular file";
  } else if (static_cast<unsigned long long>(info.st_size) > max_bytes) {
    error = "larger than " + std::to_string(max_bytes >> 20) + " MB";
  } else {
    bytes->resize(static_cast<size_t>(info.st_size));
    size_t done = 0;
    while (done < bytes->size()) {
      ssize_t got = ::read(fd, bytes->data() + done, bytes->size() - done);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        error = std::strerror(errno);
        break;
      }
      if (got == 0) break;  // shortened while we read: what is there
      done += static_cast<size_t>(got);
    }
    bytes->resize(done);
  }
  ::close(fd);
  if (!error.empty()) bytes->clear();
  return error;
}

}  // namespace velloran::print

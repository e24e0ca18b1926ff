#include "files/file_length.h"

#include <cerrno>
#include <string>

#include "base/run_time_error.h"
#include "files/dos_names.h"
#include "files/syscalls.h"

namespace velloran::files {

long long FileLength(std::string_view name) {
  std::string path = ResolveName(name);
  struct stat st;
  if (SysStat(path, &st) != 0) {
    int error = errno;
    if (error == ENOENT && SysLstat(path, &st) != 0) return -1;
    // A link that leads nowhere, or in a loop: something is there, but not a file.
    if (error == ENOENT || error == ELOOP) throw RunTimeError{kPathFileAccessError};
    if (error == ENOTDIR) return -1;
    ThrowErrno(error);
  }
  if (!S_ISREG(st.st_mode)) throw RunTimeError{kPathFileAccessError};
  return static_cast<long long>(st.st_size);
}

}  // namespace velloran::files

// The file layer's own steps, shared by its modules (text_file.cc, whole_file.cc) and by nothing
// else: opening by the reading rules, live temporaries, whole writes, folder syncs and held
// signals. Not for use outside files/.
#ifndef VELLORAN_FILES_FILE_INTERNALS_H_
#define VELLORAN_FILES_FILE_INTERNALS_H_

#include <signal.h>
#include <sys/stat.h>

#include <string>
#include <string_view>

namespace velloran::files::internal {

// Opens a regular file (or a link to one) for reading, never blocking and never anything else;
// throws RunTimeError (53 missing, 75 not a regular file). *st is the open file's.
int OpenForReading(const std::string& path, struct stat* st);
// A fresh live temporary (".velloran-<pid>-<n>" + suffix) in folder (ending in '/' or empty),
// created with mode and locked; -1 with errno set when the folder takes no new file.
int CreateLive(const std::string& folder, std::string_view suffix, mode_t mode, std::string* path);
// All of data at offset; false with errno set.
bool WriteAll(int fd, std::string_view data, off_t offset);
void SyncFolder(const std::string& folder);
// Exactly size bytes from the start of the open file (pread); false when it is shorter or a read
// fails (errno set then).
bool ReadAll(int fd, off_t size, std::string* data);
// Whether the path still names the open file.
bool StillNamed(int fd, const std::string& path);
// The same, told apart from a look that failed: 1 named, 0 not, -1 with errno set.
int NamedState(int fd, const std::string& path);

// The signals that would end the program, held while a file is written (as every write of the
// file layer holds them), and let through again when the object goes.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t old_;
};

}  // namespace velloran::files::internal

#endif  // VELLORAN_FILES_FILE_INTERNALS_H_

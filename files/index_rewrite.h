// Rewriting a file that is otherwise only appended to (the index), without losing an append made
// meanwhile by another process. The rewrite holds the same advisory lock that AppendTextLines
// takes (flock on the file itself) from before it reads until the new file has its name, and puts
// the new file in place by one rename: an appender that was waiting finds, once it has the lock,
// that the name now leads to another file and appends there. The old bytes are kept beside it as
// a backup first. Failures throw RunTimeError and leave the file as it was.
#ifndef VELLORAN_FILES_INDEX_REWRITE_H_
#define VELLORAN_FILES_INDEX_REWRITE_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velloran::files {

// With the file's lock held (waited for as an append waits: error 70 when a holder lets the file
// stand still for the whole wait), calls produce(), which reads what it needs and gives the new
// lines, or nothing to leave the file untouched. Then the file's bytes as they were are written to
// its name on disk followed by backup_suffix ("CARDS.IDX" + ".BAK"; a plain name beside it, which
// the DOS name rules need not allow), synced, and the new lines (CR LF each) replace the file
// atomically: a temporary in the same folder with the old file's mode, synced, renamed over it,
// the folder synced. Error 53 when the file is missing; 75 when it is not a regular file, or has
// several links or another owner (a rename would break those). Gives whether the file was
// rewritten.
bool RewriteUnderLock(std::string_view name, std::string_view backup_suffix,
                      const std::function<std::optional<std::vector<std::string>>()>& produce);

}  // namespace velloran::files

#endif  // VELLORAN_FILES_INDEX_REWRITE_H_

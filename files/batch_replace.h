// Many files of one folder replaced together, each as ReplaceFileBytes replaces one by rename
// (the old file locked, a locked temporary given its owner, group, mode, ACL and attributes and
// written), but made durable together: the temporaries synced back to back (fdatasync, each file's
// own error seen), then the renames, then one sync of the folder. So a crash at any point leaves
// each file old or new, whole, and the cost is one sync per file issued in a row and one for the
// folder, instead of two and a wait for each. A file that only a rewrite in place can replace
// (several links, another owner's that this user cannot give away, a folder that takes no new
// file) is left to the caller, who replaces it on its own. The caller has swept the folder.
#ifndef VELLORAN_FILES_BATCH_REPLACE_H_
#define VELLORAN_FILES_BATCH_REPLACE_H_

#include <string>
#include <string_view>
#include <vector>

namespace velloran::files {

class BatchReplace {
 public:
  BatchReplace() = default;
  // What was not committed is taken back: the temporaries removed, the locks let go.
  ~BatchReplace();
  BatchReplace(const BatchReplace&) = delete;
  BatchReplace& operator=(const BatchReplace&) = delete;

  // Takes the file at this path (resolved, in the current folder) into the batch, its temporary
  // written. False when it must be rewritten in place instead (nothing is held for it then). A file
  // that may not be written, or a failed write, throws RunTimeError (its temporary removed).
  bool Add(const std::string& path, std::string_view data);

  // Syncs every temporary, renames each synced one over its file, syncs the folder; gives, for each
  // file in the order added, the run-time error that kept it from being replaced, 0 when it was.
  // The signals that would end the program are held meanwhile.
  std::vector<int> Commit();

  size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::string path, temporary;
    int old_fd = -1;  // the old file, locked; -1 for a new file
    int fd = -1;      // the temporary, locked
  };
  std::vector<Entry> entries_;
};

}  // namespace velloran::files

#endif  // VELLORAN_FILES_BATCH_REPLACE_H_

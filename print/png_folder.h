// The card PNGs of a run written into their folder together: the folder swept once for what
// interrupted writes left there (not once a file), each PNG checked as any output is (a
// writable regular file or nothing under its name) and written to a locked temporary beside it,
// and a group of them made durable at once (files::BatchReplace: the temporaries synced back to
// back, then renamed, then one sync of the folder). So every PNG is whole or absent after a crash
// at any point, as when each is written on its own, at a fraction of the syncs. A PNG that only a
// rewrite in place can replace (several links, another user's file) is written on its own at
// once. A group holds two descriptors a file, so it is kept well below the open-file limit.
// A group is made durable on a thread of its own while the next one is written: the syncs are a
// wait for the disk, and the workers drawing the PNGs would wait with them.
#ifndef VELLORAN_PRINT_PNG_FOLDER_H_
#define VELLORAN_PRINT_PNG_FOLDER_H_

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "files/batch_replace.h"

namespace velloran::print {

class PngFolder {
 public:
  // failed(path, why) hears of each PNG that could not be written, in the order they were put.
  PngFolder(const std::string& folder,
            std::function<void(const std::string&, const std::string&)> failed);
  // What was put and not finished is taken back (no temporary is left); a group on its way is
  // waited for.
  ~PngFolder();
  PngFolder(const PngFolder&) = delete;
  PngFolder& operator=(const PngFolder&) = delete;

  // Puts the bytes under path (in the folder); they have their name once the group they are in
  // is made durable (at the latest by Finish).
  void Put(const std::string& path, const std::string& bytes);
  // Makes every PNG put so far durable under its name.
  void Finish();

  // How many PNGs a group holds, from the open-file limit.
  static size_t GroupSize();

 private:
  // Hands the group written so far to the thread that makes it durable (once the group before
  // it is done).
  void Send();
  // Waits for the group on its way and names its failures.
  void Wait();

  std::function<void(const std::string&, const std::string&)> failed_;
  std::unique_ptr<files::BatchReplace> batch_;
  std::vector<std::string> paths_;  // those in the batch, in order
  size_t group_size_;
  // The group on its way, its paths and, once it is done, the error of each.
  std::unique_ptr<files::BatchReplace> sent_;
  std::vector<std::string> sent_paths_;
  std::vector<int> sent_errors_;
  std::thread committer_;
};

}  // namespace velloran::print

#endif  // VELLORAN_PRINT_PNG_FOLDER_H_

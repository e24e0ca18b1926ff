#include "print/png_folder.h"

#include <sys/resource.h>

#include <algorithm>

#include "base/run_time_error.h"
#include "files/dos_names.h"
#include "files/text_file.h"
#include "files/whole_file.h"

namespace velloran::print {
namespace {

std::string Why(const RunTimeError& e) {
  return files::StatusText(
      files::FileStatus{.number = e.number == kPathNotFound ? kFileNotFound : e.number});
}

}  // namespace

PngFolder::PngFolder(const std::string& folder,
                     std::function<void(const std::string&, const std::string&)> failed)
    : failed_(std::move(failed)),
      batch_(std::make_unique<files::BatchReplace>()),
      group_size_(GroupSize()) {
  files::RemoveStaleTemporaries(files::FolderOrDot(folder.ends_with('/') ? folder : folder + "/"));
}

PngFolder::~PngFolder() = default;

size_t PngFolder::GroupSize() {
  rlimit files{};
  rlim_t soft = 1024;
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
    soft = files.rlim_cur;
  }
  // A quarter of what is left beside the descriptors the run holds anyway: two a file.
  const rlim_t spare = soft > 64 ? (soft - 64) / 8 : 1;
  return static_cast<size_t>(std::clamp<rlim_t>(spare, 1, 256));
}

void PngFolder::Put(const std::string& path, const std::string& bytes) {
  files::FileStatus status = files::CheckReplaceable(path);
  if (!status.ok()) {
    failed_(path, files::StatusText(status));
    return;
  }
  try {
    if (batch_->Add(path, bytes)) {
      paths_.push_back(path);
    } else {
      files::ReplaceSweptPathBytes(path, bytes);  // in place, under its journal, on its own
    }
  } catch (const RunTimeError& e) {
    failed_(path, Why(e));
  }
  if (paths_.size() >= group_size_) Finish();
}

void PngFolder::Finish() {
  if (paths_.empty()) return;
  const std::vector<int> errors = batch_->Commit();
  for (size_t i = 0; i < errors.size() && i < paths_.size(); ++i) {
    if (errors[i] != 0) failed_(paths_[i], Why(RunTimeError{errors[i]}));
  }
  paths_.clear();
}

}  // namespace velloran::print

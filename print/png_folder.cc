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

PngFolder::~PngFolder() {
  if (committer_.joinable()) committer_.join();
}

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
  if (paths_.size() >= group_size_) Send();
}

void PngFolder::Send() {
  Wait();
  if (paths_.empty()) return;
  sent_ = std::move(batch_);
  sent_paths_ = std::move(paths_);
  paths_.clear();
  batch_ = std::make_unique<files::BatchReplace>();
  sent_errors_.clear();
  files::BatchReplace* sent = sent_.get();
  std::vector<int>* errors = &sent_errors_;
  committer_ = std::thread([sent, errors] { *errors = sent->Commit(); });
}

void PngFolder::Wait() {
  if (!committer_.joinable()) return;
  committer_.join();
  for (size_t i = 0; i < sent_errors_.size() && i < sent_paths_.size(); ++i) {
    if (sent_errors_[i] != 0) failed_(sent_paths_[i], Why(RunTimeError{sent_errors_[i]}));
  }
  sent_.reset();
  sent_paths_.clear();
  sent_errors_.clear();
}

void PngFolder::Finish() {
  Send();
  Wait();
}

}  // namespace velloran::print

#include "cards/set_outputs.h"

#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/run_time_error.h"
#include "base/text.h"
#include "cards/card_files.h"
#include "files/dos_names.h"
#include "files/text_file.h"
#include "files/whole_file.h"

namespace velloran::cards {
namespace {

constexpr std::string_view kArtExtensions[] = {"PNG", "JPG", "JPEG"};
constexpr std::string_view kRecoveryPrefix = "VELLORAN.RECOVER";

// The card files of one folder of the set (the names' folder part, as normalised).
struct SetFolder {
  std::set<std::string> components;  // upper case, 8.3
  std::set<std::string> bases;       // the part before the first dot: what art is named after
  bool has_index = false;
  std::string path;  // the folder as it is on disk, ending in '/' or empty
  files::FileId id;
  bool found = false;
};

// The base name of an art file's name (its part before the last dot), upper case, when its
// extension is one of art's; "" otherwise.
std::string ArtBase(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return "";
  std::string extension = UpperCase(name.substr(dot + 1));
  for (std::string_view art : kArtExtensions) {
    if (extension == art) return UpperCase(name.substr(0, dot));
  }
  return "";
}

// The set's folders, each card file's normalised name filed under its folder; the folders found
// on disk.
std::map<std::string, SetFolder> FoldersOf(const SetPlaces& set) {
  std::map<std::string, SetFolder> folders;
  auto add = [&](std::string_view name, bool index) {
    std::string folder, component;
    try {
      files::SplitPath(files::NormaliseName(name), &folder, &component);
    } catch (const RunTimeError&) {
      return;  // no card file can be under such a name
    }
    SetFolder& f = folders[folder];
    f.components.insert(component);
    f.bases.insert(component.substr(0, component.find('.')));
    if (index) f.has_index = true;
  };
  add(kIndexFileName, true);
  for (const std::string& name : set.card_files) add(name, false);
  for (auto& [key, f] : folders) {
    try {
      std::string component;
      files::SplitPath(key.empty() ? std::string("X") : files::ResolveName(key + "X"), &f.path,
                       &component);
    } catch (const RunTimeError&) {
      continue;
    }
    f.found = files::IdentityOf(files::FolderOrDot(f.path), &f.id);
  }
  return folders;
}

bool IsOwnName(std::string_view name) {
  return UpperCase(name).starts_with(UpperCase(files::kTemporaryPrefix)) ||
         UpperCase(name).starts_with(kRecoveryPrefix);
}

}  // namespace

SetPlaces CurrentSetPlaces(std::string_view art_folder) {
  SetPlaces set;
  set.art_folder = art_folder;
  std::vector<IndexRecord> records;
  try {
    ReadIndexRecords(&records);
  } catch (const RunTimeError&) {
    // What could be read is the set there is.
  }
  set.card_files.reserve(records.size());
  for (IndexRecord& record : records) set.card_files.push_back(std::move(record.file_name));
  return set;
}

struct OutputCheck::Impl {
  std::map<std::string, SetFolder> folders;
  std::set<std::string> all_bases;
  bool own_art_folder = false;
  std::string art_folder;  // ending in '/'
  files::FileId art_id;
  bool art_found = false;
  files::FileId here;
  bool here_found = false;
  // The identities of the set's files (and the program's own files beside them), by what they are;
  // gathered the first time an existing output is asked about.
  bool identities_made = false;
  std::map<std::pair<dev_t, ino_t>, SetPart> identities;

  SetPart FileAt(const std::string& output_path);

  void MakeIdentities() {
    identities_made = true;
    files::FileId id;
    auto add = [&](const std::string& path, SetPart part) {
      if (files::IdentityOf(path, &id)) identities.emplace(std::pair(id.device, id.inode), part);
    };
    for (const auto& [key, f] : folders) {
      if (!f.found) continue;
      for (const std::string& entry : files::FolderEntries(f.path)) {
        const std::string upper = UpperCase(entry);
        std::string normalised;
        try {
          std::string folder;
          files::SplitPath(files::NormaliseName(entry), &folder, &normalised);
        } catch (const RunTimeError&) {
        }
        const std::string base = ArtBase(entry);
        if (IsOwnName(entry)) {
          add(f.path + entry, SetPart::kOwnFile);
        } else if (f.components.count(upper) != 0 ||
                   (!normalised.empty() && f.components.count(normalised) != 0)) {
          add(f.path + entry,
              f.has_index && (upper == kIndexFileName || normalised == kIndexFileName)
                  ? SetPart::kIndex
                  : SetPart::kCardFile);
        } else if (!own_art_folder && !base.empty() && f.bases.count(base) != 0) {
          add(f.path + entry, SetPart::kArt);
        }
      }
    }
    if (art_found) {
      for (const std::string& entry : files::FolderEntries(art_folder)) {
        const std::string base = ArtBase(entry);
        if (!base.empty() && all_bases.count(base) != 0) add(art_folder + entry, SetPart::kArt);
      }
    }
  }
};

OutputCheck::OutputCheck(const SetPlaces& set) : impl_(std::make_unique<Impl>()) {
  impl_->folders = FoldersOf(set);
  for (const auto& [key, f] : impl_->folders) {
    impl_->all_bases.insert(f.bases.begin(), f.bases.end());
  }
  impl_->own_art_folder = !set.art_folder.empty();
  if (impl_->own_art_folder) {
    impl_->art_folder = set.art_folder.ends_with('/') ? set.art_folder : set.art_folder + "/";
    impl_->art_found = files::IdentityOf(set.art_folder, &impl_->art_id);
  }
  impl_->here_found = files::IdentityOf(".", &impl_->here);
}

OutputCheck::~OutputCheck() = default;

SetPart OutputCheck::File(const std::string& output_path) {
  SetPart part = impl_->FileAt(output_path);
  if (part != SetPart::kNone) return part;
  // The same name as the file layer would take it: any case of its folders.
  std::string resolved;
  try {
    resolved = files::ResolveName(output_path);
  } catch (const RunTimeError&) {
    return SetPart::kNone;
  }
  return resolved == output_path ? SetPart::kNone : impl_->FileAt(resolved);
}

SetPart OutputCheck::Impl::FileAt(const std::string& output_path) {
  Impl& c = *this;
  size_t slash = output_path.rfind('/');
  const std::string out_folder = slash == std::string::npos ? "" : output_path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? output_path : output_path.substr(slash + 1);
  if (IsOwnName(name)) return SetPart::kOwnFile;
  files::FileId out_id;
  if (!files::IdentityOf(files::FolderOrDot(out_folder), &out_id)) return SetPart::kNone;
  const std::string upper = UpperCase(name);
  std::string normalised;
  try {
    std::string folder;
    files::SplitPath(files::NormaliseName(name), &folder, &normalised);
  } catch (const RunTimeError&) {
  }
  const std::string art_base = ArtBase(name);

  // By name: the output's folder is a folder of the set and its name one of the set's files there.
  for (const auto& [key, f] : c.folders) {
    if (!f.found || !(f.id == out_id)) continue;
    for (const std::string& candidate : {upper, normalised}) {
      if (candidate.empty() || f.components.count(candidate) == 0) continue;
      return f.has_index && candidate == kIndexFileName ? SetPart::kIndex : SetPart::kCardFile;
    }
    if (!c.own_art_folder && !art_base.empty() && f.bases.count(art_base) != 0) {
      return SetPart::kArt;
    }
  }
  if (c.art_found && c.art_id == out_id && !art_base.empty() && c.all_bases.count(art_base) != 0) {
    return SetPart::kArt;
  }

  // By the file itself: another name or link of one of the set's files.
  files::FileId target;
  if (!files::IdentityOf(output_path, &target)) return SetPart::kNone;
  if (!c.identities_made) c.MakeIdentities();
  auto found = c.identities.find(std::pair(target.device, target.inode));
  return found == c.identities.end() ? SetPart::kNone : found->second;
}

SetPart OutputCheck::Folder(const std::string& folder) const {
  const Impl& c = *impl_;
  // The folder as named, and as the file layer finds it ("art" where the cards say "ART/...").
  std::vector<std::string> spellings = {folder};
  try {
    spellings.push_back(files::ResolveName(folder));
  } catch (const RunTimeError&) {
    // a name the DOS rules refuse is only the folder it names
  }
  for (const std::string& spelling : spellings) {
    files::FileId id;
    if (!files::IdentityOf(spelling, &id)) continue;
    if (c.here_found && c.here == id) return SetPart::kCardFolder;
    for (const auto& [key, f] : c.folders) {
      if (f.found && f.id == id) return SetPart::kCardFolder;
    }
    if (c.art_found && c.art_id == id) return SetPart::kArtFolder;
  }
  return SetPart::kNone;
}

SetPart OutputFileOnSet(const std::string& output_path, const SetPlaces& set) {
  return OutputCheck(set).File(output_path);
}

SetPart OutputFolderOnSet(const std::string& folder, const SetPlaces& set) {
  return OutputCheck(set).Folder(folder);
}

std::string SetPartText(SetPart part) {
  switch (part) {
    case SetPart::kNone:
      return "";
    case SetPart::kIndex:
      return "it is the card index";
    case SetPart::kCardFile:
      return "it is a card file";
    case SetPart::kOwnFile:
      return "it is a file of the card program's own";
    case SetPart::kArt:
      return "it is a card's art";
    case SetPart::kCardFolder:
      return "it is the card folder";
    case SetPart::kArtFolder:
      return "it is the art folder";
  }
  return "";
}

}  // namespace velloran::cards

/*
 * Carries out the browser's file operations by joining a folder with plain item names and handing
 * each path to the file-system helpers. Checks come first: names are validated, the target is
 * compared with the source through resolved links, and the user is asked, all before the item
 * concerned is touched. Work then goes item by item, so an error or a Cancel leaves the earlier
 * items done. TFolderChange objects announce the affected folders when they go out of scope, so
 * they are created only once a change is really about to be made.
 */
#include "ui/browser/core/FileOps.h"

#include <errno.h>
#include <sys/stat.h>

#include "foundation/CommonUtils.h"
#include "foundation/GenUtils.h"
#include "foundation/entries/CompEntries.h"
#include "framework/GenFileTypes.h"
#include "platform/FileIdentity.h"
#include "platform/Stream.h"
#include "ui/browser/core/BrowseClipboard.h"
#include "ui/browser/core/BrowseKinds.h"

namespace zv {

namespace {

// The added delimiter keeps the match to whole components: for "/a/Foo" the prefix is "/a/Foo/",
// which "/a/Foo/x" has and "/a/Foobar" lacks. The root already ends in its delimiter, and a prefix
// of "//" would match no normal path.
bool IsSameOrBelow(const std::string& path, const std::string& folder) {
  if (path == folder) return true;
  const std::string prefix = folder == "/" ? folder : folder + "/";
  return path.compare(0, prefix.size(), prefix) == 0;
}

// Uses lstat so that a link counts as taking its name even when what it points to is gone.
bool Exists(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

// A link to a folder is not a folder here, so the overwrite question speaks of it as a file.
bool IsFolder(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Two names of one folder: the same text, or (through links) the same device and inode.
bool SameFolder(const std::string& a, const std::string& b) {
  const std::string plainA = WithoutTrailingDelimiter(a), plainB = WithoutTrailingDelimiter(b);
  return plainA == plainB || SameFile(plainA, plainB);
}

// The item of the container whose tree holds the target, or empty.
std::string ItemHoldingTarget(const std::string& container, const std::vector<std::string>& items,
                              const std::string& target) {
  // Both ends are resolved before the text comparison. If the container "/docs" is a link to
  // "/data/docs", item "A" becomes "/data/docs/A", and a target given as "/data/docs/A/sub" is
  // found to lie in it.
  const std::string resolvedContainer = ResolvePath(WithoutTrailingDelimiter(container));
  const std::string resolvedTarget = ResolvePath(WithoutTrailingDelimiter(target));
  for (const std::string& item : items) {
    // The item itself is not resolved: a link among the items moves as a link, wherever it leads.
    if (IsSameOrBelow(resolvedTarget, JoinPath(resolvedContainer, item))) return item;
  }
  return {};
}

// Callers run this over the whole list before they build a path, so one bad name stops the
// operation while nothing has been changed yet.
void CheckItemNames(const std::vector<std::string>& names) {
  for (const std::string& name : names)
    if (!IsPlainItemName(name)) throw EFileMoveError("'" + name + "' is not the name of a file or folder.");
}

// The dot stays with the extension, so the two parts joined give the name back: "a.tar.gz" splits
// into "a.tar" and ".gz", while ".profile" stays whole with an empty extension.
std::string SplitExtension(const std::string& name, std::string& extension) {
  const size_t dot = name.find_last_of('.');
  // A leading dot makes a hidden name, not an extension.
  if (dot == std::string::npos || dot == 0) {
    extension.clear();
    return name;
  }
  extension = name.substr(dot);
  return name.substr(0, dot);
}

// Reports the folder to every browser, also when the operation ends with an error.
class TFolderChange {
public:
  explicit TFolderChange(std::string folder) : FFolder(std::move(folder)) {}
  ~TFolderChange() { FileManager().NotifyFileChanged(FFolder); }
  // A copy would announce the same folder a second time from its own destructor.
  TFolderChange(const TFolderChange&) = delete;
  TFolderChange& operator=(const TFolderChange&) = delete;

private:
  std::string FFolder;
};

}  // namespace

TFileChangesHeld::TFileChangesHeld() { FileManager().BeginUpdate(); }
TFileChangesHeld::~TFileChangesHeld() { FileManager().EndUpdate(); }

// The container is tested first because it lies above its items and the second test would let it
// through. With item "A" of "/d", the target "/d" depends on sameFolderAllowed alone, "/d/A/x" is
// refused and "/d/B" is allowed.
bool IsTargetAllowed(const std::string& container, const std::vector<std::string>& items, const std::string& target,
                     bool sameFolderAllowed) {
  if (SameFolder(container, target)) return sameFolderAllowed;
  return ItemHoldingTarget(container, items, target).empty();
}

std::string FreeCopyName(const std::string& folder, const std::string& name) {
  // Each taken name is fed back into MakeCopyName, so the number counts up instead of "Copy of"
  // piling up: when "Copy of a.zpr" exists, the next try is "Copy (2) of a.zpr".
  std::string copyName = MakeCopyName(name);
  while (Exists(JoinPath(folder, copyName))) copyName = MakeCopyName(copyName);
  return copyName;
}

bool CopyOrMoveFiles(const std::string& sourceFolder, const std::string& targetFolder, bool copy,
                     const std::vector<std::string>& names, IOperationQuestions& questions) {
  CheckItemNames(names);
  const TWaitCursor wait;
  const std::string source = WithoutTrailingDelimiter(sourceFolder);
  const std::string target = WithoutTrailingDelimiter(targetFolder);
  if (SameFolder(source, target)) {
    // A refused move throws before any TFolderChange exists, so nothing is announced. The test for
    // an empty list keeps front() from being called on it.
    if (!copy) throw EFileMoveError("Cannot move '" + JoinPath(source, names.empty() ? "" : names.front()) +
                                    "' to the folder it is in.");
    const TFolderChange change(target);
    // The free name is looked up inside the loop, after the previous copy was made, so copies from
    // this same run also count as taken.
    for (const std::string& name : names)
      MoveOrCopyTree(JoinPath(source, name), JoinPath(target, FreeCopyName(target, name)), mcCopy);
    return true;
  }
  // Refused before anything is done: a folder never goes into itself.
  const std::string holder = ItemHoldingTarget(source, names, target);
  if (!holder.empty())
    throw EFileMoveError("Cannot " + std::string(copy ? "copy" : "move") + " the folder '" + JoinPath(source, holder) +
                         "' into itself.");
  // Browsers hear of what was done, also when a question or an error stops the rest.
  std::unique_ptr<TFolderChange> sourceChange;
  // Only a move changes the source folder, so a copy leaves this pointer empty and announces the
  // target alone.
  if (!copy) sourceChange = std::make_unique<TFolderChange>(source);
  const TFolderChange targetChange(target);
  // Lives outside the loop so that one series receives every question of the operation; a new one
  // per item could not carry a "to all" answer forward.
  TOverwriteSeries series(questions);
  for (const std::string& name : names) {
    const std::string destination = JoinPath(target, name);
    // Reset for each item, so the overwrite flag gained by a Yes does not leak to the next one.
    int flags = copy ? mcCopy : 0;
    if (Exists(destination)) {
      const std::string question =
          IsFolder(destination)
              ? "The folder '" + destination +
                    "' already exists. Do you want \rto overwrite existing files and folders in this folder?"
              : "The file '" + destination + "' already exists. Do you want to overwrite it?";
      const TOverwriteAnswer answer = series.Ask(question);
      // Leaving here still runs the destructors above, so the items already done are announced.
      if (answer == TOverwriteAnswer::Cancel) return false;
      if (answer == TOverwriteAnswer::Yes) flags |= mcOverwrite;
    }
    MoveOrCopyTree(JoinPath(source, name), destination, flags);
  }
  return true;
}

std::string DeleteNodeQuestion(const std::string& name, bool isFolder) {
  return "Are you sure you want to permanently delete '" + name + "'" +
         (isFolder ? " and all the files and folders it contains" : "") + "?";
}

// One name is quoted and several are only counted, as in "these 3 items". An empty list would read
// "these 0 items", but DeleteFiles returns before asking in that case.
std::string DeleteItemsQuestion(const std::vector<std::string>& names) {
  const std::string what =
      names.size() == 1 ? "'" + names.front() + "'" : "these " + std::to_string(names.size()) + " items";
  return "Are you sure you want to permanently delete " + what + "?";
}

bool DeleteFiles(const std::string& folder, const std::vector<std::string>& names, IOperationQuestions& questions) {
  if (names.empty()) return false;
  CheckItemNames(names);
  if (!questions.Confirm(DeleteItemsQuestion(names))) return false;
  const TWaitCursor wait;
  // Created after the Yes, so a refused question announces nothing; from here on the folder is
  // announced even if a deletion throws halfway.
  const TFolderChange change(WithoutTrailingDelimiter(folder));
  for (const std::string& name : names) DeleteFileOrFolder(JoinPath(folder, name));
  return true;
}

const char* const ExtensionChangeQuestion =
    "Changing the file extension can make a file unusable.\r\nAre you sure you want to change it?";

std::string CleanEditedFileName(const std::string& text) { return ReplaceInvalidFileNameChars(text); }

// Letter case counts: "a.zpr" to "a.ZPR" is a change, and so is "a" to "a.txt", while "a.b.zpr" to
// "c.zpr" is not.
bool ExtensionChanged(const std::string& oldName, const std::string& newName) {
  std::string oldExtension, newExtension;
  SplitExtension(oldName, oldExtension);
  SplitExtension(newName, newExtension);
  return oldExtension != newExtension;
}

std::string EditedFileName(const std::string& oldName, const std::string& text, bool isFolder,
                           IOperationQuestions& questions) {
  std::string name = CleanEditedFileName(text);
  // Compared after cleaning, so an edit that differs only in replaced characters can still turn
  // out to be no change, and no question is asked.
  if (name.empty() || name == oldName) return {};
  if (!isFolder && ExtensionChanged(oldName, name) && !questions.Confirm(ExtensionChangeQuestion)) {
    std::string oldExtension, ignored;
    SplitExtension(oldName, oldExtension);
    // After a No only the new base name is kept: "a.zpr" edited to "b.txt" becomes "b.zpr". Edited
    // to "a.txt" it falls back to "a.zpr", which the last test turns into an empty result, meaning
    // nothing to rename.
    name = SplitExtension(name, ignored) + oldExtension;
  }
  return name == oldName || !IsPlainItemName(name) ? std::string() : name;
}

std::string RenameItem(const std::string& folder, const std::string& oldName, const std::string& newName) {
  CheckItemNames({oldName, newName});
  const std::string path = JoinPath(folder, newName);
  // An unchanged name returns its path at once, with no rename tried and no folder announced.
  if (oldName == newName) return path;
  const TFolderChange change(WithoutTrailingDelimiter(folder));
  RenameNoReplace(JoinPath(folder, oldName), path);
  return path;
}

std::string NewFolder(const std::string& folder) {
  for (int n = 1;; ++n) {
    const std::string name = n == 1 ? "New Folder" : "New Folder (" + std::to_string(n) + ")";
    const std::string path = JoinPath(folder, name);
    // mkdir itself tells whether the name is free, so no other program takes it in between.
    if (::mkdir(path.c_str(), 0777) == 0) {
      FileManager().NotifyFileChanged(WithoutTrailingDelimiter(folder));
      return name;
    }
    // Only a taken name leads to the next number. Any other error, such as a missing parent
    // folder, would recur for every n and the loop would never end.
    if (errno != EEXIST)
      throw EFileMoveError("Could not create the folder '" + AddTrailingDelimiter(path) + "'. " + SystemErrorText(errno));
  }
}

std::string NewFileDefaultName(const TFileType* fileType) { return BrowseRootKindOf(fileType).NewFileName; }

std::string NewFile(const std::string& folder, const std::string& defaultName) {
  CheckItemNames({defaultName});
  std::string extension;
  const std::string base = SplitExtension(defaultName, extension);
  for (int n = 1;; ++n) {
    // The number goes between base and extension so that the file keeps its type: "New.zpr" is
    // followed by "New (2).zpr".
    const std::string name = n == 1 ? defaultName : base + " (" + std::to_string(n) + ")" + extension;
    // A false result moves on to the next number; the folder is announced only once a file has
    // been created.
    if (CreateNewFile(JoinPath(folder, name))) {
      FileManager().NotifyFileChanged(WithoutTrailingDelimiter(folder));
      return name;
    }
  }
}

}  // namespace zv

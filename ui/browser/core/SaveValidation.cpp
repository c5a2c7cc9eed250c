/*
 * Turns the text of the save dialog's boxes into a file, an entry name and a title, or into a
 * refusal that names the control to focus. ClassifySaveName and ValidateSave both resolve the File
 * name box through FullName, so they agree on the path it means. The first only tells folders from
 * files; the second runs its checks in order and stops at the first failure. The selected file and
 * entry are filled in, and the last file name stored, only once every check has passed. A name
 * that does not exist yet is probed by creating the file and removing it again.
 */
#include "ui/browser/core/SaveValidation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>


#include "foundation/CommonUtils.h"
#include "foundation/GenUtils.h"
#include "foundation/ShellUtils.h"
#include "foundation/entries/CompEntries.h"
#include "framework/AdvMessageHook.h"
#include "framework/GenFileTypes.h"
#include "framework/GenSetup.h"
#include "ui/browser/core/EntryOps.h"

namespace zv {
namespace {

// The box's text as a full path: folder abbreviations expanded, a relative name taken from the folder
// the dialog shows.
std::string FullName(const std::string& currentPath, const std::string& box) {
  const std::string expanded = WithoutTrailingDelimiter(ExpandFolder(box));
  if (!IsRelativePath(expanded)) return expanded;
  const std::string folder = CurrentSaveFolder(currentPath);
  // An empty box stands for the folder shown, which ClassifySaveName then answers with ssPickFile
  // if the folder exists.
  return expanded.empty() ? WithoutTrailingDelimiter(folder) : JoinPath(folder, expanded);
}

// Looks at the last path component only, so dots in folder names do not count. "spiral.x" has an
// extension; ".spiral" and "spiral." have none.
bool HasExtension(const std::string& fileName) {
  const std::string name = ExtractFileName(fileName);
  const size_t dot = name.rfind('.');
  return dot != std::string::npos && dot > 0 && dot + 1 < name.size();
}

bool OpensForReading(const std::string& fileName) {
  const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// Takes the outcome by value, so the flags already copied into it travel back with the refusal. An
// empty warning refuses silently, as after a No to the overwrite question.
TSaveOutcome Refuse(TSaveOutcome outcome, TSaveControl focus, const std::string& warning) {
  if (!warning.empty()) AdvMessageDlg(warning, mtWarning, MsgDlgButtons({mbOK}), 0);
  outcome.Accepted = false;
  outcome.Focus = focus;
  return outcome;
}

}  // namespace

// For a file the part before the last slash is the folder: "/a/b.x" gives "/a" and "/b.x" gives
// "/". A name without a slash that is no folder gives an empty string.
std::string CurrentSaveFolder(const std::string& currentPath) {
  if (currentPath.empty() || IsFolder(currentPath)) return currentPath;
  const size_t slash = currentPath.find_last_of('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? "/" : currentPath.substr(0, slash);
}

TSaveStep ClassifySaveName(const std::string& currentPath, const std::string& fileNameBox, std::string& folder) {
  const std::string name = FullName(currentPath, fileNameBox);
  if (!IsFolder(name)) return ssValidate;
  folder = name;
  // Both sides are compared without a trailing delimiter, so the folder shown is recognised with
  // or without a final slash. The folder argument is set for ssPickFile too, and left alone for
  // ssValidate.
  return name == WithoutTrailingDelimiter(CurrentSaveFolder(currentPath)) ? ssPickFile : ssNavigate;
}

bool FileNameCanBeCreated(const std::string& fileName) {
  struct stat info {};
  // lstat looks at a link itself, so a link to a missing target counts as existing here.
  // ValidateSave's stat follows the link and finds nothing, which leads to this check and a
  // refusal.
  if (fileName.empty() || ::lstat(fileName.c_str(), &info) == 0) return false;
  try {
    if (!CreateNewFile(fileName)) return false;
  } catch (const Exception&) {
    return false;
  }
  ::unlink(fileName.c_str());
  return true;
}

TSaveOutcome ValidateSave(const TSaveInput& input) {
  TSaveOutcome outcome;
  outcome.SaveFormulas = input.SaveFormulas;
  outcome.SaveColor = input.SaveColor;
  outcome.SaveOpacity = input.SaveOpacity;
  const bool gradient = input.Type && input.Type->GetKind() == TFileTypeIndex::ftGradient;
  if (gradient && !input.SaveColor && !input.SaveOpacity)
    return Refuse(outcome, scSaveColor,
                  "It is not possible to save no color and no opacity information.\nPlease enable at least one of "
                  "the Save Color and Save Opacity check boxes.");

  std::string fileName = FullName(input.CurrentPath, input.FileName);
  // "spiral" gets the type's default extension, while "spiral.v2" stays as typed. This must come
  // before the checks below, which need the final name.
  if (!input.FileName.empty() && !IsFolder(fileName) && !HasExtension(fileName) && input.Type)
    fileName += input.Type->DefaultExtension()->GetExtension();
  // A parameter set never goes into a gradient file nor the other way round; a name of no known type
  // is the user's to choose.
  if (input.Type && FileTypeList().FindByExtension(fileName)) {
    try {
      CheckEntryTarget(fileName, input.Type);
    } catch (const EEntryError& error) {
      return Refuse(outcome, scFileName, error.what());
    }
  }
  struct stat info {};
  const bool exists = ::stat(fileName.c_str(), &info) == 0;
  // An existing file must be a regular one that opens for reading: one read as empty would lose its
  // entries when the new one is written.
  const bool valid = input.FileName.empty() ? false
                     : exists              ? S_ISREG(info.st_mode) && OpensForReading(fileName)
                                           : FileNameCanBeCreated(fileName);
  if (!valid)
    return Refuse(outcome, scFileName,
                  "The file name '" + fileName +
                      "' is invalid.\nPlease enter a valid file name.");
  if (input.Title.empty()) return Refuse(outcome, scTitle, "Please enter a title first.");

  // The stripped title is used from here on, for the identifier, for the search among existing
  // entries and for the outcome.
  outcome.Title = StripQuotesAndBraces(input.Title);
  const std::string identifier = TitleToIdentifier(outcome.Title);
  outcome.SaveFormulas = input.SaveFormulas && input.Type && input.Type->GetKind() == TFileTypeIndex::ftParameter;
  std::string entry = identifier;
  if (exists) {
    // The access object is declared after the handle, so it is destroyed first, while the handle
    // is still held.
    TEntryFileHandle file = FileManager().OpenFileLoaded(fileName, false);
    TEntryAccess access(*file);
    const int index = file->IndexOfTitle(outcome.Title);
    if (index >= 0) {
      if (AdvMessageDlg("The entry '" + outcome.Title + "' already exists in '" + fileName +
                            "'.\nDo you want to overwrite it?",
                        mtConfirmation, MsgDlgButtons({mbYes, mbNo}), 0) != mrYes)
        return Refuse(outcome, scNone, {});
      // The save puts the new entry in place of every entry of the title in one write.
      entry = file->GetEntry(index)->GetName();
    } else {
      // A new title can still give an identifier that another entry uses, so the name is made
      // unique within the file. A file yet to be created has no entries to clash with and takes
      // the identifier as it is.
      entry = file->MakeUniqueName(identifier);
    }
  }
  outcome.SelectedFile = fileName;
  outcome.SelectedEntry = entry;
  outcome.Accepted = true;
  if (input.Type) ConfigManager().Browser->SetLastFileName(input.Type, fileName);
  return outcome;
}

}  // namespace zv

#pragma once
// The save dialog's checks, free of Qt: what the File name and Title boxes say, turned into the file,
// the entry name and the title a save writes to, or into the warning that keeps the dialog open. The
// questions go through the program's message box, so tests answer them with a recording hook.
#include <string>

namespace zv {

class TFileType;

// The control a failed check sends the focus to.
enum TSaveControl { scNone, scFileName, scTitle, scSaveColor };

// The save dialog as the checks read it.
struct TSaveInput {
  TFileType* Type = nullptr;  // Parameter or Gradient
  std::string CurrentPath;    // the folder the dialog shows, or the file whose entries it shows
  std::string FileName;       // the File name box
  std::string Title;          // the Title box
  bool SaveFormulas = false;
  bool SaveColor = true;
  bool SaveOpacity = true;
};

struct TSaveOutcome {
  bool Accepted = false;
  TSaveControl Focus = scNone;  // where the focus goes when refused
  std::string SelectedFile;
  std::string SelectedEntry;
  std::string Title;
  bool SaveFormulas = false;
  bool SaveColor = true;
  bool SaveOpacity = true;
};

// The folder that relative names in the File name box are taken from: the current path when it is a
// folder, else the folder of the file whose entries the dialog shows.
std::string CurrentSaveFolder(const std::string& currentPath);

// What pressing Save with no list item selected does.
enum TSaveStep {
  ssValidate,  // run ValidateSave
  ssNavigate,  // the File name box names another folder: show it
  ssPickFile,  // the box names the folder already shown: "Please click a file first, ..."
};
// The step, with the folder to show for ssNavigate.
TSaveStep ClassifySaveName(const std::string& currentPath, const std::string& fileNameBox, std::string& folder);

// Whether a file of that name may be created: only a name that does not exist is probed (created
// exclusively and removed again), so no file is ever truncated here.
bool FileNameCanBeCreated(const std::string& fileName);

// The save checks in order; each failure warns once and names the control to focus. An existing
// title asks once whether to overwrite it: Yes gives the first such entry's name, and the save replaces
// every entry of the title in the same write that adds the new one; No refuses without a warning. The chosen file is stored as the
// type's last file.
TSaveOutcome ValidateSave(const TSaveInput& input);

}  // namespace zv

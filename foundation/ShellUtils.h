#pragma once
// The desktop's special folders with their fall-backs, the folder-browse dialog, shortcut files
// and the default icon of a file type. On Linux the special folders are the XDG folders.
#include <string>

namespace zv {

// Indexes into the table of special folders.
using TSpecialFolder = int;
constexpr TSpecialFolder sfRecycleBin = 0, sfDesktopFolder = 1, sfNetworkFolder = 2, sfPersonal = 3,
                         sfPrograms = 4, sfRecent = 5, sfSendTo = 6, sfStartMenu = 7, sfStartup = 8,
                         sfTemplates = 9, sfAppData = 10, sfProgramFiles = 11, sfCommonFiles = 12,
                         sfCommonDesktop = 13;

// The folder's path without a trailing delimiter; empty when the desktop has no such folder.
std::string GetSpecialFolder(TSpecialFolder index);
// The special folder, else the default text (there is no machine-wide registry to ask).
std::string GetSpecialFolderOrRegistry(TSpecialFolder index, const std::string& valueName,
                                       const std::string& defaultText);
std::string GetMyDocumentsFolder();
std::string GetAppDataFolder();
std::string GetProgramFilesFolder();

// The path names a folder (a link to one counts).
bool IsFolder(const std::string& path);

// The deepest folder of the path that exists ("/" at the least for an absolute path; empty for a
// relative path none of whose folders exists).
std::string ExistingAncestor(const std::string& path);

// The folder-browse dialog (through the GUI), opened at the deepest existing folder of the initial
// folder; the initial folder when cancelled or without GUI.
std::string BrowseForFolder(void* owner, const std::string& title, const std::string& initialFolder);

// Writes a desktop entry under the link file name that starts the target in its own folder, with
// the named icon of the icon theme (without one, the target type's icon) and the menu categories
// given ("Graphics;"; none when empty). False when it could not be written.
// With MIME types ("a/b;c/d;") the entry takes one file ("%f") and is offered for those types.
bool CreateShellLink(const std::string& linkFileName, const std::string& targetFileName,
                     const std::string& iconName = {}, const std::string& categories = {},
                     const std::string& mimeTypes = {});
// The text CreateShellLink writes, under the name given.
std::string DesktopEntryText(const std::string& name, const std::string& targetFileName, const std::string& iconName,
                             const std::string& categories, const std::string& mimeTypes = {});

// The icon file and index of a file type: the file itself and 0 (no type registry on Linux).
void GetFileTypeIcon(const std::string& fileName, std::string& iconFile, int& iconIndex);

}  // namespace zv

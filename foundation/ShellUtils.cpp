/*
 * Turns folder indexes into XDG or home-based paths, lets the user pick a folder through the GUI
 * and writes desktop entries. The named getters ask GetSpecialFolder first and put a default in
 * place of an empty answer. For a shortcut, the complete entry text is built first and then
 * written and committed in one go, with a failed write reported as false.
 */
#include "foundation/ShellUtils.h"

#include <sys/stat.h>

#include "foundation/CommonUtils.h"
#include "foundation/GenClasses.h"
#include "foundation/GuiHooks.h"
#include "platform/UserFolders.h"

namespace zv {
namespace {

// When no XDG folder is configured, the fallback is a name under the home folder, such as
// "Desktop".
std::string UserDirOr(const char* kind, const char* fallback) {
  const std::string folder = XdgUserDir(kind);
  return folder.empty() ? HomeFolder() + "/" + fallback : folder;
}

}  // namespace

std::string GetSpecialFolder(TSpecialFolder index) {
  switch (index) {
    case sfDesktopFolder: return UserDirOr("DESKTOP", "Desktop");
    case sfPersonal: return UserDirOr("DOCUMENTS", "Documents");
    case sfPrograms:
    case sfStartMenu: return XdgDataHome() + "/applications";
    case sfStartup: return XdgConfigHome() + "/autostart";
    case sfTemplates: return UserDirOr("TEMPLATES", "Templates");
    case sfAppData: return XdgDataHome();
    // Programs a user installs for themselves live under ~/.local/opt.
    case sfProgramFiles: return HomeFolder() + "/.local/opt";
    case sfCommonFiles: return HomeFolder() + "/.local/lib";
    // The recycle bin, network, recent documents, send-to and the shared desktop have no folder
    // a program should write to.
    default: return {};
  }
}

// The value name is ignored; callers still pass one, but the default text alone decides the
// fallback.
std::string GetSpecialFolderOrRegistry(TSpecialFolder index, const std::string&, const std::string& defaultText) {
  const std::string folder = GetSpecialFolder(index);
  return folder.empty() ? defaultText : folder;
}

std::string GetMyDocumentsFolder() { return GetSpecialFolderOrRegistry(sfPersonal, "", HomeFolder() + "/Documents"); }

std::string GetAppDataFolder() {
  const std::string folder = GetSpecialFolder(sfAppData);
  return folder.empty() ? GetProgramFilesFolder() : folder;
}

std::string GetProgramFilesFolder() {
  return GetSpecialFolderOrRegistry(sfProgramFiles, "ProgramFilesDir", HomeFolder() + "/.local/opt");
}

bool IsFolder(const std::string& path) {
  struct stat info;
  // stat follows links, and a path it cannot look up, whether missing or not permitted, counts as
  // no folder.
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string ExistingAncestor(const std::string& path) {
  std::string folder = path;
  while (!folder.empty() && !IsFolder(folder)) {
    const size_t slash = folder.find_last_of('/');
    // Cuts one part per round: with just /home/u present, "/home/u/new/sub" becomes "/home/u/new"
    // and then "/home/u". A slash at position 0 must give "/", since cutting there would leave an
    // empty path; a relative path without a slash ends empty.
    folder = slash == std::string::npos ? std::string() : slash == 0 ? "/" : folder.substr(0, slash);
  }
  return folder;
}

std::string BrowseForFolder(void* owner, const std::string& title, const std::string& initialFolder) {
  std::string initial = initialFolder;
  // The length test keeps the root "/" from being cut to nothing.
  if (initial.size() > 1 && initial.back() == PathDelim) initial.pop_back();
  // A folder that is only proposed does not exist yet: the dialog opens where it would be made.
  initial = ExistingAncestor(initial);
  if (initial.empty()) initial = HomeFolder();
  const std::string chosen = GuiWindows().BrowseForFolder(TFormHandle(owner), title, initial);
  // On cancel the caller gets back its own text, not the shortened ancestor the dialog was opened
  // at.
  return chosen.empty() ? initialFolder : chosen;
}

namespace {

// A desktop-entry string value: "\" escapes and no line breaks.
std::string EscapeValue(const std::string& text) {
  // A raw line break would end the key's line and turn the rest of the value into a line of its
  // own.
  std::string result;
  for (const char c : text) {
    if (c == '\\') result += "\\\\";
    else if (c == '\n') result += "\\n";
    else if (c == '\r') result += "\\r";
    else if (c == '\t') result += "\\t";
    else result += c;
  }
  return result;
}

// One argument of the Exec key, quoted so that nothing in the path is read as a field code or
// a separator; the launcher runs it without a shell.
std::string QuoteExecArgument(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    // Two layers of escaping apply, and the quoting layer must come first because a launcher
    // undoes the value escapes before it reads the quotes. For a$b this gives "a\$b", and
    // EscapeValue then makes it "a\\$b". A percent sign is doubled so that it does not start a
    // field code.
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  return EscapeValue(quoted + "\"");
}

}  // namespace

std::string DesktopEntryText(const std::string& name, const std::string& targetFileName, const std::string& iconName,
                             const std::string& categories, const std::string& mimeTypes) {
  std::string iconFile = iconName;
  int iconIndex = 0;
  if (iconFile.empty()) GetFileTypeIcon(targetFileName, iconFile, iconIndex);
  const size_t slash = targetFileName.find_last_of('/');
  // "/opt/app/run" gives "/opt/app", "/run" gives "/" and a bare "run" gives ".".
  const std::string folder = slash == std::string::npos ? "." : targetFileName.substr(0, slash == 0 ? 1 : slash);
  // The %f stands outside the quoted argument, because QuoteExecArgument would double its percent
  // sign and make it plain text.
  return "[Desktop Entry]\nType=Application\nName=" + EscapeValue(name) + "\nExec=" +
         QuoteExecArgument(targetFileName) + (mimeTypes.empty() ? "" : " %f") + "\nPath=" + EscapeValue(folder) +
         "\nIcon=" + EscapeValue(iconFile) + "\nTerminal=false\n" +
         (categories.empty() ? std::string() : "Categories=" + EscapeValue(categories) + "\n") +
         (mimeTypes.empty() ? std::string() : "MimeType=" + EscapeValue(mimeTypes) + "\n");
}

bool CreateShellLink(const std::string& linkFileName, const std::string& targetFileName, const std::string& iconName,
                     const std::string& categories, const std::string& mimeTypes) {
  // Built before the try block, so false reports a failure of the file operations alone.
  const std::string text =
      DesktopEntryText(ExtractBaseName(linkFileName), targetFileName, iconName, categories, mimeTypes);
  try {
    TSafeFileStream stream(linkFileName, fmCreate);
    stream.WriteString(text);
    stream.Commit();
    return true;
  } catch (const Exception&) {
    return false;
  }
}

void GetFileTypeIcon(const std::string& fileName, std::string& iconFile, int& iconIndex) {
  iconFile = fileName;
  iconIndex = 0;
}

}  // namespace zv

/*
 * Registers the program's file types in the user's freedesktop folders, checks the registration
 * and takes it back. Registration writes a MIME package, a desktop entry and default lines in
 * mimeapps.list, running the database tools after the first two. AreAssociationsSet compares the
 * package and entry on disk with the texts PackageText and DesktopEntry build now, so a change to
 * either text makes older registrations count as not set. CheckAssociations drives this from the
 * start-up setting, and TAssociationRemoval lets the uninstaller undo it, provided the desktop
 * entry still names the same program.
 */
#include "firststart/FileAssociations.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>

#include "foundation/CommonUtils.h"
#include "foundation/ShellUtils.h"
#include "framework/GenFileTypes.h"
#include "framework/GenSetup.h"
#include "installer/SetupUninstaller.h"
#include "platform/AsciiText.h"
#include "platform/Stream.h"
#include "platform/UserFolders.h"

extern char** environ;

namespace zv {
namespace {

namespace fs = std::filesystem;

// Completed with the extension in lower case and without its dot: ".zfr" gives
// "application/x-zarvex-orbita-zfr".
constexpr const char* mimePrefix = "application/x-zarvex-orbita-";
constexpr const char* defaultsSection = "[Default Applications]";
// Files the check reads are small; a larger one is not ours.
constexpr std::int64_t maxReadSize = 1 << 20;

// The cast matters where char is signed: bytes of 0x80 and above, as in UTF-8 names, would
// otherwise be negative and pass for control characters.
bool HasControlCharacter(const std::string& text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
  return false;
}

// Works character by character on the input, so the ampersands it adds are not escaped again.
std::string XmlEscape(const std::string& text) {
  std::string result;
  for (const char c : text) {
    if (c == '&') result += "&amp;";
    else if (c == '<') result += "&lt;";
    else if (c == '>') result += "&gt;";
    else if (c == '"') result += "&quot;";
    else result += c;
  }
  return result;
}

// The file's text, or nothing when it is missing, not a regular file or too large.
bool ReadSmallFile(const std::string& fileName, std::string& text) {
  try {
    TFileStream stream(fileName, fmOpenRead);
    const std::int64_t size = stream.GetSize();
    // Tested before the buffer is sized, so a huge file costs no memory. The caller's text is
    // unchanged when this returns false.
    if (size > maxReadSize) return false;
    text.assign(static_cast<size_t>(size), '\0');
    stream.ReadBuffer(text.data(), size);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void WriteFileSafely(const std::string& fileName, const std::string& text) {
  // The parent folders may not exist yet in a new home folder. Failures here and below are thrown;
  // the callers catch them.
  fs::create_directories(fs::path(fileName).parent_path());
  TSafeFileStream stream(fileName, fmCreate);
  stream.WriteString(text);
  stream.Commit();
}

// Runs the program found on the search path with the arguments, without a shell, and waits for it.
bool RunWithoutShell(const std::vector<std::string>& arguments) {
  // The pointers refer to the strings in arguments, which outlive the call; the null added at the
  // end is what marks the end of the list for posix_spawnp.
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The tools' messages go to /dev/null, so they do not mix with the program's own output.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int error = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns the error number itself. A tool that is not installed ends up as false,
  // which the callers ignore.
  if (error != 0) return false;
  int status = 0;
  // A signal can interrupt the wait; without the retry the child would be left uncollected.
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return false;
  // A tool ended by a signal counts as failed, like one with an exit code other than 0.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The carriage return is trimmed too, so files with CRLF line ends compare equal. In "  a \r" the
// first kept position is 2 and the last is 2, which gives "a".
std::string TrimBlanks(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// A final line break adds no empty line: "a\n\nb\n" gives "a", "" and "b". Joining the lines with
// a break after each therefore restores the text, adding at most a missing last break.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    start = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

// Returns the whole line with its key, or an empty string when there is none;
// UnregisterAssociations relies on the empty result to recognise a file that is no usable entry.
std::string ExecLine(const std::string& desktopEntry) {
  for (const std::string& line : SplitLines(desktopEntry))
    if (line.starts_with("Exec=")) return line;
  return {};
}

bool IsBlank(const std::string& text) { return text.find_first_not_of(" \t\r\n") == std::string::npos; }

void RemoveFile(const std::string& fileName) {
  std::error_code error;
  fs::remove(fileName, error);
}

// The files update-mime-database writes beside the packages it reads; with no package left they
// describe nothing, and they go with the folders it made for the types.
void RemoveEmptyMimeDatabase(const std::string& mime) {
  std::error_code error;
  const std::string packages = JoinPath(mime, "packages");
  // A packages folder that is missing sets error, and one holding another program's package is not
  // empty; both leave the database as it is.
  if (!fs::is_empty(packages, error) || error) return;
  fs::remove(packages, error);
  for (const char* name : {"aliases", "generic-icons", "globs", "globs2", "icons", "magic", "mime.cache", "subclasses",
                           "treemagic", "types", "version", "XMLnamespaces"})
    RemoveFile(JoinPath(mime, name));
  // The folders are collected first, because removing entries during the walk leaves it open what
  // the iterator still sees.
  std::vector<fs::path> folders;
  for (fs::directory_iterator it(mime, error), end; !error && it != end; it.increment(error))
    if (it->is_directory(error) && !it->is_symlink(error)) folders.push_back(it->path());
  // Only folders left empty go: fs::remove never removes a folder that holds anything.
  for (const fs::path& folder : folders) fs::remove(folder, error);
  // Comes last, since the folder can only go once its files and subfolders have gone.
  fs::remove(mime, error);
}

}  // namespace

TFileAssociations::TFileAssociations(std::string programPath, std::string dataHome, std::string configHome,
                                     std::vector<std::string> dataDirs, std::vector<std::string> configDirs)
    : FProgramPath(std::move(programPath)),
      FDataHome(std::move(dataHome)),
      FConfigHome(std::move(configHome)),
      FDataDirs(std::move(dataDirs)),
      FConfigDirs(std::move(configDirs)) {}

std::vector<TAssociatedType> TFileAssociations::AssociatedTypes() {
  std::vector<TAssociatedType> types;
  const TFileTypeList& list = FileTypeList();
  for (int i = 0; i < list.ExtensionCount(); ++i) {
    const TFileExtension& extension = *list.GetExtension(i);
    // An extension without a description is not offered to the desktop.
    if (extension.GetDescription().empty()) continue;
    // substr(1) takes off the leading dot, so the extension must have at least one character.
    types.push_back({extension.GetExtension(), extension.GetDescription(),
                     mimePrefix + LowerAscii(extension.GetExtension().substr(1))});
  }
  return types;
}

std::string TFileAssociations::PackageFileName() const {
  return JoinPath3(FDataHome, "mime/packages", "zarvex-orbita.xml");
}
std::string TFileAssociations::DesktopFileName() const {
  return JoinPath3(FDataHome, "applications", DesktopFileId);
}
std::string TFileAssociations::MimeAppsFileName() const { return JoinPath(FConfigHome, "mimeapps.list"); }

// The result must be the same on each call for the same list of types, because AreAssociationsSet
// compares it with the file as a whole.
std::string TFileAssociations::PackageText() const {
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
  for (const TAssociatedType& type : AssociatedTypes()) {
    text += "  <mime-type type=\"" + type.MimeType + "\">\n    <comment>" + XmlEscape(type.Description) +
            "</comment>\n";
    // This type is also recognised by its first bytes, so a file with another name is still found.
    // The match is case-sensitive, hence the two spellings.
    if (type.Extension == ".zfr")
      text += "    <magic priority=\"60\">\n"
              "      <match type=\"string\" value=\"ZarvexOrbita\" offset=\"0\"/>\n"
              "      <match type=\"string\" value=\"ZARVEXORBITA\" offset=\"0\"/>\n"
              "    </magic>\n";
    text += "    <glob pattern=\"*" + type.Extension + "\"/>\n  </mime-type>\n";
  }
  return text + "</mime-info>\n";
}

std::string TFileAssociations::DesktopEntry() const {
  std::string mimeTypes;
  for (const TAssociatedType& type : AssociatedTypes()) mimeTypes += type.MimeType + ";";
  // Opens files only: the menus keep the entry that Setup makes, not a second one.
  return DesktopEntryText("Zarvex Orbita", FProgramPath, "zarvex-orbita", "Graphics;", mimeTypes) + "NoDisplay=true\n";
}

// Puts one line for each type directly under the defaults header and leaves other lines in their
// order. A previous value for one of the types is dropped whole, including other programs it
// named. With the types T and the text "[Default Applications]", "a/b=x.desktop", the T lines land
// between those two.
std::string TFileAssociations::MergeDefaults(const std::string& text, const std::vector<TAssociatedType>& types) {
  const std::vector<std::string> lines = SplitLines(text);
  auto isOurs = [&](const std::string& line) {
    const size_t equals = line.find('=');
    if (equals == std::string::npos) return false;
    const std::string key = TrimBlanks(line.substr(0, equals));
    for (const TAssociatedType& type : types)
      if (key == type.MimeType) return true;
    return false;
  };
  std::vector<std::string> result;
  // placed stays set across sections, so a second defaults section gets no further copy of the
  // lines, though old ones in it are still dropped.
  bool inDefaults = false, placed = false;
  auto placeOurs = [&] {
    for (const TAssociatedType& type : types) result.push_back(type.MimeType + "=" + DesktopFileId + ";");
    placed = true;
  };
  for (const std::string& line : lines) {
    const std::string trimmed = TrimBlanks(line);
    if (!trimmed.empty() && trimmed.front() == '[') {
      if (inDefaults && !placed) placeOurs();
      inDefaults = trimmed == defaultsSection;
      result.push_back(line);
      if (inDefaults && !placed) placeOurs();
      continue;
    }
    // Our keys in the defaults section are replaced by the lines placed at its start.
    if (inDefaults && isOurs(line)) continue;
    result.push_back(line);
  }
  // No defaults section was found, so one is added at the end, set off by a blank line unless the
  // text is empty or already ends with one.
  if (!placed) {
    if (!result.empty() && !TrimBlanks(result.back()).empty()) result.push_back("");
    result.push_back(defaultsSection);
    placeOurs();
  }
  std::string merged;
  for (const std::string& line : result) merged += line + "\n";
  return merged;
}

void TFileAssociations::RegisterAssociations() {
  // A line break in the path would end the Exec line and start a key of someone else's choosing.
  if (FProgramPath.empty() || HasControlCharacter(FProgramPath)) return;
  try {
    // Each file is written before its tool runs, because the tool builds its database from the
    // files it finds. The tools' results are ignored, so a missing tool does not stop the
    // remaining steps.
    WriteFileSafely(PackageFileName(), PackageText());
    RunWithoutShell({"update-mime-database", JoinPath(FDataHome, "mime")});
    WriteFileSafely(DesktopFileName(), DesktopEntry());
    RunWithoutShell({"update-desktop-database", JoinPath(FDataHome, "applications")});
    std::string list;
    // A missing list leaves the text empty, and MergeDefaults then makes a list with just the
    // defaults section.
    ReadSmallFile(MimeAppsFileName(), list);
    WriteFileSafely(MimeAppsFileName(), MergeDefaults(list, AssociatedTypes()));
  } catch (const std::exception&) {
    // Registration never troubles the user; the next check finds what is missing.
  }
}

// The counterpart of MergeDefaults: takes the program out of the default lines of its types and
// drops the section if that leaves it empty.
std::string TFileAssociations::RemoveDefaults(const std::string& text, const std::vector<TAssociatedType>& types) {
  std::vector<std::string> result;
  bool inDefaults = false, removed = false;
  size_t header = 0;  // where the defaults section's header stands in the result
  // Acts only after an entry was removed, so an empty section in an untouched list stays. A line
  // that is not blank, even a comment, keeps the section. Otherwise the header goes, along with
  // the blank lines before it, such as the one MergeDefaults adds.
  auto dropEmptySection = [&] {
    if (!inDefaults || !removed) return;
    for (size_t i = header + 1; i < result.size(); ++i)
      if (!IsBlank(result[i])) return;
    result.resize(header);
    while (!result.empty() && IsBlank(result.back())) result.pop_back();
  };
  for (const std::string& line : SplitLines(text)) {
    const std::string trimmed = TrimBlanks(line);
    if (!trimmed.empty() && trimmed.front() == '[') {
      // Must run before header moves on, as it judges the section that ends here.
      dropEmptySection();
      inDefaults = trimmed == defaultsSection;
      header = result.size();
      result.push_back(line);
      continue;
    }
    const size_t equals = line.find('=');
    bool ours = false;
    // Keys of the same types in other sections are left alone.
    if (inDefaults && equals != std::string::npos) {
      const std::string key = TrimBlanks(line.substr(0, equals));
      for (const TAssociatedType& type : types) ours = ours || key == type.MimeType;
    }
    if (!ours) {
      result.push_back(line);
      continue;
    }
    // Our entry leaves the list; the programs the user put beside it stay, in their order.
    std::string rest;
    bool named = false;
    const std::string value = TrimBlanks(line.substr(equals + 1));
    for (size_t start = 0; start < value.size();) {
      // The last name may lack its semicolon; min then turns npos into the end of the value. With
      // the program's entry in the middle of "a.desktop;...;b.desktop", rest becomes
      // "a.desktop;b.desktop;".
      const size_t end = std::min(value.find(';', start), value.size());
      const std::string id = TrimBlanks(value.substr(start, end - start));
      if (id == DesktopFileId) named = true;
      else if (!id.empty()) rest += id + ";";
      start = end + 1;
    }
    // The type is one of ours but the user chose other programs for it, so the line is kept
    // exactly as written.
    if (!named) {
      result.push_back(line);
      continue;
    }
    removed = true;
    // The part up to the equals sign is kept as written. When no other program was named, the
    // whole line goes.
    if (!rest.empty()) result.push_back(line.substr(0, equals + 1) + rest);
  }
  dropEmptySection();
  std::string remaining;
  for (const std::string& line : result) remaining += line + "\n";
  return remaining;
}

void TFileAssociations::UnregisterAssociations() {
  // Another copy of the program may have registered since; in that case nothing below runs and its
  // registration stays.
  std::string entry;
  // The entry names this program exactly when its Exec line is the one registration writes.
  if (!ReadSmallFile(DesktopFileName(), entry) || ExecLine(entry).empty() || ExecLine(entry) != ExecLine(DesktopEntry()))
    return;
  try {
    // The entry goes before the refresh, which rebuilds the cache from the entries that are left,
    // and the cache has to go before the folder can be empty.
    RemoveFile(DesktopFileName());
    RefreshDesktopCache();
    // The folder the entry went into, when nothing else is in it now.
    std::error_code error;
    fs::remove(JoinPath(FDataHome, "applications"), error);
    const std::string mime = JoinPath(FDataHome, "mime");
    // The package goes first, so that the tool's run drops the types it described.
    RemoveFile(PackageFileName());
    RunWithoutShell({"update-mime-database", mime});
    RemoveEmptyMimeDatabase(mime);
    std::string list;
    if (ReadSmallFile(MimeAppsFileName(), list)) {
      const std::string rest = RemoveDefaults(list, AssociatedTypes());
      // A list that did not change is not written again, and one with nothing left in it is
      // deleted.
      if (rest != list) {
        if (IsBlank(rest)) RemoveFile(MimeAppsFileName());
        else WriteFileSafely(MimeAppsFileName(), rest);
      }
    }
  } catch (const std::exception&) {
    // What could not be taken back stays; it names a program that is gone, which the desktop skips.
  }
}

void TFileAssociations::RefreshDesktopCache() const {
  const std::string applications = JoinPath(FDataHome, "applications");
  const std::string cache = JoinPath(applications, "mimeinfo.cache");
  std::error_code error;
  // Without a cache there is nothing to refresh, and running the tool would create one.
  if (!fs::is_regular_file(cache, error)) return;
  RunWithoutShell({"update-desktop-database", applications});
  // The tool leaves its cache when no entry is left; a cache that lists no type says nothing.
  std::string text;
  if (!ReadSmallFile(cache, text)) return;
  // Types stand in the cache as lines with an equals sign; with only the section header left, the
  // cache is removed.
  for (const std::string& line : SplitLines(text))
    if (line.find('=') != std::string::npos) return;
  RemoveFile(cache);
}

namespace {

// The text of the first of the files that exists; false when none does (or the first cannot be read).
bool ReadFirstFile(const std::vector<std::string>& fileNames, std::string& text) {
  for (const std::string& fileName : fileNames) {
    // symlink_status does not follow links, so even a dangling link ends the search. A broken file
    // in the user's folder thus hides a good one in the machine's folders, and the result is
    // false.
    std::error_code error;
    if (fs::exists(fs::symlink_status(fileName, error))) return ReadSmallFile(fileName, text);
  }
  return false;
}

// The first desktop entry a mimeapps.list names as the default of each type it lists.
std::map<std::string, std::string> ListedDefaults(const std::string& text) {
  std::map<std::string, std::string> defaults;
  bool inDefaults = false;
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find('\n', start);
    const std::string line = TrimBlanks(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    start = end == std::string::npos ? text.size() : end + 1;
    if (!line.empty() && line.front() == '[') {
      inDefaults = line == defaultsSection;
      continue;
    }
    const size_t equals = line.find('=');
    if (!inDefaults || equals == std::string::npos) continue;
    const std::string value = TrimBlanks(line.substr(equals + 1));
    // "a.desktop;b.desktop;" gives "a.desktop"; without a semicolon the whole value is taken. A
    // later line for the same type replaces an earlier one.
    defaults[TrimBlanks(line.substr(0, equals))] = value.substr(0, value.find(';'));
  }
  return defaults;
}

}  // namespace

bool TFileAssociations::AreAssociationsSet() const {
  if (FProgramPath.empty() || HasControlCharacter(FProgramPath)) return false;
  // The user's folders first, then the machine's, as the desktop reads them.
  std::vector<std::string> dataFolders{FDataHome};
  dataFolders.insert(dataFolders.end(), FDataDirs.begin(), FDataDirs.end());
  // The order of lists is the order of precedence: the user's configuration, the machine's
  // configuration folders, then the applications folder of each data folder.
  std::vector<std::string> packages, entries, lists{MimeAppsFileName()};
  for (const std::string& folder : FConfigDirs) lists.push_back(JoinPath(folder, "mimeapps.list"));
  for (const std::string& folder : dataFolders) {
    packages.push_back(JoinPath3(folder, "mime/packages", "zarvex-orbita.xml"));
    entries.push_back(JoinPath3(folder, "applications", DesktopFileId));
    lists.push_back(JoinPath3(folder, "applications", "mimeapps.list"));
  }
  std::string text;
  // The text must match completely, so a package left by a build with other types or descriptions
  // counts as not set.
  if (!ReadFirstFile(packages, text) || text != PackageText()) return false;
  if (!ReadFirstFile(entries, text) || text != DesktopEntry()) return false;
  const std::vector<TAssociatedType> types = AssociatedTypes();
  // Empty means that no list has named the type yet, which differs from false, where a list named
  // another program.
  std::vector<std::optional<bool>> ours(types.size());
  for (const std::string& list : lists) {
    if (!ReadSmallFile(list, text)) continue;
    const std::map<std::string, std::string> defaults = ListedDefaults(text);
    for (size_t i = 0; i < types.size(); ++i) {
      const auto found = defaults.find(types[i].MimeType);
      // !ours[i] asks whether a value is present, not whether it is true. The first list naming
      // the type decides: if the user chose another program, a later machine list naming ours does
      // not change that.
      if (!ours[i] && found != defaults.end()) ours[i] = SameTextAscii(found->second, DesktopFileId);
    }
  }
  for (size_t i = 0; i < types.size(); ++i) {
    // A type that no list names fails as well.
    if (!ours[i].value_or(false)) return false;
    // The database knows the type only once update-mime-database has run over the package.
    const bool known = std::any_of(dataFolders.begin(), dataFolders.end(), [&](const std::string& folder) {
      std::error_code error;
      return fs::is_regular_file(JoinPath(folder, "mime/" + types[i].MimeType + ".xml"), error);
    });
    if (!known) return false;
  }
  return true;
}

TFileAssociations& FileAssociations() {
  // Built on the first call and kept, so the program path and folders stay fixed for the rest of
  // the run.
  static TFileAssociations associations(JoinPath(ExecutableFolder(), "Zv5"), XdgDataHome(), XdgConfigHome(),
                                        XdgDataDirs(), XdgConfigDirs());
  return associations;
}

void CheckAssociations(TGeneralConfiguration& general, TFileAssociations& associations, const TAssociationAsker& ask) {
  // 1 checks and asks, 2 registers without asking and then turns into 1, and other values do
  // nothing.
  switch (general.CheckAssocAtStartup) {
    case 1:
      if (!associations.AreAssociationsSet()) {
        bool dontAsk = false;
        // Without an asker nothing is registered. dontAsk is separate from the answer: a Yes
        // together with it registers now and also switches off later checks.
        if (ask && ask(dontAsk)) associations.RegisterAssociations();
        if (dontAsk) general.CheckAssocAtStartup = 0;
      }
      break;
    case 2:
      associations.RegisterAssociations();
      // Set whether or not registration succeeded, since RegisterAssociations absorbs its errors;
      // the check at the next start finds what is missing.
      general.CheckAssocAtStartup = 1;
      break;
    default:
      break;
  }
}

namespace {

// The uninstaller takes back what the program registered in the user's folders.
class TAssociationRemoval : public IDesktopRegistration {
public:
  void Unregister(const std::string& programPath) override {
    // The path must be the one the program registered with, because UnregisterAssociations
    // compares Exec lines built from it.
    TFileAssociations(programPath, XdgDataHome(), XdgConfigHome()).UnregisterAssociations();
  }
  void RefreshDesktop(const std::string& programPath) override {
    TFileAssociations(programPath, XdgDataHome(), XdgConfigHome()).RefreshDesktopCache();
  }
};

}  // namespace

void InstallAssociationRemoval() {
  // Static because InstallDesktopRegistration is handed its address, which has to stay valid after
  // this function returns.
  static TAssociationRemoval removal;
  InstallDesktopRegistration(&removal);
}

}  // namespace zv

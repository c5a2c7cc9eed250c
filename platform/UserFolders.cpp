/*
 * Folder paths are worked out anew on each call from environment variables, with fixed defaults
 * below the home folder or the system folders. A value counts only when it starts with "/"; an
 * unset, empty or relative one leads to the default or to an empty result. The user-directory
 * lookup builds on the others: it finds its settings file through the configuration folder and
 * expands "$HOME" through HomeFolder.
 */
#include "platform/UserFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <vector>

#include "platform/Stream.h"

namespace zv {
namespace {

// Stops at one character so that the root stays "/"; "/home/a//" becomes "/home/a".
std::string StripTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string AbsoluteFromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (!value || value[0] != '/') return {};
  return StripTrailingSlashes(value);
}

}  // namespace

std::string HomeFolder() {
  std::string home = AbsoluteFromEnvironment("HOME");
  if (!home.empty()) return home;
  // The strings that entry points to live in this buffer, so it must outlast the use of pw_dir.
  std::vector<char> buffer(16384);
  passwd entry;
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
    return StripTrailingSlashes(found->pw_dir);
  return "/";
}

std::string XdgDataHome() {
  const std::string value = AbsoluteFromEnvironment("XDG_DATA_HOME");
  return value.empty() ? HomeFolder() + "/.local/share" : value;
}

std::string XdgConfigHome() {
  const std::string value = AbsoluteFromEnvironment("XDG_CONFIG_HOME");
  return value.empty() ? HomeFolder() + "/.config" : value;
}

namespace {

// Splits at colons and keeps the absolute pieces in order: "/a/::b:/c" gives "/a" and "/c". The
// fallback replaces only an unset or empty variable; a value with nothing but relative entries
// gives an empty list.
std::vector<std::string> FolderList(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  const std::string text = value && *value ? value : fallback;
  std::vector<std::string> folders;
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find(':', start);
    if (end == std::string::npos) end = text.size();
    std::string folder = text.substr(start, end - start);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (!folder.empty() && folder.front() == '/') folders.push_back(folder);
    // After the last piece this is one past the length, which ends the loop.
    start = end + 1;
  }
  return folders;
}

}  // namespace

std::vector<std::string> XdgDataDirs() { return FolderList("XDG_DATA_DIRS", "/usr/local/share:/usr/share"); }
std::vector<std::string> XdgConfigDirs() { return FolderList("XDG_CONFIG_DIRS", "/etc/xdg"); }

std::string XdgCacheHome() {
  const std::string value = AbsoluteFromEnvironment("XDG_CACHE_HOME");
  return value.empty() ? HomeFolder() + "/.cache" : value;
}

std::string XdgRuntimeDir() { return AbsoluteFromEnvironment("XDG_RUNTIME_DIR"); }

std::string XdgUserDir(const std::string& kind) {
  // A missing or unreadable file (a folder, a FIFO) names no folder.
  TMemoryStream text;
  try {
    // When the file cannot be opened the text stays empty, the loop below sees no line and the
    // result is empty.
    text.LoadFromFile(XdgConfigHome() + "/user-dirs.dirs");
  } catch (const EStreamError&) {
  }
  std::istringstream file(text.ToString());
  const std::string key = "XDG_" + kind + "_DIR=";
  std::string line, result;
  while (std::getline(file, line)) {
    size_t start = line.find_first_not_of(" \t");
    // The key must come first after any blanks, so a line commented out with "#" does not match.
    if (start == std::string::npos || line.compare(start, key.size(), key) != 0) continue;
    std::string value = line.substr(start + key.size());
    while (!value.empty() && (value.back() == '\r' || value.back() == ' ' || value.back() == '\t')) value.pop_back();
    // Values are "$HOME/relative" or "/absolute", in double quotes, with "\" escapes.
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
    value = value.substr(1, value.size() - 2);
    std::string unescaped;
    for (size_t i = 0; i < value.size(); ++i) {
      // A backslash is dropped and the character after it kept as it is; a lone one at the very
      // end stays.
      if (value[i] == '\\' && i + 1 < value.size()) ++i;
      unescaped += value[i];
    }
    // "$HOME" must end the value or be followed by "/". With home "/home/u", "$HOME/Music" gives
    // "/home/u/Music", while "$HOMES/x" is skipped and leaves an earlier result standing.
    if (unescaped.rfind("$HOME", 0) == 0 && (unescaped.size() == 5 || unescaped[5] == '/'))
      unescaped = HomeFolder() + unescaped.substr(5);
    else if (unescaped.empty() || unescaped[0] != '/')
      continue;
    result = StripTrailingSlashes(unescaped);  // the last setting wins
  }
  return result;
}

std::string ExecutableFolder() {
  std::vector<char> buffer(4096);
  const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n <= 0) return {};
  // readlink adds no terminating zero, so the length comes from its return value.
  std::string path(buffer.data(), static_cast<size_t>(n));
  const size_t slash = path.find_last_of('/');
  // A program directly in the root has its slash at index 0, where the cut would leave an empty
  // string.
  return slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace zv

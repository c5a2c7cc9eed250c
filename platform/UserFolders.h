#pragma once
// The user's folders as the XDG base-directory and user-directory conventions give them.
// Every path is absolute and has no trailing "/"; a relative value in the environment is ignored,
// as the conventions ask.
#include <string>
#include <vector>

namespace zv {

// $HOME, else the password database's home folder.
std::string HomeFolder();
// $XDG_DATA_HOME, else ~/.local/share.
std::string XdgDataHome();
// $XDG_CONFIG_HOME, else ~/.config.
std::string XdgConfigHome();
// The machine's folders after the user's, in order of preference: $XDG_DATA_DIRS, else
// /usr/local/share and /usr/share; $XDG_CONFIG_DIRS, else /etc/xdg. Relative entries are skipped.
std::vector<std::string> XdgDataDirs();
std::vector<std::string> XdgConfigDirs();
// $XDG_CACHE_HOME, else ~/.cache.
std::string XdgCacheHome();
// $XDG_RUNTIME_DIR, else empty.
std::string XdgRuntimeDir();
// A folder of user-dirs.dirs ("DOCUMENTS", "DESKTOP", "TEMPLATES", ...), read from
// $XDG_CONFIG_HOME/user-dirs.dirs the way xdg-user-dir reads it; empty when not configured.
std::string XdgUserDir(const std::string& kind);
// The folder holding the running program's file (/proc/self/exe).
std::string ExecutableFolder();

}  // namespace zv

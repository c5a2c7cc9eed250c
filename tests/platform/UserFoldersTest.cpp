/*
 * Checks how the home folder, the XDG base folders and the user's own folders are found from
 * environment variables and the user-dirs.dirs file. Each test changes variables through an
 * Environment object, which restores them when the test ends. The tests change a variable or
 * remove the file between two calls and expect the new answer, so these lookups must not keep old
 * results.
 */
#include "platform/UserFolders.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "tests/support/TestSupport.h"

namespace zv {
namespace {

// Sets environment variables for one test and puts the old values back.
class Environment {
public:
  void Set(const char* name, const char* value) {
    const char* old = getenv(name);
    // The old text is copied before setenv can invalidate the pointer from getenv. An unset
    // variable is kept as nullopt, apart from an empty one.
    FSaved.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~Environment() {
    // Newest first, so a variable set twice ends with its first saved value.
    for (auto it = FSaved.rbegin(); it != FSaved.rend(); ++it) {
      if (it->second)
        setenv(it->first.c_str(), it->second->c_str(), 1);
      else
        unsetenv(it->first.c_str());
    }
  }

private:
  std::vector<std::pair<std::string, std::optional<std::string>>> FSaved;
};

TEST(UserFolders, BaseDirectoriesFollowTheEnvironment) {
  Environment env;
  env.Set("HOME", "/home/tester/");
  env.Set("XDG_DATA_HOME", nullptr);
  env.Set("XDG_CONFIG_HOME", "relative/ignored");
  env.Set("XDG_RUNTIME_DIR", "/run/user/1000");
  EXPECT_EQ(HomeFolder(), "/home/tester");
  EXPECT_EQ(XdgDataHome(), "/home/tester/.local/share");
  EXPECT_EQ(XdgConfigHome(), "/home/tester/.config") << "a relative value is ignored";
  EXPECT_EQ(XdgRuntimeDir(), "/run/user/1000");
  env.Set("XDG_DATA_HOME", "/data/");
  EXPECT_EQ(XdgDataHome(), "/data");
}

TEST(UserFolders, UserDirsFileIsReadLikeXdgUserDir) {
  const test::TempFolder temp;
  const std::string config = temp.Path();
  std::ofstream(config + "/user-dirs.dirs") << "# written by a test\n"
                                            << "XDG_DESKTOP_DIR=\"$HOME/Desk top\"\n"
                                            << "XDG_DOCUMENTS_DIR=\"/srv/docs/\"\n"
                                            << "XDG_MUSIC_DIR=relative\n"
                                            << "XDG_TEMPLATES_DIR=\"$HOMEX/t\"\n"
                                            << "XDG_PICTURES_DIR=\"$HOME/P\\\"q\"\r\n";
  Environment env;
  env.Set("HOME", "/home/tester");
  env.Set("XDG_CONFIG_HOME", config.c_str());
  EXPECT_EQ(XdgUserDir("DESKTOP"), "/home/tester/Desk top");
  EXPECT_EQ(XdgUserDir("DOCUMENTS"), "/srv/docs");
  EXPECT_EQ(XdgUserDir("MUSIC"), "") << "unquoted values are not valid";
  // $HOMEX is another name, not $HOME with an X after it, so the entry does not become
  // "/home/testerX/t".
  EXPECT_EQ(XdgUserDir("TEMPLATES"), "");
  // The escaped quote belongs to the value, and the carriage return after the closing quote does
  // no harm.
  EXPECT_EQ(XdgUserDir("PICTURES"), "/home/tester/P\"q");
  EXPECT_EQ(XdgUserDir("VIDEOS"), "");
  std::filesystem::remove_all(config);
  EXPECT_EQ(XdgUserDir("DESKTOP"), "") << "no file: not configured";
  EXPECT_FALSE(ExecutableFolder().empty());
}

}  // namespace
}  // namespace zv

#pragma once
// One QApplication for the suite, made on first use after the settings, history and runtime folders
// were moved into a fresh temporary folder, so that no test reads or writes the user's own.
#include <QApplication>
#include <gtest/gtest.h>
#include <cstdlib>
#include <set>
#include <string>

#include "document/FracParReaders.h"
#include "framework/controls/Commands.h"
#include "framework/controls/GuiHooksQt.h"
#include "tests/support/TestSupport.h"
#include "ui/program/WindowModules.h"

namespace zv::test {

// The ids the command registry held once the window families were installed, before any window.
inline std::set<std::string>& InstalledCommandIds() {
  static std::set<std::string> ids;
  return ids;
}

inline QApplication& EnsureApplication() {
  if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return *existing;
  // Removed when the suite's process ends, so that runs of the suite leave nothing behind.
  static TempFolder folder;
  const std::string& root = folder.Path();
  ::setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
  static int argc = 1;
  static char name[] = "tests_ui_main";
  static char* argv[] = {name, nullptr};
  static QApplication* application = new QApplication(argc, argv);
  InstallProgramHooks();
  // Every window family installs its entries and tool windows, as in the program; a load's questions
  // are cancelled without a modal dialog, and the tests that ask them script their own answers.
  InstallWindowModules();
  const std::vector<std::string> installed = Commands().Ids();
  InstalledCommandIds().insert(installed.begin(), installed.end());
  static TLoadDialogs quiet;
  InstallLoadDialogs(&quiet);
  return *application;
}

// The application and the window families come before the first fixture is made: a fixture's scoped
// hooks replace the families' entries, and must not be replaced by them.
class TApplicationEnvironment : public ::testing::Environment {
public:
  void SetUp() override { EnsureApplication(); }
};
inline ::testing::Environment* const gApplicationEnvironment =
    ::testing::AddGlobalTestEnvironment(new TApplicationEnvironment);

}  // namespace zv::test

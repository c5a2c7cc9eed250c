#pragma once
// One QApplication for the suite, made on first use after the settings, history and runtime folders
// were moved into a fresh temporary folder, so that no test reads or writes the user's own.
#include <QApplication>
#include <cstdlib>
#include <string>

#include "framework/controls/GuiHooksQt.h"
#include "ui/network/NetworkToolForm.h"

namespace zv::test {

inline QApplication& EnsureApplication() {
  if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return *existing;
  static std::string root = [] {
    char pattern[] = "/tmp/zv-ui-main-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    return std::string(made ? made : "/tmp");
  }();
  ::setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
  static int argc = 1;
  static char name[] = "tests_ui_main";
  static char* argv[] = {name, nullptr};
  static QApplication* application = new QApplication(argc, argv);
  InstallProgramHooks();
  // The real tool windows built so far take their stand-ins' places, as in the program.
  InstallNetworkWindows();
  return *application;
}

}  // namespace zv::test

#pragma once
// One QApplication for the whole test program, created on first use by whichever test needs it, for
// suites that need no settings or windows of the program (those use tests/ui/main/MainTestSupport.h).
// As in every program, the commands of the controls' own menus are registered before the first control.
#include <QApplication>

#include "framework/controls/ControlCommands.h"

namespace zv::test {

inline QApplication& EnsureApplication() {
  if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return *existing;
  static int argc = 1;
  static char name[] = "zv-tests";
  static char* argv[] = {name, nullptr};
  static QApplication* application = new QApplication(argc, argv);
  RegisterControlCommands();
  return *application;
}

}  // namespace zv::test

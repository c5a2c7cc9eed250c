#pragma once
// One QApplication for the whole test program, created on first use by whichever test needs it, for
// suites that need no settings or windows of the program (those use tests/ui/main/MainTestSupport.h).
// As in every program, the commands of the controls' own menus are registered before the first control.
// Its name is its own: a test program may link suites of both kinds, and one inline name with two
// bodies would give every caller whichever body the linker kept.
#include <QApplication>

#include "framework/controls/ControlCommands.h"

namespace zv::test {

inline QApplication& EnsureBareApplication() {
  if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return *existing;
  static int argc = 1;
  static char name[] = "zv-tests";
  static char* argv[] = {name, nullptr};
  static QApplication* application = new QApplication(argc, argv);
  RegisterControlCommands();
  return *application;
}

}  // namespace zv::test

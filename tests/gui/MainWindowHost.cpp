// Zv5's start-up under a dark palette, as a desktop theme would hand it to the program: the same
// program block, with the palette set before the first window.
//   zv_main_window_host [DOCUMENTS...]
#include <QApplication>

#include "tests/gui/DarkPalette.h"
#include "ui/main/MainStartup.h"
#include "ui/program/WindowModules.h"

int main(int argc, char** argv) {
  return zv::RunProgram(argc, argv, [](QApplication& application) {
    application.setPalette(zv::test::DarkDesktopPalette());
    zv::InstallWindowModules();
  });
}

// Zv5, under the desktop's palette or a dark one, for the editor's screenshots.
//   zv_editor_host [--dark] [DOCUMENTS...]
#include <QApplication>
#include <cstring>
#include <vector>

#include "tests/gui/DarkPalette.h"
#include "ui/main/MainStartup.h"
#include "ui/program/WindowModules.h"

int main(int argc, char** argv) {
  const bool dark = argc > 1 && std::strcmp(argv[1], "--dark") == 0;
  std::vector<char*> arguments(argv, argv + argc);
  if (dark) arguments.erase(arguments.begin() + 1);
  arguments.push_back(nullptr);
  return zv::RunProgram(static_cast<int>(arguments.size()) - 1, arguments.data(), [dark](QApplication& application) {
    zv::InstallWindowModules();
    if (!dark) return;
    application.setPalette(zv::test::DarkDesktopPalette());
  });
}

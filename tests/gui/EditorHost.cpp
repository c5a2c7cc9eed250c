// Zv5, under the desktop's palette or a dark one, for the editor's screenshots.
//   zv_editor_host [--dark] [DOCUMENTS...]
#include <QApplication>
#include <QPalette>
#include <cstring>
#include <vector>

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
    const QColor window(0x35, 0x35, 0x35), base(0x24, 0x24, 0x24), text(0xE6, 0xE6, 0xE6);
    QPalette palette(window, window);
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) palette.setColor(role, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::Dark, QColor(0x1C, 0x1C, 0x1C));
    palette.setColor(QPalette::Highlight, QColor(0x2A, 0x72, 0xC8));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    application.setPalette(palette);
  });
}

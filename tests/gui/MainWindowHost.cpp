// Zv5's start-up under a dark palette, as a desktop theme would hand it to the program: the same
// program block, with the palette set before the first window.
//   zv_main_window_host [DOCUMENTS...]
#include <QApplication>
#include <QPalette>

#include "ui/main/MainStartup.h"
#include "ui/program/WindowModules.h"

int main(int argc, char** argv) {
  return zv::RunProgram(argc, argv, [](QApplication& application) {
    const QColor window(0x35, 0x35, 0x35), base(0x24, 0x24, 0x24), text(0xE6, 0xE6, 0xE6);
    QPalette palette(window, window);
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) palette.setColor(role, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::Dark, QColor(0x1C, 0x1C, 0x1C));
    palette.setColor(QPalette::Highlight, QColor(0x2A, 0x72, 0xC8));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    application.setPalette(palette);
    zv::InstallWindowModules();
  });
}

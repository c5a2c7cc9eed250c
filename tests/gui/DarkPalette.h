#pragma once
// The dark palette the program hosts start under, as a desktop theme would hand it to the program.
#include <QColor>
#include <QPalette>

namespace zv::test {

inline QPalette DarkDesktopPalette() {
  const QColor window(0x35, 0x35, 0x35), base(0x24, 0x24, 0x24), text(0xE6, 0xE6, 0xE6);
  QPalette palette(window, window);
  for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) palette.setColor(role, text);
  palette.setColor(QPalette::Base, base);
  palette.setColor(QPalette::Dark, QColor(0x1C, 0x1C, 0x1C));
  palette.setColor(QPalette::Highlight, QColor(0x2A, 0x72, 0xC8));
  palette.setColor(QPalette::HighlightedText, Qt::white);
  return palette;
}

}  // namespace zv::test

/*
 * Converts font settings to Qt fonts and back, and decides which of the two is stored after a font
 * was shown.
 */
#include "ui/base/SettingsFonts.h"

namespace zv {

QFont FontFromSettings(const TFontSettings& settings, const QFont& fallback) {
  if (settings.Name.empty()) return fallback;
  QFont font(QString::fromStdString(settings.Name));
  // A size of zero or less leaves Qt's default. That covers a font sized in pixels, whose
  // pointSize() is -1.
  if (settings.Size > 0) font.setPointSize(settings.Size);
  font.setBold(settings.Style & fsBold);
  font.setItalic(settings.Style & fsItalic);
  font.setUnderline(settings.Style & fsUnderline);
  font.setStrikeOut(settings.Style & fsStrikeOut);
  return font;
}

TFontSettings FontToSettings(const QFont& font) {
  TFontSettings settings;
  settings.Name = font.family().toStdString();
  settings.Size = font.pointSize();
  settings.Style = (font.bold() ? fsBold : 0) | (font.italic() ? fsItalic : 0) | (font.underline() ? fsUnderline : 0) |
                   (font.strikeOut() ? fsStrikeOut : 0);
  return settings;
}

TFontSettings KeptFont(const TFontSettings& stored, const QFont& shown, const QFont& fallback) {
  // Comparing through the fallback keeps an unset font unset, so a later change of the fallback
  // still shows.
  return FontFromSettings(stored, fallback) == shown ? stored : FontToSettings(shown);
}

}  // namespace zv

#pragma once
// The program keeps its text in std::string as UTF-8; Qt's widgets take and give QString.
#include <QString>
#include <string>

namespace zv {

inline QString ToQString(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::string ToStdString(const QString& text) { return text.toStdString(); }

// A name or caption shown as it reads in a menu item, where "&" would mark the next letter.
inline QString MenuText(QString text) { return text.replace(QLatin1Char('&'), QLatin1String("&&")); }
inline QString MenuText(const std::string& text) { return MenuText(ToQString(text)); }

}  // namespace zv

#pragma once
// The probe hosts' file: written beside and renamed, so a reader never sees half a probe.
#include <QFile>
#include <QString>

namespace zv::test {

inline void WriteProbeFile(const QString& fileName, const QString& text) {
  QFile file(fileName + QStringLiteral(".tmp"));
  if (!file.open(QIODevice::WriteOnly)) return;
  file.write(text.toUtf8());
  file.close();
  QFile::remove(fileName);
  file.rename(fileName);
}

}  // namespace zv::test

#pragma once
// The probe hosts' file: written beside and renamed, so a reader never sees half a probe.
#include <QFile>
#include <QString>
#include <cstdio>

namespace zv::test {

inline void WriteProbeFile(const QString& fileName, const QString& text) {
  QFile file(fileName + QStringLiteral(".tmp"));
  if (!file.open(QIODevice::WriteOnly)) return;
  file.write(text.toUtf8());
  file.close();
  // rename(2) replaces the old probe in one step; removing it first left a moment with no file.
  std::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(fileName).constData());
}

}  // namespace zv::test

#include "installer/ui/SetupQtState.h"

#include <QSettings>

namespace zv {

TQtStateScope::TQtStateScope() {
  // Without a private folder the state goes nowhere rather than into the home: nobody, root
  // included, can make a folder inside /dev/null.
  const QString folder = FFolder.isValid() ? FFolder.path() : QStringLiteral("/dev/null");
  for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
    QSettings::setPath(format, QSettings::UserScope, folder);
}

TQtStateScope::~TQtStateScope() = default;

}  // namespace zv

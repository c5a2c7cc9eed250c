#pragma once
// Qt's own dialogs keep their state in the user's home: the file dialog of the Browse buttons writes
// its last folder and view to ~/.config/QtProject.conf when it closes. Setup leaves nothing of its
// own in the home, so while it runs that state lives in a private folder that goes with it.
#include <QTemporaryDir>

namespace zv {

class TQtStateScope {
public:
  // Points Qt's user settings at the private folder; made before the first dialog opens.
  TQtStateScope();
  ~TQtStateScope();
  TQtStateScope(const TQtStateScope&) = delete;
  TQtStateScope& operator=(const TQtStateScope&) = delete;

private:
  QTemporaryDir FFolder;
};

}  // namespace zv

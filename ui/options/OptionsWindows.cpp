#include "ui/options/OptionsWindows.h"

#include <QApplication>

#include "ui/base/Hooks.h"
#include "ui/options/OptionsForm.h"

namespace zv {

void InstallOptionsWindows() {
  Hooks().ShowOptions.Install([] {
    // Over the window whose menu opened it, not over the menu.
    QWidget* owner = QApplication::activeWindow();
    while (owner && owner->windowType() == Qt::Popup && owner->parentWidget()) owner = owner->parentWidget()->window();
    ShowOptionsDialog(owner);
  });
}

}  // namespace zv

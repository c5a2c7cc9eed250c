#pragma once
// The probe hosts' lines for the main window's tool panels: each panel's class, its place on the screen
// and whether it is expanded ("tool.CLASS\tX Y W H EXPANDED"), and the key of the command that shows
// or hides it ("toolkey.CLASS\tKEYS").
#include <QAction>
#include <QKeySequence>
#include <QString>

#include "framework/controls/AdvBars.h"
#include "framework/controls/AdvToolPanel.h"
#include "ui/base/ToolWindows.h"
#include "ui/main/MainForm.h"

namespace zv::test {

inline QString ToolPanelsProbeText() {
  QString text;
  zv::TMainForm* main = zv::MainForm();
  if (!main) return text;
  for (int i = 0; i < main->DockBar()->GetToolPanelCount(); ++i) {
    const zv::TToolPanel* panel = main->DockBar()->GetToolPanel(i);
    const QPoint at = panel->mapToGlobal(QPoint(0, 0));
    text += QStringLiteral("tool.%1\t%2 %3 %4 %5 %6\n")
                .arg(QString::fromStdString(zv::ToolClassName(panel->ToolFormClass())))
                .arg(at.x()).arg(at.y()).arg(panel->width()).arg(panel->height()).arg(panel->Expanded() ? 1 : 0);
  }
  for (QAction* action : main->actions())
    if (action->objectName().startsWith(QStringLiteral("Window.Tool.")))
      text += QStringLiteral("toolkey.%1\t%2\n")
                  .arg(action->objectName().mid(12), action->shortcut().toString(QKeySequence::PortableText));
  return text;
}

}  // namespace zv::test

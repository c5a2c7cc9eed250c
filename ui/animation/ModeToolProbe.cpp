/*
 * Finds a tool window through the main window's dock bar and reports the screen geometry, state
 * and text of its parts as labelled, tab-separated lines. Parts looked up by object name lose
 * their line when the name no longer matches.
 */
#include "ui/animation/ModeToolProbe.h"

#include <QLabel>
#include <QStackedWidget>

#include "framework/controls/AdvBars.h"
#include "framework/controls/AdvToolPanel.h"
#include "ui/animation/ModeToolForm.h"
#include "ui/base/MainWindow.h"

namespace zv {

namespace {

// Screen coordinates make widgets with different parents comparable: a 200 by 30 widget at (100,
// 50) gives "100 50 200 30".
QString ScreenRect(const QWidget* widget) {
  const QPoint at = widget->mapToGlobal(QPoint(0, 0));
  return QStringLiteral("%1 %2 %3 %4").arg(at.x()).arg(at.y()).arg(widget->width()).arg(widget->height());
}

}  // namespace

QString ModeToolProbeText() {
  IMainWindow* main = MainWindow();
  TToolPanel* panel = main && main->DockBar() ? main->DockBar()->FindToolPanel(TModeToolForm::staticMetaObject) : nullptr;
  // qobject_cast passes null through, so the test below covers every failed step.
  auto* form = panel ? qobject_cast<TModeToolForm*>(panel->ToolForm()) : nullptr;
  if (form == nullptr || !form->isVisible()) return {};
  QString text = QStringLiteral("mode.form\t%1\nmode.page\t%2\n").arg(ScreenRect(form)).arg(form->Page());
  if (const auto* pages = form->findChild<QStackedWidget*>(QStringLiteral("PageControl")))
    text += QStringLiteral("mode.previewpage\t%1\n").arg(ScreenRect(pages->widget(mpPreview)));
  text += QStringLiteral("mode.preview\t%1 %2\n").arg(ScreenRect(form->PreviewCaption())).arg(form->PreviewState());
  for (const char* name : {"ZoomValue", "PanValue", "RotateValue", "StretchValue", "SkewValue"})
    if (const auto* label = form->findChild<QLabel*>(QString::fromLatin1(name)))
      text += QStringLiteral("mode.value.%1\t%2 %3\n")
                  .arg(QString::fromLatin1(name), ScreenRect(label))
                  .arg(label->fontMetrics().horizontalAdvance(label->text()));
  if (const auto* image = form->findChild<QLabel*>(QStringLiteral("InfoImage")))
    text += QStringLiteral("mode.infoimage\t%1 %2\n").arg(ScreenRect(image)).arg(image->isVisible() ? 1 : 0);
  // The label's text goes last, after a tab, so spaces in it cannot be taken for separators.
  if (const auto* link = form->findChild<QLabel*>(QStringLiteral("InfoLinkLabel")))
    text += QStringLiteral("mode.link\t%1\t%2\n").arg(link->isVisible() ? 1 : 0).arg(link->text());
  return text;
}

}  // namespace zv

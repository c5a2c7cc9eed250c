/*
 * Takes a snapshot of the open Timeline window as plain text, one tagged line per fact, with
 * positions in global screen pixels. The form is reached through the main window's dock bar; its
 * tree, grid view and bar then supply the geometry and state. The view's rows drive the last part:
 * each row's node leads to its animated object for the keys and value, and to its tree item for
 * the place to click.
 */
#include "ui/animation/TimelineProbe.h"

#include <QLineEdit>
#include <QTreeWidget>
#include <algorithm>

#include "foundation/anim/AnimClasses.h"
#include "framework/controls/AdvBars.h"
#include "framework/controls/AdvToolPanel.h"
#include "ui/animation/TimelineBar.h"
#include "ui/animation/TimelineToolForm.h"
#include "ui/animation/TimelineView.h"
#include "ui/base/MainWindow.h"

namespace zv {

namespace {

// Climbs from the node to the root, putting each caption in front. The loop stops at the node
// without a parent, so the root's caption is left out: root, "A", "B" gives "A/B", while the root
// itself and a null node give an empty path.
QString RowPath(TTimelineNode* node) {
  QString path;
  for (; node && node->Parent(); node = node->Parent())
    path = QString::fromStdString(node->GetCaption()) + (path.isEmpty() ? QString() : QStringLiteral("/") + path);
  return path;
}

}  // namespace

QString TimelineProbeText() {
  IMainWindow* main = MainWindow();
  TToolPanel* panel = main && main->DockBar() ? main->DockBar()->FindToolPanel(TTimelineToolForm::staticMetaObject) : nullptr;
  auto* form = panel ? qobject_cast<TTimelineToolForm*>(panel->ToolForm()) : nullptr;
  if (form == nullptr) return {};
  QString text;
  // The viewport, not the tree widget, is the origin item rectangles are measured from, and it
  // leaves out the scroll bars.
  const QWidget* tree = form->Tree()->viewport();
  const QPoint treeAt = tree->mapToGlobal(QPoint(0, 0));
  text += QStringLiteral("timeline.tree\t%1 %2 %3 %4\n").arg(treeAt.x()).arg(treeAt.y()).arg(tree->width()).arg(tree->height());
  TTimelineView& view = *form->View();
  const QPoint viewAt = view.viewport()->mapToGlobal(QPoint(0, 0));
  text += QStringLiteral("timeline.view\t%1 %2 %3 %4 %5 %6\n")
              .arg(viewAt.x())
              .arg(viewAt.y())
              .arg(view.viewport()->width())
              .arg(view.viewport()->height())
              .arg(view.Geometry().RowHeight())
              .arg(view.GetVScroll());
  text += QStringLiteral("timeline.frame1\t%1 %2\n").arg(viewAt.x() + view.Geometry().ClientX(1)).arg(view.Scale());
  if (auto* fit = form->findChild<QWidget*>(QStringLiteral("ResetViewButton"))) {
    const QPoint at = fit->mapToGlobal(QPoint(0, 0));
    text += QStringLiteral("timeline.fit\t%1 %2 %3 %4\n").arg(at.x()).arg(at.y()).arg(fit->width()).arg(fit->height());
  }
  text += QStringLiteral("timeline.insert\t%1\n").arg(view.InsertMode() ? 1 : 0);
  text += QStringLiteral("timeline.focus\t%1\n").arg(view.FocusRow());
  // The number is the kind's position in TTimelineEditorKind, so reordering that enum changes this
  // output; 0 stands for no editor, like None.
  text += QStringLiteral("timeline.editor\t%1\n")
              .arg(form->Bar()->Editor() ? static_cast<int>(form->Bar()->Editor()->Kind()) : 0);
  const auto screenRect = [](const QWidget* widget) {
    const QPoint at = widget->mapToGlobal(QPoint(0, 0));
    return QStringLiteral("%1 %2 %3 %4").arg(at.x()).arg(at.y()).arg(widget->width()).arg(widget->height());
  };
  text += QStringLiteral("timeline.bar\t%1\n").arg(screenRect(form->Bar()));
  // The editor's value control, where it shows.
  if (TTimelineEditor* editor = form->Bar()->Editor())
    if (const auto* value = editor->findChild<QWidget*>(QStringLiteral("KeyValue")); value && value->isVisible())
      text += QStringLiteral("timeline.value\t%1\n").arg(screenRect(value));
  // Each frame field of the editor and its up-down, where they show.
  if (TTimelineEditor* editor = form->Bar()->Editor())
    for (const QLineEdit* field : editor->findChildren<QLineEdit*>())
      if (const auto* upDown = editor->findChild<QWidget*>(field->objectName() + QStringLiteral("UpDown")))
        text += QStringLiteral("timeline.field.%1\t%2\t%3\n")
                    .arg(field->objectName(), screenRect(field), upDown->isVisible() ? screenRect(upDown) : QString());
  for (int32_t row = 0; row < view.RowCount(); ++row) {
    TTimelineNode* node = view.GetRow(row);
    QStringList keys;
    QString value;
    // A row without an animated object keeps both fields empty but still gets its line.
    if (IAnimatedObject* animated = node ? node->GetAnimatedObject() : nullptr) {
      for (int32_t i = 0; i < animated->GetKeyCount(); ++i) {
        IAnimationKey* key = animated->GetKey(i);
        // Every key must be a TAnimationKey: the cast to a reference throws std::bad_cast
        // otherwise.
        keys << QStringLiteral("%1=%2").arg(key->GetFrame()).arg(
                    QString::fromStdString(dynamic_cast<TAnimationKey&>(*key).GetValueText()));
      }
      value = QString::fromStdString(animated->GetValueText());
    }
    // The three texts go in through one arg call, which fills %2 to %4 in a single pass; chained
    // calls would take a "%3" inside a caption for a placeholder.
    text += QStringLiteral("timeline.row.%1\t%2\t%3\t%4\n").arg(row).arg(RowPath(node), keys.join(QLatin1Char(',')), value);
    // Where the row's image and caption lie on the screen, wherever the tree is scrolled: a click there
    // selects the row, as a user's would.
    if (QTreeWidgetItem* item = form->ItemOf(node)) {
      QTreeWidget& tree = *form->Tree();
      QRect caption = tree.visualItemRect(item);
      // The item's rectangle can run past its caption, so it is cut to the size hint: 200 wide
      // with a hint of 90 becomes 90.
      caption.setWidth(std::min(caption.width(), tree.sizeHintForIndex(tree.indexFromItem(item)).width()));
      const QPoint at = tree.viewport()->mapToGlobal(caption.topLeft());
      text += QStringLiteral("timeline.item.%1\t%2 %3 %4 %5\n")
                  .arg(row)
                  .arg(at.x())
                  .arg(at.y())
                  .arg(caption.width())
                  .arg(caption.height());
    }
  }
  return text;
}

}  // namespace zv

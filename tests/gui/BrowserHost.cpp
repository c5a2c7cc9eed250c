// Zv5's start-up with the browser and a probe for the browser's GUI tests, written every 50 ms to the
// file named by ZV_PROBE_FILE (written beside and renamed, so a reader never sees half a probe): the
// modal dialog on top (its title, and for the browse dialog its path, view and the places of its list
// items, boxes and buttons; for other dialogs the places of their buttons); the browser windows' paths;
// for each browse form its location box (place and text), its view style, its thumbnail run (done,
// thumbnails drawn), its status texts, the states of its edit commands, whether the library alone
// shows and its Details columns; the fractal
// windows' titles, parameter sets and formulas, the active window's picture, state and gradient; the
// find dialog with its results and its count; the tree's nodes (path, place, open); the items of a
// pop-up menu; the main window's status texts; the editor windows (file, caret, text area) and the
// render list's rows.
//   zv_browser_host [DOCUMENTS...]
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDrag>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTextBlock>
#include <QToolButton>
#include <QTimer>
#include <functional>

#include "tests/gui/ProbeFile.h"
#include "tests/gui/ToolPanelProbe.h"
#include <QTreeWidget>

#include "engine/FracFormula.h"
#include "engine/FracLayer.h"
#include "framework/GenFileTypes.h"
#include "ui/browser/BrowseEditCommands.h"
#include "ui/browser/BrowseForm.h"
#include "ui/browser/BrowsePreviews.h"
#include "ui/browser/Browser.h"
#include "ui/browser/FindEntriesForm.h"
#include "ui/editor/EditForm.h"
#include "ui/editor/EditorControl.h"
#include "ui/main/FractalForm.h"
#include "ui/main/MainStartup.h"
#include "ui/program/WindowModules.h"
#include "framework/controls/Commands.h"
#include "ui/base/FractalManager.h"
#include "ui/tools/FormulaInterface.h"
#include "ui/tools/LayerToolForm.h"
#include "ui/tools/RenderToolForm.h"
#include "framework/controls/AdvTaskBar.h"
#include "framework/controls/AdvViews.h"
#include "framework/controls/EditListBox.h"
#include <QListWidget>
#include <QTabBar>

namespace {

QString Rect(const QWidget* widget) {
  const QPoint at = widget->mapToGlobal(QPoint(0, 0));
  return QStringLiteral("%1 %2 %3 %4").arg(at.x()).arg(at.y()).arg(widget->width()).arg(widget->height());
}

// The tree's nodes that are read or showing: "node", the form's number, the node's path, where it shows
// (empty when its parent is closed) and whether it is open.
void WriteNodes(QString& text, const QString& prefix, zv::TBrowseForm& form, int number) {
  QTreeWidget* tree = form.Tree();
  std::function<void(QTreeWidgetItem*)> write = [&](QTreeWidgetItem* node) {
    const QString path = node->data(0, Qt::UserRole + 1).toString();
    if (!path.isEmpty()) {
      const QRect rect = tree->visualItemRect(node);
      const QPoint at = tree->viewport()->mapToGlobal(rect.topLeft());
      text += prefix + QStringLiteral("node\t%1\t%2\t%3\t%4\n")
                           .arg(number)
                           .arg(path)
                           .arg(rect.isEmpty() ? QString()
                                               : QStringLiteral("%1 %2 %3 %4").arg(at.x()).arg(at.y()).arg(rect.width()).arg(rect.height()))
                           .arg(node->isExpanded() ? 1 : 0);
    }
    for (int i = 0; i < node->childCount(); ++i) write(node->child(i));
  };
  for (int i = 0; i < tree->topLevelItemCount(); ++i) write(tree->topLevelItem(i));
}

void WriteForm(QString& text, const QString& prefix, zv::TBrowseForm& form, int number = 0) {
  WriteNodes(text, prefix, form, number);
  text += prefix + QStringLiteral("path\t%1\n").arg(QString::fromStdString(form.CurrentPath()));
  text += prefix + QStringLiteral("view\t%1\n").arg(form.ViewKind());
  text += prefix + QStringLiteral("location\t%1\n").arg(Rect(form.LocationInput()));
  text += prefix + QStringLiteral("locationtext\t%1\n").arg(form.LocationInput()->currentText());
  text += prefix + QStringLiteral("style\t%1\n").arg(form.ViewStyle());
  text += prefix + QStringLiteral("filter\t%1\n")
                       .arg(form.FileTypeFilter() ? QString::fromStdString(form.FileTypeFilter()->GetName())
                                                  : QStringLiteral("All Files"));
  text += prefix + QStringLiteral("thumbnails\t%1\t%2\n")
                       .arg(form.Previews()->ThumbnailsDone() ? 1 : 0)
                       .arg(form.Previews()->ThumbnailCount());
  text += prefix + QStringLiteral("listrect\t%1\n").arg(Rect(form.ListView()));
  // Where the list and the tree are scrolled: horizontal value and maximum, then vertical.
  for (const auto& [name, area] : {std::pair{QStringLiteral("listscroll"), static_cast<QAbstractScrollArea*>(form.ListView())},
                                   std::pair{QStringLiteral("treescroll"), static_cast<QAbstractScrollArea*>(form.Tree())}})
    text += prefix + QStringLiteral("%1\t%2 %3 %4 %5\n")
                         .arg(name)
                         .arg(area->horizontalScrollBar()->value())
                         .arg(area->horizontalScrollBar()->maximum())
                         .arg(area->verticalScrollBar()->value())
                         .arg(area->verticalScrollBar()->maximum());
  // Where the tree and the list show their items.
  text += prefix + QStringLiteral("treerect\t%1\n").arg(Rect(form.Tree()->viewport()));
  text += prefix + QStringLiteral("listport\t%1\n")
                       .arg(Rect(static_cast<QAbstractScrollArea*>(form.ListView())->viewport()));
  text += prefix + QStringLiteral("status\t%1\t%2\n").arg(form.StatusItems()->text(), form.StatusSize()->text());
  if (const QWidget* button = form.findChild<QWidget*>(QStringLiteral("ViewButton")))
    text += prefix + QStringLiteral("viewbutton\t%1\n").arg(Rect(button));
  const bool paste = form.EditCommands().EditAction(zv::TBrowseEditCommands::ecPaste)->isEnabled();
  text += prefix + QStringLiteral("paste\t%1\n").arg(paste ? 1 : 0);
  // Cut, Copy, Paste, Delete and Rename, "1" for enabled; whether the library alone shows.
  QString edits;
  for (const auto command : {zv::TBrowseEditCommands::ecCut, zv::TBrowseEditCommands::ecCopy,
                             zv::TBrowseEditCommands::ecPaste, zv::TBrowseEditCommands::ecDelete,
                             zv::TBrowseEditCommands::ecRename})
    edits += form.EditCommands().EditAction(command)->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
  text += prefix + QStringLiteral("edits\t%1\n").arg(edits);
  text += prefix + QStringLiteral("library\t%1\n").arg(form.LibraryOnly() ? 1 : 0);
  // The tool buttons: name, place and whether enabled.
  for (const QAbstractButton* button : form.findChildren<QAbstractButton*>())
    if (!button->objectName().isEmpty() && button->isVisible())
      text += prefix + QStringLiteral("button\t%1\t%2\t%3\n")
                           .arg(button->objectName(), Rect(button))
                           .arg(button->isEnabled() ? 1 : 0);
  // The Details list's columns: caption and where the header shows each.
  if (form.List()->isVisible())
    for (int column = 0; column < form.List()->columnCount(); ++column) {
      const QHeaderView* header = form.List()->header();
      const QPoint at = header->mapToGlobal(QPoint(header->sectionViewportPosition(column), 0));
      text += prefix + QStringLiteral("column\t%1\t%2 %3 %4 %5\n")
                           .arg(form.List()->headerItem()->text(column))
                           .arg(at.x())
                           .arg(at.y())
                           .arg(header->sectionSize(column))
                           .arg(header->height());
    }
  const QLabel* preview = form.Previews()->PreviewPanel();
  const QPixmap shown = preview->pixmap();
  text += prefix + QStringLiteral("preview\t%1x%2\t%3\t%4\n")
                       .arg(shown.width())
                       .arg(shown.height())
                       .arg(preview->text(), Rect(preview));
  QTreeWidget* list = form.List();
  // The items where the current view shows them: the details list or the icon view on the same model.
  auto* view = static_cast<QAbstractItemView*>(form.ListView());
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = list->topLevelItem(i);
    const QRect rect = view->visualRect(list->model()->index(i, 0));
    const QPoint at = view->viewport()->mapToGlobal(rect.topLeft());
    text += prefix + QStringLiteral("item\t%1\t%2 %3 %4 %5\t%6\n")
                         .arg(item->text(form.ViewKind() >= zv::vkParameters ? 1 : 0))
                         .arg(at.x())
                         .arg(at.y())
                         .arg(rect.width())
                         .arg(rect.height())
                         .arg(item->isSelected() ? 1 : 0);
  }
}

void WriteProbe(const QString& fileName) {
  QString text;
  if (QWidget* modal = QApplication::activeModalWidget()) {
    text += QStringLiteral("dialog\t%1\n").arg(modal->windowTitle());
    text += QStringLiteral("dialogrect\t%1\n").arg(Rect(modal));
    if (auto* browse = qobject_cast<zv::TBrowseDialog*>(modal)) {
      WriteForm(text, QStringLiteral("browse."), *browse->Form());
      text += QStringLiteral("filename\t%1\n").arg(Rect(browse->Form()->FileNameInput()));
    }
    for (QAbstractButton* button : modal->findChildren<QAbstractButton*>())
      if (button->isVisible())
        text += QStringLiteral("button\t%1\t%2\t%3\n").arg(button->text(), Rect(button)).arg(button->isChecked());
  }
  // The main window's status bar: its panels' texts.
  for (QWidget* widget : QApplication::allWidgets())
    if (auto* bar = qobject_cast<zv::TTaskStatusBar*>(widget); bar && bar->isVisible()) {
      text += QStringLiteral("mainstatus");
      for (int panel = 0; panel < bar->PanelCount(); ++panel) text += QLatin1Char('\t') + bar->Panel(panel)->text();
      text += QLatin1Char('\n');
    }
  int number = 0;
  for (QWidget* widget : QApplication::topLevelWidgets())
    for (auto* window : widget->findChildren<zv::TBrowserWindow*>()) {
      text += QStringLiteral("browser\t%1\t%2\n")
                  .arg(window->windowTitle(), QString::fromStdString(window->Form()->CurrentPath()));
      WriteForm(text, QStringLiteral("window."), *window->Form(), ++number);
    }
  for (zv::TFractalForm* form : zv::TFractalForm::FractalForms()) {
    text += QStringLiteral("fractal\t%1\t%2 %3").arg(form->windowTitle(), QString::fromStdString(form->ParameterFile()),
                                                   QString::fromStdString(form->ParameterEntry()));
    if (zv::TLayer* layer = form->CurrentLayer())
      text += QStringLiteral("\t%1:%2").arg(QString::fromStdString(layer->GetFormula().FileName()),
                                            QString::fromStdString(layer->GetFormula().EntryName()));
    text += QLatin1Char('\n');
  }
  text += QStringLiteral("windows\t%1\n").arg(zv::TFractalForm::FractalForms().size());
  // The find dialog: its title, place, and the places of its results.
  for (QWidget* widget : QApplication::allWidgets())
    if (auto* find = qobject_cast<zv::TFindEntriesForm*>(widget); find && find->isVisible()) {
      text += QStringLiteral("find\t%1\t%2\n").arg(find->windowTitle(), Rect(find));
      // The count in its status bar panel: the text, the panel's width and the width the text needs.
      if (auto* bar = find->findChild<zv::TAdvStatusBar*>(); bar && bar->Panel(0))
        text += QStringLiteral("find.count\t%1\t%2 %3\n")
                    .arg(bar->Panel(0)->text())
                    .arg(bar->Panel(0)->width())
                    .arg(bar->Panel(0)->sizeHint().width());
      QTreeWidget* results = find->Results();
      for (int i = 0; i < results->topLevelItemCount(); ++i) {
        const QRect rect = results->visualItemRect(results->topLevelItem(i));
        const QPoint at = results->viewport()->mapToGlobal(rect.topLeft());
        text += QStringLiteral("find.item\t%1\t%2 %3 %4 %5\n")
                    .arg(results->topLevelItem(i)->text(1))
                    .arg(at.x())
                    .arg(at.y())
                    .arg(rect.width())
                    .arg(rect.height());
      }
    }
  // The Layer Properties window's named controls and tabs, and the active window's picture and history.
  if (zv::TFractalForm* form = zv::ActiveFractalForm()) {
    text += QStringLiteral("display\t%1\n").arg(Rect(form->Display()));
    text += QStringLiteral("subwindow\t%1\n").arg(Rect(form->parentWidget()));
    text += QStringLiteral("history\t%1 %2\n").arg(form->Document().GetHistoryIndex()).arg(form->Document().GetHistoryCount());
    text += QStringLiteral("calculating\t%1\n").arg(form->Document().IsCalculating() ? 1 : 0);
    // The current layer's gradient: its colour nodes and the colour of its first table entry (RRGGBB).
    if (zv::TLayer* layer = form->CurrentLayer())
      text += QStringLiteral("gradient\t%1 %2\n")
                  .arg(layer->GetGradient().ColorNodes().Count())
                  .arg(layer->GetGradient().TableEntry(0) & 0xFFFFFFu, 6, 16, QLatin1Char('0'));
    text += QStringLiteral("status0\t%1\n").arg(form->StatusText(0));
  }
  for (QWidget* widget : QApplication::allWidgets())
    if (auto* tool = qobject_cast<zv::TLayerToolForm*>(widget)) {
      for (QWidget* child : tool->findChildren<QWidget*>())
        if (!child->objectName().isEmpty() && child->isVisible())
          text += QStringLiteral("layertool.%1\t%2\t%3\n").arg(child->objectName(), Rect(child)).arg(child->isEnabled());
      if (auto* tabs = tool->findChild<QTabBar*>())
        for (int i = 0; i < tabs->count(); ++i)
          text += QStringLiteral("layertab.%1\t%2 %3 %4 %5\n")
                      .arg(tabs->tabText(i))
                      .arg(tabs->mapToGlobal(tabs->tabRect(i).topLeft()).x())
                      .arg(tabs->mapToGlobal(tabs->tabRect(i).topLeft()).y())
                      .arg(tabs->tabRect(i).width())
                      .arg(tabs->tabRect(i).height());
      // The transformation rows: each row's place on the screen.
      if (auto* list = tool->findChild<QListWidget*>(QStringLiteral("MapList")); list && list->isVisible())
        for (int i = 0; i < list->count(); ++i) {
          const QRect rect = list->visualItemRect(list->item(i));
          const QPoint at = list->viewport()->mapToGlobal(rect.topLeft());
          text += QStringLiteral("layerrow.%1\t%2 %3 %4 %5\n").arg(i).arg(at.x()).arg(at.y()).arg(rect.width()).arg(rect.height());
        }
      // The parameter panel's rows of the shown tab: each editor's place, and the expand arrows of headings
      // and class rows by caption.
      for (zv::TFormulaInterface* panel : tool->findChildren<zv::TFormulaInterface*>())
        if (panel->isVisible())
          for (const auto& row : panel->Rows()) {
            for (QWidget* editor : row->FocusWidgets())
              if (editor->isVisible() && row->CurrentParam()) {
                const QString name = QString::fromStdString(row->CurrentParam()->Info().Name);
                text += QStringLiteral("layerparam.%1\t%2\n").arg(name, Rect(editor));
                // The editor keys go to: a click gives it the focus only once the window manager has made
                // its window the active one.
                if (editor->hasFocus()) text += QStringLiteral("layerfocus\t%1\n").arg(name);
              }
            if (row->ExpandButton() && row->ExpandButton()->isVisible() && row->CurrentParam())
              text += QStringLiteral("layerexpand.%1\t%2\n")
                          .arg(QString::fromStdString(row->CurrentParam()->Info().Caption), Rect(row->ExpandButton()));
          }
    }
  // Each editor window: its title, file, caret (line and column from 0), the text of the caret's line
  // and where its text area is on the screen.
  for (zv::TEditForm* editor : zv::TEditForm::EditForms()) {
    const zv::TSourcePosition caret = zv::GetEditorPosition(editor);
    text += QStringLiteral("editor\t%1\t%2\t%3 %4\t%5\t%6\n")
                .arg(editor->windowTitle(), QString::fromStdString(editor->FileName()))
                .arg(caret.Line)
                .arg(caret.Column)
                .arg(editor->Edit()->textCursor().block().text(), Rect(editor->Edit()->viewport()));
  }
  // Whether a drag is under way: Qt keeps its drag object, a child of the source control, until the
  // drag has ended.
  bool dragging = false;
  for (QWidget* widget : QApplication::topLevelWidgets()) dragging = dragging || !widget->findChildren<QDrag*>().isEmpty();
  text += QStringLiteral("drag\t%1\n").arg(dragging ? 1 : 0);
  // The tool panels and the keys that show them; the menu or list that pops up.
  text += zv::test::ToolPanelsProbeText();
  if (QWidget* popup = QApplication::activePopupWidget())
    text += QStringLiteral("popup\t%1\n").arg(QString::fromLatin1(popup->metaObject()->className()));
  // The items a pop-up menu shows ("*" before a checked one, "-" before a disabled one): a command by its
  // id, a submenu by its caption.
  if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget()))
    for (QAction* action : menu->actions())
      if (action->isVisible() && !action->isSeparator()) {
        const std::string id = zv::CommandIdOf(action);
        text += QStringLiteral("popup.item\t%1%2%3\n")
                    .arg(action->isChecked() ? QStringLiteral("*") : QString(),
                         action->isEnabled() ? QString() : QStringLiteral("-"),
                         id.empty() ? action->text() : QString::fromStdString(id));
      }
  // The render list: its rows in queue order ("caption|state") and where each row is on the screen.
  for (QWidget* widget : QApplication::allWidgets())
    if (auto* render = qobject_cast<zv::TRenderToolForm*>(widget); render && render->List()->isVisible()) {
      zv::TEditListBox* list = render->List();
      text += QStringLiteral("renderrows\t%1\n").arg(list->count());
      text += QStringLiteral("renderlist\t%1\n").arg(Rect(list->viewport()));
      for (int row = 0; row < list->count(); ++row) {
        const QRect rect = list->visualItemRect(list->item(row));
        const QPoint at = list->viewport()->mapToGlobal(rect.topLeft());
        text += QStringLiteral("renderrow.%1\t%2|%3\t%4 %5 %6 %7\n")
                    .arg(row)
                    .arg(list->item(row)->text(), render->RowState(row))
                    .arg(at.x())
                    .arg(at.y())
                    .arg(rect.width())
                    .arg(rect.height());
      }
    }
  zv::test::WriteProbeFile(fileName, text);
}

}  // namespace

int main(int argc, char** argv) {
  return zv::RunProgram(argc, argv, [](QApplication& application) {
    zv::InstallWindowModules();
    const QString probe = qEnvironmentVariable("ZV_PROBE_FILE");
    if (probe.isEmpty()) return;
    auto* timer = new QTimer(&application);
    QObject::connect(timer, &QTimer::timeout, [probe] { WriteProbe(probe); });
    timer->start(50);
  });
}

// Zv5's start-up with a probe for the fractal window test: every 50 ms the active fractal window's
// caption, status panels, the display's place on the screen, its paint count, the modified mark, the
// undo position, how many calculations the window's document started, its parameter set, fractal file
// and image size, whether it shows full screen, its current formula entry and "seed" parameter, the
// display's cursor shape, the selection box, the eyedropper's mode and last report, the clipboard's content kind, the Timeline window's rows, the Fractal Mode window's buttons and pages, What's This mode and the help it showed (the help window's page, the popup's place and text), the main window's document area and its windows' titles (in opening and in stacking order), the animation bar, the floating tool windows and the message box that shows are written to the file named by ZV_PROBE_FILE (written beside and renamed, so a reader never sees half a probe).
//   zv_fractal_window_host [DOCUMENTS...]
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QLineEdit>
#include <QListWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QAbstractButton>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTextBrowser>
#include <QTimer>
#include <QWhatsThis>
#include <utility>

#include "tests/gui/ProbeFile.h"
#include "tests/gui/ToolPanelProbe.h"
#include "tests/gui/DarkPalette.h"

#include "compiler/CompParameters.h"
#include "engine/FracFormula.h"
#include "engine/FracLayer.h"
#include "engine/FracGradient.h"
#include "framework/controls/AdvBars.h"
#include "framework/controls/AnimCtrls.h"
#include "framework/controls/AdvButtons.h"
#include "framework/controls/AdvDlgs.h"
#include "framework/controls/AdvToolForms.h"
#include "framework/controls/GenFormConfig.h"

#include "ui/animation/AnimationManager.h"
#include "ui/animation/ModeToolProbe.h"
#include "ui/animation/TimelineProbe.h"
#include "ui/base/ClipboardManager.h"
#include "framework/controls/Commands.h"
#include "ui/base/ToolWindows.h"
#include "ui/main/FractalForm.h"
#include "ui/main/FractalFormMenus.h"
#include "ui/base/FractalManager.h"
#include "ui/main/MainForm.h"
#include "framework/controls/AdvTaskBar.h"
#include "ui/main/MainStartup.h"
#include "ui/program/WindowModules.h"
#include "ui/tools/FormulaInterface.h"
#include "ui/tools/LayerToolForm.h"
#include "ui/tools/RenderToolForm.h"
#include "framework/controls/EditListBox.h"
#include "framework/controls/GenHelp.h"
#include "framework/controls/GenHelpWindow.h"
#include <QPushButton>

namespace {

// What the eyedropper's pick reported last: code and value, and how many idle reports came.
QString gEyedropLast = QStringLiteral("none");
int gEyedropIdles = 0;

void StartComplexPick();

// A colour pick; its final pick starts a complex pick from the callback, which must stay running.
void StartColorPick() {
  zv::Eyedropper().StartColorPick([](uint8_t code, zv::TColorRef color) {
    if (code == zv::epIdle) ++gEyedropIdles;
    else gEyedropLast = QStringLiteral("color %1 %2 %3 %4").arg(code).arg(color & 0xFF).arg((color >> 8) & 0xFF).arg((color >> 16) & 0xFF);
    if (code == zv::epFinal) StartComplexPick();
  });
}

void StartComplexPick() {
  zv::Eyedropper().StartComplexPick(nullptr, [](uint8_t code, zv::IComplexValue* value) {
    if (code == zv::epIdle) ++gEyedropIdles;
    else if (value) gEyedropLast = QStringLiteral("complex %1 %2 %3").arg(code).arg(QString::fromStdString(value->GetRealText()), QString::fromStdString(value->GetImagText()));
    else gEyedropLast = QStringLiteral("complex %1").arg(code);
  });
}

// The controls of the windows named in ZV_PROBE_WIDGETS (object names, comma separated: a tool window's
// form or a dialog), each named child as "w.WINDOW.CHILD\tCLASS X Y W H VISIBLE ENABLED CHECKED\tTEXT\tHINT",
// and their actions (commands and menu items) as "a.WINDOW.TEXT\tVISIBLE ENABLED CHECKED\tKEYS\tHINT".
QString WidgetsProbeText() {
  static const QStringList windows =
      qEnvironmentVariable("ZV_PROBE_WIDGETS").split(QLatin1Char(','), Qt::SkipEmptyParts);
  QString text;
  if (windows.isEmpty()) return text;
  const auto line = [](const QString& value) { return QString(value).replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\t'), QLatin1Char(' ')); };
  for (QWidget* window : QApplication::allWidgets()) {
    // A window by its object name, or a tool window that has none by its class ("TRenderToolForm").
    QString name = window->objectName();
    if (!windows.contains(name)) {
      const QString className = QString::fromLatin1(window->metaObject()->className()).section(QStringLiteral("::"), -1);
      if (!name.isEmpty() || !windows.contains(className)) continue;
      name = className;
    }
    const QPoint origin = window->mapToGlobal(QPoint(0, 0));
    text += QStringLiteral("w.%1\t%2 %3 %4 %5 %6 %7 %8 0\t%9\t\n").arg(name, QString::fromLatin1(window->metaObject()->className()))
                .arg(origin.x()).arg(origin.y()).arg(window->width()).arg(window->height())
                .arg(window->isVisible() ? 1 : 0).arg(window->isEnabled() ? 1 : 0).arg(line(window->windowTitle()));
    for (QWidget* child : window->findChildren<QWidget*>()) {
      if (child->objectName().isEmpty() || child->objectName().startsWith(QLatin1String("qt_"))) continue;
      QString value;
      int checked = 0;
      if (auto* button = qobject_cast<QAbstractButton*>(child)) {
        value = button->text();
        checked = button->isChecked() ? 1 : 0;
      } else if (auto* label = qobject_cast<QLabel*>(child)) {
        value = label->text();
      } else if (auto* combo = qobject_cast<QComboBox*>(child)) {
        value = combo->currentText();
        for (int i = 0; i < combo->count(); ++i) value += (i == 0 ? QStringLiteral(" [") : QStringLiteral("|")) + combo->itemText(i);
        if (combo->count() > 0) value += QLatin1Char(']');
      } else if (auto* list = qobject_cast<QListWidget*>(child)) {
        QStringList rows;
        for (int i = 0; i < list->count(); ++i)
          rows << (list->item(i)->isSelected() ? QStringLiteral("*") : QString()) + (i == list->currentRow() ? QStringLiteral(">") : QString()) +
                      list->item(i)->text();
        value = rows.join(QLatin1Char('|'));
        // Each row's place on the screen.
        for (int i = 0; i < list->count(); ++i) {
          const QRect row = list->visualItemRect(list->item(i));
          const QPoint at = list->viewport()->mapToGlobal(row.topLeft());
          text += QStringLiteral("w.%1.%2.row%3\t%4 %5 %6 %7\n").arg(name, child->objectName()).arg(i).arg(at.x()).arg(at.y())
                      .arg(row.width()).arg(row.height());
        }
      } else if (auto* edit = qobject_cast<QLineEdit*>(child)) {
        value = edit->text();
      } else if (auto* tabs = qobject_cast<QTabWidget*>(child)) {
        value = QString::number(tabs->currentIndex());
        for (int i = 0; i < tabs->count(); ++i) {
          value += QLatin1Char('|') + tabs->tabText(i);
          // Each tab's place on the screen, to click it.
          const QRect tab = tabs->tabBar()->tabRect(i);
          const QPoint at = tabs->tabBar()->mapToGlobal(tab.topLeft());
          text += QStringLiteral("w.%1.%2.tab%3\t%4 %5 %6 %7\n").arg(name, child->objectName()).arg(i).arg(at.x()).arg(at.y())
                      .arg(tab.width()).arg(tab.height());
        }
      }
      const QPoint at = child->mapToGlobal(QPoint(0, 0));
      text += QStringLiteral("w.%1.%2\t%3 %4 %5 %6 %7 %8 %9 %10\t%11\t%12\n")
                  .arg(name, child->objectName(), QString::fromLatin1(child->metaObject()->className()))
                  .arg(at.x()).arg(at.y()).arg(child->width()).arg(child->height())
                  .arg(child->isVisible() ? 1 : 0).arg(child->isEnabled() ? 1 : 0).arg(checked)
                  .arg(line(value), line(child->toolTip()));
    }
    for (QAction* action : window->findChildren<QAction*>()) {
      if (action->isSeparator() || action->text().isEmpty()) continue;
      text += QStringLiteral("a.%1.%2\t%3 %4 %5\t%6\t%7\n")
                  .arg(name, action->text())
                  .arg(action->isVisible() ? 1 : 0).arg(action->isEnabled() ? 1 : 0).arg(action->isChecked() ? 1 : 0)
                  .arg(action->shortcut().toString(QKeySequence::PortableText), line(action->statusTip()));
    }
  }
  return text;
}

void WriteProbe(const QString& fileName) {
  QString text;
  text += WidgetsProbeText();
  if (zv::TFractalForm* form = zv::ActiveFractalForm()) {
    zv::TInteractiveFractal& document = form->Document();
    const QPoint origin = form->Display()->mapToGlobal(QPoint(0, 0));
    text += QStringLiteral("title\t%1\n").arg(form->windowTitle());
    for (int panel = 0; panel < 6; ++panel) text += QStringLiteral("status%1\t%2\n").arg(panel).arg(form->StatusText(panel));
    text += QStringLiteral("display\t%1 %2 %3 %4\n")
                .arg(origin.x())
                .arg(origin.y())
                .arg(form->Display()->width())
                .arg(form->Display()->height());
    text += QStringLiteral("paints\t%1\n").arg(form->Display()->PaintCount());
    text += QStringLiteral("modified\t%1\n").arg(document.IsModified() ? 1 : 0);
    text += QStringLiteral("history\t%1 %2\n").arg(document.GetHistoryIndex()).arg(document.GetHistoryCount());
    text += QStringLiteral("calculating\t%1\n").arg(document.IsCalculating() ? 1 : 0);
    text += QStringLiteral("mode\t%1\n").arg(zv::TFractalForm::GetMode());
    text += QStringLiteral("calculations\t%1\n").arg(form->CalculationStarts());
    // The tool bar: each button's place on the screen, whether it is down and enabled.
    for (auto* button : form->Tools().ToolBar()->findChildren<zv::TAdvSpeedButton*>()) {
      const QPoint at = button->mapToGlobal(QPoint(0, 0));
      text += QStringLiteral("button.%1\t%2 %3 %4 %5 %6 %7 %8\n")
                  .arg(button->objectName())
                  .arg(at.x())
                  .arg(at.y())
                  .arg(button->width())
                  .arg(button->height())
                  .arg(button->Down() ? 1 : 0)
                  .arg(button->isEnabled() ? 1 : 0)
                  .arg(button->isVisible() ? 1 : 0);
    }
    text += QStringLiteral("popup\t%1\n").arg(form->Tools().GeneralMenu()->isVisible() ? 1 : 0);
    text += QStringLiteral("autoscroll\t%1\n").arg(form->Tools().AutoScrolling() ? 1 : 0);
    // The selection box: its state, centre and half height in the display's pixels.
    const zv::TSelectionGeometry& box = form->Selection();
    text += QStringLiteral("selection\t%1 %2 %3 %4\n").arg(form->SelectionState()).arg(box.CentreX).arg(box.CentreY).arg(box.Half);
    if (auto* box = form->findChild<QScrollArea*>(QStringLiteral("ScrollBox"))) {
      const QPoint at = box->viewport()->mapToGlobal(QPoint(0, 0));
      text += QStringLiteral("viewport\t%1 %2 %3 %4\n").arg(at.x()).arg(at.y()).arg(box->viewport()->width()).arg(box->viewport()->height());
      text += QStringLiteral("scroll\t%1 %2 %3 %4\n")
                  .arg(box->horizontalScrollBar()->value())
                  .arg(box->verticalScrollBar()->value())
                  .arg(box->horizontalScrollBar()->maximum())
                  .arg(box->verticalScrollBar()->maximum());
    }
    text += QStringLiteral("frame\t%1\n").arg(document.GetAnimationController().GetCurrentFrame());
    text += QStringLiteral("parameters\t%1 %2\n")
                .arg(QString::fromStdString(form->ParameterFile()), QString::fromStdString(form->ParameterEntry()));
    text += QStringLiteral("fractalfile\t%1\n").arg(QString::fromStdString(form->FractalFileName()));
    text += QStringLiteral("size\t%1 %2\n").arg(document.GetWidth()).arg(document.GetHeight());
    text += QStringLiteral("comments\t%1\n")
                .arg(QString::fromStdString(document.GetComments()).replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\t'), QLatin1Char(' ')));
    text += QStringLiteral("fullscreen\t%1\n").arg(form->IsFullScreen() ? 1 : 0);
    text += QStringLiteral("cursor\t%1\n").arg(form->Display()->cursor().shape());
    // The layer tree as the Fractal Properties window shows it: the item count, the active item's
    // caption and merge mode, and the current undo step's caption.
    if (zv::TLayerItem* active = document.GetActiveItem())
      text += QStringLiteral("layers\t%1 %2\nmerge\t%3\n")
                  .arg(document.GetFlatList().Count())
                  .arg(QString::fromStdString(active->GetCaption()))
                  .arg(active->GetMergeMode());
    text += QStringLiteral("step\t%1\n").arg(QString::fromStdString(document.GetCurrentCaption()));
    QStringList order;
    for (int i = 0; i < document.GetFlatList().Count(); ++i)
      order << QString::fromStdString(document.GetFlatList().Items(i)->GetCaption());
    text += QStringLiteral("layerorder\t%1\n").arg(order.join(QLatin1Char('|')));
    if (zv::TLayer* layer = form->CurrentLayer()) {
      zv::TFormula& formula = layer->GetFormula();
      text += QStringLiteral("formula\t%1\n").arg(QString::fromStdString(formula.EntryName()));
      text += QStringLiteral("rotation\t%1\n").arg(layer->GetGradient().ColorNodes().Rotation());
      if (zv::TParam* seed = formula.Params().Find("seed", zv::nsParameters); seed && seed->Value())
        text += QStringLiteral("seed\t%1\n").arg(QString::fromStdString(seed->Value()->GetValueText()));
    }
  }
  // Colour cycling and playback; each tool panel's place on the screen and whether it is expanded.
  text += QStringLiteral("animation\t%1\n").arg(zv::AnimationManager().State());
  text += zv::test::ToolPanelsProbeText();
  text += zv::TimelineProbeText();
  text += zv::ModeToolProbeText();
  // The Fractal Properties window's controls on the screen.
  if (zv::TMainForm* main = zv::MainForm())
    if (zv::TToolPanel* panel = zv::FindToolPanel(*main->DockBar(), "TFractalToolForm"); panel && panel->ToolForm())
      for (const char* name : {"AddButton", "MergeModeBox", "LayerList", "PageControl"})
        if (auto* control = panel->ToolForm()->findChild<QWidget*>(QString::fromLatin1(name))) {
          const QPoint at = control->mapToGlobal(QPoint(0, 0));
          text += QStringLiteral("fractaltool.%1\t%2 %3 %4 %5\n").arg(QString::fromLatin1(name)).arg(at.x()).arg(at.y())
                      .arg(control->width()).arg(control->height());
        }
  // The status bar's progress panel of a calculating window, and the menu that is open.
  if (zv::TMainForm* main = zv::MainForm())
    if (QLabel* panel = main->StatusBar()->Panel(5)) {
      const QPoint at = panel->mapToGlobal(QPoint(0, 0));
      text += QStringLiteral("progresspanel\t%1 %2 %3 %4\n").arg(at.x()).arg(at.y()).arg(panel->width()).arg(panel->height());
    }
  // The Layer Properties window's More button of the tab that shows, docked or floating.
  if (zv::TMainForm* main = zv::MainForm())
    if (zv::TToolPanel* panel = zv::FindToolPanel(*main->DockBar(), "TLayerToolForm"); panel && panel->ToolForm())
      for (auto* button : panel->ToolForm()->findChildren<QWidget*>())
        if (button->objectName().endsWith(QStringLiteral("MenuButton")) && button->isVisible()) {
          const QPoint at = button->mapToGlobal(QPoint(0, 0));
          text += QStringLiteral("layertool.MenuButton\t%1 %2 %3 %4\n").arg(at.x()).arg(at.y()).arg(button->width()).arg(button->height());
        }
  // The Layer Properties window's tabs, and the box of the first real-number row of its parameter panel
  // with its text, docked or floating.
  if (zv::TMainForm* main = zv::MainForm())
    if (zv::TToolPanel* panel = zv::FindToolPanel(*main->DockBar(), "TLayerToolForm"); panel && panel->ToolForm()) {
      auto* form = qobject_cast<zv::TLayerToolForm*>(panel->ToolForm());
      if (auto* tabs = form ? form->findChild<QTabWidget*>(QStringLiteral("PageControl")) : nullptr; tabs && tabs->isVisible())
        for (int tab = 0; tab < tabs->count(); ++tab) {
          const QRect rect = tabs->tabBar()->tabRect(tab);
          const QPoint at = tabs->tabBar()->mapToGlobal(rect.topLeft());
          text += QStringLiteral("layertool.tab.%1\t%2 %3 %4 %5\n").arg(tabs->tabText(tab).remove(QLatin1Char('&')))
                      .arg(at.x()).arg(at.y()).arg(rect.width()).arg(rect.height());
        }
      if (zv::TFormulaInterface* rows = form ? form->Panel(form->ActiveTab()) : nullptr)
        for (const auto& row : rows->Rows())
          if (row->RowClass() == zv::rcFloat && !row->FocusWidgets().empty()) {
            auto* box = qobject_cast<QLineEdit*>(row->FocusWidgets().front());
            if (!box || !box->isVisible()) break;
            const QPoint at = box->mapToGlobal(QPoint(0, 0));
            text += QStringLiteral("layertool.floatrow\t%1 %2 %3 %4\t%5\n").arg(at.x()).arg(at.y()).arg(box->width())
                        .arg(box->height()).arg(box->text());
            break;
          }
    }
  // The eyedrop bar under the focused value box, while it shows.
  if (zv::TEyedropBar& bar = zv::EyedropBar(); bar.isVisible())
    text += QStringLiteral("eyedropbar\t%1 %2 %3 %4\n").arg(bar.x()).arg(bar.y()).arg(bar.width()).arg(bar.height());
  // The main window's first status panel: a hint shows there, wherever it came from.
  if (zv::TMainForm* main = zv::MainForm())
    if (QLabel* panel = main->StatusBar()->Panel(0)) text += QStringLiteral("mainstatus\t%1\n").arg(panel->text());
  if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
    QStringList items;
    for (const QAction* action : menu->actions())
      if (!action->isSeparator()) items << action->text() + (action->isChecked() ? QStringLiteral("*") : QString());
    text += QStringLiteral("menu\t%1\n").arg(items.join(QLatin1Char('|')));
    // Each shown item's place on the screen, to click it.
    for (QAction* action : menu->actions())
      if (!action->isSeparator() && action->isVisible()) {
        const QRect item = menu->actionGeometry(action);
        const QPoint at = menu->mapToGlobal(item.topLeft());
        text += QStringLiteral("menuitem.%1\t%2 %3 %4 %5\n").arg(action->text()).arg(at.x()).arg(at.y())
                    .arg(item.width()).arg(item.height());
        // The same place under the item's command id, for tests that find a command whatever its caption.
        if (const std::string id = zv::CommandIdOf(action); !id.empty())
          text += QStringLiteral("menucommand.%1\t%2 %3 %4 %5\n").arg(QString::fromStdString(id)).arg(at.x())
                      .arg(at.y()).arg(item.width()).arg(item.height());
      }
  }
  if (zv::TMainForm* main = zv::MainForm())
    if (zv::TToolPanel* panel = zv::FindToolPanel(*main->DockBar(), "TModeToolForm"); panel && panel->ToolForm())
      for (auto* button : panel->ToolForm()->findChildren<zv::TAdvSpeedButton*>())
        if (button->isVisible()) {
          const QPoint at = button->mapToGlobal(QPoint(0, 0));
          text += QStringLiteral("modebutton.%1\t%2 %3 %4 %5\n").arg(button->objectName()).arg(at.x()).arg(at.y())
                      .arg(button->width()).arg(button->height());
        }
  text += QStringLiteral("whatsthis\t%1\n").arg(QWhatsThis::inWhatsThisMode() ? 1 : 0);
  if (zv::THelpWindow* help = zv::HelpViewer().HelpWindow(); help && help->isVisible())
    text += QStringLiteral("helppage\t%1\n").arg(help->Browser()->source().toString());
  if (QFrame* popup = zv::HelpViewer().PopupWindow(); popup && popup->isVisible())
    if (auto* label = popup->findChild<QLabel*>(QStringLiteral("PopupText"))) {
      const QPoint at = popup->mapToGlobal(QPoint(0, 0));
      text += QStringLiteral("helppopup\t%1 %2 %3 %4\t%5\n").arg(at.x()).arg(at.y()).arg(popup->width())
                  .arg(popup->height()).arg(label->text().simplified());
    }
  if (QWidget* focus = QApplication::focusWidget()) text += QStringLiteral("focus\t%1\n").arg(focus->objectName());
  if (QWidget* active = QApplication::activeWindow()) text += QStringLiteral("activewindow\t%1\n").arg(active->windowTitle());
  if (QWidget* popup = QApplication::activePopupWidget())
    text += QStringLiteral("popupwidget\t%1\n").arg(QString::fromLatin1(popup->metaObject()->className()));
  text += QStringLiteral("clipboard\t%1\n").arg(static_cast<int>(zv::ClipboardManager().Kind()));
  text += QStringLiteral("windows\t%1\n").arg(zv::TFractalForm::FractalForms().size());
  text += QStringLiteral("eyedrop\t%1 %2\n").arg(zv::Eyedropper().Mode()).arg(gEyedropLast);
  text += QStringLiteral("eyedropidles\t%1\n").arg(gEyedropIdles);
  // The render list's rows ("caption|state") and status, and the render dialog with its OK button in
  // device pixels, whether its Split into tiles box is checked and its tile boxes show, and its list of
  // parameter sets.
  for (QWidget* widget : QApplication::allWidgets()) {
    if (auto* render = qobject_cast<zv::TRenderToolForm*>(widget)) {
      text += QStringLiteral("renderrows\t%1\n").arg(render->List()->count());
      for (int row = 0; row < render->List()->count(); ++row)
        text += QStringLiteral("renderrow.%1\t%2|%3\n").arg(row).arg(render->List()->item(row)->text(), render->RowState(row));
      text += QStringLiteral("renderstatus\t%1\n").arg(render->StatusValue()->text());
      if (auto* add = render->findChild<QWidget*>(QStringLiteral("AddButton")); add && add->isVisible()) {
        const QPoint at = add->mapToGlobal(QPoint(0, 0));
        text += QStringLiteral("renderadd\t%1 %2 %3 %4\n").arg(at.x()).arg(at.y()).arg(add->width()).arg(add->height());
      }
      // Whether the status has the height all its lines need (a long error wraps).
      QLabel* status = render->StatusValue();
      text += QStringLiteral("renderstatuslines\t%1\n")
                  .arg(status->height() >= status->heightForWidth(status->width()) ? "whole" : "cut");
    }
    if (widget->isWindow() && widget->isVisible() && widget->objectName() == QStringLiteral("RenderForm")) {
      const qreal ratio = widget->devicePixelRatioF();
      const QRect frame = zv::WindowFrameRect(widget);
      text += QStringLiteral("renderdialog\t%1 %2 %3 %4\n")
                  .arg(qRound(frame.x() * ratio)).arg(qRound(frame.y() * ratio))
                  .arg(qRound(frame.width() * ratio)).arg(qRound(frame.height() * ratio));
      if (auto* tiles = widget->findChild<QCheckBox*>(QStringLiteral("TilesCheck")))
        text += QStringLiteral("rendertiles\t%1\n").arg(tiles->isChecked() ? 1 : 0);
      // Whether the tile boxes show; the list of parameter sets (its rows' area in device pixels) with
      // the palette's button face and window colours.
      if (auto* info = widget->findChild<QLabel*>(QStringLiteral("TilesInfoLabel")))
        text += QStringLiteral("rendertileboxes\t%1\n").arg(info->isVisible() ? 1 : 0);
      if (auto* sets = widget->findChild<QListWidget*>(QStringLiteral("ImagesList")); sets && sets->isVisible()) {
        const QWidget* rows = sets->viewport();
        const QPoint at = rows->mapToGlobal(QPoint(0, 0));
        text += QStringLiteral("rendersets\t%1 %2 %3 %4\t%5 %6\n")
                    .arg(qRound(at.x() * ratio)).arg(qRound(at.y() * ratio))
                    .arg(qRound(rows->width() * ratio)).arg(qRound(rows->height() * ratio))
                    .arg(sets->palette().color(QPalette::Button).name(), sets->palette().color(QPalette::Base).name());
      }
      // The frame range's choice with its box in device pixels, and the frame boxes' text as shown.
      if (auto* range = widget->findChild<QComboBox*>(QStringLiteral("FrameRangeInput")); range && range->isVisible()) {
        const QPoint at = range->mapToGlobal(QPoint(0, 0));
        text += QStringLiteral("renderrange\t%1 %2 %3 %4\t%5\n")
                    .arg(qRound(at.x() * ratio)).arg(qRound(at.y() * ratio))
                    .arg(qRound(range->width() * ratio)).arg(qRound(range->height() * ratio))
                    .arg(range->currentIndex());
        auto* begin = widget->findChild<QSpinBox*>(QStringLiteral("BeginFrameInput"));
        auto* end = widget->findChild<QSpinBox*>(QStringLiteral("EndFrameInput"));
        if (begin && end)
          text += QStringLiteral("renderframes\t%1|%2|%3\n").arg(begin->text(), end->text()).arg(begin->isEnabled() ? 1 : 0);
      }
      // Whether the groups scroll: a scroll bar then takes the right edge of every group.
      if (auto* groups = widget->findChild<QScrollArea*>(QStringLiteral("GroupsScroll")))
        text += QStringLiteral("renderscrolls\t%1\n").arg(groups->verticalScrollBar()->isVisible() ? 1 : 0);
      for (auto* button : widget->findChildren<QPushButton*>())
        if (button->isVisible() && (button->text() == QStringLiteral("OK") || button->text() == QStringLiteral("&OK"))) {
          const QPoint at = button->mapToGlobal(QPoint(0, 0));
          text += QStringLiteral("renderok\t%1 %2 %3 %4\n")
                      .arg(qRound(at.x() * ratio)).arg(qRound(at.y() * ratio))
                      .arg(qRound(button->width() * ratio)).arg(qRound(button->height() * ratio));
        }
    }
  }
  // The main window's document area and the titles of its windows in the order they opened, the
  // animation bar (rolled up or not) and its buttons on the screen, each floating tool window, and the
  // message box that shows.
  if (zv::TMainForm* main = zv::MainForm()) {
    QStringList titles;
    for (const QMdiSubWindow* window : main->ClientArea()->subWindowList(QMdiArea::CreationOrder))
      titles << window->windowTitle();
    text += QStringLiteral("documents\t%1\n").arg(titles.join(QLatin1Char('|')));
    // The same windows from the bottom one to the top one.
    titles.clear();
    for (const QMdiSubWindow* window : main->ClientArea()->subWindowList(QMdiArea::StackingOrder))
      titles << window->windowTitle();
    text += QStringLiteral("stacking\t%1\n").arg(titles.join(QLatin1Char('|')));
    const QWidget* area = main->ClientArea()->viewport();
    const QPoint at = area->mapToGlobal(QPoint(0, 0));
    text += QStringLiteral("clientarea\t%1 %2 %3 %4\n").arg(at.x()).arg(at.y()).arg(area->width()).arg(area->height());
    // The area's scroll bars (shown, value, maximum and where on the screen), its room without them,
    // and each document window's place on the screen (and whether it is maximized).
    const QSize room = main->ClientArea()->maximumViewportSize();
    text += QStringLiteral("clientroom\t%1 %2\n").arg(room.width()).arg(room.height());
    for (const auto& [key, bar] : {std::pair{QStringLiteral("h"), main->ClientArea()->horizontalScrollBar()},
                                   std::pair{QStringLiteral("v"), main->ClientArea()->verticalScrollBar()}}) {
      const QPoint corner = bar->mapToGlobal(QPoint(0, 0));
      text += QStringLiteral("clientbar.%1\t%2 %3 %4 %5 %6 %7 %8\n").arg(key).arg(bar->isVisible() ? 1 : 0).arg(bar->value())
                  .arg(bar->maximum()).arg(corner.x()).arg(corner.y()).arg(bar->width()).arg(bar->height());
    }
    for (const QMdiSubWindow* window : main->ClientArea()->subWindowList(QMdiArea::CreationOrder)) {
      const QPoint corner = window->mapToGlobal(QPoint(0, 0));
      text += QStringLiteral("docwindow.%1\t%2 %3 %4 %5 %6\n").arg(window->windowTitle()).arg(corner.x()).arg(corner.y())
                  .arg(window->width()).arg(window->height()).arg(window->isMaximized() ? 1 : 0);
    }
    text += QStringLiteral("animationbar\t%1\n").arg(main->AnimationBar()->RolledUp() ? QStringLiteral("rolled") : QStringLiteral("shown"));
    for (auto* button : main->AnimationFrame()->findChildren<zv::TAdvSpeedButton*>()) {
      const QPoint corner = button->mapToGlobal(QPoint(0, 0));
      text += QStringLiteral("animbutton.%1\t%2 %3 %4 %5 %6\n").arg(button->objectName()).arg(corner.x()).arg(corner.y())
                  .arg(button->width()).arg(button->height()).arg(button->isEnabled() ? 1 : 0);
    }
    for (int i = 0; i < main->DockBar()->GetToolPanelCount(); ++i) {
      const zv::TToolPanel* panel = main->DockBar()->GetToolPanel(i);
      const zv::TToolForm* form = panel->ToolForm();
      if (panel->Docked() || !form) continue;
      const QRect frame = form->geometry();
      text += QStringLiteral("floating.%1\t%2 %3 %4 %5 %6\n").arg(QString::fromStdString(zv::ToolClassName(panel->ToolFormClass())))
                  .arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height()).arg(form->isVisible() ? 1 : 0);
    }
  }
  if (auto* box = qobject_cast<zv::TMessageForm*>(QApplication::activeModalWidget()))
    if (auto* message = box->findChild<QLabel*>(QStringLiteral("Message")))
      text += QStringLiteral("messagebox\t%1\t%2\n").arg(box->windowTitle(), message->text().simplified());
  zv::test::WriteProbeFile(fileName, text);
}

}  // namespace

int main(int argc, char** argv) {
  return zv::RunProgram(argc, argv, [](QApplication& application) {
    zv::InstallWindowModules();
    // A dark desktop palette when asked for, for the shots of dialogs in both palettes.
    if (qEnvironmentVariable("ZV_DARK_PALETTE") == QStringLiteral("1")) application.setPalette(zv::test::DarkDesktopPalette());
    const QString probe = qEnvironmentVariable("ZV_PROBE_FILE");
    if (probe.isEmpty()) return;
    auto* timer = new QTimer(&application);
    QObject::connect(timer, &QTimer::timeout, [probe] { WriteProbe(probe); });
    timer->start(50);
    // A colour pick in progress from the start, as a control would start one.
    if (qEnvironmentVariable("ZV_EYEDROP") == QStringLiteral("color")) StartColorPick();
  });
}

// The main window's tool windows: the dock bar and its panels, the Tool Windows menu, F11 between the
// tool windows, and the layout of the dock and the bars kept in settings.
#include "ui/main/MainForm.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMenu>
#include <algorithm>

#include "foundation/CommonUtils.h"
#include "foundation/Serializers.h"
#include "framework/GenSetup.h"
#include "framework/controls/AdvBars.h"
#include "framework/controls/AdvTaskBar.h"
#include "framework/controls/AdvToolForms.h"
#include "framework/controls/AdvToolPanel.h"
#include "ui/base/DocumentForm.h"
#include "ui/base/ToolWindows.h"
#include "ui/main/ToolDockOrder.h"

namespace zv {

namespace {

// The first enabled tab stop of a window, searched depth-first through its children.
QWidget* FirstTabStop(QWidget* form) {
  for (QWidget* child : form->findChildren<QWidget*>()) {
    if (child->isEnabled() && child->isVisibleTo(form) && (child->focusPolicy() & Qt::TabFocus)) return child;
  }
  return form;
}

void FocusToolForm(TToolForm* form) { FirstTabStop(form)->setFocus(Qt::ShortcutFocusReason); }

}  // namespace

void TMainForm::RegisterToolForms() {
  ArrangeToolWindows();
  const std::vector<TToolWindowInfo>& windows = ToolWindows().Windows();
  std::vector<TToolPanel*> panels;
  for (const TToolWindowInfo& info : windows) panels.push_back(FDockBar->AddToolForm(*info.FormClass));
  FDockBar->SetDockWidth(ScaleForDpi(230));
  for (std::size_t i = 0; i < windows.size(); ++i)
    if (windows[i].Collapsed) panels[i]->Collapse();
  FDockBar->DockPanel()->VertScrollBar().SetPosition(0);
  ConfigManager().LoadDockBar(FDockBar);
  // A floating tool window of the stored layout shows once the main window has: mapped before it, the
  // window manager would not keep it above the main window it belongs to.
  for (int i = 0; i < FDockBar->GetToolPanelCount(); ++i) {
    TToolPanel* panel = FDockBar->GetToolPanel(i);
    if (panel->Docked() || !panel->Expanded() || !panel->ToolForm()) continue;
    panel->ToolForm()->hide();
    FRestoredFloating.emplace_back(panel->ToolForm());
  }

  // The Tool Windows submenu and the dock bar's pop-up show the same commands, in dock order.
  for (int i = 0; i < FDockBar->GetToolPanelCount(); ++i) {
    TToolPanel* panel = FDockBar->GetToolPanel(i);
    const TToolWindowInfo* info = ToolWindows().Find(ToolClassName(panel->ToolFormClass()));
    if (!info) continue;
    QAction* item = FCommands->Add(ToolWindowCommand(*info), [this, panel] { ToggleToolWindow(panel); });
    FToolWindowsMenu->addAction(item);
    FBarMenu->addAction(item);
    // Also from a floating tool window, which is a window of its own.
    item->setShortcutContext(Qt::ApplicationShortcut);
    addAction(item);
    FToolItems.emplace_back(panel, item);
  }
  FBarMenu->addSeparator();
  FBarMenu->addAction(FCommands->Action("Options.ToolWindows"));
  FDockBar->OnChange = [this] { DockBarChange(); };
  FDockBar->OnPopup = [this](const QPoint& at) { FBarMenu->popup(at); };
  DockBarChange();
}

void TMainForm::ToggleToolWindow(TToolPanel* panel) {
  if (panel->Docked() && FDockBar->RolledUp()) {
    panel->SetExpanded(true);
    FDockBar->SetRolledUp(false);
  } else {
    panel->SetExpanded(!panel->Expanded());
  }
  DockBarChange();
}

void TMainForm::ToggleToolWindows() {
  // The item's own check mark has already flipped when this runs: what shows now decides.
  bool showing = !FDockBar->RolledUp();
  for (int i = 0; i < FDockBar->GetToolPanelCount(); ++i) {
    const TToolPanel* panel = FDockBar->GetToolPanel(i);
    showing = showing || (!panel->Docked() && panel->Expanded());
  }
  if (!showing) {
    // Shows again what the last F12 hid, and nothing else.
    for (const QPointer<TToolPanel>& panel : FHiddenFloating)
      if (panel && !panel->Docked()) panel->SetExpanded(true);
    FHiddenFloating.clear();
    FDockBar->SetRolledUp(FDockWasRolledUp);
  } else {
    FHiddenFloating.clear();
    for (int i = 0; i < FDockBar->GetToolPanelCount(); ++i) {
      TToolPanel* panel = FDockBar->GetToolPanel(i);
      if (panel->Docked() || !panel->Expanded()) continue;
      FHiddenFloating.emplace_back(panel);
      panel->Collapse();
    }
    FDockWasRolledUp = FDockBar->RolledUp();
    FDockBar->SetRolledUp(true);
  }
  DockBarChange();
}

void TMainForm::DockBarChange() {
  bool anyFloating = false;
  for (const auto& [panel, item] : FToolItems) {
    item->setChecked(panel->Docked() ? panel->Expanded() && !FDockBar->RolledUp() : panel->Expanded());
    anyFloating = anyFloating || (!panel->Docked() && panel->Expanded());
  }
  FToolWindowsMenu->menuAction()->setCheckable(true);
  FToolWindowsMenu->menuAction()->setChecked(!FDockBar->RolledUp() || anyFloating);
  FCommands->SetChecked("Options.ToolWindows", !FDockBar->RolledUp() || anyFloating);
}

bool TMainForm::HandleF11(QKeyEvent* event) {
  // The tool windows in dock order that show now.
  std::vector<TToolForm*> visible;
  TToolForm* current = nullptr;
  for (int i = 0; i < FDockBar->GetToolPanelCount(); ++i) {
    TToolPanel* panel = FDockBar->GetToolPanel(i);
    TToolForm* form = panel->ToolForm();
    if (!form || !form->isVisible()) continue;
    visible.push_back(form);
    QWidget* focus = QApplication::focusWidget();
    if (focus && (focus == form || form->isAncestorOf(focus))) current = form;
  }
  if (current) {
    if (!(event->modifiers() & Qt::ControlModifier)) {
      if (TDocumentForm* active = ActiveDocument())
        active->setFocus(Qt::ShortcutFocusReason);
      else
        FClientArea->setFocus(Qt::ShortcutFocusReason);
      return true;
    }
    const int count = static_cast<int>(visible.size());
    const int at = static_cast<int>(std::find(visible.begin(), visible.end(), current) - visible.begin());
    const int step = (event->modifiers() & Qt::ShiftModifier) ? -1 : 1;
    const int next = ((at + step) % count + count) % count;
    if (next != at) FocusToolForm(visible[static_cast<std::size_t>(next)]);
  } else if (!visible.empty()) {
    FocusToolForm(visible.front());
  }
  return true;
}

void TMainForm::SaveLayout() {
  if (FLayoutSaved) return;
  FLayoutSaved = true;
  ConfigManager().SaveDockBar(FDockBar);
  ConfigManager().SaveFormPlacement(this);
}

void TMainForm::SerializeSettings(TStructuredSerializer& serializer) {
  FDockBar->SetRolledUp(SerializeBooleanDefault(serializer, "DockBarRolledUp", FDockBar->RolledUp(), false));
}

int TMainForm::DockScrollPosition() const { return FDockBar->DockPanel()->VertScrollBar().Position(); }

void TMainForm::SetDockScrollPosition(int position) { FDockBar->DockPanel()->VertScrollBar().SetPosition(position); }

void TMainForm::ApplyViewSettings() {
  const TGeneralConfiguration& general = *ConfigManager().General;
  FCommands->SetChecked("Options.Toolbar", general.ShowToolbar);
  FCommands->SetChecked("Options.AnimationBar", general.ShowAnimationBar);
  FCommands->SetChecked("Options.StatusBar", general.ShowStatusBar);
  FCommands->SetChecked("Options.WindowPanel", general.WindowBar);
  FCommands->SetChecked("Options.ShowHints", general.ShowHints);
  if (FToolBar->RolledUp() == general.ShowToolbar) FToolBar->SetRolledUp(!general.ShowToolbar);
  if (FAnimationBar->RolledUp() == general.ShowAnimationBar) FAnimationBar->SetRolledUp(!general.ShowAnimationBar);
  FStatusBar->setVisible(general.ShowStatusBar);
  FStatusBar->SetTaskPanelVisible(general.WindowBar);
  LayOut();
}

}  // namespace zv

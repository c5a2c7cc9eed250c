// The gradient editor's menus, pop-up and keys: its commands, and the keys the window takes from
// its controls and from other windows.
#include "ui/gradient/GradientForm.h"

#include <QKeyEvent>
#include <QMdiArea>
#include <QMenu>
#include <QPlainTextEdit>
#include <algorithm>

#include "foundation/GenUtils.h"
#include "framework/GenFileTypes.h"
#include "framework/GenSetup.h"
#include "ui/base/ClipboardManager.h"
#include "ui/base/ColorForm.h"
#include "ui/base/FractalManager.h"
#include "ui/base/Hooks.h"
#include "ui/base/MainWindow.h"
#include "ui/gradient/AdjustForm.h"
#include "ui/gradient/RandomizeForm.h"
#include "ui/gradient/core/ColorAdjust.h"
#include "ui/gradient/core/GradientUpdate.h"

namespace zv {

// ---- menus

void TGradientForm::CreateMenus() {
  // The command ids used below are the ones InstallGradientWindows registers with their captions
  // and keys, so renaming an id has to be done in both places, and also where the tool bar and
  // HandleKey look it up.
  TCommandSet& c = CommandSet();
  auto add = [&](QMenu* menu, const char* id, std::function<void()> handler) {
    QAction* action = c.Add(id, std::move(handler));
    if (menu) menu->addAction(action);
    return action;
  };
  // The list is looked up when the command runs, not when the menu is built, so one handler
  // follows whichever list is active at that moment and does nothing when there is none.
  auto onList = [this](void (TGradientItems::*method)()) {
    return [this, method] {
      if (TGradientItems* list = ActiveList()) (list->*method)();
    };
  };
  QMenu* file = AddMenu(QStringLiteral("&File"), 1);
  SetGroupIndex(add(file, "GradientEditor.Replace", [this] {
                  // The browser works on copies, so a cancelled choice leaves FFileName and
                  // FEntryName as they were.
                  std::string fileName = FFileName, entry = FEntryName;
                  if (Hooks().BrowseForEntry(TFileTypeIndex::ftGradient, fileName, entry, "Replace Gradient", {}))
                    ReplaceFrom(fileName, entry);
                }), 1);
  QMenu* edit = AddMenu(QStringLiteral("&Edit"), 2);
  add(edit, "GradientEditor.Undo", [this] { if (FGradient) FGradient->History().Undo(); });
  add(edit, "GradientEditor.Redo", [this] { if (FGradient) FGradient->History().Redo(); });
  edit->addSeparator();
  add(edit, "GradientEditor.Copy", [this] { CopyToClipboard(true, true); });
  add(edit, "GradientEditor.CopyColor", [this] { CopyToClipboard(true, false); });
  add(edit, "GradientEditor.CopyOpacity", [this] { CopyToClipboard(false, true); });
  add(edit, "GradientEditor.Paste", [this] { PasteItemClick(); });
  edit->addSeparator();
  add(edit, "GradientEditor.Insert", [this] { SetInsertMode(!InsertMode()); });
  add(edit, "GradientEditor.Delete", onList(&TGradientItems::DeleteSelected));
  edit->addSeparator();
  add(edit, "GradientEditor.SelectAll", onList(&TGradientItems::SelectAll));
  add(edit, "GradientEditor.InvertSelection", onList(&TGradientItems::InvertSelection));

  QMenu* gradient = AddMenu(QStringLiteral("&Gradient"), 2);
  add(gradient, "GradientEditor.Fractal", [this] {
    if (FFractal) {
      QMdiSubWindow* window = FFractal->Window();
      if (QMdiArea* area = window->mdiArea()) area->setActiveSubWindow(window);
      window->show();
    }
  });
  gradient->addSeparator();
  add(gradient, "GradientEditor.Color", [this] {
    // A window limited to opacity refuses to activate the colour list; the opacity command below
    // needs no such test.
    if (FGradient && !FOpacityOnly) FGradient->ColorNodes().SetActive(true);
  });
  add(gradient, "GradientEditor.Opacity", [this] { if (FGradient) FGradient->OpacityNodes().SetActive(true); });
  gradient->addSeparator();
  add(gradient, "GradientEditor.Link", [this] { if (FGradient) FGradient->SetLinked(!FGradient->IsLinked()); });
  gradient->addSeparator();
  auto toggleSmooth = [this] {
    if (TGradientItems* l = ActiveList()) l->SetSmooth(!l->IsSmooth());
  };
  add(gradient, "GradientEditor.Smooth", toggleSmooth);
  gradient->addSeparator();
  add(gradient, "GradientEditor.Randomize", onList(&TGradientItems::Randomize));
  // Bright and Misty go straight to the colour points even while the opacity list is active,
  // unlike Randomize above, which works on the active list.
  add(gradient, "GradientEditor.RandomizeBright", [this] { if (FGradient) FGradient->ColorNodes().RandomizeBright(); });
  add(gradient, "GradientEditor.RandomizeMisty", [this] { if (FGradient) FGradient->ColorNodes().RandomizeMisty(); });
  // The dialogs work on the window's gradient, a layer's or its own.
  add(gradient, "GradientEditor.RandomizeCustom", [this] {
    if (FGradient) RandomizeGradient(*FGradient, this);
    UpdateControls();
  });
  gradient->addSeparator();
  add(gradient, "GradientEditor.Adjust", [this] {
    if (FGradient) AdjustGradient(*FGradient, this);
    UpdateControls();
  });
  add(gradient, "GradientEditor.Reverse", onList(&TGradientItems::Reverse));
  add(gradient, "GradientEditor.Invert", onList(&TGradientItems::Invert));

  // Commands added without a menu are reached through the pop-up, the tool bar or their keys.
  add(nullptr, "GradientEditor.SelectColor", [this] { PopupSelectItemClick(); });
  add(nullptr, "GradientEditor.RandomizeColor", [this] { RandomizeSelectedColors(); });
  add(nullptr, "GradientEditor.Eyedropper", [this] { ToggleEyedropper(); });
  add(nullptr, "GradientEditor.Duplicate", [this] { Duplicate(); });
  add(nullptr, "GradientEditor.PopupSmooth", toggleSmooth);
  // Running the command of the editor already in use just sets its check mark again, so its button
  // cannot be left up.
  add(nullptr, "GradientEditor.Gradient", [this] { CommandSet().SetChecked("GradientEditor.Gradient", true); });
  add(nullptr, "GradientEditor.Help", [this] { ShowHelp(); });

  FPopup = new QMenu(this);
  FPopup->setObjectName(QStringLiteral("PopupMenu"));
  // An empty id stands for a separator. The other ids were all added above, so this loop has to
  // stay after those calls.
  for (const char* id :
       {"GradientEditor.Insert", "GradientEditor.Delete", "", "GradientEditor.Undo", "GradientEditor.Redo", "",
        "GradientEditor.SelectColor", "GradientEditor.RandomizeColor", "GradientEditor.Eyedropper", "",
        "GradientEditor.Link", "", "GradientEditor.PopupSmooth", "", "GradientEditor.Copy", "GradientEditor.Paste", "",
        "GradientEditor.Duplicate", "GradientEditor.Replace"}) {
    if (*id)
      c.AddTo(FPopup, id);
    else
      FPopup->addSeparator();
  }
  // With this policy Qt emits a signal in place of its own context menu handling. The position
  // arrives in the window's coordinates, while QMenu::popup wants global ones, hence the mapping.
  setContextMenuPolicy(Qt::CustomContextMenu);
  connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) { ShowPopup(mapToGlobal(at)); });
}

void TGradientForm::AdjustToolBar() {
  IMainWindow* main = MainWindow();
  if (!FToolBar || !main || !main->ToolBar()) return;
  // In a narrow bar the buttons at the end go into the extension button's menu.
  FToolBar->resize(FitToolBar(FToolBar, main->ToolBarPanelRoom()), FToolBar->sizeHint().height());
}

// ---- commands

void TGradientForm::ShowPopup(const QPoint& global) {
  // The commands' states are brought up to date before the menu shows them.
  UpdateControls();
  FPopup->popup(global);
}

void TGradientForm::RandomizeSelectedColors() {
  if (!FGradient) return;
  // One update object spans both loops. The lists are tested separately, not as alternatives,
  // because both can be active, and then the selected points of both get new values.
  TGradientUpdate update(*FGradient);
  TGradientColorItems& colors = FGradient->ColorNodes();
  TGradientOpacityItems& opacities = FGradient->OpacityNodes();
  if (colors.IsActive())
    for (int i = 0; i < colors.Count(); ++i)
      if (colors.Nodes(i)->IsSelected()) colors.ColorNodes(i)->Randomize();
  if (opacities.IsActive())
    for (int i = 0; i < opacities.Count(); ++i)
      if (opacities.Nodes(i)->IsSelected()) opacities.OpacityNodes(i)->Randomize();
  update.Close();
}

void TGradientForm::ToggleEyedropper() {
  // A second use of the command ends this window's own pick. A pick that belongs to another window
  // does not count, and the code goes on to start one here.
  if (Eyedropper().IsActive() && Eyedropper().Owner() == this) {
    Eyedropper().Cancel();
    return;
  }
  Eyedropper().StartColorPick(
      [this](uint8_t code, TColorRef color) {
        // The callback runs after this method has returned, so FGradient is tested again before it
        // is used. A preview changes the display alone; the final colour is what reaches the
        // selected points. A final or cancelled pick clears the check mark, and idle or preview
        // keeps it.
        if (code == epPreview) FControls->ShowPickedColor(color);
        if (code == epFinal && FGradient) FGradient->ColorNodes().SetSelectedColor(color);
        if (code == epIdle || code == epCancelled) UpdateControls();
        CommandSet().SetChecked("GradientEditor.Eyedropper", code == epIdle || code == epPreview);
      },
      this);
  CommandSet().SetChecked("GradientEditor.Eyedropper", true);
}

void TGradientForm::PopupSelectItemClick() {
  if (!FGradient) return;
  TGradient& gradient = *FGradient;
  const TWaitCursor wait;
  TColorForm form(this);
  // Read once, so that the dialog's opacity part, the changes applied and the comparison at the
  // end agree on whether opacity takes part.
  const bool withOpacity = gradient.OpacityNodes().IsActive();
  // Gives the selected points the dialog's colour (and opacity), as one change without a step.
  auto apply = [&gradient, withOpacity](const TColorForm& dialog) {
    InsideGradientUpdate(gradient, std::nullopt, [&] {
      gradient.ColorNodes().SetSelectedColor(dialog.Color());
      if (withOpacity) gradient.OpacityNodes().SetSelectedOpacity(dialog.Opacity());
    });
  };
  // Stays true when the dialog is cancelled, so Finish is then told to keep nothing and any
  // previewed colours are undone.
  bool unchanged = true;
  // Restores the state from before the dialog however it ends, unless a change is kept.
  TGradientEdit edit(gradient);
  {
    const int32_t color = gradient.ColorNodes().SelectedColor();
    const int32_t opacity = gradient.OpacityNodes().SelectedOpacity();
    // When IsSelectedValue rejects the list's answer, the dialog starts from 0 instead, and the
    // same goes for the opacity. The mask keeps the low 24 bits: 0x01FF8040 would become 0xFF8040.
    const uint32_t startColor = IsSelectedValue(color) ? static_cast<uint32_t>(color) & 0xFFFFFFu : 0;
    const int startOpacity = IsSelectedValue(opacity) ? opacity : 0;
    form.SetColor(startColor);
    // Without its opacity part the dialog shows the colour opaque.
    form.SetOpacity(withOpacity ? startOpacity : 255);
    form.SetOpacityEnabled(withOpacity);
    form.SetPreview(ConfigManager().Gradient->PreviewEnabled);
    form.OnPreview = [&gradient, &apply, &edit](TColorForm& dialog) {
      RunCommand([&] {
        // With the preview on, the dialog's colour goes to the selected points. With it off, the
        // saved state comes back first and the selection after it, since a later apply reaches
        // selected points alone and needs the same ones.
        if (dialog.IsPreview()) return apply(dialog);
        InsideGradientUpdate(gradient, std::nullopt, [&] {
          gradient.RevertToSaved();
          RestorePointSelection(gradient, edit.Selection());
        });
      });
    };
    // The dialog shows the normal cursor.
    EndWaitCursor();
    const bool ok = form.exec() == QDialog::Accepted;
    // Pairs with the EndWaitCursor before the dialog, so the wait cursor held by this method is
    // still in force until it returns.
    BeginWaitCursor();
    // The handler refers to apply and edit, which are declared after the form and so are destroyed
    // before it. Clearing it here means the form never holds references to objects that are gone.
    form.OnPreview = {};
    // The preview setting is remembered after Cancel as well as after OK.
    ConfigManager().Gradient->PreviewEnabled = form.IsPreview();
    if (ok) {
      // Needed even after previews, because the preview may have been off when the dialog was
      // accepted.
      apply(form);
      unchanged = form.Color() == startColor && (!withOpacity || form.Opacity() == startOpacity);
    }
  }
  edit.Finish(!unchanged, "Select color");
  UpdateControls();
}

void TGradientForm::ClipboardChanged(TObject*) {
  CommandSet().SetEnabled("GradientEditor.Paste", FGradient && ClipboardManager().Kind() == ckGradient);
}

// ---- keys

bool TGradientForm::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress: {
      // The window previews the keys of its controls (it watches the application for them): its own
      // keys are not another window's shortcuts, nor a control's.
      auto* target = qobject_cast<QWidget*>(watched);
      // isAncestorOf does not count the widget itself, so the window is compared separately. Keys
      // aimed at widgets elsewhere go on to the base class.
      if (!target || (target != this && !isAncestorOf(target))) break;
      auto* key = static_cast<QKeyEvent*>(event);
      // Qt offers a key as ShortcutOverride before it looks for shortcuts. Accepting that claims
      // the key, which then arrives as an ordinary KeyPress, and the command runs at that point.
      // F5, for example, is claimed on the first event with run false and randomizes on the
      // second.
      if (!HandleKey(key, event->type() == QEvent::KeyPress)) break;
      event->accept();
      return true;
    }
    case QEvent::MouseMove:
      // Over the window but off the curves: no colour under the mouse.
      if (watched == widget()) ShowColorUnderMouse(nullptr, nullptr);
      break;
    case QEvent::Leave:
      if (std::find(FCurves.begin(), FCurves.end(), watched) != FCurves.end()) ShowColorUnderMouse(nullptr, nullptr);
      break;
    default: break;
  }
  return TDocumentForm::eventFilter(watched, event);
}

// The window previews its keys: these win over the commands of other windows and of its controls.
bool TGradientForm::HandleKey(QKeyEvent* key, bool run) {
  // Keys on the numeric pad carry an extra modifier; without dropping it, Ctrl+1 typed there would
  // not equal plain Ctrl.
  const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
  // Returns true even when the command is missing or disabled: the key still belongs to this
  // window and must not fall through to another window's command.
  auto trigger = [run](QAction* action) {
    if (run && action && action->isEnabled()) action->trigger();
    return true;
  };
  TGradientItems* list = ActiveList();
  if (modifiers == Qt::ControlModifier) {
    // Word moves in the comments stay the memo's.
    const bool inMemo = FCommentsMemo->hasFocus();
    if (list && !inMemo && (key->key() == Qt::Key_Left || key->key() == Qt::Key_Right)) {
      if (run) RunCommand([&] { key->key() == Qt::Key_Left ? list->SelectPrevious() : list->SelectNext(); });
      return true;
    }
    const char* const numbered[] = {"GradientEditor.Randomize", "GradientEditor.RandomizeBright",
                                    "GradientEditor.RandomizeMisty", "GradientEditor.RandomizeCustom"};
    // The key's distance from 1 is the index into the table: Ctrl+3 gives 2, RandomizeMisty. These
    // keys are fixed here, apart from the registered F5 to F8.
    if (key->key() >= Qt::Key_1 && key->key() <= Qt::Key_4)
      return trigger(CommandSet().Find(numbered[key->key() - Qt::Key_1]));
  }
  if (QAction* action = OwnFunctionKey(key)) return trigger(action);
  return false;
}

// A command of the window's own that a function key runs (the fractal window uses F4 to F8 too), or
// null. F3 runs the fractal's Animate.
QAction* TGradientForm::OwnFunctionKey(const QKeyEvent* key) const {
  // F1 lies outside the range, so Help is left to the ordinary shortcut handling.
  if (key->key() < Qt::Key_F2 || key->key() > Qt::Key_F12) return nullptr;
  if (key->key() == Qt::Key_F3 && key->modifiers() == Qt::NoModifier && FFractal)
    return FFractal->CommandSet().Find("Animation.Animate");
  // The combination includes the modifiers, so Ctrl+F2 finds the Color command while F2 alone does
  // not. The id prefix keeps out shared commands that have the same key.
  const QKeySequence pressed(key->keyCombination());
  for (QAction* action : CommandSet().findChildren<QAction*>())
    if (action->shortcut() == pressed && CommandIdOf(action).starts_with("GradientEditor.")) return action;
  return nullptr;
}

bool TGradientForm::HandleShortcut(QKeyEvent* event) { return HandleKey(event, true); }

bool TGradientForm::event(QEvent* event) {
  // Whichever way the user comes back to the window, its Gradient command shows as checked; the
  // event then continues to the base class.
  if (event->type() == QEvent::WindowActivate || event->type() == QEvent::FocusIn)
    CommandSet().SetChecked("GradientEditor.Gradient", true);
  return TDocumentForm::event(event);
}

}  // namespace zv

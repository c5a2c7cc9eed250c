/*
 * Builds the commands, menus and tool bar of one fractal window and runs the commands that need
 * more than a single call. Command texts are registered once by id; each window then adds its own
 * handlers to its command set, and menus and buttons refer to those ids. UpdateStates copies the
 * document's state back into the ticks and enabled flags, so handlers change the document first
 * and refresh afterwards. Duplicate builds a second window from a copied document. The auto-scroll
 * is a small timer loop that AutoScroll starts and that stops itself once its conditions no longer
 * hold.
 */
#include "ui/main/FractalFormMenus.h"

#include <QAction>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QApplication>
#include <QCursor>

#include "framework/controls/AdvArtwork.h"
#include "framework/controls/AdvBars.h"
#include "framework/controls/AdvButtons.h"
#include "framework/controls/AdvImageList.h"
#include "framework/controls/GenHelp.h"
#include "framework/GenSetup.h"
#include "foundation/GenUtils.h"
#include "foundation/anim/AnimController.h"
#include "platform/Exception.h"
#include "ui/base/FileHistory.h"
#include "ui/base/FractalArtwork.h"
#include "ui/base/Hooks.h"
#include "engine/FracLayerItems.h"
#include "ui/main/FractalForm.h"
#include "ui/base/FractalManager.h"
#include "ui/main/MainForm.h"
#include "ui/main/RenderDialog.h"

namespace zv {

namespace {

// The images of the list: the main tool bar's four, then the window's own.
constexpr int imNew = 0, imOpen = 1, imBrowse = 2, imHelp = 3, imSave = 4, imSaveParameters = 5, imFractal = 6,
              imGradient = 7, imNormal = 8, imSelect = 9, imSwitch = 10, imUndo = 11, imRedo = 12, imCopy = 13,
              imPaste = 14, imRender = 15;
// The auto-scroll: its edge strips, step and interval.
constexpr int ScrollZone = 25;
constexpr int ScrollStepPixels = 20;
// Milliseconds. One step of 20 pixels each 200 ms scrolls about 100 pixels a second.
constexpr int ScrollInterval = 200;

// Removes every ampersand, so "&Undo" becomes "Undo"; a doubled ampersand would vanish as well.
QString PlainCaption(QString caption) { return caption.remove(QLatin1Char('&')); }

}  // namespace

// Registers texts and shortcuts only. The handlers come later, when each window calls Add with the
// same id, so an id changed here must change there too. The trailing true marks the two commands
// whose tick UpdateStates sets.
void RegisterFractalToolCommands() {
  Commands().Register({
      {"Fractal.Show", "&Fractal", "Shows the fractal window."},
      {"Help.Context", "&Help", "Shows context-sensitive help."},
      {"Gradient.Randomize", "&Randomize", "Fills the gradient with random colors.", "Ctrl+1"},
      {"Gradient.RandomizeBright", "Randomize &Bright", "Fills the gradient with bright random colors.", "Ctrl+2"},
      {"Gradient.RandomizeMisty", "Randomize &Misty", "Fills the gradient with misty random colors.", "Ctrl+3"},
      {"Gradient.RandomizeCustom", "Randomize &Custom...", "Shows a dialog with various options to randomize the gradient.",
       "Ctrl+4"},
      {"Gradient.Adjust", "&Adjust Colors...", "Adjusts the color balance and brightness of the gradient.", "Ctrl+J"},
      {"Gradient.CycleForward", "Cycle Colors &Forward", "Cycles the colors of the gradient from left to right.", "Ctrl+]"},
      {"Gradient.CycleBackward", "Cycle Colors &Backward", "Cycles the colors of the gradient from right to left.", "Ctrl+["},
      {"Gradient.Replace", "R&eplace...", "Opens an existing gradient from file to replace the current gradient."},
      {"Animation.Animate", "&Animate", "Enables or disables Animate mode to record animation keys.", "F3", true},
      {"Animation.Play", "&Play", "Plays the animation.", "Ctrl+Space", true},
      {"Animation.Rewind", "&Rewind", "Sets the current frame to the first frame."},
      {"Animation.PreviousKey", "Pre&vious Key", "Sets the current frame to the previous key, or to the first frame.",
       "Shift+Ctrl+,"},
      {"Animation.NextKey", "&Next Key", "Sets the current frame to the next key, or to the last frame.", "Shift+Ctrl+."},
      {"Animation.PreviousFrame", "Previ&ous Frame", "Sets the current frame to the previous frame.", "Ctrl+,"},
      {"Animation.NextFrame", "Ne&xt Frame", "Sets the current frame to the next frame.", "Ctrl+."},
      {"Animation.TimeSettings", "Time &Settings...", "Edits length and frame rate of the animation."},
      {"Animation.Timeline", "&Timeline", "Shows the Timeline tool window to edit animation keys directly.", "Ctrl+T"},
  });
}

// The first match wins, so a corner belongs to the top or bottom strip: in a 300 by 200 area (10,
// 10) gives 1, not 3. The bottom strip begins at y = 175 and ends at 199; y = 200 is already
// outside. Each test looks at one axis only.
int AutoScrollZone(int x, int y, int clientWidth, int clientHeight) {
  if (y >= 0 && y < ScrollZone) return 1;
  if (y < clientHeight && y >= clientHeight - ScrollZone) return 2;
  if (x >= 0 && x < ScrollZone) return 3;
  if (x < clientWidth && x >= clientWidth - ScrollZone) return 4;
  return 0;
}

// ---- TFractalTools

TFractalTools::TFractalTools(TFractalForm& form) : QObject(&form), FForm(form) {
  FScrollTimer.setInterval(ScrollInterval);
  connect(&FScrollTimer, &QTimer::timeout, this, [this] { RunCommand([this] { ScrollStep(); }); });
  // The tool bar comes last because it binds Fractal.Show and Help.Context, which
  // CreateGeneralMenu adds to the command set.
  CreateAnimationMenu();
  CreateGeneralMenu();
  CreateToolBar();
  // A window the area activates while the main window has the focus (a second window opened or
  // duplicated) gets no activation event: the state change makes it the active fractal window.
  connect(&form, &QMdiSubWindow::windowStateChanged, this, [this](Qt::WindowStates, Qt::WindowStates now) {
    // State changes that don't activate the window are ignored, and so is one that finds it
    // already the active fractal window, which keeps the activation from running twice.
    if (!(now & Qt::WindowActive) || FractalManager().Active() == &FForm) return;
    QEvent activate(QEvent::WindowActivate);
    // sendEvent delivers before it returns, so the event can live on the stack.
    QCoreApplication::sendEvent(&FForm, &activate);
  });
}

// The main window may have adopted the tool bar and destroyed it already; the QPointer is then
// null and the delete does nothing. Otherwise the bar goes here, before the members, so the image
// list outlives the buttons that point to it.
TFractalTools::~TFractalTools() { delete FToolBar; }

// Looks the button up by the object name CreateToolBar gave it; an unknown name gives null.
TAdvSpeedButton* TFractalTools::Button(const char* name) const {
  return FToolBar->findChild<TAdvSpeedButton*>(QString::fromLatin1(name));
}

void TFractalTools::CreateToolBar() {
  FImages = std::make_unique<TAdvImageList>(16, 16);
  // For each scale the main strip goes in before the window's own. The im constants count in that
  // order, 0 to 3 and then 4 to 15, so swapping the two calls would give the buttons wrong
  // pictures.
  for (qreal scale : {1.0, 2.0}) {
    FImages->AddStrip(MainToolStrip(scale, FForm.palette()));
    FImages->AddStrip(FractalToolStrip(scale, FForm.palette()));
  }
  FToolBar = new QWidget;
  FToolBar->setObjectName(QStringLiteral("ToolBar"));
  // Undo and Redo name the step they take back or repeat, as their menu items do.
  auto history = [](const char* plain, const char* rest) {
    // An enabled action with the text "&Undo Zoom" gives "Undo Zoom (Ctrl+Z)|Undoes the last
    // action."; a disabled one falls back to the plain word. The captured pointers are string
    // literals, so they stay valid for as long as the button keeps the function.
    return [plain, rest](const QAction& action) {
      return (action.isEnabled() ? PlainCaption(action.text()) : QString::fromLatin1(plain)) + QString::fromLatin1(rest);
    };
  };
  // The rows are laid out from left to right in this order.
  const struct {
    const char* name;
    int image;
    const char* hint;
    int group;  // 0 none; 1 Fractal and Gradient; 2 the modes
    const char* command;
    bool gapBefore;
    // Filled for Undo and Redo only, whose hint depends on the action's current text.
    std::function<QString(const QAction&)> hint2;
  } buttons[] = {
      {"NewButton", imNew, "New Fractal (Ctrl+N)|Creates a new fractal.", 0, "File.New.Fractal", false, {}},
      {"OpenButton", imOpen, "Open (Ctrl+O)|Opens an existing document.", 0, "File.Open", false, {}},
      {"BrowseButton", imBrowse, "Browse (Ctrl+B)|Opens a browser window to open and organize your documents.", 0,
       "File.Browse", false, {}},
      {"SaveButton", imSave, "Save (Ctrl+S)|Saves the active document.", 0, "File.Save", false, {}},
      {"SaveParametersButton", imSaveParameters, "Save Parameters (Ctrl+A)|Saves a parameter set describing the fractal.",
       0, "File.SaveParameters", false, {}},
      {"FractalButton", imFractal, "Fractal (F4)|Shows the fractal window", 1, "Fractal.Show", true, {}},
      {"GradientButton", imGradient,
       "Gradient (F4)|Shows the gradient editor to edit the colors and opacity of the selected layer", 1,
       "Fractal.Gradient", false, {}},
      {"NormalButton", imNormal, "Normal Mode (F5)|Sets Normal Mode for zooming, panning and rotating by dragging the mouse",
       2, "Fractal.NormalMode", true, {}},
      {"SelectButton", imSelect, "Select Mode (F6)|Sets Select mode for zooming using a zoom box", 2,
       "Fractal.SelectMode", false, {}},
      {"SwitchButton", imSwitch,
       "Switch Mode (F7)|Sets Switch Mode for switching to a related fractal type (for example from Mandelbrot to "
       "Julia).",
       2, "Fractal.SwitchMode", false, {}},
      {"HelpButton", imHelp, "Help (F1)|Shows context-sensitive help.", 0, "Help.Context", true, {}},
      {"UndoButton", imUndo, "Undo (Ctrl+Z)|Undoes the last action", 0, "Edit.Undo", true,
       history("Undo", " (Ctrl+Z)|Undoes the last action.")},
      {"RedoButton", imRedo, "Redo (Ctrl+Y)|Cancels the last Undo command", 0, "Edit.Redo", false,
       history("Redo", " (Ctrl+Y)|Cancels the last Undo command.")},
      {"CopyButton", imCopy, "Copy (Ctrl+C)|Copies the parameters of the active fractal window to the Clipboard", 0,
       "Edit.Copy", false, {}},
      {"PasteButton", imPaste, "Paste (Ctrl+V)|Pastes the contents of the Clipboard into the active fractal window", 0,
       "Edit.Paste", false, {}},
      {"RenderButton", imRender, "Render to Disk (Ctrl+R)|Adds the fractal to the queue of render jobs.", 0,
       "Fractal.RenderToDisk", true, {}},
  };
  // x runs along the bar and ends as its full width. Where scaling leaves the sizes unchanged, 16
  // buttons of 24 and 5 gaps of 8 make 424 pixels.
  const int size = ScaleForDpi(24);
  int x = 0;
  for (const auto& entry : buttons) {
    if (entry.gapBefore) x += ScaleForDpi(8);
    auto* button = new TAdvSpeedButton(FToolBar);
    button->setObjectName(QString::fromLatin1(entry.name));
    button->SetImages(FImages.get());
    button->SetImageIndex(entry.image);
    button->SetHint(QString::fromUtf8(entry.hint));
    if (entry.group != 0) button->SetGroupIndex(entry.group);
    button->setGeometry(x, 0, size, size);
    x += size;
    FForm.CommandSet().Bind(button, entry.command, entry.hint2);
  }
  FToolBar->resize(x, size);
  // The bar belongs to the fractal window, so its button of the Fractal and Gradient pair starts
  // pressed.
  Button("FractalButton")->SetDown(true);
}

// Must run before CreateToolBar. The edit, mode and file commands it lists are not added here; it
// only places them in the menu by id.
void TFractalTools::CreateGeneralMenu() {
  TCommandSet& commands = FForm.CommandSet();
  commands.Add("Fractal.Show", [this] {
    // showNormal also brings back a minimized window; showing alone would leave it minimized.
    FForm.showNormal();
    FForm.setFocus();
  });
  commands.Add("Help.Context", [] { HelpViewer().ShowTopic(QStringLiteral("Html/fractalwindows/fractalwindows.html")); });
  FGeneralMenu = new QMenu(&FForm);
  FGeneralMenu->setObjectName(QStringLiteral("GeneralMenu"));
  // Each call makes one group and closes it with a separator.
  auto add = [&](QMenu* menu, std::initializer_list<const char*> ids) {
    for (const char* id : ids) commands.AddTo(menu, id);
    menu->addSeparator();
  };
  add(FGeneralMenu, {"Edit.Undo", "Edit.Redo"});
  add(FGeneralMenu, {"Fractal.NormalMode", "Fractal.SelectMode", "Fractal.SwitchMode"});
  add(FGeneralMenu, {"Fractal.FullScreen"});
  add(FGeneralMenu, {"Edit.Copy", "Edit.Paste"});

  QMenu* gradient = FGeneralMenu->addMenu(QStringLiteral("&Gradient"));
  gradient->menuAction()->setStatusTip(QStringLiteral("Contains commands to change the gradient of the active layer."));
  const struct {
    const char* id;
    int command;
    bool separatorAfter;
  } items[] = {
      {"Gradient.Randomize", gcRandomize, false},         {"Gradient.RandomizeBright", gcRandomizeBright, false},
      {"Gradient.RandomizeMisty", gcRandomizeMisty, false}, {"Gradient.RandomizeCustom", gcRandomizeCustom, true},
      {"Gradient.Adjust", gcAdjust, true},                 {"Gradient.CycleForward", gcCycleForward, false},
      {"Gradient.CycleBackward", gcCycleBackward, true},   {"Gradient.Replace", gcReplace, false},
  };
  for (const auto& item : items) {
    // The handler outlives this table, so it captures the number by value and not the row.
    const int command = item.command;
    QAction* action = commands.Add(item.id, [this, command] { FForm.GradientCommand(command); });
    // Only the pop-up holds these: their keys work through HandleShortcut.
    action->setShortcutContext(Qt::WidgetShortcut);
    gradient->addAction(action);
    // UpdateStates enables and disables the gradient commands through this list.
    FGradientItems.push_back(action);
    if (item.separatorAfter) gradient->addSeparator();
  }
  FGeneralMenu->addSeparator();
  // Offered only when the window's command set already holds the command.
  if (commands.Find("File.Duplicate")) commands.AddTo(FGeneralMenu, "File.Duplicate");
  // Refreshes the states however the menu is opened, not just through PopupGeneralMenu.
  connect(FGeneralMenu, &QMenu::aboutToShow, this, [this] { FForm.UpdateCommands(); });
}

void TFractalTools::CreateAnimationMenu() {
  FAnimationMenu = FForm.AddMenu(QStringLiteral("&Animation"), 3);
  // Wraps each handler: the controller is fetched from the document at every trigger, not kept,
  // and UpdateCommands runs afterwards so that ticks and enabled states follow the new frame or
  // mode.
  auto add = [this](const char* id, std::function<void(TAnimationController&)> run) {
    QAction* action = FForm.CommandSet().Add(id, [this, run] {
      run(FForm.Document().GetAnimationController());
      FForm.UpdateCommands();
    });
    FAnimationMenu->addAction(action);
    return action;
  };
  add("Animation.Animate", [](TAnimationController& c) {
    // Toggles the controller's own mode and ignores the action's tick. UpdateStates then sets the
    // tick from the controller, so the two can't drift apart.
    c.SetAnimationMode(!c.GetAnimationMode());
    // Recording keys needs the frame and the keys in sight: the animation bar unrolls.
    if (TMainForm* main = MainForm(); main && c.GetAnimationMode()) main->AnimationBar()->SetRolledUp(false);
  });
  FAnimationMenu->addSeparator();
  add("Animation.Play", [this](TAnimationController&) { Hooks().Play(FForm); });
  // Frames count from 1.
  add("Animation.Rewind", [](TAnimationController& c) { c.SetCurrentFrame(1); });
  FAnimationMenu->addSeparator();
  add("Animation.PreviousKey", [](TAnimationController& c) { c.SetCurrentFrame(c.PreviousKeyFrame()); });
  add("Animation.NextKey", [](TAnimationController& c) { c.SetCurrentFrame(c.NextKeyFrame()); });
  FAnimationMenu->addSeparator();
  // No limit is tested here or in the next command: UpdateStates disables this one at frame 1 and
  // the other at the last frame.
  add("Animation.PreviousFrame", [](TAnimationController& c) { c.SetCurrentFrame(c.GetCurrentFrame() - 1); });
  add("Animation.NextFrame", [](TAnimationController& c) { c.SetCurrentFrame(c.GetCurrentFrame() + 1); });
  FAnimationMenu->addSeparator();
  add("Animation.TimeSettings", [this](TAnimationController&) { Hooks().TimeSettings(FForm); });
  add("Animation.Timeline", [](TAnimationController&) { Hooks().ShowTimeline(); });
}

// Reads everything from the document and the hooks and stores nothing, so it can be called at any
// time and as often as needed.
void TFractalTools::UpdateStates() {
  const TCommandSet& commands = FForm.CommandSet();
  TAnimationController& animation = FForm.Document().GetAnimationController();
  commands.SetChecked("Animation.Animate", animation.GetAnimationMode());
  // Installed is tested first, so the hook is called only when there is one; without it Play stays
  // unticked.
  commands.SetChecked("Animation.Play", Hooks().IsPlaying.Installed() && Hooks().IsPlaying());
  // With 100 frames, frame 1 enables only the forward commands, frame 100 only the backward ones,
  // and frame 50 both. An animation of a single frame disables all five.
  const bool back = animation.GetCurrentFrame() > 1;
  const bool forward = animation.GetCurrentFrame() < animation.GetFrameCount();
  for (const char* id : {"Animation.Rewind", "Animation.PreviousKey", "Animation.PreviousFrame"}) commands.SetEnabled(id, back);
  for (const char* id : {"Animation.NextKey", "Animation.NextFrame"}) commands.SetEnabled(id, forward);
  const bool hasLayer = FForm.Document().GetLayers().Count() > 0;
  for (QAction* action : FGradientItems) action->setEnabled(hasLayer);
}

void TFractalTools::PopupGeneralMenu(const QPoint& globalPoint) {
  // popup returns at once and doesn't wait for a choice, so the states have to be right before it.
  FForm.UpdateCommands();
  FGeneralMenu->popup(globalPoint);
}

// Returns true when the key belongs to an item of a submenu, even a disabled one: the key then
// counts as used and nothing runs. False leaves the key to the caller.
bool TFractalTools::HandleShortcut(QKeyEvent* event) {
  if (!(event->modifiers() & Qt::ControlModifier)) return false;
  // The combination includes all modifiers, so Ctrl+Shift+J doesn't match Ctrl+J.
  const QKeySequence pressed(event->keyCombination());
  for (QAction* action : FGeneralMenu->actions()) {
    QMenu* sub = action->menu();
    // Only submenus are searched; a plain item of the general menu yields an empty list, since its
    // key isn't handled here.
    for (QAction* item : sub ? sub->actions() : QList<QAction*>{}) {
      // Items without a key, such as Gradient.Replace, are passed over.
      if (item->shortcut().isEmpty() || item->shortcut() != pressed) continue;
      if (item->isEnabled()) item->trigger();
      return true;
    }
  }
  return false;
}

// ---- commands of other modules

void TFractalTools::ShowGradient() { Hooks().ShowGradient(FForm); }

void TFractalTools::FullScreen() {
  // While it shows, the command closes it; the outer call clears the mark.
  if (FForm.IsFullScreen()) return FForm.FullScreenItemClick();
  QAction* item = FForm.CommandSet().Action("Fractal.FullScreen");
  // Clears the tick on every way out, also when FullScreenItemClick throws. The states are
  // refreshed after the tick is gone.
  struct TUnmark {
    TFractalForm& Form;
    QAction* Item;
    ~TUnmark() {
      Item->setChecked(false);
      Form.UpdateCommands();
    }
  } unmark{FForm, item};
  item->setChecked(true);
  FForm.UpdateCommands();
  FForm.FullScreenItemClick();
  FForm.Display()->update();
}

// The job is described by the first of these that is known: the fractal's file name, the parameter
// entry with its file, as in "Spiral in my.upr", or the title. The second needs both names.
void TFractalTools::RenderToDisk() {
  std::string description = FForm.FFractalFileName;
  if (description.empty() && !FForm.FParameterEntry.empty() && !FForm.FParameterFile.empty())
    description = FForm.FParameterEntry + " in " + FForm.FParameterFile;
  if (description.empty()) description = FForm.Document().GetTitle();
  RenderFractalWindow(FForm.Document(), description, FForm.Window());
}

// ---- the window's own tool bar and duplicate

QWidget* TFractalForm::GetToolBar() { return FTools ? FTools->ToolBar() : nullptr; }

// Copies the document into a new window that is independent of this one. The copy is complete
// before the window is made, so a failure while copying leaves no half-built window behind.
void TFractalForm::Duplicate() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // Resumes the source's layers and restores the cursor on every way out; a failed copy would
  // otherwise leave this window stopped under a wait cursor.
  struct TRestore {
    TInteractiveFractal& Source;
    ~TRestore() {
      Source.ResumeLayers();
      QApplication::restoreOverrideCursor();
    }
  } restore{*FDocument};
  // The layers must stand still while their data is copied.
  FDocument->StopLayers();
  auto copy = std::make_unique<TInteractiveFractal>();
  InsideFractalUpdate(*copy, "Duplicate", [&] {
    copy->CopyFrom(*FDocument);
    // Follows CopyFrom, because it walks the layers that the copy has by then.
    TLayerCopyDataAction images(FDocument->GetLayers());
    copy->GetLayers().Enumerate(images);
    copy->SetTitle(MakeCopyName(FDocument->GetTitle()));
  });
  FileHistoryManager().AddUntitled();
  auto* form = new TFractalForm(std::move(copy));
  // The parameter names carry over but FFractalFileName doesn't, so RenderToDisk describes an
  // untitled duplicate by its parameter entry when there is one.
  form->FParameterFile = FParameterFile;
  form->FParameterEntry = FParameterEntry;
  if (TMainForm* main = MainForm()) {
    // The window joins the main window before its placement is restored.
    main->AddDocument(form);
    FileHistoryManager().RestorePlacement(*form);
  }
  form->show();
  form->FitToImage();
  if (QMdiArea* area = form->mdiArea()) area->setActiveSubWindow(form);
}

// ---- auto-scroll

void TFractalTools::AutoScroll(const QPoint& displayPoint) {
  // Mouse moves during a drag may call this repeatedly; while the timer runs, the strip it started
  // in stays in force.
  if (FScrollTimer.isActive()) return;
  QScrollArea* box = FForm.findChild<QScrollArea*>(QStringLiteral("ScrollBox"));
  if (!box) return;
  // The display moves under the viewport as it scrolls, so the point goes through global
  // coordinates. With the view scrolled down 300 pixels and the display at the top of the scrolled
  // content, display y 310 is viewport y 10, in the top strip.
  const QPoint client = box->viewport()->mapFromGlobal(FForm.Display()->mapToGlobal(displayPoint));
  FScrollZone = AutoScrollZone(client.x(), client.y(), box->viewport()->width(), box->viewport()->height());
  if (FScrollZone == 0) return;
  // Started before the first step, because ScrollStep may find nothing to scroll and stop the
  // timer again.
  FScrollTimer.start();
  ScrollStep();
}

void TFractalTools::StopAutoScroll() { FScrollTimer.stop(); }

void TFractalTools::ScrollStep() {
  QScrollArea* box = FForm.findChild<QScrollArea*>(QStringLiteral("ScrollBox"));
  // The box drag may have ended, or the cursor left the strip it started in.
  if (!box || !(QApplication::mouseButtons() & Qt::LeftButton)) return StopAutoScroll();
  // Takes the cursor's present position, as no mouse event arrives while the mouse rests in the
  // strip.
  const QPoint client = box->viewport()->mapFromGlobal(QCursor::pos());
  if (AutoScrollZone(client.x(), client.y(), box->viewport()->width(), box->viewport()->height()) != FScrollZone)
    return StopAutoScroll();
  // Zones 1 and 2 use the vertical bar, 3 and 4 the horizontal one. The odd zones, top and left,
  // lower the value and the even ones raise it.
  QScrollBar* bar = FScrollZone <= 2 ? box->verticalScrollBar() : box->horizontalScrollBar();
  const int before = bar->value();
  bar->setValue(before + (FScrollZone % 2 == 1 ? -ScrollStepPixels : ScrollStepPixels));
  // The bar keeps its value within its range. From 10 an upward step reaches 0 when that is the
  // minimum; the next step changes nothing and ends the scrolling.
  if (bar->value() == before) StopAutoScroll();
}

}  // namespace zv

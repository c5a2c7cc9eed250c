/*
 * Builds the gradient editor's window and keeps its curves, key panel, slider, inputs and memo in
 * step with one gradient. An edit goes from a control through RunCommand into the gradient, whose
 * change observers call GradientChanged to refresh the display. FUpdating marks values the window
 * itself puts into its controls, so that they do not come back as edits; FLoading keeps restored
 * bars out of the settings. A fractal's window borrows the current layer's gradient and follows
 * the fractal manager's notices, while other windows own theirs. A change of gradient has to go
 * through SetGradient, which moves the observers along.
 */
#include "ui/gradient/GradientForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLayout>
#include <QMdiArea>
#include <QPlainTextEdit>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <map>

#include "document/InteractiveFractal.h"
#include "engine/FracLayer.h"
#include "foundation/anim/AnimController.h"
#include "framework/AdvMessageHook.h"
#include "framework/GenSetup.h"
#include "framework/controls/AdvTaskBar.h"
#include "framework/controls/GenHelp.h"
#include "ui/base/ClipboardManager.h"
#include "ui/base/FileHistory.h"
#include "ui/base/FractalManager.h"
#include "ui/base/MainWindow.h"
#include "ui/gradient/GradientToolBar.h"

namespace zv {

namespace {

// Filled by the constructor and emptied by the destructor, so it holds the living windows in the
// order they were made.
std::vector<TGradientForm*>& AllGradientForms() {
  static std::vector<TGradientForm*> forms;
  return forms;
}

const char* const GradientHelpTopic = "Html/gradients/gradients.html";

// Indexed by curve channel, so the order has to match the cc constants from ccRed to ccOpacity.
// The captions also form the curves' object names, such as "HueCurve".
const char* const CurveCaptions[] = {"Red", "Green", "Blue", "Hue", "Saturation", "Luminance", "Opacity"};

// Keyed by the fractal window's address, which is compared but not followed. The QPointer turns
// null when a gradient window is deleted, so a lookup cannot return a dead one.
std::map<const IFractalWindow*, QPointer<TGradientForm>>& FractalWindows() {
  static std::map<const IFractalWindow*, QPointer<TGradientForm>> windows;
  return windows;
}

}  // namespace

// ---- construction

TGradientForm::TGradientForm() {
  // The window starts without a gradient; CreateForFractal and CreateForGradient hand it one after
  // construction. Until then the controls have to cope with a null FGradient. The file history
  // must already stand on the new document here, because its flags are read below.
  setObjectName(QStringLiteral("GradientForm"));
  setAttribute(Qt::WA_DeleteOnClose);
  AllGradientForms().push_back(this);
  CreateControls();
  CreateMenus();
  ClipboardManager().Add(MakeMethod<&TGradientForm::ClipboardChanged>(this));
  {
    // The bars as this document had them last time, else as the settings say.
    const TRestoreValue loading(FLoading, true);
    if (const int states = FileHistoryManager().GetFlags(); states != -1) SetBarStates(states);
  }
  LimitHeight();
  AfterConstruction();
  // After the shared File menu, whose commands the tool bar's first buttons show.
  FToolBar = new TGradientToolBar(this, CommandSet());
  AdjustToolBar();
  UpdateMessages();
  UpdateControls();
}

// Takes the window out of everything outside it that holds its address: the application's event
// filter, the eyedropper, both managers, the gradient's observers and the two registries. Whatever
// is registered elsewhere in this class needs its counterpart here.
TGradientForm::~TGradientForm() {
  qApp->removeEventFilter(this);
  Eyedropper().Cancel(this);
  ClipboardManager().Remove(MakeMethod<&TGradientForm::ClipboardChanged>(this));
  FractalManager().Unsubscribe(MakeMethod<&TGradientForm::FollowFractal>(this));
  // The curves are child widgets and are deleted after the members, FOwnGradient among them, so
  // they must let go of the gradient now. Unhooking next keeps the gradient's destruction from
  // calling into a half-destroyed window.
  for (TGradientCurveControl* curve : FCurves) curve->SetGradient(nullptr);
  HookGradient(false);
  auto& forms = AllGradientForms();
  forms.erase(std::remove(forms.begin(), forms.end(), this), forms.end());
  // Drops this window's entry and any whose window is already gone. The loop steps by the iterator
  // erase returns, since the erased one is no longer valid.
  for (auto i = FractalWindows().begin(); i != FractalWindows().end();)
    i = i->second == this || !i->second ? FractalWindows().erase(i) : std::next(i);
}

// Returns a copy of the list, so a caller's loop is not upset when windows open or close
// meanwhile. The pointers in it are not cleared when a window goes, though.
std::vector<TGradientForm*> TGradientForm::GradientForms() { return AllGradientForms(); }

IFractalWindow* TGradientForm::Fractal() const { return FFractal; }

TGradientForm* TGradientForm::CreateForFractal(IFractalWindow& fractal) {
  // Has to come before the constructor, which asks the file history for the bar states of this
  // document.
  FileHistoryManager().AddDocument({}, "Gradient:" + fractal.Document().GetTitle());
  auto* form = new TGradientForm;
  form->FBelongsToFractal = true;
  form->FFractal = &fractal;
  FractalWindows()[&fractal] = form;
  FractalManager().Subscribe(FractalKinds({fnStateChanged, fnFractalChanged, fnWindowClosing}),
                             MakeMethod<&TGradientForm::FollowFractal>(form));
  // No notice has arrived yet, so this first call with an empty one fetches the current layer's
  // gradient and sets the caption.
  form->FollowFractal({});
  return form;
}

// Takes ownership: FOwnGradient keeps the gradient alive for as long as the window, and FGradient
// is a plain pointer to the same object.
TGradientForm* TGradientForm::CreateForGradient(std::unique_ptr<TGradient> gradient) {
  auto* form = new TGradientForm;
  form->FOwnGradient = std::move(gradient);
  form->SetGradient(form->FOwnGradient.get());
  return form;
}

TGradientForm* TGradientForm::FindForFractal(const IFractalWindow& fractal) {
  const auto found = FractalWindows().find(&fractal);
  return found == FractalWindows().end() ? nullptr : found->second.data();
}

// Handles the closing of the fractal window first; any other notice makes the window look up the
// current layer again. Nothing is assumed about what changed, so calling it more often than needed
// does no more than repeat the same settings.
void TGradientForm::FollowFractal(const TFractalNotice& notice) {
  if (notice.Kind == fnWindowClosing) {
    // A fractal window that goes takes its gradient window with it, while its layers still exist.
    if (notice.Closing != FFractal || !FFractal) return;
    // Erased while FFractal still holds the key, so that FindForFractal stops offering this window
    // at once.
    FractalWindows().erase(FFractal);
    FFractal = nullptr;
    // The layer's gradient still exists here, so the observers can be removed from it. Later the
    // pointer would dangle.
    SetGradient(nullptr);
    // Asks nothing about saving, because DocumentModified is false for a window that belongs to a
    // fractal. WA_DeleteOnClose then has Qt delete the window later, which is why its pointers are
    // cleared beforehand.
    close();
    return;
  }
  if (!FFractal || FractalManager().IsClosing(FFractal)) return;
  TLayer* layer = FFractal->CurrentLayer();
  SetGradient(layer ? &layer->GetGradient() : nullptr);
  // A mask only uses the opacity part of its gradient.
  SetOpacityOnly(layer && layer->HasMask() != mkNone);
  // The window names the fractal and the layer it edits, and says when edits record animation keys.
  TInteractiveFractal& document = FFractal->Document();
  const TLayerItem* item = document.GetActiveItem();
  std::string caption = "Gradient - " + document.GetTitle() + ", " + (item ? item->GetCaption() : std::string());
  if (document.GetAnimationController().GetAnimationMode()) caption += " (Animating)";
  if (windowTitle() != QString::fromStdString(caption)) setWindowTitle(QString::fromStdString(caption));
}

// Widgets are stacked in the order they are added here: the three curve bars, the key panel with
// the rotation slider, the inputs and the comments. The key panel and slider are in no roll-up bar
// and so stay visible.
void TGradientForm::CreateControls() {
  auto* client = new QWidget(this);
  client->setObjectName(QStringLiteral("Client"));
  auto* layout = new QVBoxLayout(client);
  layout->setContentsMargins(ScaleForDpi(2), ScaleForDpi(2), ScaleForDpi(2), ScaleForDpi(2));
  layout->setSpacing(ScaleForDpi(2));
  // Makes one roll-up bar and returns its empty content widget for the caller to fill. The
  // callbacks outlive this function, so they capture the index by value.
  auto bar = [&](int index, const QString& caption, bool shown, int stretch) {
    static const char* const names[GradientBarCount] = {"RGBColorBar", "HSLColorBar", "OpacityBar", "ControlBar",
                                                        "CommentsBar"};
    auto& rollUp = FBars[static_cast<size_t>(index)];
    rollUp = std::make_unique<TRollUpBar>(client, QString::fromLatin1(names[index]), caption, shown);
    rollUp->Resizes = [this] { return !FLoading && isVisible(); };
    rollUp->OnRolled = [this, index](bool on, int change) {
      // The limit of the bars as they were would hold the window back.
      setMaximumHeight(QWIDGETSIZE_MAX);
      // The order matters: first the window grows or shrinks by the bar's change, then the limit
      // is worked out anew from the bars as they now stand.
      FitHeight(change);
      LimitHeight();
      BarToggled(index, on);
    };
    layout->addWidget(rollUp->Header());
    layout->addWidget(rollUp->Content(), stretch);
    return rollUp->Content();
  };
  // The settings decide which bars start open; the constructor may then override them with the
  // states from the file history.
  const TGradientConfiguration& settings = *ConfigManager().Gradient;
  auto curves = [&](QWidget* content, int first, int last) {
    auto* box = new QVBoxLayout(content);
    box->setContentsMargins(ScaleForDpi(16) - CurveSideMargin + 13, 0, ScaleForDpi(4), 0);
    box->setSpacing(ScaleForDpi(4));
    for (int channel = first; channel <= last; ++channel) {
      auto* curve = new TGradientCurveControl(channel, content);
      curve->setObjectName(QString::fromLatin1(CurveCaptions[channel]) + QStringLiteral("Curve"));
      curve->setMinimumHeight(ScaleForDpi(28));
      // Inserting a node ends insert mode in all the curves, not just in the one that was clicked.
      curve->OnInsertNode = [this] { SetInsertMode(false); };
      curve->OnMouseMoved = [this, curve](const QPoint& at) {
        curve->UpdateCursor(at, QApplication::keyboardModifiers());
        ShowColorUnderMouse(curve, &at);
      };
      // Uses the same test as the drop itself, so a curve accepts just what DropOnCurve can load.
      // The names it finds are thrown away here.
      curve->OnDragOver = [](const QMimeData* data) {
        std::string file, entry;
        return DroppedGradient(data, file, entry);
      };
      curve->OnDrop = [this](const QMimeData* data) { RunCommand([&] { DropOnCurve(data); }); };
      curve->OnPopup = [this](const QPoint& at) { ShowPopup(at); };
      FCurves[static_cast<size_t>(channel)] = curve;
      // Hue gets twice the stretch of its neighbours: of 400 pixels to share, about 200 go to hue
      // and 100 each to saturation and luminance.
      box->addWidget(curve, channel == ccHue ? 2 : 1);
    }
  };
  // The stretch factors divide the height 3:3:1 among these bars, with another 1 for the comments.
  // The key panel and the inputs have 0, so a taller window mainly enlarges the curves.
  curves(bar(gbRGB, QStringLiteral("Red/Green/Blue"), settings.RGBColorBar, 3), ccRed, ccBlue);
  curves(bar(gbHSL, QStringLiteral("Hue/Saturation/Luminance"), settings.HSLColorBar, 3), ccHue, ccLuminance);
  curves(bar(gbOpacity, QStringLiteral("Opacity"), settings.OpacityBar, 1), ccOpacity, ccOpacity);

  auto* keys = new QWidget(client);
  auto* keysLayout = new QVBoxLayout(keys);
  // Repeats the margins of the curve boxes, so that the key panel and the slider start and end
  // where the curves do.
  keysLayout->setContentsMargins(ScaleForDpi(16) - CurveSideMargin + 13, 0, ScaleForDpi(4), 0);
  keysLayout->setSpacing(ScaleForDpi(2));
  FKeyPanel = new TGradientKeyPanel(keys);
  FKeyPanel->setObjectName(QStringLiteral("KeyPanel"));
  keysLayout->addWidget(FKeyPanel);
  FRotationTrackBar = new QSlider(Qt::Horizontal, keys);
  FRotationTrackBar->setObjectName(QStringLiteral("RotationTrackBar"));
  FRotationTrackBar->setRange(-200, 199);
  // Right, Up and Page Up turn the colours right, the way the thumb moves.
  FRotationTrackBar->setPageStep(10);
  // UpdateControls also moves the slider; FUpdating keeps that from being written back as an edit.
  connect(FRotationTrackBar, &QSlider::valueChanged, this, [this](int value) {
    if (FUpdating || !ActiveList()) return;
    RunCommand([&] { ActiveList()->SetRotation(value); });
  });
  keysLayout->addWidget(FRotationTrackBar);
  layout->addWidget(keys);

  QWidget* controls = bar(gbControls, QStringLiteral("Controls"), settings.ControlBar, 0);
  auto* controlsLayout = new QVBoxLayout(controls);
  controlsLayout->setContentsMargins(0, 0, 0, 0);
  FControls = new TGradientControlsBar(controls);
  controlsLayout->addWidget(FControls);
  // Goes through the command rather than calling the dialog, so a click does nothing while Select
  // Color is disabled.
  FControls->OnSelectColor = [this] {
    if (QAction* select = CommandSet().Find("GradientEditor.SelectColor"); select && select->isEnabled())
      select->trigger();
  };
  FControls->OnEdit = [this](int input, int value) { InputChanged(input, value); };
  FCommentsMemo = new QPlainTextEdit(bar(gbComments, QStringLiteral("Comments"), settings.CommentsBar, 1));
  FCommentsMemo->setObjectName(QStringLiteral("CommentsMemo"));
  FCommentsMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
  auto* commentsLayout = new QVBoxLayout(FCommentsMemo->parentWidget());
  commentsLayout->setContentsMargins(ScaleForDpi(16), 0, ScaleForDpi(4), 0);
  commentsLayout->addWidget(FCommentsMemo);
  connect(FCommentsMemo, &QPlainTextEdit::textChanged, this, [this] {
    if (FUpdating || !FGradient) return;
    RunCommand([&] {
      // Remembered before the gradient is told: its change notification leads to ShowComments,
      // which then finds the text equal and leaves the memo alone. Otherwise setPlainText would
      // throw the cursor back to the start while the user types.
      FShownComments = FCommentsMemo->toPlainText().toStdString();
      FGradient->SetComments(FShownComments);
    });
  });
  setWidget(client);
  // The filter sees the whole application's events, so the destructor has to remove it.
  qApp->installEventFilter(this);
  client->setMouseTracking(true);
  setMinimumSize(ScaleForDpi(446), ScaleForDpi(200));
}

// ---- the gradient

void TGradientForm::HookGradient(bool on) {
  if (!FGradient) return;
  const TNotifyEvent changed = MakeMethod<&TGradientForm::GradientChanged>(this);
  if (on) {
    FGradient->ChangeObservers.Add(changed);
    FGradient->DestroyObservers.Add(MakeMethod<&TGradientForm::GradientDestroyed>(this));
  } else {
    FGradient->ChangeObservers.Remove(changed);
    FGradient->DestroyObservers.Remove(MakeMethod<&TGradientForm::GradientDestroyed>(this));
  }
}

void TGradientForm::GradientChanged(TObject*) {
  ShowComments(false);
  for (TGradientCurveControl* curve : FCurves) curve->GradientChanged();
  FKeyPanel->SetNodeList(ActiveList());
  FKeyPanel->update();
  UpdateControls();
}

void TGradientForm::GradientDestroyed(TObject*) {
  // The gradient is going: nothing of it may be touched, its observers included.
  FGradient = nullptr;
  for (TGradientCurveControl* curve : FCurves) curve->SetGradient(nullptr);
  FKeyPanel->SetNodeList(nullptr);
  UpdateMessages();
  UpdateControls();
}

// The gradient is not owned through this pointer; the caller sees that it outlives its use or
// announces its end through DestroyObservers. Null is allowed and shows the window disabled.
void TGradientForm::SetGradient(TGradient* gradient) {
  if (gradient != FGradient) {
    HookGradient(false);
    FGradient = gradient;
    for (TGradientCurveControl* curve : FCurves) curve->SetGradient(gradient);
    HookGradient(true);
    UpdateMessages();
    ShowComments(true);
    UpdateControls();
  }
  // Done even for an unchanged gradient, because its active list may have switched between colour
  // and opacity.
  FKeyPanel->SetNodeList(ActiveList());
}

void TGradientForm::ShowComments(bool always) {
  // Compared with what the memo was given rather than with its text, whose line ends are its own.
  const std::string comments = FGradient ? FGradient->GetComments() : std::string();
  if (!always && comments == FShownComments) return;
  FShownComments = comments;
  const TRestoreValue updating(FUpdating, true);
  FCommentsMemo->setPlainText(QString::fromStdString(comments));
}

void TGradientForm::SetOpacityOnly(bool on) {
  if (on == FOpacityOnly) return;
  FOpacityOnly = on;
  // Relies on the colour channels being numbered in a row from ccRed to ccLuminance, with
  // ccOpacity outside that range.
  for (int channel = ccRed; channel <= ccLuminance; ++channel) FCurves[static_cast<size_t>(channel)]->setEnabled(!on);
  FCurves[ccOpacity]->SetGrayMode(on);
  UpdateMessages();
  UpdateControls();
}

void TGradientForm::UpdateMessages() {
  QString message;
  if (!FGradient)
    message = QStringLiteral("(Disabled because layer groups do not have a gradient)");
  else if (FOpacityOnly)
    message = QStringLiteral("(Disabled because mask layers only use the opacity part of the gradient)");
  // The text goes to the middle curve of each colour bar, so it appears once per bar. An empty
  // message removes it when the colours can be edited again.
  FCurves[ccGreen]->SetMessage(message);
  FCurves[ccSaturation]->SetMessage(message);
}

// Null without a gradient and at no other time, which InputChanged relies on when it uses the list
// unchecked.
TGradientItems* TGradientForm::ActiveList() const {
  if (!FGradient) return nullptr;
  if (FGradient->ColorNodes().IsActive()) return &FGradient->ColorNodes();
  return &FGradient->OpacityNodes();
}

// SetInsertMode gives all curves the same mode, so the first one can answer for them.
bool TGradientForm::InsertMode() const { return FCurves[0]->InsertMode(); }

void TGradientForm::SetInsertMode(bool on) {
  for (TGradientCurveControl* curve : FCurves) {
    curve->SetInsertMode(on);
    // The mode changes without a mouse move, so the cursor is set for where the mouse already is.
    curve->UpdateCursor(curve->mapFromGlobal(QCursor::pos()), QApplication::keyboardModifiers());
  }
  CommandSet().SetChecked("GradientEditor.Insert", on);
}

void TGradientForm::UpdateControls() {
  // Both setting the slider and activating a list below can lead back here; the flag cuts that
  // short.
  if (FUpdating) return;
  const TRestoreValue updating(FUpdating, true);
  // Has to precede ActiveList, since a mask layer must be edited through its opacity list even if
  // colour was active before.
  if (FOpacityOnly && FGradient && !FGradient->OpacityNodes().IsActive()) FGradient->OpacityNodes().SetActive(true);
  TGradientItems* list = ActiveList();
  const bool colorActive = FGradient && FGradient->ColorNodes().IsActive();
  const int selected = list ? list->SelectedCount() : 0;
  FControls->Show(FGradient, FOpacityOnly);
  FRotationTrackBar->setEnabled(list != nullptr);
  FRotationTrackBar->setValue(list ? list->Rotation() : 0);

  TCommandSet& c = CommandSet();
  const bool has = FGradient != nullptr;
  for (const char* id :
       {"GradientEditor.Replace", "GradientEditor.Duplicate", "GradientEditor.Copy", "GradientEditor.CopyColor",
        "GradientEditor.CopyOpacity", "GradientEditor.Insert", "GradientEditor.SelectAll",
        "GradientEditor.InvertSelection", "GradientEditor.Randomize", "GradientEditor.Reverse", "GradientEditor.Invert",
        "GradientEditor.Link", "GradientEditor.Smooth", "GradientEditor.Color", "GradientEditor.Opacity"})
    c.SetEnabled(id, has);
  SetFileCommandsEnabled(has);
  c.SetEnabled("GradientEditor.RandomizeCustom", has);
  c.SetEnabled("GradientEditor.Delete", selected > 0);
  c.SetEnabled("GradientEditor.RandomizeColor", selected > 0);
  c.SetEnabled("GradientEditor.RandomizeBright", colorActive);
  c.SetEnabled("GradientEditor.RandomizeMisty", colorActive);
  c.SetEnabled("GradientEditor.Adjust", colorActive);
  c.SetEnabled("GradientEditor.SelectColor", colorActive && selected > 0);
  c.SetEnabled("GradientEditor.Eyedropper", colorActive && selected > 0);
  c.SetEnabled("GradientEditor.Fractal", FFractal != nullptr);
  c.SetEnabled("GradientEditor.Gradient", FFractal != nullptr);
  c.SetChecked("GradientEditor.Gradient", true);
  c.SetChecked("GradientEditor.Color", colorActive && !FOpacityOnly);
  c.SetChecked("GradientEditor.Opacity", has && !colorActive);
  c.SetChecked("GradientEditor.Link", has && FGradient->IsLinked() && !FOpacityOnly);
  c.SetChecked("GradientEditor.Smooth", list && list->IsSmooth());
  c.SetEnabled("GradientEditor.PopupSmooth", has);
  c.SetChecked("GradientEditor.PopupSmooth", list && list->IsSmooth());
  c.SetChecked("GradientEditor.Insert", InsertMode());
  ClipboardChanged();
  // Undo and Redo name their steps.
  THistoryList* history = has ? &FGradient->History() : nullptr;
  const bool canUndo = history && history->CanUndo(), canRedo = history && history->CanRedo();
  c.SetEnabled("GradientEditor.Undo", canUndo);
  c.SetEnabled("GradientEditor.Redo", canRedo);
  // The current history item is the step Undo takes back, and the one after it is what Redo brings
  // again. With Current() at 2, the captions come from items 2 and 3.
  const std::string undo = canUndo ? history->Items(history->Current()).Caption : std::string();
  const std::string redo = canRedo ? history->Items(history->Current() + 1).Caption : std::string();
  // The tool buttons' tips name the step too.
  auto name = [&c](const char* id, const std::string& step, const char* caption, const char* keys) {
    QAction* action = c.Action(id);
    // A step called "Paste" gives the menu text "&Undo Paste" and the tip "Undo Paste (Ctrl+Z)";
    // without a step the bare caption stays.
    action->setText(step.empty() ? QString::fromLatin1(caption) : QString::fromStdString(caption + (" " + step)));
    action->setToolTip(action->text().remove(QLatin1Char('&')) + QString::fromLatin1(keys));
  };
  name("GradientEditor.Undo", undo, "&Undo", " (Ctrl+Z)");
  name("GradientEditor.Redo", redo, "&Redo", " (Ctrl+Y)");
  // A fractal's window gets its caption in FollowFractal instead.
  if (!FBelongsToFractal && FGradient) setWindowTitle(QString::fromStdString(FGradient->GetTitle()));
  if (FKeyPanel) FKeyPanel->SetNodeList(list);
  UpdateStatus();
}

void TGradientForm::InputChanged(int index, int value) {
  if (FUpdating || !FGradient) return;
  RunCommand([&] {
    TGradientItems* list = ActiveList();
    switch (index) {
      case giRotation: list->GetRotationValue()->SetValueText(std::to_string(value)); break;
      case giPosition: list->SetSelectedPosition(value); break;
      case giOpacity: FGradient->OpacityNodes().SetSelectedOpacity(value); break;
      // The remaining inputs are colour channels counted from giRed, so giRed itself becomes
      // channel 0 and the next one channel 1.
      default: FGradient->ColorNodes().SetSelectedChannel(index - giRed, value); break;
    }
  });
}

void TGradientForm::closeEvent(QCloseEvent* event) {
  if (DocumentModified()) {
    const int answer = AdvMessageDlg("Save changes to '" + windowTitle().toStdString() + "'?", mtConfirmation,
                                     MsgDlgButtons({mbYes, mbNo, mbCancel}), 0);
    // Cancel keeps the window open, and so does Yes when the save fails or its dialog is
    // cancelled, so the edits are not lost. No goes on and closes.
    if (answer == mrCancel || (answer == mrYes && !SaveDocument(sfSave))) {
      event->ignore();
      return;
    }
  }
  // The bar states go along, for the constructor to find when the document is opened again.
  FileHistoryManager().DetachDocument(*this, BarStates());
  Eyedropper().Cancel(this);
  TDocumentForm::closeEvent(event);
}

// ---- bars, status bar and help

bool TGradientForm::BarRolledUp(int bar) const { return FBars[static_cast<size_t>(bar)]->IsRolledUp(); }

int TGradientForm::BarStates() const {
  int states = 0;
  for (int bar = 0; bar < GradientBarCount; ++bar)
    if (BarRolledUp(bar)) states |= 1 << bar;
  return states;
}

void TGradientForm::SetBarStates(int states) {
  // Shifts the wanted bit down before masking it: states 5, binary 101, rolls up bars 0 and 2 and
  // opens the others. Inverse of BarStates.
  for (int bar = 0; bar < GradientBarCount; ++bar)
    FBars[static_cast<size_t>(bar)]->SetRolledUp(states >> bar & 1);
}

void TGradientForm::BarToggled(int bar, bool shown) {
  if (FLoading) return;
  TGradientConfiguration& settings = *ConfigManager().Gradient;
  // In the order of the gb constants, because the bar number is the index.
  bool* const shownSettings[GradientBarCount] = {&settings.RGBColorBar, &settings.HSLColorBar, &settings.OpacityBar,
                                                 &settings.ControlBar, &settings.CommentsBar};
  *shownSettings[bar] = shown;
}

void TGradientForm::FitHeight(int change) {
  if (FLoading || change == 0 || !isVisible() || isMaximized() || isMinimized()) return;
  int height = std::max(this->height() + change, minimumHeight());
  if (QMdiArea* area = mdiArea()) {
    // Within the main window's client area, moved up when its bottom would come near the edge.
    const int room = area->viewport()->height();
    // Example with a room of 560 and a minimum of 200: a 500 high window growing by 100 is held to
    // 544. At y 40 its bottom would pass 552, so it moves up to y 8.
    height = std::min(height, std::max(room - 16, minimumHeight()));
    if (y() + height > room - 8) move(x(), std::max(0, room - 8 - height));
  }
  resize(width(), height);
}

void TGradientForm::LimitHeight() {
  const bool curvesRolledUp = BarRolledUp(gbRGB) && BarRolledUp(gbHSL) && BarRolledUp(gbOpacity);
  if (!curvesRolledUp || isMaximized() || isMinimized()) {
    setMaximumHeight(QWIDGETSIZE_MAX);
    return;
  }
  // The layout may not have caught up with the bar just rolled, and the size hint below would then
  // still be the old one.
  if (QLayout* layout = widget() ? widget()->layout() : nullptr) layout->activate();
  const int least = std::max(minimumHeight(), minimumSizeHint().height());
  setMaximumHeight(least);
  if (height() != least) resize(width(), least);
}

void TGradientForm::changeEvent(QEvent* event) {
  TDocumentForm::changeEvent(event);
  // The limit does not apply to a maximized or minimized window, so it is lifted or put back when
  // the state changes.
  if (event->type() == QEvent::WindowStateChange) LimitHeight();
}

void TGradientForm::resizeEvent(QResizeEvent* event) {
  TDocumentForm::resizeEvent(event);
  // Sizes set before the window is shown, or by maximizing and minimizing, are not the user's
  // choice and stay out of the settings that new windows start from.
  if (FLoading || !isVisible() || isMaximized() || isMinimized() || width() <= 0 || height() <= 0) return;
  TGradientConfiguration& settings = *ConfigManager().Gradient;
  settings.Width = width();
  settings.Height = height();
}

void TGradientForm::CreateStatusPanels(TTaskStatusBar& statusBar) { FStatus.AddPanels(statusBar); }

void TGradientForm::UpdateStatus() {
  FStatus.ShowList(FGradient);
  IMainWindow* main = MainWindow();
  if (TTaskStatusBar* bar = main ? main->DocumentStatusBar(this) : nullptr) FStatus.WriteTo(*bar);
}

void TGradientForm::ShowColorUnderMouse(const TGradientCurveControl* curve, const QPoint* at) {
  // Without a curve, a position or a gradient there is no colour to show, and passing nullopt
  // tells the status texts so.
  const bool over = curve && at && curve->Gradient();
  if (FStatus.ShowColor(over ? std::optional(curve->ColorAt(*at)) : std::nullopt)) UpdateStatus();
}

void TGradientForm::ShowHelp() { HelpViewer().ShowTopic(QString::fromLatin1(GradientHelpTopic)); }

}  // namespace zv

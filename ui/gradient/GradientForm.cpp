#include "ui/gradient/GradientForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFormLayout>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSlider>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <map>

#include "document/FracParReaders.h"
#include "document/InteractiveFractal.h"
#include "engine/FracLayer.h"
#include "foundation/GenUtils.h"
#include "foundation/anim/AnimController.h"
#include "foundation/entries/CompEntries.h"
#include "foundation/entries/CompPersistent.h"
#include "framework/AdvMessageHook.h"
#include "framework/GenFileTypes.h"
#include "framework/GenSetup.h"
#include "framework/controls/AdvDrag.h"
#include "framework/controls/AdvTaskBar.h"
#include "framework/controls/GenHelp.h"
#include "platform/AsciiText.h"
#include "platform/FileIdentity.h"
#include "ui/base/ClipboardManager.h"
#include "ui/base/ColorForm.h"
#include "ui/base/FileHistory.h"
#include "ui/base/FractalManager.h"
#include "ui/base/Hooks.h"
#include "ui/base/MainWindow.h"
#include "ui/gradient/AdjustForm.h"
#include "ui/gradient/GradientToolBar.h"
#include "ui/gradient/RandomizeForm.h"
#include "ui/gradient/core/ColorAdjust.h"
#include "ui/gradient/core/GradientUpdate.h"

namespace zv {

namespace {

std::vector<TGradientForm*>& AllGradientForms() {
  static std::vector<TGradientForm*> forms;
  return forms;
}

const char* const GradientHelpTopic = "Html/gradients/gradients.html";

const char* const CurveCaptions[] = {"Red", "Green", "Blue", "Hue", "Saturation", "Luminance", "Opacity"};

// A window joins the main window (when there is one) and comes to the front.
void ShowGradientWindow(TGradientForm* form) {
  if (IMainWindow* main = MainWindow()) {
    if (!form->mdiArea()) {
      main->AddDocument(form);
      const QSize area = main->ClientArea()->size();
      const TGradientConfiguration& settings = *ConfigManager().Gradient;
      form->resize(std::min(settings.Width, area.width()), std::min(settings.Height, area.height()));
      FileHistoryManager().RestorePlacement(*form);
    }
    main->FrameWidget()->show();
  }
  form->show();
  if (form->isMinimized()) form->showNormal();
  if (QMdiArea* area = form->mdiArea()) area->setActiveSubWindow(form);
  form->raise();
}

std::map<const IFractalWindow*, QPointer<TGradientForm>>& FractalWindows() {
  static std::map<const IFractalWindow*, QPointer<TGradientForm>> windows;
  return windows;
}

}  // namespace

// ---- construction

TGradientForm::TGradientForm() {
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
  AfterConstruction();
  // After the shared File menu, whose commands the tool bar's first buttons show.
  FToolBar = new TGradientToolBar(this, CommandSet());
  AdjustToolBar();
  UpdateMessages();
  UpdateControls();
}

TGradientForm::~TGradientForm() {
  qApp->removeEventFilter(this);
  Eyedropper().Cancel(this);
  ClipboardManager().Remove(MakeMethod<&TGradientForm::ClipboardChanged>(this));
  FractalManager().Unsubscribe(MakeMethod<&TGradientForm::FollowFractal>(this));
  for (TGradientCurveControl* curve : FCurves) curve->SetGradient(nullptr);
  HookGradient(false);
  auto& forms = AllGradientForms();
  forms.erase(std::remove(forms.begin(), forms.end(), this), forms.end());
  for (auto i = FractalWindows().begin(); i != FractalWindows().end();)
    i = i->second == this || !i->second ? FractalWindows().erase(i) : std::next(i);
}

std::vector<TGradientForm*> TGradientForm::GradientForms() { return AllGradientForms(); }

IFractalWindow* TGradientForm::Fractal() const { return FFractal; }

TGradientForm* TGradientForm::CreateForFractal(IFractalWindow& fractal) {
  FileHistoryManager().AddDocument({}, "Gradient:" + fractal.Document().GetTitle());
  auto* form = new TGradientForm;
  form->FBelongsToFractal = true;
  form->FFractal = &fractal;
  FractalWindows()[&fractal] = form;
  FractalManager().Subscribe(FractalKinds({fnStateChanged, fnFractalChanged, fnWindowClosing}),
                             MakeMethod<&TGradientForm::FollowFractal>(form));
  form->FollowFractal({});
  return form;
}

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

void TGradientForm::FollowFractal(const TFractalNotice& notice) {
  if (notice.Kind == fnWindowClosing) {
    // A fractal window that goes takes its gradient window with it, while its layers still exist.
    if (notice.Closing != FFractal || !FFractal) return;
    FractalWindows().erase(FFractal);
    FFractal = nullptr;
    SetGradient(nullptr);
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

void TGradientForm::CreateControls() {
  auto* client = new QWidget(this);
  client->setObjectName(QStringLiteral("Client"));
  auto* layout = new QVBoxLayout(client);
  layout->setContentsMargins(ScaleForDpi(2), ScaleForDpi(2), ScaleForDpi(2), ScaleForDpi(2));
  layout->setSpacing(ScaleForDpi(2));
  auto bar = [&](int index, const QString& caption, bool shown, int stretch) {
    static const char* const names[GradientBarCount] = {"RGBColorBar", "HSLColorBar", "OpacityBar", "ControlBar",
                                                        "CommentsBar"};
    auto& rollUp = FBars[static_cast<size_t>(index)];
    rollUp = std::make_unique<TRollUpBar>(client, QString::fromLatin1(names[index]), caption, shown);
    rollUp->Resizes = [this] { return !FLoading && isVisible(); };
    rollUp->OnRolled = [this, index](bool on, int change) {
      FitHeight(change);
      BarToggled(index, on);
    };
    layout->addWidget(rollUp->Header());
    layout->addWidget(rollUp->Content(), stretch);
    return rollUp->Content();
  };
  const TGradientConfiguration& settings = *ConfigManager().Gradient;
  auto curves = [&](QWidget* content, int first, int last) {
    auto* box = new QVBoxLayout(content);
    box->setContentsMargins(ScaleForDpi(16) - CurveSideMargin + 13, 0, ScaleForDpi(4), 0);
    box->setSpacing(ScaleForDpi(4));
    for (int channel = first; channel <= last; ++channel) {
      auto* curve = new TGradientCurveControl(channel, content);
      curve->setObjectName(QString::fromLatin1(CurveCaptions[channel]) + QStringLiteral("Curve"));
      curve->setMinimumHeight(ScaleForDpi(28));
      curve->OnInsertNode = [this] { SetInsertMode(false); };
      curve->OnMouseMoved = [this, curve](const QPoint& at) {
        curve->UpdateCursor(at, QApplication::keyboardModifiers());
        ShowColorUnderMouse(curve, &at);
      };
      curve->OnDragOver = [](const QMimeData* data) {
        std::string file, entry;
        return DroppedGradient(data, file, entry);
      };
      curve->OnDrop = [this](const QMimeData* data) { RunCommand([&] { DropOnCurve(data); }); };
      curve->OnPopup = [this](const QPoint& at) { ShowPopup(at); };
      FCurves[static_cast<size_t>(channel)] = curve;
      box->addWidget(curve, channel == ccHue ? 2 : 1);
    }
  };
  curves(bar(gbRGB, QStringLiteral("Red/Green/Blue"), settings.RGBColorBar, 3), ccRed, ccBlue);
  curves(bar(gbHSL, QStringLiteral("Hue/Saturation/Luminance"), settings.HSLColorBar, 3), ccHue, ccLuminance);
  curves(bar(gbOpacity, QStringLiteral("Opacity"), settings.OpacityBar, 1), ccOpacity, ccOpacity);

  auto* keys = new QWidget(client);
  auto* keysLayout = new QVBoxLayout(keys);
  keysLayout->setContentsMargins(ScaleForDpi(16) - CurveSideMargin + 13, 0, ScaleForDpi(4), 0);
  keysLayout->setSpacing(ScaleForDpi(2));
  FKeyPanel = new TGradientKeyPanel(keys);
  FKeyPanel->setObjectName(QStringLiteral("KeyPanel"));
  keysLayout->addWidget(FKeyPanel);
  FRotationTrackBar = new QSlider(Qt::Horizontal, keys);
  FRotationTrackBar->setObjectName(QStringLiteral("RotationTrackBar"));
  FRotationTrackBar->setRange(-200, 199);
  FRotationTrackBar->setPageStep(10);
  FRotationTrackBar->setInvertedAppearance(true);
  FRotationTrackBar->setInvertedControls(true);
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
    RunCommand([&] { FGradient->SetComments(FCommentsMemo->toPlainText().toStdString()); });
  });
  setWidget(client);
  qApp->installEventFilter(this);
  client->setMouseTracking(true);
  setMinimumSize(ScaleForDpi(446), ScaleForDpi(200));
}

void TGradientForm::CreateMenus() {
  TCommandSet& c = CommandSet();
  auto add = [&](QMenu* menu, const char* id, std::function<void()> handler) {
    QAction* action = c.Add(id, std::move(handler));
    if (menu) menu->addAction(action);
    return action;
  };
  auto onList = [this](void (TGradientItems::*method)()) {
    return [this, method] {
      if (TGradientItems* list = ActiveList()) (list->*method)();
    };
  };
  QMenu* file = AddMenu(QStringLiteral("&File"), 1);
  SetGroupIndex(add(file, "GradientEditor.Replace", [this] {
                  std::string fileName = FFileName, entry = FEntryName;
                  if (Hooks().BrowseForEntry(ftGradient, fileName, entry, "Replace Gradient", {}))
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
    if (FGradient && !FOpacityOnly) FGradient->ColorNodes().SetActive(true);
  });
  add(gradient, "GradientEditor.Opacity", [this] { if (FGradient) FGradient->OpacityNodes().SetActive(true); });
  gradient->addSeparator();
  add(gradient, "GradientEditor.Link", [this] { if (FGradient) FGradient->SetLinked(!FGradient->IsLinked()); });
  gradient->addSeparator();
  add(gradient, "GradientEditor.Smooth", [this] {
    if (TGradientItems* l = ActiveList()) l->SetSmooth(!l->IsSmooth());
  });
  gradient->addSeparator();
  add(gradient, "GradientEditor.Randomize", onList(&TGradientItems::Randomize));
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

  add(nullptr, "GradientEditor.SelectColor", [this] { PopupSelectItemClick(); });
  add(nullptr, "GradientEditor.RandomizeColor", [this] { RandomizeSelectedColors(); });
  add(nullptr, "GradientEditor.Eyedropper", [this] { ToggleEyedropper(); });
  add(nullptr, "GradientEditor.Duplicate", [this] { Duplicate(); });
  add(nullptr, "GradientEditor.Gradient", [this] { CommandSet().SetChecked("GradientEditor.Gradient", true); });
  add(nullptr, "GradientEditor.Help", [this] { ShowHelp(); });

  FPopup = new QMenu(this);
  FPopup->setObjectName(QStringLiteral("PopupMenu"));
  for (const char* id :
       {"GradientEditor.Insert", "GradientEditor.Delete", "", "GradientEditor.Undo", "GradientEditor.Redo", "",
        "GradientEditor.SelectColor", "GradientEditor.RandomizeColor", "GradientEditor.Eyedropper", "",
        "GradientEditor.Link", "", "GradientEditor.Smooth", "", "GradientEditor.Copy", "GradientEditor.Paste", "",
        "GradientEditor.Duplicate", "GradientEditor.Replace"}) {
    if (*id)
      c.AddTo(FPopup, id);
    else
      FPopup->addSeparator();
  }
  setContextMenuPolicy(Qt::CustomContextMenu);
  connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) { ShowPopup(mapToGlobal(at)); });
}

void TGradientForm::AdjustToolBar() {
  IMainWindow* main = MainWindow();
  if (!FToolBar || !main || !main->ToolBar()) return;
  // In a narrow bar the buttons at the end go into the extension button's menu.
  FToolBar->resize(FitToolBar(FToolBar, main->ToolBarPanelRoom()), FToolBar->sizeHint().height());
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

void TGradientForm::SetGradient(TGradient* gradient) {
  if (gradient != FGradient) {
    HookGradient(false);
    FGradient = gradient;
    for (TGradientCurveControl* curve : FCurves) curve->SetGradient(gradient);
    HookGradient(true);
    UpdateMessages();
    {
      const TRestoreValue updating(FUpdating, true);
      FCommentsMemo->setPlainText(gradient ? QString::fromStdString(gradient->GetComments()) : QString());
    }
    UpdateControls();
  }
  FKeyPanel->SetNodeList(ActiveList());
}

void TGradientForm::SetOpacityOnly(bool on) {
  if (on == FOpacityOnly) return;
  FOpacityOnly = on;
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
  FCurves[ccGreen]->SetMessage(message);
  FCurves[ccSaturation]->SetMessage(message);
}

TGradientItems* TGradientForm::ActiveList() const {
  if (!FGradient) return nullptr;
  if (FGradient->ColorNodes().IsActive()) return &FGradient->ColorNodes();
  return &FGradient->OpacityNodes();
}

bool TGradientForm::InsertMode() const { return FCurves[0]->InsertMode(); }

void TGradientForm::SetInsertMode(bool on) {
  for (TGradientCurveControl* curve : FCurves) {
    curve->SetInsertMode(on);
    curve->UpdateCursor(curve->mapFromGlobal(QCursor::pos()), QApplication::keyboardModifiers());
  }
  CommandSet().SetChecked("GradientEditor.Insert", on);
}

void TGradientForm::UpdateControls() {
  if (FUpdating) return;
  const TRestoreValue updating(FUpdating, true);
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
  c.SetChecked("GradientEditor.Insert", InsertMode());
  ClipboardChanged();
  // Undo and Redo name their steps.
  THistoryList* history = has ? &FGradient->History() : nullptr;
  const bool canUndo = history && history->CanUndo(), canRedo = history && history->CanRedo();
  c.SetEnabled("GradientEditor.Undo", canUndo);
  c.SetEnabled("GradientEditor.Redo", canRedo);
  const std::string undo = canUndo ? history->Items(history->Current()).Caption : std::string();
  const std::string redo = canRedo ? history->Items(history->Current() + 1).Caption : std::string();
  c.Action("GradientEditor.Undo")
      ->setText(undo.empty() ? QStringLiteral("&Undo") : QString::fromStdString("&Undo " + undo));
  c.Action("GradientEditor.Redo")
      ->setText(redo.empty() ? QStringLiteral("&Redo") : QString::fromStdString("&Redo " + redo));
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
      default: FGradient->ColorNodes().SetSelectedChannel(index - giRed, value); break;
    }
  });
}

// ---- commands

void TGradientForm::ShowPopup(const QPoint& global) {
  UpdateControls();
  FPopup->popup(global);
}

void TGradientForm::RandomizeSelectedColors() {
  if (!FGradient) return;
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
  if (Eyedropper().IsActive() && Eyedropper().Owner() == this) {
    Eyedropper().Cancel();
    return;
  }
  Eyedropper().StartColorPick(
      [this](uint8_t code, TColorRef color) {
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
  const bool withOpacity = gradient.OpacityNodes().IsActive();
  // Gives the selected points the dialog's colour (and opacity), as one change without a step.
  auto apply = [&gradient, withOpacity](const TColorForm& dialog) {
    InsideGradientUpdate(gradient, std::nullopt, [&] {
      gradient.ColorNodes().SetSelectedColor(dialog.Color());
      if (withOpacity) gradient.OpacityNodes().SetSelectedOpacity(dialog.Opacity());
    });
  };
  bool unchanged = true;
  // Restores the state from before the dialog however it ends, unless a change is kept.
  TGradientEdit edit(gradient);
  {
    const int32_t color = gradient.ColorNodes().SelectedColor();
    const int32_t opacity = gradient.OpacityNodes().SelectedOpacity();
    const uint32_t startColor = IsSelectedValue(color) ? static_cast<uint32_t>(color) & 0xFFFFFFu : 0;
    const int startOpacity = IsSelectedValue(opacity) ? opacity : 0;
    form.SetColor(startColor);
    // Without its opacity part the dialog shows the colour opaque.
    form.SetOpacity(withOpacity ? startOpacity : 255);
    form.SetOpacityEnabled(withOpacity);
    form.SetPreview(ConfigManager().Gradient->PreviewEnabled);
    form.OnPreview = [&gradient, &apply, &edit](TColorForm& dialog) {
      RunCommand([&] {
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
    BeginWaitCursor();
    form.OnPreview = {};
    ConfigManager().Gradient->PreviewEnabled = form.IsPreview();
    if (ok) {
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

void TGradientForm::CopyToClipboard(bool withColor, bool withOpacity) {
  if (!FGradient) return;
  const std::string title = FBelongsToFractal ? windowTitle().toStdString() : FGradient->GetTitle();
  TParWriter writer;
  if (FFractal) writer.SetValueOnly(!FFractal->Document().GetAnimationController().GetAnimationMode());
  FGradient->WriteToPar(writer, gwTitle | gwCommentLines | (withColor ? gwColor : 0) | (withOpacity ? gwOpacity : 0),
                        &title);
  writer.Finish();
  TEntryWriter entries;
  writer.SetPosition(0);
  entries.AppendEntry(writer, TitleToIdentifier(title), false, ecPlain, {});
  ClipboardManager().SetText(entries.GetText(), ckGradient);
}

void TGradientForm::LeaveHistory() {
  if (FBelongsToFractal) return;
  FileHistoryManager().DetachDocument(*this, BarStates());
}

void TGradientForm::PasteItemClick() {
  if (!FGradient || ClipboardManager().Kind() != ckGradient) return;
  if (!FBelongsToFractal) {
    FileHistoryManager().DetachDocument(*this, -1);
    FFileName.clear();
    FEntryName.clear();
  }
  auto reader = TCollectionParReader::CreateFromText(ClipboardManager().GetText());
  if (FFractal) reader->SetValueOnly(!FFractal->Document().GetAnimationController().GetAnimationMode());
  InsideGradientUpdate(*FGradient, std::string("Paste"), [&] {
    FGradient->ReadFromPar(*reader, grEntryComments);
    if (FOpacityOnly) FGradient->OpacityNodes().SetActive(true);
  });
  if (!FBelongsToFractal) {
    FileHistoryManager().AddUntitled();
    FileHistoryManager().SetTitle(FGradient->GetTitle());
    FileHistoryManager().RestorePlacement(*this);
  }
}

void TGradientForm::ReplaceFrom(const std::string& fileName, const std::string& entryName) {
  for (TGradientForm* other : GradientForms())
    if (other != this && !entryName.empty() && SameFile(other->FFileName, fileName) &&
        SameTextAscii(other->FEntryName, entryName)) {
      AdvMessageDlg("This document is already open:\r'" + entryName + "' in '" + fileName + "'.", mtWarning,
                    MsgDlgButtons({mbOK}), 0);
      return;
    }
  if (!FGradient) return;
  const bool palette = SameTextAscii(std::filesystem::path(fileName).extension().string(), ".map");
  LeaveHistory();
  InsideGradientUpdate(*FGradient, std::string("Replace"), [&] {
    if (palette) {
      FGradient->LoadMapPalette(fileName);
    } else {
      auto reader = TCollectionParReader::CreateFromFile(fileName, entryName);
      FGradient->ReadFromPar(*reader, grEntryComments | grClearHistory | grMarkUnmodified);
    }
    if (FOpacityOnly) FGradient->OpacityNodes().SetActive(true);
  });
  if (FBelongsToFractal) return;
  if (palette) {
    FileHistoryManager().AddUntitled();
    FFileName.clear();
    FEntryName.clear();
  } else {
    FileHistoryManager().AddDocument(fileName, entryName);
    FileHistoryManager().SetTitle(FGradient->GetTitle());
    FFileName = fileName;
    FEntryName = entryName;
  }
  FileHistoryManager().RestorePlacement(*this);
  UpdateControls();
}

void TGradientForm::LoadEntry(const std::string& fileName, const std::string& entryName) {
  auto reader = TCollectionParReader::CreateFromFile(fileName, entryName);
  FGradient->ReadFromPar(*reader, grEntryComments | grClearHistory | grMarkUnmodified);
  FFileName = fileName;
  FEntryName = entryName;
  const TRestoreValue updating(FUpdating, true);
  FCommentsMemo->setPlainText(QString::fromStdString(FGradient->GetComments()));
}

bool TGradientForm::SaveDocument(int flags) {
  if (!FGradient) return false;
  std::string title = FGradient->GetTitle();
  if (FBelongsToFractal && title.empty() && FFractal) {
    TLayer* layer = FFractal->CurrentLayer();
    title = FFractal->Document().GetTitle() + ", " + (layer ? layer->GetCaption() : std::string());
  }
  std::string fileName = FFileName, entry = FEntryName;
  bool saveColor = true, saveOpacity = true;
  if (fileName.empty() || entry.empty() || (flags & sfSaveAs)) {
    if (entry.empty()) entry = TitleToIdentifier(title);
    if (!Hooks().BrowseForSaveGradient(fileName, entry, title, saveColor, saveOpacity, this)) return false;
  }
  const bool copy = (flags & sfSaveCopy) == sfSaveCopy;
  TParWriter writer;
  FGradient->WriteToPar(writer,
                        gwTitle | gwCommentLines | (saveColor ? gwColor : 0) | (saveOpacity ? gwOpacity : 0) |
                            (copy ? 0 : gwMarkUnmodified),
                        &title);
  writer.Finish();
  {
    TEntryFileHandle file = FileManager().OpenFile(fileName, true);
    entry = file->ReplaceTitledEntries(writer, title, entry, ecPlain);
  }
  if (!copy) {
    FGradient->SetTitle(title);
    FGradient->SetModified(false);
    if (!FBelongsToFractal) {
      FFileName = fileName;
      FEntryName = entry;
      FileHistoryManager().DocumentSaved(*this, fileName, entry, title);
    }
  }
  UpdateControls();
  return true;
}

void TGradientForm::Duplicate() {
  if (!FGradient) return;
  const std::string title =
      FBelongsToFractal ? MakeUniqueCaption("Gradient") : MakeCopyName(FGradient->GetTitle());
  TParWriter writer;
  FGradient->WriteToPar(writer, gwColor | gwOpacity | gwActive | gwTitle | gwSelected, &title);
  writer.Finish();
  auto gradient = std::make_unique<TGradient>();
  auto reader = TParReader::CreateFromText(writer.ToString());
  gradient->ReadFromPar(*reader, grEntryComments | grClearHistory | grMarkUnmodified);
  FileHistoryManager().AddUntitled();
  ShowGradientWindow(CreateForGradient(std::move(gradient)));
}

void TGradientForm::closeEvent(QCloseEvent* event) {
  if (DocumentModified()) {
    const int answer = AdvMessageDlg("Save changes to '" + windowTitle().toStdString() + "'?", mtConfirmation,
                                     MsgDlgButtons({mbYes, mbNo, mbCancel}), 0);
    if (answer == mrCancel || (answer == mrYes && !SaveDocument(sfSave))) {
      event->ignore();
      return;
    }
  }
  FileHistoryManager().DetachDocument(*this, BarStates());
  Eyedropper().Cancel(this);
  TDocumentForm::closeEvent(event);
}

bool TGradientForm::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress: {
      // The window previews the keys of its controls (it watches the application for them): its own
      // keys are not another window's shortcuts, nor a control's.
      auto* target = qobject_cast<QWidget*>(watched);
      if (!target || (target != this && !isAncestorOf(target))) break;
      auto* key = static_cast<QKeyEvent*>(event);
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
  const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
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
    if (key->key() >= Qt::Key_1 && key->key() <= Qt::Key_4)
      return trigger(CommandSet().Find(numbered[key->key() - Qt::Key_1]));
  }
  if (QAction* action = OwnFunctionKey(key)) return trigger(action);
  return false;
}

// A command of the window's own that a function key runs (the fractal window uses F4 to F8 too), or
// null. F3 runs the fractal's Animate.
QAction* TGradientForm::OwnFunctionKey(const QKeyEvent* key) const {
  if (key->key() < Qt::Key_F2 || key->key() > Qt::Key_F12) return nullptr;
  if (key->key() == Qt::Key_F3 && key->modifiers() == Qt::NoModifier && FFractal)
    return FFractal->CommandSet().Find("Animation.Animate");
  const QKeySequence pressed(key->keyCombination());
  for (QAction* action : CommandSet().findChildren<QAction*>())
    if (action->shortcut() == pressed && CommandIdOf(action).starts_with("GradientEditor.")) return action;
  return nullptr;
}

bool TGradientForm::HandleShortcut(QKeyEvent* event) { return HandleKey(event, true); }

bool TGradientForm::event(QEvent* event) {
  if (event->type() == QEvent::WindowActivate || event->type() == QEvent::FocusIn)
    CommandSet().SetChecked("GradientEditor.Gradient", true);
  return TDocumentForm::event(event);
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
  for (int bar = 0; bar < GradientBarCount; ++bar)
    FBars[static_cast<size_t>(bar)]->SetRolledUp(states >> bar & 1);
}

void TGradientForm::BarToggled(int bar, bool shown) {
  if (FLoading) return;
  TGradientConfiguration& settings = *ConfigManager().Gradient;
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
    height = std::min(height, std::max(room - 16, minimumHeight()));
    if (y() + height > room - 8) move(x(), std::max(0, room - 8 - height));
  }
  resize(width(), height);
}

void TGradientForm::resizeEvent(QResizeEvent* event) {
  TDocumentForm::resizeEvent(event);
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
  const bool over = curve && at && curve->Gradient();
  if (FStatus.ShowColor(over ? std::optional(curve->ColorAt(*at)) : std::nullopt)) UpdateStatus();
}

void TGradientForm::ShowHelp() { HelpViewer().ShowTopic(QString::fromLatin1(GradientHelpTopic)); }

// ---- drops

bool TGradientForm::DroppedGradient(const QMimeData* data, std::string& fileName, std::string& entryName) {
  const TAdvDragObject* object = AdvDragObjectOf(data);
  if (!object || !object->property("browseSource").isValid()) return false;
  const QStringList names = object->property("browseNames").toStringList();
  const int typeIndex = object->property("browseFileType").toInt();
  const TFileTypeList& types = FileTypeList();
  if (names.isEmpty() || typeIndex < 0) return false;
  TFileType* type = nullptr;
  try {
    type = types.GetFileType(typeIndex);
  } catch (const std::out_of_range&) {
    return false;
  }
  if (!type || type->RootType()->GetIndex() != ftGradient) return false;
  const std::string source = object->property("browseSource").toString().toStdString();
  const std::string first = names.front().toStdString();
  if (object->property("browseEntries").toBool()) {
    fileName = source;
    entryName = first;
    return true;
  }
  if (!SameTextAscii(std::filesystem::path(first).extension().string(), ".map")) return false;
  fileName = JoinPath(source, first);
  entryName.clear();
  return true;
}

void TGradientForm::DropOnCurve(const QMimeData* data) {
  std::string fileName, entryName;
  if (DroppedGradient(data, fileName, entryName)) ReplaceFrom(fileName, entryName);
}

// ---- the openers

namespace {

TGradientForm* NewGradientWindow() {
  FileHistoryManager().AddUntitled();
  auto gradient = std::make_unique<TGradient>();
  gradient->SetTitle(MakeUniqueCaption("Gradient"));
  gradient->SetModified(false);
  gradient->History().KeepCurrentOnly();
  TGradientForm* form = TGradientForm::CreateForGradient(std::move(gradient));
  ShowGradientWindow(form);
  return form;
}

TGradientForm* OpenGradientEntry(const std::string& fileName, const std::string& entry) {
  for (TGradientForm* form : TGradientForm::GradientForms()) {
    if (form->BelongsToFractal() || !SameFile(form->FileName(), fileName) || !SameTextAscii(form->EntryName(), entry))
      continue;
    if (AdvMessageDlg("This document is already open:\r'" + entry + "' in '" + fileName + "'.\r\r" +
                          "Do you want to revert to the previously saved version?",
                      mtConfirmation, MsgDlgButtons({mbYes, mbNo}), 0) == mrYes) {
      FileHistoryManager().DetachDocument(*form, -1);
      form->LoadEntry(fileName, entry);
      FileHistoryManager().AddDocument(fileName, entry);
      FileHistoryManager().SetTitle(form->Gradient()->GetTitle());
      FileHistoryManager().RestorePlacement(*form);
      form->UpdateControls();
    }
    ShowGradientWindow(form);
    return form;
  }
  auto gradient = std::make_unique<TGradient>();
  {
    auto reader = TCollectionParReader::CreateFromFile(fileName, entry);
    gradient->ReadFromPar(*reader, grEntryComments | grClearHistory | grMarkUnmodified);
  }
  FileHistoryManager().AddDocument(fileName, entry);
  FileHistoryManager().SetTitle(gradient->GetTitle());
  TGradientForm* form = TGradientForm::CreateForGradient(std::move(gradient));
  form->LoadEntry(fileName, entry);
  ShowGradientWindow(form);
  return form;
}

TGradientForm* OpenMapPalette(const std::string& fileName) {
  auto gradient = std::make_unique<TGradient>();
  gradient->LoadMapPalette(fileName);
  gradient->History().KeepCurrentOnly();
  gradient->SetModified(false);
  FileHistoryManager().AddUntitled();
  TGradientForm* form = TGradientForm::CreateForGradient(std::move(gradient));
  ShowGradientWindow(form);
  return form;
}

}  // namespace

void InstallGradientForms() {
  Hooks().NewGradientWindow.Install([] { NewGradientWindow(); });
  Hooks().OpenGradientEntry.Install(
      [](const std::string& fileName, const std::string& entry) { OpenGradientEntry(fileName, entry); });
  Hooks().OpenMapPalette.Install([](const std::string& fileName) { OpenMapPalette(fileName); });
  Hooks().ShowGradient.Install([](IFractalWindow& fractal) {
    TGradientForm* form = TGradientForm::FindForFractal(fractal);
    if (!form) form = TGradientForm::CreateForFractal(fractal);
    ShowGradientWindow(form);
  });
}

}  // namespace zv

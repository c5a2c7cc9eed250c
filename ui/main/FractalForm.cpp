#include "ui/main/FractalForm.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <filesystem>

#include "engine/FracTimer.h"
#include "foundation/CommonUtils.h"
#include "foundation/GenUtils.h"
#include "framework/AdvMessageHook.h"
#include "framework/GenSetup.h"
#include "framework/controls/AdvDrag.h"
#include "framework/controls/AdvTaskBar.h"
#include "framework/controls/GenCursors.h"
#include "framework/controls/BaseCaption.h"
#include "engine/FracLayer.h"
#include "engine/FracMapping.h"
#include "framework/controls/QtStrings.h"
#include "platform/AsciiText.h"
#include "platform/Exception.h"
#include "platform/FileIdentity.h"
#include "ui/base/ClipboardManager.h"
#include "ui/base/FileHistory.h"
#include "ui/main/FractalDrop.h"
#include "ui/main/FractalFormMenus.h"
#include "ui/main/RenderDialog.h"
#include "ui/main/FractalFormView.h"
#include "ui/main/FractalImage.h"
#include "ui/main/FractalMouse.h"
#include "ui/main/FractalSelection.h"
#include "ui/main/FractalStatus.h"
#include "ui/base/FractalManager.h"
#include "ui/main/MainForm.h"
#include "ui/main/ProgramOpeners.h"
#include "ui/main/ProgressPanel.h"
#include "ui/main/TitleBarButtons.h"
#include "ui/main/ToolDockOrder.h"

namespace zv {

namespace {

// Menu groups of the window's menus.
constexpr int gpFile = 1, gpEdit = 2, gpFractal = 3;

// A window fitted to its image keeps this many pixels from the client area's right and bottom edges.
constexpr int FitEdgeMargin = 20;

// Linux names differ by case: "the same file" is the same name, or the same device and inode.
bool SameFileName(const std::string& a, const std::string& b) { return SameFile(a, b); }

// The lower-case extension of a name, with its dot.
std::string ExtensionOf(const std::string& fileName) {
  const std::string ext = std::filesystem::path(fileName).extension().string();
  std::string lower;
  for (char c : ext) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

}  // namespace

// ---- TFractalDisplay

TFractalDisplay::TFractalDisplay(TFractalForm* form) : QWidget(nullptr), FForm(form) {
  setObjectName(QStringLiteral("DefaultDisplay"));
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  setAcceptDrops(true);
}

void TFractalDisplay::paintEvent(QPaintEvent* event) {
  ++FPaintCount;
  QPainter painter(this);
  TDirectBitmap* bitmap = FForm->Document().GetBitmap();
  const QRect clip = event->rect();
  if (bitmap) {
    bitmap->Lock();
    const int w = bitmap->GetWidth(), h = bitmap->GetHeight();
    const QRect area = clip.intersected(QRect(0, 0, w, h));
    if (!area.isEmpty() && bitmap->GetScanLine(0)) {
      const QImage image(bitmap->GetScanLine(0), w, h, bitmap->GetStride(), QImage::Format_RGB32);
      painter.drawImage(area.topLeft(), image, area);
    }
    bitmap->Unlock();
    painter.fillRect(QRegion(clip).subtracted(QRect(0, 0, w, h)).boundingRect(), palette().color(QPalette::Dark));
  }
  FForm->PaintSelection(painter);
  if (FForm->FDrop->Highlight()) {
    // A 2-pixel frame in a 50% pattern marks a drop that the window takes.
    const QBrush brush(palette().color(QPalette::Text), Qt::Dense4Pattern);
    const int w = width(), h = height();
    for (const QRect& strip : {QRect(0, 0, w, 2), QRect(0, h - 2, w, 2), QRect(0, 0, 2, h), QRect(w - 2, 0, 2, h)})
      painter.fillRect(strip, brush);
  }
}

void TFractalDisplay::mousePressEvent(QMouseEvent* event) { RunCommand([&] { FForm->DisplayMouseDown(event, false); }); }
void TFractalDisplay::mouseDoubleClickEvent(QMouseEvent* event) {
  RunCommand([&] { FForm->DisplayMouseDown(event, true); });
}
void TFractalDisplay::mouseMoveEvent(QMouseEvent* event) { RunCommand([&] { FForm->DisplayMouseMove(event); }); }
void TFractalDisplay::mouseReleaseEvent(QMouseEvent* event) { RunCommand([&] { FForm->DisplayMouseUp(event); }); }

void TFractalDisplay::dragEnterEvent(QDragEnterEvent* event) {
  bool accepted = false;
  RunCommand([&] { accepted = FForm->FDrop->DragEnter(event); });
  if (accepted)
    AcceptDropAsCopy(event);
  else
    event->ignore();
}
void TFractalDisplay::dragMoveEvent(QDragMoveEvent* event) {
  if (FForm->FDrop->Highlight())
    AcceptDropAsCopy(event);
  else
    event->ignore();
}
void TFractalDisplay::dragLeaveEvent(QDragLeaveEvent*) { FForm->FDrop->DragLeave(); }
void TFractalDisplay::dropEvent(QDropEvent* event) {
  AcceptDropAsCopy(event);
  RunCommand([&] { FForm->FDrop->Drop(event); });
}

void TFractalDisplay::keyPressEvent(QKeyEvent* event) {
  bool used = false;
  RunCommand([&] { used = FForm->DisplayKey(event, true); });
  if (!used) QWidget::keyPressEvent(event);
}

void TFractalDisplay::keyReleaseEvent(QKeyEvent* event) {
  bool used = false;
  RunCommand([&] { used = FForm->DisplayKey(event, false); });
  if (!used) QWidget::keyReleaseEvent(event);
}

// ---- TFractalForm

bool TFractalForm::DropHighlight() const { return FDrop->Highlight(); }

TFractalForm::TFractalForm(std::unique_ptr<TInteractiveFractal> document, QWidget* parent)
    : TDocumentForm(parent),
      FDocument(std::move(document)),
      FSelection(std::make_unique<TFractalSelection>(*this)),
      FMouse(std::make_unique<TFractalMouse>(*this)),
      FStatus(std::make_unique<TFractalStatus>(*this)),
      FDrop(std::make_unique<TFractalDrop>(*this)),
      FImage(std::make_unique<TFractalImage>(*this)) {
  setObjectName(QStringLiteral("FractalForm"));
  FractalManager().WindowOpened(this);
  FScrollBox = new QScrollArea(this);
  FScrollBox->setObjectName(QStringLiteral("ScrollBox"));
  FScrollBox->setFrameShape(QFrame::NoFrame);
  FScrollBox->setAlignment(Qt::AlignCenter);
  FScrollBox->setBackgroundRole(QPalette::Dark);
  // The window's keys are the picture's: the scroll box never takes the focus, so a window that opens
  // or comes to the front hears them at once.
  FScrollBox->setFocusPolicy(Qt::NoFocus);
  FDisplay = new TFractalDisplay(this);
  FScrollBox->setWidget(FDisplay);
  setWidget(FScrollBox);

  // A new window's document starts with a clean history and no mark.
  FDocument->ClearHistory();
  // The state kept must hold the document's text, also when the load recorded no step of its own.
  THistoryList& history = FDocument->GetHistory();
  if (history.Count() > 0 && history.Items(history.Current()).Text.empty())
    FDocument->EndHistoryStep(clExtend, FDocument->GetCurrentCaption());
  FDocument->SetModified(false);
  FDocument->SetCreditTracking(true);
  FDocument->OnChange = [this](TObject* sender) { DocumentChanged(sender); };
  FDocument->OnCalculationStart = [this](TObject* sender) { CalculationStarted(sender); };
  FDocument->OnCalculationEnd = [this](TObject* sender) { CalculationEnded(sender); };
  FDocument->OnDisplayUpdate = [this](TFractal* sender, const TRect& rect) { DisplayUpdated(sender, rect); };
  FDocument->OnMergeProgress = [this](TFractal* sender, int32_t percent) { MergeProgress(sender, percent); };
  FDocument->OnModifiedChange = [this](TObject* sender) { ModifiedChanged(sender); };

  // The progress while calculating; the end arrives as an event (CalculationEnded).
  FTimer.setInterval(250);
  connect(&FTimer, &QTimer::timeout, this, [this] { RunCommand([this] { TimerTick(); }); });
  ConfigManager().Add(MakeMethod<&TFractalForm::ConfigurationChanged>(this));
  ClipboardManager().Add(MakeMethod<&TFractalForm::ClipboardChanged>(this));
  Eyedropper().Add(MakeMethod<&TFractalForm::EyedropperChanged>(this));

  CreateMenus();
  AfterConstruction();
  // The tool bar and the pop-up show commands of the shared File menu too.
  FTools = new TFractalTools(*this);
  FitToImage();
  UpdateCaption();
  UpdateCommands();
  // A calculation running already shows its progress and reports its end (with the finish sound, as
  // one started later would); a window made while nothing calculates shows the finished state.
  FCalculationSeen = FDocument->IsCalculating();
  FTimer.start();
  QMetaObject::invokeMethod(this, [this] { RunCommand([this] { FinishCalculation(); }); }, Qt::QueuedConnection);
}

TFractalForm::~TFractalForm() {
  // Whoever holds the window lets it go while it is whole (a window deleted without a close).
  FractalManager().WindowClosing(this);
  FTimer.stop();
  Eyedropper().Cancel();
  Eyedropper().Remove(MakeMethod<&TFractalForm::EyedropperChanged>(this));
  ConfigManager().Remove(MakeMethod<&TFractalForm::ConfigurationChanged>(this));
  ClipboardManager().Remove(MakeMethod<&TFractalForm::ClipboardChanged>(this));
  if (FractalManager().Mode() != fmNormal) FractalManager().StoreMode(fmNormal);
  FractalManager().WindowDestroyed(this);
  // The calculation threads end first; the display thread's callback only queues repaints of the
  // display, which outlives the document, so it stays until the document stops that thread.
  FDocument->StopLayers();
  FDocument->OnChange = {};
  FDocument->OnCalculationStart = {};
  FDocument->OnCalculationEnd = {};
  FDocument->OnModifiedChange = {};
  FDocument.reset();
}

int TFractalForm::GetMode() { return FractalManager().Mode(); }

std::vector<TFractalForm*> TFractalForm::FractalForms() {
  std::vector<TFractalForm*> forms;
  for (IFractalWindow* window : FractalManager().Windows())
    if (TFractalForm* form = AsFractalForm(window)) forms.push_back(form);
  return forms;
}

TFractalForm* AsFractalForm(IFractalWindow* window) { return dynamic_cast<TFractalForm*>(window); }

TFractalForm* ActiveFractalForm() { return AsFractalForm(FractalManager().Active()); }

TFractalForm* TFractalForm::FindFractalWindowByFile(const std::string& fileName) {
  for (TFractalForm* form : FractalForms())
    if (!form->FFractalFileName.empty() && SameFileName(form->FFractalFileName, fileName)) return form;
  return nullptr;
}

TFractalForm* TFractalForm::FindFractalWindowByEntry(const std::string& fileName, const std::string& entry) {
  for (TFractalForm* form : FractalForms())
    if (!form->FParameterFile.empty() && SameFileName(form->FParameterFile, fileName) &&
        SameTextAscii(form->FParameterEntry, entry))
      return form;
  return nullptr;
}

void TFractalForm::SetMode(int mode) {
  Eyedropper().Cancel();
  if (mode == fmSwitch && !CanSwitch()) mode = fmNormal;
  const int old = FractalManager().Mode();
  FractalManager().StoreMode(mode);
  if (old == fmSelect && mode != fmSelect) FSelection->Close();
  if (mode == fmSelect) FSelection->OpenDefault();
  if ((mode == fmSelect || mode == fmSwitch) && !IsFullScreen()) {
    if (TMainForm* main = MainForm()) main->activateWindow();
    if (mode == fmSelect) FDisplay->setFocus();
  }
  UpdateModeItems();
  if (TMainForm* main = MainForm()) main->UpdateStatusPanels();
  FractalManager().Notify(fnStateChanged);
}

void TFractalForm::UpdateModeItems() {
  // The mode is shared by every window: the checks are set where all states are.
  if (FSelectMenu) UpdateCommands();
}

// ---- menus and commands

void RegisterFractalCommands() {
  Commands().Register({
      {"File.SaveParameters", "Save Parame&ters...", "Saves a parameter set describing the fractal.", "Ctrl+A"},
      {"File.ExportImage", "&Export Image...", "Exports the fractal as an image.", "Ctrl+E"},
      {"Edit.Undo", "&Undo", "Undoes the last action.", "Ctrl+Z"},
      {"Edit.Redo", "&Redo", "Cancels the last Undo command.", "Ctrl+Y"},
      {"Edit.Copy", "&Copy", "Copies the parameters of the fractal to the Clipboard.", "Ctrl+C"},
      {"Edit.CopyFormulas", "Copy &Formulas", "Copies the parameters and the formulas of the fractal to the Clipboard."},
      {"Edit.CopyImage", "Copy &Image", "Copies the image of the fractal to the Clipboard.", "Ctrl+I"},
      {"Edit.Paste", "P&aste", "Pastes the contents of the Clipboard into the fractal.", "Ctrl+V"},
      {"Fractal.Gradient", "&Gradient", "Shows the gradient editor to edit the colors of the fractal.", "F4"},
      {"Fractal.ResetLocation", "Reset &Location", "Resets the location of all layers to the default."},
      {"Fractal.ZoomIn", "&Zoom In", "Zooms in to the center.", "F9"},
      {"Fractal.ZoomOut", "Zoom &Out", "Zooms out of the center.", "F10"},
      {"Fractal.FullScreen", "&Full Screen", "Shows the fractal in full screen mode.", "Ctrl+F", true},
      {"Fractal.NormalMode", "&Normal Mode", "Sets Normal mode for zooming, panning and rotating by dragging the mouse.",
       "F5", true},
      {"Fractal.SelectMode", "&Select Mode", "Sets Select mode for zooming using a zoom box.", "F6", true},
      {"Fractal.SwitchMode", "S&witch Mode",
       "Sets Switch Mode for switching to a related fractal type (for example from Mandelbrot to Julia).", "F7", true},
      {"Fractal.RenderToDisk", "Render to &Disk...", "Adds the fractal to the queue of render jobs.", "Ctrl+R"},
      {"Selection.ZoomIn", "&Zoom In", "Zooms in to the selected region.", "Return"},
      {"Selection.ZoomOut", "Zoom &Out", "Zooms out of the selected region.", "Ctrl+Return"},
      {"Selection.Crop", "&Crop", "Reduces the fractal window to the selected region."},
      {"Selection.Reset", "&Reset", "Resets the selection box to its original size and position."},
      {"Selection.Resize", "R&esize Fractal", "Resizes the fractal to match the aspect ratio of the selection box.", "", true},
      {"Selection.Stretch", "&Stretch Fractal", "Stretches the fractal to fit the selection box.", "", true},
      {"Selection.Cancel", "C&ancel", "Closes the selection box.", "Esc"},
  });
}

void TFractalForm::CreateMenus() {
  TCommandSet& commands = CommandSet();
  auto add = [&commands](QMenu* menu, const char* id, std::function<void()> handler) {
    QAction* action = commands.Add(id, std::move(handler));
    menu->addAction(action);
    return action;
  };

  QMenu* file = AddMenu(QStringLiteral("&File"), gpFile);
  // The window's own File items come in the Close group.
  SetGroupIndex(add(file, "File.SaveParameters", [this] { SaveParametersItemClick(); }), 2);
  SetGroupIndex(add(file, "File.ExportImage", [this] { FImage->Export(); }), 2);

  QMenu* edit = AddMenu(QStringLiteral("&Edit"), gpEdit);
  add(edit, "Edit.Undo", [this] { UndoItemClick(); });
  add(edit, "Edit.Redo", [this] { RedoItemClick(); });
  edit->addSeparator();
  add(edit, "Edit.Copy", [this] { CopyItemClick(); });
  add(edit, "Edit.CopyFormulas", [this] { CopyFormulasItemClick(); });
  add(edit, "Edit.CopyImage", [this] { FImage->Copy(); });
  add(edit, "Edit.Paste", [this] { PasteItemClick(); });

  QMenu* fractal = AddMenu(QStringLiteral("F&ractal"), gpFractal);
  add(fractal, "Fractal.Gradient", [this] { FTools->ShowGradient(); });
  fractal->addSeparator();
  add(fractal, "Fractal.ResetLocation", [this] { ResetItemClick(); });
  add(fractal, "Fractal.ZoomIn", [this] { ZoomInItemClick(); });
  add(fractal, "Fractal.ZoomOut", [this] { ZoomOutItemClick(); });
  fractal->addSeparator();
  add(fractal, "Fractal.FullScreen", [this] { FTools->FullScreen(); });
  fractal->addSeparator();
  auto* modes = new QActionGroup(this);
  modes->addAction(add(fractal, "Fractal.NormalMode", [this] { SetMode(fmNormal); }));
  modes->addAction(add(fractal, "Fractal.SelectMode", [this] { SetMode(fmSelect); }));
  modes->addAction(add(fractal, "Fractal.SwitchMode", [this] { SetMode(fmSwitch); }));
  fractal->addSeparator();
  add(fractal, "Fractal.RenderToDisk", [this] { FTools->RenderToDisk(); });

  // The selection's pop-up (right button in select mode).
  FSelectMenu = new QMenu(this);
  FSelectMenu->setObjectName(QStringLiteral("SelectMenu"));
  add(FSelectMenu, "Selection.ZoomIn", [this] { FSelection->ZoomInto(false); });
  add(FSelectMenu, "Selection.ZoomOut", [this] { FSelection->ZoomInto(true); });
  add(FSelectMenu, "Selection.Crop", [this] { FSelection->Crop(); });
  FSelectMenu->addSeparator();
  add(FSelectMenu, "Selection.Reset", [this] { FSelection->Reset(); });
  FSelectMenu->addSeparator();
  add(FSelectMenu, "Selection.Resize", [this] {
    FSelection->SetStretch(false);
    FractalManager().Notify(fnStateChanged);
  });
  add(FSelectMenu, "Selection.Stretch", [this] {
    FSelection->SetStretch(true);
    FractalManager().Notify(fnStateChanged);
  });
  FSelectMenu->addSeparator();
  add(FSelectMenu, "Selection.Cancel", [this] { SetMode(fmNormal); });
  connect(FSelectMenu, &QMenu::aboutToShow, this, [this] { UpdateCommands(); });
}

void TFractalForm::UpdateCommands() {
  TDocumentForm::UpdateCommands();
  const TCommandSet& commands = CommandSet();
  if (QAction* duplicate = commands.Find("File.Duplicate"))
    duplicate->setEnabled(FileCommandsEnabled() && !commands.Action("Fractal.FullScreen")->isChecked());
  const bool complete = FDocument->IsComplete();
  commands.SetEnabled("File.ExportImage", complete);
  commands.SetEnabled("Edit.CopyImage", complete);
  commands.SetEnabled("Edit.Paste", ClipboardManager().Kind() == ckFractal);
  commands.SetEnabled("Fractal.SwitchMode", CanSwitch());
  const bool canUndo = FDocument->CanUndo(), canRedo = FDocument->CanRedo();
  QAction* undo = commands.Action("Edit.Undo");
  QAction* redo = commands.Action("Edit.Redo");
  undo->setEnabled(canUndo);
  redo->setEnabled(canRedo);
  const int index = FDocument->GetHistoryIndex();
  // A step may be named after a user's caption ("Select Rock & Roll").
  undo->setText(canUndo ? QStringLiteral("&Undo ") + MenuText(FDocument->GetHistoryCaption(index)) : QStringLiteral("&Undo"));
  redo->setText(canRedo ? QStringLiteral("&Redo ") + MenuText(FDocument->GetHistoryCaption(index + 1)) : QStringLiteral("&Redo"));
  const int mode = FractalManager().Mode();
  commands.SetChecked("Fractal.NormalMode", mode != fmSelect && mode != fmSwitch);
  commands.SetChecked("Fractal.SelectMode", mode == fmSelect);
  commands.SetChecked("Fractal.SwitchMode", mode == fmSwitch);
  commands.SetChecked("Selection.Resize", !FSelection->Stretch());
  commands.SetChecked("Selection.Stretch", FSelection->Stretch());
  if (FTools) FTools->UpdateStates();
}

void TFractalForm::UndoItemClick() {
  if (FDocument->CanUndo()) FDocument->Undo();
  UpdateCommands();
}

void TFractalForm::RedoItemClick() {
  if (FDocument->CanRedo()) FDocument->Redo();
  UpdateCommands();
}

void TFractalForm::ResetItemClick() { FDocument->ResetLocation(); }

void TFractalForm::ZoomInItemClick() {
  if (FractalManager().Mode() == fmSelect) return FSelection->ZoomInto(false);
  FDocument->ZoomInAt(FDocument->GetWidth() / 2, FDocument->GetHeight() / 2, ZoomSettingFactor(false),
                      ConfigManager().Fractal->ZoomDestination == 0);
}

void TFractalForm::ZoomOutItemClick() {
  if (FractalManager().Mode() == fmSelect) return FSelection->ZoomInto(true);
  FDocument->ZoomOutAt(FDocument->GetWidth() / 2, FDocument->GetHeight() / 2, ZoomSettingFactor(false),
                       ConfigManager().Fractal->ZoomDestination == 0);
}

bool TFractalForm::SaveDocument(int flags) {
  std::string fileName = FFractalFileName;
  const bool rename = fileName.empty() || (flags & 3) != 0;
  if (rename) {
    QFileDialog dialog(this, QStringLiteral("Save Fractal"));
    dialog.setObjectName(QStringLiteral("SaveDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(QStringLiteral("Fractal file (*.zfr)"));
    dialog.setDirectory(ToQString(ConfigManager().Folder->GetFolder(fkFractal)));
    std::string proposed = ReplaceInvalidFileNameChars(FDocument->GetTitle());
    if (flags == sfSaveCopy) proposed = "Copy of " + proposed;
    dialog.selectFile(ToQString(proposed));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    const std::string typed = dialog.selectedFiles().front().toStdString();
    fileName = typed;
    if (ExtensionOf(fileName) != ".zfr") fileName += ".zfr";
    if (!ConfirmReplacingFile(typed, fileName)) return false;
    if (flags == sfSaveCopy) {
      WriteFractalFile(*FDocument, fileName);
      return true;
    }
  }
  // The window takes the new name, and the history learns it, only once the file is written.
  FDocument->SaveToFile(fileName);
  if (rename) {
    if (ConfigManager().Folder->RememberFractalFolder)
      ConfigManager().Folder->SetFolder(fkFractal, std::filesystem::path(fileName).parent_path().string());
    FFractalFileName = fileName;
    FParameterFile.clear();
    FParameterEntry.clear();
    FileHistoryManager().DocumentSaved(*this, fileName, {}, {});
  }
  UpdateCaption();
  return true;
}

void TFractalForm::closeEvent(QCloseEvent* event) {
  if (ConfigManager().Fractal->SaveWhenClosing && !QuerySaveBeforeClose(*this)) {
    event->ignore();
    return;
  }
  if (FDocument->GetDragKind() != dkNoDrag) FDocument->CancelDrag();
  FileHistoryManager().DetachDocument(*this, -1);
  // Before the base closes: the window area then hands the focus round, and may hand it back here.
  FractalManager().WindowClosing(this);
  TDocumentForm::closeEvent(event);
  if (!event->isAccepted()) FractalManager().WindowStaysOpen(this);
}

// ---- document callbacks

void TFractalForm::DocumentChanged(TObject*) {
  // The frame's red corners mark animate mode.
  if (FDocument->GetAnimationController().GetAnimationMode() != FAnimateMarked) {
    FAnimateMarked = !FAnimateMarked;
    update();
  }
  if (FDocument->GetWidth() != FLastWidth || FDocument->GetHeight() != FLastHeight) FitToImage();
  if (CanSwitch() != FCanSwitch) {
    FCanSwitch = !FCanSwitch;
    FractalManager().Notify(fnStateChanged);
  }
  if (FractalManager().Mode() == fmSwitch && !FCanSwitch) SetMode(fmNormal);
  if (FDocument->GetTitle() != FLastTitle) {
    FLastTitle = FDocument->GetTitle();
    FractalManager().Notify(fnStateChanged);
  }
  if (FractalManager().Active() == this) FractalManager().Notify(fnFractalChanged);
  UpdateStatusTexts();
  UpdateCaption();
  UpdateCommands();
}

void TFractalForm::DisplayUpdated(TFractal*, const TRect& rect) {
  // The update ends the merge; the status bar must hear it even when the last progress notice has
  // already run on the window's thread.
  SetDrawingState(-1);
  const QRect area(rect.Left, rect.Top, rect.Right - rect.Left, rect.Bottom - rect.Top);
  // The display thread only asks; the window repaints on its own thread.
  QMetaObject::invokeMethod(FDisplay, [display = FDisplay, area] { display->update(area); }, Qt::QueuedConnection);
}

void TFractalForm::MergeProgress(TFractal*, int32_t percent) { SetDrawingState(percent); }

void TFractalForm::SetDrawingState(int percent) {
  // The display thread stores; the window's thread writes the status text. Every change posts, so the
  // last update to run reads the last state stored, whichever thread runs first.
  if (FStatus->SetDrawingPercent(percent))
    QMetaObject::invokeMethod(this, [this] { UpdateStatusTexts(); }, Qt::QueuedConnection);
}

void TFractalForm::ModifiedChanged(TObject*) { UpdateCaption(); }

void TFractalForm::paintEvent(QPaintEvent* event) {
  TDocumentForm::paintEvent(event);
  if (!FAnimateMarked || isMinimized()) return;
  QPainter painter(this);
  // The title bar's buttons stay usable: the squares leave them out.
  painter.setClipRegion(QRegion(rect()).subtracted(TitleBarButtons(*this)));
  constexpr int side = 48;
  const QRect area = rect();
  for (const QPoint& corner : {area.topLeft(), QPoint(area.right() - side + 1, area.top()),
                               QPoint(area.left(), area.bottom() - side + 1),
                               QPoint(area.right() - side + 1, area.bottom() - side + 1)})
    painter.fillRect(QRect(corner, QSize(side, side)), QColor(255, 0, 0));
}

void TFractalForm::CalculationStarted(TObject*) {
  ++FCalculationStarts;
  // Calculation threads may report the start: the window's thread restarts the timer.
  QMetaObject::invokeMethod(
      this,
      [this] {
        FTimerTicks = 0;
        FCalculationSeen = true;
        FTimer.start();
        FractalManager().Notify(fnCalculationState);
      },
      Qt::QueuedConnection);
}

void TFractalForm::CalculationEnded(TObject*) {
  // Calculation threads report the end: the window's thread finishes.
  QMetaObject::invokeMethod(this, [this] { RunCommand([this] { FinishCalculation(); }); }, Qt::QueuedConnection);
}

void TFractalForm::TimerTick() {
  if (FDocument->IsUpdating()) return;
  if (!FDocument->IsCalculating()) {
    if (FEndPending)
      FinishCalculation();
    else
      FTimer.stop();
    return;
  }
  if (FTimerTicks++ % 4 == 0) {
    UpdateStatusTexts();
    UpdateCaption();
  }
  FractalManager().Notify(fnProgress);
}

void TFractalForm::FinishCalculation() {
  // A later calculation reports its own end.
  if (FDocument->IsCalculating()) return;
  // Inside an update (a drag) the window finishes once the update closes: the timer looks.
  if (FDocument->IsUpdating()) {
    FEndPending = true;
    FTimer.start();
    return;
  }
  FEndPending = false;
  FTimer.stop();
  UpdateStatusTexts();
  UpdateCaption();
  UpdateCommands();
  const TFractalConfiguration& settings = *ConfigManager().Fractal;
  // Elapsed time is kept in days.
  if (FCalculationSeen && FDocument->IsComplete() && settings.SoundEnabled && FDocument->GetTimer().Elapsed() * 86400 > 60)
    PlayFinishSound(settings.SoundFile);
  FCalculationSeen = false;
  FractalManager().Notify(fnCalculationState);
}

void TFractalForm::ConfigurationChanged(TObject*) {
  FDocument->LoadBackground();
  FDisplay->setCursor(ViewCursor());
}

// ---- caption, status and layout

void TFractalForm::UpdateCaption() {
  setProperty(BaseCaptionProperty, ToQString(FDocument->GetTitle()));
  // The caption is frozen while a menu is open; the menu's closing refreshes it.
  if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
    if (!FCaptionFrozen) {
      FCaptionFrozen = true;
      connect(
          menu, &QMenu::aboutToHide, this,
          [this] {
            FCaptionFrozen = false;
            QTimer::singleShot(0, this, [this] { UpdateCaption(); });
          },
          Qt::SingleShotConnection);
    }
    return;
  }
  const std::string title = FDocument->GetTitle();
  QString caption = ToQString(title);
  const bool active = MainForm() && MainForm()->ActiveDocument() == this;
  if (!(active && !isMinimized()) && FDocument->IsCalculating())
    caption = QStringLiteral("[%1%] %2").arg(FDocument->GetTimer().ProgressPercent()).arg(caption);
  if (FDocument->GetAnimationController().GetAnimationMode()) caption += QStringLiteral(" (Animating)");
  if (windowTitle() != caption) setWindowTitle(caption);
  if (TMainForm* main = MainForm()) main->UpdateTitleProgress();
}

void TFractalForm::CreateStatusPanels(TTaskStatusBar& bar) { FStatus->CreatePanels(bar); }

void TFractalForm::UpdateStatusTexts() { FStatus->Update(); }

QString TFractalForm::StatusText(int panel) const { return FStatus->Text(panel); }

bool TFractalForm::SelectionActive() const { return FSelection->Active(); }

uint8_t TFractalForm::SelectionState() const { return FSelection->State(); }

const TSelectionGeometry& TFractalForm::Selection() const { return FSelection->Geometry(); }

void TFractalForm::FitToImage() {
  const int width = FDocument->GetWidth(), height = FDocument->GetHeight();
  FLastWidth = width;
  FLastHeight = height;
  FSelection->SetImageSize(width, height);
  if (FFullScreen) return FFullScreen->PlaceDisplay(width, height);
  FDisplay->resize(width, height);
  if (isMaximized()) return;
  QMdiArea* area = MainForm() ? MainForm()->ClientArea() : nullptr;
  if (!area) {
    resize(width, height);
    return;
  }
  // The window fits the image, within the client area less 40 pixels each way.
  const QRect room = ClientAreaRoom(*area);
  const QRect client = room.adjusted(0, 0, -40, -40);
  // The frame is the window's border and title bar round the scroll box; taken from the margins, it is
  // right before the window's first layout as after it.
  const QMargins margins = contentsMargins();
  const QSize frame(margins.left() + margins.right(), margins.top() + margins.bottom());
  int needW = width + frame.width(), needH = height + frame.height();
  if (needW > client.width()) needH += style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  if (needH > client.height()) needW += style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  const QSize wanted(std::min(needW, std::max(client.width(), 1)), std::min(needH, std::max(client.height(), 1)));
  if (wanted != size()) resize(wanted);
  QPoint position = pos();
  if (geometry().right() > room.width() - FitEdgeMargin) position.setX(FitEdgeMargin);
  if (geometry().bottom() > room.height() - FitEdgeMargin) position.setY(FitEdgeMargin);
  if (position != pos()) move(position);
}

void TFractalForm::resizeEvent(QResizeEvent* event) { TDocumentForm::resizeEvent(event); }

bool TFractalForm::AnotherSubWindowIsActive() {
  // The main window coming back hands every window inside it an activation, the document windows that
  // stay behind included; only the area's own switch (which first clears its active window) or the one
  // it keeps active makes a window the active fractal window.
  QMdiSubWindow* own = Window();
  QMdiArea* area = own ? own->mdiArea() : nullptr;
  return area && area->activeSubWindow() && area->activeSubWindow() != own;
}

bool TFractalForm::event(QEvent* event) {
  if (event->type() == QEvent::WindowActivate && !FractalManager().IsClosing(this) && !AnotherSubWindowIsActive()) {
    FractalManager().SetActive(this);
    UpdateModeItems();
    FSelection->Take();
    if (FractalManager().Mode() == fmSwitch && !CanSwitch()) SetMode(fmNormal);
    for (TFractalForm* form : FractalForms()) form->FDocument->SetActiveView(form == this);
    UpdateCaption();
  } else if (event->type() == QEvent::WindowDeactivate) {
    UpdateCaption();
  }
  return TDocumentForm::event(event);
}

// ---- the mouse and the keyboard

void TFractalForm::DisplayMouseDown(QMouseEvent* event, bool doubleClick) { FMouse->MouseDown(event, doubleClick); }

void TFractalForm::DisplayMouseMove(QMouseEvent* event) { FMouse->MouseMove(event); }

void TFractalForm::DisplayMouseUp(QMouseEvent* event) { FMouse->MouseUp(event); }

bool TFractalForm::DisplayKey(QKeyEvent* event, bool pressed) { return FMouse->Key(event, pressed); }

void TFractalForm::PaintSelection(QPainter& painter) { FSelection->Paint(painter); }

// The window's page, as its Help command shows it.
void TFractalForm::ShowHelp() { CommandSet().Action("Help.Context")->trigger(); }

bool TFractalForm::HandleShortcut(QKeyEvent* event) {
  return FractalManager().Mode() != fmDragging && FractalManager().Mode() != fmSwitch && !FSelection->Active() && FTools->HandleShortcut(event);
}

// ---- opening

TFractalForm* OpenFractalFile(const std::string& fileName) {
  if (TFractalForm* form = TFractalForm::FindFractalWindowByFile(fileName)) {
    if (AdvMessageDlg("This document is already open:\n" + fileName +
                          "\n\nDo you want to revert to the previously saved version?",
                      mtConfirmation, MsgDlgButtons({mbYes, mbNo}), 0) == mrYes) {
      try {
        form->Document().LoadFromFile(fileName);
      } catch (...) {
        // The mixture a failed load leaves must not overwrite the good file on the next Save.
        form->SetFractalFileName({});
        form->Document().SetModified(true);
        throw;
      }
    }
    form->show();
    if (QMdiArea* area = form->mdiArea()) area->setActiveSubWindow(form);
    return form;
  }
  auto document = std::make_unique<TInteractiveFractal>();
  document->LoadFromFile(fileName);
  // Only a file that opened joins the recent files.
  FileHistoryManager().AddDocument(fileName, {});
  auto* form = new TFractalForm(std::move(document));
  form->SetFractalFileName(fileName);
  ShowFractalWindow(form);
  return form;
}

void ShowFractalWindow(TFractalForm* form) {
  if (TMainForm* main = MainForm()) {
    // The document area places a new window by the size it has then, away from the windows it holds.
    // Inside the area the window has its frame, so it is fitted to its image first; placed 20 pixels
    // larger, it keeps the 20 pixels from the area's right and bottom edges that the fit asks for, and
    // the fit does not send each window placed against an edge to the same corner.
    form->setParent(main->ClientArea()->viewport(), form->windowFlags());
    form->FitToImage();
    form->resize(form->size() + QSize(FitEdgeMargin, FitEdgeMargin));
    main->AddDocument(form);
    const bool placed = FileHistoryManager().RestorePlacement(*form);
    // The document area pushes a window shown for the first time inside itself at the default size
    // of a window not yet laid out; a place that only moves the window (a parameter set keeps the
    // window's own size) is taken again once the window has its size, and the fit moves a window
    // that does not fit there.
    const QPoint place = form->pos();
    form->show();
    if (form->isMinimized()) form->showNormal();
    if (placed && !form->isMaximized()) form->move(place);
    form->FitToImage();
  } else {
    form->show();
  }
}

}  // namespace zv

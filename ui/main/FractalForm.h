#pragma once
// The fractal window: shows its document's display bitmap, routes the mouse and the keyboard to
// drags, zooms, keyboard pans and the selection box, keeps its caption and status panels up to date
// while the document calculates, and asks to save on closing. Also the operations that open fractal
// files into windows.
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <memory>
#include <string>

#include "ui/base/DocumentForm.h"
#include "ui/base/Eyedropper.h"
#include "ui/base/FractalWindow.h"
#include "document/FractalGeometry.h"
#include "document/InteractiveFractal.h"

class QAction;
class QScrollArea;

namespace zv {

class TFractalDrop;
class TFractalForm;
class TFractalImage;
class TFractalMouse;
class TFractalSelection;
class TFractalStatus;
class TFractalTools;
class TFullScreenForm;
class TInteractiveParReader;
class TLayer;

// The picture: paints the display bitmap and the selection box over it, and hands the mouse and keys
// to its window.
class TFractalDisplay : public QWidget {
  Q_OBJECT
public:
  explicit TFractalDisplay(TFractalForm* form);
  // Paint events so far (the preview's repaint rate is measured from them).
  long PaintCount() const { return FPaintCount; }

protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;

private:
  TFractalForm* FForm;
  long FPaintCount = 0;
};

class TFractalForm : public TDocumentForm, public IEyedropTarget, public IFractalWindow {
  Q_OBJECT
public:
  explicit TFractalForm(std::unique_ptr<TInteractiveFractal> document, QWidget* parent = nullptr);
  ~TFractalForm() override;

  TInteractiveFractal& Document() override { return *FDocument; }
  TFractalDisplay* Display() const override { return FDisplay; }
  QString Caption() const override { return windowTitle(); }
  QMdiSubWindow* Window() override { return this; }
  TCommandSet& CommandSet() const override { return TDocumentForm::CommandSet(); }
  const std::string& FractalFileName() const { return FFractalFileName; }
  // Calculations started in this window's document so far.
  long CalculationStarts() const { return FCalculationStarts.load(); }
  void SetFractalFileName(const std::string& fileName) { FFractalFileName = fileName; }
  // Whether a drag over the display is one the window takes.
  bool DropHighlight() const;
  const std::string& ParameterFile() const { return FParameterFile; }
  const std::string& ParameterEntry() const { return FParameterEntry; }
  void SetParameterSet(const std::string& fileName, const std::string& entry) {
    FParameterFile = fileName;
    FParameterEntry = entry;
  }

  static int GetMode();
  void SetMode(int mode) override;
  static std::vector<TFractalForm*> FractalForms();
  static TFractalForm* FindFractalWindowByFile(const std::string& fileName);
  static TFractalForm* FindFractalWindowByEntry(const std::string& fileName, const std::string& entry);

  // ---- the document window
  void Duplicate() override;
  QWidget* GetToolBar() override;
  void CreateStatusPanels(TTaskStatusBar& statusBar) override;
  bool HandleShortcut(QKeyEvent* event) override;
  void ShowHelp() override;
  bool SaveDocument(int flags) override;
  std::string DocumentName() const override { return FDocument->GetTitle(); }
  std::string DocumentFileName() const override { return FFractalFileName; }
  bool DocumentModified() const override { return FDocument->IsModified(); }

  // ---- commands
  void UndoItemClick();
  // Parameter text (FractalFormParams.cpp).
  void CopyItemClick();
  void CopyFormulasItemClick();
  void PasteItemClick();
  void SaveParametersItemClick();
  // Writes the parameters into the file in place of every entry of the title, under the entry name made
  // unique among the entries that stay.
  void SaveParameters(const std::string& fileName, const std::string& entry, const std::string& title,
                      bool withFormulas);
  void RedoItemClick();
  void ZoomInItemClick();
  void ZoomOutItemClick();
  void ResetItemClick();
  void UpdateCommands() override;
  // Sizes the window to its image within the main window's client area.
  void FitToImage();

  // ---- what the display hands over
  void DisplayMouseDown(QMouseEvent* event, bool doubleClick);
  void DisplayMouseMove(QMouseEvent* event);
  void DisplayMouseUp(QMouseEvent* event);
  // True when the window used the key.
  bool DisplayKey(QKeyEvent* event, bool pressed);
  void PaintSelection(QPainter& painter);
  // A colour pick at a point of the display: false outside the image, which has no colour to give.
  bool PickColor(const QPoint& point, TPackedColor& color);

  // The tool bar, the general pop-up, the Animation menu and the auto-scroll.
  TFractalTools& Tools() const { return *FTools; }

  // Whether the program's one selection box is open in this window.
  bool SelectionActive() const override;
  uint8_t SelectionState() const;
  const TSelectionGeometry& Selection() const override;

  // The text of a status panel, for tests; empty when it does not exist.
  QString StatusText(int panel) const;
  // The status panels' texts follow the document, the mode and the mouse.
  void UpdateStatusTexts();

  // ---- the current layer, switch, full screen and the eyedropper (FractalFormView.cpp)
  // The document's active item when it is a layer.
  TLayer* CurrentLayer() const override;
  // Whether the current layer's formula names a formula to switch to.
  bool CanSwitch() const override;
  // Switches to the related formula at the location under a display point.
  void SwitchAt(const QPoint& point);
  // A gradient pop-up command (TGradientCommand) on the current layer; the dialogs of the gradient
  // module through the hooks registry.
  void GradientCommand(int command);
  // Browses for a gradient or map palette and loads it into the current layer: one undo step.
  void ReplaceGradientFromFile();
  // Shows the picture full screen until it is closed; closes it when it shows.
  void FullScreenItemClick();
  bool IsFullScreen() const { return FFullScreen != nullptr; }
  // True while the eyedropper picks and the point lies in the display.
  bool AcceptsPoint(int screenX, int screenY) override;
  // A live or final pick at a display point.
  void EyedropAt(const QPoint& point, bool final);

protected:
  void closeEvent(QCloseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  friend class TFractalDisplay;
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  // Whether the document area keeps another window active: then an activation that reaches this one is
  // the main window's coming back, not this window's turn.
  bool AnotherSubWindowIsActive();
  // The window's parts: the tool bar and menus, the display's drops, the mouse, the selection box, the
  // status panels.
  friend class TFractalTools;
  friend class TFractalDrop;
  friend class TFractalMouse;
  friend class TFractalSelection;
  friend class TFractalStatus;
  void CreateMenus();
  void DocumentChanged(TObject* sender);
  void CalculationStarted(TObject* sender);
  void CalculationEnded(TObject* sender);
  // On the window's thread once the document's calculation ended: the status, caption and commands,
  // the finish sound and the manager's notice.
  void FinishCalculation();
  void DisplayUpdated(TFractal* sender, const TRect& rect);
  void MergeProgress(TFractal* sender, int32_t percent);
  void SetDrawingState(int percent);
  void ModifiedChanged(TObject* sender);
  void TimerTick();
  void UpdateCaption();
  void ConfigurationChanged(TObject* sender);
  void ClipboardChanged(TObject*) { UpdateCommands(); }
  void EyedropperChanged(TObject*);

  void UpdateModeItems();

  std::unique_ptr<TInteractiveFractal> FDocument;
  QScrollArea* FScrollBox;
  TFractalDisplay* FDisplay;
  QTimer FTimer;
  int FTimerTicks = 0;
  std::string FFractalFileName;
  std::string FParameterFile;
  std::string FParameterEntry;
  int FLastWidth = 0;
  int FLastHeight = 0;
  std::string FLastTitle;
  bool FCalculationSeen = false;
  bool FEndPending = false;  // the calculation ended inside an update; finished once it closes
  std::atomic<long> FCalculationStarts{0};
  std::unique_ptr<TFractalSelection> FSelection;
  std::unique_ptr<TFractalMouse> FMouse;
  std::unique_ptr<TFractalStatus> FStatus;

  TFractalTools* FTools = nullptr;  // a child of the window
  std::unique_ptr<TFractalDrop> FDrop;
  std::unique_ptr<TFractalImage> FImage;
  bool FAnimateMarked = false;
  bool FCaptionFrozen = false;  // a menu is open: the caption waits for it to close
  QMenu* FSelectMenu = nullptr;
  TFullScreenForm* FFullScreen = nullptr;
  bool FCanSwitch = false;
};

// The active fractal window as the fractal window's own code and its tests need it.
TFractalForm* ActiveFractalForm();
// The fractal window behind the interface; null for null.
TFractalForm* AsFractalForm(IFractalWindow* window);

// Opens a fractal file into a window, or offers to revert the window that shows it already.
TFractalForm* OpenFractalFile(const std::string& fileName);
// Shows a new window inside the main window at the front history item's place.
void ShowFractalWindow(TFractalForm* form);
// Loads a parameter set: with bit 0 of the flags, as an untitled copy. Offers to revert a window that
// shows the entry already.
constexpr int opUntitled = 1;
TFractalForm* OpenParameterSet(const std::string& fileName, const std::string& entry, int flags);
TFractalForm* OpenParameterEntry(const std::string& fileName, const std::string& entry);
TFractalForm* OpenDefaultParameterSet();
// A new window: the default parameter set, or a chosen formula in a new document; nullptr when none.
TFractalForm* NewFractalWindow();
// A window for a new document whose first layer takes the formula entry (none when empty).
TFractalForm* CreateNewFractalWindow(const std::string& formulaFile, const std::string& formulaEntry);
void RunStartupAction();
// The load flags of a parameter set from the Fractal settings.
uint8_t ParameterLoadFlags();
// The document's parameter text as an entry named after its title (its name is returned).
std::string FractalParameterEntryText(TInteractiveFractal& document, uint8_t saveFlags, std::string& name);
// Shows the window (and the main window) and makes it the active one.
void ActivateFractalWindow(TFractalForm* form);
// "'entry' in 'file'." as the messages about a parameter set name it.
std::string EntryDescription(const std::string& fileName, const std::string& entry);
// Loads the reader's entry into the document as one undo step; the reader's warnings show afterwards.
void LoadIntoDocument(TInteractiveFractal& document, TInteractiveParReader& reader, const std::string& caption,
                      bool creditsOff);
// Installs the openers of parameter sets and new fractals, and the start-up action.
void InstallParameterSetOpeners();
// The commands of the window's menus and its selection pop-up, registered once by InstallFractalWindows.
void RegisterFractalCommands();

}  // namespace zv

#pragma once
// The gradient editor: a document window that edits one gradient through seven curves, the key
// panel, a rotation bar, inputs for the selected nodes and the comments. It edits either the current
// layer's gradient of a fractal window (which it follows as the current layer changes, and never
// frees) or a gradient of its own, opened from a gradient file, a MAP palette or made new, which it
// saves as an entry of a gradient file.
#include <QPointer>
#include <array>
#include <memory>
#include <string>

#include "ui/base/DocumentForm.h"
#include "ui/gradient/GradientControlsBar.h"
#include "ui/gradient/GradientCurves.h"
#include "ui/gradient/GradientStatus.h"
#include "ui/gradient/RollUpBar.h"

class QMimeData;
class QPlainTextEdit;
class QSlider;
class QSpinBox;
class QToolButton;

namespace zv {

class IFractalWindow;
struct TFractalNotice;

// The roll-up bars, in layout order; bit i of the bar states is set while bar i is rolled up.
constexpr int gbRGB = 0;
constexpr int gbHSL = 1;
constexpr int gbOpacity = 2;
constexpr int gbControls = 3;
constexpr int gbComments = 4;
constexpr int GradientBarCount = 5;

class TGradientForm : public TDocumentForm {
  Q_OBJECT
public:
  // A window of its own with a new default gradient titled like the windows' captions.
  TGradientForm();
  ~TGradientForm() override;

  // The window of a fractal window's current layer; the fractal window owns it.
  static TGradientForm* CreateForFractal(IFractalWindow& fractal);
  // A window of its own for the gradient.
  static TGradientForm* CreateForGradient(std::unique_ptr<TGradient> gradient);
  // The window that edits the fractal window's gradient, or null.
  static TGradientForm* FindForFractal(const IFractalWindow& fractal);
  static std::vector<TGradientForm*> GradientForms();

  TGradient* Gradient() const { return FGradient; }
  IFractalWindow* Fractal() const;
  bool BelongsToFractal() const { return FBelongsToFractal; }
  const std::string& FileName() const { return FFileName; }
  const std::string& EntryName() const { return FEntryName; }
  bool OpacityOnly() const { return FOpacityOnly; }
  TGradientCurveControl* Curve(int channel) const { return FCurves[static_cast<size_t>(channel)]; }
  TGradientKeyPanel* KeyPanel() const { return FKeyPanel; }
  QSlider* RotationTrackBar() const { return FRotationTrackBar; }
  QSpinBox* Input(int index) const { return FControls->Input(index); }
  QPlainTextEdit* CommentsMemo() const { return FCommentsMemo; }
  bool InsertMode() const;
  // The header button that rolls a bar up and down.
  QToolButton* BarHeader(int bar) const { return FBars[static_cast<size_t>(bar)]->Header(); }
  bool BarRolledUp(int bar) const;
  // Bit i set while bar i is rolled up.
  int BarStates() const;
  void SetBarStates(int states);
  // The text the window gives a panel of the main window's status bar.
  const QString& StatusText(int panel) const { return FStatus.Text(panel); }

  void SetGradient(TGradient* gradient);
  void SetOpacityOnly(bool on);
  void UpdateControls();
  void SetInsertMode(bool on);
  // The list the commands work on: the colour list when it is active, else the opacity list.
  TGradientItems* ActiveList() const;

  void CopyToClipboard(bool withColor, bool withOpacity);
  void PasteItemClick();
  // Loads an entry of a gradient file, or a MAP palette (no entry), in place of the gradient.
  void ReplaceFrom(const std::string& fileName, const std::string& entryName);
  // Reads an entry into the window's own gradient, clearing its history.
  void LoadEntry(const std::string& fileName, const std::string& entryName);
  // Select Color: the colour dialog edits the selected points live; OK is one undo step.
  void PopupSelectItemClick();
  // What a drop onto a curve would load: an entry of a gradient file, or a MAP palette (no entry).
  static bool DroppedGradient(const QMimeData* data, std::string& fileName, std::string& entryName);
  // A drop onto a curve: the dropped gradient replaces the window's.
  void DropOnCurve(const QMimeData* data);

  // ---- the document window
  void Duplicate() override;
  QWidget* GetToolBar() override { return FToolBar; }
  void AdjustToolBar() override;
  bool SaveDocument(int flags) override;
  void UpdateCommands() override { UpdateControls(); }
  void CreateStatusPanels(TTaskStatusBar& statusBar) override;
  bool HandleShortcut(QKeyEvent* event) override;
  void ShowHelp() override;
  std::string DocumentFileName() const override { return FFileName; }
  bool DocumentModified() const override { return !FBelongsToFractal && FGradient && FGradient->IsModified(); }

protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool event(QEvent* event) override;

private:
  void CreateControls();
  void CreateMenus();
  void HookGradient(bool on);
  void GradientChanged(TObject*);
  void GradientDestroyed(TObject*);
  void FollowFractal(const TFractalNotice& notice);
  void UpdateMessages();
  // The memo shows the gradient's comments when they are not what it shows already (always: in any case).
  void ShowComments(bool always);
  void InputChanged(int index, int value);
  void ShowPopup(const QPoint& global);
  void RandomizeSelectedColors();
  void ToggleEyedropper();
  void ClipboardChanged(TObject* = nullptr);
  void LeaveHistory();
  void UpdateStatus();
  void ShowColorUnderMouse(const TGradientCurveControl* curve, const QPoint* at);
  void BarToggled(int bar, bool shown);
  // A bar rolled down or up: the window's height changes by as much.
  void FitHeight(int change);
  // With every curve bar rolled up the window's height is its least (not while maximized or minimized).
  void LimitHeight();
  // Whether the window takes the key as its own; run: and runs its command.
  bool HandleKey(QKeyEvent* key, bool run);
  QAction* OwnFunctionKey(const QKeyEvent* key) const;

  TGradient* FGradient = nullptr;
  std::unique_ptr<TGradient> FOwnGradient;
  IFractalWindow* FFractal = nullptr;  // dropped on its closing notice
  bool FBelongsToFractal = false;
  std::string FFileName;
  std::string FEntryName;
  bool FOpacityOnly = false;
  bool FUpdating = false;
  // Set while the layout is restored, so that it is not written back meanwhile.
  bool FLoading = false;
  std::array<TGradientCurveControl*, CurveChannelCount> FCurves{};
  TGradientKeyPanel* FKeyPanel = nullptr;
  QSlider* FRotationTrackBar = nullptr;
  TGradientControlsBar* FControls = nullptr;
  QPlainTextEdit* FCommentsMemo = nullptr;
  // The comments the memo shows, as the gradient holds them.
  std::string FShownComments;
  QWidget* FToolBar = nullptr;
  QMenu* FPopup = nullptr;
  std::array<std::unique_ptr<TRollUpBar>, GradientBarCount> FBars;
  TGradientStatusTexts FStatus;
};

// Installs the gradient editor's openers and the fractal window's Gradient command.
void InstallGradientForms();

}  // namespace zv

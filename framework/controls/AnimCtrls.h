#pragma once
// Input controls that edit animated values: edits for real numbers and for the two parts of complex
// numbers, a combo box, a track bar, a check box and a colour selector. Each shows a key indicator
// beside it, offers the animation commands in its context menu and on Ctrl+Shift+K, and talks to the
// value only through a subject interface that the animation adapters implement. Edits and the combo
// box can also enter the eyedropper and explore modes, served by a floating two-button bar and a stop
// button inside the control.
#include <QPointer>
#include <QTimer>
#include <cstdint>
#include <string>

#include "foundation/anim/AnimGeneral.h"
#include "framework/controls/AdvColorBox.h"
#include "framework/controls/AdvCtrls.h"
#include "framework/controls/AdvMenu.h"
#include "framework/controls/AdvServices.h"
#include "framework/controls/AdvTrackBar.h"

class QPainter;
class QPalette;
class QToolButton;

namespace zv {

// Bits of IAnimationSubject::GetState.
constexpr std::uint8_t ssEnabled = 0x01;
constexpr std::uint8_t ssHasKeys = 0x02;
constexpr std::uint8_t ssAnimating = 0x04;
constexpr std::uint8_t ssKeyBefore = 0x08;
constexpr std::uint8_t ssKeyAfter = 0x10;
constexpr std::uint8_t ssBound = 0x20;
constexpr std::uint8_t ssDiffer = 0x40;

// One of the key indicator's marks, 7 by 9 pixels at the painter's origin: 0 animated, 1 a key at
// this frame, 2 animation mode.
void DrawIndicatorImage(QPainter& painter, int image, const QPalette& palette);
// The image of a value pick, 16 by 16 at the painter's origin: the eyedropper, or Explore's cross-hair.
void DrawPickImage(QPainter& painter, bool explore, const QPalette& palette);

// Eyedrop states.
constexpr std::uint8_t esNone = 0;
constexpr std::uint8_t esEyedropper = 1;
constexpr std::uint8_t esExplore = 2;

class IAnimationSubject : public IInterface {
public:
  static constexpr TGuid IID{0xA57F8BF5, 0x2431, 0x4592, {0xB7, 0xA6, 0x69, 0x5F, 0x5B, 0x39, 0xE3, 0x72}};
  virtual bool IsKeyFrame() = 0;
  virtual std::uint8_t GetState() = 0;
  virtual void GoToNextKey() = 0;
  virtual void GoToPreviousKey() = 0;
  virtual void SetKeyFrame(bool on) = 0;

protected:
  ~IAnimationSubject() = default;
};

class IAnimationScalarSubject : public IAnimationSubject {
public:
  static constexpr TGuid IID{0xDA88D6DB, 0xE3BA, 0x429D, {0x99, 0x7F, 0x0C, 0x9C, 0xEF, 0x39, 0x6C, 0xA1}};
  virtual std::string GetText() = 0;
  virtual bool IsValidText(const std::string& text) = 0;
  virtual void SetText(const std::string& text) = 0;

protected:
  ~IAnimationScalarSubject() = default;
};

class IAnimationComplexSubject : public IAnimationSubject {
public:
  static constexpr TGuid IID{0xF1CDF285, 0xCDEE, 0x49A8, {0x98, 0x68, 0x85, 0x14, 0x87, 0xF0, 0x3E, 0x7B}};
  virtual std::string GetImagText() = 0;
  virtual std::string GetRealText() = 0;
  virtual bool IsValidImagText(const std::string& text) = 0;
  virtual bool IsValidRealText(const std::string& text) = 0;
  virtual void SetImagText(const std::string& text) = 0;
  virtual void SetRealText(const std::string& text) = 0;
  virtual void SetTexts(const std::string& real, const std::string& imaginary) = 0;

protected:
  ~IAnimationComplexSubject() = default;
};

class IAnimationColorSubject : public IAnimationSubject {
public:
  static constexpr TGuid IID{0x16D6E86E, 0xD8C7, 0x4202, {0x98, 0xE9, 0x12, 0x81, 0x69, 0x3E, 0x77, 0xFC}};
  virtual void StopEyedropper() = 0;
  // A colour value: red in the low byte.
  virtual std::uint32_t GetColor() = 0;
  virtual std::int32_t GetOpacity() = 0;
  virtual void SetColor(std::uint32_t color, std::int32_t opacity) = 0;
  virtual void StartEyedropper() = 0;

protected:
  ~IAnimationColorSubject() = default;
};

class IEyedropSubject : public IInterface {
public:
  static constexpr TGuid IID{0x760C3AB8, 0xE9FD, 0x4A3E, {0xB7, 0xF5, 0xBF, 0xDA, 0x1A, 0xAE, 0x99, 0x90}};
  virtual void Stop() = 0;
  virtual void StartExplore() = 0;
  virtual void StartEyedrop() = 0;

protected:
  ~IEyedropSubject() = default;
};

enum TAnimationIndicatorPosition { ipLeft, ipRight };

// The indicator's width and its default gap to its control: a layout leaves a control's neighbour
// on the indicator's side this much room, so that the indicator covers neither of them.
constexpr int AnimationIndicatorWidth = 7;
constexpr int DefaultIndicatorSpacing = 3;
constexpr int AnimationIndicatorRoom = AnimationIndicatorWidth + DefaultIndicatorSpacing;

// What every animation-aware control answers (found on a widget with dynamic_cast).
class IAnimationControl {
public:
  virtual int GetIndicatorSpacing() const = 0;
  virtual TAnimationIndicatorPosition GetIndicatorPosition() const = 0;
  virtual TIntfRef<IAnimationSubject> GetSubject() const = 0;

protected:
  ~IAnimationControl() = default;
};

class IEyedropControl {
public:
  virtual void ToggleExplore() = 0;
  virtual void ToggleEyedropper() = 0;
  virtual bool CanEyedrop() const = 0;
  virtual std::uint8_t GetEyedropState() const = 0;
  // The subject reports its new mode here.
  virtual void SetEyedropState(std::uint8_t state) = 0;

protected:
  ~IEyedropControl() = default;
};

// The key indicator beside a control: nothing, animated (no key at this frame), a key at this frame,
// and over either the animation-mode mark.
class TAnimationIndicator : public QWidget {
  Q_OBJECT
public:
  explicit TAnimationIndicator(QWidget* control);
  // From the subject's state; without one both are cleared.
  void Update(IAnimationSubject* subject);
  bool Animating() const { return FAnimating; }
  // 0 none, 1 animated without a key at this frame, 2 key at this frame.
  std::uint8_t KeyState() const { return FKeyState; }
  int VerticalOffset() const { return FVerticalOffset; }
  void SetVerticalOffset(int offset) { FVerticalOffset = offset; }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  bool FAnimating = false;
  std::uint8_t FKeyState = 0;
  int FVerticalOffset = 0;
};

// The indicator plumbing every animation-aware control shares: it owns the indicator, keeps it beside
// the control and the subject's animation commands.
class TAnimationControlCore : public QObject {
  Q_OBJECT
public:
  explicit TAnimationControlCore(QWidget* control);
  ~TAnimationControlCore() override;

  TAnimationIndicator* Indicator() const { return FIndicator; }
  TAnimationIndicatorPosition Position() const { return FPosition; }
  void SetPosition(TAnimationIndicatorPosition position);
  int Spacing() const { return FSpacing; }
  void SetSpacing(int spacing);
  void PlaceIndicator();
  QWidget* Control() const { return FControl; }
  // Ctrl+Shift+K: toggles the key at the current frame and shows the result.
  void ToggleKey(IAnimationSubject* subject);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  QWidget* FControl;
  QPointer<TAnimationIndicator> FIndicator;
  TAnimationIndicatorPosition FPosition = ipLeft;
  int FSpacing = DefaultIndicatorSpacing;
};

// The animation-aware parts of a control, for the controls to share.
class TAnimationControlBase : public IAnimationControl {
public:
  explicit TAnimationControlBase(QWidget* control) : FCore(new TAnimationControlCore(control)) {}
  int GetIndicatorSpacing() const override { return FCore->Spacing(); }
  TAnimationIndicatorPosition GetIndicatorPosition() const override { return FCore->Position(); }
  TAnimationIndicatorPosition IndicatorPosition() const { return FCore->Position(); }
  void SetIndicatorPosition(TAnimationIndicatorPosition position) { FCore->SetPosition(position); }
  int IndicatorSpacing() const { return FCore->Spacing(); }
  void SetIndicatorSpacing(int spacing) { FCore->SetSpacing(spacing); }
  TAnimationIndicator* Indicator() const { return FCore->Indicator(); }
  TIntfRef<IAnimationSubject> GetSubject() const final { return FSubject; }

protected:
  ~TAnimationControlBase() = default;
  // Takes the subject, shows its marks on the indicator and enables the control as the subject says;
  // false without a subject.
  bool BindSubject(IAnimationSubject* subject);
  // The subject as the interface the control's SetSubject takes, the only way one is bound.
  template <class S>
  S* SubjectAs() const {
    return static_cast<S*>(FSubject.Get());
  }
  // Ctrl+Shift+K.
  void ToggleSubjectKey() { FCore->ToggleKey(FSubject.Get()); }
  TAnimationControlCore* FCore;  // a child of the control

private:
  TIntfRef<IAnimationSubject> FSubject;
};

class TEyedropPanel;
// The eyedropper or explore mode of a control and its stop button.
class TEyedropMode {
public:
  ~TEyedropMode();
  std::uint8_t State() const { return FState; }
  TEyedropPanel* Panel() const { return FPanel; }
  // A shown stop button is discarded (after the event that may be its own click); a mode gets a new one.
  void Set(QWidget* control, std::uint8_t state);
  // Asks the subject to stop the mode when it runs, else to start it.
  void Toggle(IEyedropSubject* subject, std::uint8_t mode) const;

private:
  std::uint8_t FState = esNone;
  QPointer<TEyedropPanel> FPanel;
};

// ---- edits

class TAnimationAbstractEdit : public TAdvEdit, public TAnimationControlBase {
  Q_OBJECT
public:
  explicit TAnimationAbstractEdit(QWidget* parent = nullptr);
  // Shows the subject's text again (empty without subject, or for differing values while unfocused).
  void RefreshText();
  TAdvPopupMenuHandler& GetPopupMenuHandler() override;

protected:
  virtual std::string GetSubjectText() = 0;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  // A Ctrl+Shift key the control handles itself; true when handled.
  virtual bool HandleAnimationKey(int key);
};

class TAnimationEyedropEdit : public TAnimationAbstractEdit, public IEyedropControl {
  Q_OBJECT
public:
  explicit TAnimationEyedropEdit(QWidget* parent = nullptr) : TAnimationAbstractEdit(parent) {}

  void ToggleExplore() override { FMode.Toggle(EyedropSubject().Get(), esExplore); }
  void ToggleEyedropper() override { FMode.Toggle(EyedropSubject().Get(), esEyedropper); }
  bool CanEyedrop() const override;
  std::uint8_t GetEyedropState() const override { return FMode.State(); }
  void SetEyedropState(std::uint8_t state) override { FMode.Set(this, state); }
  TEyedropPanel* StopPanel() const { return FMode.Panel(); }

protected:
  void DoInput() override;
  void focusInEvent(QFocusEvent* event) override;
  bool HandleAnimationKey(int key) override;
  TIntfRef<IEyedropSubject> EyedropSubject() const;

private:
  TEyedropMode FMode;
};

class TAnimationEdit : public TAnimationEyedropEdit {
  Q_OBJECT
public:
  explicit TAnimationEdit(QWidget* parent = nullptr) : TAnimationEyedropEdit(parent) {}
  void SetSubject(TIntfRef<IAnimationScalarSubject> subject);

protected:
  std::string GetSubjectText() override;
  void DoInput() override;
  bool DoValidate() override;

private:
  IAnimationScalarSubject* Subject() const { return SubjectAs<IAnimationScalarSubject>(); }
};

class TAnimationComplexEdit : public TAnimationEyedropEdit {
  Q_OBJECT
public:
  explicit TAnimationComplexEdit(QWidget* parent = nullptr) : TAnimationEyedropEdit(parent) {}
  virtual void SetSubject(TIntfRef<IAnimationComplexSubject> subject);
  // Ctrl+Shift+C and V: the real text, "/" and the imaginary text.
  void CopyComplex();
  void PasteComplex();

protected:
  bool HandleAnimationKey(int key) override;
  IAnimationComplexSubject* Subject() const { return SubjectAs<IAnimationComplexSubject>(); }
};

class TAnimationRealEdit : public TAnimationComplexEdit {
  Q_OBJECT
public:
  using TAnimationComplexEdit::TAnimationComplexEdit;

protected:
  std::string GetSubjectText() override;
  void DoInput() override;
  bool DoValidate() override;
};

class TAnimationImagEdit : public TAnimationComplexEdit {
  Q_OBJECT
public:
  using TAnimationComplexEdit::TAnimationComplexEdit;

protected:
  std::string GetSubjectText() override;
  void DoInput() override;
  bool DoValidate() override;
};

// ---- combo box

class TAnimationAbstractComboBox : public TAdvComboBox, public TAnimationControlBase {
  Q_OBJECT
public:
  explicit TAnimationAbstractComboBox(QWidget* parent = nullptr)
      : TAdvComboBox(parent), TAnimationControlBase(this) {}
};

// In list mode (no edit field) the item index is the value; with an edit field the text is.
class TAnimationComboBox : public TAnimationAbstractComboBox, public IEyedropControl {
  Q_OBJECT
public:
  explicit TAnimationComboBox(QWidget* parent = nullptr);
  void SetSubject(TIntfRef<IAnimationScalarSubject> subject);
  // Shows the subject's value again.
  void RefreshDisplay();
  TAdvPopupMenuHandler& GetPopupMenuHandler() override;

  void ToggleExplore() override;
  void ToggleEyedropper() override;
  bool CanEyedrop() const override;
  std::uint8_t GetEyedropState() const override { return FMode.State(); }
  void SetEyedropState(std::uint8_t state) override { FMode.Set(this, state); }
  TEyedropPanel* StopPanel() const { return FMode.Panel(); }

protected:
  void DoInput() override;
  bool DoValidate() override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

private:
  void ListChosen(int index);

  IAnimationScalarSubject* Subject() const { return SubjectAs<IAnimationScalarSubject>(); }
  TEyedropMode FMode;
};

// ---- track bar, check box, colour selector

class TAnimationTrackBar : public TAdvTrackBar, public TAnimationControlBase {
  Q_OBJECT
public:
  explicit TAnimationTrackBar(QWidget* parent = nullptr);
  void SetSubject(TIntfRef<IAnimationScalarSubject> subject);

protected:
  void DoChange() override;
  void contextMenuEvent(QContextMenuEvent* event) override;

private:
  IAnimationScalarSubject* Subject() const { return SubjectAs<IAnimationScalarSubject>(); }
};

class TAnimationCheckBox : public TAdvCheckBox, public TAnimationControlBase {
  Q_OBJECT
public:
  explicit TAnimationCheckBox(QWidget* parent = nullptr);
  void SetSubject(TIntfRef<IAnimationScalarSubject> subject);

protected:
  void nextCheckState() override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

private:
  IAnimationScalarSubject* Subject() const { return SubjectAs<IAnimationScalarSubject>(); }
};

class TAnimationColorSelector;

// What Select Color does for a selector without its own OnSelect: the program's colour dialog, which
// the tool windows install; without it the command does nothing.
class IAnimationColorDialog {
public:
  virtual ~IAnimationColorDialog() = default;
  virtual void Select(TAnimationColorSelector& selector) = 0;
};
IAnimationColorDialog& AnimationColorDialog();
// Returns the dialog it replaces; the installer keeps its object alive until it is replaced.
IAnimationColorDialog* InstallAnimationColorDialog(IAnimationColorDialog* dialog);

class TAnimationColorSelector : public TAdvCustomColorBox, public TAnimationControlBase {
  Q_OBJECT
public:
  explicit TAnimationColorSelector(QWidget* parent = nullptr);
  void SetSubject(TIntfRef<IAnimationColorSubject> subject);

  bool PreviewEnabled() const { return FPreviewEnabled; }
  void SetPreviewEnabled(bool on) { FPreviewEnabled = on; }
  // Nothing when both are unchanged; applies them (subject, then OnChange) when previews are enabled
  // or no selection runs.
  void SetColorAndOpacity(const QColor& color, int opacity);
  void DoSelect();
  // Only a selector with a subject, or a handler of its own, has anything to pick a colour for.
  bool CanEyedrop() const { return Subject() || OnEyedropper; }
  bool Eyedropping() const { return FEyedropping; }
  void SetEyedropping(bool on) { FEyedropping = on; }
  void ToggleEyedropper();
  // The clipboard text is the unsigned decimal of opacity shl 24 + colour.
  void CopyColor();
  // Takes only what Copy writes: an integer from 0 to 4294967295; anything else is ignored.
  void PasteColor();
  void Randomize();
  // Writes the shown colour and opacity to the subject, then OnChange (the colour dialog's OK).
  void Changed();

  std::function<void()> OnChange;
  std::function<void()> OnEyedropper;
  std::function<void()> OnSelect;

protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

private:
  IAnimationColorSubject* Subject() const { return SubjectAs<IAnimationColorSubject>(); }
  bool FPreviewEnabled = true;
  bool FSelecting = false;
  bool FEyedropping = false;
};

// ---- eyedropper and explore

// The stop button inside a control in eyedropper or explore mode.
class TEyedropPanel : public QWidget {
  Q_OBJECT
public:
  TEyedropPanel(QWidget* control, std::uint8_t state);
  std::uint8_t State() const { return FState; }

protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

private:
  std::uint8_t FState;
};

// The floating Explore / Eyedropper bar under the focused control.
class TEyedropBar : public QWidget {
  Q_OBJECT
public:
  TEyedropBar();
  // Moves the bar under the control's bottom-right corner; the next tick shows it while the control
  // keeps the focus and stays where it was.
  void Attach(QWidget* control);
  QWidget* Control() const { return FControl; }
  QToolButton* ExploreButton() const { return FExploreButton; }
  QToolButton* EyedropperButton() const { return FEyedropperButton; }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  void Tick();
  void Detach();
  void ButtonClicked(bool explore);

  QPointer<QWidget> FControl;
  QTimer FTimer;
  QToolButton* FExploreButton;
  QToolButton* FEyedropperButton;
};

// The one eyedrop bar, made on first use while the application exists.
TEyedropBar& EyedropBar();

// The shared context menu: animation commands, eyedropper and explore, complex and colour clipboard
// commands, then the edit items.
class TAnimationPopupMenuHandler : public TAdvPopupMenuHandler {
  Q_OBJECT
public:
  TAnimationPopupMenuHandler();
  ~TAnimationPopupMenuHandler() override;
  void Popup(QWidget* control, const QPoint& screenPoint) override;
  // Sets the items for the control, as Popup does before it opens.
  void PrepareAnimationItems(QWidget* control);
  QAction* Item(const QString& name) const;

private:
  struct TItems;
  std::unique_ptr<TItems> FItems;
};

TAnimationPopupMenuHandler& AnimationPopupMenuHandler();

}  // namespace zv

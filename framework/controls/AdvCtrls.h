#pragma once
// The program's input controls on Qt's widgets: labels, bevels, edits with a delayed input event,
// memos, buttons, check and radio buttons, list boxes and combo boxes. Each adds a few properties and
// rules to its Qt parent; containers and views are in AdvContainers and AdvViews.
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <cstdint>
#include <functional>

#include "framework/controls/AdvHelp.h"

class QStyledItemDelegate;

namespace zv {

class TAdvPopupMenuHandler;

// Edits, memos, list and combo boxes with DefaultColor take their background from the palette: Button
// when disabled (or read-only, for edits and memos), else Base.
void ApplyDefaultColor(QWidget* control, bool face);

// The DefaultColor rule of one control, applied again whenever the control's state, parent or palette
// changed. Face tells when the control shows Button.
class TDefaultColor {
public:
  TDefaultColor(QWidget* control, std::function<bool()> face);
  bool On() const { return FOn; }
  void Set(bool on);
  // Runs the control's own handling of the event, then applies the rule again when the event changed the
  // control's state, parent or palette. After any other event nothing of the control is touched: the
  // handling of a deferred delete has freed it.
  bool Handle(QEvent* event, const std::function<bool()>& handle);

private:
  QWidget* FControl;
  std::function<bool()> FFace;
  bool FOn = true;
};

// Opens the control's edit menu for a context-menu event: at the mouse, or for the keyboard at
// (4, 4) of the control.
void PopupEditMenu(QWidget* control, TAdvPopupMenuHandler& handler, const QContextMenuEvent& event);

// Handles Shift+F10, which opens the control's context menu as the menu key does.
bool HandleMenuKey(QWidget* control, QKeyEvent* event);
// After a key the control handled: a cut or copy tells the clipboard monitor.
void NotifyClipboardAfterKey(const QKeyEvent* event);

// ---- labels and bevels

enum TClipStyle { csClip, csEndEllipsis, csPathEllipsis };

// The text shortened with "..." to fit the width: at its end (before a closing part in brackets,
// which stays), or for a path in its middle so that the last component stays (separated by "/" or "\").
QString ClipLabelText(const QString& text, const QFontMetrics& metrics, int width, TClipStyle style);
// A caption as drawn: "&" marks the mnemonic and takes no room; "&&" is one "&".
QString WithoutMnemonic(const QString& caption);
// The text a label, check box or radio button shows when it is wider than the room the control gives
// it (as drawn, without its mnemonic); empty when it fits or the control shows no plain text.
QString ClippedControlText(const QWidget* control);
// Makes every label, check box and radio button of the program whose text does not fit show the whole
// text as its tool tip, unless it has a tip of its own. Part of the program's start-up.
void InstallClippedTextTips();
// Makes the mnemonic of every button of the program click it at once, so that Enter pressed right after
// it comes after the button's action (a check box or radio button checked). Part of the program's start-up.
void InstallMnemonicClicks();

class TAdvLabel : public QLabel, public TAdvHelpTextHolder, public IAdvGraphicControl {
  Q_OBJECT
public:
  explicit TAdvLabel(QWidget* parent = nullptr);
  explicit TAdvLabel(const QString& text, QWidget* parent = nullptr);

  // Hides QLabel's: applies AutoSize and keeps the accelerator of OnSetFocus in step.
  void setText(const QString& text);
  void setBuddy(QWidget* buddy);

  // With ShowAccelChar (the default) "&" marks the accelerator, else it shows as it is.
  bool ShowAccelChar() const { return FShowAccelChar; }
  void SetShowAccelChar(bool on);

  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool on);
  TClipStyle ClipStyle() const { return FClipStyle; }
  void SetClipStyle(TClipStyle style);
  std::int32_t HelpContext() const { return FHelpContext; }
  void SetHelpContext(std::int32_t context) { FHelpContext = context; }
  // Fired by the label's accelerator key (after its buddy took the focus) while the label is enabled.
  void SetOnSetFocus(std::function<void()> handler);

  std::int32_t GetHelpContext() const override { return FHelpContext; }
  // An empty caption measures one line.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

private:
  void UpdateAccelerator();

  bool FAutoSize = false;
  bool FShowAccelChar = true;
  TClipStyle FClipStyle = csClip;
  std::int32_t FHelpContext = 0;
  std::function<void()> FOnSetFocus;
  int FShortcutId = 0;
};

enum TBevelShape { bsBox, bsFrame, bsTopLine, bsBottomLine, bsLeftLine, bsRightLine, bsSpacer };
enum TBevelStyle { bsLowered, bsRaised };

// A bevel over its parent's background; a graphic control that answers no help context.
class TAdvBevel : public QWidget, public IAdvGraphicControl {
  Q_OBJECT
public:
  explicit TAdvBevel(QWidget* parent = nullptr);

  TBevelShape Shape() const { return FShape; }
  void SetShape(TBevelShape shape);
  TBevelStyle Style() const { return FStyle; }
  void SetStyle(TBevelStyle style);
  std::int32_t GetHelpContext() const override { return 0; }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  TBevelShape FShape = bsBox;
  TBevelStyle FStyle = bsLowered;
};

// ---- delayed input

// The delayed input event of edits and combo boxes. Typing schedules an input on one timer shared by
// every such control, so at most one input is pending; Enter and leaving the control commit.
class TAdvInputControl {
public:
  TAdvInputControl(const TAdvInputControl&) = delete;
  TAdvInputControl& operator=(const TAdvInputControl&) = delete;

  // Milliseconds from the last change to the input; 0 gives an input on every change, below 0 input
  // only on Enter, on leaving and (combo boxes) on a choice from the list.
  int Delay() const { return FDelay; }
  void SetDelay(int delay) { FDelay = delay; }
  QString LastInputText() const { return FLastInputText; }
  // Sets the text without scheduling an input; it becomes the last input text.
  void SetTextQuiet(const QString& text);
  // Records the text as the last input text and fires the input event.
  void Input();
  // Puts the last input text back when the text fails validation, then Input.
  void Commit();
  // True while this control's input is pending on the shared timer.
  bool InputPending() const;
  // The input pending on the shared timer, now, as the timer would send it: before the control's values
  // stop being the ones it edits.
  static void SendPendingInput();

  std::function<void()> OnInput;
  std::function<void(bool& isValid)> OnValidate;

  virtual TAdvPopupMenuHandler& GetPopupMenuHandler();

protected:
  TAdvInputControl() = default;
  virtual ~TAdvInputControl();

  virtual void DoInput();
  virtual bool DoValidate();
  virtual QString InputText() const = 0;
  virtual void SetInputText(const QString& text) = 0;
  virtual bool HasInputFocus() const = 0;
  // Whether the timer's input asks for validation first (edits do, combo boxes don't).
  virtual bool ValidatesTimedInput() const { return true; }

  // A change of the text; byProgram when the program set it rather than the user typing.
  void TextChanged(bool byProgram);
  // Leaving the control (not for a menu or another window): commits a changed text.
  void FocusLost(Qt::FocusReason reason);
  void StopInputTimer();

private:
  static void InputTimerFired();
  int FDelay = 500;
  QString FLastInputText;
  bool FQuiet = false;
};

// ---- edits and memos

class TAdvEdit : public QLineEdit, public TAdvInputControl, public TAdvHelpTextHolder {
  Q_OBJECT
public:
  explicit TAdvEdit(QWidget* parent = nullptr);

  bool DefaultColor() const { return FDefaultColor.On(); }
  void SetDefaultColor(bool on) { FDefaultColor.Set(on); }

protected:
  QString InputText() const override { return text(); }
  void SetInputText(const QString& value) override { setText(value); }
  bool HasInputFocus() const override { return hasFocus(); }

  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

private:
  TDefaultColor FDefaultColor;
  bool FTyped = false;
};

class TAdvMemo : public QPlainTextEdit {
  Q_OBJECT
public:
  explicit TAdvMemo(QWidget* parent = nullptr);

  bool DefaultColor() const { return FDefaultColor.On(); }
  void SetDefaultColor(bool on) { FDefaultColor.Set(on); }

protected:
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

private:
  TDefaultColor FDefaultColor;
};

// ---- buttons

class TAdvButton : public QPushButton {
  Q_OBJECT
public:
  explicit TAdvButton(QWidget* parent = nullptr);
  explicit TAdvButton(const QString& text, QWidget* parent = nullptr);

  // False: Enter never presses the button as a dialog's default button.
  bool UseDialogKeys() const { return FUseDialogKeys; }
  void SetUseDialogKeys(bool on);
  // Hides QPushButton's: refused while the button takes no dialog keys.
  void setDefault(bool on);

protected:
  bool event(QEvent* event) override;

private:
  bool FUseDialogKeys = true;
};

class TAdvCheckBox : public QCheckBox, public TAdvHelpTextHolder {
  Q_OBJECT
public:
  explicit TAdvCheckBox(QWidget* parent = nullptr) : QCheckBox(parent) {}
  explicit TAdvCheckBox(const QString& text, QWidget* parent = nullptr) : QCheckBox(text, parent) {}

protected:
  bool event(QEvent* event) override;

private:
};

class TAdvRadioButton : public QRadioButton, public TAdvHelpTextHolder {
  Q_OBJECT
public:
  explicit TAdvRadioButton(QWidget* parent = nullptr) : QRadioButton(parent) {}
  explicit TAdvRadioButton(const QString& text, QWidget* parent = nullptr) : QRadioButton(text, parent) {}

protected:
  bool event(QEvent* event) override;

private:
};

// ---- lists

class TAdvListBox : public QListWidget {
  Q_OBJECT
public:
  explicit TAdvListBox(QWidget* parent = nullptr);

  bool DefaultColor() const { return FDefaultColor.On(); }
  void SetDefaultColor(bool on) { FDefaultColor.Set(on); }
  // Asked before a left press reaches the list; a refusal swallows the press.
  std::function<void(Qt::KeyboardModifiers modifiers, int x, int y, bool& allowed)> OnMouseAllow;

protected:
  virtual bool DoMouseAllow(Qt::KeyboardModifiers modifiers, int x, int y);
  bool event(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

private:
  TDefaultColor FDefaultColor;
};

// Makes the box editable as QComboBox::setEditable(true) does, but leaves its drop-down list window to be
// made when the list first drops down.
void GiveEditField(QComboBox& box);

class TAdvComboBox : public QComboBox, public TAdvInputControl, public TAdvHelpTextHolder {
  Q_OBJECT
public:
  explicit TAdvComboBox(QWidget* parent = nullptr);

  // Hide QComboBox's: an edit field of the combo box never completes or inserts on Enter.
  void setEditable(bool editable);
  void setLineEdit(QLineEdit* edit);

  bool DefaultColor() const { return FDefaultColor.On(); }
  void SetDefaultColor(bool on) { FDefaultColor.Set(on); }

  // Owner-drawn list items of ItemHeight pixels, drawn by OnDrawItem; inList tells the drop-down list
  // from the selection field of a combo box without an edit field.
  bool DropDownOwnerDraw() const { return FDropDownOwnerDraw; }
  void SetDropDownOwnerDraw(bool on);
  int ItemHeight() const { return FItemHeight; }
  void SetItemHeight(int height);
  std::function<void(QPainter& painter, const QRect& rect, int index, QStyle::State state, bool inList)> OnDrawItem;

  // When the drop-down list closes: the text becomes the chosen item's (empty without one).
  std::function<void()> OnClose;
  // A left press, before the combo box handles it.
  std::function<void()> OnDroppingDown;

  void hidePopup() override;

protected:
  QString InputText() const override { return currentText(); }
  void SetInputText(const QString& value) override;
  bool HasInputFocus() const override;
  bool ValidatesTimedInput() const override { return false; }

  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

private:
  void AttachLineEdit();
  void ListChosen();

  TDefaultColor FDefaultColor;
  bool FDropDownOwnerDraw = false;
  int FItemHeight = 16;
  bool FTyped = false;
  QStyledItemDelegate* FDefaultDelegate = nullptr;
};

}  // namespace zv

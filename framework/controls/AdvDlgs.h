#pragma once
// The program's message box, built at run time from a text, a dialog type and a button set, and the
// modeless find and replace dialogs, which remember where the user left them.
#include <QDialog>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

#include "framework/AdvMessageHook.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace zv {

class TMessageForm : public QDialog {
  Q_OBJECT
public:
  explicit TMessageForm(QWidget* parent = nullptr);

  std::int32_t HelpContext() const { return FHelpContext; }
  void SetHelpContext(std::int32_t context) { FHelpContext = context; }
  QString HelpFile() const { return FHelpFile; }
  void SetHelpFile(const QString& file) { FHelpFile = file; }
  // The buttons that answer Enter and Escape, or nullptr.
  QPushButton* DefaultButton() const { return FDefaultButton; }
  QPushButton* CancelButton() const { return FCancelButton; }

protected:
  void keyPressEvent(QKeyEvent* event) override;
  // Closing by the close box answers mrCancel, whatever the buttons.
  void reject() override;

private:
  void ShowHelpClick();

  std::int32_t FHelpContext = 0;
  QString FHelpFile;
  QPushButton* FDefaultButton = nullptr;
  QPushButton* FCancelButton = nullptr;
  friend std::unique_ptr<TMessageForm> CreateAdvMessageDialog(const QString&, TMsgDlgType, TMsgDlgButtons);
};

// The built, unshown box; the caller owns it.
std::unique_ptr<TMessageForm> CreateAdvMessageDialog(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons);
// Shows the box modally and returns the modal result; left or top below 0 centres it on the screen.
int ShowAdvMessageDialog(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons, std::int32_t helpContext,
                         int left = -1, int top = -1, const QString& helpFile = QString());
// Makes AdvMessageDlg of the Qt-free libraries show this box: modal on the GUI thread; asked for on
// another thread, the box is queued to the GUI thread and the caller gets the answer of Escape at
// once, since a worker never waits on the GUI thread. Part of the program's start-up.
void InstallQtMessageDialogHook();

// The application's help event: command and data as the help requests carry them (1 help on a context,
// 8 context popup, 0x401 text popup, 0x402 a page of the help folder, data the address of its
// zero-terminated path). The program's start-up function installs the help viewer; without it no
// request is handled.
constexpr std::uint16_t HELP_CONTEXT = 1;
constexpr std::uint16_t HELP_CONTEXTPOPUP = 8;
constexpr std::uint16_t HELP_TEXTPOPUP = 0x401;
constexpr std::uint16_t HELP_TOPIC = 0x402;
class IApplicationHelp {
public:
  virtual ~IApplicationHelp() = default;
  // True when the request was handled.
  virtual bool ApplicationHelp(std::uint16_t command, std::intptr_t data) = 0;
};
IApplicationHelp& ApplicationHelpEvent();
// Returns the help it replaces (nullptr: no help).
IApplicationHelp* InstallApplicationHelp(IApplicationHelp* help);
// Passes a help request to the help event; a failure is shown to the user, never raised.
bool ApplicationHelpCommand(std::uint16_t command, std::intptr_t data);

// The application's exception handler for failures inside event handlers, which must not leave the
// Qt event loop: shows the message in the message box (a silent abort shows nothing).
void ShowHandlerException(const std::exception& error);
// Runs an event handler under ShowHandlerException.
template <class F>
void RunHandler(F&& handler) {
  try {
    handler();
  } catch (const std::exception& error) {
    ShowHandlerException(error);
  }
}

// Find options, as the find and replace dialogs keep them.
enum TFindOption : std::uint8_t {
  frDown, frFindNext, frHideMatchCase, frHideWholeWord, frHideUpDown, frMatchCase, frDisableMatchCase,
  frDisableUpDown, frDisableWholeWord, frReplace, frReplaceAll, frWholeWord, frShowHelp
};
using TFindOptions = std::uint16_t;
constexpr TFindOptions FindOption(TFindOption o) { return static_cast<TFindOptions>(1u << o); }
constexpr bool HasFindOption(TFindOptions set, TFindOption o) { return (set >> o) & 1u; }

class TFindDialogWindow;

class TAdvFindDialog : public QObject {
  Q_OBJECT
public:
  explicit TAdvFindDialog(QObject* parent = nullptr);
  ~TAdvFindDialog() override;

  // Opens the dialog (or brings the open one to the front); true when it is open afterwards.
  bool Execute();
  bool IsOpen() const { return !FWindow.isNull(); }
  void CloseDialog();

  QString FindText() const { return FFindText; }
  void SetFindText(const QString& text);  // at most 255 characters are kept
  TFindOptions Options() const { return FOptions; }
  void SetOptions(TFindOptions options);
  std::int32_t HelpContext() const { return FHelpContext; }
  void SetHelpContext(std::int32_t context) { FHelpContext = context; }

  // The open window's top-left corner, else the stored position ((-1, -1) when never set).
  QPoint GetPosition() const;
  void SetPosition(const QPoint& position);
  int GetLeft() const { return GetPosition().x(); }
  int GetTop() const { return GetPosition().y(); }
  // The open dialog window, for tests and for placing other windows beside it.
  QDialog* Window() const;

  // OnClose comes when the window closes, however it closes. A handler that raises is shown in the
  // message box and never leaves the dialog.
  std::function<void()> OnFind, OnShow, OnClose;

protected:
  virtual bool IsReplaceDialog() const { return false; }
  virtual void DoFind();
  virtual void DoReplace() {}
  void DoShow();
  void DoClose();

  QString FFindText, FReplaceText;

private:
  friend class TFindDialogWindow;
  void WindowClosed(const QPoint& position);

  TFindOptions FOptions = FindOption(frDown);
  std::int32_t FHelpContext = 0;
  QPoint FPosition{-1, -1};
  // Guarded: the window is a child of another window, which may go first and take it along.
  QPointer<TFindDialogWindow> FWindow;
};

class TAdvReplaceDialog : public TAdvFindDialog {
  Q_OBJECT
public:
  explicit TAdvReplaceDialog(QObject* parent = nullptr) : TAdvFindDialog(parent) {}

  QString ReplaceText() const { return FReplaceText; }
  void SetReplaceText(const QString& text);  // at most 255 characters are kept

  // Replace and Replace All; Options tells which.
  std::function<void()> OnReplace;

protected:
  bool IsReplaceDialog() const override { return true; }
  void DoReplace() override;
};

}  // namespace zv

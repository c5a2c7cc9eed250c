#pragma once
// The Qt side of what the core asks of the GUI: message boxes, cursors, fonts, posting to windows.
#include <QEvent>
#include <QObject>
#include <QWidget>

#include "foundation/GuiHooks.h"

namespace zv {

// A message posted to a window through PostToWindow; the window handles it in its event().
class TPostedMessageEvent : public QEvent {
public:
  static QEvent::Type EventType();
  TPostedMessageEvent(uint32_t message, intptr_t wParam, intptr_t lParam)
      : QEvent(EventType()), Message(message), WParam(wParam), LParam(lParam) {}
  const uint32_t Message;
  const intptr_t WParam;
  const intptr_t LParam;
};

// The handles the core holds of our widgets, and the widgets back.
inline TFormHandle FormHandle(QWidget* form) { return TFormHandle(static_cast<void*>(form)); }
inline QWidget* FormOf(TFormHandle form) { return static_cast<QWidget*>(form.Get()); }
inline TPostTarget PostTarget(QObject* window) { return TPostTarget(static_cast<void*>(window)); }
inline QObject* PostTargetOf(TPostTarget window) { return static_cast<QObject*>(window.Get()); }

// Every concern of the core's GUI hooks, answered by Qt.
class TQtGuiHooks final : public IGuiErrorReports, public IGuiDesktop, public IGuiFonts, public IGuiWindows {
public:
  void ShowErrorBox(const std::string& caption, const std::string& text) override;
  void ShowExceptionReport(const std::string& className, const std::string& message) override;
  int GetScreenCursor() override;
  void SetScreenCursor(int cursor) override;
  bool IsFontInstalled(const std::string& family) override;
  int MeasureReferenceTextHeight() override;
  int MeasureTextWidth(const std::string& text) override;
  void ApplyUiFont(TFormHandle form) override;
  // The message arrives as a TPostedMessageEvent.
  bool PostToWindow(TPostTarget window, uint32_t message, intptr_t wParam, intptr_t lParam) override;
  TPoint GetCursorPosition() override;
  bool IsCtrlDown() override;
  bool IsDragFullWindows() override { return true; }
  int ScreenColorDepth() override;
  bool ThemesEnabled() override { return true; }
  std::vector<std::string> OpenFormCaptions() override;
  std::string BrowseForFolder(TFormHandle owner, const std::string& caption, const std::string& initialFolder) override;

private:
  int FCursor = crDefault;
};

// Installs the Qt hooks for the life of the program (call once the QApplication exists), marks the
// calling thread as the main thread, picks the interface font again and lets the configuration keep
// window layouts.
void InstallQtGuiHooks();

// The start-up function of the Qt programs, called once the QApplication exists: installs every hook
// that the Qt-free libraries call (the screen, the message box, the settings reporter, the
// configuration's answers to the entry files), marks the calling thread as the main thread and registers
// the commands of the controls' own menus, before the program's first window.
void InstallProgramHooks();

// The settings store's problems (a damaged file set aside, a save refused or failed) go to standard error
// at once and, while the window handed over here lives, to the user in a warning box. The box comes from
// the event loop, never from inside the store's save; problems reported before the window (those of the
// first read at start-up) come together once it is handed over, and after it is gone (at exit) only
// standard error has them.
void ShowSettingsProblems(QWidget& window);

}  // namespace zv

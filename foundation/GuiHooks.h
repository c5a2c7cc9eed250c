#pragma once
// What the core asks of the GUI, one hook per concern: error boxes, the desktop's state, fonts and
// windows. The Qt layer installs all four at start-up; until then (and in tests and the test driver)
// the screenless answers below hold. A test installs only the concern it records.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Geometry.h"

namespace zv {

// Cursor identifiers the core uses; the GUI maps them to its own cursors.
constexpr int crDefault = 0;
constexpr int crHourGlass = -11;

// A GUI object the core holds without knowing its class. Only the GUI layer makes one from its own
// pointer and takes that pointer out again (FormHandle and PostTarget in GuiHooksQt.h), so a handle
// of one kind cannot stand for another.
template <class TKind>
class TGuiHandle {
public:
  constexpr TGuiHandle() = default;
  constexpr TGuiHandle(std::nullptr_t) {}
  explicit constexpr TGuiHandle(void* object) : FObject(object) {}
  void* Get() const { return FObject; }
  explicit operator bool() const { return FObject != nullptr; }

private:
  void* FObject = nullptr;
};
// A form: a top-level window or a dialog.
using TFormHandle = TGuiHandle<struct TFormHandleKind>;
// An object that takes posted messages.
using TPostTarget = TGuiHandle<struct TPostTargetKind>;

// Error boxes and crash reports; from any thread.
class IGuiErrorReports {
public:
  virtual ~IGuiErrorReports() = default;
  // A task-modal error box with a caption (thread errors).
  virtual void ShowErrorBox(const std::string& caption, const std::string& text) = 0;
  // The crash reporter's report of an exception; must not raise.
  virtual void ShowExceptionReport(const std::string& className, const std::string& message) = 0;
};

// The screen cursor, the input state and the desktop's properties.
class IGuiDesktop {
public:
  virtual ~IGuiDesktop() = default;
  // The screen cursor, for the wait-cursor stack (main thread only).
  virtual int GetScreenCursor() = 0;
  virtual void SetScreenCursor(int cursor) = 0;
  virtual TPoint GetCursorPosition() = 0;
  virtual bool IsCtrlDown() = 0;
  virtual bool IsDragFullWindows() = 0;
  virtual int ScreenColorDepth() = 0;
  virtual bool ThemesEnabled() = 0;
};

// Fonts: whether a family is installed; the pixel height of "0" in the reference font at the
// screen's resolution (13 at 96 pixels per inch); the pixel width of a text in the system font.
class IGuiFonts {
public:
  virtual ~IGuiFonts() = default;
  virtual bool IsFontInstalled(const std::string& family) = 0;
  virtual int MeasureReferenceTextHeight() = 0;
  virtual int MeasureTextWidth(const std::string& text) = 0;
  // Gives a form the interface font: the controls that share the form's font name and size take
  // UiFont's name and size, the form takes UiFont, and its size constraints pass through
  // ScaleForDpi. The GUI does this over its widgets; without a GUI there is no form.
  virtual void ApplyUiFont(TFormHandle form) = 0;
};

// Windows: posting to them, their captions, the folder-browse dialog.
class IGuiWindows {
public:
  virtual ~IGuiWindows() = default;
  // Posts a message to a window from any thread; false when the window does not exist.
  virtual bool PostToWindow(TPostTarget window, uint32_t message, intptr_t wParam, intptr_t lParam) = 0;
  // The captions of the open forms (for unique captions).
  virtual std::vector<std::string> OpenFormCaptions() = 0;
  // The folder-browse dialog opened at the initial folder: the chosen folder, empty when cancelled
  // (and always empty off the main thread, where nobody can answer).
  virtual std::string BrowseForFolder(TFormHandle owner, const std::string& caption,
                                      const std::string& initialFolder) = 0;
};

// The answers without a screen: boxes go to standard error, fonts have fixed sizes, no window
// exists. Tests derive from them to record one call.
class TConsoleErrorReports : public IGuiErrorReports {
public:
  void ShowErrorBox(const std::string& caption, const std::string& text) override;
  void ShowExceptionReport(const std::string& className, const std::string& message) override;
};

class TScreenlessDesktop : public IGuiDesktop {
public:
  int GetScreenCursor() override { return FCursor; }
  void SetScreenCursor(int cursor) override { FCursor = cursor; }
  TPoint GetCursorPosition() override { return {}; }
  bool IsCtrlDown() override { return false; }
  bool IsDragFullWindows() override { return true; }
  int ScreenColorDepth() override { return 24; }
  bool ThemesEnabled() override { return true; }

private:
  int FCursor = crDefault;
};

class TScreenlessFonts : public IGuiFonts {
public:
  bool IsFontInstalled(const std::string&) override { return false; }
  int MeasureReferenceTextHeight() override { return 13; }
  int MeasureTextWidth(const std::string& text) override { return 7 * static_cast<int>(text.size()); }
  void ApplyUiFont(TFormHandle) override {}
};

class TScreenlessWindows : public IGuiWindows {
public:
  bool PostToWindow(TPostTarget, uint32_t, intptr_t, intptr_t) override { return false; }
  std::vector<std::string> OpenFormCaptions() override { return {}; }
  std::string BrowseForFolder(TFormHandle, const std::string&, const std::string&) override { return {}; }
};

// The installed hooks of each concern, else the answers above. Each InstallXxx returns the hooks
// it replaces.
IGuiErrorReports& GuiErrorReports();
IGuiErrorReports* InstallGuiErrorReports(IGuiErrorReports* hooks);
IGuiDesktop& GuiDesktop();
IGuiDesktop* InstallGuiDesktop(IGuiDesktop* hooks);
IGuiFonts& GuiFonts();
IGuiFonts* InstallGuiFonts(IGuiFonts* hooks);
IGuiWindows& GuiWindows();
IGuiWindows* InstallGuiWindows(IGuiWindows* hooks);
// Counts installations of font hooks, so values measured through them know when to measure again.
uint32_t GuiFontsGeneration();

// The main thread is the process's first thread, unless the GUI names its own.
bool IsMainThread();
void SetMainThread();

}  // namespace zv

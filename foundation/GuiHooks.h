#pragma once
// What the core asks of the GUI. The Qt layer installs its hooks at start-up; until then (and in
// tests and the test driver) TGuiHooks answers without a screen.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Geometry.h"

namespace zv {

// Cursor identifiers the core uses; the GUI maps them to its own cursors.
constexpr int crDefault = 0;
constexpr int crHourGlass = -11;

class IGuiHooks {
public:
  virtual ~IGuiHooks() = default;

  // A task-modal error box with a caption (thread errors); from any thread.
  virtual void ShowErrorBox(const std::string& caption, const std::string& text) = 0;
  // The crash reporter's report of an exception; from any thread; must not raise.
  virtual void ShowExceptionReport(const std::string& className, const std::string& message) = 0;
  // The screen cursor, for the wait-cursor stack (main thread only).
  virtual int GetScreenCursor() = 0;
  virtual void SetScreenCursor(int cursor) = 0;
  // Fonts: whether a family is installed; the pixel height of "0" in the reference font at the
  // screen's resolution (13 at 96 pixels per inch); the pixel width of a text in the system font.
  virtual bool IsFontInstalled(const std::string& family) = 0;
  virtual int MeasureReferenceTextHeight() = 0;
  virtual int MeasureTextWidth(const std::string& text) = 0;
  // Gives a form the interface font: the controls that share the form's font name and size take
  // UiFont's name and size, the form takes UiFont, and its size constraints pass through
  // ScaleForDpi. The GUI does this over its widgets; without a GUI there is no form.
  virtual void ApplyUiFont(void* form) = 0;
  // Posts a message to a window from any thread; false when the window does not exist.
  virtual bool PostToWindow(void* window, uint32_t message, intptr_t wParam, intptr_t lParam) = 0;
  // Input state and desktop properties.
  virtual TPoint GetCursorPosition() = 0;
  virtual bool IsCtrlDown() = 0;
  virtual bool IsDragFullWindows() = 0;
  virtual int ScreenColorDepth() = 0;
  virtual bool ThemesEnabled() = 0;
  // The captions of the open forms (for unique captions).
  virtual std::vector<std::string> OpenFormCaptions() = 0;
  // The folder-browse dialog opened at the initial folder: the chosen folder, empty when cancelled
  // (and always empty off the main thread, where nobody can answer).
  virtual std::string BrowseForFolder(void* owner, const std::string& caption, const std::string& initialFolder) = 0;

protected:
  IGuiHooks() = default;
  IGuiHooks(const IGuiHooks&) = default;
  IGuiHooks& operator=(const IGuiHooks&) = default;
};

// The answers without a screen: boxes go to standard error, fonts have fixed sizes. Tests derive
// from it to record one call.
class TGuiHooks : public IGuiHooks {
public:
  void ShowErrorBox(const std::string& caption, const std::string& text) override;
  void ShowExceptionReport(const std::string& className, const std::string& message) override;
  int GetScreenCursor() override { return FCursor; }
  void SetScreenCursor(int cursor) override { FCursor = cursor; }
  bool IsFontInstalled(const std::string&) override { return false; }
  int MeasureReferenceTextHeight() override { return 13; }
  int MeasureTextWidth(const std::string& text) override { return 7 * static_cast<int>(text.size()); }
  void ApplyUiFont(void*) override {}
  bool PostToWindow(void*, uint32_t, intptr_t, intptr_t) override { return false; }
  TPoint GetCursorPosition() override { return {}; }
  bool IsCtrlDown() override { return false; }
  bool IsDragFullWindows() override { return true; }
  int ScreenColorDepth() override { return 24; }
  bool ThemesEnabled() override { return true; }
  std::vector<std::string> OpenFormCaptions() override { return {}; }
  std::string BrowseForFolder(void*, const std::string&, const std::string&) override { return {}; }

private:
  int FCursor = crDefault;
};

// The installed hooks, else a TGuiHooks. InstallGuiHooks returns the hooks it replaces.
IGuiHooks& GuiHooks();
IGuiHooks* InstallGuiHooks(IGuiHooks* hooks);
// Counts installations, so values measured through the hooks know when to measure again.
uint32_t GuiHooksGeneration();

// The main thread is the process's first thread, unless the GUI names its own.
bool IsMainThread();
void SetMainThread();

}  // namespace zv

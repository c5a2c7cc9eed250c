#pragma once
// What the core asks of the GUI. The Qt layer installs its hooks at start-up; until then (and in
// tests and the test driver) the defaults here answer without a screen.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Geometry.h"

namespace zv {

// Cursor identifiers the core uses; the GUI maps them to its own cursors.
constexpr int crDefault = 0;
constexpr int crHourGlass = -11;

class TGuiHooks {
public:
  virtual ~TGuiHooks() = default;

  // A task-modal error box with a caption (thread errors).
  virtual void ShowErrorBox(const std::string& caption, const std::string& text);
  // The crash reporter's report of an exception; must not raise.
  virtual void ShowExceptionReport(const std::string& className, const std::string& message);
  // The screen cursor, for the wait-cursor stack (main thread only).
  virtual int GetScreenCursor() { return FCursor; }
  virtual void SetScreenCursor(int cursor) { FCursor = cursor; }
  // Fonts: whether a family is installed; the pixel height of "0" in the reference font at the
  // screen's resolution (13 at 96 pixels per inch); the pixel width of a text in the system font.
  virtual bool IsFontInstalled(const std::string&) { return false; }
  virtual int MeasureReferenceTextHeight() { return 13; }
  virtual int MeasureTextWidth(const std::string& text) { return 7 * static_cast<int>(text.size()); }
  // Gives a form the interface font: the controls that share the form's font name and size take
  // UiFont's name and size, the form takes UiFont, and its size constraints pass through
  // ScaleForDpi. The GUI does this over its widgets; without a GUI there is no form.
  virtual void ApplyUiFont(void*) {}
  // Posts a message to a window; false when the window does not exist.
  virtual bool PostToWindow(void*, uint32_t, intptr_t, intptr_t) { return false; }
  // Input state and desktop properties.
  virtual TPoint GetCursorPosition() { return {}; }
  virtual bool IsCtrlDown() { return false; }
  virtual bool IsDragFullWindows() { return true; }
  virtual int ScreenColorDepth() { return 24; }
  virtual bool ThemesEnabled() { return true; }
  // The captions of the open forms (for unique captions).
  virtual std::vector<std::string> OpenFormCaptions() { return {}; }
  // The folder-browse dialog opened at the initial folder: the chosen folder, empty when cancelled.
  virtual std::string BrowseForFolder(void*, const std::string&, const std::string&) { return {}; }

private:
  int FCursor = crDefault;
};

// The installed hooks (the defaults when none are installed). Install on the main thread before
// other threads start; the caller keeps the object alive until it installs nullptr.
TGuiHooks& GuiHooks();
void InstallGuiHooks(TGuiHooks* hooks);
// Counts installations, so values measured through the hooks know when to measure again.
uint32_t GuiHooksGeneration();

// The main thread is the one that ran static initialisation, unless the GUI says otherwise.
bool IsMainThread();
void SetMainThread();

}  // namespace zv

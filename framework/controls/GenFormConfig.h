#pragma once
// Window layouts in the settings: the position, size and maximized state of a form together with the
// form's own extra settings (key "Forms\<name>"), and the arrangement of a dock bar's tool panels (key
// "Tools"). The configuration manager asks for an adapter through its layout hook and runs its load or
// save; both run the same settings routine, so reading and writing name the same keys.
#include <QMargins>
#include <QRect>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <vector>

#include "framework/GenSetup.h"

namespace zv {

class TAdvDockBar;
class TToolPanel;

// A form that keeps settings of its own beside its placement (splitter positions, column widths, the
// options of a dialog) implements this.
class IFormSettings {
public:
  virtual void SerializeSettings(TStructuredSerializer& serializer) = 0;

protected:
  ~IFormSettings() = default;
};

class TFormAdapter : public IFormLayoutAdapter {
public:
  explicit TFormAdapter(QWidget* form) : FForm(form) {}
  // The form's own settings first, then the interface font and the placement.
  void Load(TStructuredSerializer& serializer) override;
  // The placement, then the form's own settings.
  void Save(TStructuredSerializer& serializer) override;
  // "Left" and "Top" (by default centred on the form's monitor); for a sizeable form also "Width",
  // "Height" and "Maximized". A restored rectangle is fitted, with its frame, wholly onto one of the
  // monitors attached now; one stored on a larger monitor is made smaller.
  void SerializePlacement(TStructuredSerializer& serializer);

private:
  QWidget* FForm;  // not owned
};

class TDockBarAdapter : public IFormLayoutAdapter {
public:
  explicit TDockBarAdapter(TAdvDockBar* dockBar) : FDockBar(dockBar) {}
  void Load(TStructuredSerializer& serializer) override { SerializePanels(serializer); }
  void Save(TStructuredSerializer& serializer) override { SerializePanels(serializer); }
  // One subkey per panel, named by its tool window's class; then the panels are put in their stored
  // order, and the bar takes its "Width" and "ScrollPos".
  void SerializePanels(TStructuredSerializer& serializer);

private:
  void SerializeToolPanel(TStructuredSerializer& serializer, TToolPanel& panel);

  TAdvDockBar* FDockBar;  // not owned
  std::vector<std::int32_t> FPositions;  // the stored "Index" of each panel, by its number
  int FPanelNumber = 0;
};

std::unique_ptr<IFormLayoutAdapter> CreateFormAdapter(QWidget* form);
std::unique_ptr<IFormLayoutAdapter> CreateDockBarAdapter(TAdvDockBar* dockBar);

// The monitors windows are fitted onto: each screen's area for windows.
std::vector<QRect> MonitorRects();
// The frame the window manager puts around a top-level window: its own once it has been framed, else
// that of another framed window of the program that is not maximized, else a title bar and border as
// most managers draw them. None for a frameless window.
QMargins WindowFrameMargins(const QWidget* form);
// A top-level window's frame on the screen: its contents' rectangle with WindowFrameMargins around it.
// Qt's own frame geometry keeps the margins it read while the window manager was still framing the
// window (none) until the window is next configured, which may be never.
QRect WindowFrameRect(const QWidget* form);
// Makes a window that is about to show lie wholly inside the area it opens in: a top-level window with
// its frame inside a monitor's area for windows, a document window inside its document area; a window
// too large for it is made smaller. Maximized, minimized and full-screen windows are left alone.
void FitWindowToArea(QWidget* form);
// Shows a minimized or hidden window again in the state it had before: a maximized one stays maximized.
void ShowRestored(QWidget* form);
// Fits every window of the program as it shows (FitWindowToArea), whoever sized or placed it.
void InstallWindowFitter();
// The name a tool window's panel is stored under: its class name without the namespace.
QString ToolFormClassName(const TToolPanel& panel);

// Installs the layout hook of the configuration manager; Qt's start-up function calls it.
void InstallQtFormLayoutHook();

}  // namespace zv

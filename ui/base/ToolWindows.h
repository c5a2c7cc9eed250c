#pragma once
// The tool windows of the dock bar, each registered once: its class (whose name keys the stored dock
// layout, and whose factory makes the window again each time it docks or floats), its title and
// whether it starts collapsed. The main window's dock bar, its Tool Windows submenu and the dock
// bar's pop-up all read this list. A window not built yet is registered as a stand-in under the class
// name the real one will take, so a layout stored now fits the real window later.
//
// TDocumentToolForm is the base of a tool window that follows the active fractal window: it
// subscribes to the fractal manager while it exists, keeps the window the manager's notices name as
// active (dropping it on the notice that none is), and keeps what must outlive it in a state object
// the registry holds.
#include <QString>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/controls/AdvBars.h"
#include "framework/controls/AdvToolForms.h"
#include "framework/controls/AdvToolPanel.h"
#include "ui/base/FractalManager.h"

namespace zv {

// What a tool window keeps across its re-creations.
class TToolWindowState {
public:
  virtual ~TToolWindowState() = default;
};

// The class name without its namespace, as the stored layout names it.
std::string ToolClassName(const TToolFormClass& formClass);

struct TToolWindowInfo {
  const TToolFormClass* FormClass;
  QString Title;
  bool Collapsed = false;  // by default, before a stored layout says otherwise
  // The name the dock order and other window families find the window by ("RenderList").
  std::string Id{};
  std::string ClassName() const { return ToolClassName(*FormClass); }
};

class TToolWindowRegistry {
public:
  // Adds the window at the end; a window of a class name registered before takes that entry's place
  // (a real tool window replacing its stand-in).
  void Register(const TToolFormClass& formClass, const QString& title, bool collapsed, const std::string& id = {});
  const std::vector<TToolWindowInfo>& Windows() const { return FWindows; }
  const TToolWindowInfo* Find(const std::string& className) const;
  const TToolWindowInfo* FindId(const std::string& id) const;
  // Puts the windows in the order of their ids, whenever each registered; others go last.
  void Arrange(const std::vector<std::string>& ids);

  // The state of a tool window class, made on first use.
  template <class S>
  S& State(const std::string& className) {
    std::unique_ptr<TToolWindowState>& state = FStates[className];
    if (!state) state = std::make_unique<S>();
    return static_cast<S&>(*state);
  }

private:
  std::vector<TToolWindowInfo> FWindows;
  std::map<std::string, std::unique_ptr<TToolWindowState>> FStates;
};
TToolWindowRegistry& ToolWindows();

// The dock bar's panel of the tool window class name, or null; the name reaches a window of another
// module without its header.
TToolPanel* FindToolPanel(const TAdvDockBar& dockBar, const std::string& className);
// The dock bar's panel of the tool window registered under the id, or null.
TToolPanel* FindToolPanelById(const TAdvDockBar& dockBar, const std::string& id);

// Registers a tool window class T (constructor T(TToolPanel*)) under its id.
template <class T>
void RegisterToolWindow(const QString& title, bool collapsed, const std::string& id = {}) {
  ToolWindows().Register(ToolFormClassOf<T>(), title, collapsed, id);
}

class TDocumentToolForm : public TToolForm {
  Q_OBJECT
public:
  // The kinds of fractal manager notifications the window follows; by default the active window's
  // change and its state.
  TDocumentToolForm(TToolPanel* panel, TFractalNotifications kinds = FractalKinds({fnStateChanged, fnFractalChanged}));
  ~TDocumentToolForm() override;

  // The active fractal window and its document as the last notice named them; null when none.
  IFractalWindow* ActiveWindow() const { return FActiveWindow; }
  TInteractiveFractal* ActiveDocument() const { return FActiveWindow ? &FActiveWindow->Document() : nullptr; }

protected:
  // A notice of a followed kind.
  virtual void ActiveDocumentChanged(const TFractalNotice&) {}
  // The state of the window's class, kept while the window is made anew.
  template <class S>
  S& State() {
    return ToolWindows().State<S>(ToolClassName(ToolPanel()->ToolFormClass()));
  }

private:
  void FractalNotification(const TFractalNotice& notice);
  TFractalNotifications FKinds;
  IFractalWindow* FActiveWindow;
};

}  // namespace zv

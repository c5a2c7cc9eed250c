#pragma once
// The main window as the window families see it: the frame of the document windows, its tool bar, dock
// bar, status bar and document area, and the help keyword of the mode in progress. The main window
// (ui/main) implements it; the families name only this.
#include <QRect>
#include <string>

#include "ui/base/DocumentForm.h"

class QMdiArea;
class QMdiSubWindow;
class QWidget;

namespace zv {

class TAdvDockBar;
class TAdvToolBar;
class TTaskStatusBar;

class IMainWindow : public IDocumentFrame {
public:
  virtual TAdvToolBar* ToolBar() const = 0;
  // The width a tool bar panel has in the tool bar, from where it sits to the bar's end.
  virtual int ToolBarPanelRoom() const = 0;
  virtual TAdvDockBar* DockBar() const = 0;
  virtual QMdiArea* ClientArea() const = 0;
  // The help keyword of what the user is doing now (a mode's topic); F1 shows it before anything else.
  virtual const std::string& ContextHelpKeyword() const = 0;
  virtual void SetContextHelpKeyword(const std::string& keyword) = 0;
  // Where the dock bar's panel column is scrolled to.
  virtual int DockScrollPosition() const = 0;
  virtual void SetDockScrollPosition(int position) = 0;
  // The status bar when the form is the active document window and the status mode is normal.
  virtual TTaskStatusBar* DocumentStatusBar(const QWidget* form) const = 0;
  // Adds a document window to the document area.
  virtual QMdiSubWindow* AddDocument(TDocumentForm* form) = 0;
};

// The room of a document area in its viewport's coordinates, as windows are sized and arranged in it: the
// viewport without scroll bars. The bars show only while a window lies outside, and go again once the
// window is placed within this room, so a size taken from the viewport would come out too small.
QRect ClientAreaRoom(const QMdiArea& area);

// The main window while it exists, else nullptr; the main window installs itself while it lives.
IMainWindow* MainWindow();
void InstallMainWindow(IMainWindow* window);

}  // namespace zv

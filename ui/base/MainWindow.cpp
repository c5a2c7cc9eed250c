/*
 * Holds a non-owning, process-wide pointer to the main window, null until one is installed, and
 * measures the document area.
 */
#include "ui/base/MainWindow.h"

#include <QMdiArea>

namespace zv {

namespace {

IMainWindow* gMainWindow = nullptr;

}  // namespace

IMainWindow* MainWindow() { return gMainWindow; }

void InstallMainWindow(IMainWindow* window) { gMainWindow = window; }

QRect ClientAreaRoom(const QMdiArea& area) { return QRect(QPoint(0, 0), area.maximumViewportSize()); }

}  // namespace zv

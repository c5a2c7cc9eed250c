#include "ui/base/MainWindow.h"

namespace zv {

namespace {

IMainWindow* gMainWindow = nullptr;

}  // namespace

IMainWindow* MainWindow() { return gMainWindow; }

void InstallMainWindow(IMainWindow* window) { gMainWindow = window; }

}  // namespace zv

#pragma once
// The program's entry sequence and shut-down: the start-up checks before any window exists, the single
// instance, the splash, the start-up callbacks, the main window and saving at exit.
#include <functional>
#include <string>
#include <vector>

#include "foundation/CommonClasses.h"

class QApplication;
class QWidget;

namespace zv {

// "50" for version 5.0, "50b3" for its third beta.
std::string InstanceVersionSuffix(const TProgramVersion& version);
// The name of the lock and the socket: interactive and server instances, and different versions,
// never see each other.
std::string InstanceBaseName(const TProgramVersion& version, bool serverMode);
// The arguments a second start hands over: the program path, then every document path made
// absolute against this process's working folder (the first instance has another).
std::vector<std::string> HandOffArguments(const std::vector<std::string>& arguments, const std::string& workingFolder);

// The main program's start-up function, called once the application object exists: installs every
// hook the libraries call (InstallProgramHooks), the colourings' mapper, the frame's entries of the
// hooks registry (About box, web pages, the render server), the help viewer as the application's help
// event and the clipboard manager as the controls' clipboard monitor. Without helpAndClipboard the
// program installs those two itself: the help before the start-up checks, the clipboard once the
// splash shows. The window families, the fractal windows
// first, come from InstallWindowModules (ui/program).
void InstallMainProgramHooks(bool helpAndClipboard = true);
// The help viewer as the application's help event, the clipboard manager as the controls' monitor.
void InstallHelpAndClipboard();

void ShowSplashScreen();
// Closes the splash when one shows; otherwise nothing.
void CloseSplashScreen();
// The splash while it shows, else nullptr.
QWidget* SplashScreen();

// The program block: returns the exit status. configure runs once the application object and the main
// hooks exist, before any window: the program installs its window families there (InstallWindowModules),
// test hosts give it the palette a desktop theme would.
int RunProgram(int argc, char** argv, const std::function<void(QApplication&)>& configure = {});

}  // namespace zv

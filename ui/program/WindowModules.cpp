#include "ui/program/WindowModules.h"

#include "ui/animation/AnimationWindows.h"
#include "ui/browser/Browser.h"
#include "ui/dialogs/LoadWarningsForm.h"
#include "ui/editor/EditorWindows.h"
#include "ui/gradient/GradientWindows.h"
#include "ui/main/FractalWindows.h"
#include "ui/network/NetworkWindows.h"
#include "ui/options/OptionsWindows.h"
#include "ui/tools/ToolWindowsInstall.h"
#include "ui/update/UpdateFormulasForm.h"

namespace zv {

void InstallWindowModules() {
  // Parameter sets ask the user about missing formulas and show their load warnings.
  InstallQtLoadDialogs([](const std::string& fileName) { ShowUpdateFormulasForm(fileName); });
  // One line per window family, each calling the family's own install function. The fractal windows
  // come first: the others may replace their entries.
  InstallFractalWindows();
  InstallAnimationWindows();
  InstallOptionsWindows();
  InstallToolWindows();
  InstallNetworkWindows();
  InstallBrowserWindows();
  InstallEditorWindows();
  InstallGradientWindows();
  // The main window's Tool Windows commands name every tool window the families registered.
  InstallToolWindowCommands();
}

}  // namespace zv

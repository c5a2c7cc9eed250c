#include "ui/program/WindowModules.h"

#include "ui/animation/AnimationWindows.h"
#include "ui/browser/Browser.h"
#include "ui/dialogs/LoadWarningsForm.h"
#include "ui/editor/EditForm.h"
#include "ui/gradient/GradientWindows.h"
#include "ui/options/OptionsForm.h"
#include "ui/tools/ToolWindowsInstall.h"
#include "ui/tools/ExploreForm.h"
#include "ui/tools/FractalToolForm.h"
#include "ui/network/NetworkToolForm.h"
#include "ui/tools/RenderToolForm.h"

namespace zv {

void InstallWindowModules() {
  // Parameter sets ask the user about missing formulas and show their load warnings.
  InstallQtLoadDialogs();
  // One line per window family, each calling the family's own install function.
  InstallAnimationWindows();
  InstallOptionsWindows();
  InstallToolWindows();
  InstallNetworkWindows();
  InstallBrowserWindows();
  InstallEditorWindows();
  InstallExplorer();
  InstallFractalPropertiesWindow();
  InstallGradientWindows();
  InstallRenderToolWindow();
}

}  // namespace zv

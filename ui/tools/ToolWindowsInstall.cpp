#include "ui/tools/ToolWindowsInstall.h"

#include "framework/controls/AnimCtrls.h"
#include "ui/base/ColorForm.h"
#include "ui/base/FractalManager.h"
#include "ui/base/Hooks.h"
#include "ui/tools/SelectorColorDialog.h"
#include "ui/tools/ExploreForm.h"
#include "ui/tools/FormulaInterface.h"
#include "ui/tools/FractalToolForm.h"
#include "ui/tools/LayerToolForm.h"
#include "ui/tools/PresetMenus.h"
#include "ui/tools/RenderToolForm.h"

namespace zv {

namespace {

// Select Color of an animation colour selector: the program's colour dialog for the active fractal.
class TProgramColorDialog : public IAnimationColorDialog {
public:
  void Select(TAnimationColorSelector& selector) override { SelectColor(&selector, FractalManager().Active()); }
};

}  // namespace

void InstallToolWindows() {
  InstallColorDialog();
  Hooks().SelectSimpleColor.Install([](std::uint32_t& color, QWidget* parent) { return SelectSimpleColor(color, parent); });
  static TProgramColorDialog colorDialog;
  InstallAnimationColorDialog(&colorDialog);
  // The commands of the parts the windows share: the parameter panel's pop-ups and the preset sections.
  RegisterFormulaPanelCommands();
  RegisterPresetCommands();
  InstallLayerToolWindow();
  InstallFractalPropertiesWindow();
  InstallExplorer();
  InstallRenderToolWindow();
}

}  // namespace zv

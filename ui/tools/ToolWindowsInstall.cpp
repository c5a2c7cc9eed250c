#include "ui/tools/ToolWindowsInstall.h"

#include "framework/controls/AnimCtrls.h"
#include "ui/base/FractalManager.h"
#include "ui/base/Hooks.h"
#include "ui/tools/ColorDialog.h"
#include "ui/tools/LayerToolForm.h"

namespace zv {

void InstallToolWindows() {
  Hooks().SelectSimpleColor.Install([](std::uint32_t& color, QWidget* parent) { return SelectSimpleColor(color, parent); });
  TAnimationColorSelector::DefaultSelect() = [](TAnimationColorSelector& selector) {
    SelectColor(&selector, FractalManager().Active());
  };
  InstallLayerToolWindow();
}

}  // namespace zv

#include "ui/main/FractalWindows.h"

#include <string>
#include <vector>

#include "framework/controls/Commands.h"
#include "ui/base/FractalManager.h"
#include "ui/base/Hooks.h"
#include "ui/base/ToolWindows.h"
#include "ui/main/FractalForm.h"
#include "ui/main/FractalFormMenus.h"
#include "ui/main/FractalFormView.h"
#include "ui/main/MainForm.h"
#include "ui/main/ProgramOpeners.h"
#include "ui/main/RenderDialog.h"
#include "ui/main/ToolDockOrder.h"

namespace zv {

void InstallFractalWindows() {
  ArrangeToolWindows();
  // Every command of the frame and of the fractal windows, before any window exists.
  RegisterMainWindowCommands();
  RegisterFractalCommands();
  RegisterFractalToolCommands();
  Hooks().OpenFractalFile.Install([](const std::string& fileName) { OpenFractalFile(fileName); });
  InstallParameterSetOpeners();
  InstallRenderDialog();
  InstallFractalWindowViews();
  InstallProgramOpeners();
  TMainForm::TitleProgressSource() = [] {
    IFractalWindow* active = FractalManager().Active();
    return active && active->Document().IsCalculating() ? active->Document().GetTimer().ProgressPercent() : -1;
  };
}

void InstallToolWindowCommands() {
  // The Tool Windows submenu and the dock bar's pop-up show them in dock order.
  ArrangeToolWindows();
  const std::vector<TToolWindowInfo>& windows = ToolWindows().Windows();
  for (std::size_t i = 0; i < windows.size(); ++i) {
    const QString keys = i < 9 ? QStringLiteral("Shift+F%1").arg(i + 2) : QString();
    Commands().Register({ToolWindowCommand(windows[i]), ToolWindowMenuCaption(windows[i]), QStringLiteral("Shows or hides the tool window."),
                         keys, true});
  }
}

}  // namespace zv

#include "ui/main/FractalWindows.h"

#include <string>

#include "ui/base/FractalManager.h"
#include "ui/base/Hooks.h"
#include "ui/main/FractalForm.h"
#include "ui/main/FractalFormView.h"
#include "ui/main/MainForm.h"
#include "ui/main/ProgramOpeners.h"
#include "ui/main/RenderDialog.h"
#include "ui/main/ToolDockOrder.h"

namespace zv {

void InstallFractalWindows() {
  ArrangeToolWindows();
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

}  // namespace zv

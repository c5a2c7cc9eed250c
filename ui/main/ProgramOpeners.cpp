/*
 * Links the render queue to the program's hooks: a job backup's name goes from the hook to the
 * queue, and then the tool window listing the jobs is opened.
 */
#include "ui/main/ProgramOpeners.h"

#include "document/FracRenderData.h"
#include "document/FracRenderManager.h"
#include "framework/controls/AdvBars.h"
#include "framework/controls/AdvToolPanel.h"
#include "ui/base/Hooks.h"
#include "ui/base/ToolWindows.h"
#include "ui/main/MainForm.h"

namespace zv {

void RestoreRenderJobFile(const std::string& fileName) {
  TRenderManager* manager = RenderManager();
  if (!manager) throw ERenderError("The render queue is not running");
  manager->RestoreJob(fileName);
  // The job is already restored here, so a missing main window or tool window only leaves the list
  // unexpanded; if RestoreJob throws, the windows stay untouched.
  if (TMainForm* main = MainForm())
    if (TToolPanel* panel = FindToolPanelById(*main->DockBar(), "RenderList")) {
      panel->Expand();
      if (panel->Docked()) main->DockBar()->SetRolledUp(false);
    }
}

void PlayFinishSound(const std::string& fileName) {
  // The program has one sound player, made with the render queue.
  if (TRenderManager* manager = RenderManager(); manager && manager->OnPlaySound) manager->OnPlaySound(fileName);
}

void InstallProgramOpeners() {
  Hooks().RestoreRenderJob.Install([](const std::string& fileName) { RestoreRenderJobFile(fileName); });
}

}  // namespace zv

// Zv5: the main program. It grows into the full multiple-document window as the subsystems land.
#include <QApplication>
#include <QMainWindow>

#include "compiler/CompImages.h"
#include "compiler/CompX86Generator.h"
#include "framework/GenInit.h"
#include "framework/GenSetup.h"
#include "framework/controls/AdvArtwork.h"
#include "framework/controls/GenHelp.h"
#include "framework/controls/GuiHooksQt.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName("Zarvex Orbita");
  // The Qt-free libraries reach the screen and the configuration through their hooks from now on.
  zv::InstallProgramHooks();
  zv::SetApplicationIcon();
  // The settings are read once, before anything asks for them.
  zv::ConfigManager();
  // Formula code is generated for this processor; SSE2 code only when the user switched it on.
  zv::StartX86CodeGeneration(zv::ConfigManager().General->GenerateSSE2Code);
  // Formulas find the built-in class "Image" from the first compile on.
  zv::GetImageClass();
  // Every module that registers start-up callbacks exists before they run.
  zv::HelpViewer();
  zv::InitializationManager().Run();

  QMainWindow window;
  window.setWindowTitle("Zarvex Orbita");
  window.resize(1024, 720);
  window.show();
  const int status = QApplication::exec();
  zv::HelpViewer().CloseHelp();
  zv::ConfigManager().SaveAllAtExit();
  return status;
}

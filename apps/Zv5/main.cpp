// Zv5: the main program.
#include "ui/main/MainStartup.h"
#include "ui/program/WindowModules.h"

int main(int argc, char** argv) {
  return zv::RunProgram(argc, argv, [](QApplication&) { zv::InstallWindowModules(); });
}

// Zv5: the main program.
#include "ui/dialogs/LoadWarningsForm.h"
#include "ui/editor/EditForm.h"
#include "ui/main/MainStartup.h"

int main(int argc, char** argv) {
  return zv::RunProgram(argc, argv, [](QApplication&) {
    // Parameter sets ask the user about missing formulas and show their load warnings.
    zv::InstallQtLoadDialogs();
    zv::InstallEditorWindows();
  });
}

// Shows one of the framework's windows, for screenshots of what a person sees:
//   zv_message_box_demo [TEXT [TYPE [BUTTONS]]]   a message box; TYPE 0-4, BUTTONS the button bits
//   zv_message_box_demo --replace                 the replace dialog
//   zv_message_box_demo --help-window FOLDER      the help window on the help folder's contents
// A message box prints its modal result when it closes.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/AdvMessageHook.h"
#include "framework/controls/AdvDlgs.h"
#include "framework/controls/GenHelp.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName("Zarvex Orbita");
  zv::InstallQtMessageDialogHook();
  if (argc > 1 && std::strcmp(argv[1], "--replace") == 0) {
    zv::TAdvReplaceDialog dialog;
    dialog.SetFindText("z^2 + c");
    dialog.SetOptions(zv::FindOption(zv::frDown) | zv::FindOption(zv::frShowHelp));
    dialog.OnClose = [] { QApplication::quit(); };
    dialog.Execute();
    return QApplication::exec();
  }
  if (argc > 2 && std::strcmp(argv[1], "--help-window") == 0) {
    zv::HelpViewer().SetHelpFolder(argv[2]);
    zv::HelpViewer().ShowContents();
    return QApplication::exec();
  }
  const std::string text = argc > 1 ? argv[1] : "Save changes to \"Mandelbrot.zfr\" before closing?";
  const auto type = static_cast<zv::TMsgDlgType>(argc > 2 ? std::atoi(argv[2]) % 5 : zv::mtConfirmation);
  const auto buttons = static_cast<zv::TMsgDlgButtons>(
      argc > 3 ? std::atoi(argv[3]) : zv::MsgDlgButtons({zv::mbYes, zv::mbNo, zv::mbCancel}));
  std::printf("%d\n", zv::AdvMessageDlg(text, type, buttons, 0));
  return 0;
}

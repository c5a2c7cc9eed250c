// Shows the Select Color dialog with a colour and half opacity, for screenshots under a real X server.
//   zv_color_dialog_demo [--dark]
// The dialog is titled "Select Color"; it quits on Escape (Cancel) or after two minutes.
#include <QApplication>
#include <QStyleFactory>
#include <QTimer>
#include <cstring>

#include "ui/base/ColorForm.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  if (argc > 1 && std::strcmp(argv[1], "--dark") == 0) {
    application.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    const QColor window(0x35, 0x35, 0x35), base(0x24, 0x24, 0x24), text(0xE6, 0xE6, 0xE6);
    QPalette palette(window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::Highlight, QColor(0x2A, 0x72, 0xC8));
    application.setPalette(palette);
  }
  zv::InstallColorDialog();
  zv::TColorForm form;
  form.SetColor(0x3080E0);  // an orange: red E0, green 80, blue 30
  form.SetOpacity(160);
  QTimer::singleShot(120000, &application, &QApplication::quit);
  QObject::connect(&form, &QDialog::finished, &application, &QApplication::quit);
  form.show();
  return application.exec();
}

// Setup: the installer. Its wizard arrives with the installer engine.
#include <QApplication>
#include <QMessageBox>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QMessageBox::information(nullptr, "Zarvex Orbita Setup", "This build of Setup carries no setup data yet.");
  return 0;
}

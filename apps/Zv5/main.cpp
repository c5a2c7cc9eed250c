// Zv5: the main program. It grows into the full multiple-document window as the subsystems land.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName("Zarvex Orbita");
  QMainWindow window;
  window.setWindowTitle("Zarvex Orbita");
  window.resize(1024, 720);
  window.show();
  return QApplication::exec();
}

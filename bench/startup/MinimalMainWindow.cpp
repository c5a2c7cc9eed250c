// The reference for Zv5's start-up time: a Qt Widgets program that opens one maximized QMainWindow.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QMainWindow window;
  window.setWindowTitle(QStringLiteral("Minimal Main Window"));
  window.showMaximized();
  return QApplication::exec();
}

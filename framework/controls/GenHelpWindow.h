#pragma once
// The program's help window: a browser over the HTML help folder with back, forward and contents.
#include <QUrl>
#include <QWidget>

class QTextBrowser;

namespace zv {

class THelpWindow : public QWidget {
  Q_OBJECT
public:
  THelpWindow(const QString& helpFolder, QWidget* parent = nullptr);

  void ShowPage(const QUrl& page);
  QTextBrowser* Browser() const { return FBrowser; }

private:
  QString FHelpFolder;
  QTextBrowser* FBrowser;
};

}  // namespace zv

#include "document/ui/FracRenderOpen.h"

#include <QApplication>
#include <QDesktopServices>
#include <QUrl>

#include "document/FracRender.h"

namespace zv {

namespace {

// Jobs end on their own threads; the desktop is asked from the GUI thread.
class TDesktopResultOpener final : public IRenderResultOpener {
public:
  void OpenResult(const std::string& fileName) override {
    const QUrl url = QUrl::fromLocalFile(QString::fromStdString(fileName));
    QMetaObject::invokeMethod(QApplication::instance(), [url] { QDesktopServices::openUrl(url); },
                              Qt::QueuedConnection);
  }
};

}  // namespace

void InstallRenderResultOpening() {
  static TDesktopResultOpener opener;
  InstallRenderResultOpener(&opener);
}

}  // namespace zv

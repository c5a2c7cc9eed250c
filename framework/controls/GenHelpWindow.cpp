/*
 * Builds a browser over one help folder, with a row of buttons above it that drive its page
 * history. ShowPage hands a page to the browser, whose signals then update the buttons and the
 * window title, so the window keeps no page state of its own.
 */
#include "framework/controls/GenHelpWindow.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace zv {

THelpWindow::THelpWindow(const QString& helpFolder, QWidget* parent)
    : QWidget(parent, Qt::Window), FHelpFolder(helpFolder), FBrowser(new QTextBrowser) {
  setObjectName("HelpWindow");
  setWindowTitle("Zarvex Orbita Help");
  // Closing destroys the window, so a holder needs a guarded pointer, such as THelpViewer's
  // QPointer.
  setAttribute(Qt::WA_DeleteOnClose);
  FBrowser->setObjectName("HelpBrowser");
  FBrowser->setSearchPaths({helpFolder});
  // Web links go to the desktop's browser; pages of the folder stay here.
  FBrowser->setOpenExternalLinks(true);

  auto* back = new QPushButton("&Back");
  auto* forward = new QPushButton("&Forward");
  auto* contents = new QPushButton("&Contents");
  // Both start disabled because the history is empty; the browser's availability signals switch
  // them from then on.
  back->setEnabled(false);
  forward->setEnabled(false);
  connect(back, &QPushButton::clicked, FBrowser, &QTextBrowser::backward);
  connect(forward, &QPushButton::clicked, FBrowser, &QTextBrowser::forward);
  connect(FBrowser, &QTextBrowser::backwardAvailable, back, &QPushButton::setEnabled);
  connect(FBrowser, &QTextBrowser::forwardAvailable, forward, &QPushButton::setEnabled);
  connect(contents, &QPushButton::clicked, FBrowser, &QTextBrowser::home);
  // Runs on each change of page, so a page without a title falls back to the program's own
  // caption.
  connect(FBrowser, &QTextBrowser::sourceChanged, this,
          [this] { setWindowTitle(FBrowser->documentTitle().isEmpty() ? "Zarvex Orbita Help"
                                                                      : FBrowser->documentTitle()); });

  auto* bar = new QHBoxLayout;
  bar->addWidget(back);
  bar->addWidget(forward);
  bar->addWidget(contents);
  bar->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(bar);
  layout->addWidget(FBrowser);
  resize(720, 560);
}

void THelpWindow::ShowPage(const QUrl& page) { FBrowser->setSource(page); }

}  // namespace zv

/*
 * Builds small tool windows that differ in title and size, and a main window with a dock bar to
 * use them with; one helper gives each form its title, edit and size.
 */
#include "tests/framework/controls/ToolFormTestSupport.h"

#include <QLineEdit>
#include <QVBoxLayout>

namespace zv::test {
namespace {

void Fill(TToolForm* form, const QString& title, QSize size) {
  form->setWindowTitle(title);
  auto* layout = new QVBoxLayout(form);
  layout->addWidget(new QLineEdit(title, form));
  layout->addStretch();
  form->resize(size);
}

}  // namespace

int TToolFormA::Made = 0;

TToolFormA::TToolFormA(TToolPanel* panel) : TToolForm(panel) {
  ++Made;
  Fill(this, QStringLiteral("Tool A"), QSize(180, 120));
}

TToolFormB::TToolFormB(TToolPanel* panel) : TToolForm(panel) { Fill(this, QStringLiteral("Tool B"), QSize(180, 100)); }

TToolFormC::TToolFormC(TToolPanel* panel) : TToolForm(panel) { Fill(this, QStringLiteral("Tool C"), QSize(180, 80)); }

// The base constructor has already counted the instance in Made and filled the form, so only the
// title changes here.
TDerivedToolForm::TDerivedToolForm(TToolPanel* panel) : TToolFormA(panel) {
  setWindowTitle(QStringLiteral("Derived"));
}

TLimitedToolForm::TLimitedToolForm(TToolPanel* panel) : TToolForm(panel) {
  Fill(this, QStringLiteral("Limited"), QSize(220, 150));
  setMinimumSize(200, 100);
}

TDockWindow::TDockWindow() {
  setWindowTitle(QStringLiteral("Main"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // Stretch 1 gives the empty widget the spare width, which keeps the dock bar at the right edge.
  layout->addWidget(new QWidget(this), 1);
  DockBar = new TAdvDockBar(this);
  layout->addWidget(DockBar);
  setGeometry(100, 80, 900, 600);
  show();
  QApplication::setActiveWindow(this);
  (void)QTest::qWaitForWindowActive(this);
}

}  // namespace zv::test

// The tool windows above are declared in the header; their meta-objects are made from it.
#include "moc_ToolFormTestSupport.cpp"

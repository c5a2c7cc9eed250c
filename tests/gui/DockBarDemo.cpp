// A main window with a tool bar, a roll-up bar and a dock bar of three tool windows, for the tests that
// drag tool windows under Xvfb with a window manager (tests/gui/dockbar.sh) and for screenshots.
//   zv_dock_bar_demo [--dark] [--state FILE]
//   --dark    a dark palette
//   --state   keeps FILE up to date with what the script checks: whether window opacity works, the
//             main window's and the panel area's screen rectangles, and per tool window its place in
//             the list, docked or floating, and its panel's or floating window's screen rectangle
// The window is titled "Dock Bar Demo"; the tool windows "Layers", "Location" and "Statistics".
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSaveFile>
#include <QStyleFactory>
#include <QTextStream>
#include <QTimer>
#include <QVBoxLayout>
#include <cstring>

#include "framework/controls/AdvBars.h"
#include "framework/controls/AdvImageList.h"
#include "framework/controls/AdvToolForms.h"
#include "framework/controls/GuiHooksQt.h"

namespace {

using namespace zv;

// Assembles a main window from a tool bar, a rolled-up bar, a document area and a dock bar, and
// gives the dock bar three tool form classes to show. The main function also passes the
// application's active state on to the dock bar. If a state file was named, a timer has StateText
// describe the window and the panels at short intervals, and the file is replaced only when that
// text differs from the last one written.
QPalette DarkPalette() {
  const QColor window(0x35, 0x35, 0x35), base(0x24, 0x24, 0x24), text(0xE6, 0xE6, 0xE6);
  QPalette palette(window, window);
  for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) palette.setColor(role, text);
  palette.setColor(QPalette::Base, base);
  palette.setColor(QPalette::Highlight, QColor(0x2A, 0x72, 0xC8));
  palette.setColor(QPalette::HighlightedText, Qt::white);
  return palette;
}

// Like the other two tools, it gets its panel from outside and fills itself in the constructor.
// The window title doubles as the tool's name in the state text, where spaces separate the fields,
// so a title with a space would add a field.
class TLayersTool : public TToolForm {
public:
  explicit TLayersTool(TToolPanel* panel) : TToolForm(panel) {
    setWindowTitle(QStringLiteral("Layers"));
    auto* layout = new QVBoxLayout(this);
    auto* list = new QListWidget(this);
    list->addItems({QStringLiteral("Background"), QStringLiteral("Spiral"), QStringLiteral("Glow")});
    list->setCurrentRow(1);
    layout->addWidget(list);
    layout->addWidget(new QCheckBox(QStringLiteral("Visible"), this));
    resize(200, 150);
  }
};

// addRow makes the label from the text and puts the field beside it. The values are samples that
// nothing reads back.
class TLocationTool : public TToolForm {
public:
  explicit TLocationTool(TToolPanel* panel) : TToolForm(panel) {
    setWindowTitle(QStringLiteral("Location"));
    auto* layout = new QFormLayout(this);
    layout->addRow(QStringLiteral("Centre"), new QLineEdit(QStringLiteral("-0.745 + 0.113i"), this));
    layout->addRow(QStringLiteral("Magnification"), new QLineEdit(QStringLiteral("240"), this));
    layout->addRow(QStringLiteral("Rotation"), new QLineEdit(QStringLiteral("0"), this));
    resize(200, 110);
  }
};

// The figures are fixed texts; no code here updates them, whatever the box says.
class TStatisticsTool : public TToolForm {
public:
  explicit TStatisticsTool(TToolPanel* panel) : TToolForm(panel) {
    setWindowTitle(QStringLiteral("Statistics"));
    auto* layout = new QFormLayout(this);
    layout->addRow(QStringLiteral("Inside"), new QLabel(QStringLiteral("31.4 %"), this));
    layout->addRow(QStringLiteral("Iterations"), new QLabel(QStringLiteral("1 204 556"), this));
    auto* speed = new QComboBox(this);
    speed->addItem(QStringLiteral("Every second"));
    layout->addRow(QStringLiteral("Update"), speed);
    resize(200, 100);
  }
};

// Gives position and size, not two corners: QRect(40, 40, 900, 620) becomes "40 40 900 620".
QString RectText(const QRect& rect) {
  return QStringLiteral("%1 %2 %3 %4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

// Maps the top left corner to the screen, since geometry() of a child widget is relative to its
// parent. For a top-level window the result leaves out the window manager's frame.
QRect ScreenRect(const QWidget* widget) { return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()); }

// The state the script reads, written whole whenever it changes.
QString StateText(const QWidget& main, const TAdvDockBar& bar) {
  QString text;
  QTextStream out(&text);
  out << "layered " << (LayeredWindowsAvailable() ? 1 : 0) << '\n';
  out << "main " << RectText(ScreenRect(&main)) << '\n';
  out << "dock " << RectText(ScreenRect(bar.DockPanel())) << '\n';
  for (int i = 0; i < bar.GetToolPanelCount(); ++i) {
    const TToolPanel* panel = bar.GetToolPanel(i);
    const TToolForm* form = panel->ToolForm();
    const bool docked = panel->Docked();
    // A docked panel lies inside the main window, so its corner has to be mapped to the screen. A
    // floating form is a window of its own, and its geometry() is in screen coordinates already.
    out << "tool " << (form ? form->windowTitle() : QString()) << ' ' << panel->Index() << ' '
        << (docked ? "docked " : "floating ") << RectText(docked ? ScreenRect(panel) : form->geometry()) << ' '
        << panel->Opacity() << '\n';
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  application.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  QString stateFile;
  // A --state without a file name after it is ignored. stateFile then stays empty, which later
  // means that no timer is started.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--dark") == 0) application.setPalette(DarkPalette());
    if (std::strcmp(argv[i], "--state") == 0 && i + 1 < argc) stateFile = QString::fromLocal8Bit(argv[++i]);
  }
  InstallQtGuiHooks();

  QWidget main;
  main.setWindowTitle(QStringLiteral("Dock Bar Demo"));
  auto* column = new QVBoxLayout(&main);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto images = TAdvImageList::CreateFromResource(16, 16, QStringLiteral("ADVCTRLS_MENU"));
  auto* toolBar = new TAdvToolBar(&main);
  toolBar->SetCaption(QStringLiteral("Edit"));
  auto* tools = new QHBoxLayout(toolBar);
  tools->setContentsMargins(4, 1, 4, 1);
  tools->setSpacing(1);
  for (int i = 0; i < 4; ++i) {
    auto* button = new TAdvSpeedButton(toolBar);
    button->setFixedSize(24, 24);
    button->SetImages(images.get());
    button->SetImageIndex(i);
    // Buttons 2 and 3 share group 1, with button 2 down at the start; buttons 0 and 1 have group
    // index 0.
    button->SetGroupIndex(i >= 2 ? 1 : 0);
    if (i == 2) button->SetDown(true);
    tools->addWidget(button);
  }
  tools->addStretch();
  column->addWidget(toolBar);

  auto* rolled = new TAdvBar(&main);
  rolled->SetCaption(QStringLiteral("Animation"));
  rolled->setFixedHeight(28);
  rolled->SetRolledUp(true);
  column->addWidget(rolled);

  auto* row = new QHBoxLayout;
  row->setSpacing(0);
  auto* documents = new QMdiArea(&main);
  // addSubWindow wraps the label in a new sub-window and returns that, so title and geometry below
  // apply to the wrapper. The position is relative to the document area.
  QMdiSubWindow* document = documents->addSubWindow(new QLabel(QStringLiteral("  Spiral.zfr  ")));
  document->setWindowTitle(QStringLiteral("Spiral"));
  document->setGeometry(20, 20, 320, 220);
  // The stretch of 1 gives spare width to the documents, while the dock bar has none; the row as a
  // whole takes the spare height in the same way.
  row->addWidget(documents, 1);
  auto* dockBar = new TAdvDockBar(&main);
  row->addWidget(dockBar);
  column->addLayout(row, 1);

  // The dock bar gets classes, not finished forms, because a form's constructor needs the panel it
  // belongs to.
  dockBar->AddToolForm(ToolFormClassOf<TLayersTool>());
  dockBar->AddToolForm(ToolFormClassOf<TLocationTool>());
  dockBar->AddToolForm(ToolFormClassOf<TStatisticsTool>());
  dockBar->SetDockWidth(240);
  // With dockBar as the context object, the connection ends when the bar is destroyed, before the
  // application is.
  QObject::connect(&application, &QGuiApplication::applicationStateChanged, dockBar,
                   [dockBar](Qt::ApplicationState state) { dockBar->SetAppActive(state == Qt::ApplicationActive); });
  // The signal reports only changes, so the starting value is set by hand.
  dockBar->SetAppActive(true);

  // This is a request: a window manager may place the window elsewhere, which is why the state
  // text asks for the real position.
  main.setGeometry(40, 40, 900, 620);
  main.show();

  // Declared after the window, so the timer is destroyed first and can't fire on widgets that are
  // gone.
  QTimer stateTimer;
  QString written;
  if (!stateFile.isEmpty()) {
    QObject::connect(&stateTimer, &QTimer::timeout, [&] {
      const QString text = StateText(main, *dockBar);
      // written starts empty and the state text has at least three lines, so the first tick goes
      // on to write the file.
      if (text == written) return;
      // QSaveFile writes to a temporary file and puts it in place on commit, so a reader doesn't
      // see a half-written state.
      QSaveFile file(stateFile);
      if (!file.open(QIODevice::WriteOnly)) return;
      file.write(text.toUtf8());
      // Remembered only after a successful commit; if opening or committing fails, the next tick
      // tries again 50 ms later.
      if (file.commit()) written = text;
    });
    stateTimer.start(50);
  }
  return QApplication::exec();
}

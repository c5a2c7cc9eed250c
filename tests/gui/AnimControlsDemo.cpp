// Shows the task status bar, track bar, edit list box, credits list, explore ruler and the
// animation-aware controls over one animated value, for checks under a real X server.
//   zv_anim_controls_demo
// The window is titled "Animation Controls"; when the value edit (at 350, 210, 140 by 24) takes the
// focus, the eyedrop bar (titled "Eyedrop Bar") appears under it; Tab moves on to the edit below.
// Each time the bar shows, the program prints "corner X Y", the screen point its top-right corner
// must meet. It quits on Escape or after two minutes.
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QShortcut>
#include <QTimer>
#include <cstdio>

#include "framework/controls/AdvTaskBar.h"
#include "framework/controls/AnimCtrls.h"
#include "framework/controls/ControlCommands.h"
#include "framework/controls/CreditsList.h"
#include "framework/controls/EditListBox.h"
#include "framework/controls/ExploreCtrls.h"
#include "framework/controls/GenCursors.h"
#include "tests/framework/controls/AnimSubjectSupport.h"

using namespace zv;

namespace {

// Prints where the bar belongs whenever it shows.
class TBarWatch : public QObject {
public:
  explicit TBarWatch(QWidget* edit) : FEdit(edit) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show) {
      const QPoint corner = FEdit->mapToGlobal(QPoint(FEdit->width(), FEdit->height()));
      std::printf("corner %d %d\n", corner.x(), corner.y());
      std::fflush(stdout);
    }
    return QObject::eventFilter(watched, event);
  }

private:
  QWidget* FEdit;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  RegisterControlCommands();
  InstallGenCursors();
  TAnimationController controller;
  controller.SetFrameCount(100);
  TAnimationContainer owner{TIntfRef<IAnimationController>(&controller)};

  QWidget window;
  window.setWindowTitle(QStringLiteral("Animation Controls"));
  window.resize(640, 420);

  auto* area = new QMdiArea(&window);
  area->setGeometry(10, 10, 300, 150);
  auto* status = new TTaskStatusBar(&window);
  status->setSizeGripEnabled(false);
  status->AddPanel(80, QStringLiteral("Ready"));
  status->AddPanel(10);
  status->setGeometry(0, 394, 640, 26);
  for (int i = 1; i <= 5; ++i) {
    QMdiSubWindow* form = area->addSubWindow(new QWidget);
    form->setWindowTitle(QStringLiteral("Fractal %1").arg(i));
    form->resize(160, 90);
    form->show();
    status->AddDocument(form);
  }

  auto* list = new TEditListBox(&window);
  list->setGeometry(330, 10, 300, 150);
  list->SetButtonCount(2);
  list->SetItemSeparators(true);
  for (const char* name : {"Background", "Julia", "Overlay"}) list->addItem(name);
  list->OnButtonGet = [](int item, int button, int&, bool& enabled) { enabled = (item + button) % 2 == 0; };
  list->setCurrentRow(1);

  auto* ruler = new TExploreRuler(&window);
  ruler->setGeometry(10, 170, 620, 30);
  ruler->SetPixelLength(600);
  ruler->SetUnitCount(1000);
  ruler->SetMarker(300);
  ruler->OnLabel = [](int pos, QString& text) { text = QString::number(pos); };

  auto* credits = new TCreditsList(&window);
  credits->setGeometry(10, 210, 300, 80);
  credits->SetCount(2);
  credits->SetName(0, QStringLiteral("First Author"));
  credits->SetDate(0, QStringLiteral("2026-12-12"));
  credits->SetName(1, QStringLiteral("Second Author"));
  credits->SetDate(1, QStringLiteral("2026-12-13"));

  TIntfRef<test::TFloatSubject> subject(new test::TFloatSubject(controller, &owner, "0.75"));
  auto* edit = new TAnimationEdit(&window);
  edit->setGeometry(350, 210, 140, 24);
  subject->Control = edit;
  edit->SetSubject(TIntfRef<IAnimationScalarSubject>(subject.Get()));
  auto* other = new TAdvEdit(&window);
  other->setGeometry(350, 280, 140, 24);
  auto* track = new TAnimationTrackBar(&window);
  track->setGeometry(350, 320, 140, 21);
  auto* selector = new TAnimationColorSelector(&window);
  selector->move(350, 350);

  QTimer::singleShot(120000, &application, &QApplication::quit);
  new QShortcut(QKeySequence(Qt::Key_Escape), &window, [&] { application.quit(); });
  window.show();
  window.activateWindow();
  other->setFocus();
  EyedropBar().setWindowTitle(QStringLiteral("Eyedrop Bar"));
  TBarWatch watch(edit);
  EyedropBar().installEventFilter(&watch);
  return application.exec();
}

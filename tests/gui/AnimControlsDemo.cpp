// Shows the task status bar, track bar, edit list box, credits list, explore ruler and the
// animation-aware controls over one animated value, for checks under a real X server.
//   zv_anim_controls_demo
// The window is titled "Animation Controls"; the value edit has the focus at start, so the eyedrop
// bar (titled "Eyedrop Bar") appears under it. The program prints "corner X Y", the screen point the
// bar's top-right corner must meet, and quits on Escape or after two minutes.
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QShortcut>
#include <QTimer>
#include <cstdio>

#include "foundation/AnimController.h"
#include "foundation/AnimFloats.h"
#include "framework/controls/AdvTaskBar.h"
#include "framework/controls/AnimCtrls.h"
#include "framework/controls/CreditsList.h"
#include "framework/controls/EditListBox.h"
#include "framework/controls/ExploreCtrls.h"
#include "framework/controls/GenCursors.h"

namespace {

using namespace zv;

// One animated float of a small document, with the eyedropper modes.
class TDemoSubject : public TInterfacedObject, public IAnimationScalarSubject, public IEyedropSubject {
public:
  TDemoSubject(TAnimationController& controller, IAnimationOwner* owner)
      : FController(controller), FValue(CreateAnimatedFloat(TIntfRef<IAnimationOwner>(owner), "0.75", 0, 0, 0)) {}
  int32_t QueryInterface(const TGuid& iid, void** object) override { return TInterfacedObject::QueryInterface(iid, object); }
  int32_t _AddRef() override { return TInterfacedObject::_AddRef(); }
  int32_t _Release() override { return TInterfacedObject::_Release(); }
  bool IsKeyFrame() override { return FValue->IsKeyFrame(); }
  std::uint8_t GetState() override {
    return ssEnabled | ssBound | static_cast<std::uint8_t>((FValue->GetState() & 0x0F) << 1);
  }
  void GoToNextKey() override {}
  void GoToPreviousKey() override {}
  void SetKeyFrame(bool on) override { InsideUpdate(FController, [&] { FValue->SetKeyFrame(on); }); }
  std::string GetText() override { return FValue->GetValueText(); }
  bool IsValidText(const std::string& text) override { return !text.empty(); }
  void SetText(const std::string& text) override { FValue->SetValueText(text); }
  void Stop() override { Report(esNone); }
  void StartExplore() override { Report(esExplore); }
  void StartEyedrop() override { Report(esEyedropper); }
  IEyedropControl* Control = nullptr;

protected:
  void* FindInterface(const TGuid& iid) override {
    if (iid == IAnimationSubject::IID || iid == IAnimationScalarSubject::IID)
      return static_cast<IAnimationScalarSubject*>(this);
    if (iid == IEyedropSubject::IID) return static_cast<IEyedropSubject*>(this);
    return nullptr;
  }

private:
  void Report(std::uint8_t mode) {
    if (Control) Control->SetEyedropState(mode);
  }
  TAnimationController& FController;
  TIntfRef<IAnimatedObject> FValue;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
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

  TIntfRef<TDemoSubject> subject(new TDemoSubject(controller, &owner));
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
  QTimer::singleShot(300, edit, [edit] {
    edit->activateWindow();
    edit->setFocus();
    const QPoint corner = edit->mapToGlobal(QPoint(edit->width(), edit->height()));
    std::printf("corner %d %d\n", corner.x(), corner.y());
    std::fflush(stdout);
  });
  EyedropBar().setWindowTitle(QStringLiteral("Eyedrop Bar"));
  return application.exec();
}

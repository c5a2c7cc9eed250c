#include "ui/animation/AnimationWindows.h"

#include "ui/animation/AnimationManager.h"
#include "ui/animation/AnimationToolForms.h"
#include "ui/animation/ModeToolForm.h"
#include "ui/animation/TimeSettingsForm.h"
#include "ui/animation/TimelineToolForm.h"
#include "ui/base/Hooks.h"
#include "ui/main/FractalForm.h"

namespace zv {

namespace {

// Select and Switch mode bring the Fractal Mode panel into view; Normal mode puts it back.
struct TModePanelFollower : TObject {
  void StateChanged(TObject*) {
    const int mode = TFractalForm::GetMode();
    if (FractalManager().Active() && (mode == fmSelect || mode == fmSwitch))
      ShowModePanel();
    else if (!FractalManager().Active() || mode == fmNormal)
      RestoreModePanel();
  }
};

}  // namespace

void InstallAnimationWindows() {
  RegisterToolWindow<TModeToolForm>(QStringLiteral("Fractal Mode"), false);
  RegisterToolWindow<TStatisticsToolForm>(QStringLiteral("Statistics"), true);
  RegisterToolWindow<TCyclingToolForm>(QStringLiteral("Color Cycling"), true);
  RegisterToolWindow<TTimelineToolForm>(QStringLiteral("Timeline"), false);
  // The commands come from the active window, the one the manager plays and cycles.
  Hooks().Play.Install([](TFractalForm&) { AnimationManager().Play(); });
  Hooks().CycleGradientColors.Install([](TFractalForm&, bool forward) {
    if (forward)
      AnimationManager().CycleForward();
    else
      AnimationManager().CycleBackward();
  });
  Hooks().ShowTimeline.Install([] { ToggleTimelinePanel(); });
  Hooks().TimeSettings.Install([](TFractalForm& form) { EditTimeSettings(form.Document(), &form); });
  static TModePanelFollower follower;
  static bool subscribed = false;
  if (!subscribed) FractalManager().Subscribe(FractalKinds({fnStateChanged}), MakeMethod<&TModePanelFollower::StateChanged>(&follower));
  subscribed = true;
}

}  // namespace zv

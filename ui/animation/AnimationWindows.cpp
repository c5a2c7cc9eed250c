#include "ui/animation/AnimationWindows.h"

#include <QMdiSubWindow>

#include "document/InteractiveFractal.h"
#include "framework/controls/Commands.h"
#include "ui/animation/AnimationManager.h"
#include "ui/animation/AnimationToolForms.h"
#include "ui/animation/ModeToolForm.h"
#include "ui/animation/TimeSettingsForm.h"
#include "ui/animation/TimelineToolForm.h"
#include "ui/base/Eyedropper.h"
#include "ui/base/FractalManager.h"
#include "ui/base/Hooks.h"

namespace zv {

namespace {

// The active window's Play command shows whether playback runs, however it started or stopped.
struct TPlaybackFollower : TObject {
  void ManagerChanged(TObject*) {
    if (IFractalWindow* window = FractalManager().Active()) window->UpdateCommands();
  }
};

// Select and Switch mode, and a value pick of the eyedropper, bring the Fractal Mode panel into view
// (it previews what they do); Normal mode with no pick puts it back.
struct TModePanelFollower : TObject {
  void StateChanged(const TFractalNotice&) { Follow(); }
  void EyedropperChanged(TObject*) { Follow(); }
  void Follow() {
    const int mode = FractalManager().Mode();
    const bool active = FractalManager().Active() != nullptr;
    if (active && (mode == fmSelect || mode == fmSwitch || Eyedropper().IsValuePick()))
      ShowModePanel();
    else if (!active || mode == fmNormal)
      RestoreModePanel();
  }
};

}  // namespace

void InstallAnimationWindows() {
  RegisterToolWindow<TModeToolForm>(QStringLiteral("Fractal Mode"), false, "FractalMode");
  RegisterToolWindow<TStatisticsToolForm>(QStringLiteral("Statistics"), true, "Statistics");
  RegisterToolWindow<TCyclingToolForm>(QStringLiteral("Color Cycling"), true, "ColorCycling");
  RegisterToolWindow<TTimelineToolForm>(QStringLiteral("Timeline"), false, "Timeline");
  Commands().Register({
      {"Timeline.InsertKey", "&Insert Key", {}, {}, true},
      {"Timeline.DeleteSelection", "&Delete Selection"},
      {"Timeline.ZoomIn", "&Zoom In"},
      {"Timeline.ZoomOut", "Zoom &Out"},
      {"Timeline.ResetView", "&Reset View"},
  });
  // The commands come from the active window, the one the manager plays and cycles.
  Hooks().Play.Install([](IFractalWindow&) { AnimationManager().TogglePlay(); });
  Hooks().IsPlaying.Install([] { return AnimationManager().State() == amPlaying; });
  Hooks().KeepPlayingOnPress.Install([](QWidget* control) { AnimationManager().AddExemptControl(control); });
  Hooks().CycleGradientColors.Install([](IFractalWindow&, bool forward) {
    if (forward)
      AnimationManager().CycleForward();
    else
      AnimationManager().CycleBackward();
  });
  Hooks().ShowTimeline.Install([] { ToggleTimelinePanel(); });
  Hooks().TimeSettings.Install([](IFractalWindow& form) { EditTimeSettings(form.Document(), form.Window()); });
  static TModePanelFollower follower;
  static TPlaybackFollower playback;
  static bool subscribed = false;
  if (!subscribed) {
    FractalManager().Subscribe(FractalKinds({fnStateChanged}), MakeMethod<&TModePanelFollower::StateChanged>(&follower));
    Eyedropper().Add(MakeMethod<&TModePanelFollower::EyedropperChanged>(&follower));
    AnimationManager().Add(MakeMethod<&TPlaybackFollower::ManagerChanged>(&playback));
  }
  subscribed = true;
}

}  // namespace zv

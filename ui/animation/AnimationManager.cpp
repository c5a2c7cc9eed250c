#include "ui/animation/AnimationManager.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QWidget>
#include <algorithm>
#include <utility>

#include "engine/FracEngine.h"
#include "engine/FracGradient.h"
#include "engine/FracLayer.h"
#include "framework/GenSetup.h"
#include "document/InteractiveFractal.h"
#include "ui/animation/core/AnimationSteps.h"
#include "ui/base/FractalManager.h"

namespace zv {

void TStepColorsAction::VisitLayer(TLayerEngine& engine) {
  auto* layer = dynamic_cast<TLayer*>(&engine);
  if (!layer) return;
  TGradientColorItems& nodes = layer->GetGradient().ColorNodes();
  nodes.SetRotation(nodes.Rotation() - FStep);
  ++FTurned;
}

TAnimationManager::TAnimationManager() : FSpeed(ClampCyclingSpeed(ConfigManager().Fractal->ColorCyclingSpeed)) {
  // The manager outlives the application object: its timer goes while the event loop still exists.
  if (qApp) connect(qApp, &QCoreApplication::aboutToQuit, this, &TAnimationManager::Stop);
}

TAnimationManager::~TAnimationManager() { Stop(); }

namespace {

bool IsCycling(uint8_t state) { return state == amCyclingBackward || state == amCyclingForward; }

}  // namespace

void TAnimationManager::Start(uint8_t state) {
  FStoppedByModifier = false;
  if (state == FState) return;
  FState = state;
  ++FRun;
  Notify();
  // Switching between the running displays keeps the timer and its interval.
  if (FTimer) return;
  FTimer = std::make_unique<QTimer>();
  FTimer->setInterval(IsCycling(state) ? CyclingInterval : PlaybackInterval(ConfigManager().Fractal->PreviewFramesPerSecond));
  connect(FTimer.get(), &QTimer::timeout, this, &TAnimationManager::Tick);
  FTimer->start();
  WatchInput();
}

void TAnimationManager::WatchInput() {
  if (!qApp) return;
  // While running, and after a modifier stopped playback until the next key or press.
  const bool watch = FState != amStopped || FStoppedByModifier;
  if (watch == FWatching) return;
  FWatching = watch;
  if (watch)
    qApp->installEventFilter(this);
  else
    qApp->removeEventFilter(this);
}

void TAnimationManager::Play() {
  IFractalWindow* window = FractalManager().Active();
  if (!window) return;
  FPosition = window->Document().GetAnimationController().GetCurrentFrame();
  // The first step shows the current frame again, the second the next one.
  PlaybackStep(*window);
  PlaybackStep(*window);
  Start(amPlaying);
}

void TAnimationManager::TogglePlay() {
  if (FState == amPlaying) return Stop();
  if (std::exchange(FStoppedByModifier, false)) return WatchInput();
  Play();
}

void TAnimationManager::Stop() {
  if (FState == amStopped) return;
  FTimer.reset();
  FState = amStopped;
  WatchInput();
  Notify();
}

void TAnimationManager::SetSpeed(int32_t speed) {
  speed = ClampCyclingSpeed(speed);
  if (speed == FSpeed) return;
  FSpeed = speed;
  ConfigManager().Fractal->ColorCyclingSpeed = speed;
  Notify();
}

void TAnimationManager::AddExemptControl(QWidget* control) {
  if (!control) return;
  for (const QPointer<QWidget>& exempt : FExempt)
    if (exempt == control) return;
  FExempt.emplace_back(control);
}

void TAnimationManager::RemoveExemptControl(QWidget* control) {
  std::erase_if(FExempt, [control](const QPointer<QWidget>& exempt) { return exempt.isNull() || exempt == control; });
}

bool TAnimationManager::IsExempt(const QObject* target) const {
  for (const QWidget* widget = qobject_cast<const QWidget*>(target); widget; widget = widget->parentWidget())
    for (const QPointer<QWidget>& exempt : FExempt)
      if (exempt == widget) return true;
  return false;
}

namespace {

bool IsModifierKey(int key) {
  return key == Qt::Key_Control || key == Qt::Key_Shift || key == Qt::Key_Alt || key == Qt::Key_Meta || key == Qt::Key_AltGr;
}

}  // namespace

bool TAnimationManager::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonPress:
      FStoppedByModifier = false;
      // Only widgets: the same press passes the window handle first, which is no control.
      if (watched->isWidgetType() && !IsExempt(watched)) Stop();
      WatchInput();
      break;
    case QEvent::ShortcutOverride:
      // A key that is a shortcut (F6, Ctrl+R) comes only as this: its command runs instead of a key press.
      // It stops the display like any key; the modifier mark of Ctrl+Space stays for TogglePlay.
      if (watched->isWidgetType() && !IsModifierKey(static_cast<QKeyEvent*>(event)->key())) Stop();
      WatchInput();
      break;
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
      // Only widgets: the key passes the window handle first, and its widget's parents after it.
      if (!watched->isWidgetType()) break;
      const bool modifier = IsModifierKey(static_cast<QKeyEvent*>(event)->key());
      if (event->type() == QEvent::KeyRelease) {
        // A modifier let go without a shortcut: the next Ctrl+Space plays again.
        if (modifier) FStoppedByModifier = false;
      } else {
        // Ctrl+Space comes as Ctrl, which stops playback, then the shortcut: TogglePlay must not restart
        // it. The same press reaching a parent later leaves the mark.
        if (modifier && FState == amPlaying)
          FStoppedByModifier = true;
        else if (!modifier)
          FStoppedByModifier = false;
        Stop();
      }
      WatchInput();
      break;
    }
    default:
      break;
  }
  // Never handled here: the press or the key still reaches its control.
  return false;
}

void TAnimationManager::Tick() {
  IFractalWindow* window = FractalManager().Active();
  if (!window) return Stop();
  if (IsCycling(FState)) {
    TStepColorsAction action(FState == amCyclingForward ? FSpeed : -FSpeed);
    // The layers turn in one update, and the run's tag joins its ticks: a run is one undo step however
    // many layers turn, and does not push the steps before it out of the history.
    TInteractiveFractal& document = window->Document();
    InsideFractalUpdate(document, {}, [&] {
      static const char runTags[2] = {};
      document.SetChangeTag(&runTags[FRun & 1]);
      document.GetLayers().Enumerate(action);
      if (action.Turned() == 0) document.SetChangeTag(nullptr);
    });
  } else if (FState == amPlaying) {
    PlaybackStep(*window);
  }
}

void TAnimationManager::PlaybackStep(IFractalWindow& window) {
  TAnimationController& controller = window.Document().GetAnimationController();
  const TPlaybackStep step = NextPlaybackStep(FPosition, controller.GetFrameCount(), controller.GetFrameRate(),
                                              ConfigManager().Fractal->PreviewFramesPerSecond);
  controller.SetCurrentFrame(step.Frame);
  FPosition = step.Position;
}

TAnimationManager& AnimationManager() {
  static TAnimationManager* manager = new TAnimationManager;
  return *manager;
}

}  // namespace zv

#include "ui/animation/AnimationManager.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QWidget>
#include <algorithm>

#include "engine/FracEngine.h"
#include "engine/FracGradient.h"
#include "engine/FracLayer.h"
#include "framework/GenSetup.h"
#include "ui/animation/core/AnimationSteps.h"
#include "ui/base/FractalManager.h"
#include "ui/main/FractalForm.h"

namespace zv {

void TStepColorsAction::VisitLayer(TLayerEngine& engine) {
  auto* layer = dynamic_cast<TLayer*>(&engine);
  if (!layer) return;
  TGradientColorItems& nodes = layer->GetGradient().ColorNodes();
  nodes.SetRotation(nodes.Rotation() - FStep);
}

TAnimationManager::TAnimationManager() : FSpeed(ClampCyclingSpeed(ConfigManager().Fractal->ColorCyclingSpeed)) {
  // The manager outlives the application object: its timer goes while the event loop still exists.
  if (qApp) connect(qApp, &QCoreApplication::aboutToQuit, this, &TAnimationManager::Stop);
}

TAnimationManager::~TAnimationManager() { Stop(); }

void TAnimationManager::Start(uint8_t state) {
  if (state == FState) return;
  FState = state;
  Notify();
  // Switching between the running displays keeps the timer and its interval.
  if (FTimer) return;
  FTimer = std::make_unique<QTimer>();
  const bool cycling = state == amCyclingBackward || state == amCyclingForward;
  FTimer->setInterval(cycling ? CyclingInterval : PlaybackInterval(ConfigManager().Fractal->PreviewFramesPerSecond));
  connect(FTimer.get(), &QTimer::timeout, this, &TAnimationManager::Tick);
  FTimer->start();
  if (qApp) qApp->installEventFilter(this);
}

void TAnimationManager::Play() {
  TFractalForm* window = FractalManager().Active();
  if (!window) return;
  FPosition = window->Document().GetAnimationController().GetCurrentFrame();
  // The first step shows the current frame again, the second the next one.
  PlaybackStep(*window);
  PlaybackStep(*window);
  Start(amPlaying);
}

void TAnimationManager::Stop() {
  if (FState == amStopped) return;
  FTimer.reset();
  if (qApp) qApp->removeEventFilter(this);
  FState = amStopped;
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

bool TAnimationManager::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonPress:
      // Only widgets: the same press passes the window handle first, which is no control.
      if (watched->isWidgetType() && !IsExempt(watched)) Stop();
      break;
    case QEvent::KeyPress:
      // A modifier alone is the start of a shortcut: Ctrl+Space must reach Play to stop playback.
      switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Control:
        case Qt::Key_Shift:
        case Qt::Key_Alt:
        case Qt::Key_Meta:
        case Qt::Key_AltGr:
          break;
        default:
          Stop();
      }
      break;
    default:
      break;
  }
  // Never handled here: the press or the key still reaches its control.
  return false;
}

void TAnimationManager::Tick() {
  TFractalForm* window = FractalManager().Active();
  if (!window) return Stop();
  if (FState == amCyclingBackward || FState == amCyclingForward) {
    TStepColorsAction action(FState == amCyclingForward ? FSpeed : -FSpeed);
    window->Document().GetLayers().Enumerate(action);
  } else if (FState == amPlaying) {
    PlaybackStep(*window);
  }
}

void TAnimationManager::PlaybackStep(TFractalForm& window) {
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

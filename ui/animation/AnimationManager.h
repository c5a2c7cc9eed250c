#pragma once
// The two timed displays of the active fractal window: colour cycling (every layer's gradient turns a
// little each tick) and preview playback (the document's current frame advances each tick, wrapping
// at the end). Both stop on a key press anywhere, and on a mouse press outside the exempt controls
// and their child widgets; the press still reaches its target. Main thread only.
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/FracLayerItems.h"
#include "foundation/GenClasses.h"

class QWidget;

namespace zv {

class IFractalWindow;

// States of the manager.
constexpr uint8_t amStopped = 0, amCyclingBackward = 1, amCyclingForward = 2, amPlaying = 4;

// Turns the gradient of every layer it visits by -step.
class TStepColorsAction : public TLayerEnumerator {
public:
  explicit TStepColorsAction(int32_t step) : TLayerEnumerator(0), FStep(step) {}
  void VisitLayer(TLayerEngine& layer) override;
  // How many gradients it turned.
  int32_t Turned() const { return FTurned; }

private:
  int32_t FStep;
  int32_t FTurned = 0;
};

// Subscribers hear every change of state or speed.
class TAnimationManager : public QObject, public TNotificationManager {
  Q_OBJECT
public:
  TAnimationManager();
  ~TAnimationManager() override;

  void CycleBackward() { Start(amCyclingBackward); }
  void CycleForward() { Start(amCyclingForward); }
  // Plays the active window's animation from its current frame; nothing without one.
  void Play();
  // The Play command: stops playback when it runs, else plays. A key press stops playback, so the Ctrl
  // of Ctrl+Space already stopped it when the shortcut arrives: then it stays stopped.
  void TogglePlay();
  void Stop();

  // Stored as the configuration's "ColorCyclingSpeed"; a speed equal to the current one notifies nobody.
  void SetSpeed(int32_t speed);
  int32_t Speed() const { return FSpeed; }
  uint8_t State() const { return FState; }
  double Position() const { return FPosition; }
  // The running timer's interval in milliseconds, 0 when stopped.
  int Interval() const { return FTimer ? FTimer->interval() : 0; }

  void AddExemptControl(QWidget* control);
  void RemoveExemptControl(QWidget* control);
  // Whether a press on the widget leaves the manager running: it is an exempt control or inside one.
  bool IsExempt(const QObject* target) const;

  // One timer tick, for tests.
  void Tick();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void Start(uint8_t state);
  // Installs or removes the application-wide filter of presses and keys.
  void WatchInput();
  void PlaybackStep(IFractalWindow& window);

  std::vector<QPointer<QWidget>> FExempt;
  int32_t FSpeed;
  double FPosition = 0;
  uint8_t FState = amStopped;
  // The last key press was a modifier that stopped playback (the start of a shortcut).
  bool FStoppedByModifier = false;
  // Counts the runs: each run of cycling tags its changes apart from the run before.
  uint32_t FRun = 0;
  bool FWatching = false;
  std::unique_ptr<QTimer> FTimer;
};

TAnimationManager& AnimationManager();

}  // namespace zv

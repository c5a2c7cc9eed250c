#pragma once
// Elapsed and remaining time of a calculation, on a monotonic clock, in days as the program's
// times are; progress from the pixels done and to do, and the text form of a time.
#include <cstdint>
#include <string>

#include "engine/FracLayerItems.h"
#include "foundation/CommonClasses.h"

namespace zv {

// "h:mm:ss.hh" of a time in days, rounded to hundredths; hours run past 23. A negative or
// non-finite time prints as 0.
std::string FormatCalculationTime(double days);

// The time left at the speed so far, in days: (total - done) x elapsed / done; 0 before any work is done.
double RemainingDays(int64_t done, int64_t total, double elapsedDays);

// Every operation holds the timer's lock.
class TCalculationTimer : public TLockedObject {
public:
  // From 0; only when stopped.
  void Start();
  void Stop();
  // Continues from the elapsed time; only when stopped.
  void Resume();
  void SetElapsed(double days);
  double Elapsed();
  bool IsRunning();

  // The progress counters.
  virtual void GetProgress(int64_t& done, int64_t& total) = 0;
  // done / total within 0..1; 0 without a total.
  double Progress();
  int32_t ProgressPercent();
  // 0 before any time has passed.
  double PixelsPerSecond();
  std::string ElapsedText() { return FormatCalculationTime(Elapsed()); }

protected:
  // The monotonic clock in days.
  virtual double Now() const;

private:
  double FElapsed = 0;
  bool FRunning = false;
  double FStart = 0;
};

// Adds the pixels done and to do of every layer.
class TStatisticsEnumerator : public TLayerEnumerator {
public:
  void VisitLayer(TLayerEngine& layer) override;
  int64_t GetDone() const { return FDone; }
  int64_t GetTotal() const { return FTotal; }

private:
  int64_t FDone = 0;
  int64_t FTotal = 0;
};

// The timer of a document: progress over its layers.
class TFractalTimer : public TCalculationTimer {
public:
  explicit TFractalTimer(TLayerItemList& layers) : FLayers(layers) {}

  void GetProgress(int64_t& done, int64_t& total) override;
  // The time left at the speed so far, in days; 0 before any pixel is done.
  double Remaining();
  std::string RemainingText() { return FormatCalculationTime(Remaining()); }

private:
  TLayerItemList& FLayers;
};

}  // namespace zv

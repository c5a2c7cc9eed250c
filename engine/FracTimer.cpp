/*
 * Measures how long a calculation has run, in days on the steady clock, and derives progress,
 * speed and remaining time from it. While the timer runs, the elapsed time is Now() less FStart;
 * once stopped, FElapsed keeps it. Pixel counts come through the virtual GetProgress, which
 * TFractalTimer answers by walking its layers with a TStatisticsEnumerator.
 */
#include "engine/FracTimer.h"

#include <chrono>
#include <cmath>
#include <cstdio>

#include "engine/FracEngine.h"

namespace zv {

std::string FormatCalculationTime(double days) {
  // Whole hundredths first: truncating each unit of a day fraction would print many whole
  // seconds one hundredth short.
  constexpr double hundredthsPerDay = 8640000.0;
  constexpr double longest = 1e12;  // days; keeps the count within 64 bits
  // NaN and infinity become 0 as negative times do; at the upper limit the count is 8.64e18, just
  // under the largest int64_t, about 9.22e18.
  const double clamped = std::isfinite(days) && days > 0 ? std::fmin(days, longest) : 0;
  const int64_t hundredths = std::llround(clamped * hundredthsPerDay);
  char text[48];
  // 1.25 days are 10800000 hundredths, which print as 30:00:00.00.
  std::snprintf(text, sizeof text, "%lld:%.2d:%.2d.%.2d", static_cast<long long>(hundredths / 360000),
                static_cast<int>(hundredths / 6000 % 60), static_cast<int>(hundredths / 100 % 60),
                static_cast<int>(hundredths % 100));
  return text;
}

// ---- TCalculationTimer

double TCalculationTimer::Now() const {
  using TDays = std::chrono::duration<double, std::ratio<86400>>;
  return std::chrono::duration_cast<TDays>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void TCalculationTimer::Start() {
  TLocker<TCalculationTimer> lock(*this);
  if (FRunning) return;
  FElapsed = 0;
  FRunning = true;
  FStart = Now();
}

void TCalculationTimer::Stop() {
  TLocker<TCalculationTimer> lock(*this);
  if (!FRunning) return;
  FElapsed = Now() - FStart;
  FRunning = false;
}

void TCalculationTimer::Resume() {
  TLocker<TCalculationTimer> lock(*this);
  if (FRunning) return;
  // Placing the start back by the time already used makes Now() - FStart continue from there
  // instead of from 0.
  FStart = Now() - FElapsed;
  FRunning = true;
}

void TCalculationTimer::SetElapsed(double days) {
  TLocker<TCalculationTimer> lock(*this);
  // Both fields are set, so the new time holds in either state: a running timer counts on from
  // FStart, a stopped one returns FElapsed.
  FStart = Now() - days;
  FElapsed = days;
}

double TCalculationTimer::Elapsed() {
  TLocker<TCalculationTimer> lock(*this);
  if (FRunning) FElapsed = Now() - FStart;
  return FElapsed;
}

bool TCalculationTimer::IsRunning() {
  TLocker<TCalculationTimer> lock(*this);
  return FRunning;
}

double TCalculationTimer::Progress() {
  int64_t done = 0;
  int64_t total = 0;
  GetProgress(done, total);
  if (total <= 0) return 0;
  return std::fmin(std::fmax(static_cast<double>(done) / static_cast<double>(total), 0), 1);
}

int32_t TCalculationTimer::ProgressPercent() { return static_cast<int32_t>(std::lround(Progress() * 100)); }

double TCalculationTimer::PixelsPerSecond() {
  const double seconds = Elapsed() * 86400;
  if (seconds == 0) return 0;
  int64_t done = 0;
  int64_t total = 0;
  GetProgress(done, total);
  return static_cast<double>(done) / seconds;
}

// ---- progress over the layers

void TStatisticsEnumerator::VisitLayer(TLayerEngine& layer) {
  FDone += layer.GetStatistics().GetPixelsDone();
  FTotal += layer.GetStatistics().GetTotalPixels();
}

void TFractalTimer::GetProgress(int64_t& done, int64_t& total) {
  TStatisticsEnumerator counter;
  FLayers.Enumerate(counter);
  done = counter.GetDone();
  total = counter.GetTotal();
}

double TFractalTimer::Remaining() {
  int64_t done = 0;
  int64_t total = 0;
  GetProgress(done, total);
  return RemainingDays(done, total, Elapsed());
}

double RemainingDays(int64_t done, int64_t total, double elapsedDays) {
  if (done <= 0) return 0;
  // 25 of 100 pixels done in 2 days leave 75 x 2 / 25 = 6 days.
  return static_cast<double>(total - done) * elapsedDays / static_cast<double>(done);
}

}  // namespace zv

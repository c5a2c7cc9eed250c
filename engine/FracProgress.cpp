/*
 * Counts nested tasks and passes reports to the handler only at nesting depth 1, while the wait
 * cursor is begun and ended at every level.
 */
#include "engine/FracProgress.h"

#include <cstdio>

#include "foundation/GenUtils.h"

namespace zv {

void TProgressManager::BeginTask(const std::string& caption) {
  BeginWaitCursor();
  if (++FNesting == 1) {
    FCaption = caption;
    Report(pkBegin, 0);
  }
}

void TProgressManager::SetProgress(int32_t percent) { Report(pkProgress, percent); }

void TProgressManager::EndTask() {
  if (FNesting <= 0) return;
  EndWaitCursor();
  // Must precede the decrement: at depth 0 Report would stay silent and the end would be lost.
  Report(pkEnd, 100);
  --FNesting;
}

void TProgressManager::Report(int32_t kind, int32_t percent) {
  if (FNesting != 1 || !OnProgress) return;
  char text[32];
  std::snprintf(text, sizeof text, "... (%d%%)", percent);
  OnProgress(this, kind, " " + FCaption + text, percent);
}

TProgressManager& ProgressManager() {
  static TProgressManager manager;
  return manager;
}

}  // namespace zv

/*
 * Draws a progress bar in place of a widget's own painting. The painter object filters the
 * widget's events and asks its source for the percentage at each paint, while Refresh requests a
 * paint only when the bar's length differs from the one last recorded.
 */
#include "ui/main/ProgressPanel.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionProgressBar>
#include <QWidget>
#include <algorithm>

#include "foundation/CommonUtils.h"

namespace zv {

void PaintProgressBar(QWidget* panel, int percent) {
  QPainter painter(panel);
  QStyleOptionProgressBar option;
  option.initFrom(panel);
  option.rect = panel->rect().adjusted(1, 2, -1, -2);
  option.minimum = 0;
  option.maximum = 100;
  option.progress = std::clamp(percent, 0, 100);
  // Without the flag the style draws a vertical bar, filling from the bottom.
  option.state |= QStyle::State_Horizontal;
  panel->style()->drawControl(QStyle::CE_ProgressBar, &option, &painter, panel);
}

TProgressPanel::TProgressPanel(QWidget* panel, std::function<int()> percent)
    : QObject(panel), FPanel(panel), FPercent(std::move(percent)) {
  setObjectName(QStringLiteral("ProgressPainter"));
  panel->installEventFilter(this);
}

TProgressPanel* TProgressPanel::Of(QWidget* panel) {
  return panel ? panel->findChild<TProgressPanel*>(QStringLiteral("ProgressPainter"), Qt::FindDirectChildrenOnly)
               : nullptr;
}

int TProgressPanel::Chunks() const {
  const int percent = FPercent ? FPercent() : -1;
  if (percent < 0) return -1;
  // Whole steps of 8 scaled pixels: with a width of 200 and a step of 8, 50 percent gives 100 / 8
  // = 12 and 51 percent still 12, so Refresh skips that repaint.
  return FPanel->width() * std::min(percent, 100) / 100 / std::max(1, ScaleForDpi(8));
}

void TProgressPanel::Refresh() {
  const int chunks = Chunks();
  if (chunks == FChunks) return;
  FChunks = chunks;
  FPanel->update();
}

bool TProgressPanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched != FPanel || event->type() != QEvent::Paint) return QObject::eventFilter(watched, event);
  const int percent = FPercent ? FPercent() : -1;
  if (percent >= 0) PaintProgressBar(FPanel, percent);
  FChunks = Chunks();
  // The paint event stops here even when no bar is drawn, so the panel's own paintEvent never
  // runs.
  return true;
}

}  // namespace zv

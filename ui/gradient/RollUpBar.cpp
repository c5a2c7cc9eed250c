/*
 * Keeps a content widget's visibility in step with its header button, where checked means shown. A
 * click and SetRolledUp both change the button, whose toggled signal leads to Rolled, and Rolled
 * reports the height change through OnRolled.
 */
#include "ui/gradient/RollUpBar.h"

#include <QToolButton>
#include <QWidget>

namespace zv {

TRollUpBar::TRollUpBar(QWidget* parent, const QString& name, const QString& caption, bool shown)
    : FHeader(new QToolButton(parent)), FContent(new QWidget(parent)) {
  FHeader->setObjectName(name);
  FHeader->setText(caption);
  FHeader->setCheckable(true);
  FHeader->setChecked(shown);
  FHeader->setAutoRaise(true);
  FHeader->setArrowType(shown ? Qt::DownArrow : Qt::RightArrow);
  FHeader->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  FContent->setVisible(shown);
  // The lambda holds this, so the bar must stay at one address while its widgets live.
  QObject::connect(FHeader, &QToolButton::toggled, FContent, [this](bool on) { Rolled(on); });
}

bool TRollUpBar::IsRolledUp() const { return !FHeader->isChecked(); }

void TRollUpBar::SetRolledUp(bool rolledUp) { FHeader->setChecked(!rolledUp); }

void TRollUpBar::Rolled(bool shown) {
  int change = 0;
  if (!Resizes || Resizes()) {
    // Measured before the visibility changes, while content being rolled up still has its real
    // height. Later rolls reuse it, so 120 added is 120 taken away.
    if (FHeight <= 0) FHeight = shown ? FContent->sizeHint().height() : FContent->height();
    change = shown ? FHeight : -FHeight;
  }
  FContent->setVisible(shown);
  FHeader->setArrowType(shown ? Qt::DownArrow : Qt::RightArrow);
  if (OnRolled) OnRolled(shown, change);
}

}  // namespace zv

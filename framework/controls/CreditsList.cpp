/*
 * Paints a two-column list whose header row scrolls with the entries. Two parallel string lists
 * hold the columns, and only SetCount changes their length, so one index fits both. A setter that
 * alters something ends in Changed, which renews the scroll range and repaints, or just notes the
 * change while an update is open. Paint turns the scroll bar's value, counted in pixels, into the
 * rows to draw.
 */
#include "framework/controls/CreditsList.h"

#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionHeader>
#include <algorithm>

#include "foundation/CommonUtils.h"

namespace zv {

TCreditsList::TCreditsList(QWidget* parent) : TAdvScrollControl(parent) {
  setFrameShape(QFrame::StyledPanel);
  setFrameShadow(QFrame::Sunken);
  viewport()->setBackgroundRole(QPalette::Base);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  verticalScrollBar()->setTracking(true);
  // Paint reads the bar's value itself, so each change of the value needs a repaint of the whole
  // viewport.
  connect(verticalScrollBar(), &QScrollBar::valueChanged, viewport(), qOverload<>(&QWidget::update));
  ApplyScrollRange();
}

int TCreditsList::RowHeight() const { return ScaleForDpi(17); }

void TCreditsList::BeginUpdate() { ++FUpdateCount; }

void TCreditsList::EndUpdate() {
  // An end without a begin is ignored, so the count never goes below zero.
  if (FUpdateCount == 0) return;
  if (--FUpdateCount == 0 && FPending) Changed();
}

void TCreditsList::Changed() {
  if (FUpdateCount > 0) {
    FPending = true;
    return;
  }
  FPending = false;
  ApplyScrollRange();
  viewport()->update();
}

void TCreditsList::ApplyScrollRange() {
  // The extra row is the header. With rows of 17 pixels, 10 entries take 11 * 17 = 187 pixels, and
  // a viewport 100 high leaves a scroll maximum of 87.
  FScrollRange = (Count() + 1) * RowHeight();
  QScrollBar* bar = verticalScrollBar();
  bar->setPageStep(std::max(viewport()->height(), 1));
  bar->setSingleStep(RowHeight());
  bar->setRange(0, std::max(FScrollRange - viewport()->height(), 0));
}

void TCreditsList::SetCount(int count) {
  count = std::max(count, 0);
  if (count == Count()) return;
  while (Count() > count) {
    FNames.removeLast();
    FDates.removeLast();
  }
  while (Count() < count) {
    FNames.append(QString());
    FDates.append(QString());
  }
  Changed();
}

void TCreditsList::SetName(int index, const QString& text) {
  if (index < 0 || index >= Count() || FNames[index] == text) return;
  FNames[index] = text;
  Changed();
}

void TCreditsList::SetDate(int index, const QString& text) {
  if (index < 0 || index >= Count() || FDates[index] == text) return;
  FDates[index] = text;
  Changed();
}

// Takes the wider of the heading and the longest date, each with its own padding, but no more than
// the viewport. It measures all dates on each call, so Paint asks once per pass.
int TCreditsList::DateColumnWidth() const {
  const QFontMetrics metrics = fontMetrics();
  int widest = 0;
  for (const QString& date : FDates) widest = std::max(widest, metrics.horizontalAdvance(date));
  const int width = std::max(metrics.horizontalAdvance(QStringLiteral("Date")) + ScaleForDpi(50),
                             widest + ScaleForDpi(8));
  return std::min(width, viewport()->width());
}

void TCreditsList::resizeEvent(QResizeEvent* event) {
  TAdvScrollControl::resizeEvent(event);
  ApplyScrollRange();
}

void TCreditsList::PaintHeader(QPainter& painter, const QRect& rect, const QString& text) {
  QStyleOptionHeader option;
  option.initFrom(viewport());
  option.rect = rect;
  option.state |= QStyle::State_Raised;
  option.position = QStyleOptionHeader::Middle;
  style()->drawControl(QStyle::CE_HeaderSection, &option, &painter, this);
  painter.setPen(palette().color(QPalette::ButtonText));
  painter.drawText(rect.adjusted(4, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
}

void TCreditsList::Paint(QPainter& painter) {
  const int width = viewport()->width();
  const int row = RowHeight();
  const int offset = verticalScrollBar()->value();
  painter.fillRect(viewport()->rect(), palette().color(QPalette::Base));
  const int dateWidth = DateColumnWidth();
  const int dateLeft = width - dateWidth;
  const QRect header(0, -offset, width, row);
  // When the date column fills the viewport, no room is left for the author heading.
  if (dateLeft > 0) PaintHeader(painter, QRect(0, header.top(), dateLeft, row), QStringLiteral("Author"));
  PaintHeader(painter, QRect(dateLeft, header.top(), dateWidth, row), QStringLiteral("Date"));
  painter.setPen(palette().color(QPalette::Text));
  // Entry i sits in row i + 1, below the header. With rows of 17 and an offset of 40, 40 / 17 - 1
  // gives entry 1, whose top is 34 - 40 = -6, so it is partly visible.
  const int first = std::max(offset / row - 1, 0);
  for (int i = first; i < Count(); ++i) {
    const int top = (i + 1) * row - offset;
    if (top >= viewport()->height()) break;
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
    painter.drawText(QRect(2, top, std::max(dateLeft - 2, 0), row), flags, FNames[i]);
    painter.drawText(QRect(dateLeft + 2, top, std::max(dateWidth - 2, 0), row), flags, FDates[i]);
  }
}

}  // namespace zv

#pragma once
// The two-column "Author" / "Date" list of who made and changed a fractal.
#include <QStringList>

#include "framework/controls/AdvContainers.h"

namespace zv {

class TCreditsList : public TAdvScrollControl {
  Q_OBJECT
public:
  explicit TCreditsList(QWidget* parent = nullptr);

  // Changes inside an update are applied once, at the outermost end.
  void BeginUpdate();
  void EndUpdate();
  int Count() const { return static_cast<int>(FNames.size()); }
  // Cuts or pads both columns (with empty texts) to count rows.
  void SetCount(int count);
  void SetName(int index, const QString& text);
  void SetDate(int index, const QString& text);
  QString GetName(int index) const { return FNames.value(index); }
  QString GetDate(int index) const { return FDates.value(index); }

  int RowHeight() const;
  // The height of the content: the header and one row per entry.
  int ScrollRange() const { return FScrollRange; }
  // The width of the date column at the right edge.
  int DateColumnWidth() const;

protected:
  void Paint(QPainter& painter) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  void Changed();
  void ApplyScrollRange();
  void PaintHeader(QPainter& painter, const QRect& rect, const QString& text);

  QStringList FNames;
  QStringList FDates;
  int FUpdateCount = 0;
  bool FPending = false;
  int FScrollRange = 0;
};

}  // namespace zv

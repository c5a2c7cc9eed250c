#pragma once
// A row of groups (layouts or widgets) that lie side by side while they fit at their minimum widths and
// wrap onto further lines where the row is narrower, rather than squeezing every group below what it
// needs. On each line the groups first grow towards their size hints; what is left goes to the groups
// that expand sideways, or stays empty at the line's end.
#include <QLayout>
#include <vector>

namespace zv {

class TWrapRowLayout : public QLayout {
 public:
  explicit TWrapRowLayout(QWidget* parent = nullptr);
  ~TWrapRowLayout() override;
  TWrapRowLayout(const TWrapRowLayout&) = delete;
  TWrapRowLayout& operator=(const TWrapRowLayout&) = delete;

  // Adds a layout as one group: it keeps its items on one line.
  void AddGroup(QLayout* group);

  void addItem(QLayoutItem* item) override;
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  int count() const override;
  Qt::Orientations expandingDirections() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize minimumSize() const override;
  QSize sizeHint() const override;
  void setGeometry(const QRect& rect) override;

 private:
  int Gap() const;
  // The height the groups take within rect (margins included); places them there when place is set.
  int Arrange(const QRect& rect, bool place) const;

  std::vector<QLayoutItem*> FItems;
};

}  // namespace zv

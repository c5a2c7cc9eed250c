#pragma once
// A status panel that shows a progress bar: the main window's progress task and a calculating fractal
// window draw one. The bar is repainted only when its drawn length changes.
#include <QObject>
#include <functional>

class QWidget;

namespace zv {

// Paints a progress bar over the panel's area at the percentage (0 to 100).
void PaintProgressBar(QWidget* panel, int percent);

class TProgressPanel : public QObject {
  Q_OBJECT
public:
  // Takes over the painting of the panel (a child of it, so it goes with the panel). The source gives
  // the percentage, or a negative value when no bar is to be drawn.
  TProgressPanel(QWidget* panel, std::function<int()> percent);
  // Repaints the panel when the bar's drawn length changed since the last refresh.
  void Refresh();
  // The panel's progress painter, or nullptr.
  static TProgressPanel* Of(QWidget* panel);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  int Chunks() const;
  QWidget* FPanel;
  std::function<int()> FPercent;
  int FChunks = -1;
};

}  // namespace zv

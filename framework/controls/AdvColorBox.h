#pragma once
// The colour box: a colour with its opacity, shown over a checkerboard that the opacity lets through,
// optionally beside the plain colour (dual view).
#include <QColor>

#include "framework/controls/AdvContainers.h"

namespace zv {

class TAdvCustomColorBox : public TAdvHelpControl {
  Q_OBJECT
public:
  explicit TAdvCustomColorBox(QWidget* parent = nullptr);

  // Each setter repaints only when the value changes.
  QColor Color() const { return FColor; }
  void SetColor(const QColor& color);
  // 0 (a white and silver board) to 255 (the plain colour).
  int Opacity() const { return FOpacity; }
  void SetOpacity(int opacity);
  TBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TBorderStyle style);
  int CheckerSize() const { return FCheckerSize; }
  void SetCheckerSize(int size);
  // The left half shows the plain colour, the right half the board.
  bool DualView() const { return FDualView; }
  void SetDualView(bool on);

  // The two colours of the board: the colour over white and over silver at the opacity.
  QRgb WhiteCell() const;
  QRgb SilverCell() const;

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  QColor FColor = Qt::black;
  int FOpacity = 255;
  TBorderStyle FBorderStyle = bsSingle;
  int FCheckerSize = 32;
  bool FDualView = false;
};

class TAdvColorBox : public TAdvCustomColorBox {
  Q_OBJECT
public:
  explicit TAdvColorBox(QWidget* parent = nullptr) : TAdvCustomColorBox(parent) {}
};

}  // namespace zv

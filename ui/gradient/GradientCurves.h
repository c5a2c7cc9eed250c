#pragma once
// The curve controls of the gradient editor: one curve per channel (red, green, blue, hue, saturation,
// luminance, opacity) drawn over the gradient itself, with the mouse protocol of TCurveModel, and the
// key panel that marks the animated nodes under the curves. They edit the gradient directly; every
// change goes through the gradient's update brackets and so becomes its undo step.
#include <QImage>
#include <QWidget>
#include <functional>

class QMimeData;

#include "ui/base/Eyedropper.h"
#include "ui/gradient/core/Curve.h"

namespace zv {

// (The engine's TGradientCurve is the cubic of one segment; this is the control.)
class TGradientCurveControl : public QWidget, public IEyedropTarget {
  Q_OBJECT
public:
  TGradientCurveControl(int channel, QWidget* parent = nullptr);

  int Channel() const { return FModel.Channel(); }
  TCurveModel& Model() { return FModel; }
  TGradient* Gradient() const { return FModel.Gradient(); }
  void SetGradient(TGradient* gradient);
  bool InsertMode() const { return FModel.InsertMode(); }
  void SetInsertMode(bool on) { FModel.SetInsertMode(on); }
  bool GrayMode() const { return FGrayMode; }
  void SetGrayMode(bool on);
  const QString& Message() const { return FMessage; }
  void SetMessage(const QString& message);
  // The gradient's colour (no opacity) at the position under a point; black without a gradient.
  TColorRef ColorAt(const QPoint& point) const;
  // The gradient changed: a drag that the change invalidated ends, and the curve is drawn again.
  void GradientChanged();
  // The cursor for a point: eyedropper, insert, delete or the arrow.
  void UpdateCursor(const QPoint& point, Qt::KeyboardModifiers modifiers);

  bool AcceptsPoint(int screenX, int screenY) override;

  // After an insertion made in insert mode.
  std::function<void()> OnInsertNode;
  // Every move of the mouse over the curve, with or without a button.
  std::function<void(const QPoint&)> OnMouseMoved;
  // A context menu the curve allows, at a global point.
  std::function<void(const QPoint&)> OnPopup;
  // Whether a drag's data may be dropped here, and the drop itself.
  std::function<bool(const QMimeData*)> OnDragOver;
  std::function<void(const QMimeData*)> OnDrop;

protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

private:
  void SyncSize();
  bool IsDrawable() const { return isEnabled() && Gradient() != nullptr; }
  QRgb ScaleColor(int row) const;
  TColorRef ReferenceColor() const;
  void PaintBackground();
  void PaintStrip(QImage& image) const;
  void PaintCurve(QPainter& painter) const;
  void DrawFocusFrame(QPainter& painter, const QRect& frame) const;

  TCurveModel FModel;
  bool FGrayMode = false;
  QString FMessage;
  bool FPopupAllowed = false;
  // The frames, prepared once per size and enabled state.
  QImage FBackground;
  bool FBackgroundEnabled = false;
};

class TGradientKeyPanel : public QWidget {
  Q_OBJECT
public:
  explicit TGradientKeyPanel(QWidget* parent = nullptr);
  TGradientItems* NodeList() const { return FNodeList; }
  void SetNodeList(TGradientItems* list);

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  TGradientItems* FNodeList = nullptr;
};

// Modifier keys of a mouse event as the curve model reads them.
uint32_t CurveKeys(Qt::KeyboardModifiers modifiers);

}  // namespace zv

#pragma once
// The program's containers: a scrolling control that paints through one virtual routine, panels,
// group boxes, page controls, the scrolling group of the formula parameters, the display area of a
// fractal window, and the graphic control with help text that speed buttons and colour boxes build on.
// Containers answer help for their graphic children (see AdvHelp).
#include <QAbstractScrollArea>
#include <QFrame>
#include <QGroupBox>
#include <QTabWidget>
#include <cstdint>
#include <functional>

#include "framework/controls/AdvHelp.h"

namespace zv {

// A scrolling control whose content is painted by Paint, over the background of PaintBackground.
class TAdvScrollControl : public QAbstractScrollArea {
  Q_OBJECT
public:
  explicit TAdvScrollControl(QWidget* parent = nullptr);

protected:
  // Both paint the viewport, in its coordinates; the base draws nothing.
  virtual void PaintBackground(QPainter& painter);
  virtual void Paint(QPainter& painter);
  void paintEvent(QPaintEvent* event) override;
};

class TAdvPanel : public QFrame, public TAdvHelpTextHolder {
  Q_OBJECT
public:
  explicit TAdvPanel(QWidget* parent = nullptr);

  // Repaint all of the panel on every resize, not only what the resize uncovered.
  bool FullRepaint() const { return FFullRepaint; }
  void SetFullRepaint(bool on) { FFullRepaint = on; }
  // False: the panel paints no background of its own; OnPaint paints all of it.
  bool PaintInterior() const { return FPaintInterior; }
  void SetPaintInterior(bool on);
  void InvalidateArea(const QRect& rect) { update(rect); }

  std::function<void(QPainter& painter)> OnPaint;
  // The wheel: OnMouseWheel first; when it leaves the wheel unhandled, OnMouseWheelDown or Up.
  std::function<void(Qt::KeyboardModifiers modifiers, int delta, const QPoint& position, bool& handled)>
      OnMouseWheel;
  std::function<void(Qt::KeyboardModifiers modifiers, const QPoint& position, bool& handled)> OnMouseWheelDown;
  std::function<void(Qt::KeyboardModifiers modifiers, const QPoint& position, bool& handled)> OnMouseWheelUp;

protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

private:
  bool FFullRepaint = false;
  bool FPaintInterior = true;
};

class TAdvGroupBox : public QGroupBox {
  Q_OBJECT
public:
  explicit TAdvGroupBox(QWidget* parent = nullptr) : QGroupBox(parent) {}
  explicit TAdvGroupBox(const QString& title, QWidget* parent = nullptr) : QGroupBox(title, parent) {}

protected:
  bool event(QEvent* event) override;
};

// A page control; help asks the graphic children of the page shown.
class TAdvPageControl : public QTabWidget {
  Q_OBJECT
public:
  explicit TAdvPageControl(QWidget* parent = nullptr) : QTabWidget(parent) {}

protected:
  bool event(QEvent* event) override;
};

// The scrolling group of the formula parameter panel: its owner places the children on the viewport;
// the vertical range follows the lowest child. A top edge line sets it off from what lies above.
class TAdvGroup : public TAdvScrollControl {
  Q_OBJECT
public:
  explicit TAdvGroup(QWidget* parent = nullptr);

  // The space kept below the lowest child.
  int ScrollMargin() const { return FScrollMargin; }
  void SetScrollMargin(int margin);
  // The height of the content: the largest (scroll position + child top + child height) over the
  // children, plus the margin.
  int ScrollRange() const { return FScrollRange; }
  virtual void UpdateScrollRange();

protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

private:
  void ApplyScrollRange();

  int FScrollMargin = 0;
  int FScrollRange = 0;
};

enum TBorderStyle { bsNone, bsSingle };

// The area of a fractal window: a display rectangle (the picture) on a patterned background.
class TAdvScrollDisplay : public TAdvScrollControl {
  Q_OBJECT
public:
  explicit TAdvScrollDisplay(QWidget* parent = nullptr);

  TBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TBorderStyle style);
  // In viewport coordinates; a change repaints.
  QRect DisplayRect() const { return FDisplayRect; }
  void SetDisplayRect(const QRect& rect);

protected:
  void PaintBackground(QPainter& painter) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  TBorderStyle FBorderStyle = bsNone;
  QRect FDisplayRect{QPoint(10, 10), QPoint(39, 29)};
};

// A graphic control with a help text; speed buttons and colour boxes derive from it.
class TAdvHelpControl : public QWidget, public TAdvHelpTextHolder, public IAdvGraphicControl {
  Q_OBJECT
public:
  explicit TAdvHelpControl(QWidget* parent = nullptr) : QWidget(parent) {}

  std::int32_t HelpContext() const { return FHelpContext; }
  void SetHelpContext(std::int32_t context) { FHelpContext = context; }
  std::int32_t GetHelpContext() const override { return FHelpContext; }

protected:
  bool event(QEvent* event) override;

private:
  std::int32_t FHelpContext = 0;
};

}  // namespace zv

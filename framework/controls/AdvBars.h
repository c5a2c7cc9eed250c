#pragma once
// The bars of the main window and the document windows. A roll-up bar has a grip at its left that
// rolls it up to a thin strip and back; the tool bar is one of them. The dock bar stands at the side of
// the main window and holds the tool windows: its grip rolls it in to a 12-pixel strip, its panel area
// stacks one tool panel per tool window in a scrolling column, and its left edge can be dragged to
// change its width.
#include <QFrame>
#include <QPointer>
#include <functional>
#include <vector>

#include "framework/controls/AdvButtons.h"
#include "framework/controls/AdvScrollCtrls.h"

class QKeyEvent;

namespace zv {

class TAdvDockBar;
class TToolPanel;
struct TToolFormClass;

// The shared image lists of the bars' artwork: the two grips and the tool panels' caption buttons.
enum TBarImage { biGripVertical, biGripHorizontal, biHelp, biHide, biShow, biClose };
TAdvImageList& BarImages(TBarImage image);

// The grip of a bar: a flat button that shows the vertical grip while its bar is unrolled and the
// horizontal one while it is rolled up, one pixel of room around the glyph.
class TGripButton : public TAdvSpeedButton {
  Q_OBJECT
public:
  explicit TGripButton(QWidget* parent = nullptr);
  bool Vertical() const { return FVertical; }
  void SetVertical(bool vertical);

private:
  bool FVertical = true;
};

// A 16 by 16 button in the caption of a tool panel or a floating tool window; its glyph is drawn in
// the caption's text colour.
class TCaptionButton : public TAdvSpeedButton {
  Q_OBJECT
public:
  explicit TCaptionButton(QWidget* parent = nullptr);
  void SetGlyph(TBarImage image);
  void SetInk(const QColor& ink);
};

class TAdvBar : public QFrame {
  Q_OBJECT
public:
  explicit TAdvBar(QWidget* parent = nullptr);

  bool RolledUp() const { return FRolledUp; }
  void SetRolledUp(bool rolledUp);
  void RollUp();
  void Unroll();
  // Written on the strip of a rolled-up bar, and part of the grip's hint.
  QString Caption() const { return FCaption; }
  void SetCaption(const QString& caption);
  bool ShowCaption() const { return FShowCaption; }
  void SetShowCaption(bool show);
  bool ShowGripHint() const { return FGrip->ShowHint(); }
  void SetShowGripHint(bool show) { FGrip->SetShowHint(show); }
  TGripButton* Grip() const { return FGrip; }

  std::function<void()> OnRollChanging;
  std::function<void()> OnRollChange;

protected:
  // A rolled-up bar with ShowCaption writes its caption on its strip.
  void PaintRolledCaption(QPainter& painter);
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

private:
  void UpdateHint();
  void HideChildren();

  TGripButton* FGrip;
  bool FRolledUp = false;
  bool FShowCaption = true;
  QString FCaption;
  int FSavedHeight = 0;
  int FSavedMinimumHeight = 0;
  int FSavedMaximumHeight = QWIDGETSIZE_MAX;
  // The children the roll-up hid; unrolling shows these again and leaves hidden ones hidden.
  std::vector<QPointer<QWidget>> FHiddenChildren;
};

// The tool bar of a window: a roll-up bar 30 pixels high on the style's tool-bar background, with an
// etched edge at its top and its right.
class TAdvToolBar : public TAdvBar {
  Q_OBJECT
public:
  explicit TAdvToolBar(QWidget* parent = nullptr);

protected:
  void paintEvent(QPaintEvent* event) override;
};

// The panel area of a dock bar: the tool panels one below the other, scrolled vertically.
class TDockPanel : public TAdvScrollingWinControl {
  Q_OBJECT
public:
  explicit TDockPanel(TAdvDockBar* dockBar);
  ~TDockPanel() override;

  TAdvDockBar* DockBar() const { return FDockBar; }
  // In display order; panels of floating tool windows keep their place but take no room.
  const std::vector<TToolPanel*>& Panels() const { return FPanels; }
  // The sum of the docked panels' heights.
  int TotalHeight() const { return FTotalHeight; }
  bool AutoScrollEnabled() const override { return false; }

  // Places the docked panels from the top, scrolled, as wide as the area, and scrolls the given panel
  // into view.
  void LayOut(TToolPanel* inView = nullptr);

protected:
  bool viewportEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  friend class TToolPanel;
  void MovePanel(TToolPanel* panel, int index);
  void RemovePanel(TToolPanel* panel);

  TAdvDockBar* FDockBar;
  std::vector<TToolPanel*> FPanels;
  int FTotalHeight = 0;
  bool FLayingOut = false;
};

class TAdvDockBar : public QWidget {
  Q_OBJECT
public:
  explicit TAdvDockBar(QWidget* parent = nullptr);
  ~TAdvDockBar() override;

  // A new panel at the end of the list with a new tool window of the class.
  TToolPanel* AddToolForm(const TToolFormClass& formClass);
  // The first panel whose tool window is of the class or derives from it; raises "Tool class not found".
  TToolPanel* FindToolPanel(const QMetaObject& formClass) const;
  int GetToolPanelCount() const;
  TToolPanel* GetToolPanel(int index) const;
  TDockPanel* DockPanel() const { return FDockPanel; }

  // Offers the key to each tool window in list order; true at the first that takes it.
  bool IsShortCut(QKeyEvent* event);
  // Whether the main window is active: the panels' captions show it.
  bool AppActive() const { return FAppActive; }
  void SetAppActive(bool active);
  // The width while unrolled; never below MinWidth().
  int DockWidth() const { return FNormalWidth; }
  void SetDockWidth(int width);
  int MinWidth() const { return FMinWidth; }
  void UpdateMinWidth();
  bool RolledUp() const { return FRolledUp; }
  void SetRolledUp(bool rolledUp);
  bool ShowGripHint() const { return FGrip->ShowHint(); }
  void SetShowGripHint(bool show) { FGrip->SetShowHint(show); }
  TGripButton* Grip() const { return FGrip; }
  // Every floating panel goes to the end of the list, in list order.
  void MoveFloatingPanelsToEnd();

  // A panel expanded, collapsed or was hidden by closing its window, or the bar rolled in or out.
  std::function<void()> OnChange;
  // A right-button release on the bar or a panel, at the cursor's screen position.
  std::function<void(const QPoint& screenPosition)> OnPopup;
  void Changed();
  void Popup(const QPoint& screenPosition);

  // True while the left edge is dragged.
  bool WidthDragging() const { return FWidthDragging; }

protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  bool InSizingStrip(const QPoint& position) const;
  void ApplyWidth(int width);
  void LayOutPanelArea();

  bool FAppActive = false;
  int FNormalWidth = 65;
  TGripButton* FGrip;
  int FMinWidth = 128;
  bool FRolledUp = false;
  TDockPanel* FDockPanel;
  bool FWidthDragging = false;
  int FStartX = 0;
  int FStartLeft = 0;
  QRect FDragRect;  // the inverted column, in the parent's coordinates
};

}  // namespace zv

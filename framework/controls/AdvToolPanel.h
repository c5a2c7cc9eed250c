#pragma once
// A tool panel of the dock bar: a 22-pixel caption with the tool window's title, a Help button and a
// Show/Hide button, and below it, while expanded, the tool window docked in the panel, with a 4-pixel
// strip at the bottom that drags the panel's height. A floating tool window keeps its panel, which then
// takes no room in the dock bar.
#include <QFont>
#include <QPointer>
#include <QWidget>
#include <cstdint>

namespace zv {

class TAdvDockBar;
class TCaptionButton;
class TDockPanel;
class TToolForm;
struct TToolFormClass;

constexpr int ToolCaptionHeight = 22;
// The panel's height beyond its docked form: the caption, the frame and the resize strip.
constexpr int ToolPanelExtraHeight = 28;
constexpr int MinToolOpacity = 31;
constexpr int MaxToolOpacity = 255;

// The message a panel is posted to dock (1), float (0), or float and go on dragging (2); its long
// parameter holds the cursor's offset within the window, x in the low and y in the high 16 bits.
constexpr std::uint32_t WM_TOOLDOCK = 0x8000;  // the first message number of an application's own
constexpr int tdFloat = 0, tdDock = 1, tdTearOff = 2;

// Paints a tool caption over the rectangle: the caption colour of the active or inactive state, a
// raised edge, and the title on one line, cut with an ellipsis before titleRight.
void PaintToolCaption(QPainter& painter, const QRect& rect, const QString& title, bool active, const QFont& font,
                      int titleRight, const QPalette& palette);
// The text colour of a tool caption.
QColor ToolCaptionTextColor(bool active, const QPalette& palette);
// The caption font: the system's title font, not bold, at most 14 pixels high.
QFont ToolCaptionFont();

class TToolPanel : public QWidget {
  Q_OBJECT
public:
  // Appends itself to the dock panel's list, creates its tool window and expands.
  TToolPanel(TDockPanel* dockPanel, const TToolFormClass& formClass);
  ~TToolPanel() override;

  TDockPanel* DockPanel() const { return FDockPanel; }
  TAdvDockBar* DockBar() const;
  const TToolFormClass& ToolFormClass() const { return FToolFormClass; }
  TToolForm* ToolForm() const { return FToolForm; }
  // The panel's position in the dock panel's list.
  int Index() const { return FIndex; }
  void MoveTo(int index);

  bool Expanded() const { return FExpanded; }
  void SetExpanded(bool expanded);
  void Expand();
  void Collapse();
  bool Docked() const { return FDocked; }
  // Replaces the tool window by a new one of the same class, docked or floating.
  void SetDocked(bool docked);
  // The floating window's rectangle in screen coordinates.
  QRect FloatingRect() const { return FFloatingRect; }
  void SetFloatingRect(const QRect& rect);
  // The panel's height while expanded: the form's height plus the caption, frame and strip.
  int ExpandedHeight() const { return FExpandedHeight; }
  void SetExpandedHeight(int height);
  // 31 (never invisible) to 255 (opaque); applies to the floating window.
  int Opacity() const { return FOpacity; }
  void SetOpacity(int opacity);
  void InvalidateCaption() { update(0, 0, width(), ToolCaptionHeight); }

  TCaptionButton* HelpButton() const { return FHelpButton; }
  TCaptionButton* ShowButton() const { return FShowButton; }
  // True while the bottom strip is dragged; the band's top in the dock panel's content coordinates.
  bool ResizeDragging() const { return FResizing; }
  QRect ResizeBand() const { return FResizeBand; }

protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  friend class TDockPanel;
  friend class TToolForm;
  void CreateToolForm();
  void PlaceForm();
  void UpdateButtons();
  void HelpClick();
  void HandleDockMessage(int kind, std::intptr_t offset);
  QRect BandFor(int y) const;
  bool InResizeStrip(const QPoint& position) const;

  QFont FCaptionFont;
  int FIndex = 0;
  bool FDocked = true;
  QRect FFloatingRect;
  QPointer<TToolForm> FToolForm;
  int FExpandedHeight = 0;
  int FOpacity = MaxToolOpacity;
  TDockPanel* FDockPanel;
  const TToolFormClass& FToolFormClass;
  TCaptionButton* FHelpButton;
  bool FResizing = false;
  int FStartY = 0;
  int FStartTop = 0;
  QRect FResizeBand;
  TCaptionButton* FShowButton;
  bool FExpanded = false;
};

}  // namespace zv

#pragma once
// The parameter explorer: while the eyedropper explores a value, a stay-on-top window shows a plane
// (complex values) or a line (real and whole numbers) of values around it, with rulers, a range,
// panning and zooming. Moving over it previews values; a click picks one.
#include <QWidget>
#include <string>

#include "framework/controls/GenFormConfig.h"
#include "platform/Objects.h"
#include "ui/base/Eyedropper.h"

class QLineEdit;
class QPushButton;

namespace zv {

class TExploreRuler;
class TObject;

// The range a text gives: a finite number above 0 that double arithmetic can hold; false for anything
// else ("0", "-1", "inf", "1e999", "abc").
bool ParseExploreRange(const std::string& text, long double& range);
// The range kept within what the views can show: above 0 and finite.
long double ClampExploreRange(long double range);
// The range as the range box shows it: general format, 4 significant digits.
std::string ExploreRangeText(long double range);

class TExploreForm : public QWidget, public IEyedropTarget, public IFormSettings {
  Q_OBJECT
public:
  explicit TExploreForm(bool twoDimensional);
  ~TExploreForm() override;

  bool TwoDimensional() const { return FTwoDimensional; }
  long double Range() const { return FRange; }
  // Stores the range, gives it to the explore view, shows it and lays out and repaints.
  void SetRange(long double range);
  bool AcceptsPoint(int screenX, int screenY) override;
  void SerializeSettings(TStructuredSerializer& serializer) override;

  QLineEdit* RangeEdit() const { return FRangeEdit; }
  QPushButton* ZoomInButton() const { return FZoomIn; }
  QPushButton* ZoomOutButton() const { return FZoomOut; }
  TExploreRuler* HorzRuler() const { return FHorzRuler; }
  TExploreRuler* VertRuler() const { return FVertRuler; }
  QWidget* Plane() const { return FPlane; }

  // The plane's handling, also reached from tests.
  void PlaneMouseDown(const QPoint& point, Qt::KeyboardModifiers modifiers);
  void PlaneMouseMove(const QPoint& point);
  void PlaneMouseUp(const QPoint& point);
  void PaintPlane(QWidget& plane);

protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  void EyedropperChanged(TObject* sender);
  void LayOut();
  void RangeEdited();
  // The value under a point of the plane, into FValue.
  void ValueAt(const QPoint& point, bool coarse);

  bool FTwoDimensional;
  bool FClosing = false;
  bool FTyping = false;
  long double FRange = 4;
  int FMouseMode = 0;  // 0 preview, 2 panning, 3 zooming
  QPoint FLastPoint;
  QWidget* FToolPanel;
  QLineEdit* FRangeEdit;
  QPushButton* FZoomIn;
  QPushButton* FZoomOut;
  TExploreRuler* FHorzRuler;
  TExploreRuler* FVertRuler;
  QWidget* FPlane;
  TComplexValue FValue;
};

// The explorer while it shows, else nullptr.
TExploreForm* Explorer();
// Makes the explorer once and shows it; the eyedropper must be exploring.
void ShowExplorer();
// Shows the explorer whenever the eyedropper starts exploring.
void InstallExplorer();

}  // namespace zv

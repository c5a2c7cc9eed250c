#pragma once
// The "Fractal Mode" tool window: shows and switches the mouse mode of the active fractal window, and
// what that mode will do: the drags of Normal mode, a preview of the selection box's action in Select
// mode, the switch preview page in Switch mode and during a value pick of the eyedropper, and the help
// text of whatever control the mouse rests on.
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <string>

#include "ui/base/ToolWindows.h"

class QLabel;
class QStackedWidget;

namespace zv {

class TAdvImageList;
class TFractal;
struct TRect;
class TAdvSpeedButton;
class IFractalWindow;

// Pages, in page-control order.
constexpr int mpNormal = 0, mpSelect = 1, mpPreview = 2, mpInfo = 3;
// What the Preview page shows: the switch formula's fractal, or the active layer with a picked value.
constexpr int pvEyedropper = 0, pvSwitch = 1;
// States of the Preview page: the preview, nothing under the mouse to preview, a preview that failed.
constexpr int pvShowing = 0, pvNothing = 1, pvErrors = 2;
// The select box's actions, as stored under "SelectAction".
constexpr int saZoomIn = 0, saZoomOut = 1, saCrop = 2;

// The Select page's picture: the active image as the chosen action would show it.
class TSelectDisplay : public QWidget {
  Q_OBJECT
public:
  // The form names the active window whose selection box it shows.
  TSelectDisplay(QWidget* parent, const TDocumentToolForm& form);
  void SetAction(int action) { FAction = action; update(); }
  // The width/height ratio of the picture; it is drawn as large as fits, centred.
  void SetAspect(double aspect);
  double Aspect() const { return FAspect; }
  // The picture with its 2-pixel border, in the display's coordinates.
  QRect PictureRect() const;

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  const TDocumentToolForm& FForm;
  int FAction = saZoomIn;
  double FAspect = 4.0 / 3.0;
};

class TModeToolForm : public TDocumentToolForm {
  Q_OBJECT
public:
  explicit TModeToolForm(TToolPanel* panel);
  ~TModeToolForm() override;

  int Page() const;
  TAdvSpeedButton* Button(const char* name) const;
  QString ValueText(const char* name) const;
  QLabel* InfoLabel() const { return FInfoLabel; }
  QLabel* PreviewCaption() const { return FPreviewCaption; }
  int SelectAction() const { return FSelectAction; }
  int PreviewState() const { return FPreviewState; }
  TSelectDisplay* SelectDisplay() const { return FSelectDisplay; }
  TFractal* PreviewDocument() const { return FPreview.get(); }
  // One look of the preview timer: the point or value under the mouse into the preview.
  void UpdatePreview();
  // On the Normal and Info pages, the help of the control under the cursor; looked at once after the
  // mouse entered or left a widget.
  void UpdateInfo();
  void UpdateMode();

protected:
  void ActiveDocumentChanged(const TFractalNotice&) override { UpdateMode(); }
  void resizeEvent(QResizeEvent* event) override;
  // The mouse entering or leaving any of the program's widgets asks for one look at UpdateInfo.
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  TAdvSpeedButton* AddButton(QWidget* parent, const char* name, int image, const char* hint, int group, int help);
  void ShowPage(int page);
  void LeavePage(int page);
  void FillNormalPage();
  void FillSelectPage();
  // Sizes the Select page's picture to the proportions of the selection's result, fitted into the page.
  void PlaceSelectDisplay();
  void FillPreviewPage();
  void FillInfoPage();
  void SetSelectAction(int action);
  void ApplySelectAction();
  void Changed(TObject*) { UpdateMode(); }
  void ScrollInfo();
  // One look at UpdateInfo once the events in hand have been handled.
  void RequestInfoLook();
  void BuildSwitchPreview(IFractalWindow& window);
  void BuildEyedropPreview(IFractalWindow& window);
  // The preview document's new pixels (display thread): shown from the main thread.
  void PreviewUpdated(TFractal*, const TRect&);
  void ShowPreviewImage();
  // The main window's help link text: the help keyword of the text the Info page shows.
  static std::string HelpLink();
  static void SetHelpLink(const std::string& link);

  std::unique_ptr<TAdvImageList> FImages;
  std::unique_ptr<TAdvImageList> FSelectImages;
  int FPickImage = -1;  // the eyedropper's image, Explore's next to it
  QStackedWidget* FPages;
  QWidget* FButtonColumn;
  TSelectDisplay* FSelectDisplay;
  QLabel* FPreviewCaption;
  QLabel* FInfoLabel;
  QLabel* FInfoLink;
  QWidget* FInfoPanel;
  bool FInfoLookPending = false;
  QTimer FInfoTimer;
  QTimer FScrollTimer;
  QTimer FPreviewTimer;
  std::unique_ptr<TFractal> FPreview;
  int FPreviewKindBuilt = -1;
  IFractalWindow* FPreviewWindow = nullptr;  // compared only
  int FPreviewState = pvShowing;
  QPoint FLastSwitchPoint{-1, -1};
  QString FInfoText;
  int FSelectAction = saZoomIn;
};

// Expands the "Fractal Mode" tool panel while a special mode runs, and puts it back afterwards.
void ShowModePanel();
void RestoreModePanel();

}  // namespace zv

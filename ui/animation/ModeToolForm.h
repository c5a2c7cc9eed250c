#pragma once
// The "Fractal Mode" tool window: shows and switches the mouse mode of the active fractal window, and
// what that mode will do: the drags of Normal mode, a preview of the selection box's action in Select
// mode, the switch preview page in Switch mode and during a value pick of the eyedropper, and the help
// text of whatever control the mouse rests on.
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "ui/base/ToolWindows.h"

class QLabel;
class QStackedWidget;

namespace zv {

class TAdvImageList;
class TAdvSpeedButton;
class TFractalForm;

// Pages, in page-control order.
constexpr int mpNormal = 0, mpSelect = 1, mpPreview = 2, mpInfo = 3;
// The select box's actions, as stored under "SelectAction".
constexpr int saZoomIn = 0, saZoomOut = 1, saCrop = 2;

// The Select page's picture: the active image as the chosen action would show it.
class TSelectDisplay : public QWidget {
  Q_OBJECT
public:
  explicit TSelectDisplay(QWidget* parent);
  void SetAction(int action) { FAction = action; update(); }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  int FAction = saZoomIn;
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
  // What the idle check does on the Normal and Info pages: the help of the control under the cursor.
  void UpdateInfo();
  void UpdateMode();

protected:
  void ActiveDocumentChanged() override { UpdateMode(); }
  void resizeEvent(QResizeEvent* event) override;

private:
  TAdvSpeedButton* AddButton(QWidget* parent, const char* name, int image, const char* hint, int group, int help);
  void ShowPage(int page);
  void LeavePage(int page);
  void FillNormalPage();
  void FillSelectPage();
  void FillPreviewPage();
  void FillInfoPage();
  void SetSelectAction(int action);
  void ApplySelectAction();
  void Changed(TObject*) { UpdateMode(); }
  void ScrollInfo();

  std::unique_ptr<TAdvImageList> FImages;
  QStackedWidget* FPages;
  QWidget* FButtonColumn;
  TSelectDisplay* FSelectDisplay;
  QLabel* FPreviewCaption;
  QLabel* FInfoLabel;
  QLabel* FInfoLink;
  QWidget* FInfoPanel;
  QTimer FIdleTimer;
  QTimer FInfoTimer;
  QTimer FScrollTimer;
  QString FInfoText;
  int FSelectAction = saZoomIn;
};

// Expands the "Fractal Mode" tool panel while a special mode runs, and puts it back afterwards.
void ShowModePanel();
void RestoreModePanel();

}  // namespace zv

// The Fractal Mode window's Select, Preview and Info pages: the Select page's picture of what the
// action leaves, the preview of a fractal switch or a value pick, and the scrolling information.
#include "ui/animation/ModeToolForm.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QPainter>
#include <QStackedWidget>
#include <cmath>

#include "document/FracMain.h"
#include "document/FractalGeometry.h"
#include "document/InteractiveFractal.h"
#include "engine/FracColoring.h"
#include "engine/FracFormula.h"
#include "engine/FracLayer.h"
#include "engine/FracMapping.h"
#include "engine/GenBitmap.h"
#include "framework/GenSetup.h"
#include "framework/controls/AdvButtons.h"
#include "framework/controls/GenHelp.h"
#include "ui/animation/AnimationToolForms.h"
#include "ui/animation/core/ModeTexts.h"
#include "ui/base/Eyedropper.h"
#include "ui/animation/ModeToolFormPages.h"

namespace zv {

namespace {

// The stretch choice of the selection box, as the window's menu shows it.
bool SelectionStretches(IFractalWindow* window) {
  // The stretch choice is read from the menu action's check mark, so the window's commands are
  // updated first. Without a window, or when the action is not found, the answer is false, which
  // callers treat as resizing.
  if (!window) return false;
  window->UpdateCommands();
  QAction* stretch = WindowAction(window, "Selection.Stretch");
  return stretch && stretch->isChecked();
}

// The largest picture of the width/height ratio that fits the room, each side at least 1.
QSize FitToRoom(double aspect, int availableWidth, int availableHeight) {
  // A page that is not laid out yet can pass a negative room, such as a width of 0 less 4. Raising
  // both sides to 1 keeps the division below valid and the upper bounds of the clamps from falling
  // under their lower bound.
  availableWidth = std::max(availableWidth, 1);
  availableHeight = std::max(availableHeight, 1);
  // A picture wider in proportion than the room is limited by the width, any other by the height.
  // In a room of 200 x 150, aspect 2 gives 200 x 100 and aspect 1 gives 150 x 150.
  if (aspect > static_cast<double>(availableWidth) / availableHeight) {
    const int w = availableWidth;
    return QSize(w, std::clamp(static_cast<int>(std::lround(w / aspect)), 1, availableHeight));
  }
  const int h = availableHeight;
  return QSize(std::clamp(static_cast<int>(std::lround(aspect * h)), 1, availableWidth), h);
}

}  // namespace

// ---- select display

TSelectDisplay::TSelectDisplay(QWidget* parent, const TDocumentToolForm& form) : QWidget(parent), FForm(form) {
  setObjectName(QStringLiteral("SelectDisplay"));
  // Qt does not erase the background of an opaque widget, so paintEvent must cover the whole
  // rectangle itself, including the area around the frame.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TSelectDisplay::SetAspect(double aspect) {
  // Zero, negative, infinite and NaN ratios become 1, because FitToRoom divides by the ratio and
  // rounds the result to an integer.
  FAspect = aspect > 0 && std::isfinite(aspect) ? aspect : 1;
  update();
}

QRect TSelectDisplay::PictureRect() const {
  // The 4 pixels taken from the width and added back to both sides are the border of 2 on each
  // side. At 204 x 156 with aspect 4/3 the room is 200 x 150, so the frame is 204 x 154 and starts
  // at (0, 1).
  const QSize picture = FitToRoom(FAspect, width() - 4, height() - 6) + QSize(4, 4);
  return QRect(QPoint((width() - picture.width()) / 2, (height() - picture.height()) / 2), picture);
}

// Paints background and empty frame first, so each early return, and a mapping that fails, still
// leaves a complete widget. The image is then drawn through a transform that depends on the
// action.
void TSelectDisplay::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().color(QPalette::Window));
  const QRect frame = PictureRect();
  painter.fillRect(frame, palette().color(QPalette::Dark));
  painter.setPen(palette().color(QPalette::Mid));
  // A one-pixel pen draws the right and bottom edges one pixel beyond the rectangle, hence the
  // shrinking by 1.
  painter.drawRect(frame.adjusted(0, 0, -1, -1));
  IFractalWindow* window = FForm.ActiveWindow();
  if (!window || !window->SelectionActive()) return;
  TDirectBitmap* bitmap = window->Document().GetBitmap();
  if (!bitmap) return;
  TIntPoint points[6];
  window->Selection().ScreenPoints(points);
  const QRectF target = QRectF(frame).adjusted(2, 2, -2, -2);
  // The corners must run in the same order as those of the display and whole quadrilaterals below,
  // since quadToQuad pairs them by position.
  const QPolygonF box = {QPointF(points[0].X, points[0].Y), QPointF(points[1].X, points[1].Y),
                         QPointF(points[2].X, points[2].Y), QPointF(points[3].X, points[3].Y)};
  QTransform transform;
  // The lock is held until the drawing is done, because the QImage below uses the bitmap's pixels
  // in place. Do not add a return before Unlock.
  bitmap->Lock();
  const int w = bitmap->GetWidth(), h = bitmap->GetHeight();
  bool mapped = false;
  if (FAction == saZoomOut) {
    // The present view shrinks into the box: the whole image is drawn where the box lies, scaled to the
    // display; around it the new view reaches past what has been calculated.
    QPolygonF scaledBox;
    // Box corners are in image pixels and are scaled to the target: with an image 800 wide and a
    // target 200 wide, x = 400 lands 100 pixels from the target's left edge.
    for (const QPointF& p : box) scaledBox << QPointF(target.left() + p.x() * target.width() / std::max(w, 1),
                                                      target.top() + p.y() * target.height() / std::max(h, 1));
    const QPolygonF whole = {QPointF(0, 0), QPointF(w, 0), QPointF(w, h), QPointF(0, h)};
    mapped = QTransform::quadToQuad(whole, scaledBox, transform);
  } else {
    const QPolygonF display = {target.topLeft(), target.topRight(), target.bottomRight(), target.bottomLeft()};
    // Zooming in and cropping both map the box's corners onto the display's, so what the box
    // encloses fills the picture, even when the box is rotated.
    mapped = QTransform::quadToQuad(box, display, transform);
  }
  if (mapped && w > 0 && h > 0 && bitmap->GetScanLine(0)) {
    const QImage image(bitmap->GetScanLine(0), w, h, bitmap->GetStride(), QImage::Format_RGB32);
    // The clip is set before the transform so that it is taken in widget coordinates. Afterwards
    // it would be read as image coordinates and cut out the wrong area.
    painter.setClipRect(target);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setTransform(transform);
    painter.drawImage(0, 0, image);
  }
  bitmap->Unlock();
}

// ---- the pages

void TModeToolForm::FillSelectPage() {
  Button("SelectButton")->SetDown(true);
  // Indexed by the sa constants, so the order must follow their values.
  const char* actionButtons[] = {"SelectZoomInButton", "SelectZoomOutButton", "SelectCropButton"};
  Button(actionButtons[FSelectAction])->SetDown(true);
  const bool crop = FSelectAction == saCrop;
  Button("SelectResizeButton")->setEnabled(!crop);
  Button("SelectStretchButton")->setEnabled(!crop);
  const bool stretch = SelectionStretches(ActiveWindow());
  // When cropping, neither of the two buttons is pressed here, as the choice between resizing and
  // stretching does not apply.
  if (!crop) Button(stretch ? "SelectStretchButton" : "SelectResizeButton")->SetDown(true);
  FSelectDisplay->SetAction(FSelectAction);
  PlaceSelectDisplay();
}

void TModeToolForm::PlaceSelectDisplay() {
  // The picture has the proportions of what the action leaves: the box's own when it crops or when
  // the fractal is resized to match it, the image's when the fractal is stretched into the box.
  IFractalWindow* window = ActiveWindow();
  double aspect = 4.0 / 3.0;
  if (window) {
    const bool crop = FSelectAction == saCrop;
    // Stretch scales the image's own width/height ratio. For 800 x 600 and a factor of 1.5,
    // zooming in gives aspect 2, and zooming out, with the inverse factor, about 0.89.
    double factor = crop || !SelectionStretches(window) ? window->Selection().Stretch : 1.0;
    // Written as a negated test so that NaN is caught too. It must come before the inversion
    // below, which would otherwise divide by zero.
    if (!(factor > 0) || !std::isfinite(factor)) factor = 1;
    if (FSelectAction == saZoomOut) factor = 1 / factor;
    aspect = window->Document().GetWidth() * factor / std::max(window->Document().GetHeight(), 1);
  }
  FSelectDisplay->SetAspect(aspect);
}

void TModeToolForm::FillPreviewPage() {
  const int kind = Eyedropper().IsValuePick() ? pvEyedropper : pvSwitch;
  Button(kind == pvEyedropper ? "EyedropperButton" : "SwitchButton")->SetDown(true);
  IFractalWindow* window = ActiveWindow();
  if (!window) return;
  // Built for the window it previews: another active window has its own layer and switch formula.
  if (!FPreview || FPreviewKindBuilt != kind || FPreviewWindow != window) {
    TWaitCursor wait;
    // Set before building, because the build methods only ever change the state to pvErrors.
    FPreviewState = pvShowing;
    // Releases the old preview document before the new one is created, so the two do not exist
    // side by side.
    FPreview.reset();
    FPreview = std::make_unique<TFractal>(fpPreview);
    FPreview->OnDisplayUpdate = [this](TFractal* sender, const TRect& rect) { PreviewUpdated(sender, rect); };
    // Kind and window are recorded before the build is tried, so a build that failed is not
    // repeated on each call for the same pair.
    FPreviewKindBuilt = kind;
    FPreviewWindow = window;
    // Forgets the last point, so the new preview is calculated even if the mouse has not moved
    // since.
    FLastSwitchPoint = QPoint(-1, -1);
    try {
      if (kind == pvSwitch)
        BuildSwitchPreview(*window);
      else
        BuildEyedropPreview(*window);
    } catch (const std::exception&) {
      // Not shown: the page says the preview contains errors.
      FPreviewState = pvErrors;
    }
    ShowPreviewImage();
  }
  // The preview keeps the window's proportions, or those of a new window where a switch makes one.
  const TFractalConfiguration& fractal = *ConfigManager().Fractal;
  const bool windowAspect = kind == pvEyedropper || (fractal.SwitchOptions & soUseSize);
  const double width = windowAspect ? window->Document().GetWidth() : fractal.DefaultWidth;
  const double height = windowAspect ? window->Document().GetHeight() : fractal.DefaultHeight;
  const double aspect = width / std::max(height, 1.0);
  const QSize page = FPages->widget(mpPreview)->size();
  // The margins leave room for the label, which is 4 pixels larger than the picture each way. A
  // page of 208 x 156 with aspect 4/3 gives a preview of 200 x 150 in a label of 204 x 154.
  const QSize fitted = FitToRoom(aspect, page.width() - 8, page.height() - 6);
  const int w = fitted.width(), h = fitted.height();
  if (FPreview->GetWidth() != w || FPreview->GetHeight() != h) FPreview->SetImageSize(w, h);
  FPreviewCaption->setFixedSize(w + 4, h + 4);
  // The first look is taken at once instead of after the timer's first interval.
  if (!FPreviewTimer.isActive()) {
    UpdatePreview();
    FPreviewTimer.start();
  }
}

void TModeToolForm::BuildSwitchPreview(IFractalWindow& window) {
  TLayer* active = window.CurrentLayer();
  auto* layer = dynamic_cast<TLayer*>(FPreview->GetActiveEngine());
  if (!active || !layer || !active->GetFormula().CanSwitch()) {
    FPreviewState = pvErrors;
    return;
  }
  const int32_t options = ConfigManager().Fractal->SwitchOptions;
  InsideUpdate(*layer, [&] {
    layer->OpenSwitch(*active, options);
    TFormula& to = layer->GetFormula();
    // An error in any of the three parts marks the preview as failed, and UpdatePreview then
    // leaves it alone until it is rebuilt.
    if (to.NoFormula() || to.HasError() || layer->GetInside().HasError() || layer->GetOutside().HasError())
      FPreviewState = pvErrors;
  });
}

void TModeToolForm::BuildEyedropPreview(IFractalWindow& window) {
  TLayer* active = window.CurrentLayer();
  auto* layer = dynamic_cast<TLayer*>(FPreview->GetActiveEngine());
  if (!active || !layer) {
    FPreviewState = pvErrors;
    return;
  }
  TAnimationController& from = window.Document().GetAnimationController();
  TAnimationController& to = FPreview->GetAnimationController();
  // Puts the preview document at the window's current frame before the layer is copied into it.
  to.SetFrameCount(from.GetFrameCount());
  to.SetCurrentFrame(from.GetCurrentFrame());
  InsideUpdate(*layer, [&] {
    layer->CopyFrom(*active);
    // The picked value is judged at full strength: a layer with opacity 20 is previewed at 100. An
    // opacity that is not an ordinal value stays as copied.
    if (const TIntfRef<IOrdinalValue> opacity = QueryIntf<IOrdinalValue>(layer->GetOpacityValue())) opacity->SetValue(100);
    // A mask shows as the grey picture of its opacity.
    if (layer->HasMask() != mkNone) {
      layer->SetMask(mkNone);
      layer->GetGradient().ConvertOpacityToGray();
    }
  });
}

void TModeToolForm::UpdatePreview() {
  if (!FPreview || FPreviewState == pvErrors || Page() != mpPreview) return;
  IFractalWindow* window = ActiveWindow();
  auto* preview = dynamic_cast<TLayer*>(FPreview->GetActiveEngine());
  TLayer* active = window ? window->CurrentLayer() : nullptr;
  // Nothing to preview is assumed until one of the branches below finds the mouse over a valid
  // place.
  int state = pvNothing;
  if (window && preview && active) {
    if (FPreviewKindBuilt == pvSwitch) {
      QWidget* display = window->Display();
      QWidget* under = QApplication::widgetAt(QCursor::pos());
      // Only the display itself or a child of it counts, so a widget of the program lying over the
      // display, or a disabled one, ends the preview.
      if (display && under && under->isEnabled() && (under == display || display->isAncestorOf(under))) {
        state = pvShowing;
        const QPoint point = display->mapFromGlobal(QCursor::pos());
        // A point once given stays: the preview calculates only when the mouse moves.
        if (point != FLastSwitchPoint) {
          FLastSwitchPoint = point;
          TComplexValue location;
          // The mouse is over the active window, so its layer's mapping turns the pixel into a
          // location, not the preview's.
          active->GetMapping().PixelToLocation(location, point.x(), point.y());
          preview->SetClearOnStart(false);
          TFormula& from = active->GetFormula();
          from.ApplySwitch(preview->GetFormula(), from, location, true);
        }
      }
    } else if (Eyedropper().IsOverTarget()) {
      state = pvShowing;
      preview->SetClearOnStart(false);
      Eyedropper().PreviewInto(*preview, *active);
    }
  }
  // Only a change of state is drawn from here. New pixels within the same state arrive through
  // PreviewUpdated.
  if (state != FPreviewState) {
    FPreviewState = state;
    ShowPreviewImage();
  }
}

void TModeToolForm::PreviewUpdated(TFractal*, const TRect&) {
  // Queued with this form as context, so the call runs in the form's thread and is dropped if the
  // form is destroyed first. It shows the state and document current when it runs, not those at
  // the time of the notice.
  QMetaObject::invokeMethod(this, [this] { ShowPreviewImage(); }, Qt::QueuedConnection);
}

void TModeToolForm::ShowPreviewImage() {
  TDirectBitmap* bitmap = FPreview && FPreviewState == pvShowing ? FPreview->GetBitmap() : nullptr;
  if (!bitmap) {
    FPreviewCaption->clear();
    FPreviewCaption->setText(FPreviewState == pvErrors ? QStringLiteral("Contains errors.") : QString());
    return;
  }
  // The pixels are copied under the lock, so the pixmap can be made after Unlock. An empty bitmap
  // leaves the image null and the label blank.
  bitmap->Lock();
  QImage image;
  if (bitmap->GetWidth() > 0 && bitmap->GetHeight() > 0 && bitmap->GetScanLine(0))
    image = QImage(bitmap->GetScanLine(0), bitmap->GetWidth(), bitmap->GetHeight(), bitmap->GetStride(),
                   QImage::Format_RGB32)
                .copy();
  bitmap->Unlock();
  FPreviewCaption->setPixmap(QPixmap::fromImage(image));
}

void TModeToolForm::FillInfoPage() {
  FInfoLabel->setText(FInfoText);
  // The label's height must be brought up to date before it is compared with the panel's below.
  FInfoLabel->adjustSize();
  FInfoLabel->move(0, 2);
  FInfoLink->setVisible(!HelpLink().empty());
  // A text too tall for the panel rests for 1.5 seconds before ScrollInfo starts to move it.
  if (FInfoLabel->height() > FInfoPanel->height() && !FScrollTimer.isActive()) FScrollTimer.start(1500);
}

void TModeToolForm::ScrollInfo() {
  FInfoLabel->move(0, FInfoLabel->y() - 1);
  // Moves one pixel per 150 ms until the label's bottom no longer exceeds the panel's height. A
  // label 100 high in a panel of 60 starts at y = 2 and stops at y = -39.
  if (FInfoLabel->geometry().bottom() > FInfoPanel->height())
    FScrollTimer.start(150);
  else
    FScrollTimer.stop();
}

void TModeToolForm::UpdateInfo() {
  const int page = FPages->currentIndex();
  if (FPages->isHidden() || (page != mpNormal && page != mpInfo)) return;
  QWidget* control = QApplication::widgetAt(QCursor::pos());
  // The Normal page's own labels explain nothing beyond what they show.
  if (control && control->parentWidget() == FPages->widget(mpNormal)) return;
  QString text;
  std::string link;
  // An empty help text falls through to the help topic, then to the hint.
  if (control && (!GetControlHelpText(control, text) || text.isEmpty())) {
    int32_t context = 0;
    if (auto* graphic = dynamic_cast<IAdvGraphicControl*>(control)) context = graphic->GetHelpContext();
    if (context) {
      std::string popup;
      HelpViewer().GetPopupText(context, popup, link);
      text = QString::fromStdString(popup);
    }
    if (text.isEmpty()) text = control->statusTip();
  }
  // An unchanged text leaves page, link and running timers as they are, so repeated looks do not
  // restart the scrolling.
  if (text == FInfoText) return;
  FInfoText = text;
  // F1 in the main window opens the topic the text comes from.
  SetHelpLink(link);
  if (text.isEmpty()) {
    // The page is not changed here when the text becomes empty. A new text found while this timer
    // runs stops it again.
    FInfoTimer.start();
    return;
  }
  FInfoTimer.stop();
  // FillInfoPage does not restart a running scroll timer, so without this stop a new text would
  // miss its initial pause.
  FScrollTimer.stop();
  ShowPage(mpInfo);
}

void TModeToolForm::SetSelectAction(int action) {
  // The action must be one of the sa constants, as it indexes the tables in FillSelectPage and
  // ApplySelectAction without a check.
  FSelectAction = action;
  FillSelectPage();
}

void TModeToolForm::ApplySelectAction() {
  const char* ids[] = {"Selection.ZoomIn", "Selection.ZoomOut", "Selection.Crop"};
  // Runs the window's own menu action, and does nothing if none is found. The table above follows
  // the order of the sa constants.
  if (QAction* action = WindowAction(ActiveWindow(), ids[FSelectAction])) action->trigger();
}

}  // namespace zv

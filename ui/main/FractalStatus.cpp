/*
 * Lays out a fractal window's status panels for the current mode and keeps their texts up to date.
 * CreatePanels records the mode and completion it built for, then calls Update to fill in the
 * texts. Update compares that record with the present state and, when they differ, asks the main
 * window to build the panels again instead of writing into the wrong ones. Panels are addressed by
 * number, so the order of the add calls in CreatePanels and the numbers in Update must change
 * together.
 */
#include "ui/main/FractalStatus.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPointer>
#include <algorithm>
#include <cmath>

#include "engine/FracLayer.h"
#include "engine/FracMapping.h"
#include "engine/FracTimer.h"
#include "framework/controls/AdvTaskBar.h"
#include "framework/controls/GenCursors.h"
#include "framework/controls/QtStrings.h"
#include "ui/main/FractalForm.h"
#include "ui/main/FractalMouse.h"
#include "ui/main/FractalSelection.h"
#include "ui/main/MainForm.h"
#include "ui/main/ProgressPanel.h"

namespace zv {

namespace {

// Degrees, rounded, within 0 .. modulus.
int Degrees(double radians, int modulus) {
  // Rounding comes before the modulus, so 359.7 degrees becomes 360 and then 0, never a shown 360.
  // The remainder keeps the sign in C++, hence the correction below: -90 with modulus 360 becomes
  // 270.
  int degrees = static_cast<int>(std::lround(radians * 180 / 3.14159265358979323846)) % modulus;
  if (degrees < 0) degrees += modulus;
  return degrees;
}

// The panels a window shows depend on its mode and, while dragging, on the kind of drag.
int StatusMode(TInteractiveFractal& document) {
  const int mode = TFractalForm::GetMode();
  // The offset of 100 keeps drag kinds apart from plain modes, so a switch from one kind of drag
  // to another also counts as a change and brings new panels.
  return mode == fmDragging ? 100 + document.GetDragKind() : mode;
}

}  // namespace

void TFractalStatus::CreatePanels(TTaskStatusBar& bar) {
  TInteractiveFractal& document = FForm.Document();
  const int mode = TFractalForm::GetMode();
  // Both records must be set before the Update at the end. With old values Update would ask for a
  // rebuild from within the rebuild, and the main window would repeat it without end.
  FCompleteWhenBuilt = document.IsComplete();
  FMode = StatusMode(document);
  // The widths are those of the program's own font; a wider desktop font widens a panel to its
  // longest text, so nothing is cut off.
  const QFontMetrics metrics(bar.font());
  auto add = [&](int width, const char* longest = "") {
    // The larger of the fixed width and the measured text plus a margin wins: at normal scale a
    // width of 90 with a text 85 pixels wide gives 105. Without a sample text the fixed width
    // stands.
    bar.AddPanel(std::max(ScaleForDpi(width), metrics.horizontalAdvance(QString::fromUtf8(longest)) + ScaleForDpi(20)));
  };
  if (mode == fmSelect) {
    // The first panel's text changes with the part of the box under the mouse; this is the longest
    // of them, so the panel need not change its width.
    add(400, " Drag to resize the selection box. Use Ctrl to stretch, Esc to cancel.");
    add(130, " Magnification: 9999.99");
    add(90, " Rotation: 359°");
    add(90, " Stretch: 99.99");
    add(90, " Skew: 179°");
  } else if (mode == fmSwitch) {
    add(210, " Click to switch. Use Esc to cancel.");
    add(50, " X: -9999");
    add(50, " Y: -9999");
    // The location's coordinates get no sample text and keep a fixed width.
    add(150);
    add(150);
  } else if (mode == fmDragging) {
    switch (document.GetDragKind()) {
      case dkZoomDrag:
        add(350, " Drag to zoom. Use Ctrl for fine adjustment, Esc to cancel.");
        add(80, " Factor: 999.99");
        break;
      case dkPanDrag:
        add(350, " Drag to pan. Use Ctrl for fine adjustment, Esc to cancel.");
        add(80, " X: -99999");
        add(80, " Y: -99999");
        break;
      case dkRotateDrag:
        add(350, " Drag to rotate. Use Shift to constrain, Esc to cancel.");
        add(80, " Angle: 359°");
        break;
      case dkStretchDrag:
        add(400, " Drag to stretch. Use Shift to constrain, Alt to squeeze, Esc to cancel.");
        add(80, " Stretch: 99.99");
        add(80, " Angle: 179°");
        break;
      default:
        add(250, " Drag to skew. Use Esc to cancel.");
        add(80, " Angle: -81°");
        break;
    }
  } else {
    add(140, " Calculating... (100%)");
    add(60, " X: -9999");
    add(60, " Y: -9999");
    add(140, " Elapsed: 0:00:00.00");
    // A complete picture has four panels; an incomplete one adds the remaining time as panel 4 and
    // the progress bar as panel 5. Update relies on these numbers.
    if (!FCompleteWhenBuilt) {
      add(140, " Remaining: 0:00:00.00");
      add(240);
      // The last panel draws the calculation's progress bar, without a bevel.
      if (QLabel* panel = bar.Panel(bar.PanelCount() - 1)) {
        panel->setFrameShape(QFrame::NoFrame);
        // The status bar may keep the panel a moment longer than the window lives.
        new TProgressPanel(panel, [form = QPointer<TFractalForm>(&FForm)] {
          return form && form->Document().IsCalculating() ? form->Document().GetTimer().ProgressPercent() : -1;
        });
      }
    }
  }
  // The panels were added without text, so they are filled at once.
  Update();
}

void TFractalStatus::Update() {
  TMainForm* main = MainForm();
  // Null unless this window is the active document and the bar is in its normal state; while a
  // hint or a progress display occupies the bar, the texts are left alone.
  TTaskStatusBar* bar = main ? main->DocumentStatusBar(&FForm) : nullptr;
  if (!bar) return;
  TInteractiveFractal& document = FForm.Document();
  const int mode = TFractalForm::GetMode();
  // Completion matters only in normal mode, the one mode whose panels depend on it.
  if (FMode != StatusMode(document) || (mode == fmNormal && document.IsComplete() != FCompleteWhenBuilt)) {
    main->UpdateStatusPanels();
    // The rebuild has the panels filled by CreatePanels, so nothing is left to write here.
    return;
  }
  auto set = [&](int panel, const QString& text) {
    // A number beyond the present panels is ignored, so a text without a panel does no harm.
    if (panel < bar->PanelCount()) bar->SetPanelText(panel, text);
  };
  const TViewDragState& drag = document.GetDragState();
  // The X and Y panels of the switch and normal modes count from the picture's centre, with Y
  // upwards: in a picture of 800 by 600, the pixel (500, 200) shows as X 100 and Y 100.
  const QPoint pixel = FForm.FMouse->Pixel();
  if (mode == fmSelect) {
    // The rotation is shown in the opposite sense to the geometry's: 30 degrees reads 330, and the
    // outer modulus turns 360 - 0 back into 0. The stretch is shown as its reciprocal, so 0.5
    // reads 2.00.
    const TSelectionGeometry& box = FForm.FSelection->Geometry();
    set(0, FForm.FSelection->StatusText());
    set(1, QStringLiteral(" Magnification: %1").arg(box.Magnification(), 0, 'f', 2));
    set(2, QStringLiteral(" Rotation: %1°").arg((360 - Degrees(box.Rotation, 360)) % 360));
    set(3, QStringLiteral(" Stretch: %1").arg(1 / box.Stretch, 0, 'f', 2));
    set(4, QStringLiteral(" Skew: %1°").arg(Degrees(box.Skew, 180)));
  } else if (mode == fmSwitch) {
    set(0, QStringLiteral(" Click to switch. Use Esc to cancel."));
    set(1, QStringLiteral(" X: %1").arg(pixel.x() - document.GetWidth() / 2));
    set(2, QStringLiteral(" Y: %1").arg(document.GetHeight() / 2 - pixel.y()));
    // Without a current layer there is no mapping from pixels to the plane, and the two location
    // panels keep the text they had.
    if (TLayer* layer = FForm.CurrentLayer()) {
      TComplexValue location;
      layer->GetMapping().PixelToLocation(location, pixel.x(), pixel.y());
      set(3, QStringLiteral(" X: ") + ToQString(location.GetRealText()));
      set(4, QStringLiteral(" Y: ") + ToQString(location.GetImagText()));
    }
  } else if (mode == fmDragging) {
    // The cases match those in CreatePanels, with skewing as the default in both.
    switch (document.GetDragKind()) {
      case dkZoomDrag:
        set(0, QStringLiteral(" Drag to zoom. Use Ctrl for fine adjustment, Esc to cancel."));
        set(1, QStringLiteral(" Factor: %1").arg(drag.ZoomFactor, 0, 'f', 2));
        break;
      case dkPanDrag:
        set(0, QStringLiteral(" Drag to pan. Use Ctrl for fine adjustment, Esc to cancel."));
        set(1, QStringLiteral(" X: %1").arg(drag.PanX));
        set(2, QStringLiteral(" Y: %1").arg(drag.PanY));
        break;
      case dkRotateDrag:
        set(0, QStringLiteral(" Drag to rotate. Use Shift to constrain, Esc to cancel."));
        set(1, QStringLiteral(" Angle: %1°").arg(Degrees(drag.Rotation, 360)));
        break;
      case dkStretchDrag:
        set(0, QStringLiteral(" Drag to stretch. Use Shift to constrain, Alt to squeeze, Esc to cancel."));
        set(1, QStringLiteral(" Stretch: %1").arg(drag.StretchFactor, 0, 'f', 2));
        set(2, QStringLiteral(" Angle: %1°").arg(Degrees(drag.StretchAngle, 180)));
        break;
      // The skew angle keeps its sign and so bypasses Degrees, which would turn -30 with modulus
      // 180 into 150.
      default:
        set(0, QStringLiteral(" Drag to skew. Use Esc to cancel."));
        set(1, QStringLiteral(" Angle: %1°").arg(static_cast<int>(std::lround(drag.SkewAngle * 180 / 3.14159265358979323846))));
        break;
    }
  } else {
    TFractalTimer& timer = document.GetTimer();
    // Another thread may change the percentage at any moment. One read into a local makes the test
    // and the number shown agree, so the text cannot say -1%.
    const int drawing = FDrawingPercent;
    // A complete picture may still be merging, which a percentage of 0 or more tells; an
    // incomplete one is either calculating or was interrupted.
    if (FCompleteWhenBuilt)
      set(0, drawing >= 0 ? QStringLiteral(" Drawing... (%1%)").arg(drawing) : QStringLiteral(" Completed"));
    else
      set(0, document.IsCalculating() ? QStringLiteral(" Calculating... (%1%)").arg(timer.ProgressPercent())
                                      : QStringLiteral(" Interrupted"));
    set(1, QStringLiteral(" X: %1").arg(pixel.x() - document.GetWidth() / 2));
    set(2, QStringLiteral(" Y: %1").arg(document.GetHeight() / 2 - pixel.y()));
    set(3, QStringLiteral(" Elapsed: ") + ToQString(timer.ElapsedText()));
    if (!FCompleteWhenBuilt) {
      set(4, QStringLiteral(" Remaining: ") + ToQString(timer.RemainingText()));
      // The progress bar is drawn rather than set as text, so it has to be told to refresh.
      if (TProgressPanel* progress = TProgressPanel::Of(bar->Panel(5))) progress->Refresh();
    }
  }
}

QString TFractalStatus::Text(int panel) const {
  TMainForm* main = MainForm();
  TTaskStatusBar* bar = main ? main->DocumentStatusBar(&FForm) : nullptr;
  // Reads the label itself, so the result is what the bar shows now; it is empty while the bar
  // serves another window, a hint or a progress display.
  return bar && panel < bar->PanelCount() && bar->Panel(panel) ? bar->Panel(panel)->text() : QString();
}

}  // namespace zv

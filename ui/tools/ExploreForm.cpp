/*
 * Keeps one tool window alive while the eyedropper explores a value and turns mouse and range
 * input into pans, zooms, previews and picks. The view that maps pixels to values belongs to the
 * eyedropper; it is fetched anew for each use and may be null. Changes go to the view first, then
 * LayOut reads its ruler settings back, places the controls and repaints the plane. Plane and
 * ruler labels share FValue as scratch space, so it must be computed right before a pick. Closing
 * can start here or at the eyedropper, and FClosing keeps one from setting off the other again.
 */
#include "ui/tools/ExploreForm.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStyleOptionFrame>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "foundation/CommonUtils.h"
#include "foundation/Serializers.h"
#include "framework/GenSetup.h"
#include "framework/controls/Commands.h"
#include "framework/controls/ExploreCtrls.h"
#include "framework/controls/GenCursors.h"

namespace zv {

namespace {

// Empties itself when the form is deleted, so a form that closed and went leaves no dangling
// pointer.
QPointer<TExploreForm> gExplorer;

// The smallest range: far below any width the arbitrary-precision views need, still above 0.
constexpr long double MinimumRange = 1e-4000L;

// The plane: paints and hands the mouse to the form.
class TExplorePlane : public QWidget {
public:
  TExplorePlane(TExploreForm& form, QWidget* parent) : QWidget(parent), FForm(form) {
    setObjectName(QStringLiteral("Panel"));
    // Without tracking, Qt sends moves only while a button is held, and hovering would preview
    // nothing.
    setMouseTracking(true);
  }

protected:
  void paintEvent(QPaintEvent*) override { FForm.PaintPlane(*this); }
  void mousePressEvent(QMouseEvent* event) override {
    RunCommand([&] { FForm.PlaneMouseDown(event->position().toPoint(), event->modifiers()); });
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    RunCommand([&] { FForm.PlaneMouseMove(event->position().toPoint()); });
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    RunCommand([&] { FForm.PlaneMouseUp(event->position().toPoint()); });
  }

private:
  TExploreForm& FForm;
};

}  // namespace

// Blanks around the number are allowed, anything else after it is not: "4 " gives 4, "4x" stops at
// the x and is refused. The caller's range is written only on success.
bool ParseExploreRange(const std::string& text, long double& range) {
  const char* start = text.c_str();
  while (*start == ' ' || *start == '\t') ++start;
  if (!*start) return false;
  char* end = nullptr;
  // strtold sets errno on failure but does not clear it on success, so an ERANGE left from earlier
  // would refuse a good entry.
  errno = 0;
  const long double value = std::strtold(start, &end);
  while (end && (*end == ' ' || *end == '\t')) ++end;
  if (!end || *end || errno == ERANGE) return false;
  if (!std::isfinite(value) || value <= 0 || value > DBL_MAX || value < MinimumRange) return false;
  range = value;
  return true;
}

long double ClampExploreRange(long double range) {
  // NaN must be caught first: comparisons with it are false, so std::clamp would hand it back
  // unchanged. Infinity needs no such care and becomes DBL_MAX.
  if (std::isnan(range)) return 4;
  return std::clamp<long double>(range, MinimumRange, DBL_MAX);
}

// Only the shown text is rounded: 0.123456 shows as 0.1235 while FRange keeps its digits, and the
// zoom buttons work from FRange.
std::string ExploreRangeText(long double range) {
  char text[64];
  std::snprintf(text, sizeof text, "%.4Lg", range);
  return text;
}

TExploreForm* Explorer() { return gExplorer; }

TExploreForm::TExploreForm(bool twoDimensional)
    : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint | Qt::WindowContextHelpButtonHint),
      FTwoDimensional(twoDimensional) {
  // The two kinds keep their layouts apart.
  setObjectName(twoDimensional ? QStringLiteral("ExploreForm") : QStringLiteral("ScalarExploreForm"));
  setWindowTitle(QStringLiteral("Exploring"));
  // Closing also deletes the form, so exploring again builds a new one of the kind then needed.
  setAttribute(Qt::WA_DeleteOnClose);
  FToolPanel = new QWidget(this);
  FToolPanel->setObjectName(QStringLiteral("ToolPanel"));
  auto* tools = new QHBoxLayout(FToolPanel);
  tools->setContentsMargins(4, 3, 4, 3);
  auto* label = new QLabel(QStringLiteral("Range:"), FToolPanel);
  label->setObjectName(QStringLiteral("RangeLabel"));
  tools->addWidget(label);
  FRangeEdit = new QLineEdit(FToolPanel);
  FRangeEdit->setObjectName(QStringLiteral("RangeEdit"));
  tools->addWidget(FRangeEdit, 1);
  FZoomIn = new QPushButton(QStringLiteral("+"), FToolPanel);
  FZoomIn->setObjectName(QStringLiteral("ZoomInButton"));
  FZoomIn->setToolTip(QStringLiteral("Zoom In"));
  FZoomOut = new QPushButton(QStringLiteral("-"), FToolPanel);
  FZoomOut->setObjectName(QStringLiteral("ZoomOutButton"));
  FZoomOut->setToolTip(QStringLiteral("Zoom Out"));
  for (QPushButton* button : {FZoomIn, FZoomOut}) {
    button->setFixedWidth(ScaleForDpi(28));
    button->setFocusPolicy(Qt::NoFocus);
    tools->addWidget(button);
  }
  FHorzRuler = new TExploreRuler(this);
  FHorzRuler->setObjectName(QStringLiteral("HorzRuler"));
  FHorzRuler->SetOrientation(erHorizontal);
  FVertRuler = new TExploreRuler(this);
  FVertRuler->setObjectName(QStringLiteral("VertRuler"));
  FVertRuler->SetOrientation(erVertical);
  FPlane = new TExplorePlane(*this, this);
  for (TExploreRuler* ruler : {FHorzRuler, FVertRuler}) {
    if (HasGenCursor(14)) ruler->setCursor(ScreenCursor(14));
  }
  // The rulers are not moved here: the view takes the drag in pixels of the plane, and LayOut
  // copies the new offsets back to both rulers.
  FHorzRuler->OnDrag = [this](int distance) {
    if (TExploreView* view = Eyedropper().View()) view->Pan(FPlane->width(), FPlane->height(), distance, 0);
    LayOut();
  };
  FVertRuler->OnDrag = [this](int distance) {
    if (TExploreView* view = Eyedropper().View()) view->Pan(FPlane->width(), FPlane->height(), 0, distance);
    LayOut();
  };
  // A label is the value at its tick, taken on the middle line of the other axis. This overwrites
  // FValue.
  FHorzRuler->OnLabel = [this](int pos, QString& text) {
    ValueAt(QPoint(pos, FPlane->height() / 2), true);
    text = QString::fromStdString(FValue.GetRealText());
  };
  FVertRuler->OnLabel = [this](int pos, QString& text) {
    ValueAt(QPoint(FPlane->width() / 2, pos), true);
    text = QString::fromStdString(FValue.GetImagText());
  };
  connect(FZoomIn, &QPushButton::clicked, this, [this] { RunCommand([this] { SetRange(FRange / 2); }); });
  connect(FZoomOut, &QPushButton::clicked, this, [this] { RunCommand([this] { SetRange(FRange * 2); }); });
  // textEdited comes only from the user's typing, so the setText in SetRange does not lead back
  // here.
  connect(FRangeEdit, &QLineEdit::textEdited, this, [this] { RunCommand([this] { RangeEdited(); }); });

  resize(ScaleForDpi(320), twoDimensional ? ScaleForDpi(320) : ScaleForDpi(140));
  ConfigManager().LoadFormPlacement(this);
  if (!twoDimensional) {
    const int height = ScaleForDpi(140);
    // Fixed after the placement is loaded, so a stored height cannot stretch the line explorer.
    setFixedHeight(height);
  }
  Eyedropper().Add(MakeMethod<&TExploreForm::EyedropperChanged>(this));
  // Comes last, when the controls exist: it brings the view, the range box and the layout in line
  // with FRange.
  SetRange(FRange);
}

TExploreForm::~TExploreForm() {
  // Must match the Add in the constructor, or the eyedropper would call a deleted form.
  Eyedropper().Remove(MakeMethod<&TExploreForm::EyedropperChanged>(this));
  if (!FClosing) ConfigManager().SaveFormPlacement(this);
  if (gExplorer == this) gExplorer = nullptr;
}

void TExploreForm::SerializeSettings(TStructuredSerializer& serializer) {
  const double stored = serializer.SerializeFloatValue("Range", static_cast<double>(FRange), 4.0);
  long double range = stored;
  // The value passes through a double, where a range such as 1e-400 turns into 0. Zero goes to 4
  // here because the clamp alone would make it MinimumRange.
  if (!std::isfinite(range) || range <= 0) range = 4;
  FRange = ClampExploreRange(range);
}

void TExploreForm::SetRange(long double range) {
  FRange = ClampExploreRange(range);
  // The view needs its new width before LayOut reads the ruler settings from it.
  if (TExploreView* view = Eyedropper().View()) view->Width = FRange;
  // What the user is typing stays as typed.
  if (!FTyping) FRangeEdit->setText(QString::fromStdString(ExploreRangeText(FRange)));
  LayOut();
}

// Runs on each edit, so a half-typed "1e-" is red until a digit completes it. With no exploring
// going on, only the colour changes.
void TExploreForm::RangeEdited() {
  long double range = 0;
  const bool valid = ParseExploreRange(FRangeEdit->text().toStdString(), range);
  // A refused entry shows in red and changes nothing.
  QPalette colours = FRangeEdit->palette();
  colours.setColor(QPalette::Text, valid ? palette().color(QPalette::Text) : QColor(Qt::red));
  FRangeEdit->setPalette(colours);
  if (!valid || !Eyedropper().IsExploring()) return;
  // Otherwise SetRange would rewrite the box under the cursor: "1." would become "1" before the
  // next digit is typed.
  FTyping = true;
  SetRange(range);
  FTyping = false;
}

bool TExploreForm::AcceptsPoint(int screenX, int screenY) {
  if (!Eyedropper().IsExploring()) return false;
  return FPlane->rect().contains(FPlane->mapFromGlobal(QPoint(screenX, screenY)));
}

void TExploreForm::EyedropperChanged(TObject*) {
  if (Eyedropper().IsExploring() || FClosing) return;
  // The pick ended elsewhere: close without cancelling it again.
  FClosing = true;
  ConfigManager().SaveFormPlacement(this);
  // Renamed only after saving, so the placement is stored under the usual name; the form lives on
  // until its deferred deletion, and a search by that name no longer finds it.
  setObjectName(QStringLiteral("ExploreForm_Closing"));
  close();
}

void TExploreForm::closeEvent(QCloseEvent* event) {
  if (!FClosing) {
    ConfigManager().SaveFormPlacement(this);
    // Set before Cancel: if that notifies EyedropperChanged, it returns at once instead of saving
    // and closing a second time.
    FClosing = true;
    Eyedropper().Cancel();
  }
  // Cleared now rather than on deletion, so a new explorer can open while this one still waits to
  // be deleted.
  if (gExplorer == this) gExplorer = nullptr;
  event->accept();
}

void TExploreForm::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

void TExploreForm::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayOut();
}

// With a 320 by 320 form, a tool panel 30 high and a band of 20, the plane starts at (20, 50) and
// measures 300 by 270. The line explorer has no left band, so its plane starts at 0.
void TExploreForm::LayOut() {
  const int band = TExploreRuler::BandSize;
  const int top = FToolPanel->sizeHint().height();
  FToolPanel->setGeometry(0, 0, width(), top);
  FVertRuler->setVisible(FTwoDimensional);
  const int left = FTwoDimensional ? band : 0;
  FHorzRuler->setGeometry(left, top, std::max(0, width() - left), band);
  FVertRuler->setGeometry(0, top + band, band, std::max(0, height() - top - band));
  FPlane->setGeometry(left, top + band, std::max(0, width() - left), std::max(0, height() - top - band));
  // The view's unit count spans the plane's width on both rulers: pixels are square, so the vertical
  // ruler centres that same length on its own and its ticks fall on round values too.
  FHorzRuler->SetPixelLength(FPlane->width());
  FVertRuler->SetPixelLength(FPlane->width());
  if (TExploreView* view = Eyedropper().View()) {
    const TRulerSettings settings = view->GetRulerSettings();
    FHorzRuler->SetUnitCount(settings.UnitCount);
    FHorzRuler->SetPosition(settings.HorizontalOffset);
    FVertRuler->SetUnitCount(settings.UnitCount);
    FVertRuler->SetPosition(settings.VerticalOffset);
  }
  // Dropped after the new lengths and positions are set, so the next painting works from those.
  FHorzRuler->InvalidateCache();
  FVertRuler->InvalidateCache();
  FPlane->update();
}

// Without a view FValue keeps what it held before.
void TExploreForm::ValueAt(const QPoint& point, bool coarse) {
  if (TExploreView* view = Eyedropper().View())
    view->PointToValue(FPlane->width(), FPlane->height(), point.x(), point.y(), FValue, coarse);
}

void TExploreForm::PaintPlane(QWidget& plane) {
  QPainter painter(&plane);
  QStyleOptionFrame frame;
  frame.initFrom(&plane);
  frame.lineWidth = 1;
  frame.frameShape = QFrame::StyledPanel;
  frame.state |= QStyle::State_Sunken;
  painter.fillRect(plane.rect(), plane.palette().color(QPalette::Dark));
  const QColor grid = plane.palette().color(QPalette::Base);
  const QColor back = plane.palette().color(QPalette::Dark);
  FHorzRuler->PaintGrid(painter, plane.rect(), grid, back);
  if (FTwoDimensional) FVertRuler->PaintGrid(painter, plane.rect(), grid, back);
  plane.style()->drawPrimitive(QStyle::PE_Frame, &frame, &painter, &plane);
  TExploreView* view = Eyedropper().View();
  if (!view) return;
  TExplorePoint at = view->ValueToPoint(plane.width(), plane.height());
  // A line has no vertical value, so the circle sits at half height.
  if (!FTwoDimensional) at.Y = plane.height() / 2;
  if (!plane.rect().contains(at.X, at.Y)) return;
  painter.setPen(plane.palette().color(QPalette::Text));
  painter.setBrush(Qt::NoBrush);
  // Four pixels either side of the centre: at X 100 the rectangle runs from 96 to 104.
  painter.drawEllipse(QRect(at.X - 4, at.Y - 4, 9, 9));
}

void TExploreForm::PlaneMouseDown(const QPoint& point, Qt::KeyboardModifiers modifiers) {
  // Ctrl wins when both keys are down. The mode holds until release, even if the key is let go
  // earlier.
  FMouseMode = (modifiers & Qt::ControlModifier) ? 2 : (modifiers & Qt::ShiftModifier) ? 3 : 0;
  FLastPoint = point;
}

void TExploreForm::PlaneMouseMove(const QPoint& point) {
  if (!Eyedropper().IsExploring()) return;
  switch (FMouseMode) {
    case 2:
      if (TExploreView* view = Eyedropper().View())
        view->Pan(FPlane->width(), FPlane->height(), point.x() - FLastPoint.x(), point.y() - FLastPoint.y());
      LayOut();
      break;
    case 3:
      // Dragging 100 pixels down multiplies the range by e, about 2.72, and 100 up divides by it.
      // The factors of successive moves multiply, so 30 and then 70 pixels give the same as 100 at
      // once, short of the limits.
      SetRange(FRange * std::exp(static_cast<long double>(point.y() - FLastPoint.y()) / 100));
      break;
    default:
      FHorzRuler->SetMarker(point.x());
      FVertRuler->SetMarker(point.y());
      // Computed after the markers are set, since a ruler label asked for in between would
      // overwrite FValue.
      ValueAt(point, false);
      Eyedropper().PickValue(FValue, false);
      break;
  }
  FLastPoint = point;
}

void TExploreForm::PlaneMouseUp(const QPoint& point) {
  // A release that ends a pan or zoom picks nothing.
  if (FMouseMode != 0) {
    FMouseMode = 0;
    return;
  }
  // Releasing outside the plane abandons the click.
  if (!Eyedropper().IsExploring() || !FPlane->rect().contains(point)) return;
  ValueAt(point, false);
  Eyedropper().PickValue(FValue, true);
}

void ShowExplorer() {
  if (!gExplorer) {
    // The kind is fixed when the form is made; an explorer already open is only shown and raised.
    gExplorer = new TExploreForm(Eyedropper().Mode() == emComplexExplore);
  }
  gExplorer->show();
  gExplorer->raise();
}

namespace {

// Listens to the eyedropper for the program's life: the explorer comes when exploring starts.
class TExplorerStarter : public TObject {
public:
  void Changed(TObject*) {
    // With an explorer already open, further changes while exploring do not raise it again.
    if (Eyedropper().IsExploring() && !gExplorer) RunCommand([] { ShowExplorer(); });
  }
};

}  // namespace

void InstallExplorer() {
  // Static because the eyedropper keeps calling it after this function returns; the flag below
  // keeps a second call from registering it twice.
  static TExplorerStarter starter;
  static bool installed = false;
  if (installed) return;
  installed = true;
  Eyedropper().Add(MakeMethod<&TExplorerStarter::Changed>(&starter));
}

}  // namespace zv

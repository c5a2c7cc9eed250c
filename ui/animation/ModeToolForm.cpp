/*
 * Runs a panel that shows one of four pages for the active fractal window: drag assignments,
 * selection tools, a preview, or help for the control under the mouse. UpdateMode is the central
 * step: it sets the buttons, picks the page from the eyedropper and the window mode, and hands it
 * to ShowPage, which cleans up the old page before filling the new one. An event filter on the
 * whole application queues a look at the control under the cursor, which can bring up the help
 * page; timers drive its scrolling and return and the preview. The select action is read from and
 * written to the form's settings. Two free functions open the docked panel for a special mode and
 * later put it and the dock's scroll position back.
 */
#include "ui/animation/ModeToolForm.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>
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
#include "framework/controls/GenCursors.h"
#include "framework/controls/AdvArtwork.h"
#include "framework/controls/AnimCtrls.h"
#include "framework/controls/AdvBars.h"
#include "framework/controls/AdvButtons.h"
#include "framework/controls/AdvHelp.h"
#include "framework/controls/AdvImageList.h"
#include "framework/controls/GenHelp.h"
#include "ui/animation/AnimationToolForms.h"
#include "ui/animation/core/ModeTexts.h"
#include "framework/controls/Commands.h"
#include "ui/base/Eyedropper.h"
#include "ui/base/FractalArtwork.h"
#include "ui/base/MainWindow.h"
#include "ui/animation/ModeToolFormPages.h"

namespace zv {

namespace {

// Images of the fractal window's tool strip; the two images of a value pick follow the strips.
constexpr int imNormal = 4, imSelect = 5, imSwitch = 6;

// Makes two 16-unit images side by side. Their order counts: UpdateMode shows the second, drawn
// with true, while the eyedropper is exploring and the first otherwise.
QImage PickStrip(qreal scale, const QPalette& palette) {
  QImage strip = BlankToolStrip(2, scale);
  QPainter painter(&strip);
  DrawPickImage(painter, false, palette);
  painter.translate(16, 0);
  DrawPickImage(painter, true, palette);
  return strip;
}

// The order must match the captions in the constructor, which pairs row i here with caption i. The
// constructor also counts on five rows.
const struct {
  // Object name of the value label, by which FillNormalPage finds it.
  const char* Name;
  int32_t Action;
} DragRows[] = {{"ZoomValue", maZoom}, {"PanValue", maDrag}, {"RotateValue", maRotate}, {"StretchValue", maStretch},
                {"SkewValue", maSkew}};

// The page of the mode: during a value pick the preview, else by the window's mode.
int PageForMode(int current) {
  // Tested before the mode, so a value pick shows the preview even when the window is in Select
  // mode.
  if (Eyedropper().IsValuePick()) return mpPreview;
  switch (FractalManager().Mode()) {
    case fmSelect:
      return mpSelect;
    case fmSwitch:
      return mpPreview;
    default:
      // A help page already in front stays. UpdateMode also runs on each resize, and would
      // otherwise replace the help with the normal page while the mouse still rests on the
      // control.
      return current == mpInfo ? mpInfo : mpNormal;
  }
}

// The Select page's six buttons, drawn in code: zoom in, zoom out, crop, resize to the box's aspect,
// stretch to the box, apply.
constexpr int SelectImageCount = 6;

// Each picture is drawn in its own 16-unit cell, with x moving on by 16 between them. The
// constructor gives button i image i, so the order here must match its selectNames.
QImage SelectActionStrip(qreal scale, const QPalette& palette) {
  QImage strip = BlankToolStrip(SelectImageCount, scale);
  QPainter p(&strip);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor ink = palette.color(QPalette::WindowText);
  const QColor paper = palette.color(QPalette::Base);
  const QColor accent = palette.color(QPalette::Highlight);
  auto pen = [&](const QColor& color, qreal width, Qt::PenStyle style = Qt::SolidLine) {
    p.setPen(RoundPen(color, width, style));
  };
  // A magnifier with a plus or a minus in its glass.
  auto magnifier = [&](qreal x, bool plus) {
    // The handle goes first, so that the filled glass covers it where the two meet.
    pen(ink, 2.2);
    p.drawLine(QPointF(x + 10.5, 10.5), QPointF(x + 14.5, 14.5));
    pen(ink, 1.2);
    p.setBrush(paper);
    p.drawEllipse(QPointF(x + 6.5, 6.5), 5, 5);
    pen(accent, 1.6);
    p.drawLine(QPointF(x + 4, 6.5), QPointF(x + 9, 6.5));
    // The horizontal stroke alone is the minus; the vertical one makes it a plus.
    if (plus) p.drawLine(QPointF(x + 6.5, 4), QPointF(x + 6.5, 9));
  };
  // A dashed selection box.
  auto box = [&](QRectF r) {
    pen(accent, 1, Qt::DashLine);
    // The painter still holds the brush of the shape before, the magnifier's paper or an arrow
    // head's ink, which would fill the box.
    p.setBrush(Qt::NoBrush);
    p.drawRect(r);
  };
  auto arrowHead = [&](QPointF tip, QPointF dir) {
    // dir must have length 1; side is dir turned by a right angle, which makes the head 3 long and
    // 4 wide. For tip (2.5, 8) and dir (-1, 0) the other corners are (5.5, 6) and (5.5, 10).
    const QPointF side(-dir.y(), dir.x());
    QPolygonF head;
    head << tip << tip - dir * 3 + side * 2 << tip - dir * 3 - side * 2;
    // This leaves the painter without a pen, so a line drawn after a head needs pen() first.
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawPolygon(head);
  };
  qreal x = 0;
  magnifier(x, true);
  x += 16;
  magnifier(x, false);
  // Crop: two crop marks that cross at the box's corners.
  x += 16;
  box(QRectF(x + 4.5, 4.5, 7, 7));
  pen(ink, 1.6);
  // The box spans 4.5 to 11.5. Each mark runs along two of its sides and 3.5 beyond them, so the
  // two cross at (4.5, 4.5) and (11.5, 11.5).
  p.drawPolyline(QPolygonF({QPointF(x + 4.5, 1), QPointF(x + 4.5, 11.5), QPointF(x + 15, 11.5)}));
  p.drawPolyline(QPolygonF({QPointF(x + 1, 4.5), QPointF(x + 11.5, 4.5), QPointF(x + 11.5, 15)}));
  // Resize: a picture whose width follows the box's aspect, arrows left and right.
  x += 16;
  box(QRectF(x + 1.5, 4.5, 13, 7));
  pen(ink, 1.4);
  // The shaft from 4 to 12 ends inside the heads, whose bases lie at 5.5 and 10.5, so no gap
  // shows.
  p.drawLine(QPointF(x + 4, 8), QPointF(x + 12, 8));
  arrowHead(QPointF(x + 2.5, 8), QPointF(-1, 0));
  arrowHead(QPointF(x + 13.5, 8), QPointF(1, 0));
  // Stretch: arrows out to the box's four corners.
  x += 16;
  box(QRectF(x + 1.5, 1.5, 13, 13));
  pen(ink, 1.4);
  p.drawLine(QPointF(x + 5, 5), QPointF(x + 11, 11));
  p.drawLine(QPointF(x + 11, 5), QPointF(x + 5, 11));
  // 0.7071 is one over the square root of two, which gives the diagonal directions length 1 and
  // these heads the same size as the level ones.
  arrowHead(QPointF(x + 3.5, 3.5), QPointF(-0.7071, -0.7071));
  arrowHead(QPointF(x + 12.5, 12.5), QPointF(0.7071, 0.7071));
  arrowHead(QPointF(x + 12.5, 3.5), QPointF(0.7071, -0.7071));
  arrowHead(QPointF(x + 3.5, 12.5), QPointF(-0.7071, 0.7071));
  // Apply: a tick.
  x += 16;
  // A fixed green, unlike the other pictures, which follow the palette.
  pen(QColor(0x2e, 0x9d, 0x3a), 2.4);
  p.drawPolyline(QPolygonF({QPointF(x + 2.5, 8.5), QPointF(x + 6.5, 12.5), QPointF(x + 13.5, 3.5)}));
  return strip;
}

}  // namespace

namespace mode_tool_detail {

QAction* WindowAction(IFractalWindow* window, const char* id) {
  // Null without a window, so the button handlers test the result before triggering it.
  return window ? window->CommandSet().Action(id) : nullptr;
}

}  // namespace mode_tool_detail

// ---- the window

TModeToolForm::TModeToolForm(TToolPanel* panel) : TDocumentToolForm(panel, FractalKinds({fnStateChanged})) {
  setObjectName(QStringLiteral("ModeToolForm"));
  setWindowTitle(QStringLiteral("Fractal Mode"));
  FImages = std::make_unique<TAdvImageList>(16, 16);
  for (qreal scale : {1.0, 2.0}) FImages->AddStrip(FractalToolStrip(scale, palette()));
  // Must be read between the two loops: the count after the tool strips is the index of the first
  // pick image, and the one after it is the exploring image.
  FPickImage = FImages->Count();
  for (qreal scale : {1.0, 2.0}) FImages->AddStrip(PickStrip(scale, palette()));
  FSelectImages = std::make_unique<TAdvImageList>(16, 16);
  for (qreal scale : {1.0, 2.0}) FSelectImages->AddStrip(SelectActionStrip(scale, palette()));

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  FButtonColumn = new QWidget(this);
  auto* column = new QVBoxLayout(FButtonColumn);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  for (TAdvSpeedButton* button :
       {AddButton(FButtonColumn, "NormalButton", imNormal, "Normal Mode|", 1, 1400),
        AddButton(FButtonColumn, "SelectButton", imSelect, "Select Mode|", 1, 1401),
        AddButton(FButtonColumn, "EyedropperButton", FPickImage, "Eyedropper Mode|", 1, 1412),
        AddButton(FButtonColumn, "SwitchButton", imSwitch, "Switch Mode|", 1, 1402)})
    column->addWidget(button);
  column->addStretch();
  layout->addWidget(FButtonColumn);
  // Hidden until UpdateMode finds a value pick, when it stands in for the Select and Switch
  // buttons.
  Button("EyedropperButton")->hide();
  Button("NormalButton")->SetDown(true);
  Button("NormalButton")->OnClick = [this] {
    // During a value pick this button ends the pick and leaves the window's mode alone; a further
    // click then sets Normal mode.
    if (Eyedropper().IsValuePick())
      Eyedropper().Cancel();
    else if (IFractalWindow* window = ActiveWindow())
      window->SetMode(fmNormal);
  };
  // Shared by the Select and Eyedropper buttons. The window is looked up at the click, not when
  // the handler is made, so the click reaches whichever window is active then.
  auto select = [this] {
    if (IFractalWindow* window = ActiveWindow()) window->SetMode(fmSelect);
  };
  Button("SelectButton")->OnClick = select;
  Button("EyedropperButton")->OnClick = select;
  Button("SwitchButton")->OnClick = [this] {
    if (IFractalWindow* window = ActiveWindow()) window->SetMode(fmSwitch);
  };

  // The pages are added in the order normal, select, preview, info. ShowPage uses the mp constants
  // directly as indices, so a page put in between would shift those after it.
  FPages = new QStackedWidget(this);
  FPages->setObjectName(QStringLiteral("PageControl"));
  layout->addWidget(FPages, 1);

  auto* normal = new QWidget(FPages);
  normal->setObjectName(QStringLiteral("NormalTab"));
  auto* grid = new QGridLayout(normal);
  const char* captions[] = {"Zoom:", "Pan:", "Rotate:", "Stretch:", "Skew:"};
  for (int i = 0; i < 5; ++i) {
    grid->addWidget(new QLabel(QString::fromLatin1(captions[i]), normal), i, 0);
    auto* value = new QLabel(normal);
    value->setObjectName(QString::fromLatin1(DragRows[i].Name));
    grid->addWidget(value, i, 1);
  }
  grid->setColumnStretch(1, 1);
  // The empty row after the five values takes the spare height and keeps them together at the top.
  grid->setRowStretch(5, 1);
  FPages->addWidget(normal);
  // As wide as the longest drag the page can name, in the desktop's font: the narrowest floating
  // window shows every text whole.
  int widest = 0;
  // Measured with a value label's own font, as that is what draws the texts.
  const QFontMetrics metrics = findChild<QLabel*>(QString::fromLatin1(DragRows[0].Name))->fontMetrics();
  for (const char* prefix : ModifierPrefixes)
    for (const char* drag : {"Left-drag", "Right-drag"})
      widest = std::max(widest, metrics.horizontalAdvance(QString::fromLatin1(prefix) + QString::fromLatin1(drag)));
  // The text for an action without a drag can be wider than any drag name, so it is measured too.
  widest = std::max(widest, metrics.horizontalAdvance(QStringLiteral("(nothing assigned)")));
  const QMargins around = layout->contentsMargins(), inside = grid->contentsMargins();
  int captionWidth = 0;
  for (int i = 0; i < 5; ++i) captionWidth = std::max(captionWidth, grid->itemAtPosition(i, 0)->widget()->sizeHint().width());
  // Adds up everything from left to right: outer margin, button column, gap, page margin, widest
  // caption, grid gap, widest value and the two right margins. The sum becomes the lower bound of
  // the form's minimum width, so an element added to this row belongs in it too.
  const int normalWidth = around.left() + FButtonColumn->sizeHint().width() + layout->spacing() + inside.left() +
                          captionWidth + grid->horizontalSpacing() + widest + inside.right() + around.right();

  auto* selectPage = new QWidget(FPages);
  selectPage->setObjectName(QStringLiteral("SelectTab"));
  auto* selectLayout = new QHBoxLayout(selectPage);
  selectLayout->setContentsMargins(0, 0, 0, 0);
  FSelectDisplay = new TSelectDisplay(selectPage, *this);
  selectLayout->addWidget(FSelectDisplay, 1);
  auto* selectButtons = new QWidget(selectPage);
  auto* selectGrid = new QGridLayout(selectButtons);
  selectGrid->setContentsMargins(0, 0, 0, 0);
  selectGrid->setSpacing(0);
  // Image -1 leaves the index unset here; the loop below gives these buttons their own image list
  // and index. The first three share group 1, as each picks a select action, while Resize and
  // Stretch run a window command at once and Apply has no group.
  AddButton(selectButtons, "SelectZoomInButton", -1, "Zoom In|", 1, 1405);
  AddButton(selectButtons, "SelectZoomOutButton", -1, "Zoom Out|", 1, 1406);
  AddButton(selectButtons, "SelectCropButton", -1, "Crop|", 1, 1407);
  AddButton(selectButtons, "SelectResizeButton", -1, "Resize fractal to match aspect ratio of selection box|", 2, 1408);
  AddButton(selectButtons, "SelectStretchButton", -1, "Stretch fractal to fit selection box|", 2, 1409);
  AddButton(selectButtons, "SelectApplyButton", -1, "Apply|", 0, 1410);
  const char* selectNames[] = {"SelectZoomInButton", "SelectZoomOutButton", "SelectCropButton",
                               "SelectResizeButton", "SelectStretchButton", "SelectApplyButton"};
  const char* selectTexts[] = {"+", "-", "C", "R", "S", "OK"};
  for (int i = 0; i < 6; ++i) {
    TAdvSpeedButton* button = Button(selectNames[i]);
    button->SetImages(FSelectImages.get());
    button->SetImageIndex(i);
    button->setAccessibleName(QString::fromLatin1(selectTexts[i]));
    // Fills the grid by columns of three: button 4, Stretch, lands in row 1 of column 1.
    selectGrid->addWidget(button, i % 3, i / 3);
  }
  Button("SelectZoomInButton")->OnClick = [this] { SetSelectAction(saZoomIn); };
  Button("SelectZoomOutButton")->OnClick = [this] { SetSelectAction(saZoomOut); };
  Button("SelectCropButton")->OnClick = [this] { SetSelectAction(saCrop); };
  Button("SelectResizeButton")->OnClick = [this] {
    if (QAction* action = WindowAction(ActiveWindow(), "Selection.Resize")) action->trigger();
  };
  Button("SelectStretchButton")->OnClick = [this] {
    if (QAction* action = WindowAction(ActiveWindow(), "Selection.Stretch")) action->trigger();
  };
  Button("SelectApplyButton")->OnClick = [this] { ApplySelectAction(); };
  selectLayout->addWidget(selectButtons);
  FPages->addWidget(selectPage);

  auto* previewPage = new QWidget(FPages);
  previewPage->setObjectName(QStringLiteral("PreviewTab"));
  auto* previewLayout = new QVBoxLayout(previewPage);
  FPreviewCaption = new QLabel(previewPage);
  FPreviewCaption->setObjectName(QStringLiteral("PreviewDisplay"));
  FPreviewCaption->setAlignment(Qt::AlignCenter);
  FPreviewCaption->setFrameShape(QFrame::Box);
  FPreviewCaption->setWordWrap(true);
  previewLayout->setContentsMargins(0, 0, 0, 0);
  previewLayout->addWidget(FPreviewCaption, 0, Qt::AlignCenter);
  FPages->addWidget(previewPage);

  auto* infoPage = new QWidget(FPages);
  infoPage->setObjectName(QStringLiteral("InfoTab"));
  infoPage->setAutoFillBackground(true);
  QPalette infoPalette = infoPage->palette();
  // The page fills itself with its Window colour, so the tooltip colours are put into the roles
  // that the fill and the labels use.
  infoPalette.setColor(QPalette::Window, infoPalette.color(QPalette::ToolTipBase));
  infoPalette.setColor(QPalette::WindowText, infoPalette.color(QPalette::ToolTipText));
  infoPage->setPalette(infoPalette);
  auto* infoLayout = new QVBoxLayout(infoPage);
  auto* infoRow = new QHBoxLayout;
  auto* infoImage = new QLabel(infoPage);
  infoImage->setObjectName(QStringLiteral("InfoImage"));
  infoImage->setFixedSize(32, 32);
  infoImage->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
  infoRow->addWidget(infoImage, 0, Qt::AlignTop);
  // The label moves inside the panel as it scrolls: the panel has no layout.
  FInfoPanel = new QWidget(infoPage);
  FInfoPanel->setObjectName(QStringLiteral("InfoPanel"));
  FInfoLabel = new QLabel(FInfoPanel);
  FInfoLabel->setObjectName(QStringLiteral("InfoLabel"));
  FInfoLabel->setWordWrap(true);
  FInfoLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  infoRow->addWidget(FInfoPanel, 1);
  infoLayout->addLayout(infoRow, 1);
  // Its text ends in an ellipsis where the page is too narrow, so the label claims no width.
  FInfoLink = new QLabel(QStringLiteral("Press F1 for more information"), infoPage);
  FInfoLink->setObjectName(QStringLiteral("InfoLinkLabel"));
  FInfoLink->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  infoLayout->addWidget(FInfoLink);
  FPages->addWidget(infoPage);

  // The select action is kept with the form's settings.
  if (TSerializerRef reader = ConfigManager().OpenFormReader("ModeToolForm"))
    FSelectAction = std::clamp((*reader).SerializeIntegerValue("SelectAction", saZoomIn, saZoomIn), 0, 2);

  // The timers are children, so that a look at the window's timers finds them.
  for (QTimer* timer : {&FInfoTimer, &FScrollTimer, &FPreviewTimer}) timer->setParent(this);
  // Installed on the application because the help page describes controls anywhere in the program,
  // not just in this form. It comes after the info widgets are made, since the filter compares
  // against them and resizes them.
  qApp->installEventFilter(this);
  FInfoTimer.setSingleShot(true);
  FInfoTimer.setInterval(500);
  // The help page may already have given way to another page when the half second ends, and that
  // page must stay.
  connect(&FInfoTimer, &QTimer::timeout, this, [this] {
    if (Page() == mpInfo) ShowPage(mpNormal);
  });
  connect(&FScrollTimer, &QTimer::timeout, this, &TModeToolForm::ScrollInfo);
  FPreviewTimer.setInterval(50);
  connect(&FPreviewTimer, &QTimer::timeout, this, &TModeToolForm::UpdatePreview);
  ConfigManager().Add(MakeMethod<&TModeToolForm::Changed>(this));
  Eyedropper().Add(MakeMethod<&TModeToolForm::Changed>(this));
  setMinimumSize(std::max(233, normalWidth), 112);
  resize(227, 110);
  // Last, because it uses the buttons, pages, image lists and timers made above, and fills the
  // first page.
  UpdateMode();
}

TModeToolForm::~TModeToolForm() {
  // Also takes the help keyword back from the main window, which outlives this form, if the help
  // page is in front. Page() is -1 when the pages are hidden and nothing is left then, so the
  // preview is stopped and released separately below.
  LeavePage(Page());
  FPreviewTimer.stop();
  FPreview.reset();
  if (TSerializerRef writer = ConfigManager().OpenFormWriter("ModeToolForm")) {
    (*writer).SerializeIntegerValue("SelectAction", FSelectAction, saZoomIn);
    (*writer).Flush();
  }
  // Both objects can send notices after this form is gone, so they must drop its method.
  ConfigManager().Remove(MakeMethod<&TModeToolForm::Changed>(this));
  Eyedropper().Remove(MakeMethod<&TModeToolForm::Changed>(this));
}

TAdvSpeedButton* TModeToolForm::AddButton(QWidget* parent, const char* name, int image, const char* hint, int group,
                                          int help) {
  auto* button = new TAdvSpeedButton(parent);
  button->setObjectName(QString::fromLatin1(name));
  button->SetImages(FImages.get());
  // A negative image and a group of 0 each mean not set, and leave the button as it was created.
  if (image >= 0) button->SetImageIndex(image);
  button->SetHint(QString::fromLatin1(hint));
  if (group) button->SetGroupIndex(group);
  button->SetHelpContext(help);
  button->setFixedSize(26, 26);
  return button;
}

TAdvSpeedButton* TModeToolForm::Button(const char* name) const {
  // Null for an unknown name. The callers here use the result unchecked, so their strings must
  // match the names given to AddButton.
  return findChild<TAdvSpeedButton*>(QString::fromLatin1(name));
}

QString TModeToolForm::ValueText(const char* name) const {
  const QLabel* label = findChild<QLabel*>(QString::fromLatin1(name));
  return label ? label->text() : QString();
}

// isVisible is also false while only a parent is hidden. Testing isHidden as well keeps the page
// known while the form itself is off screen; -1 means that the pages are hidden themselves, as
// UpdateMode does without a window.
int TModeToolForm::Page() const { return FPages->isVisible() || !FPages->isHidden() ? FPages->currentIndex() : -1; }

void TModeToolForm::resizeEvent(QResizeEvent* event) {
  TDocumentToolForm::resizeEvent(event);
  // The pages fit their pictures into the new size.
  UpdateMode();
}

bool TModeToolForm::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type == QEvent::Resize && watched == FInfoPanel) {
    // The width is fixed first, then the height follows from the wrapped text. The minimum of 40
    // keeps a very narrow panel from wrapping the text into an endless column.
    FInfoLabel->setFixedWidth(std::max(FInfoPanel->width(), 40));
    FInfoLabel->adjustSize();
  } else if (type == QEvent::Resize && watched == FInfoLink) {
    // Shortened from the full sentence, not from the label's present text, so the words come back
    // when the page grows wider.
    FInfoLink->setText(FInfoLink->fontMetrics().elidedText(QStringLiteral("Press F1 for more information"),
                                                          Qt::ElideRight, FInfoLink->width()));
  }
  // After the event, when the widget under the cursor is the one entered.
  if ((type == QEvent::Enter || type == QEvent::Leave) && watched->isWidgetType()) RequestInfoLook();
  // Events are only watched; whether one is held back is left to the base class.
  return TDocumentToolForm::eventFilter(watched, event);
}

void TModeToolForm::RequestInfoLook() {
  // Crossing from one control to the next sends a Leave and an Enter. The flag turns such a burst
  // into one look.
  if (FInfoLookPending) return;
  FInfoLookPending = true;
  // Runs from the event loop once the present event is done. With this form as its context, Qt
  // drops the call if the form is destroyed first.
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Cleared before the look, so that a request made during UpdateInfo is queued and not
        // lost.
        FInfoLookPending = false;
        UpdateInfo();
      },
      Qt::QueuedConnection);
}

void TModeToolForm::UpdateMode() {
  IFractalWindow* window = ActiveWindow();
  Button("NormalButton")->setEnabled(window != nullptr);
  Button("SelectButton")->setEnabled(window != nullptr);
  Button("SwitchButton")->setEnabled(window != nullptr && window->CanSwitch());
  if (!window) {
    SetToolWindowCaption(*this, QStringLiteral("Fractal Mode"), std::string());
    // Leaving comes before hiding: it stops the page's timers and clears the help keyword, which
    // would otherwise carry on behind the hidden pages. The index is read from the stack itself,
    // so this also works when the pages are already hidden.
    LeavePage(FPages->currentIndex());
    FPages->hide();
    Button("EyedropperButton")->hide();
    return;
  }
  // The document's title: the window's caption adds passing states ("[20%] ", " (Animating)").
  SetToolWindowCaption(*this, QStringLiteral("Fractal Mode"), window->Document().GetTitle());
  FPages->show();
  const bool valuePick = Eyedropper().IsValuePick();
  // The eyedropper button takes the place of Select and Switch for the length of a pick, while
  // Normal stays as the way out of it.
  Button("EyedropperButton")->setVisible(valuePick);
  Button("SelectButton")->setVisible(!valuePick);
  Button("SwitchButton")->setVisible(!valuePick);
  const bool exploring = Eyedropper().IsExploring();
  Button("EyedropperButton")->SetImageIndex(exploring ? FPickImage + 1 : FPickImage);
  Button("EyedropperButton")->SetHint(exploring ? QStringLiteral("Explore Mode|") : QStringLiteral("Eyedropper Mode|"));
  // The current page is passed in because Normal mode keeps an open help page.
  ShowPage(PageForMode(FPages->currentIndex()));
}

// Ends what runs only for the given page. The normal and select pages need nothing, and -1 for no
// page matches neither case. Leaving the same page twice does no harm, since stopping and clearing
// can be repeated.
void TModeToolForm::LeavePage(int page) {
  if (page == mpPreview) {
    FPreviewTimer.stop();
    FPreviewCaption->clear();
    FPreview.reset();
    // Together with the null window this records that no preview is built, so nothing of the old
    // one is taken for current later.
    FPreviewKindBuilt = -1;
    FPreviewWindow = nullptr;
  }
  if (page == mpInfo) {
    SetHelpLink(std::string());
    FInfoTimer.stop();
    FScrollTimer.stop();
    // The page no longer shows it: the same control, met again, shows it anew.
    FInfoText.clear();
  }
}

void TModeToolForm::ShowPage(int page) {
  // The old page is left only on a real change, before the index moves. The filling below runs
  // either way, so calling this with the page already in front brings its contents up to date.
  if (page != FPages->currentIndex()) {
    LeavePage(FPages->currentIndex());
    FPages->setCurrentIndex(page);
    // Back from a special mode, the mouse may already rest on a control whose help the page shows.
    if (page == mpNormal) RequestInfoLook();
  }
  switch (page) {
    case mpNormal:
      FillNormalPage();
      break;
    case mpSelect:
      FillSelectPage();
      break;
    case mpPreview:
      FillPreviewPage();
      break;
    // Stands for mpInfo, the one page not named above.
    default:
      FillInfoPage();
      break;
  }
}

void TModeToolForm::FillNormalPage() {
  const TFractalConfiguration& fractal = *ConfigManager().Fractal;
  // The texts are made anew on each call, so a changed mouse assignment shows the next time the
  // page is filled.
  for (const auto& row : DragRows)
    if (QLabel* label = findChild<QLabel*>(QString::fromLatin1(row.Name)))
      label->setText(QString::fromStdString(DragAssignmentText(row.Action, fractal.MouseLeft, fractal.MouseRight)));
  Button("NormalButton")->SetDown(true);
}

std::string TModeToolForm::HelpLink() {
  IMainWindow* main = MainWindow();
  return main ? main->ContextHelpKeyword() : std::string();
}

void TModeToolForm::SetHelpLink(const std::string& link) {
  // An empty link removes the keyword, which is how LeavePage gives up the help page's hold on F1.
  if (IMainWindow* main = MainWindow()) main->SetContextHelpKeyword(link);
}

// ---- the panel while a special mode runs

namespace {

struct TModePanelState {
  // True from the moment ShowModePanel has opened the panel until RestoreModePanel runs; the other
  // three values have meaning only in that time.
  bool CollapsedByUs = false;
  // The state before the opening, so a panel the user already had open stays open afterwards.
  bool WasExpanded = false;
  int ScrollBefore = 0;
  // Where the dock stood right after the opening; a different position later means that it has
  // been scrolled since.
  int ScrollAfter = 0;
};

TModePanelState& ModePanelState() {
  // One record for the whole program, kept apart from the form so that it lasts even if the form
  // is made anew during a special mode.
  static TModePanelState state;
  return state;
}

TToolPanel* ModePanel() {
  IMainWindow* main = MainWindow();
  // Null without a main window or dock bar, so a panel found here also tells the callers that
  // MainWindow() can be used.
  return main && main->DockBar() ? main->DockBar()->FindToolPanel(TModeToolForm::staticMetaObject) : nullptr;
}

}  // namespace

void ShowModePanel() {
  TModePanelState& state = ModePanelState();
  TToolPanel* panel = ModePanel();
  // Called again on each state or eyedropper notice while the mode lasts. Only the first call may
  // record, since a second would save the opened panel as its earlier state and it would then
  // never be closed.
  if (state.CollapsedByUs || !panel) return;
  IMainWindow& main = *MainWindow();
  // Read before Expand, which can move the dock, and again after it.
  state.ScrollBefore = main.DockScrollPosition();
  state.WasExpanded = panel->Expanded();
  panel->Expand();
  state.ScrollAfter = main.DockScrollPosition();
  state.CollapsedByUs = true;
}

void RestoreModePanel() {
  TModePanelState& state = ModePanelState();
  if (!state.CollapsedByUs) return;
  // Cleared before the panel is looked up, so the record is dropped even if the panel has gone,
  // and the next special mode starts afresh.
  state.CollapsedByUs = false;
  TToolPanel* panel = ModePanel();
  if (!panel) return;
  panel->SetExpanded(state.WasExpanded);
  IMainWindow& main = *MainWindow();
  // Scrolls back only if the dock is still where the opening left it. If it went from 0 to 120 and
  // stands at 120 now, it returns to 0; if it stands at 200, it stays there.
  if (main.DockScrollPosition() == state.ScrollAfter) main.SetDockScrollPosition(state.ScrollBefore);
}

}  // namespace zv

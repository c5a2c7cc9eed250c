/*
 * Lets the user edit animated values through edits, a combo box, a track bar, a check box and a
 * colour selector, each bound to a subject that holds the value. SetSubject goes through
 * BindSubject, which stores the subject and updates the key mark and enabled state, and then loads
 * the value; input returns through overrides such as DoInput and DoChange. While an eyedrop or
 * explore mode runs, typed text is not written to the subject. One floating bar and one context
 * menu are shared, and the menu learns by casts what the current control can do.
 */
#include "framework/controls/AnimCtrls.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QStyleOptionComboBox>
#include <QToolButton>
#include <charconv>

#include "foundation/CommonClasses.h"
#include "framework/controls/Commands.h"
#include "framework/controls/QtStrings.h"
#include "platform/Hook.h"

namespace zv {

namespace {

// The text as a whole integer, or nothing.
std::optional<std::int64_t> ParseInteger(const QString& text) {
  // The number must use up the whole trimmed text: " 12 " gives 12, while "12a" stops before the
  // end and gives nothing. Empty text, a leading plus sign and a value beyond 64 bits are refused
  // as well.
  const std::string bytes = ToStdString(text.trimmed());
  std::int64_t value = 0;
  const char* end = bytes.data() + bytes.size();
  const auto [rest, error] = std::from_chars(bytes.data(), end, value);
  if (bytes.empty() || error != std::errc() || rest != end) return std::nullopt;
  return value;
}

bool ClipboardHasComplex() { return ClipboardMonitor().HasComplex(); }

bool ClipboardHasColor() { return ClipboardMonitor().HasColor(); }

// Ctrl and Shift must both be down and Alt up, so combinations with Alt are left to the normal key
// handling. Other modifiers, such as the keypad flag, are masked out and make no difference.
bool IsAnimationKey(const QKeyEvent* event) {
  return (event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier)) ==
         (Qt::ControlModifier | Qt::ShiftModifier);
}

// ---- artwork: the indicator's three marks (7 by 9) and the menu's images (16 by 16)

QPainterPath Diamond(qreal cx, qreal cy, qreal r) {
  QPainterPath path;
  path.moveTo(cx, cy - r);
  path.lineTo(cx + r, cy);
  path.lineTo(cx, cy + r);
  path.lineTo(cx - r, cy);
  path.closeSubpath();
  return path;
}

enum TMenuImage { miInsertKey, miRemoveKey, miEyedropper, miSelectColor, miRandomize, miExplore };

QIcon MenuIcon(TMenuImage image, const QPalette& palette) {
  // At a pixel ratio of 2 the 32 by 32 pixels are painted in coordinates of 0 to 16, which the
  // shapes below and DrawPickImage rely on. The ratio has to be set before the painter begins.
  QPixmap pixmap(QSize(32, 32));
  pixmap.setDevicePixelRatio(2);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor ink = palette.color(QPalette::WindowText);
  painter.setPen(QPen(ink, 1));
  switch (image) {
    // Both key images share the diamond and the horizontal stroke, which alone reads as a minus;
    // inserting adds the vertical stroke through its middle at x 12.5 to make a plus.
    case miInsertKey:
    case miRemoveKey:
      painter.setBrush(QColor(0xE0, 0xA0, 0x20));
      painter.drawPath(Diamond(7, 8, 5));
      painter.setPen(QPen(ink, 1.5));
      painter.drawLine(QPointF(10, 13), QPointF(15, 13));
      if (image == miInsertKey) painter.drawLine(QPointF(12.5, 10.5), QPointF(12.5, 15.5));
      break;
    case miEyedropper:
      DrawPickImage(painter, false, palette);
      break;
    case miSelectColor:
      painter.setBrush(QColor(0xD0, 0x30, 0x30));
      painter.drawRect(QRectF(1.5, 1.5, 6, 6));
      painter.setBrush(QColor(0x30, 0xA0, 0x30));
      painter.drawRect(QRectF(8.5, 1.5, 6, 6));
      painter.setBrush(QColor(0x30, 0x50, 0xD0));
      painter.drawRect(QRectF(1.5, 8.5, 6, 6));
      painter.setBrush(QColor(0xE0, 0xD0, 0x30));
      painter.drawRect(QRectF(8.5, 8.5, 6, 6));
      break;
    case miRandomize:
      painter.setBrush(palette.color(QPalette::Base));
      painter.drawRoundedRect(QRectF(2.5, 2.5, 11, 11), 2, 2);
      painter.setBrush(ink);
      for (const QPointF& dot : {QPointF(5.5, 5.5), QPointF(8, 8), QPointF(10.5, 10.5)}) painter.drawEllipse(dot, 1, 1);
      break;
    case miExplore:
      DrawPickImage(painter, true, palette);
      break;
  }
  return QIcon(pixmap);
}

}  // namespace

// Draws in a 16 by 16 area at the painter's origin, so a caller that wants it elsewhere has to
// translate first. The painter's pen, brush and antialiasing hint stay changed afterwards.
void DrawPickImage(QPainter& painter, bool explore, const QPalette& palette) {
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor ink = palette.color(QPalette::WindowText);
  painter.setPen(QPen(ink, 1));
  if (explore) {
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QPointF(8, 8), 5, 5);
    painter.drawLine(QPointF(8, 0.5), QPointF(8, 15.5));
    painter.drawLine(QPointF(0.5, 8), QPointF(15.5, 8));
    return;
  }
  QPainterPath body;
  body.moveTo(1, 15);
  body.lineTo(2, 12);
  body.lineTo(9, 5);
  body.lineTo(11, 7);
  body.lineTo(4, 14);
  body.closeSubpath();
  body.addEllipse(QPointF(12, 4), 3, 3);
  painter.setBrush(ink);
  painter.drawPath(body);
}

// Draws in a 7 by 9 area at the origin. The diamonds reach from y 1.5 to 7.5 and the bar starts at
// y 8, so the bar can be shown together with either diamond.
void DrawIndicatorImage(QPainter& painter, int image, const QPalette& palette) {
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor ink = palette.color(QPalette::WindowText);
  switch (image) {
    case 0:  // animated, no key here: a hollow diamond
      painter.setPen(QPen(ink, 1));
      painter.setBrush(Qt::NoBrush);
      painter.drawPath(Diamond(3.5, 4.5, 3));
      break;
    case 1:  // a key at this frame: a filled diamond
      painter.setPen(QPen(ink, 1));
      painter.setBrush(QColor(0xE0, 0xA0, 0x20));
      painter.drawPath(Diamond(3.5, 4.5, 3));
      break;
    default:  // animation mode: a red bar along the bottom
      painter.fillRect(QRectF(0, 8, 7, 1), QColor(0xD0, 0x20, 0x20));
      break;
  }
}

std::optional<std::uint32_t> ParseColorText(const QString& text) {
  // Parsing in 64 bits keeps the range test honest: "4294967295" still fits, "4294967296" is
  // refused rather than wrapped, and "-1" is seen as negative instead of turning into a large
  // colour.
  const auto value = ParseInteger(text);
  if (!value || *value < 0 || *value > 0xFFFFFFFFLL) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

// ---- indicator

TAnimationIndicator::TAnimationIndicator(QWidget* control) : QWidget(control->parentWidget()) {
  // The indicator is a sibling of its control, a child of the same parent, so that it can lie
  // outside the control's bounds. Mouse events pass through it to whatever is beneath.
  resize(AnimationIndicatorWidth, 9);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Reduces the subject to what is painted: key state 0 is no keys, 1 is keys but none at this
// frame, 2 is a key at this frame. A null subject clears both marks, and an unchanged result
// causes no repaint.
void TAnimationIndicator::Update(IAnimationSubject* subject) {
  std::uint8_t keyState = 0;
  bool animating = false;
  if (subject) {
    const std::uint8_t state = subject->GetState();
    if (state & ssHasKeys) keyState = subject->IsKeyFrame() ? 2 : 1;
    animating = (state & ssAnimating) != 0;
  }
  if (keyState == FKeyState && animating == FAnimating) return;
  FKeyState = keyState;
  FAnimating = animating;
  update();
}

void TAnimationIndicator::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (FAnimating) DrawIndicatorImage(painter, 2, palette());
  // Key states 1 and 2 map to images 0 and 1, the hollow and the filled diamond; state 0 has no
  // image and must not get here.
  if (FKeyState != 0) DrawIndicatorImage(painter, FKeyState - 1, palette());
}

// ---- the shared plumbing

TAnimationControlCore::TAnimationControlCore(QWidget* control)
    : QObject(control), FControl(control), FIndicator(new TAnimationIndicator(control)) {
  // The core is a QObject child of the control and filters its events, so the indicator can follow
  // the control without the control's class having to override its move, resize or show handlers.
  control->installEventFilter(this);
  PlaceIndicator();
}

// The indicator belongs to the control's parent, so destroying the control alone would leave it
// behind on the form.
TAnimationControlCore::~TAnimationControlCore() { delete FIndicator.data(); }

void TAnimationControlCore::SetPosition(TAnimationIndicatorPosition position) {
  FPosition = position;
  PlaceIndicator();
}

void TAnimationControlCore::SetSpacing(int spacing) {
  FSpacing = spacing;
  PlaceIndicator();
}

// Puts the indicator beside the control, in the parent's coordinates, and centres its 9 pixels of
// height. For a control at x 100, 50 wide and 21 high, with spacing 2, the right position gives x
// 152 and 6 pixels below the control's top, plus the vertical offset.
void TAnimationControlCore::PlaceIndicator() {
  if (!FIndicator) return;
  const QRect bounds = FControl->geometry();
  const int left = FPosition == ipRight ? bounds.x() + bounds.width() + FSpacing : bounds.x() - AnimationIndicatorWidth - FSpacing;
  FIndicator->move(left, bounds.y() + FIndicator->VerticalOffset() + (bounds.height() - 9) / 2);
  // isVisibleTo asks whether the control itself is hidden, not whether the form is showing yet, so
  // the indicator is ready when the form appears. Without a parent it has to stay hidden, as it
  // would otherwise open as a window of its own.
  FIndicator->setVisible(FControl->isVisibleTo(FControl->parentWidget()) && FControl->parentWidget());
}

// Asks the subject for its present key state instead of remembering one, then updates the mark at
// once from the same subject.
void TAnimationControlCore::ToggleKey(IAnimationSubject* subject) {
  if (!subject) return;
  subject->SetKeyFrame(!subject->IsKeyFrame());
  if (FIndicator) FIndicator->Update(subject);
}

// Only watches: the event goes on to the control whatever happens here.
bool TAnimationControlCore::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FControl && FIndicator) {
    switch (event->type()) {
      case QEvent::ParentChange:
        // Qt hides a widget when its parent changes, so PlaceIndicator has to follow setParent to
        // show the indicator again as well as to position it.
        FIndicator->setParent(FControl->parentWidget());
        PlaceIndicator();
        break;
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::Show:
      case QEvent::Hide: PlaceIndicator(); break;
      default: break;
    }
  }
  return QObject::eventFilter(watched, event);
}

// Common first step of each SetSubject. With a null subject the indicator is cleared, the
// control's enabled state is left as it was and the result is false, so callers that go on to read
// the value must stop there.
bool TAnimationControlBase::BindSubject(IAnimationSubject* subject) {
  FSubject = TIntfRef<IAnimationSubject>(subject);
  Indicator()->Update(subject);
  if (!subject) return false;
  FCore->Control()->setEnabled(subject->GetState() & ssEnabled);
  return true;
}

// ---- edits

TAnimationAbstractEdit::TAnimationAbstractEdit(QWidget* parent) : TAdvEdit(parent), TAnimationControlBase(this) {}

TAdvPopupMenuHandler& TAnimationAbstractEdit::GetPopupMenuHandler() { return AnimationPopupMenuHandler(); }

// Shows the subject's text, or nothing when there is no subject. If ssDiffer is set the box stays
// empty until it has the focus, and only then shows the text for editing.
void TAnimationAbstractEdit::RefreshText() {
  const TIntfRef<IAnimationSubject> subject = GetSubject();
  if (!subject || (!hasFocus() && (subject->GetState() & ssDiffer)))
    SetTextQuiet(QString());
  else
    SetTextQuiet(ToQString(GetSubjectText()));
}

// The order matters: hasFocus is already true here, so RefreshText brings in text that was blank
// because of ssDiffer, and selectAll then covers the new text rather than the old.
void TAnimationAbstractEdit::focusInEvent(QFocusEvent* event) {
  TAdvEdit::focusInEvent(event);
  RefreshText();
  selectAll();
}

void TAnimationAbstractEdit::focusOutEvent(QFocusEvent* event) {
  TAdvEdit::focusOutEvent(event);
  // Focus is gone by now, so under ssDiffer the box turns blank again; otherwise the typed text is
  // replaced by the text the subject reports.
  RefreshText();
}

// Returns true when the key was used. Derived classes test their own letters first and pass the
// rest down, so a complex edit answers to C and V, then X and E, and finally K.
bool TAnimationAbstractEdit::HandleAnimationKey(int key) {
  if (key != Qt::Key_K) return false;
  ToggleSubjectKey();
  return true;
}

// Ctrl+Shift+Left, which carries no text, still reaches TAdvEdit when it is not handled, so
// selecting by word keeps working. An unhandled combination that carries text stops here.
void TAnimationAbstractEdit::keyPressEvent(QKeyEvent* event) {
  if (IsAnimationKey(event)) {
    // Keys the control does not handle are swallowed when they would type a character.
    if (HandleAnimationKey(event->key()) || !event->text().isEmpty()) {
      event->accept();
      return;
    }
  }
  TAdvEdit::keyPressEvent(event);
}

void TAnimationAbstractEdit::contextMenuEvent(QContextMenuEvent* event) {
  PopupEditMenu(this, GetPopupMenuHandler(), *event);
}

TEyedropMode::~TEyedropMode() { delete FPanel.data(); }

// Replaces the panel on a change of state, also from one mode straight to the other, since a
// panel's image and tooltip belong to the one state it was built for. Setting the present state
// again does nothing.
void TEyedropMode::Set(QWidget* control, std::uint8_t state) {
  if (state == FState) return;
  if (FPanel) {
    // The panel may be inside its own click: it goes once the event has ended.
    FPanel->hide();
    FPanel->deleteLater();
    FPanel = nullptr;
  }
  FState = state;
  if (state != esNone) {
    FPanel = new TEyedropPanel(control, state);
    // A child added to a widget that is already visible stays hidden until it is shown explicitly.
    FPanel->show();
  }
}

// Sends a request to the subject and leaves FState alone; the state changes only in Set. With
// explore running, asking for explore stops it, while asking for the eyedropper starts that
// without a Stop in between.
void TEyedropMode::Toggle(IEyedropSubject* subject, std::uint8_t mode) const {
  if (!subject) return;
  if (FState == mode)
    subject->Stop();
  else if (mode == esExplore)
    subject->StartExplore();
  else
    subject->StartEyedrop();
}

// The ability to eyedrop comes from the bound subject, by way of a second interface, so the answer
// can change with the next SetSubject and is asked for afresh each time.
TIntfRef<IEyedropSubject> TAnimationEyedropEdit::EyedropSubject() const {
  const TIntfRef<IAnimationSubject> subject = GetSubject();
  return QueryIntf<IEyedropSubject>(subject.Get());
}

bool TAnimationEyedropEdit::CanEyedrop() const { return static_cast<bool>(EyedropSubject()); }

void TAnimationEyedropEdit::DoInput() {
  // The value belongs to the mode while one runs.
  if (FMode.State() != esNone) return;
  TAdvEdit::DoInput();
}

void TAnimationEyedropEdit::focusInEvent(QFocusEvent* event) {
  TAnimationAbstractEdit::focusInEvent(event);
  // The bar offers to start a mode, so it is not attached while one runs; the panel inside the box
  // then offers to stop it.
  if (CanEyedrop() && FMode.State() == esNone) EyedropBar().Attach(this);
}

bool TAnimationEyedropEdit::HandleAnimationKey(int key) {
  switch (key) {
    case Qt::Key_X: ToggleExplore(); return true;
    case Qt::Key_E: ToggleEyedropper(); return true;
    default: return TAnimationAbstractEdit::HandleAnimationKey(key);
  }
}

void TAnimationEdit::SetSubject(TIntfRef<IAnimationScalarSubject> subject) {
  // The result is ignored on purpose: with a null subject RefreshText still has to run, to empty
  // the box.
  BindSubject(subject.Get());
  RefreshText();
}

std::string TAnimationEdit::GetSubjectText() { return Subject() ? Subject()->GetText() : std::string(); }

void TAnimationEdit::DoInput() {
  // The same test stands in the base DoInput, but that one is reached only after SetText and would
  // be too late to keep typed text away from the subject.
  if (GetEyedropState() != esNone) return;
  if (Subject()) Subject()->SetText(ToStdString(text()));
  TAnimationEyedropEdit::DoInput();
}

bool TAnimationEdit::DoValidate() {
  // The subject decides which text is valid; the base class rule applies only while nothing is
  // bound.
  return Subject() ? Subject()->IsValidText(ToStdString(text())) : TAnimationEyedropEdit::DoValidate();
}

void TAnimationComplexEdit::SetSubject(TIntfRef<IAnimationComplexSubject> subject) {
  BindSubject(subject.Get());
  RefreshText();
}

// Puts both parts on the clipboard as one text split by a slash, for example "1.5/-2", whichever
// half this box shows. The monitor is told afterwards; PasteComplex asks it before reading the
// text.
void TAnimationComplexEdit::CopyComplex() {
  if (!Subject()) return;
  QGuiApplication::clipboard()->setText(ToQString(Subject()->GetRealText() + "/" + Subject()->GetImagText()));
  ClipboardMonitor().ComplexCopied();
}

// Splits at the first slash: "1.5/-2" gives "1.5" and "-2", and "1/2/3" would give "1" and "2/3".
// Text without a slash changes nothing. Both halves go to the subject in a single call, and then
// this box shows its own half again.
void TAnimationComplexEdit::PasteComplex() {
  if (!Subject() || !ClipboardHasComplex()) return;
  const QString text = ClipboardText();
  const qsizetype slash = text.indexOf('/');
  if (slash < 0) return;
  Subject()->SetTexts(ToStdString(text.left(slash)), ToStdString(text.mid(slash + 1)));
  RefreshText();
}

bool TAnimationComplexEdit::HandleAnimationKey(int key) {
  switch (key) {
    case Qt::Key_C: CopyComplex(); return true;
    case Qt::Key_V: PasteComplex(); return true;
    default: return TAnimationEyedropEdit::HandleAnimationKey(key);
  }
}

// The real and the imaginary edit can share one complex subject; each reads, writes and validates
// only its own half, while copy and paste in the base class handle both.
std::string TAnimationRealEdit::GetSubjectText() { return Subject() ? Subject()->GetRealText() : std::string(); }

void TAnimationRealEdit::DoInput() {
  if (GetEyedropState() != esNone) return;
  if (Subject()) Subject()->SetRealText(ToStdString(text()));
  TAnimationComplexEdit::DoInput();
}

bool TAnimationRealEdit::DoValidate() {
  return Subject() ? Subject()->IsValidRealText(ToStdString(text())) : TAnimationComplexEdit::DoValidate();
}

std::string TAnimationImagEdit::GetSubjectText() { return Subject() ? Subject()->GetImagText() : std::string(); }

void TAnimationImagEdit::DoInput() {
  if (GetEyedropState() != esNone) return;
  if (Subject()) Subject()->SetImagText(ToStdString(text()));
  TAnimationComplexEdit::DoInput();
}

bool TAnimationImagEdit::DoValidate() {
  return Subject() ? Subject()->IsValidImagText(ToStdString(text())) : TAnimationComplexEdit::DoValidate();
}

// ---- combo box

TAnimationComboBox::TAnimationComboBox(QWidget* parent) : TAnimationAbstractComboBox(parent) {
  // Qt emits activated only for a choice made by the user, so the setCurrentIndex in
  // RefreshDisplay is not written back to the subject.
  connect(this, qOverload<int>(&QComboBox::activated), this, &TAnimationComboBox::ListChosen);
}

void TAnimationComboBox::SetSubject(TIntfRef<IAnimationScalarSubject> subject) {
  BindSubject(subject.Get());
  RefreshDisplay();
}

// A plain list takes the subject's text as an item index, an editable box takes it as the text
// itself. With three items "2" selects the last one, while "3" or anything that is not a whole
// number selects none. Without a subject, or under ssDiffer without the focus, nothing is shown.
void TAnimationComboBox::RefreshDisplay() {
  const bool hidden = !Subject() || (!HasInputFocus() && (Subject()->GetState() & ssDiffer));
  if (!isEditable()) {
    const auto index = hidden ? std::nullopt : ParseInteger(ToQString(Subject()->GetText()));
    // Loading a value must not look like a change to those connected to the box's signals.
    const QSignalBlocker quiet(this);
    setCurrentIndex(index && *index >= -1 && *index < count() ? static_cast<int>(*index) : -1);
  } else {
    SetTextQuiet(hidden ? QString() : ToQString(Subject()->GetText()));
  }
}

TAdvPopupMenuHandler& TAnimationComboBox::GetPopupMenuHandler() { return AnimationPopupMenuHandler(); }

void TAnimationComboBox::ListChosen(int index) {
  // Writes the index, so choosing the third item sends "2". An editable box is left out because
  // its text reaches the subject through DoInput.
  if (!isEditable() && Subject() && FMode.State() == esNone) Subject()->SetText(std::to_string(index));
}

void TAnimationComboBox::DoInput() {
  if (FMode.State() != esNone) return;
  // A plain list has already written its index in ListChosen; sending the item's text here would
  // overwrite that index.
  if (isEditable() && Subject()) Subject()->SetText(ToStdString(currentText()));
  TAnimationAbstractComboBox::DoInput();
}

bool TAnimationComboBox::DoValidate() {
  return Subject() && isEditable() ? Subject()->IsValidText(ToStdString(currentText()))
                                  : TAnimationAbstractComboBox::DoValidate();
}

// A box with a fixed list gets neither the floating bar nor the eyedrop menu items, even when its
// subject supports them.
bool TAnimationComboBox::CanEyedrop() const {
  return isEditable() && static_cast<bool>(QueryIntf<IEyedropSubject>(Subject()));
}

void TAnimationComboBox::ToggleExplore() { FMode.Toggle(QueryIntf<IEyedropSubject>(Subject()).Get(), esExplore); }

void TAnimationComboBox::ToggleEyedropper() {
  FMode.Toggle(QueryIntf<IEyedropSubject>(Subject()).Get(), esEyedropper);
}

void TAnimationComboBox::focusInEvent(QFocusEvent* event) {
  TAnimationAbstractComboBox::focusInEvent(event);
  RefreshDisplay();
  if (CanEyedrop() && FMode.State() == esNone) EyedropBar().Attach(this);
}

void TAnimationComboBox::focusOutEvent(QFocusEvent* event) {
  TAnimationAbstractComboBox::focusOutEvent(event);
  RefreshDisplay();
}

// Returning without calling the base leaves the event accepted, as key events arrive that way.
// Unlike the edits, this box passes each other Ctrl+Shift combination on to its base class.
void TAnimationComboBox::keyPressEvent(QKeyEvent* event) {
  if (IsAnimationKey(event)) {
    switch (event->key()) {
      case Qt::Key_K: ToggleSubjectKey(); return;
      case Qt::Key_E: ToggleEyedropper(); return;
      case Qt::Key_X: ToggleExplore(); return;
      default: break;
    }
  }
  TAnimationAbstractComboBox::keyPressEvent(event);
}

void TAnimationComboBox::contextMenuEvent(QContextMenuEvent* event) {
  PopupEditMenu(this, AnimationPopupMenuHandler(), *event);
  event->accept();
}

// ---- track bar and check box

TAnimationTrackBar::TAnimationTrackBar(QWidget* parent) : TAdvTrackBar(parent), TAnimationControlBase(this) {
  // Raises the mark by 2 pixels. The core already placed it while it was being built, so it has to
  // be placed again for the offset to show.
  Indicator()->SetVerticalOffset(-2);
  FCore->PlaceIndicator();
}

void TAnimationTrackBar::SetSubject(TIntfRef<IAnimationScalarSubject> subject) {
  if (!BindSubject(subject.Get())) return;
  const auto value = ParseInteger(ToQString(Subject()->GetText()));
  // Clamping comes before the cast so that a large value stays at the end it lies beyond:
  // "5000000000" becomes 2147483647 instead of wrapping. Text that is not a whole number puts the
  // bar at its minimum.
  SetPosition(value ? static_cast<int>(std::clamp<std::int64_t>(*value, INT32_MIN, INT32_MAX)) : Min());
}

void TAnimationTrackBar::DoChange() {
  TAdvTrackBar::DoChange();
  if (Subject()) Subject()->SetText(std::to_string(Position()));
}

void TAnimationTrackBar::contextMenuEvent(QContextMenuEvent* event) {
  AnimationPopupMenuHandler().Popup(this, event->globalPos());
}

TAnimationCheckBox::TAnimationCheckBox(QWidget* parent) : TAdvCheckBox(parent), TAnimationControlBase(this) {}

void TAnimationCheckBox::SetSubject(TIntfRef<IAnimationScalarSubject> subject) {
  if (!BindSubject(subject.Get())) return;
  // Loading the subject's value must not emit the box's toggle signals, as if the user had
  // clicked.
  const QSignalBlocker quiet(this);
  if (Subject()->GetState() & ssDiffer) {
    // Under ssDiffer the box shows the partial state, which needs tristate. In the other branch
    // tristate is switched off again, since the previous subject may have left it on.
    setTristate(true);
    setCheckState(Qt::PartiallyChecked);
  } else {
    setTristate(false);
    const auto value = ParseInteger(ToQString(Subject()->GetText()));
    // Any whole number other than 0 counts as checked; text that does not parse counts as 0.
    setChecked(value.value_or(0) != 0);
  }
}

// Qt calls this when the user toggles the box. Both unchecked and partial go to checked, so one
// click settles a differing value as "1". The subject is written first, so slots run by setChecked
// already find the new value there.
void TAnimationCheckBox::nextCheckState() {
  const bool checking = checkState() != Qt::Checked;
  if (Subject()) Subject()->SetText(checking ? "1" : "0");
  // Once the user has chosen, the partial state is out of the cycle; it comes back only when a
  // differing subject is bound.
  setTristate(false);
  setChecked(checking);
}

void TAnimationCheckBox::keyPressEvent(QKeyEvent* event) {
  if (IsAnimationKey(event) && event->key() == Qt::Key_K) {
    ToggleSubjectKey();
    return;
  }
  TAdvCheckBox::keyPressEvent(event);
}

void TAnimationCheckBox::contextMenuEvent(QContextMenuEvent* event) {
  if (contextMenuPolicy() == Qt::DefaultContextMenu)
    PopupEditMenu(this, AnimationPopupMenuHandler(), *event);
  else
    TAdvCheckBox::contextMenuEvent(event);
}

// ---- colour selector

namespace {

// Red is in the lowest byte, then green, then blue: 0x336699 is red 0x99, green 0x66, blue 0x33.
// Bits above the 24th are ignored, and ValueOfColor does the reverse without the alpha.
QColor ColorOfValue(std::uint32_t value) { return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF); }
std::uint32_t ValueOfColor(const QColor& color) {
  return static_cast<std::uint32_t>(color.red()) | static_cast<std::uint32_t>(color.green()) << 8 |
         static_cast<std::uint32_t>(color.blue()) << 16;
}

}  // namespace

TAnimationColorSelector::TAnimationColorSelector(QWidget* parent)
    : TAdvCustomColorBox(parent), TAnimationControlBase(this) {
  SetDualView(true);
  SetCheckerSize(6);
  resize(105, 21);
  // Focus by click and by Tab is needed for the key handler below to receive anything.
  setFocusPolicy(Qt::StrongFocus);
}

void TAnimationColorSelector::SetSubject(TIntfRef<IAnimationColorSubject> subject) {
  if (!BindSubject(subject.Get())) return;
  // Colour and opacity are set one by one here; SetColorAndOpacity would call Changed and write
  // the value straight back to the subject it came from.
  SetColor(ColorOfValue(Subject()->GetColor()));
  SetOpacity(Subject()->GetOpacity());
}

// Common path for pasted and random colours. The comparison uses the 24-bit value and the opacity,
// so a colour that differs only in its QColor alpha counts as the same and nothing is reported.
void TAnimationColorSelector::SetColorAndOpacity(const QColor& color, int opacity) {
  if (ValueOfColor(color) == ValueOfColor(Color()) && opacity == Opacity()) return;
  SetColor(color);
  SetOpacity(opacity);
  // During a selection with preview off, the box takes on the colour but the subject and OnChange
  // hear nothing of it.
  if (FPreviewEnabled || !FSelecting) Changed();
}

void TAnimationColorSelector::Changed() {
  // The subject is written before OnChange runs, so the handler finds it up to date.
  if (Subject()) Subject()->SetColor(ValueOfColor(Color()), Opacity());
  if (OnChange) OnChange();
}

void TAnimationColorSelector::DoSelect() {
  // FSelecting is true while the choice is being made, which is how SetColorAndOpacity tells a
  // trial colour from an ordinary change. An OnSelect handler takes the place of the dialog
  // entirely.
  const TRestoreValue selecting(FSelecting, true);
  if (OnSelect)
    OnSelect();
  else
    AnimationColorDialog().Select(*this);
}

namespace {

// Stands in until a dialog is installed, so DoSelect can call the hook's dialog without a test;
// clicking the box then simply changes nothing.
class TNoColorDialog : public IAnimationColorDialog {
public:
  void Select(TAnimationColorSelector&) override {}
};

IAnimationColorDialog& NoColorDialog() {
  static TNoColorDialog dialog;
  return dialog;
}

// Initialised at compile time, so a dialog can be installed during static initialisation of
// another source file without depending on the order in which the files are initialised.
constinit THook<IAnimationColorDialog> colorDialogHook{&NoColorDialog};

}  // namespace

IAnimationColorDialog& AnimationColorDialog() { return colorDialogHook.Get(); }

IAnimationColorDialog* InstallAnimationColorDialog(IAnimationColorDialog* dialog) {
  return colorDialogHook.Install(dialog);
}

// The selector keeps its own on/off flag, unlike the edits, which ask the subject and wait for the
// mode to be set. The flag is flipped before the subject is called, so code called from there sees
// the new state; wasOn keeps the old one for the choice between stop and start.
void TAnimationColorSelector::ToggleEyedropper() {
  if (!CanEyedrop()) return;
  const bool wasOn = FEyedropping;
  FEyedropping = !FEyedropping;
  if (Subject()) {
    if (wasOn)
      Subject()->StopEyedropper();
    else
      Subject()->StartEyedropper();
  }
  if (OnEyedropper) OnEyedropper();
}

void TAnimationColorSelector::CopyColor() {
  // Opacity takes the top byte and the result is written in decimal: opaque red is 0xFF0000FF,
  // copied as "4278190335". This relies on the opacity lying between 0 and 255.
  const std::uint32_t value = static_cast<std::uint32_t>(Opacity()) << 24 | (ValueOfColor(Color()) & 0xFFFFFF);
  QGuiApplication::clipboard()->setText(QString::number(value));
  ClipboardMonitor().ColorCopied();
}

// Undoes the packing of CopyColor. Any whole number in 32 bits is accepted, so a bare "255" gives
// red with opacity 0. Other text is ignored.
void TAnimationColorSelector::PasteColor() {
  const auto value = ParseColorText(ClipboardText());
  if (!value) return;
  SetColorAndOpacity(ColorOfValue(*value & 0xFFFFFF), static_cast<int>(*value >> 24));
}

void TAnimationColorSelector::Randomize() {
  QRandomGenerator& random = *QRandomGenerator::global();
  // bounded leaves out its upper limit, so the colour runs from 0 to 0xFFFFFF and the opacity from
  // 0 to 255.
  SetColorAndOpacity(ColorOfValue(random.bounded(0x1000000u)), static_cast<int>(random.bounded(256u)));
}

void TAnimationColorSelector::mouseReleaseEvent(QMouseEvent* event) {
  TAdvCustomColorBox::mouseReleaseEvent(event);
  // Dragging off the box before letting go cancels the click.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) DoSelect();
}

void TAnimationColorSelector::contextMenuEvent(QContextMenuEvent* event) {
  PopupEditMenu(this, AnimationPopupMenuHandler(), *event);
}

void TAnimationColorSelector::keyPressEvent(QKeyEvent* event) {
  if (IsAnimationKey(event) && event->key() == Qt::Key_K) {
    ToggleSubjectKey();
    return;
  }
  TAdvCustomColorBox::keyPressEvent(event);
}

// ---- eyedropper and explore

TEyedropPanel::TEyedropPanel(QWidget* control, std::uint8_t state) : QWidget(control), FState(state) {
  // The panel is a square at the right end of the space inside the frame. For an edit of 100 by 21
  // with a frame of 2, that space spans x 2 to 97 and is 17 high, so the panel is 17 by 17 at x
  // 81, y 2.
  const int frame = control->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, control);
  QRect inside = control->rect().adjusted(frame, frame, -frame, -frame);
  if (auto* combo = qobject_cast<QComboBox*>(control)) {
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = combo->isEditable();
    const QRect arrow = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, combo);
    // In a combo box the panel has to end left of the arrow button. If the style reports no arrow
    // rectangle, the width of a scroll bar is used in its place.
    inside.setRight(arrow.isValid() ? arrow.left() - 1
                                    : inside.right() - combo->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
  }
  setGeometry(inside.right() + 1 - inside.height(), inside.top(), inside.height(), inside.height());
  setToolTip(state == esEyedropper ? QStringLiteral("Stop Eyedropping") : QStringLiteral("Stop Exploring"));
  // Without its own cursor the panel would inherit the text cursor of an edit it lies in.
  setCursor(Qt::ArrowCursor);
}

void TEyedropPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The fill hides the end of the control's text, which would otherwise show behind the icon.
  painter.fillRect(rect(), palette().color(QPalette::Base));
  const QIcon icon = MenuIcon(FState == esEyedropper ? miEyedropper : miExplore, palette());
  const QRect image((width() - 16) / 2, (height() - 16) / 2, 16, 16);
  icon.paint(&painter, image);
}

void TEyedropPanel::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
  // The parent is the control the panel was built for, and the cast crosses from the widget to its
  // interface. Nothing touches the panel after Stop, because that call may already have retired it
  // through TEyedropMode::Set.
  if (auto* control = dynamic_cast<IAnimationControl*>(parentWidget()))
    if (const auto subject = QueryIntf<IEyedropSubject>(control->GetSubject().Get())) subject->Stop();
}

// The window manager never sees the bar: a managed window, even one that takes no focus, has the focus
// moved by a click on it, which takes it from the box the bar belongs to (and so hides the bar before
// its button is released) when that box is in a floating tool window.
TEyedropBar::TEyedropBar()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
                           Qt::BypassWindowManagerHint),
      FExploreButton(new QToolButton(this)),
      FEyedropperButton(new QToolButton(this)) {
  // Together with the buttons' NoFocus policy this keeps the focus in the box. Tick puts the bar
  // away as soon as the box loses it, so a click that took the focus would hide the bar.
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFixedSize(42, 21);
  for (QToolButton* button : {FExploreButton, FEyedropperButton}) {
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setIconSize(QSize(16, 16));
    button->resize(20, 20);
  }
  FExploreButton->move(1, 0);
  FExploreButton->setIcon(MenuIcon(miExplore, palette()));
  FExploreButton->setToolTip(QStringLiteral("Explore"));
  FEyedropperButton->move(21, 0);
  FEyedropperButton->setIcon(MenuIcon(miEyedropper, palette()));
  FEyedropperButton->setToolTip(QStringLiteral("Eyedropper"));
  connect(FExploreButton, &QToolButton::clicked, this, [this] { ButtonClicked(true); });
  connect(FEyedropperButton, &QToolButton::clicked, this, [this] { ButtonClicked(false); });
  FTimer.setInterval(250);
  connect(&FTimer, &QTimer::timeout, this, &TEyedropBar::Tick);
}

namespace {

// Where the bar's top-left goes for a control: its top-right corner at the control's bottom-right.
QPoint BarPlace(const QWidget* control, const QWidget* bar) {
  // A control 100 wide puts the 42 wide bar 58 pixels in from the control's left edge, directly
  // below it.
  return control->mapToGlobal(QPoint(control->width() - bar->width(), control->height()));
}

}  // namespace

// Positions the bar and starts the timer without showing it; the first Tick does that, so focus
// that only passes through a box, as with quick tabbing, opens nothing. Attaching the same control
// again changes nothing and does not restart the wait.
void TEyedropBar::Attach(QWidget* control) {
  if (control == FControl) return;
  FControl = control;
  move(BarPlace(control, this));
  FTimer.start();
}

void TEyedropBar::Tick() {
  // Comparing the place with the bar's position catches a box that was moved, resized or scrolled,
  // or whose window was dragged. The bar then goes away instead of following, until the box is
  // attached again when it next gains the focus.
  if (FControl && FControl->hasFocus() && BarPlace(FControl, this) == pos()) {
    if (!isVisible()) show();
    return;
  }
  hide();
  Detach();
}

void TEyedropBar::Detach() {
  // Forgetting the control matters for later: Attach ignores the one it already holds, so the same
  // box could not bring the bar back.
  FControl = nullptr;
  FTimer.stop();
}

void TEyedropBar::ButtonClicked(bool explore) {
  if (auto* control = dynamic_cast<IEyedropControl*>(FControl.data())) {
    if (explore)
      control->ToggleExplore();
    else
      control->ToggleEyedropper();
  }
  hide();
}

void TEyedropBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().color(QPalette::Button));
  const QColor shadow = palette().color(QPalette::Dark);
  // Shadow lines go on the left, bottom and right; the top edge meets the control and gets none.
  painter.fillRect(QRect(0, 0, 1, height()), shadow);
  painter.fillRect(QRect(0, height() - 1, width(), 1), shadow);
  painter.fillRect(QRect(width() - 1, 0, 1, height()), shadow);
}

TEyedropBar& EyedropBar() {
  // The application deletes its remaining top-level windows when it ends; a new one is made after.
  static QPointer<TEyedropBar> bar;
  if (!bar) bar = new TEyedropBar();
  return *bar;
}

// ---- the shared context menu

struct TAnimationPopupMenuHandler::TItems {
  // The items stand in menu order, each group followed by its separator. The constructor fills
  // every pointer, and PrepareAnimationItems uses them without a null test.
  QAction* InsertKey;
  QAction* RemoveKey;
  QAction* KeySeparator;
  QAction* PreviousKey;
  QAction* NextKey;
  QAction* NavigationSeparator;
  QAction* Explore;
  QAction* Eyedropper;
  QAction* EyedropSeparator;
  QAction* CopyComplex;
  QAction* PasteComplex;
  QAction* ComplexSeparator;
  QAction* SelectColor;
  QAction* Randomize;
  QAction* ColorSeparator1;
  QAction* ColorEyedropper;
  QAction* ColorSeparator2;
  QAction* CopyColor;
  QAction* PasteColor;
  QAction* ColorSeparator3;
};

TAnimationPopupMenuHandler::TAnimationPopupMenuHandler() : FItems(std::make_unique<TItems>()) {
  QMenu* menu = Menu();
  // The first item the menu already has; everything below is inserted before it, so the new items
  // stand above the inherited ones in the order of these calls. For an empty menu this is null,
  // and inserting then appends.
  QAction* before = menu->actions().value(0);
  const QPalette palette = QApplication::palette();
  TCommandSet& commands = CommandSet();
  auto add = [&](const std::string& id, const char* name, std::optional<TMenuImage> image, auto action) {
    // One menu serves all the controls, so the control is looked up when the command runs and not
    // when it is made. The action is copied into the handler because the lambdas here end with the
    // constructor.
    QAction* item = commands.Add(id, [this, action] { action(PopupComponent()); });
    item->setObjectName(QString::fromLatin1(name));
    item->setShortcutVisibleInContextMenu(true);
    if (image) item->setIcon(MenuIcon(*image, palette));
    menu->insertAction(before, item);
    return item;
  };
  auto separator = [&] {
    QAction* item = MakeSeparator(menu);
    menu->insertAction(before, item);
    return item;
  };
  // Gives an empty reference for a control that is not animated, so the commands below quietly do
  // nothing on it.
  auto subject = [](QWidget* control) {
    auto* animated = dynamic_cast<IAnimationControl*>(control);
    return animated ? animated->GetSubject() : TIntfRef<IAnimationSubject>();
  };
  // Sets the key to a definite state instead of toggling it, then refreshes the indicator, so the
  // mark beside the control changes at once.
  auto keyed = [subject](QWidget* control, bool on) {
    if (const auto s = subject(control)) {
      s->SetKeyFrame(on);
      if (auto* base = dynamic_cast<TAnimationControlBase*>(control)) base->Indicator()->Update(s.Get());
    }
  };
  TItems& items = *FItems;
  items.InsertKey =
      add("AnimatedControl.InsertKey", "InsertKeyItem", miInsertKey, [keyed](QWidget* c) { keyed(c, true); });
  items.RemoveKey =
      add("AnimatedControl.RemoveKey", "RemoveKeyItem", miRemoveKey, [keyed](QWidget* c) { keyed(c, false); });
  items.KeySeparator = separator();
  items.PreviousKey = add("AnimatedControl.PreviousKey", "PreviousKeyItem", std::nullopt, [subject](QWidget* c) {
    if (const auto s = subject(c)) s->GoToPreviousKey();
  });
  items.NextKey = add("AnimatedControl.NextKey", "NextKeyItem", std::nullopt, [subject](QWidget* c) {
    if (const auto s = subject(c)) s->GoToNextKey();
  });
  items.NavigationSeparator = separator();
  items.Explore = add("AnimatedControl.Explore", "ExploreItem", miExplore, [](QWidget* c) {
    if (auto* e = dynamic_cast<IEyedropControl*>(c)) e->ToggleExplore();
  });
  items.Eyedropper = add("AnimatedControl.Eyedropper", "EyedropperItem", miEyedropper, [](QWidget* c) {
    if (auto* e = dynamic_cast<IEyedropControl*>(c)) e->ToggleEyedropper();
  });
  items.EyedropSeparator = separator();
  items.CopyComplex = add("AnimatedControl.CopyComplex", "CopyComplexItem", std::nullopt, [](QWidget* c) {
    if (auto* e = qobject_cast<TAnimationComplexEdit*>(c)) e->CopyComplex();
  });
  items.PasteComplex = add("AnimatedControl.PasteComplex", "PasteComplexItem", std::nullopt, [](QWidget* c) {
    if (auto* e = qobject_cast<TAnimationComplexEdit*>(c)) e->PasteComplex();
  });
  items.ComplexSeparator = separator();
  // Wraps a piece of work so that it runs only when the menu's control is a colour selector; on
  // another control the command has no effect.
  auto onSelector = [](auto work) {
    return [work](QWidget* c) {
      if (auto* selector = qobject_cast<TAnimationColorSelector*>(c)) work(*selector);
    };
  };
  items.SelectColor = add("AnimatedControl.SelectColor", "SelectColorItem", miSelectColor,
                          onSelector([](TAnimationColorSelector& s) { s.DoSelect(); }));
  items.Randomize = add("AnimatedControl.Randomize", "RandomizeItem", miRandomize,
                        onSelector([](TAnimationColorSelector& s) { s.Randomize(); }));
  items.ColorSeparator1 = separator();
  items.ColorEyedropper = add("AnimatedControl.ColorEyedropper", "ColorEyedropperItem", miEyedropper,
                              onSelector([](TAnimationColorSelector& s) { s.ToggleEyedropper(); }));
  items.ColorSeparator2 = separator();
  items.CopyColor = add("AnimatedControl.CopyColor", "CopyColorItem", std::nullopt,
                        onSelector([](TAnimationColorSelector& s) { s.CopyColor(); }));
  items.PasteColor = add("AnimatedControl.PasteColor", "PasteColorItem", std::nullopt,
                         onSelector([](TAnimationColorSelector& s) { s.PasteColor(); }));
  items.ColorSeparator3 = separator();
}

TAnimationPopupMenuHandler::~TAnimationPopupMenuHandler() = default;

QAction* TAnimationPopupMenuHandler::Item(const QString& name) const { return Menu()->findChild<QAction*>(name); }

// Decides afresh, for each opening, what the control can do. A control that fails a cast or has no
// subject ends up with null pointers and state 0, which hides or disables the groups concerned.
void TAnimationPopupMenuHandler::PrepareAnimationItems(QWidget* control) {
  TItems& items = *FItems;
  auto* animated = dynamic_cast<IAnimationControl*>(control);
  const TIntfRef<IAnimationSubject> subject = animated ? animated->GetSubject() : TIntfRef<IAnimationSubject>();
  const std::uint8_t state = subject ? subject->GetState() : 0;
  const bool isKey = subject && subject->IsKeyFrame();
  const bool bound = (state & ssBound) != 0;
  // At most one of the two is visible: removing when the frame has a key, inserting when the
  // subject is bound and the frame has none.
  items.RemoveKey->setVisible(isKey);
  items.InsertKey->setVisible(bound && !isKey);
  for (QAction* item : {items.KeySeparator, items.PreviousKey, items.NextKey, items.NavigationSeparator})
    item->setVisible(bound);
  items.PreviousKey->setEnabled(state & ssKeyBefore);
  items.NextKey->setEnabled(state & ssKeyAfter);

  auto* eyedrop = dynamic_cast<IEyedropControl*>(control);
  const bool canEyedrop = eyedrop && eyedrop->CanEyedrop();
  for (QAction* item : {items.Explore, items.Eyedropper, items.EyedropSeparator}) item->setVisible(canEyedrop);
  items.Explore->setChecked(canEyedrop && eyedrop->GetEyedropState() == esExplore);
  items.Eyedropper->setChecked(canEyedrop && eyedrop->GetEyedropState() == esEyedropper);

  const bool complex = qobject_cast<TAnimationComplexEdit*>(control) != nullptr;
  for (QAction* item : {items.CopyComplex, items.PasteComplex, items.ComplexSeparator}) item->setVisible(complex);
  items.PasteComplex->setEnabled(complex && ClipboardHasComplex());

  auto* selector = qobject_cast<TAnimationColorSelector*>(control);
  for (QAction* item : {items.SelectColor, items.Randomize, items.ColorSeparator1, items.ColorEyedropper,
                        items.ColorSeparator2, items.CopyColor, items.PasteColor, items.ColorSeparator3})
    item->setVisible(selector != nullptr);
  // Has to come after the loop above, which shows these two for any selector; this narrows them to
  // selectors that can eyedrop.
  for (QAction* item : {items.ColorEyedropper, items.ColorSeparator2}) item->setVisible(selector && selector->CanEyedrop());
  items.ColorEyedropper->setChecked(selector && selector->Eyedropping());
  items.PasteColor->setEnabled(selector && ClipboardHasColor());
}

void TAnimationPopupMenuHandler::Popup(QWidget* control, const QPoint& screenPoint) {
  // Both preparations come before the search, which goes by the visibility they set.
  PrepareFor(control);
  PrepareAnimationItems(control);
  // Opens the menu at the first visible item that is not a separator; if only separators or
  // nothing would show, no menu appears.
  for (QAction* item : Menu()->actions())
    if (item->isVisible() && !item->isSeparator()) {
      // popup returns at once, without waiting for a choice, so a chosen command runs after this
      // method has ended.
      Menu()->popup(screenPoint);
      return;
    }
}

TAnimationPopupMenuHandler& AnimationPopupMenuHandler() {
  // Lives to the end of the process, like the edit menu it extends.
  static auto* handler = new TAnimationPopupMenuHandler();
  return *handler;
}

}  // namespace zv

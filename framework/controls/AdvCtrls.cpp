/*
 * Gives the program's labels, bevels, edits, memos, buttons, lists and combo boxes their shared
 * behaviour for input, help, colours and context menus. In edits and combo boxes a text change
 * reaches TextChanged, which runs Input at once, starts a timer or leaves the change for later;
 * Enter and the loss of focus go through Commit, which validates first. All these controls share
 * one timer, and inputTimerStarter names the control it runs for, so at most one input is pending
 * in the program. FLastInputText holds the text last input or set by the program: Commit falls
 * back on it, and FocusLost compares with it.
 */
#include "framework/controls/AdvCtrls.h"

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QStyleOptionButton>
#include <QHelpEvent>
#include <QToolTip>
#include <QPointer>
#include <QShortcutEvent>
#include <QStyleOptionComboBox>
#include <QStyledItemDelegate>
#include <QStylePainter>
#include <QTimer>

#include "foundation/CommonUtils.h"
#include "framework/controls/AdvMenu.h"
#include "framework/controls/AdvServices.h"

namespace zv {
namespace {

// The one input timer of every edit and combo box, and the control whose input it runs.
TAdvInputControl* inputTimerStarter = nullptr;

// The application owns the timer and may delete it before the last control goes. The QPointer then
// reads null, so a late StopInputTimer finds no timer instead of a dangling pointer.
QPointer<QTimer>& InputTimerSlot() {
  static QPointer<QTimer> timer;
  return timer;
}

QTimer* InputTimerIfMade() { return InputTimerSlot().data(); }

// Sets a flag for the life of a scope.
class TFlagScope {
public:
  // The old value is restored rather than false, so an inner scope that ends leaves the flag set
  // for the outer one.
  explicit TFlagScope(bool& flag) : FFlag(flag), FOld(flag) { flag = true; }
  ~TFlagScope() { FFlag = FOld; }
  TFlagScope(const TFlagScope&) = delete;
  TFlagScope& operator=(const TFlagScope&) = delete;

private:
  bool& FFlag;
  bool FOld;
};

bool IsEnterKey(const QKeyEvent* event) { return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter; }

void DrawBevelLine(QPainter& painter, QPoint from, QPoint to, const QColor& colour) {
  painter.setPen(colour);
  painter.drawLine(from, to);
}

// A delegate that hands the drawing of list items to the combo box's owner-draw handler.
class TOwnerDrawDelegate : public QStyledItemDelegate {
public:
  explicit TOwnerDrawDelegate(TAdvComboBox* combo) : QStyledItemDelegate(combo), FCombo(combo) {}

  // The background is filled and the pen set before the handler runs, so a handler that only draws
  // text already shows the selection. The last argument is true for an item of the list;
  // paintEvent passes false for the selection field.
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    if (!FCombo->OnDrawItem) {
      QStyledItemDelegate::paint(painter, option, index);
      return;
    }
    const QPalette& palette = option.palette;
    if (option.state & QStyle::State_Selected) {
      painter->fillRect(option.rect, palette.color(QPalette::Highlight));
      painter->setPen(palette.color(QPalette::HighlightedText));
    } else {
      painter->fillRect(option.rect, palette.color(QPalette::Base));
      painter->setPen(palette.color(QPalette::Text));
    }
    FCombo->OnDrawItem(*painter, option.rect, index.row(), option.state, true);
  }

  // The width comes from the base; the height is the combo box's ItemHeight for every row,
  // whatever the font.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(FCombo->ItemHeight());
    return size;
  }

private:
  TAdvComboBox* FCombo;
};

}  // namespace

// ---- shared rules

void ApplyDefaultColor(QWidget* control, bool face) {
  // The colours come from the parent, or from the application for a control without one. With face
  // set, the parent's Button colour is written to the control's Base role, which is the background
  // of its field.
  const QPalette inherited =
      control->parentWidget() ? control->parentWidget()->palette() : QApplication::palette(control);
  QPalette palette = control->palette();
  bool changed = !palette.isBrushSet(QPalette::Active, QPalette::Base);
  // Each group is taken from the same group of the parent, so a disabled control gets the parent's
  // disabled shade.
  for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    const QColor wanted = inherited.color(group, face ? QPalette::Button : QPalette::Base);
    if (palette.color(group, QPalette::Base) == wanted) continue;
    palette.setColor(group, QPalette::Base, wanted);
    changed = true;
  }
  // Setting an equal palette again would only come back as another palette change.
  if (changed) control->setPalette(palette);
}

// The first colouring does not ask the face rule; a later change of the enabled or read-only state
// brings it in through Handle.
TDefaultColor::TDefaultColor(QWidget* control, std::function<bool()> face) : FControl(control), FFace(std::move(face)) {
  ApplyDefaultColor(control, false);
}

void TDefaultColor::Set(bool on) {
  FOn = on;
  if (on) ApplyDefaultColor(FControl, FFace());
}

// Runs the control's own event handling and colours afterwards, so the face rule sees the state
// that handling leaves behind. A new parent counts as a change too, because the colours are taken
// from its palette.
bool TDefaultColor::Handle(QEvent* event, const std::function<bool()>& handle) {
  switch (event->type()) {
    case QEvent::EnabledChange:
    case QEvent::ReadOnlyChange:
    case QEvent::PaletteChange:
    case QEvent::ParentChange: {
      const bool result = handle();
      if (FOn) ApplyDefaultColor(FControl, FFace());
      return result;
    }
    default:
      return handle();
  }
}

// A request from the keyboard has no useful mouse position, so the menu opens 4 pixels inside the
// control's top left corner.
void PopupEditMenu(QWidget* control, TAdvPopupMenuHandler& handler, const QContextMenuEvent& event) {
  const QPoint point =
      event.reason() == QContextMenuEvent::Keyboard ? control->mapToGlobal(QPoint(4, 4)) : event.globalPos();
  handler.Popup(control, point);
}

// Turns Shift+F10 into a context menu event sent to the control itself, so the key and the mouse
// share one path. The modifiers must match exactly: Ctrl+Shift+F10 is left alone. On true the
// caller must not pass the key on to its base class.
bool HandleMenuKey(QWidget* control, QKeyEvent* event) {
  if (event->key() != Qt::Key_F10 || event->modifiers() != Qt::ShiftModifier) return false;
  QContextMenuEvent menu(QContextMenuEvent::Keyboard, QPoint(4, 4), control->mapToGlobal(QPoint(4, 4)));
  QApplication::sendEvent(control, &menu);
  event->accept();
  return true;
}

// To be called after the base class has handled the key, when the cut or copy has already reached
// the clipboard.
void NotifyClipboardAfterKey(const QKeyEvent* event) {
  if (event->matches(QKeySequence::Cut) || event->matches(QKeySequence::Copy)) RefreshEditClipboardMonitor();
}

// ---- labels

QString WithoutMnemonic(const QString& caption) {
  // An ampersand is dropped and the character after it kept as it is, so "Save && E&xit" becomes
  // "Save & Exit". One at the very end has nothing to mark and stays.
  QString out;
  for (qsizetype i = 0; i < caption.size(); ++i) {
    if (caption[i] == QLatin1Char('&') && i + 1 < caption.size()) ++i;
    out += caption[i];
  }
  return out;
}

QString ClippedControlText(const QWidget* control) {
  // Returns the whole caption only if it is too wide for its control; an empty result means there
  // is nothing to show. It measures plain one-line captions of labels, check boxes and radio
  // buttons.
  QString text;
  int room = 0;
  if (const auto* label = qobject_cast<const QLabel*>(control)) {
    if (label->wordWrap() || !label->pixmap().isNull() || label->textFormat() == Qt::RichText ||
        (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text())))
      return {};
    const auto* own = qobject_cast<const TAdvLabel*>(label);
    // Ampersands count as mnemonics only where the label treats them so: with a buddy, or with
    // ShowAccelChar on. Otherwise they are drawn and must be measured.
    text = label->buddy() || (own && own->ShowAccelChar()) ? WithoutMnemonic(label->text()) : label->text();
    room = label->contentsRect().width() - 2 * label->margin();
  } else if (const auto* button = qobject_cast<const QAbstractButton*>(control)) {
    const bool check = qobject_cast<const QCheckBox*>(button), radio = qobject_cast<const QRadioButton*>(button);
    if (!check && !radio) return {};
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    // The style's contents rectangle leaves out the check mark or radio circle. An icon takes its
    // width and 4 more pixels: contents of 120 with a 16 pixel icon leave 100 for the text.
    const QRect contents = button->style()->subElementRect(
        check ? QStyle::SE_CheckBoxContents : QStyle::SE_RadioButtonContents, &option, button);
    text = WithoutMnemonic(button->text());
    room = contents.width() - (button->icon().isNull() ? 0 : button->iconSize().width() + 4);
  } else {
    return {};
  }
  if (text.isEmpty() || text.contains(QLatin1Char('\n'))) return {};
  return control->fontMetrics().horizontalAdvance(text) > room ? text : QString();
}

namespace {

// Installed on the application, so it sees the events of every object; the test of the event type
// comes first to keep that cheap. A control with a tool tip of its own keeps it, and false lets
// the event go on to the control.
class TClippedTextTips final : public QObject {
public:
  using QObject::QObject;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::ToolTip || !watched->isWidgetType()) return false;
    auto* control = static_cast<QWidget*>(watched);
    if (!control->toolTip().isEmpty()) return false;
    const QString whole = ClippedControlText(control);
    if (whole.isEmpty()) return false;
    QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), whole, control);
    return true;
  }
};

}  // namespace

// Does its work once. A call before the application exists leaves the pointer null, so a later
// call can still install the filter. The application owns it.
void InstallClippedTextTips() {
  static TClippedTextTips* tips = nullptr;
  if (tips || !qApp) return;
  tips = new TClippedTextTips(qApp);
  qApp->installEventFilter(tips);
}

namespace {

// Qt answers a button's mnemonic with an animated click that only acts 100 ms later, while Enter presses
// the default button at once: a choice made by its letter and confirmed quickly was lost, and a push
// button's letter acted after the dialog had closed. A letter two controls share only moves the focus,
// as Qt does.
class TMnemonicClicks final : public QObject {
public:
  using QObject::QObject;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Shortcut) return false;
    auto* button = qobject_cast<QAbstractButton*>(watched);
    if (!button) return false;
    const auto* shortcut = static_cast<QShortcutEvent*>(event);
    // Shared letters, and shortcuts that are not the button's present one, are left to Qt.
    if (shortcut->isAmbiguous() || shortcut->key() != button->shortcut()) return false;
    if (!button->isEnabled() || !button->isVisible()) return false;
    // The focus moves as with Qt's own click: to a check box or radio button, never to a push button,
    // which would take the default from the dialog's OK.
    if (button->isCheckable() && (button->focusPolicy() & Qt::ClickFocus)) button->setFocus(Qt::ShortcutFocusReason);
    // The click runs its handlers before it returns, and they may close the dialog or delete the
    // button, so nothing may touch the button afterwards. Returning true keeps Qt from adding its
    // delayed click.
    button->click();
    return true;
  }
};

}  // namespace

// Follows the same rule as InstallClippedTextTips: once, and only when the application exists.
void InstallMnemonicClicks() {
  static TMnemonicClicks* clicks = nullptr;
  if (clicks || !qApp) return;
  clicks = new TMnemonicClicks(qApp);
  qApp->installEventFilter(clicks);
}

QString ClipLabelText(const QString& text, const QFontMetrics& metrics, int width, TClipStyle style) {
  // With csClip the text comes back whole and the painting cuts it off.
  if (style == csClip || metrics.horizontalAdvance(text) <= width) return text;
  if (style == csEndEllipsis) {
    // A closing part in brackets tells labels of one caption apart ("Power (Re):", "Power (Im):"): it
    // stays, and the caption before it is shortened.
    const qsizetype open = text.lastIndexOf(QLatin1String(" ("));
    // The colon is taken off only for the test: "Power (Im):" then ends in a bracket, while the
    // tail kept below is " (Im):" with its colon.
    const QString trimmed = text.endsWith(QLatin1Char(':')) ? text.chopped(1) : text;
    if (open > 0 && trimmed.endsWith(QLatin1Char(')'))) {
      const QString tail = text.mid(open);
      const int room = width - metrics.horizontalAdvance(tail);
      const QString head = metrics.elidedText(text.left(open), Qt::ElideRight, room);
      // A head of one character would be little more than the ellipsis, so the whole text is then
      // shortened at its end instead.
      if (room > 0 && head.size() > 1) return head + tail;
    }
    return metrics.elidedText(text, Qt::ElideRight, width);
  }
  // Paths may use either slash; the rightmost one starts the last component. Text without any is
  // shortened in the middle.
  const qsizetype separator = std::max(text.lastIndexOf(QLatin1Char('/')), text.lastIndexOf(QLatin1Char('\\')));
  if (separator < 0) return metrics.elidedText(text, Qt::ElideMiddle, width);
  // Keep the last component and as much of the start as fits.
  const QString tail = QStringLiteral("...") + text.mid(separator);
  // If even the dots and the last component are too wide, the component stands alone and is
  // shortened at its end.
  if (metrics.horizontalAdvance(tail) > width) return metrics.elidedText(text.mid(separator + 1), Qt::ElideRight, width);
  // Takes characters off the start until the whole fits: "C:/Data/Sets/a.txt" begins with 12
  // characters kept, and at 7 it reads "C:/Data.../a.txt". At 0 the tail alone remains, which the
  // test above has found to fit.
  qsizetype keep = separator;
  while (keep > 0 && metrics.horizontalAdvance(text.left(keep) + tail) > width) --keep;
  return text.left(keep) + tail;
}

TAdvLabel::TAdvLabel(QWidget* parent) : TAdvLabel(QString(), parent) {}

TAdvLabel::TAdvLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  resize(width(), ScaleForDpi(17));
}

// QLabel::setText is not virtual, so a call through a QLabel pointer misses the accelerator update
// and the resizing done here.
void TAdvLabel::setText(const QString& text) {
  QLabel::setText(text);
  UpdateAccelerator();
  if (FAutoSize) adjustSize();
}

void TAdvLabel::setBuddy(QWidget* buddy) {
  QLabel::setBuddy(buddy);
  UpdateAccelerator();
}

void TAdvLabel::SetAutoSize(bool on) {
  FAutoSize = on;
  if (on) adjustSize();
}

void TAdvLabel::SetShowAccelChar(bool on) {
  if (on == FShowAccelChar) return;
  FShowAccelChar = on;
  updateGeometry();
  update();
}

void TAdvLabel::SetClipStyle(TClipStyle style) {
  if (style == FClipStyle) return;
  FClipStyle = style;
  update();
}

void TAdvLabel::SetOnSetFocus(std::function<void()> handler) {
  FOnSetFocus = std::move(handler);
  UpdateAccelerator();
}

// A label with a buddy has Qt's accelerator; one without takes its own only for OnSetFocus.
void TAdvLabel::UpdateAccelerator() {
  // The old shortcut is released before a new one is grabbed, so the label holds one at most; an
  // id of 0 means none. A text such as "&Power" yields Alt+P, and a text without a mnemonic yields
  // an empty key and no shortcut.
  if (FShortcutId != 0) releaseShortcut(FShortcutId);
  FShortcutId = 0;
  if (!FOnSetFocus || buddy() || !FShowAccelChar) return;
  const QKeySequence key = QKeySequence::mnemonic(text());
  if (!key.isEmpty()) FShortcutId = grabShortcut(key);
}

// An empty caption, or a lone mnemonic mark, still asks for one line of height and the width of a
// space, so the label does not collapse in a layout.
QSize TAdvLabel::sizeHint() const {
  QSize size = QLabel::sizeHint();
  const QString caption = text();
  if (caption.isEmpty() || (caption == QLatin1String("&") && FShowAccelChar)) {
    const QMargins margins = contentsMargins();
    size.setHeight(std::max(size.height(), fontMetrics().height() + 2 * margin() + margins.top() + margins.bottom()));
    size.setWidth(std::max(size.width(), fontMetrics().horizontalAdvance(QLatin1Char(' '))));
  }
  return size;
}

// Only the height is raised to that of sizeHint. The width may shrink further, and paintEvent then
// shortens the text.
QSize TAdvLabel::minimumSizeHint() const {
  QSize size = QLabel::minimumSizeHint();
  return size.expandedTo(QSize(0, sizeHint().height()));
}

bool TAdvLabel::event(QEvent* event) {
  if (HandleHelpEvent(this, event, THelpRole::Graphic)) return true;
  if (event->type() == QEvent::Shortcut) {
    // A shortcut grabbed here is unknown to QLabel and is not passed on. The buddy's goes to
    // QLabel first, which moves the focus, and OnSetFocus runs after that.
    const bool own = FShortcutId != 0 && static_cast<QShortcutEvent*>(event)->shortcutId() == FShortcutId;
    if (!own) QLabel::event(event);
    QWidget* parent = parentWidget();
    if (FOnSetFocus && isEnabled() && parent && parent->isEnabled() && parent->isVisible()) FOnSetFocus();
    return true;
  }
  return QLabel::event(event);
}

void TAdvLabel::paintEvent(QPaintEvent* event) {
  const QString caption = text();
  // Pixmaps and rich text have no plain caption to shorten, so QLabel paints them.
  if (!pixmap().isNull() || textFormat() == Qt::RichText ||
      (textFormat() == Qt::AutoText && Qt::mightBeRichText(caption))) {
    QLabel::paintEvent(event);
    return;
  }
  QPainter painter(this);
  drawFrame(&painter);
  const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
  int flags = static_cast<int>(QStyle::visualAlignment(layoutDirection(), alignment())) | Qt::TextExpandTabs;
  if (wordWrap()) flags |= Qt::TextWordWrap;
  if (FShowAccelChar) flags |= Qt::TextShowMnemonic;
  // Wrapped text runs on to further lines and is not shortened. The width used here equals the
  // room that ClippedControlText works out for the label.
  const QString shown = wordWrap() ? caption : ClipLabelText(caption, fontMetrics(), area.width(), FClipStyle);
  style()->drawItemText(&painter, area, flags, palette(), isEnabled(), shown, foregroundRole());
}

// ---- bevels

TAdvBevel::TAdvBevel(QWidget* parent) : QWidget(parent) { resize(50, 50); }

void TAdvBevel::SetShape(TBevelShape shape) {
  if (shape == FShape) return;
  FShape = shape;
  update();
}

void TAdvBevel::SetStyle(TBevelStyle style) {
  if (style == FStyle) return;
  FStyle = style;
  update();
}

void TAdvBevel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QColor dark = palette().color(QPalette::Dark), light = palette().color(QPalette::Light);
  // The first colour goes to the upper and left edges, the second to the lower and right ones.
  // Dark before light looks sunken; the other order looks raised.
  const QColor first = FStyle == bsLowered ? dark : light, second = FStyle == bsLowered ? light : dark;
  const int right = width() - 1, bottom = height() - 1;
  switch (FShape) {
    case bsBox:
      DrawBevelLine(painter, {0, bottom}, {0, 0}, first);
      DrawBevelLine(painter, {0, 0}, {right, 0}, first);
      // Drawn after the first colour, the second one takes the top right and bottom left corners
      // that the lines share.
      DrawBevelLine(painter, {right, 0}, {right, bottom}, second);
      DrawBevelLine(painter, {right, bottom}, {0, bottom}, second);
      break;
    case bsFrame:
      // Two rectangles one pixel apart make the groove. drawRect covers one pixel more than the
      // size it is given: in a 50 by 50 bevel the first spans 0 to 48 and the second 1 to 49, so
      // both stay inside.
      painter.setPen(first);
      painter.drawRect(0, 0, right - 1, bottom - 1);
      painter.setPen(second);
      painter.drawRect(1, 1, right - 1, bottom - 1);
      break;
    case bsTopLine:
      DrawBevelLine(painter, {0, 0}, {right, 0}, first);
      DrawBevelLine(painter, {0, 1}, {right, 1}, second);
      break;
    case bsBottomLine:
      DrawBevelLine(painter, {0, bottom - 1}, {right, bottom - 1}, first);
      DrawBevelLine(painter, {0, bottom}, {right, bottom}, second);
      break;
    case bsLeftLine:
      DrawBevelLine(painter, {0, 0}, {0, bottom}, first);
      DrawBevelLine(painter, {1, 0}, {1, bottom}, second);
      break;
    case bsRightLine:
      DrawBevelLine(painter, {right - 1, 0}, {right - 1, bottom}, first);
      DrawBevelLine(painter, {right, 0}, {right, bottom}, second);
      break;
    case bsSpacer:
      break;
  }
}

// ---- delayed input

void TAdvInputControl::InputTimerFired() {
  // SendPendingInput also calls this before the time is up, so the timer has to be stopped here.
  if (QTimer* timer = InputTimerIfMade()) timer->stop();
  TAdvInputControl* starter = inputTimerStarter;
  // Cleared before any handler runs: a handler that changes text may start the timer again, and
  // that new input must not be wiped out.
  inputTimerStarter = nullptr;
  if (!starter) return;
  // Text that fails validation is left in the control without an input. FLastInputText keeps its
  // old value, so the loss of focus still finds a difference and commits.
  if (!starter->ValidatesTimedInput() || starter->DoValidate()) starter->Input();
}

// Without this the timer could fire for a control that no longer exists.
TAdvInputControl::~TAdvInputControl() { StopInputTimer(); }

bool TAdvInputControl::InputPending() const { return inputTimerStarter == this; }

// Runs whatever input is pending, even if another control started it.
void TAdvInputControl::SendPendingInput() {
  if (inputTimerStarter) InputTimerFired();
}

void TAdvInputControl::StopInputTimer() {
  // The pending input of another control is left running.
  if (inputTimerStarter != this) return;
  inputTimerStarter = nullptr;
  if (QTimer* timer = InputTimerIfMade()) timer->stop();
}

TAdvPopupMenuHandler& TAdvInputControl::GetPopupMenuHandler() { return EditPopupMenuHandler(); }

void TAdvInputControl::DoInput() {
  if (OnInput) OnInput();
}

bool TAdvInputControl::DoValidate() {
  bool valid = true;
  if (OnValidate) OnValidate(valid);
  return valid;
}

// The quiet flag keeps TextChanged from running or scheduling an input. The text is read back
// rather than copied from the argument, because the control may end up with something else: a
// combo box without an edit field has no text if its list lacks the value.
void TAdvInputControl::SetTextQuiet(const QString& text) {
  TFlagScope quiet(FQuiet);
  SetInputText(text);
  FLastInputText = InputText();
}

void TAdvInputControl::Input() {
  // An input that runs now makes a pending one of this control a repeat.
  StopInputTimer();
  // Recorded before the handler runs. If OnInput moves the focus away, FocusLost finds the text
  // unchanged and does not commit it a second time.
  FLastInputText = InputText();
  DoInput();
}

// Rejected text is replaced quietly by the last accepted one, and Input runs in either case. With
// "5" accepted and "abc" rejected, "5" comes back and OnInput is called with it in place.
void TAdvInputControl::Commit() {
  if (!DoValidate()) {
    TFlagScope quiet(FQuiet);
    SetInputText(FLastInputText);
  }
  Input();
}

void TAdvInputControl::TextChanged(bool byProgram) {
  // A change counts as input only while the control has the focus, is not being set quietly and
  // passes validation. A negative delay leaves the input to Commit or to a choice from the list; 0
  // runs it at once.
  if (HasInputFocus() && FDelay >= 0 && !FQuiet && DoValidate()) {
    if (FDelay == 0) {
      Input();
    } else {
      // Made on first use and owned by the application.
      QPointer<QTimer>& timer = InputTimerSlot();
      if (!timer) {
        timer = new QTimer(QCoreApplication::instance());
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, [] { InputTimerFired(); });
      }
      // Each change starts the wait afresh, so with a delay of 300 the input runs 300 ms after the
      // last one. As the timer is shared, this also replaces an input pending for another control.
      timer->stop();
      timer->setInterval(FDelay);
      inputTimerStarter = this;
      timer->start();
    }
  }
  // Text set by the program becomes the new reference, so leaving the control does not commit it.
  // Typed text does not, and is still committed then.
  if (byProgram) FLastInputText = InputText();
}

void TAdvInputControl::FocusLost(Qt::FocusReason reason) {
  // A menu or another window taking the focus does not leave the control.
  if (reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason) return;
  // Text that a timed or immediate input has already taken equals FLastInputText and is not sent
  // again.
  if (InputText() != FLastInputText) Commit();
}

// ---- edits

TAdvEdit::TAdvEdit(QWidget* parent)
    : QLineEdit(parent), FDefaultColor(this, [this] { return !isEnabled() || isReadOnly(); }) {
  // Typing emits textEdited before textChanged; a change without it came from the program.
  connect(this, &QLineEdit::textEdited, this, [this] { FTyped = true; });
  connect(this, &QLineEdit::textChanged, this, [this] {
    const bool byProgram = !FTyped;
    // Reset before TextChanged, since an OnInput handler may set the text itself, and that nested
    // change must count as the program's.
    FTyped = false;
    TextChanged(byProgram);
  });
}

bool TAdvEdit::event(QEvent* event) {
  if (HandleHelpEvent(this, event, THelpRole::Input)) return true;
  return FDefaultColor.Handle(event, [&] { return QLineEdit::event(event); });
}

void TAdvEdit::keyPressEvent(QKeyEvent* event) {
  if (HandleMenuKey(this, event)) return;
  QLineEdit::keyPressEvent(event);
  // Enter commits even unchanged text, then selects it so that the next typing replaces the value.
  if (IsEnterKey(event)) {
    Commit();
    selectAll();
  }
  NotifyClipboardAfterKey(event);
}

void TAdvEdit::focusOutEvent(QFocusEvent* event) {
  // Committing comes before the base class, so editingFinished, which QLineEdit emits there,
  // already finds the validated text.
  FocusLost(event->reason());
  QLineEdit::focusOutEvent(event);
}

void TAdvEdit::contextMenuEvent(QContextMenuEvent* event) {
  PopupEditMenu(this, GetPopupMenuHandler(), *event);
  event->accept();
}

// ---- memos

TAdvMemo::TAdvMemo(QWidget* parent)
    : QPlainTextEdit(parent), FDefaultColor(this, [this] { return !isEnabled() || isReadOnly(); }) {}

bool TAdvMemo::event(QEvent* event) {
  if (HandleHelpEvent(this, event, THelpRole::Input)) return true;
  return FDefaultColor.Handle(event, [&] { return QPlainTextEdit::event(event); });
}

// Enter is an ordinary new line in a memo, so no commit follows the key as it does in an edit.
void TAdvMemo::keyPressEvent(QKeyEvent* event) {
  if (HandleMenuKey(this, event)) return;
  QPlainTextEdit::keyPressEvent(event);
  NotifyClipboardAfterKey(event);
}

void TAdvMemo::contextMenuEvent(QContextMenuEvent* event) {
  PopupEditMenu(this, EditPopupMenuHandler(), *event);
  event->accept();
}

// ---- buttons

TAdvButton::TAdvButton(QWidget* parent) : QPushButton(parent) {}

TAdvButton::TAdvButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {}

// Auto-default has to go as well, or the button would become the dialog's default when it gets the
// focus. Turning the keys on again restores neither setting.
void TAdvButton::SetUseDialogKeys(bool on) {
  FUseDialogKeys = on;
  if (on) return;
  QPushButton::setDefault(false);
  setAutoDefault(false);
}

// While the dialog keys are off, a request to become the default button is turned into its
// opposite.
void TAdvButton::setDefault(bool on) { QPushButton::setDefault(on && FUseDialogKeys); }

bool TAdvButton::event(QEvent* event) {
  if (HandleHelpEvent(this, event, THelpRole::Input)) return true;
  return QPushButton::event(event);
}

bool TAdvCheckBox::event(QEvent* event) {
  if (HandleHelpEvent(this, event, THelpRole::Input)) return true;
  return QCheckBox::event(event);
}

bool TAdvRadioButton::event(QEvent* event) {
  if (HandleHelpEvent(this, event, THelpRole::Input)) return true;
  return QRadioButton::event(event);
}

// ---- list boxes

TAdvListBox::TAdvListBox(QWidget* parent) : QListWidget(parent), FDefaultColor(this, [this] { return !isEnabled(); }) {}

// A press is allowed unless the handler says otherwise.
bool TAdvListBox::DoMouseAllow(Qt::KeyboardModifiers modifiers, int x, int y) {
  bool allowed = true;
  if (OnMouseAllow) OnMouseAllow(modifiers, x, y, allowed);
  return allowed;
}

bool TAdvListBox::event(QEvent* event) {
  if (HandleHelpEvent(this, event, THelpRole::Input)) return true;
  return FDefaultColor.Handle(event, [&] { return QListWidget::event(event); });
}

void TAdvListBox::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    const QPoint position = event->position().toPoint();
    if (!DoMouseAllow(event->modifiers(), position.x(), position.y())) {
      // A refused press is accepted but not passed to the list, so the selection stays and the
      // parent does not get the press either. Buttons other than the left one are not asked about.
      event->accept();
      return;
    }
  }
  QListWidget::mousePressEvent(event);
}

// ---- combo boxes

TAdvComboBox::TAdvComboBox(QWidget* parent) : QComboBox(parent), FDefaultColor(this, [this] { return !isEnabled(); }) {
  // Without this, Enter in an editable box would add the typed text to the list.
  setInsertPolicy(QComboBox::NoInsert);
  // Without an edit field every change of the text is a choice, which the program applies.
  connect(this, &QComboBox::currentTextChanged, this, [this] {
    // With an edit field the connections made in AttachLineEdit report the change; going on here
    // would report it twice.
    if (isEditable()) return;
    StopInputTimer();
    TextChanged(true);
  });
  connect(this, &QComboBox::activated, this, [this] { ListChosen(); });
}

void GiveEditField(QComboBox& box) {
  if (box.isEditable()) return;
  // QComboBox::setEditable also makes the drop-down's list window, which styles that pop the list up
  // over the box want sized at once: a quarter of a millisecond a box, most of a tool window's making.
  // The list window is made when the list first drops down instead.
  auto* edit = new QLineEdit(&box);
  edit->setPalette(box.palette());
  box.setLineEdit(edit);
}

void TAdvComboBox::setEditable(bool editable) {
  if (editable)
    GiveEditField(*this);
  else
    QComboBox::setEditable(false);
  // A new edit field comes without this class's connections, so both setters end here.
  AttachLineEdit();
}

void TAdvComboBox::setLineEdit(QLineEdit* edit) {
  QComboBox::setLineEdit(edit);
  AttachLineEdit();
}

void TAdvComboBox::AttachLineEdit() {
  QLineEdit* edit = lineEdit();
  // The mark is on the edit field, not on the box, because the box can be given another field.
  // Connected twice, one typed change would run TextChanged twice, the second time as the
  // program's, since the first run has reset FTyped.
  if (!edit || edit->property("zvAttached").toBool()) return;
  edit->setProperty("zvAttached", true);
  // QComboBox gives a new edit field a completer, which would fill in text the user did not type.
  setCompleter(nullptr);
  edit->installEventFilter(this);
  connect(edit, &QLineEdit::textEdited, this, [this] { FTyped = true; });
  connect(edit, &QLineEdit::textChanged, this, [this] {
    const bool byProgram = !FTyped;
    FTyped = false;
    StopInputTimer();
    TextChanged(byProgram);
  });
}

void TAdvComboBox::ListChosen() {
  // With a delay of 0 or more the change of text has already led to the input. With a negative one
  // the choice itself is the input, even when the same item is chosen again.
  if (Delay() < 0) Input();
}

// Without an edit field, a value missing from the list gives index -1, which leaves nothing
// selected.
void TAdvComboBox::SetInputText(const QString& value) {
  if (isEditable())
    setEditText(value);
  else
    setCurrentIndex(findText(value));
}

// The focus may be reported by the box or by the edit field inside it.
bool TAdvComboBox::HasInputFocus() const { return hasFocus() || (lineEdit() && lineEdit()->hasFocus()); }

void TAdvComboBox::SetDropDownOwnerDraw(bool on) {
  if (on == FDropDownOwnerDraw) return;
  FDropDownOwnerDraw = on;
  if (on)
    setItemDelegate(new TOwnerDrawDelegate(this));
  else
    setItemDelegate(new QStyledItemDelegate(this));
  update();
}

void TAdvComboBox::SetItemHeight(int height) {
  // A height of zero or less is ignored. While owner drawing is off the height is only stored, and
  // the delegate made later reads it.
  if (height <= 0 || height == FItemHeight) return;
  FItemHeight = height;
  if (FDropDownOwnerDraw) {
    // The popup measures its items again.
    setItemDelegate(new TOwnerDrawDelegate(this));
    updateGeometry();
  }
}

void TAdvComboBox::hidePopup() {
  QComboBox::hidePopup();
  if (!OnClose) return;
  // The list applies its choice after it closed; the close event follows that.
  QTimer::singleShot(0, this, [this] {
    // An editable box may still show typed text that differs from the current item; the text is
    // brought into line before OnClose reads it. Without a current item it is cleared.
    const QString chosen = currentIndex() >= 0 ? itemText(currentIndex()) : QString();
    if (isEditable() && currentText() != chosen) setEditText(chosen);
    // Tested again because the handler may have been removed since the list closed. The call
    // itself is dropped if the box is destroyed first.
    if (OnClose) OnClose();
  });
}

bool TAdvComboBox::event(QEvent* event) {
  if (HandleHelpEvent(this, event, THelpRole::Input)) return true;
  return FDefaultColor.Handle(event, [&] { return QComboBox::event(event); });
}

bool TAdvComboBox::eventFilter(QObject* watched, QEvent* event) {
  // A context menu request on the inner edit field is answered by the box, so both open the same
  // menu with the box as its control.
  if (watched == lineEdit() && event->type() == QEvent::ContextMenu) {
    setFocus(Qt::OtherFocusReason);
    PopupEditMenu(this, GetPopupMenuHandler(), *static_cast<QContextMenuEvent*>(event));
    return true;
  }
  return QComboBox::eventFilter(watched, event);
}

void TAdvComboBox::keyPressEvent(QKeyEvent* event) {
  if (HandleMenuKey(this, event)) return;
  QComboBox::keyPressEvent(event);
  if (IsEnterKey(event)) {
    Commit();
    if (QLineEdit* edit = lineEdit()) edit->selectAll();
  }
  // Without an edit field there is no text to cut or copy.
  if (isEditable()) NotifyClipboardAfterKey(event);
}

void TAdvComboBox::focusOutEvent(QFocusEvent* event) {
  FocusLost(event->reason());
  QComboBox::focusOutEvent(event);
}

void TAdvComboBox::contextMenuEvent(QContextMenuEvent* event) {
  PopupEditMenu(this, GetPopupMenuHandler(), *event);
  event->accept();
}

void TAdvComboBox::mousePressEvent(QMouseEvent* event) {
  // Called before the base class opens the list, so the handler can still change the items.
  if (event->button() == Qt::LeftButton && OnDroppingDown) OnDroppingDown();
  QComboBox::mousePressEvent(event);
}

void TAdvComboBox::paintEvent(QPaintEvent* event) {
  if (!FDropDownOwnerDraw || isEditable() || !OnDrawItem) {
    QComboBox::paintEvent(event);
    return;
  }
  // The selection field of an owner-drawn list: the frame from the style, the item from the handler.
  QStylePainter painter(this);
  QStyleOptionComboBox option;
  initStyleOption(&option);
  option.currentText.clear();
  option.currentIcon = QIcon();
  painter.drawComplexControl(QStyle::CC_ComboBox, option);
  const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
  painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
  // The index is -1 when nothing is chosen, and the handler has to cope with that. The pen already
  // has the text colour for the enabled or disabled state.
  OnDrawItem(painter, field, currentIndex(), option.state, false);
}

}  // namespace zv

// The Timeline tool window in the main window's dock bar, on a real fractal window: the tree and the
// grid follow the active document, keys are inserted, dragged and edited, each edit one undo step.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <map>
#include <QTreeWidget>

#include "document/FracMain.h"
#include "engine/FracColoring.h"
#include "engine/FracEngine.h"
#include "engine/FracLayerItems.h"
#include "engine/FracMapping.h"
#include "foundation/CommonUtils.h"
#include "foundation/GenColor.h"
#include "foundation/anim/AnimController.h"
#include "foundation/anim/GenValues.h"
#include "framework/controls/AdvBars.h"
#include "framework/controls/AdvToolPanel.h"
#include "framework/controls/AnimCtrls.h"
#include "framework/controls/GenCursors.h"
#include "framework/controls/Commands.h"
#include "platform/SettingsStore.h"
#include "tests/support/ArtworkChecks.h"
#include "tests/ui/animation/AnimationTestSupport.h"
#include "ui/animation/AnimationWindows.h"
#include "ui/animation/TimelineBar.h"
#include "ui/animation/TimelineToolForm.h"
#include "ui/animation/TimelineView.h"
#include "ui/base/ColorForm.h"
#include "ui/base/FractalManager.h"
#include "ui/base/Hooks.h"

namespace zv {
namespace {

class TimelineToolFormTest : public test::FractalWindowTest {
protected:
  void SetUp() override {
    test::EnsureApplication();
    InstallAnimationWindows();
    test::FractalWindowTest::SetUp();
  }
  // The Timeline as the main window docks it, as wide as the dock bar.
  TTimelineToolForm* DockedTimeline() {
    TToolPanel* panel = FMain->DockBar()->FindToolPanel(TTimelineToolForm::staticMetaObject);
    if (!panel) return nullptr;
    panel->Expand();
    QCoreApplication::processEvents();
    return qobject_cast<TTimelineToolForm*>(panel->ToolForm());
  }
  TTimelineToolForm* Timeline() {
    TTimelineToolForm* form = DockedTimeline();
    if (form) form->resize(600, 400);
    QCoreApplication::processEvents();
    return form;
  }
  // Makes the fractal window the active one, as a click on it does.
  bool Activate(TFractalForm* window) {
    for (QMdiSubWindow* sub : FMain->ClientArea()->subWindowList())
      if (sub->widget() == window || sub == window) FMain->ClientArea()->setActiveSubWindow(sub);
    QCoreApplication::processEvents();
    return FractalManager().Active() == window;
  }
  // Keys at 10, 15 and 20 on the window's magnification; returns the grid row that shows it, -1 without.
  static int MagnificationWithKeys(TTimelineToolForm& form, TFractalForm& window) {
    IAnimatedObject* magnification = window.Document().GetActiveEngine()->GetMapping().MagnificationObject();
    {
      TFractalUpdate update(window.Document());
      for (int32_t frame : {10, 15, 20}) magnification->AddKey(frame);
    }
    QCoreApplication::processEvents();
    QTreeWidgetItem* location = Expand(form, {QStringLiteral("Background"), QStringLiteral("Location")});
    for (int i = 0; location && i < location->childCount(); ++i)
      if (location->child(i)->text(0) == QLatin1String("Magnification")) return RowOf(form, location->child(i));
    return -1;
  }
  // Expands the tree along the captions from the root and returns the last item.
  static QTreeWidgetItem* Expand(TTimelineToolForm& form, const std::vector<QString>& path) {
    QTreeWidgetItem* item = form.Tree()->topLevelItem(0);
    item->setExpanded(true);
    for (const QString& caption : path) {
      QTreeWidgetItem* next = nullptr;
      for (int i = 0; item && i < item->childCount(); ++i)
        if (item->child(i)->text(0) == caption) next = item->child(i);
      if (!next) return nullptr;
      item = next;
      item->setExpanded(true);
    }
    return item;
  }
  static int RowOf(TTimelineToolForm& form, QTreeWidgetItem* item) {
    TTimelineView& view = *form.View();
    for (int32_t i = 0; i < view.RowCount(); ++i)
      if (form.ItemOf(view.GetRow(i)) == item) return i;
    return -1;
  }
  static QPoint At(TTimelineView& view, int row, int32_t frame) {
    const TTimelineGeometry& g = view.Geometry();
    return {static_cast<int>(g.ClientX(frame)), g.RowTop(row) + g.RowHeight() / 2};
  }
  static void Mouse(TTimelineView& view, QEvent::Type type, QPoint at, Qt::KeyboardModifiers modifiers = {}) {
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, view.viewport()->mapToGlobal(at), Qt::LeftButton, buttons, modifiers);
    QApplication::sendEvent(view.viewport(), &event);
  }
  static void Click(TTimelineView& view, QPoint at, Qt::KeyboardModifiers modifiers = {}) {
    Mouse(view, QEvent::MouseButtonPress, at, modifiers);
    Mouse(view, QEvent::MouseButtonRelease, at, modifiers);
  }
  static std::vector<int32_t> Frames(IAnimatedObject* value) {
    std::vector<int32_t> frames;
    for (int32_t i = 0; i < value->GetKeyCount(); ++i) frames.push_back(value->GetKey(i)->GetFrame());
    return frames;
  }
};

TEST_F(TimelineToolFormTest, WithoutAFractalWindowTheTreeAndGridAreEmptyAndTheButtonsDisabled) {
  TTimelineToolForm* form = Timeline();
  ASSERT_TRUE(form);
  EXPECT_EQ(QStringLiteral("Timeline"), form->windowTitle());
  EXPECT_EQ(0, form->Tree()->topLevelItemCount());
  EXPECT_EQ(0, form->View()->RowCount());
  EXPECT_FALSE(form->InsertButton()->isEnabled());
  EXPECT_EQ(nullptr, form->Bar()->Editor());
  // The fractal window's Timeline command flips the panel.
  TToolPanel* panel = form->ToolPanel();
  const bool expanded = panel->Expanded();
  Hooks().ShowTimeline();
  EXPECT_NE(expanded, panel->Expanded());
}

TEST_F(TimelineToolFormTest, TheRootRowAndTheCaptionShowTheDocumentsTitleWithoutTheWindowsPassingStates) {
  TTimelineToolForm* form = Timeline();
  ASSERT_TRUE(form);
  TFractalForm* window = Open(100);
  ASSERT_TRUE(window);
  const QString title = QString::fromStdString(window->Document().GetTitle());
  ASSERT_FALSE(title.isEmpty());
  // What an inactive window shows while it calculates, in animate mode.
  window->setWindowTitle(QStringLiteral("[20%] ") + title + QStringLiteral(" (Animating)"));
  form->Update();
  ASSERT_EQ(1, form->Tree()->topLevelItemCount());
  EXPECT_EQ(title, form->Tree()->topLevelItem(0)->text(0));
  EXPECT_EQ(QStringLiteral("Timeline - ") + title, form->windowTitle());
}

TEST_F(TimelineToolFormTest, TheToolButtonsShowOurArtworkSharpAtDoubleScaleWithTheirCaptionsAsTips) {
  TTimelineToolForm* form = Timeline();
  ASSERT_TRUE(form);
  const std::pair<const char*, const char*> buttons[] = {
      {"InsertButton", "Insert Key (Ins)"}, {"DeleteButton", "Delete Selection (Del)"},
      {"ZoomInButton", "Zoom In"},          {"ZoomOutButton", "Zoom Out"},
      {"ResetViewButton", "Reset View"},
  };
  std::vector<QImage> seen;
  for (const auto& [name, tip] : buttons) {
    SCOPED_TRACE(name);
    auto* button = form->findChild<QToolButton*>(QLatin1String(name));
    ASSERT_TRUE(button);
    EXPECT_EQ(QLatin1String(tip), button->toolTip());
    test::ExpectOwnArtwork(*button, seen);
  }
}

// The pop-up's items are commands registered with the animation family, before any Timeline exists;
// each does what its button does, and they follow the active window and the insert mode.
TEST_F(TimelineToolFormTest, ThePopUpsItemsAreRegisteredCommandsThatDoWhatTheButtonsDo) {
  const std::vector<std::string> ids = {"Timeline.InsertKey", "Timeline.DeleteSelection", "Timeline.ZoomIn",
                                        "Timeline.ZoomOut", "Timeline.ResetView"};
  for (const std::string& id : ids) EXPECT_NE(Commands().Find(id), nullptr) << id << " is registered";
  TTimelineToolForm* form = Timeline();
  ASSERT_TRUE(form);
  std::vector<std::string> shown;
  for (QAction* item : form->PopupMenu()->actions())
    if (!item->isSeparator()) shown.push_back(CommandIdOf(item));
  EXPECT_EQ(ids, shown);
  const TCommandSet& commands = form->CommandSet();
  // The first two show their buttons' images, the others none.
  for (const std::string& id : ids)
    EXPECT_EQ(id == "Timeline.InsertKey" || id == "Timeline.DeleteSelection", !commands.Action(id)->icon().isNull()) << id;
  EXPECT_TRUE(test::DrawnAtScale(commands.Action("Timeline.InsertKey")->icon(), 16));
  EXPECT_FALSE(commands.Action("Timeline.ZoomIn")->isEnabled()) << "no fractal window";

  TFractalForm* window = Open(100);
  ASSERT_TRUE(window);
  QCoreApplication::processEvents();
  EXPECT_TRUE(commands.Action("Timeline.ZoomIn")->isEnabled());
  TTimelineView& view = *form->View();
  const int32_t scale = view.Scale();
  commands.Action("Timeline.ZoomIn")->trigger();
  EXPECT_EQ(MulDiv(scale, 4, 3), view.Scale());
  commands.Action("Timeline.ZoomOut")->trigger();
  EXPECT_EQ(scale, view.Scale());
  commands.Action("Timeline.InsertKey")->trigger();
  EXPECT_TRUE(view.InsertMode());
  EXPECT_TRUE(form->InsertButton()->isChecked());
  emit form->customContextMenuRequested(QPoint(10, 10));
  EXPECT_TRUE(commands.Action("Timeline.InsertKey")->isChecked()) << "the item shows the mode";
  form->PopupMenu()->hide();

  const int row = MagnificationWithKeys(*form, *window);
  ASSERT_GE(row, 0);
  IAnimatedObject* magnification = window->Document().GetActiveEngine()->GetMapping().MagnificationObject();
  form->InsertButton()->click();
  Click(view, At(view, row, 15));
  commands.Action("Timeline.DeleteSelection")->trigger();
  EXPECT_EQ((std::vector<int32_t>{10, 20}), Frames(magnification));
  CloseAll();
  QCoreApplication::processEvents();
}

TEST_F(TimelineToolFormTest, InsertModeInsertsAKeyAndADragOfItIsOneUndoStep) {
  TTimelineToolForm* form = Timeline();
  ASSERT_TRUE(form);
  TFractalForm* window = Open(100);
  ASSERT_TRUE(window);
  QCoreApplication::processEvents();
  ASSERT_EQ(1, form->Tree()->topLevelItemCount());
  EXPECT_TRUE(form->InsertButton()->isEnabled());
  QTreeWidgetItem* location = Expand(*form, {QStringLiteral("Background"), QStringLiteral("Location")});
  ASSERT_TRUE(location);
  QTreeWidgetItem* magnification = nullptr;
  for (int i = 0; i < location->childCount(); ++i)
    if (location->child(i)->text(0) == QStringLiteral("Magnification")) magnification = location->child(i);
  ASSERT_TRUE(magnification);
  TTimelineView& view = *form->View();
  const int row = RowOf(*form, magnification);
  ASSERT_GE(row, 0);
  IAnimatedObject* value = window->Document().GetActiveEngine()->GetMapping().MagnificationObject();
  TInteractiveFractal& document = window->Document();

  // Insert pressed, then a click in the row: a key there, and the button pops up again.
  form->InsertButton()->click();
  EXPECT_TRUE(view.InsertMode());
  const int steps = document.GetHistoryCount();
  Click(view, At(view, row, 20));
  ASSERT_EQ((std::vector<int32_t>{20}), Frames(value));
  EXPECT_FALSE(view.InsertMode());
  EXPECT_FALSE(form->InsertButton()->isChecked());
  EXPECT_EQ(steps + 1, document.GetHistoryCount());
  // The inserted key is selected: the bar edits a float key.
  EXPECT_EQ(TTimelineEditorKind::Float, form->Bar()->Editor()->Kind());

  // A Ctrl+click inserts a second key (no other row is selected; this row's only key is not hit).
  Click(view, At(view, row, 40), Qt::ControlModifier);
  ASSERT_EQ((std::vector<int32_t>{20, 40}), Frames(value));
  const int before = document.GetHistoryCount();

  // Dragging the key at 40 by whole frames, in several moves: one undo step.
  Click(view, At(view, row, 40));
  QPoint at = At(view, row, 40);
  Mouse(view, QEvent::MouseButtonPress, at);
  const int32_t perFrame = view.Scale() / 1024;
  ASSERT_GE(perFrame, 1);
  for (int i = 1; i <= 5; ++i) Mouse(view, QEvent::MouseMove, at + QPoint(perFrame * 2 * i, 0));
  Mouse(view, QEvent::MouseButtonRelease, at + QPoint(perFrame * 10, 0));
  EXPECT_EQ((std::vector<int32_t>{20, 50}), Frames(value));
  EXPECT_EQ(before + 1, document.GetHistoryCount());
  document.Undo();
  EXPECT_EQ((std::vector<int32_t>{20, 40}), Frames(value));
}

TEST_F(TimelineToolFormTest, TheBarPicksItsEditorAndItsEndFrameStretchesTheKeys) {
  TTimelineToolForm* form = Timeline();
  TFractalForm* window = Open(100);
  ASSERT_TRUE(form && window);
  QCoreApplication::processEvents();
  TMapping& mapping = window->Document().GetActiveEngine()->GetMapping();
  IAnimatedObject* magnification = mapping.MagnificationObject();
  IAnimatedObject* angle = mapping.AngleObject();
  IAnimatedObject* center = mapping.CenterObject();
  {
    TFractalUpdate update(window->Document());
    for (int32_t frame : {10, 15, 20}) magnification->AddKey(frame);
    angle->AddKey(10);
    center->AddKey(30);
  }
  QCoreApplication::processEvents();
  QTreeWidgetItem* location = Expand(*form, {QStringLiteral("Background"), QStringLiteral("Location")});
  ASSERT_TRUE(location);
  TTimelineView& view = *form->View();
  auto rowOf = [&](const char* caption) {
    for (int i = 0; i < location->childCount(); ++i)
      if (location->child(i)->text(0) == QLatin1String(caption)) return RowOf(*form, location->child(i));
    return -1;
  };
  const int magnificationRow = rowOf("Magnification"), angleRow = rowOf("Rotation Angle"), centerRow = rowOf("Center");
  ASSERT_TRUE(magnificationRow >= 0 && angleRow >= 0 && centerRow >= 0);

  // Keys of two float values: the float editor; a key of the complex centre too: frame and
  // interpolation only; a whole row: the range editor. In a large font every editor's captions show
  // whole, clear of the control after them; in a narrow window too, where what does not fit goes on
  // a line below and the bar grows to hold it.
  QFont large = form->Bar()->font();
  large.setPointSizeF(large.pointSizeF() * 1.5);
  form->Bar()->setFont(large);
  const auto captionsShowWhole = [&](int expected) {
    for (const int width : {600, 460, 600}) {
      SCOPED_TRACE(width);
      form->resize(width, 400);
      QCoreApplication::processEvents();
      TTimelineEditor* editor = form->Bar()->Editor();
      const QList<QLabel*> labels = editor->findChildren<QLabel*>();
      EXPECT_EQ(expected, labels.size());
      for (QLabel* label : labels) {
        SCOPED_TRACE(label->text().toStdString());
        EXPECT_GE(label->width(), label->sizeHint().width());
        if (QWidget* buddy = label->buddy()) {
        EXPECT_GE(buddy->x() + 1, label->geometry().right());
      }
      }
      EXPECT_TRUE(form->Bar()->rect().contains(editor->geometry())) << "the editor fits its bar";
      EXPECT_TRUE(form->rect().contains(QRect(form->Bar()->mapTo(form, QPoint(0, 0)), form->Bar()->size())))
          << "and the bar its window";
      for (QWidget* control : editor->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (control->isVisibleTo(editor)) {
          SCOPED_TRACE(control->objectName().toStdString());
          EXPECT_TRUE(editor->rect().contains(control->geometry())) << "the control shows whole";
        }
    }
  };
  Click(view, At(view, magnificationRow, 15));
  Click(view, At(view, angleRow, 10), Qt::ControlModifier);
  EXPECT_EQ(TTimelineEditorKind::Float, form->Bar()->Editor()->Kind());
  captionsShowWhole(2);
  Click(view, At(view, centerRow, 30), Qt::ControlModifier);
  EXPECT_EQ(TTimelineEditorKind::KeyOnly, form->Bar()->Editor()->Kind());
  captionsShowWhole(1);
  Click(view, At(view, magnificationRow, 60));
  EXPECT_EQ(TTimelineEditorKind::Range, form->Bar()->Editor()->Kind());
  captionsShowWhole(2);

  // End Frame 25 for keys at 10, 15, 20: the ends at 10 and 25, the key between stretched.
  auto* end = form->Bar()->Editor()->findChild<QLineEdit*>(QStringLiteral("EndFrame"));
  ASSERT_TRUE(end);
  EXPECT_EQ(QStringLiteral("20"), end->text());
  const int steps = window->Document().GetHistoryCount();
  end->setText(QStringLiteral("25"));
  emit end->editingFinished();
  EXPECT_EQ((std::vector<int32_t>{10, 17, 25}), Frames(magnification));
  EXPECT_EQ(steps + 1, window->Document().GetHistoryCount());

  // Alt+E is the main window's Edit menu while the focus is elsewhere: the docked bar's captions keep
  // their letters for when the focus is in the Timeline.
  QLabel* endLabel = nullptr;
  for (QLabel* label : form->Bar()->Editor()->findChildren<QLabel*>())
    if (label->buddy() == end) endLabel = label;
  auto* exponential = form->Bar()->Editor()->findChild<QCheckBox*>(QStringLiteral("Exponential"));
  ASSERT_TRUE(endLabel && exponential);
  window->setFocus();
  QCoreApplication::processEvents();
  EXPECT_EQ(QStringLiteral("End Frame:"), endLabel->text());
  EXPECT_EQ(QStringLiteral("Exponential interpolation"), exponential->text());
  end->setFocus();
  QCoreApplication::processEvents();
  EXPECT_EQ(QStringLiteral("&End Frame:"), endLabel->text());
  EXPECT_EQ(QStringLiteral("&Exponential interpolation"), exponential->text());
  // The window closes with the focus in End Frame: the field's last word must not reach its rows.
  end->setText(QStringLiteral("30"));
  CloseAll();
  QCoreApplication::processEvents();
}

// While the focus is in the Timeline its captions' letters win over the main window's menus, and a
// caption moves the focus to its field without changing the value there; Tab ends at the out kind.
TEST_F(TimelineToolFormTest, TheEditorsLettersReachTheirFieldsBeforeTheMainMenus) {
  TTimelineToolForm* form = Timeline();
  TFractalForm* window = Open(100);
  ASSERT_TRUE(form && window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(FMain.get()));
  TInteractiveFractal& document = window->Document();
  IAnimatedObject* magnification = document.GetActiveEngine()->GetMapping().MagnificationObject();
  IAnimatedObject* repeat = QueryIntf<IAnimatedObject>(&document.GetActiveEngine()->GetOutside().RepeatGradient()).Get();
  {
    TFractalUpdate update(document);
    for (int32_t frame : {10, 20}) magnification->AddKey(frame);
    repeat->AddKey(10);
  }
  QCoreApplication::processEvents();
  QTreeWidgetItem* location = Expand(*form, {QStringLiteral("Background"), QStringLiteral("Location")});
  QTreeWidgetItem* layer = Expand(*form, {QStringLiteral("Background")});
  ASSERT_TRUE(location && layer);
  QTreeWidgetItem* outside = nullptr;
  for (int i = 0; i < layer->childCount(); ++i)
    if (layer->child(i)->text(0).startsWith(QStringLiteral("Outside"))) outside = layer->child(i);
  ASSERT_TRUE(outside);
  outside->setExpanded(true);
  const auto rowOf = [&](QTreeWidgetItem* parent, const char* caption) {
    for (int i = 0; i < parent->childCount(); ++i)
      if (parent->child(i)->text(0) == QLatin1String(caption)) return RowOf(*form, parent->child(i));
    return -1;
  };
  const int magnificationRow = rowOf(location, "Magnification"), repeatRow = rowOf(outside, "Repeat Gradient");
  ASSERT_TRUE(magnificationRow >= 0 && repeatRow >= 0);
  TTimelineView& view = *form->View();
  const auto focusName = [] { return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString(); };
  const auto press = [&](Qt::Key key) {
    QTest::keyClick(QApplication::focusWidget(), key, Qt::AltModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(nullptr, QApplication::activePopupWidget()) << "no menu opens";
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
  };
  // The range editor of a whole row: Alt+E is End Frame, again the check box, which it toggles.
  Click(view, At(view, magnificationRow, 60));
  ASSERT_EQ(TTimelineEditorKind::Range, form->Bar()->Editor()->Kind());
  ASSERT_TRUE(view.hasFocus());
  press(Qt::Key_E);
  EXPECT_EQ(QStringLiteral("EndFrame"), focusName());
  press(Qt::Key_B);
  EXPECT_EQ(QStringLiteral("BeginFrame"), focusName());
  press(Qt::Key_E);
  const bool exponential = magnification->GetExponential();
  press(Qt::Key_E);
  EXPECT_EQ(QStringLiteral("Exponential"), focusName());
  EXPECT_NE(exponential, magnification->GetExponential());
  // A key's editor: Alt+F is its Frame.
  Click(view, At(view, magnificationRow, 20));
  ASSERT_EQ(TTimelineEditorKind::Float, form->Bar()->Editor()->Kind());
  press(Qt::Key_F);
  EXPECT_EQ(QStringLiteral("KeyFrame"), focusName());
  // Tab runs through the strip with the out kind last.
  std::vector<std::string> order;
  for (int i = 0; i < 3; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    order.push_back(focusName().toStdString());
  }
  EXPECT_EQ((std::vector<std::string>{"InterpolationIn", "KeyValue", "InterpolationOut"}), order);
  // A yes-or-no key: Alt+V moves to its check box and leaves the value.
  Click(view, At(view, repeatRow, 10));
  ASSERT_EQ(TTimelineEditorKind::Bool, form->Bar()->Editor()->Kind());
  const std::string before = repeat->GetValueText();
  const int steps = document.GetHistoryCount();
  press(Qt::Key_V);
  EXPECT_EQ(QStringLiteral("KeyValue"), focusName());
  EXPECT_EQ(before, repeat->GetValueText());
  EXPECT_EQ(steps, document.GetHistoryCount());
}

// Each key shows the key mark of the animated controls' indicator; the grid's cursors are the
// program's own.
TEST_F(TimelineToolFormTest, KeysShowTheIndicatorsMarkAndTheGridTheProgramsCursors) {
  TTimelineToolForm* form = Timeline();
  TFractalForm* window = Open(100);
  ASSERT_TRUE(form && window);
  const int row = MagnificationWithKeys(*form, *window);
  ASSERT_GE(row, 0);
  TTimelineView& view = *form->View();
  QCoreApplication::processEvents();
  const QImage grid = view.viewport()->grab().toImage();
  for (const int32_t frame : {10, 15, 20}) {
    SCOPED_TRACE(frame);
    const QPoint at = At(view, row, frame);
    QImage mark(7, 9, QImage::Format_ARGB32_Premultiplied);
    mark.fill(Qt::transparent);
    {
      QPainter painter(&mark);
      DrawIndicatorImage(painter, 1, view.palette());
    }
    // The mark's middle pixel, on the grid where the key is.
    EXPECT_EQ(mark.pixelColor(3, 4).rgb(), grid.pixelColor(at.x() * grid.devicePixelRatio(), at.y() * grid.devicePixelRatio()).rgb());
  }
  const auto cursorIs = [](const QCursor& cursor, int slot) {
    const QCursor own = ScreenCursor(slot);
    return cursor.shape() == own.shape() && cursor.hotSpot() == own.hotSpot() &&
           cursor.pixmap().toImage() == own.pixmap().toImage();
  };
  ASSERT_TRUE(HasGenCursor(crInsert) && HasGenCursor(crDelete) && HasGenCursor(crHandGrab));
  EXPECT_TRUE(cursorIs(view.Ruler()->cursor(), crHandGrab));
  // Ctrl over the only key of a selected row deletes it; in insert mode a click inserts one.
  Click(view, At(view, row, 15));
  Mouse(view, QEvent::MouseMove, At(view, row, 15), Qt::ControlModifier);
  EXPECT_TRUE(cursorIs(view.viewport()->cursor(), crDelete));
  form->InsertButton()->click();
  Mouse(view, QEvent::MouseMove, At(view, row, 40));
  EXPECT_TRUE(cursorIs(view.viewport()->cursor(), crInsert));
  form->InsertButton()->click();
}

// Pressing or letting go of Ctrl over a key changes the grid's cursor at once, without a mouse move.
TEST_F(TimelineToolFormTest, CtrlAloneTurnsTheCursorOverAKeyIntoTheDeleteCursorAndBack) {
  TTimelineToolForm* form = Timeline();
  TFractalForm* window = Open(100);
  ASSERT_TRUE(form && window);
  const int row = MagnificationWithKeys(*form, *window);
  ASSERT_GE(row, 0);
  TTimelineView& view = *form->View();
  const QPoint at = At(view, row, 15);
  Click(view, at);
  Mouse(view, QEvent::MouseMove, at);
  QCursor::setPos(view.viewport()->mapToGlobal(at));
  ASSERT_EQ(QCursor::pos(), view.viewport()->mapToGlobal(at));
  ASSERT_EQ(view.viewport()->cursor().shape(), Qt::ArrowCursor);
  // The Ctrl key's own events, as a window system reports them (either way round for its state).
  const auto key = [&](QEvent::Type type, Qt::KeyboardModifiers modifiers) {
    QKeyEvent event(type, Qt::Key_Control, modifiers);
    QApplication::sendEvent(&view, &event);
  };
  const QCursor own = ScreenCursor(crDelete);
  for (const Qt::KeyboardModifiers reported : {Qt::KeyboardModifiers(Qt::ControlModifier), Qt::KeyboardModifiers()}) {
    key(QEvent::KeyPress, reported);
    EXPECT_EQ(view.viewport()->cursor().pixmap().toImage(), own.pixmap().toImage()) << "Ctrl pressed over the key";
    key(QEvent::KeyRelease, reported);
    EXPECT_EQ(view.viewport()->cursor().shape(), Qt::ArrowCursor) << "Ctrl let go";
  }
}

// The interpolation boxes draw their curves in the text colour, so a dark desktop shows them, and anew
// at double scale.
TEST_F(TimelineToolFormTest, TheInterpolationCurvesShowInTheTextColourAtEveryScale) {
  TTimelineToolForm* form = Timeline();
  TFractalForm* window = Open(100);
  ASSERT_TRUE(form && window);
  QPalette dark = form->palette();
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
    dark.setColor(group, QPalette::Base, QColor(0x20, 0x20, 0x20));
    dark.setColor(group, QPalette::Button, QColor(0x30, 0x30, 0x30));
    dark.setColor(group, QPalette::Text, QColor(0xE8, 0xE8, 0xE8));
    dark.setColor(group, QPalette::ButtonText, QColor(0xE8, 0xE8, 0xE8));
  }
  form->setPalette(dark);
  const int row = MagnificationWithKeys(*form, *window);
  ASSERT_GE(row, 0);
  TTimelineView& view = *form->View();
  Click(view, At(view, row, 15));
  ASSERT_EQ(TTimelineEditorKind::Float, form->Bar()->Editor()->Kind());
  for (const char* name : {"InterpolationIn", "InterpolationOut"}) {
    auto* box = form->Bar()->Editor()->findChild<QComboBox*>(QLatin1String(name));
    ASSERT_TRUE(box);
    for (int kind = 0; kind < box->count(); ++kind) {
      SCOPED_TRACE(testing::Message() << name << " " << kind);
      const QIcon icon = box->itemIcon(kind);
      EXPECT_TRUE(test::DrawnAtScale(icon, 16));
      const QImage image = icon.pixmap(QSize(16, 16), 2.0).toImage();
      int light = 0, opaque = 0;
      for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
          if (const QColor pixel = image.pixelColor(x, y); pixel.alpha() == 255) {
            ++opaque;
            light += pixel.lightness() > 200;
          }
      EXPECT_GT(opaque, 20);
      EXPECT_EQ(opaque, light) << "every solid pixel of the curve is as light as the text";
    }
  }
}

// The bold caption below the tree ends in an ellipsis where it does not fit, and shows whole again
// once the tree is made wider.
TEST_F(TimelineToolFormTest, TheRowsCaptionShowsWholeWhenThereIsRoomAgain) {
  TTimelineToolForm* form = Timeline();
  TFractalForm* window = Open(100);
  ASSERT_TRUE(form && window);
  QTreeWidgetItem* layer = Expand(*form, {QStringLiteral("Background")});
  ASSERT_TRUE(layer);
  QTreeWidgetItem* formula = nullptr;
  for (int i = 0; i < layer->childCount(); ++i)
    if (layer->child(i)->text(0).startsWith(QStringLiteral("Formula: "))) formula = layer->child(i);
  ASSERT_TRUE(formula);
  const QString caption = formula->text(0) + QStringLiteral(" with a long name");
  formula->setText(0, caption);
  form->Tree()->setCurrentItem(formula);
  auto* splitter = form->findChild<QSplitter*>(QStringLiteral("Panel"));
  ASSERT_TRUE(splitter);
  const auto treeWidth = [&](int width) {
    splitter->setSizes({width, 600 - width});
    emit splitter->splitterMoved(width, 1);
    QCoreApplication::processEvents();
  };
  treeWidth(80);
  EXPECT_TRUE(form->CaptionLabel()->text().endsWith(QChar(0x2026))) << form->CaptionLabel()->text().toStdString();
  treeWidth(form->CaptionLabel()->fontMetrics().horizontalAdvance(caption) + 40);
  EXPECT_EQ(caption, form->CaptionLabel()->text());
}

// At the dock bar's width the range editor reaches under the tree, over the caption; once no row is
// selected the strip goes back below the grid and the caption shows whole again.
TEST_F(TimelineToolFormTest, TheCaptionShowsWholeAgainWhenTheStripHasNoEditor) {
  TTimelineToolForm* form = DockedTimeline();
  ASSERT_TRUE(form && Open(100));
  QCoreApplication::processEvents();
  TTimelineView& view = *form->View();
  ASSERT_EQ(0, view.FocusRow());
  ASSERT_EQ(TTimelineEditorKind::Range, form->Bar()->Editor()->Kind());
  // The tree made wide, the grid narrow.
  auto* splitter = form->findChild<QSplitter*>(QStringLiteral("Panel"));
  ASSERT_TRUE(splitter);
  const int width = splitter->width();
  splitter->setSizes({width - 80, 80});
  emit splitter->splitterMoved(width - 80, 1);
  QCoreApplication::processEvents();
  const int gridLeft = view.mapTo(form, QPoint(0, 0)).x();
  ASSERT_LT(form->Bar()->mapTo(form, QPoint(0, 0)).x(), gridLeft) << "the range editor fits below the grid";
  // Ctrl+click on the document's row takes its selection away.
  Click(view, QPoint(static_cast<int>(view.Geometry().ClientX(50)), view.Geometry().RowTop(0) + 8), Qt::ControlModifier);
  QCoreApplication::processEvents();
  ASSERT_EQ(nullptr, form->Bar()->Editor());
  EXPECT_EQ(gridLeft, form->Bar()->mapTo(form, QPoint(0, 0)).x());
  EXPECT_EQ(form->Tree()->topLevelItem(0)->text(0), form->CaptionLabel()->text());
}

// Another window's document opens in the tree where this one was open, and coming back finds it as
// it was left.
TEST_F(TimelineToolFormTest, TheTreeStaysOpenWhenAnotherWindowBecomesActive) {
  TTimelineToolForm* form = Timeline();
  TFractalForm* first = Open(100);
  TFractalForm* second = Open(100);
  ASSERT_TRUE(form && first && second);
  const auto rowCaptions = [&] {
    std::vector<QString> captions;
    for (QTreeWidgetItem* item = form->Tree()->topLevelItem(0); item; item = form->Tree()->itemBelow(item))
      captions.push_back(item->text(0));
    return captions;
  };
  ASSERT_TRUE(Activate(first));
  ASSERT_TRUE(Expand(*form, {QStringLiteral("Background"), QStringLiteral("Location")}));
  QCoreApplication::processEvents();
  const std::vector<QString> open = rowCaptions();
  ASSERT_GT(open.size(), 8u);
  const int rows = form->View()->RowCount();
  ASSERT_TRUE(Activate(second));
  EXPECT_EQ(rows, form->View()->RowCount());
  EXPECT_EQ(open.size(), rowCaptions().size());
  ASSERT_TRUE(Activate(first));
  EXPECT_EQ(open, rowCaptions());
  EXPECT_EQ(rows, form->View()->RowCount());
  // Without any window the tree keeps nothing.
  CloseAll();
  QCoreApplication::processEvents();
  ASSERT_TRUE(Open(100));
  QCoreApplication::processEvents();
  EXPECT_EQ(2, form->View()->RowCount()) << "the document and its layer";
}

// Floating or docking moves the window, it does not start it afresh: the tree stays open, the selected
// keys stay selected, the one clicked keeps the focus, and the strip keeps editing them.
TEST_F(TimelineToolFormTest, TheTreeAndTheSelectionStayWhenTheTimelineFloatsAndDocksAgain) {
  TTimelineToolForm* form = Timeline();
  TFractalForm* window = Open(100);
  ASSERT_TRUE(form && window);
  QCoreApplication::processEvents();
  const int row = MagnificationWithKeys(*form, *window);
  ASSERT_GE(row, 0);
  TTimelineView* view = form->View();
  Click(*view, At(*view, row, 15));
  Click(*view, At(*view, row, 20), Qt::ControlModifier);
  ASSERT_EQ(row, view->FocusRow());
  ASSERT_EQ(2, view->FocusKey());
  const auto rowCaptions = [](TTimelineToolForm& shown) {
    std::vector<QString> captions;
    for (QTreeWidgetItem* item = shown.Tree()->topLevelItem(0); item; item = shown.Tree()->itemBelow(item))
      captions.push_back(item->text(0));
    return captions;
  };
  const std::vector<QString> open = rowCaptions(*form);
  ASSERT_GT(open.size(), 8u);
  ASSERT_EQ(QStringLiteral("Magnification"), form->Tree()->currentItem()->text(0));
  TToolPanel* panel = form->ToolPanel();
  for (const bool docked : {false, true}) {
    SCOPED_TRACE(docked ? "docked again" : "floating");
    panel->SetDocked(docked);
    QCoreApplication::processEvents();
    form = qobject_cast<TTimelineToolForm*>(panel->ToolForm());
    ASSERT_TRUE(form);
    view = form->View();
    EXPECT_EQ(open, rowCaptions(*form));
    EXPECT_EQ(static_cast<int>(open.size()), view->RowCount());
    ASSERT_TRUE(form->Tree()->currentItem());
    EXPECT_EQ(QStringLiteral("Magnification"), form->Tree()->currentItem()->text(0));
    EXPECT_EQ(row, view->FocusRow());
    EXPECT_EQ(2, view->FocusKey());
    TTimelineNode* node = view->GetRow(row);
    ASSERT_TRUE(node);
    EXPECT_EQ(tsKeys, node->Selection());
    EXPECT_EQ((std::vector<bool>{false, true, true}),
              (std::vector<bool>{node->IsKeySelected(0), node->IsKeySelected(1), node->IsKeySelected(2)}));
    EXPECT_EQ(TTimelineEditorKind::Float, form->Bar()->Editor()->Kind());
  }
  // Delete there deletes those two keys.
  view->DeleteSelection();
  QCoreApplication::processEvents();
  EXPECT_EQ((std::vector<int32_t>{10}), Frames(window->Document().GetActiveEngine()->GetMapping().MagnificationObject()));
}

// A key selected in one document selects nothing in another: after a switch, Delete there deletes no key.
TEST_F(TimelineToolFormTest, AKeySelectedInOneDocumentSelectsNothingInAnother) {
  TTimelineToolForm* form = Timeline();
  TFractalForm* first = Open(100);
  TFractalForm* second = Open(100);
  ASSERT_TRUE(form && first && second);
  ASSERT_TRUE(Activate(second));
  const int secondRow = MagnificationWithKeys(*form, *second);
  ASSERT_TRUE(Activate(first));
  const int row = MagnificationWithKeys(*form, *first);
  ASSERT_GE(row, 0);
  ASSERT_EQ(row, secondRow);
  TTimelineView& view = *form->View();
  Click(view, At(view, row, 15));
  ASSERT_EQ(TTimelineEditorKind::Float, form->Bar()->Editor()->Kind());
  ASSERT_TRUE(Activate(second));
  TTimelineNode* node = view.GetRow(row);
  ASSERT_TRUE(node);
  EXPECT_EQ(tsNone, node->Selection());
  view.DeleteSelection();
  QCoreApplication::processEvents();
  IAnimatedObject* magnification = second->Document().GetActiveEngine()->GetMapping().MagnificationObject();
  EXPECT_EQ((std::vector<int32_t>{10, 15, 20}), Frames(magnification));
}

TEST_F(TimelineToolFormTest, EveryRowShowsTheImageOfItsKind) {
  TTimelineToolForm* form = Timeline();
  TFractalForm* window = Open(100);
  ASSERT_TRUE(form && window);
  QCoreApplication::processEvents();
  QTreeWidgetItem* location = Expand(*form, {QStringLiteral("Background"), QStringLiteral("Location")});
  ASSERT_TRUE(location);
  std::map<QString, QImage> kinds;  // by the node's class
  for (QTreeWidgetItem* item = form->Tree()->topLevelItem(0); item; item = form->Tree()->itemBelow(item)) {
    SCOPED_TRACE(item->text(0).toStdString());
    const QIcon icon = item->icon(0);
    ASSERT_FALSE(icon.isNull()) << "the row has an image";
    const QImage image = icon.pixmap(16, 16).toImage();
    EXPECT_GT(test::OpaquePixels(image), 20);
    EXPECT_FALSE(icon.pixmap(QSize(16, 16), 2.0).isNull()) << "and one at double scale";
    kinds[item->text(0)] = image;
  }
  ASSERT_TRUE(kinds.count(QStringLiteral("Background")) && kinds.count(QStringLiteral("Location")) &&
              kinds.count(QStringLiteral("Magnification")));
  EXPECT_NE(kinds[QStringLiteral("Background")], kinds[QStringLiteral("Location")]) << "a layer is not a location";
  EXPECT_NE(kinds[QStringLiteral("Location")], kinds[QStringLiteral("Magnification")]) << "nor a value";
  CloseAll();
  QCoreApplication::processEvents();
}

TEST_F(TimelineToolFormTest, EachFrameFieldStepsWithItsUpDownAsOneUndoStep) {
  TTimelineToolForm* form = Timeline();
  TFractalForm* window = Open(100);
  ASSERT_TRUE(form && window);
  IAnimatedObject* magnification = window->Document().GetActiveEngine()->GetMapping().MagnificationObject();
  const int row = MagnificationWithKeys(*form, *window);
  ASSERT_GE(row, 0);
  TTimelineView& view = *form->View();
  struct TCase {
    const char* Name;
    int32_t ClickFrame;  // a key selects the key, elsewhere the whole row
    const char* Field;
    const char* Button;
    std::vector<int32_t> Frames;
  };
  const TCase cases[] = {
      {"End Frame up", 60, "EndFrame", "Up", {10, 15, 21}},
      // The key between keeps its place, as with a typed Begin Frame.
      {"Begin Frame down", 60, "BeginFrame", "Down", {9, 15, 21}},
      {"a key's Frame up", 15, "KeyFrame", "Up", {9, 16, 21}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Click(view, At(view, row, c.ClickFrame));
    QCoreApplication::processEvents();
    QWidget* editor = form->Bar()->Editor();
    ASSERT_TRUE(editor);
    auto* field = editor->findChild<QLineEdit*>(QString::fromLatin1(c.Field));
    auto* upDown = editor->findChild<QWidget*>(QString::fromLatin1(c.Field) + QStringLiteral("UpDown"));
    ASSERT_TRUE(field && upDown) << "the field has its up-down";
    EXPECT_TRUE(upDown->isVisible());
    EXPECT_TRUE(upDown->isEnabled());
    EXPECT_GE(upDown->x(), field->geometry().right()) << "beside its field";
    auto* button = upDown->findChild<QToolButton*>(QString::fromLatin1(c.Button));
    ASSERT_TRUE(button);
    const int steps = window->Document().GetHistoryCount();
    button->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(c.Frames, Frames(magnification));
    EXPECT_EQ(steps + 1, window->Document().GetHistoryCount());
  }
  CloseAll();
  QCoreApplication::processEvents();
}

// Every edit of the grid and the bar is one update of the document: one undo step, also when it runs while
// an error is being handled (a message box in a handler takes the focus, and a frame field applies its text
// then), also when one edit runs inside another, and a failed one leaves the document as it was.
TEST_F(TimelineToolFormTest, EveryEditIsOneUpdateOfTheDocument) {
  TTimelineToolForm* form = Timeline();
  TFractalForm* window = Open(100);
  ASSERT_TRUE(form && window);
  TInteractiveFractal& document = window->Document();
  IAnimatedObject* magnification = document.GetActiveEngine()->GetMapping().MagnificationObject();
  const int row = MagnificationWithKeys(*form, *window);
  ASSERT_GE(row, 0);
  TTimelineView& view = *form->View();
  const auto endFrame = [&](const char* text) {
    Click(view, At(view, row, 60));
    auto* end = form->Bar()->Editor()->findChild<QLineEdit*>(QStringLiteral("EndFrame"));
    ASSERT_TRUE(end);
    end->setText(QString::fromLatin1(text));
    emit end->editingFinished();
  };
  struct TCase {
    const char* Name;
    bool InHandler;
    std::function<void()> Edit;
    std::vector<int32_t> Frames;  // after this edit and the ones before it
  };
  const TCase cases[] = {
      {"End Frame", false, [&] { endFrame("25"); }, {10, 17, 25}},
      {"Delete Selection while an error is handled", true,
       [&] {
         Click(view, At(view, row, 17));
         view.DeleteSelection();
       },
       {10, 25}},
      {"End Frame while an error is handled", true, [&] { endFrame("30"); }, {10, 30}},
      {"the bar's edit inside the grid's", false,
       [&] {
         view.Apply([&] {
           magnification->AddKey(40);
           form->Bar()->Apply([&] { magnification->AddKey(50); });
         });
       },
       {10, 30, 40, 50}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const int steps = document.GetHistoryCount();
    if (c.InHandler) {
      try {
        throw std::runtime_error("shown in a box");
      } catch (const std::exception&) {
        c.Edit();
      }
    } else {
      c.Edit();
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(c.Frames, Frames(magnification));
    EXPECT_EQ(steps + 1, document.GetHistoryCount()) << "one undo step";
    EXPECT_FALSE(document.IsUpdating());
  }
  document.Undo();
  EXPECT_EQ((std::vector<int32_t>{10, 30}), Frames(magnification)) << "undo takes the nested edit back whole";
  document.Redo();

  // A failed edit, nested or not: nothing of it stays, and the document is open for the next one.
  const int steps = document.GetHistoryCount();
  EXPECT_THROW(view.Apply([&] {
    magnification->AddKey(60);
    form->Bar()->Apply([&] {
      magnification->AddKey(70);
      throw std::runtime_error("refused");
    });
  }),
               std::runtime_error);
  EXPECT_EQ((std::vector<int32_t>{10, 30, 40, 50}), Frames(magnification));
  EXPECT_EQ(steps, document.GetHistoryCount());
  EXPECT_FALSE(document.IsUpdating());
  CloseAll();
  QCoreApplication::processEvents();
}

// The strip below the grid in the docked window: each frame field with its up-down touching it on its
// line, every caption whole and no control over another, whatever room the dock bar and the splitter
// leave. A group that does not fit goes on a line below as a whole.
TEST_F(TimelineToolFormTest, EachFrameFieldKeepsItsUpDownRightBesideItInEveryDockWidth) {
  TTimelineToolForm* form = DockedTimeline();
  TFractalForm* window = Open(100);
  ASSERT_TRUE(form && window);
  const int row = MagnificationWithKeys(*form, *window);
  ASSERT_GE(row, 0);
  TTimelineView& view = *form->View();
  TAdvDockBar& dock = *FMain->DockBar();
  const int ownWidth = dock.DockWidth();
  auto* splitter = form->findChild<QSplitter*>(QStringLiteral("Panel"));
  ASSERT_TRUE(splitter);
  // The splitter between the tree and the grid dragged right by the given distance, as a user drags it.
  const auto dragTree = [&](int distance) {
    QSplitterHandle* handle = splitter->handle(1);
    const QPoint at(handle->width() / 2, handle->height() / 2), by(distance, 0);
    const auto send = [&](QEvent::Type type, QPoint to, Qt::MouseButtons buttons) {
      QMouseEvent event(type, to, handle->mapToGlobal(to), Qt::LeftButton, buttons, Qt::NoModifier);
      QApplication::sendEvent(handle, &event);
    };
    send(QEvent::MouseButtonPress, at, Qt::LeftButton);
    send(QEvent::MouseMove, at + by, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, at + by, Qt::NoButton);
  };
  struct TCase {
    const char* Name;
    int DockWidth;  // 0: the dock bar's own
    int TreeDrag;   // how far the splitter is dragged right before
  };
  // The dock bar's own width (its least too), wider ones, and then narrower bars beside a wider tree.
  const TCase cases[] = {
      {"the dock's own width", 0, 0}, {"a dock 400 wide", 400, 0}, {"a dock 460 wide", 460, 0},
      {"a dock 600 wide", 600, 0},    {"a dock 800 wide", 800, 0}, {"the dock's own width again", 0, 0},
      {"the tree 40 wider", 0, 40},   {"the tree 80 wider", 0, 40},
  };
  for (const TCase& c : cases) {
    dock.SetDockWidth(c.DockWidth ? c.DockWidth : ownWidth);
    QCoreApplication::processEvents();
    if (c.TreeDrag) dragTree(c.TreeDrag);
    QCoreApplication::processEvents();
    for (const auto& [name, clickFrame] : {std::pair{"the range editor", 60}, std::pair{"the key editor", 15}}) {
      SCOPED_TRACE(QStringLiteral("%1 at %2 (a bar %3 wide)")
                       .arg(QLatin1String(name), QLatin1String(c.Name))
                       .arg(form->Bar()->width())
                       .toStdString());
      Click(view, At(view, row, clickFrame));
      QCoreApplication::processEvents();
      TTimelineEditor* editor = form->Bar()->Editor();
      ASSERT_TRUE(editor);
      EXPECT_TRUE(form->Bar()->rect().contains(editor->geometry())) << "the editor fits its bar";
      EXPECT_TRUE(form->rect().contains(QRect(form->Bar()->mapTo(form, QPoint(0, 0)), form->Bar()->size())))
          << "and the bar its window";
      int fields = 0;
      for (QLineEdit* field : editor->findChildren<QLineEdit*>()) {
        auto* upDown = editor->findChild<QWidget*>(field->objectName() + QStringLiteral("UpDown"));
        if (!upDown) continue;
        ++fields;
        SCOPED_TRACE(field->objectName().toStdString());
        const QRect at = field->geometry(), beside = upDown->geometry();
        EXPECT_TRUE(upDown->isVisibleTo(editor));
        EXPECT_EQ(at.right() + 1, beside.left()) << "the up-down starts where its field ends, not at " << beside.left()
                                                 << "," << beside.top() << " beside a field at " << at.left() << ","
                                                 << at.top();
        EXPECT_EQ(at.top(), beside.top()) << "on the field's line";
        EXPECT_EQ(at.height(), beside.height()) << "as high as the field";
        EXPECT_TRUE(editor->rect().contains(at) && editor->rect().contains(beside)) << "both show whole";
      }
      EXPECT_EQ(clickFrame == 60 ? 2 : 1, fields) << "every frame field has its up-down";
      // Every caption whole and every control clear of the others.
      const QList<QWidget*> controls = editor->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
      for (QWidget* control : controls) {
        if (!control->isVisibleTo(editor)) continue;
        const auto* label = qobject_cast<QLabel*>(control);
        const auto* button = qobject_cast<QAbstractButton*>(control);
        const QString text = label ? label->text() : button ? button->text() : control->objectName();
        SCOPED_TRACE(text.toStdString());
        if ((label || button) && !text.isEmpty()) {
          EXPECT_GE(control->width(), control->sizeHint().width()) << "the caption shows whole";
        }
        EXPECT_TRUE(editor->rect().contains(control->geometry())) << "inside the editor";
        for (QWidget* other : controls) {
          if (other != control && other->isVisibleTo(editor)) {
            EXPECT_FALSE(control->geometry().intersects(other->geometry())) << "clear of " << other->objectName().toStdString();
          }
        }
      }
    }
  }
  CloseAll();
  QCoreApplication::processEvents();
}

TEST_F(TimelineToolFormTest, ALayerDeletedWhileItsRowsShowLeavesTheTreeAtOnce) {
  TTimelineToolForm* form = Timeline();
  TFractalForm* window = Open(100);
  ASSERT_TRUE(form && window);
  TInteractiveFractal& document = window->Document();
  {
    TFractalUpdate update(document);
    document.NewLayer("Extra");
  }
  QCoreApplication::processEvents();
  ASSERT_TRUE(Expand(*form, {QStringLiteral("Extra"), QStringLiteral("Location")}));
  const int rows = form->View()->RowCount();
  TLayerItemList& items = document.GetLayers();
  {
    TFractalUpdate update(document);
    for (int i = 0; i < items.Count(); ++i)
      if (items.Items(i)->GetCaption() == "Extra") items.Delete(i);
  }
  QCoreApplication::processEvents();
  EXPECT_LT(form->View()->RowCount(), rows);
  EXPECT_EQ(1, form->Root().GetChildCount());
  EXPECT_EQ(nullptr, Expand(*form, {QStringLiteral("Extra")}));
  form->View()->viewport()->repaint();
}

// The colour key editor is the program's colour selector: a click on it, or the Value caption's letter,
// opens Select Color with its opacity part on the first key's colour. Cancel after choices in the dialog
// leaves every key and the undo history as they were; OK gives every selected key, of two rows, the
// dialog's colour and opacity in one undo step. The first key in row order (the inside colour's) shows.
TEST_F(TimelineToolFormTest, AColourKeyEditorOpensSelectColorAndItsOkIsOneStepForEverySelectedKey) {
  TTimelineToolForm* form = Timeline();
  TFractalForm* window = Open(100);
  ASSERT_TRUE(form && window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(FMain.get()));
  TInteractiveFractal& document = window->Document();
  auto& engine = *document.GetActiveEngine();
  IAnimatedObject* outsideSolid = QueryIntf<IAnimatedObject>(&engine.GetOutside().SolidColor()).Get();
  IAnimatedObject* insideSolid = QueryIntf<IAnimatedObject>(&engine.GetInside().SolidColor()).Get();
  {
    TFractalUpdate update(document);
    outsideSolid->AddKey(1);
    outsideSolid->AddKey(10);
    insideSolid->AddKey(10);
    QueryIntf<IColorValue>(insideSolid->GetKey(0))->SetColor(PackColor(0x203040, 200));
    QueryIntf<IColorValue>(outsideSolid->GetKey(0))->SetColor(PackColor(0x506070, 100));
    QueryIntf<IColorValue>(outsideSolid->GetKey(1))->SetColor(PackColor(0x000080, 255));
  }
  QCoreApplication::processEvents();
  QTreeWidgetItem* layer = Expand(*form, {QStringLiteral("Background")});
  const auto solidRow = [&](const char* part) {
    for (int i = 0; layer && i < layer->childCount(); ++i)
      if (QTreeWidgetItem* item = layer->child(i); item->text(0).startsWith(QLatin1String(part))) {
        item->setExpanded(true);
        for (int j = 0; j < item->childCount(); ++j)
          if (item->child(j)->text(0) == QStringLiteral("Solid Color")) return RowOf(*form, item->child(j));
      }
    return -1;
  };
  // Both open before either row is looked up: opening one moves the rows below it.
  solidRow("Outside");
  solidRow("Inside");
  const int outsideRow = solidRow("Outside"), insideRow = solidRow("Inside");
  ASSERT_TRUE(outsideRow >= 0 && insideRow >= 0);
  TTimelineView& view = *form->View();
  Click(view, At(view, outsideRow, 1));
  Click(view, At(view, outsideRow, 10), Qt::ControlModifier);
  Click(view, At(view, insideRow, 10), Qt::ControlModifier);
  ASSERT_EQ(TTimelineEditorKind::Color, form->Bar()->Editor()->Kind());
  auto* selector = form->Bar()->Editor()->findChild<TAnimationColorSelector*>(QStringLiteral("KeyValue"));
  ASSERT_TRUE(selector) << "the colour key editor is no colour selector";
  EXPECT_EQ(QColor(0x40, 0x30, 0x20), selector->Color());
  EXPECT_EQ(200, selector->Opacity());
  const auto colors = [&] {
    return std::vector<uint32_t>{QueryIntf<IColorValue>(outsideSolid->GetKey(0))->GetColor(),
                                 QueryIntf<IColorValue>(outsideSolid->GetKey(1))->GetColor(),
                                 QueryIntf<IColorValue>(insideSolid->GetKey(0))->GetColor()};
  };
  const std::vector<uint32_t> before = colors();
  const int steps = document.GetHistoryCount();
  // The work on Select Color once it shows (the Value caption's letter opens it after the key).
  int shown = 0;
  const auto onDialog = [&](std::function<void(TColorForm&)> work) {
    auto* poll = new QTimer(form);
    poll->setInterval(1);
    QObject::connect(poll, &QTimer::timeout, form, [&shown, poll, work = std::move(work)] {
      auto* dialog = qobject_cast<TColorForm*>(QApplication::activeModalWidget());
      if (!dialog || !dialog->isVisible()) return;
      poll->deleteLater();
      poll->stop();
      ++shown;
      EXPECT_EQ(QStringLiteral("Select Color"), dialog->windowTitle());
      EXPECT_TRUE(dialog->OpacityEnabled()) << "Select Color without its opacity part";
      EXPECT_EQ(0x203040u, dialog->Color());
      EXPECT_EQ(200, dialog->Opacity());
      work(*dialog);
    });
    poll->start();
  };

  onDialog([](TColorForm& dialog) {
    dialog.SetColor(0x0000FF);
    dialog.SetOpacity(40);
    dialog.SetColor(0xFF0000);
    dialog.reject();
  });
  QTest::mouseClick(selector, Qt::LeftButton);
  EXPECT_EQ(1, shown);
  EXPECT_EQ(before, colors()) << "Cancel changed a key";
  EXPECT_EQ(steps, document.GetHistoryCount()) << "Cancel left an undo step";
  EXPECT_EQ(QColor(0x40, 0x30, 0x20), selector->Color());

  onDialog([](TColorForm& dialog) {
    dialog.SetColor(0x0000FF);
    dialog.SetColor(0x00FF00);  // green (red in the low byte)
    dialog.SetOpacity(128);
    dialog.accept();
  });
  FMain->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(FMain.get()));
  view.setFocus();
  ASSERT_TRUE(view.hasFocus());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::AltModifier);
  for (int i = 0; i < 100 && shown < 2; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_EQ(2, shown) << "Alt+V did not open Select Color";
  const uint32_t chosen = PackColor(0x00FF00, 128);
  EXPECT_EQ((std::vector<uint32_t>{chosen, chosen, chosen}), colors());
  EXPECT_EQ(steps + 1, document.GetHistoryCount());
  document.Undo();
  EXPECT_EQ(before, colors()) << "one Undo did not take back every key";
}

TEST_F(TimelineToolFormTest, TheStoredScaleIsClampedAndTheTreeScrollsWithTheGrid) {
  // The window reads its settings when it is made and writes them when it goes: a main window made
  // after the value is stored.
  FMain.reset();
  TSettingsStore& store = TSettingsStore::Default();
  const std::string key = ConfigManager().GetRootKey() + TConfigManager::GetFormKey("TTimelineToolForm");
  store.DeleteKey(key);
  // Where earlier versions kept it: read once, then moved under the program's own key.
  store.WriteInteger("Forms\\TTimelineToolForm", "ViewFrameScale", 0);
  FMain = std::make_unique<TMainForm>();
  FMain->resize(1000, 700);
  FMain->show();
  TTimelineToolForm* form = Timeline();
  ASSERT_TRUE(form);
  EXPECT_EQ(MinTimelineScale, form->View()->Scale());
  for (int i = 0; i < 100; ++i) form->View()->ZoomIn();
  EXPECT_EQ(MaxTimelineScale, form->View()->Scale());
  TFractalForm* window = Open(1000000);
  ASSERT_TRUE(window);
  QCoreApplication::processEvents();
  form->View()->FitAll();
  EXPECT_GE(form->View()->Scale(), MinTimelineScale);
  // Everything open: more rows than the view shows.
  Expand(*form, {QStringLiteral("Background"), QStringLiteral("Location")});
  Expand(*form, {QStringLiteral("Background")})->child(4)->setExpanded(true);
  QCoreApplication::processEvents();
  QScrollBar* treeBar = form->Tree()->verticalScrollBar();
  if (treeBar->maximum() > 0) {
    treeBar->setValue(treeBar->maximum() / 2);
    EXPECT_EQ(treeBar->value(), form->View()->GetVScroll());
  }
  form->View()->verticalScrollBar()->setValue(3);
  EXPECT_EQ(form->View()->GetVScroll(), treeBar->value());

  const int scale = form->View()->Scale();
  CloseAll();
  FMain.reset();
  EXPECT_FALSE(store.KeyExists("Forms\\TTimelineToolForm")) << "nothing is left outside the program's key";
  EXPECT_FALSE(store.KeyExists("Forms"));
  EXPECT_EQ(store.ReadInteger(key, "ViewFrameScale"), scale);
  FMain = std::make_unique<TMainForm>();  // for the fixture's clean-up
}

TEST_F(TimelineToolFormTest, TheTreeComesBackAsWideAsItWasLeft) {
  TSettingsStore& store = TSettingsStore::Default();
  const std::string key = ConfigManager().GetRootKey() + TConfigManager::GetFormKey("TTimelineToolForm");
  // The program ends (the window writes its settings) and starts again; the Timeline panel unrolled.
  const auto restart = [&] {
    FMain.reset();
    FMain = std::make_unique<TMainForm>();
    FMain->resize(1000, 700);
    FMain->show();
    QCoreApplication::processEvents();
    TToolPanel* panel = FMain->DockBar()->FindToolPanel(TTimelineToolForm::staticMetaObject);
    if (panel) panel->Expand();
    QCoreApplication::processEvents();
    return panel;
  };
  FMain.reset();
  store.WriteInteger(key, "TreeWidth", 178);
  TToolPanel* panel = restart();
  ASSERT_TRUE(panel);
  auto* form = qobject_cast<TTimelineToolForm*>(panel->ToolForm());
  ASSERT_TRUE(form);
  EXPECT_EQ(178, form->Tree()->width());
  // Torn off the dock bar, the window floats at its own size with the tree as wide as it was left.
  panel->SetFloatingRect(QRect(300, 200, 519, 422));
  panel->SetDocked(false);
  QCoreApplication::processEvents();
  form = qobject_cast<TTimelineToolForm*>(panel->ToolForm());
  ASSERT_TRUE(form);
  EXPECT_EQ(178, form->Tree()->width());
  // The next start puts the window back where it floated (laid out narrow first), the tree as wide as
  // it was; and so it is written again.
  panel = restart();
  ASSERT_TRUE(panel);
  EXPECT_FALSE(panel->Docked());
  form = qobject_cast<TTimelineToolForm*>(panel->ToolForm());
  ASSERT_TRUE(form);
  EXPECT_EQ(178, form->Tree()->width());
  restart();
  EXPECT_EQ(store.ReadInteger(key, "TreeWidth"), 178);
}

// The dock bar rolled up (F12) when the document opens: the grid is laid out only when it shows, and
// then the frames sit in its middle, as they do when the document opens with the bar showing.
TEST_F(TimelineToolFormTest, TheFramesAreCentredWhenARolledUpDockBarShowsTheGrid) {
  // The program ends with the bar rolled up and starts again: the Timeline is made hidden.
  TToolPanel* docked = FMain->DockBar()->FindToolPanel(TTimelineToolForm::staticMetaObject);
  docked->SetDocked(true);
  docked->Expand();
  FMain->DockBar()->SetRolledUp(true);
  FMain.reset();
  FMain = std::make_unique<TMainForm>();
  FMain->resize(1000, 700);
  FMain->show();
  QCoreApplication::processEvents();
  ASSERT_TRUE(FMain->DockBar()->RolledUp());
  TToolPanel* panel = FMain->DockBar()->FindToolPanel(TTimelineToolForm::staticMetaObject);
  ASSERT_TRUE(panel && panel->Expanded());
  ASSERT_TRUE(Open(20));
  QCoreApplication::processEvents();
  FMain->DockBar()->SetRolledUp(false);
  QCoreApplication::processEvents();
  auto* form = qobject_cast<TTimelineToolForm*>(panel->ToolForm());
  ASSERT_TRUE(form && form->isVisible());
  const TTimelineGeometry& g = form->View()->Geometry();
  ASSERT_GT(g.ClientWidth(), 0);
  // Frames that fit lie in the middle; others start 16 pixels in.
  if (g.ClientX(20) - g.ClientX(1) > g.ClientWidth() - 32)
    EXPECT_EQ(16, g.ClientX(1));
  else
    EXPECT_NEAR(g.ClientX(1) + g.ClientX(20), g.ClientWidth(), 1) << "frame 1 at " << g.ClientX(1);
  // A scroll the user made stays when the bar rolls up and shows again.
  form->View()->horizontalScrollBar()->setValue(0);
  const int64_t first = g.ClientX(1);
  FMain->DockBar()->SetRolledUp(true);
  QCoreApplication::processEvents();
  FMain->DockBar()->SetRolledUp(false);
  QCoreApplication::processEvents();
  EXPECT_EQ(first, g.ClientX(1));
}

TEST_F(TimelineToolFormTest, TheRulerNeverCoversTheToolButtons) {
  TTimelineToolForm* form = Timeline();
  ASSERT_TRUE(form);
  ASSERT_TRUE(Open(20));
  QCoreApplication::processEvents();
  auto* splitter = form->findChild<QSplitter*>(QStringLiteral("Panel"));
  auto* ruler = form->findChild<TTimelineRuler*>();
  ASSERT_TRUE(splitter && ruler);
  // The tree dragged as narrow as it goes: the ruler starts right of the last button.
  for (const int width : {137, 100, 30, 0}) {
    splitter->setSizes({width, splitter->width() - width});
    QCoreApplication::processEvents();
    for (const char* name : {"InsertButton", "DeleteButton", "ZoomInButton", "ZoomOutButton", "ResetViewButton"}) {
      auto* button = form->findChild<QToolButton*>(QString::fromLatin1(name));
      ASSERT_TRUE(button);
      EXPECT_LE(button->geometry().right(), ruler->geometry().left() - 1) << name << " under the ruler at tree width " << width;
    }
  }
}

}  // namespace
}  // namespace zv

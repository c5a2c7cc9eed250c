#include "framework/controls/AdvToolForms.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <QWhatsThis>
#include <QWindow>

#include "foundation/GuiHooks.h"
#include "framework/controls/AdvCtrls.h"
#include "tests/framework/controls/ToolFormTestSupport.h"

namespace zv {
namespace {

// Drives a drag with mouse events sent to windows, as the window system does: the press goes to the
// window under the cursor, and the moves and the release to whichever window the test names (the
// grab decides who handles them).
class TMouse {
public:
  void Press(QWidget* widget, const QPoint& local) { PressAt(widget->window(), widget->mapToGlobal(local)); }
  // A press at a screen position sent to the window the test names (one whose grab still holds).
  void PressAt(QWidget* window, const QPoint& screen) {
    FPosition = screen;
    QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, window->mapFromGlobal(FPosition));
  }
  // Moves to a screen position in steps, each sent to the window the test names.
  void MoveTo(QWidget* window, const QPoint& screen, int steps = 4) {
    const QPoint from = FPosition;
    for (int i = 1; i <= steps; ++i) {
      FPosition = from + (screen - from) * i / steps;
      QTest::mouseMove(window->windowHandle(), window->mapFromGlobal(FPosition));
    }
  }
  void Release(QWidget* window) {
    QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, window->mapFromGlobal(FPosition));
  }
  QPoint Position() const { return FPosition; }

private:
  QPoint FPosition;
};

class TToolFormsTest : public ::testing::Test {
protected:
  void SetUp() override {
    a = bar->AddToolForm(ToolFormClassOf<test::TToolFormA>());
    b = bar->AddToolForm(ToolFormClassOf<test::TToolFormB>());
    c = bar->AddToolForm(ToolFormClassOf<test::TToolFormC>());
    // The main window's layout gives the dock bar its new width.
    QApplication::processEvents();
  }
  // Tears the panel off by its caption and lets it go at the screen position; returns the window.
  TToolForm* TearOff(TToolPanel* panel, const QPoint& screen) {
    mouse.Press(panel, QPoint(40, 10));
    mouse.MoveTo(&window, screen);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !panel->Docked(); })) << "torn off";
    mouse.MoveTo(panel->ToolForm(), screen + QPoint(1, 1), 1);
    mouse.Release(panel->ToolForm());
    return panel->ToolForm();
  }
  // Drags a floating window by its caption to a screen position, without releasing; the window may
  // hide on the way, so the moves go to the main window.
  void DragCaption(TToolForm* form, const QPoint& screen) {
    mouse.Press(form, QPoint(40, 12));
    mouse.MoveTo(&window, screen);
  }

  test::TDockWindow window;
  TAdvDockBar* bar = window.DockBar;
  TToolPanel* a = nullptr;
  TToolPanel* b = nullptr;
  TToolPanel* c = nullptr;
  TMouse mouse;
};

TEST_F(TToolFormsTest, ADragWithinTheThresholdDoesNothing) {
  mouse.Press(a, QPoint(40, 10));
  EXPECT_EQ(a->ToolForm()->DragState(), 1);
  mouse.MoveTo(&window, mouse.Position() + QPoint(QApplication::startDragDistance(), 0));
  EXPECT_EQ(a->ToolForm()->DragState(), 1);
  mouse.Release(&window);
  EXPECT_EQ(a->ToolForm()->DragState(), 0);
  QApplication::processEvents();
  EXPECT_TRUE(a->Docked());
  EXPECT_EQ(a->Index(), 0);
}

TEST_F(TToolFormsTest, TearingOffMakesAWindowUnderTheCursorThatFollowsUntilRelease) {
  const int made = test::TToolFormA::Made;
  const QPoint press = a->mapToGlobal(QPoint(40, 10));
  const QPoint offset = press - a->mapToGlobal(QPoint(0, 0));
  mouse.Press(a, QPoint(40, 10));
  const QPoint away = window.mapToGlobal(QPoint(200, 300));
  mouse.MoveTo(&window, away);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !a->Docked(); }));
  TToolForm* floating = a->ToolForm();
  EXPECT_EQ(test::TToolFormA::Made, made + 1) << "a new window of the same class";
  EXPECT_TRUE(floating->isWindow());
  EXPECT_TRUE(floating->isVisible());
  EXPECT_EQ(floating->geometry().topLeft(), away - offset) << "under the cursor at the same offset";
  EXPECT_NE(floating->DragState(), 0) << "the drag goes on without a new press";
  EXPECT_FALSE(a->isVisible()) << "the panel takes no room while its window floats";
  EXPECT_EQ(b->y(), 0);

  // The moves reach the new window, wherever the window system sends them.
  const QPoint further = away + QPoint(-60, 40);
  mouse.MoveTo(floating, further);
  EXPECT_EQ(floating->DragState(), 2);
  EXPECT_EQ(floating->geometry().topLeft(), further - offset);
  mouse.MoveTo(&window, further + QPoint(0, 30), 1);
  EXPECT_EQ(floating->geometry().topLeft(), further + QPoint(0, 30) - offset);
  mouse.Release(&window);
  EXPECT_EQ(floating->DragState(), 0);
  QApplication::processEvents();
  EXPECT_EQ(a->ToolForm(), floating) << "dropped where it floats, it stays the same window";
  EXPECT_EQ(a->FloatingRect().topLeft(), further + QPoint(0, 30) - offset);
  mouse.MoveTo(&window, further + QPoint(50, 50), 2);
  EXPECT_EQ(a->FloatingRect().topLeft(), further + QPoint(0, 30) - offset) << "no longer follows";
}

TEST_F(TToolFormsTest, DroppingOverPanelIDocksAtIndexI) {
  TToolForm* floating = TearOff(c, window.mapToGlobal(QPoint(150, 150)));
  ASSERT_FALSE(c->Docked());
  // Over the first docked panel: C takes index 0.
  DragCaption(floating, a->mapToGlobal(QPoint(60, 40)));
  EXPECT_TRUE(floating->DockTarget());
  ASSERT_TRUE(floating->Overlay());
  EXPECT_TRUE(floating->Overlay()->isVisible()) << "the overlay shows where it will dock";
  EXPECT_EQ(floating->Overlay()->geometry().topLeft(), a->mapToGlobal(QPoint(0, 0)));
  EXPECT_FALSE(floating->isVisible()) << "the window hides over the dock bar";
  mouse.Release(&window);
  ASSERT_TRUE(QTest::qWaitFor([&] { return c->Docked(); }));
  EXPECT_EQ(c->Index(), 0);
  EXPECT_EQ(a->Index(), 1);
  EXPECT_EQ(b->Index(), 2);
  EXPECT_EQ(c->y(), 0);
  EXPECT_EQ(a->y(), c->height());
  EXPECT_FALSE(c->ToolForm()->isWindow());

  // Panel B at index 2 torn off and dropped over panel 1 (A) takes index 1.
  TearOff(b, window.mapToGlobal(QPoint(150, 150)));
  DragCaption(b->ToolForm(), a->mapToGlobal(QPoint(60, 10)));
  mouse.Release(&window);
  ASSERT_TRUE(QTest::qWaitFor([&] { return b->Docked(); }));
  EXPECT_EQ(b->Index(), 1);
  EXPECT_EQ(a->Index(), 2);
}

TEST_F(TToolFormsTest, DroppingBelowTheLastPanelDocksAtTheEnd) {
  TToolForm* floating = TearOff(a, window.mapToGlobal(QPoint(150, 150)));
  TDockPanel* area = bar->DockPanel();
  const QPoint below = area->mapToGlobal(QPoint(50, area->height() - 10));
  DragCaption(floating, below);
  EXPECT_TRUE(floating->DockTarget());
  EXPECT_EQ(floating->DragRect().top(), c->mapToGlobal(QPoint(0, c->height())).y());
  mouse.Release(&window);
  ASSERT_TRUE(QTest::qWaitFor([&] { return a->Docked(); }));
  EXPECT_EQ(a->Index(), 2);
  EXPECT_EQ(b->Index(), 0);
}

TEST_F(TToolFormsTest, AFloatingWindowSnapsFivePixelsBelowAnotherButNotEight) {
  TToolForm* first = TearOff(a, window.mapToGlobal(QPoint(100, 100)));
  TToolForm* second = TearOff(b, window.mapToGlobal(QPoint(300, 350)));
  const QRect target = first->geometry();
  // The caption is grabbed 40 pixels right and 12 down of the window's corner.
  const QPoint grab(40, 12);
  DragCaption(second, target.bottomLeft() + QPoint(3, 1 + 5) + grab);
  mouse.Release(&window);
  QApplication::processEvents();
  EXPECT_EQ(second->geometry().top(), target.top() + target.height());
  EXPECT_EQ(second->geometry().left(), target.left()) << "and its left edge lines up";
  DragCaption(second, target.bottomLeft() + QPoint(20, 1 + 8) + grab);
  mouse.Release(&window);
  QApplication::processEvents();
  EXPECT_EQ(second->geometry().top(), target.top() + target.height() + 8);
  EXPECT_EQ(second->geometry().left(), target.left() + 20);
}

TEST_F(TToolFormsTest, AFloatingWindowSnapsToTheMainWindowsInnerEdges) {
  TToolForm* floating = TearOff(a, window.mapToGlobal(QPoint(100, 100)));
  const QPoint grab(40, 12);
  DragCaption(floating, window.mapToGlobal(QPoint(2 + 5, 2 + 5)) + grab);
  mouse.Release(&window);
  QApplication::processEvents();
  EXPECT_EQ(floating->geometry().topLeft(), window.mapToGlobal(QPoint(2, 2)));
}

// The grab of a drag ends when the program handles the release. On a busy machine the user may have
// pressed again before that, on the window just dropped, and X sent that press to the main window,
// which held the grab: the press still starts the drag of the window it was made on.
TEST_F(TToolFormsTest, APressThatTheDragsGrabSentToTheMainWindowReachesTheWindowUnderIt) {
  TToolForm* floating = TearOff(a, window.mapToGlobal(QPoint(150, 150)));
  DragCaption(floating, window.mapToGlobal(QPoint(200, 250)));
  mouse.Release(&window);
  QApplication::processEvents();
  ASSERT_EQ(floating->DragState(), 0);
  const QPoint dropped = floating->geometry().topLeft();
  mouse.PressAt(&window, floating->mapToGlobal(QPoint(40, 12)));
  EXPECT_EQ(floating->DragState(), 1) << "the press reached the dropped window's caption";
  mouse.MoveTo(&window, mouse.Position() + QPoint(-60, 40));
  EXPECT_EQ(floating->geometry().topLeft(), dropped + QPoint(-60, 40));
  mouse.Release(&window);
  QApplication::processEvents();
  EXPECT_EQ(floating->DragState(), 0);

  // Once the main window has had its press, a press it receives over its own area stays there.
  mouse.PressAt(&window, window.mapToGlobal(QPoint(20, 300)));
  EXPECT_EQ(floating->DragState(), 0);
  mouse.Release(&window);
}

// Without window contents shown while dragging, only a patterned frame follows the mouse.
class TNoFullDragHooks : public TScreenlessDesktop {
public:
  bool IsDragFullWindows() override { return false; }
};

TEST_F(TToolFormsTest, WithoutLiveContentsAFrameFollowsAndTheWindowMovesOnRelease) {
  TToolForm* floating = TearOff(a, window.mapToGlobal(QPoint(100, 100)));
  const QRect before = floating->geometry();
  TNoFullDragHooks hooks;
  IGuiDesktop* previous = InstallGuiDesktop(&hooks);
  DragCaption(floating, floating->mapToGlobal(QPoint(40, 12)) + QPoint(70, 90));
  EXPECT_TRUE(floating->FrameMode());
  EXPECT_EQ(floating->geometry(), before) << "the window waits";
  const auto frames = QApplication::topLevelWidgets();
  const auto frame = std::find_if(frames.begin(), frames.end(),
                                  [](QWidget* w) { return qobject_cast<TDragFrame*>(w) && w->isVisible(); });
  ASSERT_NE(frame, frames.end());
  EXPECT_EQ((*frame)->geometry(), before.translated(70, 90));
  mouse.Release(&window);
  InstallGuiDesktop(previous);
  QApplication::processEvents();
  EXPECT_EQ(floating->geometry(), before.translated(70, 90));
  for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_FALSE(qobject_cast<TDragFrame*>(w)) << "the frame is gone";
}

TEST_F(TToolFormsTest, CtrlEqualsAndCtrlMinusStepTheOpacityBetween31And255) {
  TToolForm* floating = TearOff(a, window.mapToGlobal(QPoint(100, 100)));
  EXPECT_DOUBLE_EQ(floating->windowOpacity(), 1.0);
  QTest::keyClick(floating, Qt::Key_Minus, Qt::ControlModifier);
  EXPECT_EQ(a->Opacity(), 239);
  EXPECT_NEAR(floating->windowOpacity(), 239 / 255.0, 0.002);
  for (int i = 0; i < 20; ++i) QTest::keyClick(floating, Qt::Key_Minus, Qt::ControlModifier);
  EXPECT_EQ(a->Opacity(), 31) << "never fully transparent";
  QTest::keyClick(floating, Qt::Key_Equal, Qt::ControlModifier);
  EXPECT_EQ(a->Opacity(), 47);
  for (int i = 0; i < 20; ++i) QTest::keyClick(floating, Qt::Key_Equal, Qt::ControlModifier);
  EXPECT_EQ(a->Opacity(), 255);
  EXPECT_DOUBLE_EQ(floating->windowOpacity(), 1.0);
}

TEST_F(TToolFormsTest, ClosingAFloatingWindowHidesItAndCollapsesThePanel) {
  TToolForm* floating = TearOff(a, window.mapToGlobal(QPoint(100, 100)));
  int changes = 0;
  bar->OnChange = [&] { ++changes; };
  floating->close();
  EXPECT_FALSE(floating->isVisible());
  EXPECT_EQ(a->ToolForm(), floating) << "hidden, not freed";
  EXPECT_FALSE(a->Expanded());
  EXPECT_EQ(changes, 1);
  a->Expand();
  EXPECT_TRUE(floating->isVisible());
}

TEST_F(TToolFormsTest, AFloatingWindowKeepsItsFormsSizeBelowItsOwnCaption) {
  TToolForm* floating = TearOff(a, window.mapToGlobal(QPoint(100, 100)));
  const QMargins around = TToolForm::FloatingMargins();
  EXPECT_EQ(floating->size(), QSize(180 + around.left() + around.right(), 120 + around.top() + around.bottom()));
  EXPECT_EQ(floating->contentsRect().size(), QSize(180, 120));
  EXPECT_EQ(a->FloatingRect(), floating->geometry());
  floating->resize(250, 200);
  EXPECT_EQ(a->FloatingRect().size(), QSize(250, 200)) << "a resize is kept as the floating rectangle";
}

TEST_F(TToolFormsTest, SizeLimitsOfAFloatingWindowIncludeItsFrame) {
  TToolPanel* limited = bar->AddToolForm(ToolFormClassOf<test::TLimitedToolForm>());
  EXPECT_EQ(limited->ToolForm()->minimumSize(), QSize(200, 100)) << "docked, the form has no frame";
  limited->SetDocked(false);
  const QMargins around = TToolForm::FloatingMargins();
  EXPECT_EQ(limited->ToolForm()->minimumSize(),
            QSize(200 + around.left() + around.right(), 100 + around.top() + around.bottom()));
}

// The "?" of a docked panel's caption or of a floating window's own caption, then a click on a control:
// the control's help text, else the popup of its help context, else the page of the tool window; the
// help ends What's This mode, so the cursor is the arrow again and the next click reaches the program.
TEST_F(TToolFormsTest, TheHelpButtonThenAClickShowsTheControlsHelpElseTheWindowsPage) {
  const QString page = QStringLiteral("Html/workspace/workspace.html#TToolFormA");
  // The help button of the panel when docked, else the one of the window's own caption.
  auto helpButton = [](TToolPanel* panel) -> QWidget* {
    if (panel->Docked()) return panel->HelpButton();
    for (auto* button : panel->ToolForm()->findChildren<TCaptionButton*>())
      if (button->Hint() == QStringLiteral("Help|")) return button;
    return nullptr;
  };
  auto click = [](QWidget* widget) {
    QWidget* top = widget->window();
    const QPoint at = top->mapFromGlobal(widget->mapToGlobal(widget->rect().center()));
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, at);
  };
  for (const bool docked : {true, false}) {
    SCOPED_TRACE(docked ? "docked" : "floating");
    if (!docked) TearOff(a, window.mapToGlobal(QPoint(100, 100)));
    TToolForm* form = a->ToolForm();
    auto* plain = form->findChild<QLineEdit*>();
    auto* described = new TAdvEdit(form);
    described->SetHelpText("The bailout value.");
    auto* numbered = new TAdvLabel("Zoom", form);
    numbered->SetHelpContext(1405);
    form->layout()->addWidget(described);
    form->layout()->addWidget(numbered);
    form->layout()->activate();
    const struct {
      QWidget* control;
      std::string shown;
    } cases[] = {
        {plain, "topic:" + page.toStdString()},
        {described, "text:The bailout value."},
        {numbered, "popup:1405"},
        {form, "topic:" + page.toStdString()},
    };
    for (const auto& c : cases) {
      test::THelpRecorder help;
      QWidget* button = helpButton(a);
      ASSERT_NE(button, nullptr);
      click(button);
      ASSERT_TRUE(QWhatsThis::inWhatsThisMode());
      click(c.control);
      EXPECT_EQ(help.Requests, std::vector<std::string>{c.shown}) << c.control->metaObject()->className();
      EXPECT_FALSE(QWhatsThis::inWhatsThisMode()) << "the help ends What's This mode";
      if (QWhatsThis::inWhatsThisMode()) QWhatsThis::leaveWhatsThisMode();
      if (docked) {
        EXPECT_FALSE(a->HelpButton()->Down());
      }
    }
  }
}

}  // namespace
}  // namespace zv

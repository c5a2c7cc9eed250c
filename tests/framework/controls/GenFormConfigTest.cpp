/*
 * Saves dock bar layouts and form placements to a settings store, loads them into fresh widgets,
 * and checks that they come back usable even when the stored numbers are missing, damaged or
 * extreme. Most tests write through one store object inside an inner block and read through a
 * second one on the same file, so the values pass from save to load as they would between two
 * runs. Expected rectangles are computed from the primary monitor and the window frame margins,
 * which keeps them valid on monitors of any size. The last group of window tests installs the
 * window fitter and checks where windows, dialogs and document windows end up when shown.
 */
#include "framework/controls/GenFormConfig.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScreen>
#include <algorithm>
#include <limits>
#include <memory>
#include <string>

#include "framework/GenSetup.h"
#include "framework/controls/AdvToolPanel.h"
#include "platform/SettingsStore.h"
#include "tests/framework/controls/ToolFormTestSupport.h"
#include "tests/support/TestSupport.h"

namespace zv {
namespace {

// A settings store in a temporary folder and the layout hook, as a program start-up installs it.
class GenFormConfigTest : public ::testing::Test {
protected:
  // Qt widgets need an application object, so it is ensured before anything else is set up.
  void SetUp() override {
    test::EnsureBareApplication();
    InstallQtFormLayoutHook();
  }
  // Takes the layout hook out again, so that tests of other fixtures do not run with it.
  void TearDown() override { InstallFormLayoutHook(nullptr); }
  // A fresh store object on the same file each time, as a new start of the program reads it.
  std::unique_ptr<TSettingsStore> Store() { return std::make_unique<TSettingsStore>(temp.Path() + "/registry"); }
  // The key asked of a manager that has no store. Callers append "Tools\\" or "Forms\\" directly,
  // with no separator of their own between.
  std::string Root() { return TConfigManager(nullptr).GetRootKey(); }

  // Each test gets a new fixture and so a new folder: stores made within one test share a file,
  // stores of different tests do not.
  test::TempFolder temp;
};

// The first window is saved and destroyed before the second one exists, so whatever the second
// shows beyond its defaults was read from the store.
TEST_F(GenFormConfigTest, ADockBarLayoutSurvivesASaveAndARestart) {
  const QRect floatingRect(150, 120, 260, 190);
  {
    test::TDockWindow window;
    TToolPanel* a = window.DockBar->AddToolForm(ToolFormClassOf<test::TToolFormA>());
    TToolPanel* b = window.DockBar->AddToolForm(ToolFormClassOf<test::TToolFormB>());
    // Puts B ahead of A, against the order in which they were added; a load that ignored the
    // stored index would leave A first.
    b->MoveTo(0);
    window.DockBar->SetDockWidth(300);
    a->SetExpandedHeight(170);
    b->SetOpacity(120);
    b->SetFloatingRect(floatingRect);
    b->SetDocked(false);
    auto store = Store();
    TConfigManager(store.get()).SaveDockBar(window.DockBar);
  }
  auto store = Store();
  // Each panel has a key named after its form class below Tools, and its place in the bar is the
  // value Index.
  EXPECT_TRUE(store->KeyExists(Root() + "Tools\\TToolFormA"));
  EXPECT_EQ(store->ReadInteger(Root() + "Tools\\TToolFormB", "Index"), 0);

  test::TDockWindow window;
  TToolPanel* a = window.DockBar->AddToolForm(ToolFormClassOf<test::TToolFormA>());
  TToolPanel* b = window.DockBar->AddToolForm(ToolFormClassOf<test::TToolFormB>());
  TConfigManager(store.get()).LoadDockBar(window.DockBar);
  EXPECT_EQ(b->Index(), 0);
  EXPECT_EQ(a->Index(), 1);
  EXPECT_EQ(window.DockBar->DockWidth(), 300);
  EXPECT_EQ(a->height(), 170);
  EXPECT_EQ(b->Opacity(), 120);
  EXPECT_FALSE(b->Docked());
  ASSERT_TRUE(b->ToolForm()->isWindow());
  EXPECT_EQ(b->ToolForm()->geometry(), floatingRect);
  // The panel's opacity counts to 255, the window's to 1.0: 120 becomes about 0.4706. One step is
  // about 0.0039, so the tolerance of 0.002 absorbs rounding but still fails for 119 or 121.
  EXPECT_NEAR(b->ToolForm()->windowOpacity(), 120 / 255.0, 0.002);
  EXPECT_TRUE(a->Docked());
  EXPECT_EQ(a->y(), 0) << "the floating panel takes no room";
}

// One set of stored panel indexes and the order of panels the dock bar must show after loading it.
struct TIndexCase {
  const char* Name;
  std::vector<int> Stored;  // per panel A, B, C; NotStored leaves "Index" out
  std::vector<std::string> Order;
};

// Marks an index that is not written at all. It is the smallest int, so ordinary negative numbers
// such as -3 stay free to be stored as damaged values.
constexpr int NotStored = std::numeric_limits<int>::min();

// GoogleTest takes only letters, digits and underscores in these names, so the names of the cases
// have no spaces.
std::string IndexName(const ::testing::TestParamInfo<TIndexCase>& info) { return info.param.Name; }

// Takes the store and hook from the fixture and adds the case as parameter.
class DamagedIndexTest : public GenFormConfigTest, public ::testing::WithParamInterface<TIndexCase> {};

// Writes the indexes by hand rather than through a save, since a saved dock bar would not hold
// duplicates or gaps to load.
TEST_P(DamagedIndexTest, TheDockBarLoadsAllPanels) {
  const TIndexCase& c = GetParam();
  {
    auto store = Store();
    const char* names[] = {"TToolFormA", "TToolFormB", "TToolFormC"};
    for (size_t i = 0; i < 3; ++i) {
      const std::string key = Root() + "Tools\\" + names[i];
      // The key is made even when no index follows, so NoneStored tests a panel whose key exists
      // but lacks the value, not a panel without a key.
      store->CreateKey(key);
      if (c.Stored[i] != NotStored) store->WriteInteger(key, "Index", c.Stored[i]);
    }
  }
  // The panels are added as A, B, C in every case, so a different order after loading comes from
  // the stored indexes.
  test::TDockWindow window;
  window.DockBar->AddToolForm(ToolFormClassOf<test::TToolFormA>());
  window.DockBar->AddToolForm(ToolFormClassOf<test::TToolFormB>());
  window.DockBar->AddToolForm(ToolFormClassOf<test::TToolFormC>());
  auto store = Store();
  TConfigManager(store.get()).LoadDockBar(window.DockBar);
  std::vector<std::string> order;
  for (int i = 0; i < window.DockBar->GetToolPanelCount(); ++i)
    order.push_back(ToolFormClassName(*window.DockBar->GetToolPanel(i)).toStdString());
  EXPECT_EQ(order, c.Order);
}

// In Valid, A is stored at 2, B at 0 and C at 1, which gives B, C, A. With 0, 0, 5 the equal
// indexes keep the order of adding and the one beyond the end stays last, giving A, B, C. With -3,
// 0, 1 the negative index does not put A first: A follows the two panels with valid places.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedIndexTest,
    ::testing::Values(
        TIndexCase{"Valid", {2, 0, 1}, {"TToolFormB", "TToolFormC", "TToolFormA"}},
        TIndexCase{"DuplicateAndOutOfRange", {0, 0, 5}, {"TToolFormA", "TToolFormB", "TToolFormC"}},
        TIndexCase{"NoneStored", {NotStored, NotStored, NotStored}, {"TToolFormA", "TToolFormB", "TToolFormC"}},
        TIndexCase{"Negative", {-3, 0, 1}, {"TToolFormB", "TToolFormC", "TToolFormA"}}),
    IndexName);

// A left edge of 500 with a right edge of 100 describes a width below zero. The whole rectangle
// must then be dropped, not repaired, and the panel keeps the one it had.
TEST_F(GenFormConfigTest, AnInsideOutFloatingRectangleIsIgnored) {
  {
    auto store = Store();
    const std::string key = Root() + "Tools\\TToolFormA";
    store->WriteInteger(key, "FloatingLeft", 500);
    store->WriteInteger(key, "FloatingRight", 100);
    store->WriteInteger(key, "Height", -40);
  }
  test::TDockWindow window;
  TToolPanel* a = window.DockBar->AddToolForm(ToolFormClassOf<test::TToolFormA>());
  // Taken before loading, as the panel's own default is what must remain.
  const QRect before = a->FloatingRect();
  auto store = Store();
  TConfigManager(store.get()).LoadDockBar(window.DockBar);
  EXPECT_EQ(a->FloatingRect(), before);
  // The stored height of -40 must not reach the panel; it stays at least as high as the part it
  // needs besides its form.
  EXPECT_GE(a->height(), ToolPanelExtraHeight);
}

// Every stored number at an end of the int range: the form and the panel come back onto the monitor,
// and no rectangle arithmetic overflows.
struct TExtremeCase {
  const char* Name;
  int Value;
};

std::string ExtremeName(const ::testing::TestParamInfo<TExtremeCase>& info) { return info.param.Name; }

class ExtremeStoredValuesTest : public GenFormConfigTest, public ::testing::WithParamInterface<TExtremeCase> {};

// Loads one extreme number for every placement value, except that the floating rectangle spans the
// whole int range in both cases.
TEST_P(ExtremeStoredValuesTest, LoadOntoTheMonitor) {
  const int value = GetParam().Value;
  {
    auto store = Store();
    for (const char* name : {"Left", "Top", "Width", "Height"})
      store->WriteInteger(Root() + "Forms\\EditorForm", name, value);
    const std::string panel = Root() + "Tools\\TToolFormA";
    for (const char* name : {"Index", "Height", "Opacity"}) store->WriteInteger(panel, name, value);
    // The largest rectangle the range allows.
    for (const char* name : {"FloatingLeft", "FloatingTop"})
      store->WriteInteger(panel, name, std::numeric_limits<int>::min());
    // From the smallest int to the largest is a distance of 4294967295, which does not fit in an
    // int; a width worked out in plain int arithmetic would overflow here.
    for (const char* name : {"FloatingRight", "FloatingBottom"})
      store->WriteInteger(panel, name, std::numeric_limits<int>::max());
    store->WriteInteger(Root() + "Tools", "Width", value);
    store->WriteInteger(Root() + "Tools", "ScrollPos", value);
  }
  const QRect monitor = QGuiApplication::primaryScreen()->availableGeometry();
  QWidget form;
  // The object name selects the key below Forms, so it must match the name written above.
  form.setObjectName(QStringLiteral("EditorForm"));
  test::TDockWindow window;
  TToolPanel* a = window.DockBar->AddToolForm(ToolFormClassOf<test::TToolFormA>());
  auto store = Store();
  TConfigManager(store.get()).LoadFormPlacement(&form);
  TConfigManager(store.get()).LoadDockBar(window.DockBar);
  const QMargins frame = WindowFrameMargins(&form);
  // Both cases end at the same corner. The smallest position is pulled right and down to it; the
  // largest comes with the largest size, which fills the monitor once cut down and leaves no other
  // place. The frame lies outside geometry(), so the form's own area starts further in by the left
  // and top margins.
  EXPECT_EQ(form.geometry().topLeft(), monitor.topLeft() + QPoint(frame.left(), frame.top()));
  EXPECT_TRUE(monitor.contains(form.geometry().marginsAdded(frame))) << "the form with its frame fits the monitor";
  EXPECT_EQ(a->FloatingRect().topLeft(), monitor.topLeft());
  EXPECT_GE(a->ExpandedHeight(), ToolPanelExtraHeight);
  // Either limit is accepted in both cases: this checks that the value was brought to an end of
  // the range, not to which end.
  EXPECT_TRUE(a->Opacity() == MinToolOpacity || a->Opacity() == MaxToolOpacity);
  EXPECT_GE(window.DockBar->DockWidth(), window.DockBar->MinWidth());
}

INSTANTIATE_TEST_SUITE_P(Cases, ExtremeStoredValuesTest,
                         ::testing::Values(TExtremeCase{"Largest", std::numeric_limits<int>::max()},
                                           TExtremeCase{"Smallest", std::numeric_limits<int>::min()}),
                         ExtremeName);

// ---- form placements

TEST_F(GenFormConfigTest, AFormNeverStoredOpensCentredOnItsMonitor) {
  // With nothing stored the form keeps its size and is centred without counting a frame. On a
  // monitor of 1024 by 768 at 0,0 a form of 300 by 200 would open at 362,284.
  QWidget form;
  form.setObjectName(QStringLiteral("BrowseForm"));
  form.resize(300, 200);
  auto store = Store();
  TConfigManager(store.get()).LoadFormPlacement(&form);
  const QRect monitor = form.screen()->availableGeometry();
  EXPECT_EQ(form.geometry(), QRect(monitor.left() + (monitor.width() - 300) / 2,
                                   monitor.top() + (monitor.height() - 200) / 2, 300, 200));
}

TEST_F(GenFormConfigTest, ADialogNeverSizedNorStoredOpensAtItsSizeHint) {
  QWidget owner;
  QDialog dialog(&owner);
  dialog.setObjectName(QStringLiteral("PresetsForm"));
  // Nothing resizes the dialog, so its layout is the only source of a size.
  auto* layout = new QHBoxLayout(&dialog);
  layout->addWidget(new QListWidget(&dialog), 1);
  layout->addWidget(new QPushButton(QStringLiteral("&Add Current"), &dialog));
  auto store = Store();
  TConfigManager(store.get()).LoadFormPlacement(&dialog);
  EXPECT_EQ(dialog.size(), dialog.sizeHint()) << "not the default geometry widened to the minimum";
}

TEST_F(GenFormConfigTest, AFormComesBackWhereItWasAndASizeableOneWithItsSize) {
  QWidget form;
  form.setObjectName(QStringLiteral("EditorForm"));
  // A form without a fixed size stores its size along with its position.
  form.setGeometry(40, 50, 320, 240);
  {
    auto store = Store();
    TConfigManager(store.get()).SaveFormPlacement(&form);
    EXPECT_EQ(store->ReadInteger(Root() + "Forms\\EditorForm", "Width"), 320);
    EXPECT_EQ(store->ReadInteger(Root() + "Forms\\EditorForm", "Maximized"), 0);
  }
  QWidget again;
  again.setObjectName(QStringLiteral("EditorForm"));
  // Deliberately another size than the saved one, so 320 by 240 can only come from the store.
  again.resize(100, 100);
  auto store = Store();
  TConfigManager(store.get()).LoadFormPlacement(&again);
  EXPECT_EQ(again.geometry(), QRect(40, 50, 320, 240));
  EXPECT_FALSE(again.isVisible()) << "loading does not show a hidden form";
}

TEST_F(GenFormConfigTest, AFixedDialogKeepsItsSizeAndStoresOnlyItsPosition) {
  QDialog dialog;
  dialog.setObjectName(QStringLiteral("AboutForm"));
  // Equal minimum and maximum sizes make the dialog one that cannot be resized, and a size is then
  // not worth storing.
  dialog.setFixedSize(250, 150);
  dialog.move(60, 70);
  auto store = Store();
  TConfigManager(store.get()).SaveFormPlacement(&dialog);
  const std::string key = Root() + "Forms\\AboutForm";
  std::vector<std::string> names = store->GetValueNames(key);
  // Sorted so that the comparison does not depend on the order in which the store lists its
  // values.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Left", "Top"}));
  // A width planted by hand, as the save wrote none; loading must not apply it to a fixed dialog.
  store->WriteInteger(key, "Width", 900);
  TConfigManager(store.get()).LoadFormPlacement(&dialog);
  EXPECT_EQ(dialog.size(), QSize(250, 150));
}

TEST_F(GenFormConfigTest, AFormSavedOnAMonitorThatIsGoneComesBackOnTheNearestOne) {
  const QRect monitor = QGuiApplication::primaryScreen()->availableGeometry();
  {
    auto store = Store();
    const std::string key = Root() + "Forms\\ToolsForm";
    // Saved on a second monitor right of this one.
    store->WriteInteger(key, "Left", monitor.right() + 400);
    store->WriteInteger(key, "Top", monitor.top() + 100);
    store->WriteInteger(key, "Width", 300);
    store->WriteInteger(key, "Height", 200);
  }
  QWidget form;
  form.setObjectName(QStringLiteral("ToolsForm"));
  auto store = Store();
  TConfigManager(store.get()).LoadFormPlacement(&form);
  const QMargins frame = WindowFrameMargins(&form);
  // The form is moved left just far enough for its right frame edge to fit, while its top stays as
  // stored. On a monitor 1024 wide at 0 with a right margin of 4, the stored left of 1423 becomes
  // 1024 - 300 - 4 = 720. The width is used because QRect::right() is one less than left plus
  // width.
  EXPECT_EQ(form.geometry(),
            QRect(monitor.left() + monitor.width() - 300 - frame.right(), monitor.top() + 100, 300, 200));
}

TEST_F(GenFormConfigTest, AFormStoredOnALargerMonitorComesBackWholeWithItsFrame) {
  const QRect monitor = QGuiApplication::primaryScreen()->availableGeometry();
  {
    auto store = Store();
    const std::string key = Root() + "Forms\\EditForm";
    store->WriteInteger(key, "Left", monitor.left() + 200);
    store->WriteInteger(key, "Top", monitor.top() + 100);
    store->WriteInteger(key, "Width", monitor.width() + 400);
    store->WriteInteger(key, "Height", monitor.height() + 300);
  }
  QWidget form;
  form.setObjectName(QStringLiteral("EditForm"));
  auto store = Store();
  TConfigManager(store.get()).LoadFormPlacement(&form);
  const QMargins frame = WindowFrameMargins(&form);
  EXPECT_GT(frame.top(), 0) << "before any window is framed, a title bar is reckoned with";
  // Position and size both give way here: form and frame together must cover the monitor exactly.
  // With margins of 4, 24, 4 and 4 on a monitor of 1024 by 768, the form itself would be 1016 by
  // 740.
  EXPECT_EQ(form.geometry().marginsAdded(frame), monitor) << "made as large as the monitor, caption included";
}

// ---- windows as they show

struct TShowCase {
  // Describes a window by its flags and state, and says whether the fitter is expected to move or
  // shrink it.
  const char* Name;
  Qt::WindowFlags Flags;
  Qt::WindowStates State;
  bool Fitted;
};

std::string ShowName(const ::testing::TestParamInfo<TShowCase>& info) { return info.param.Name; }

class WindowFitterTest : public GenFormConfigTest, public ::testing::WithParamInterface<TShowCase> {
protected:
  // The fixture's own set-up runs first, as it provides the application object.
  void SetUp() override {
    GenFormConfigTest::SetUp();
    InstallWindowFitter();
  }
};

// Shows a window whose geometry cannot fit. Fitted windows must lie on the monitor with their
// frame, and the others must be left alone.
TEST_P(WindowFitterTest, AWindowTooLargeOrOutsideOpensWhollyOnTheScreen) {
  const TShowCase& c = GetParam();
  const QRect monitor = QGuiApplication::primaryScreen()->availableGeometry();
  QWidget window(nullptr, c.Flags);
  // Sized for a screen twice as large, and half off it to the right.
  const QRect asked(monitor.center().x(), monitor.top() + 40, monitor.width() * 2 - 100, monitor.height() + 200);
  window.setGeometry(asked);
  // Set before show(), so that a maximized or full-screen window is already in that state when it
  // first appears.
  window.setWindowState(c.State);
  window.show();
  if (c.Fitted) {
    EXPECT_TRUE(monitor.contains(window.geometry().marginsAdded(WindowFrameMargins(&window))))
        << "shown at " << window.geometry().x() << "," << window.geometry().y() << " "
        << window.geometry().width() << "x" << window.geometry().height();
  } else if (!c.State) {
    // Checked only for windows without a state, since a maximized or full-screen window does not
    // keep the geometry it asked for.
    EXPECT_EQ(window.geometry(), asked) << "left where it was put";
  }
  EXPECT_TRUE(window.isVisible());
}

// The drag feedback window has to follow the cursor past the screen's edge, so its combination of
// flags exempts it; a tool window that is merely frameless is still fitted.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowFitterTest,
    ::testing::Values(TShowCase{"Window", Qt::Window, Qt::WindowNoState, true},
                      TShowCase{"Dialog", Qt::Dialog, Qt::WindowNoState, true},
                      TShowCase{"FramelessToolWindow", Qt::Tool | Qt::FramelessWindowHint, Qt::WindowNoState, true},
                      TShowCase{"DragFeedbackFollowsTheCursor",
                                Qt::Tool | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
                                    Qt::WindowTransparentForInput,
                                Qt::WindowNoState, false},
                      TShowCase{"Maximized", Qt::Window, Qt::WindowMaximized, false},
                      TShowCase{"FullScreen", Qt::Window, Qt::WindowFullScreen, false}),
    ShowName);

// The owner is placed away from the monitor's corner, so a dialog left at the corner cannot pass
// for a centred one.
TEST_F(GenFormConfigTest, ADialogNobodyPlacedOpensCentredOverItsWindowNotInTheScreensCorner) {
  InstallWindowFitter();
  const QRect monitor = QGuiApplication::primaryScreen()->availableGeometry();
  QWidget owner;
  owner.setGeometry(monitor.left() + 200, monitor.top() + 150, 600, 400);
  owner.show();
  // As a file, input or print dialog opens: a parent, a size from its layout, no position.
  QDialog dialog(&owner);
  auto* layout = new QHBoxLayout(&dialog);
  layout->addWidget(new QPushButton(QStringLiteral("&Go"), &dialog));
  dialog.resize(240, 120);
  dialog.show();
  // With the monitor at 0,0 the owner's centre is 499,349. A dialog left in the corner would have
  // its centre at 119,59, an offset of 380 + 290 = 670, far over the 40 allowed for frames and
  // rounding.
  const QPoint offset = dialog.geometry().center() - owner.geometry().center();
  EXPECT_LE(offset.manhattanLength(), 40) << "shown at " << dialog.geometry().x() << "," << dialog.geometry().y();
  EXPECT_TRUE(monitor.contains(dialog.geometry()));
}

TEST_F(GenFormConfigTest, ADocumentWindowOpensWhollyInsideTheDocumentArea) {
  InstallWindowFitter();
  QMdiArea area;
  area.resize(600, 400);
  area.show();
  // Document windows are children of the viewport, so their geometry is relative to it and can be
  // compared with its rect() directly.
  const QRect viewport = area.viewport()->rect();
  struct TCase {
    const char* Name;
    QRect Asked;
  };
  const TCase cases[] = {
      {"past the right edge", QRect(viewport.width() - 100, 20, 300, 200)},
      {"wider and taller than the area", QRect(30, 30, viewport.width() + 125, viewport.height() + 80)},
      {"above and left of the area", QRect(-50, -40, 200, 150)},
  };
  for (const TCase& c : cases) {
    auto* document = new QMdiSubWindow;
    document->setWidget(new QWidget);
    // Set before the window joins the area, so that the place asked for is already known when it
    // is shown.
    document->setGeometry(c.Asked);
    area.addSubWindow(document);
    document->show();
    EXPECT_TRUE(viewport.contains(document->geometry()))
        << c.Name << ": at " << document->geometry().x() << "," << document->geometry().y() << " "
        << document->geometry().width() << "x" << document->geometry().height();
    // Deleting the window also takes it out of the area, so each case starts with an empty one.
    delete document;
  }
}

// A form with settings of its own: they load first and save last.
class TSettingsForm : public QWidget, public IFormSettings {
public:
  int Column = 80;
  // Serves both directions: on saving, the value passed in is written; on loading, the returned
  // value replaces the member.
  void SerializeSettings(TStructuredSerializer& serializer) override {
    Column = serializer.SerializeIntegerValue("Column", Column, 80);
  }
};

TEST_F(GenFormConfigTest, AFormsOwnSettingsTravelWithItsPlacement) {
  TSettingsForm form;
  form.setObjectName(QStringLiteral("RenderForm"));
  form.Column = 133;
  auto store = Store();
  TConfigManager(store.get()).SaveFormPlacement(&form);
  EXPECT_EQ(store->ReadInteger(Root() + "Forms\\RenderForm", "Column"), 133);
  // Starts with a column of 80, so the 133 expected below must have been loaded.
  TSettingsForm again;
  again.setObjectName(QStringLiteral("RenderForm"));
  TConfigManager(store.get()).LoadFormPlacement(&again);
  EXPECT_EQ(again.Column, 133);
}

}  // namespace
}  // namespace zv

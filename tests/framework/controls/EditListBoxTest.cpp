/*
 * Drives an editable list with toggle buttons in a left gutter by sending it mouse, key and drag
 * events, then checks its state, callbacks and painted pixels. The list asks its owner for button
 * states and reports changes back, so the fixture plays the owner and keeps them in a table.
 * Dragging is tested in two halves: starting a drag from an item, and hovering or dropping a drag
 * object made by the test. Positions are computed from the item and button rectangles, so the
 * events land on the intended row.
 */
#include "framework/controls/EditListBox.h"

#include <gtest/gtest.h>

#include <QDragMoveEvent>
#include <QTest>

#include "tests/framework/controls/ControlTestSupport.h"

namespace zv {
namespace {

class EditListBoxTest : public testing::Test {
protected:
  void SetUp() override {
    List = new TEditListBox(&Window);
    List->setGeometry(0, 0, 300, 200);
    for (const char* name : {"Background", "Julia", "Mandelbrot", "Overlay", "Glow"}) List->addItem(name);
    List->SetButtonCount(2);
    // The table is indexed by button first, then by item. Button 0 starts on for all five items
    // and button 1 off, which gives the toggle tests a known state to change.
    List->OnButtonGet = [this](int item, int button, int&, bool& enabled) { enabled = On[button][item]; };
    List->OnButtonSet = [this](int item, int button, bool enabled) { On[button][item] = enabled; };
    List->show();
    List->setFocus();
  }
  // The default x of 100 lies right of the 45-pixel gutter, so a press there hits the item and not
  // a toggle. dy counts down from the item's top edge.
  QPoint ItemPoint(int row, int x = 100, int dy = 12) const {
    return QPoint(x, List->visualItemRect(List->item(row)).top() + dy);
  }
  QPoint ButtonPoint(int row, int button) const { return List->ButtonRect(row, button).center(); }
  void Click(int row) { QTest::mouseClick(List->viewport(), Qt::LeftButton, Qt::NoModifier, ItemPoint(row)); }
  std::vector<bool> Column(int button) const { return On[button]; }

  test::TTestWindow Window;
  TEditListBox* List = nullptr;
  std::vector<bool> On[2] = {std::vector<bool>(5, true), std::vector<bool>(5, false)};
};

TEST_F(EditListBoxTest, ButtonCountSizesTheGutter) { EXPECT_EQ(List->Gutter(), 45); }

TEST_F(EditListBoxTest, ASlowSecondClickStartsEditingAndADoubleClickDoesNot) {
  Click(1);
  ASSERT_EQ(List->currentRow(), 1);
  Click(1);
  EXPECT_FALSE(List->IsEditing()) << "editing waits for the double-click time";
  // The edit starts from the event loop some time after the click, so the test has to keep events
  // running until it does.
  EXPECT_TRUE(QTest::qWaitFor([&] { return List->IsEditing(); }));
  EXPECT_EQ(List->Editor()->text(), "Julia");
  // The whole name is selected, so typing replaces it.
  EXPECT_EQ(List->Editor()->selectedText(), "Julia");
  // Ends the first edit, so that the double click below starts with no editor open.
  QTest::keyClick(List->Editor(), Qt::Key_Escape);

  QTest::mouseDClick(List->viewport(), Qt::LeftButton, Qt::NoModifier, ItemPoint(1));
  // Waits past the double-click time: an edit still pending from the first click of the pair would
  // have started by then.
  QTest::qWait(QApplication::doubleClickInterval() + 100);
  EXPECT_FALSE(List->IsEditing());
}

TEST_F(EditListBoxTest, AFirstClickOnAnUnselectedItemDoesNotEdit) {
  Click(2);
  QTest::qWait(QApplication::doubleClickInterval() + 100);
  EXPECT_FALSE(List->IsEditing());
}

// Typed replaces the selected name before Key is pressed; Expected is the item's text afterwards.
// An empty Typed means that the name is erased.
struct TEditKeyCase {
  const char* Name;
  Qt::Key Key;
  const char* Typed;
  const char* Expected;
};

class EditListBoxKeyTest : public EditListBoxTest, public testing::WithParamInterface<TEditKeyCase> {};

TEST_P(EditListBoxKeyTest, EndsTheEditByItsKey) {
  const TEditKeyCase& c = GetParam();
  List->setCurrentRow(3);
  QTest::keyClick(List, Qt::Key_F2);
  ASSERT_TRUE(List->IsEditing());
  List->Editor()->selectAll();
  QTest::keyClicks(List->Editor(), c.Typed);
  // Typing an empty string sends no key at all, so the selected text is removed with Delete.
  // Otherwise the case would commit the old name unchanged and prove nothing.
  if (std::string(c.Typed).empty()) QTest::keyClick(List->Editor(), Qt::Key_Delete);
  QTest::keyClick(List->Editor(), c.Key);
  EXPECT_FALSE(List->IsEditing());
  EXPECT_FALSE(List->Editor()->isVisible());
  EXPECT_EQ(List->item(3)->text().toStdString(), c.Expected);
  EXPECT_EQ(List->currentRow(), 3);
  EXPECT_TRUE(List->item(3)->isSelected());
}

INSTANTIATE_TEST_SUITE_P(Keys, EditListBoxKeyTest,
                         testing::Values(TEditKeyCase{"EnterCommits", Qt::Key_Return, "Spiral", "Spiral"},
                                         TEditKeyCase{"TabCommits", Qt::Key_Tab, "Spiral", "Spiral"},
                                         TEditKeyCase{"EscapeCancels", Qt::Key_Escape, "Spiral", "Overlay"},
                                         TEditKeyCase{"EmptyNameKeepsTheOld", Qt::Key_Return, "", "Overlay"}),
                         [](const testing::TestParamInfo<TEditKeyCase>& info) { return std::string(info.param.Name); });

TEST_F(EditListBoxTest, OwnerMayRefuseOrChangeTheName) {
  List->setCurrentRow(0);
  // The handler decides before the editor opens. Item 0 is "Background", so allow becomes false
  // and BeginEdit has no effect.
  List->OnEditing = [](QString& text, bool& allow) { allow = text != "Background"; };
  List->BeginEdit();
  EXPECT_FALSE(List->IsEditing());
  List->OnEditing = nullptr;
  // The handler gets the new name by reference before it is stored, so "  Sky  " ends up in the
  // item as "Sky".
  List->OnEdited = [](QString& text) { text = text.trimmed(); };
  List->BeginEdit();
  List->Editor()->setText("  Sky  ");
  QTest::keyClick(List->Editor(), Qt::Key_Enter);
  EXPECT_EQ(List->item(0)->text(), "Sky");
}

TEST_F(EditListBoxTest, LeavingTheEditorCommits) {
  auto* other = new QLineEdit(&Window);
  other->show();
  List->setCurrentRow(4);
  List->BeginEdit();
  List->Editor()->setText("Halo");
  // Moving the focus is what ends the edit here; no key is sent to the editor. The other control
  // is shown first because a hidden widget cannot take the focus.
  other->setFocus();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !List->IsEditing(); }));
  EXPECT_EQ(List->item(4)->text(), "Halo");
}

TEST_F(EditListBoxTest, EditorWidthFollowsTheTextWithinTheList) {
  List->setCurrentRow(1);
  List->BeginEdit();
  List->Editor()->setText("");
  // An empty text does not shrink the editor to nothing: 48 pixels is the least width.
  EXPECT_EQ(List->Editor()->width(), 48);
  List->Editor()->setText(QString(200, 'W'));
  // 200 wide letters would run far past the list, so the editor is cut to end 2 pixels before the
  // viewport's right edge.
  EXPECT_EQ(List->Editor()->x() + List->Editor()->width(), List->viewport()->width() - 2);
  List->HideEditor();
}

TEST_F(EditListBoxTest, PressingAToggleLeavesTheSelectionAndTogglesIt) {
  List->setCurrentRow(2);
  // The press is on row 0 while row 2 is current. Only button 1 of row 0 may change; the selection
  // stays where it was.
  QTest::mouseClick(List->viewport(), Qt::LeftButton, Qt::NoModifier, ButtonPoint(0, 1));
  EXPECT_EQ(List->currentRow(), 2);
  EXPECT_EQ(List->selectedItems().size(), 1);
  EXPECT_TRUE(List->item(2)->isSelected());
  EXPECT_EQ(Column(1), (std::vector<bool>{true, false, false, false, false}));
}

TEST_F(EditListBoxTest, ShiftClickLeavesOnlyThisButtonOnThenAllAgain) {
  int updates = 0;
  List->OnButtonBeginUpdate = [&] { ++updates; };
  QTest::mouseClick(List->viewport(), Qt::LeftButton, Qt::ShiftModifier, ButtonPoint(2, 0));
  EXPECT_EQ(Column(0), (std::vector<bool>{false, false, true, false, false}));
  // Row 2 is now the only one on, so the same click turns the whole column on again.
  QTest::mouseClick(List->viewport(), Qt::LeftButton, Qt::ShiftModifier, ButtonPoint(2, 0));
  EXPECT_EQ(Column(0), (std::vector<bool>(5, true)));
  // One notice for each click, however many buttons it changed.
  EXPECT_EQ(updates, 2);
}

TEST_F(EditListBoxTest, DraggingAcrossTogglesGivesThemThePressedState) {
  // Row 0 goes from off to on, and that new state is what the drag hands to the other rows. It is
  // not a toggle for each row.
  QTest::mousePress(List->viewport(), Qt::LeftButton, Qt::NoModifier, ButtonPoint(0, 1));
  for (int row = 1; row <= 4; ++row) {
    // A move event names no causing button; the held left button is passed in the button state,
    // which marks the move as part of a drag.
    QMouseEvent move(QEvent::MouseMove, ButtonPoint(row, 1), List->viewport()->mapToGlobal(ButtonPoint(row, 1)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(List->viewport(), &move);
  }
  QTest::mouseRelease(List->viewport(), Qt::LeftButton, Qt::NoModifier, ButtonPoint(4, 1));
  EXPECT_EQ(Column(1), (std::vector<bool>(5, true)));
  EXPECT_TRUE(List->selectedItems().isEmpty());
}

// A press on an item selects it, and moving on from there drags it: also when nothing was selected
// before, as in a list just filled, and with the item already selected. A press that the list's owner
// refuses drags nothing.
TEST_F(EditListBoxTest, PressingAnItemAndMovingDragsIt) {
  // SelectedBefore is the row made current before the press, or -1 for none. Starts is the number
  // of times OnStartDrag must be called.
  struct Case {
    const char* Name;
    int SelectedBefore;
    bool Refused;
    int Starts;
  };
  for (const Case& c : {Case{"nothing selected", -1, false, 1}, Case{"the item selected", 2, false, 1},
                        Case{"another item selected", 0, false, 1}, Case{"refused", -1, true, 0}}) {
    SCOPED_TRACE(c.Name);
    // All cases run on the same list, so each pass first clears the selection left by the one
    // before and then installs handlers for its own case.
    List->clearSelection();
    if (c.SelectedBefore >= 0) List->setCurrentRow(c.SelectedBefore);
    List->OnMouseAllow = [&](Qt::KeyboardModifiers, int, int, bool& allowed) { allowed = !c.Refused; };
    int starts = 0;
    List->OnStartDrag = [&](TAdvDragObject*&) { ++starts; };
    QTest::mousePress(List->viewport(), Qt::LeftButton, Qt::NoModifier, ItemPoint(2));
    // Twice the start distance is clearly beyond the threshold at which Qt counts a move as a
    // drag.
    const QPoint away = ItemPoint(2) + QPoint(0, 2 * QApplication::startDragDistance());
    QMouseEvent move(QEvent::MouseMove, away, List->viewport()->mapToGlobal(away), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(List->viewport(), &move);
    QTest::mouseRelease(List->viewport(), Qt::LeftButton, Qt::NoModifier, away);
    EXPECT_EQ(starts, c.Starts);
  }
}

// Drags the program's drag object over the list at a viewport point; returns whether it was taken.
bool DragOver(TEditListBox* list, const QPoint& at) {
  // Static, so that it outlives the events sent here and repeated calls drag the same object.
  static TEditListDragObject object(nullptr);
  TAdvDragMimeData data(&object);
  // An enter comes before the move, as in a real drag. No leave or drop follows, so the marker is
  // still there for the caller to check.
  QDragEnterEvent enter(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(list->viewport(), &enter);
  QDragMoveEvent move(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(list->viewport(), &move);
  return move.isAccepted();
}

// Dy is the distance of the drag point below the item's top. The cases use 2, 8, 14 and 20, six
// pixels apart, to put one point in each quarter.
struct TQuarterCase {
  const char* Name;
  int Dy;
  TEditListPart Part;
};

class EditListBoxDropTest : public EditListBoxTest, public testing::WithParamInterface<TQuarterCase> {};

TEST_P(EditListBoxDropTest, QuartersOfAnItemGiveTheParts) {
  // The handler accepts but leaves the part as it was given, so the marker shows the list's own
  // choice.
  List->OnAdvancedDrag = [](QObject*, int, TEditListPart&, bool, bool& accept) { accept = true; };
  ASSERT_TRUE(DragOver(List, ItemPoint(2, 100, GetParam().Dy)));
  EXPECT_EQ(List->MarkerIndex(), 2);
  EXPECT_EQ(List->MarkerPart(), GetParam().Part);
}

INSTANTIATE_TEST_SUITE_P(Quarters, EditListBoxDropTest,
                         testing::Values(TQuarterCase{"FirstQuarterTop", 2, lpTop},
                                         TQuarterCase{"SecondQuarterCentreTop", 8, lpCenterTop},
                                         TQuarterCase{"ThirdQuarterCentreBottom", 14, lpCenterBottom},
                                         TQuarterCase{"LastQuarterBottom", 20, lpBottom}),
                         [](const testing::TestParamInfo<TQuarterCase>& info) { return std::string(info.param.Name); });

TEST_F(EditListBoxTest, MarkersAreALineBelowOrAFrameAround) {
  List->OnAdvancedDrag = [](QObject*, int, TEditListPart&, bool, bool& accept) { accept = true; };
  const QColor ink = List->palette().color(QPalette::Text);
  const int top = List->visualItemRect(List->item(1)).top();
  // An offset of 21 is in the last quarter, so the mark is a line in the item's two bottom pixel
  // rows, 22 and 23, and the middle stays free.
  ASSERT_TRUE(DragOver(List, ItemPoint(1, 100, 21)));
  QImage shot = List->viewport()->grab().toImage();
  EXPECT_EQ(shot.pixelColor(200, top + 23), ink);
  EXPECT_EQ(shot.pixelColor(200, top + 22), ink);
  EXPECT_NE(shot.pixelColor(200, top + 12), ink);
  // An offset of 10 falls in the second quarter, a centre part, which is marked by a frame.
  ASSERT_TRUE(DragOver(List, ItemPoint(1, 100, 10)));
  shot = List->viewport()->grab().toImage();
  // A 2-pixel frame around the text area: its left side at the gutter.
  EXPECT_NE(shot.pixelColor(200, top + 23), shot.pixelColor(200, top + 12));
  EXPECT_TRUE(shot.pixelColor(List->Gutter(), top + 12) == ink || shot.pixelColor(List->Gutter() + 1, top + 12) == ink);
}

TEST_F(EditListBoxTest, AutoPartFollowsTheDirectionOfTheMove) {
  // Only the plain drag handler is set. It is given no part to choose, so the list derives the
  // side from the pressed item.
  List->OnDragOver = [](QObject*, const QPoint&, TDragState, bool& accept) { accept = true; };
  // No pressed item: above.
  ASSERT_TRUE(DragOver(List, ItemPoint(3)));
  EXPECT_EQ(List->MarkerPart(), lpTop);
  // Pressed on item 2: moving down marks below, moving up marks above.
  List->setCurrentRow(2);
  // The button stays down during both drags, so item 2 remains the pressed one: 4 is after it and
  // marks below, 0 is before it and marks above.
  QTest::mousePress(List->viewport(), Qt::LeftButton, Qt::NoModifier, ItemPoint(2));
  ASSERT_TRUE(DragOver(List, ItemPoint(4)));
  EXPECT_EQ(List->MarkerIndex(), 4);
  EXPECT_EQ(List->MarkerPart(), lpBottom);
  ASSERT_TRUE(DragOver(List, ItemPoint(0)));
  EXPECT_EQ(List->MarkerPart(), lpTop);
  QTest::mouseRelease(List->viewport(), Qt::LeftButton, Qt::NoModifier, ItemPoint(2));
}

TEST_F(EditListBoxTest, RefusedDragRemovesTheMarkerAndADropReportsThePlace) {
  bool accept = true;
  // Starts at -2 because -1 is the list's own value for no item; an unchanged -2 would show that
  // no drop was reported.
  int droppedOn = -2;
  TEditListPart droppedPart = lpAuto;
  List->OnAdvancedDrag = [&](QObject*, int item, TEditListPart& part, bool dropped, bool& accepted) {
    accepted = accept;
    if (dropped) {
      droppedOn = item;
      droppedPart = part;
    }
  };
  ASSERT_TRUE(DragOver(List, ItemPoint(1)));
  accept = false;
  EXPECT_FALSE(DragOver(List, ItemPoint(1)));
  EXPECT_EQ(List->MarkerIndex(), -1);
  // The point lies below the five items. A refused drag there comes first, so the marker checked
  // afterwards comes from the accepted one.
  ASSERT_FALSE(DragOver(List, QPoint(100, 190)));
  accept = true;
  EXPECT_TRUE(DragOver(List, QPoint(100, 190)));
  EXPECT_EQ(List->MarkerIndex(), 5) << "after the last item";

  TEditListDragObject object(nullptr);
  TAdvDragMimeData data(&object);
  // The drop carries its own position, item 3 in its last quarter, and that place must be reported
  // instead of the earlier marker after the last item.
  QDropEvent drop(ItemPoint(3, 100, 20), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(List->viewport(), &drop);
  EXPECT_EQ(droppedOn, 3);
  EXPECT_EQ(droppedPart, lpBottom);
  EXPECT_EQ(List->MarkerIndex(), -1);
}

// The centre parts map to the edge on their own side, and lpAuto counts as below.
TEST(EditListPartTest, EdgesAndCentres) {
  EXPECT_EQ(EdgeEditListPart(lpCenterTop), lpTop);
  EXPECT_EQ(EdgeEditListPart(lpCenterBottom), lpBottom);
  EXPECT_EQ(EdgeEditListPart(lpAuto), lpBottom);
  EXPECT_TRUE(IsCenterEditListPart(lpCenterBottom));
  EXPECT_FALSE(IsCenterEditListPart(lpTop));
}

}  // namespace
}  // namespace zv

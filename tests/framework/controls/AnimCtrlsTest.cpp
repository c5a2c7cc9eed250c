/*
 * Binds real animation-aware controls to test subjects and follows the traffic both ways: what a
 * control shows of its subject, and what it sends back after keys, clicks or menu commands. The
 * scalar tests use TFloatSubject, which wraps an animated value of a real document; the colour
 * tests use TColorSubject, which only stores a colour and notes the calls it gets. A subject
 * changed behind a control's back is shown after the subject is set again or the display
 * refreshed, so many tests bind repeatedly. The eyedropper bar and the popup menu handler are
 * reached through global functions and serve whichever control they were last given.
 */
#include "framework/controls/AnimCtrls.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QMenu>
#include <QTest>
#include <QToolButton>

#include "tests/foundation/anim/AnimTestSupport.h"
#include "tests/framework/controls/AnimSubjectSupport.h"
#include "tests/framework/controls/ControlTestSupport.h"

namespace zv {
namespace {

using test::TFloatSubject;

class AnimCtrlsTest : public testing::Test {
protected:
  void SetUp() override {
    Document.Controller.SetFrameCount(100);
    Subject = TIntfRef<TFloatSubject>(new TFloatSubject(Document.Controller, Document.OwnerIntf(), "2.5"));
    Edit = new TAnimationEdit(&Window);
    Edit->setGeometry(40, 20, 120, 22);
    Other = new TAdvEdit(&Window);
    Other->setGeometry(40, 80, 120, 22);
    Edit->show();
    Other->show();
    // The subject reports eyedropper and explore modes to this control. A test that uses another
    // control for them must redirect the pointer.
    Subject->Control = Edit;
  }
  // Called again after a change of frame or mode, it makes the edit read the subject's state anew.
  void Bind() { Edit->SetSubject(TIntfRef<IAnimationScalarSubject>(Subject.Get())); }
  void CtrlShift(QWidget* control, Qt::Key key) {
    QTest::keyClick(control, key, Qt::ControlModifier | Qt::ShiftModifier);
  }

  test::TAnimationDocument Document;
  TIntfRef<TFloatSubject> Subject;
  // The edit holds the subject, whose keys report to the document's controller when they go: the
  // window goes first.
  test::TTestWindow Window;
  TAnimationEdit* Edit = nullptr;
  TAdvEdit* Other = nullptr;
};

TEST_F(AnimCtrlsTest, IndicatorShowsNoneAnimatedKeyAndAnimationMode) {
  Bind();
  TAnimationIndicator* indicator = Edit->Indicator();
  EXPECT_EQ(indicator->KeyState(), 0);
  EXPECT_FALSE(indicator->Animating());
  Subject->SetKeyFrame(true);  // a key at frame 1
  Edit->SetSubject(TIntfRef<IAnimationScalarSubject>(Subject.Get()));
  EXPECT_EQ(indicator->KeyState(), 2);
  // Away from the key at frame 1 the value is still animated but has no key here, so the state
  // drops from 2 to 1.
  Document.Controller.SetCurrentFrame(10);
  Bind();
  EXPECT_EQ(indicator->KeyState(), 1);
  Document.Controller.SetAnimationMode(true);
  Bind();
  EXPECT_TRUE(indicator->Animating());
  Edit->SetSubject({});
  EXPECT_EQ(indicator->KeyState(), 0);
  EXPECT_FALSE(indicator->Animating());
  EXPECT_EQ(Edit->text(), "");
}

TEST_F(AnimCtrlsTest, IndicatorSitsBesideTheControl) {
  Bind();
  const QRect bounds = Edit->geometry();
  // The indicator is 7 by 9 pixels and keeps 3 pixels of space by default. For the edit at (40,
  // 20), 120 by 22, that gives x 40 - 7 - 3 = 30 and y 20 + 13 / 2 = 26.
  EXPECT_EQ(Edit->Indicator()->geometry(), QRect(bounds.x() - 7 - 3, bounds.y() + (bounds.height() - 9) / 2, 7, 9));
  Edit->SetIndicatorPosition(ipRight);
  Edit->SetIndicatorSpacing(5);
  EXPECT_EQ(Edit->Indicator()->x(), bounds.x() + bounds.width() + 5);
  Edit->move(60, 30);
  EXPECT_EQ(Edit->Indicator()->x(), 60 + bounds.width() + 5);
  // It is a sibling of the edit and not its child, so it does not move along by itself and has to
  // be placed again after the move.
  EXPECT_EQ(Edit->Indicator()->parentWidget(), &Window);
}

TEST_F(AnimCtrlsTest, CtrlShiftKTogglesTheKeyAndTheIndicatorFollows) {
  Bind();
  Document.Controller.SetCurrentFrame(5);
  // A key at another frame makes the value animated without a key at frame 5, which is state 1. It
  // is also why removing the key at frame 5 later leads back to 1 and not to 0.
  Subject->Value().AddKey(20);
  Bind();
  Edit->setFocus();
  ASSERT_EQ(Edit->Indicator()->KeyState(), 1);
  CtrlShift(Edit, Qt::Key_K);
  EXPECT_TRUE(Subject->IsKeyFrame());
  EXPECT_EQ(Edit->Indicator()->KeyState(), 2);
  CtrlShift(Edit, Qt::Key_K);
  EXPECT_FALSE(Subject->IsKeyFrame());
  EXPECT_EQ(Edit->Indicator()->KeyState(), 1);
  CtrlShift(Edit, Qt::Key_Q);  // other Ctrl+Shift characters type nothing
  EXPECT_EQ(Edit->text(), QString::fromStdString(Subject->GetText()));
}

TEST_F(AnimCtrlsTest, DifferingValuesShowOnlyWhileFocused) {
  // Stands for a selection whose members have different values: the edit stays blank until the
  // user goes into it.
  Subject->Differ = true;
  Bind();
  EXPECT_EQ(Edit->text(), "");
  Edit->setFocus();
  EXPECT_EQ(Edit->text(), "2.5");
  Other->setFocus();
  EXPECT_EQ(Edit->text(), "");
}

TEST_F(AnimCtrlsTest, TypedInputGoesToTheSubjectAndInvalidTextIsRefused) {
  Bind();
  Edit->setFocus();
  Edit->selectAll();
  QTest::keyClicks(Edit, "3.75");
  QTest::keyClick(Edit, Qt::Key_Return);
  // One entry for the whole input: the text is sent on Return, not with each character.
  EXPECT_EQ(Subject->Sent, (std::vector<std::string>{"3.75"}));
  EXPECT_EQ(Subject->GetText(), "3.75");
  Edit->selectAll();
  QTest::keyClicks(Edit, "abc");
  // The subject's IsValidText accepts only digits and the characters minus, point and e, so this
  // text is refused and the value stays.
  QTest::keyClick(Edit, Qt::Key_Return);
  EXPECT_EQ(Subject->GetText(), "3.75");
}

TEST_F(AnimCtrlsTest, EyedropBarAppearsUnderTheFocusedEditAndGoesWithTheFocus) {
  Bind();
  Edit->setFocus();
  TEyedropBar& bar = EyedropBar();
  // The bar does not have to appear at once, so the test waits with the event loop running.
  ASSERT_TRUE(QTest::qWaitFor([&] { return bar.isVisible(); }, 2000));
  EXPECT_EQ(bar.Control(), Edit);
  const QPoint corner = Edit->mapToGlobal(QPoint(Edit->width(), Edit->height()));
  // QRect::topRight lies on the last pixel inside the rectangle, while the corner is the point
  // just past the edit's last pixel, hence the one pixel added. The bar hangs below the edit with
  // their right edges in line.
  EXPECT_EQ(bar.geometry().topRight() + QPoint(1, 0), corner);
  Other->setFocus();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !bar.isVisible(); }, 1000));
  EXPECT_EQ(bar.Control(), nullptr);
}

TEST_F(AnimCtrlsTest, EyedropperAndExploreShowAStopButtonThatEndsTheMode) {
  Bind();
  Edit->setFocus();
  CtrlShift(Edit, Qt::Key_E);
  EXPECT_EQ(Edit->GetEyedropState(), esEyedropper);
  ASSERT_NE(Edit->StopPanel(), nullptr);
  EXPECT_EQ(Edit->StopPanel()->toolTip(), "Stop Eyedropping");
  EXPECT_EQ(Edit->StopPanel()->width(), Edit->StopPanel()->height());
  // Changes straight from one mode to the other, without a stop in between; the panel stays and
  // gets a new hint.
  CtrlShift(Edit, Qt::Key_X);
  EXPECT_EQ(Edit->GetEyedropState(), esExplore);
  EXPECT_EQ(Edit->StopPanel()->toolTip(), "Stop Exploring");
  QTest::mouseClick(Edit->StopPanel(), Qt::LeftButton);
  EXPECT_EQ(Edit->GetEyedropState(), esNone);
  EXPECT_EQ(Edit->StopPanel(), nullptr);

  // The bar is attached by hand, so this part need not wait for it to appear on focus.
  EyedropBar().Attach(Edit);
  EyedropBar().EyedropperButton()->click();
  EXPECT_EQ(Edit->GetEyedropState(), esEyedropper);
  EXPECT_FALSE(EyedropBar().isVisible());
}

TEST_F(AnimCtrlsTest, MenuShowsTheKeyItemsForTheState) {
  Bind();
  Subject->Value().AddKey(30);
  Document.Controller.SetCurrentFrame(10);
  TAnimationPopupMenuHandler& handler = AnimationPopupMenuHandler();
  // The handler is shared, so it must be given the control before its items are prepared for it.
  handler.PrepareFor(Edit);
  handler.PrepareAnimationItems(Edit);
  EXPECT_TRUE(handler.Item("InsertKeyItem")->isVisible());
  EXPECT_FALSE(handler.Item("RemoveKeyItem")->isVisible());
  // The only key is at frame 30 and the current frame is 10, so there is a next key but no
  // previous one.
  EXPECT_FALSE(handler.Item("PreviousKeyItem")->isEnabled());
  EXPECT_TRUE(handler.Item("NextKeyItem")->isEnabled());
  EXPECT_TRUE(handler.Item("ExploreItem")->isVisible());
  EXPECT_FALSE(handler.Item("CopyComplexItem")->isVisible());
  EXPECT_FALSE(handler.Item("SelectColorItem")->isVisible());
  handler.Item("NextKeyItem")->trigger();
  EXPECT_EQ(Document.Controller.GetCurrentFrame(), 30);
  // Item visibility is computed here and does not follow the frame by itself; at frame 30 there is
  // a key to remove instead of one to insert.
  handler.PrepareAnimationItems(Edit);
  EXPECT_TRUE(handler.Item("RemoveKeyItem")->isVisible());
  EXPECT_FALSE(handler.Item("InsertKeyItem")->isVisible());

  Edit->SetSubject({});
  handler.PrepareAnimationItems(Edit);
  EXPECT_FALSE(handler.Item("InsertKeyItem")->isVisible());
  EXPECT_FALSE(handler.Item("NextKeyItem")->isVisible());
}

TEST_F(AnimCtrlsTest, TrackBarAndCheckBoxSendTheirValuesAsText) {
  auto* bar = new TAnimationTrackBar(&Window);
  bar->setGeometry(40, 120, 65, 17);
  bar->show();
  // Painting teaches the bar its inset, without which the press at x 60 would not map to the
  // maximum.
  bar->repaint();
  Subject->SetText("40");
  // SetText on the subject records its text as well. Clearing the list leaves only what the
  // control sends.
  Subject->Sent.clear();
  bar->SetSubject(TIntfRef<IAnimationScalarSubject>(Subject.Get()));
  EXPECT_EQ(bar->Position(), 40);
  // Showing a value must not send it back, or binding alone would already edit the subject.
  EXPECT_TRUE(Subject->Sent.empty());
  QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, QPoint(60, 8));
  EXPECT_EQ(Subject->Sent, (std::vector<std::string>{"100"}));
  Subject->SetText("2.5");
  bar->SetSubject(TIntfRef<IAnimationScalarSubject>(Subject.Get()));
  EXPECT_EQ(bar->Position(), 0) << "no integer: the minimum";

  auto* box = new TAnimationCheckBox(&Window);
  box->setGeometry(40, 150, 100, 20);
  box->show();
  Subject->SetText("1");
  // Differing values win over the text: the box shows the partial state although the text is 1.
  Subject->Differ = true;
  box->SetSubject(TIntfRef<IAnimationScalarSubject>(Subject.Get()));
  EXPECT_EQ(box->checkState(), Qt::PartiallyChecked);
  Subject->Differ = false;
  box->SetSubject(TIntfRef<IAnimationScalarSubject>(Subject.Get()));
  EXPECT_TRUE(box->isChecked());
  Subject->Sent.clear();
  box->click();
  EXPECT_EQ(Subject->Sent, (std::vector<std::string>{"0"}));
  EXPECT_FALSE(box->isChecked());
}

TEST_F(AnimCtrlsTest, ComboBoxInListModeShowsTheIndexAndSendsTheChoice) {
  auto* combo = new TAnimationComboBox(&Window);
  combo->addItems({"Linear", "Smooth", "Exponential"});
  combo->setGeometry(40, 180, 120, 22);
  combo->show();
  Subject->Control = combo;
  Subject->SetText("2.5");  // no integer: no selection
  combo->SetSubject(TIntfRef<IAnimationScalarSubject>(Subject.Get()));
  EXPECT_EQ(combo->currentIndex(), -1);
  // In list mode the subject's text is the index of the entry, so 1 selects Smooth.
  Subject->SetText("1");
  combo->SetSubject(TIntfRef<IAnimationScalarSubject>(Subject.Get()));
  EXPECT_EQ(combo->currentIndex(), 1);
  Subject->Differ = true;
  combo->RefreshDisplay();
  EXPECT_EQ(combo->currentIndex(), -1);
  Subject->Differ = false;
  Subject->Sent.clear();
  // Emitted by hand in place of a user's choice; Qt sends this signal for user actions only, not
  // when the index is set from code.
  emit combo->activated(2);
  EXPECT_EQ(Subject->Sent, (std::vector<std::string>{"2"}));
  EXPECT_FALSE(combo->CanEyedrop()) << "list mode picks no values";
}

TEST_F(AnimCtrlsTest, ComboBoxWithAnEditFieldEditsTheTextAndStopsBeforeTheArrow) {
  auto* combo = new TAnimationComboBox(&Window);
  combo->setEditable(true);
  combo->setGeometry(40, 180, 120, 22);
  combo->show();
  // Without this the subject would report the explore mode to the fixture's edit, and the combo
  // box would get no stop panel.
  Subject->Control = combo;
  combo->SetSubject(TIntfRef<IAnimationScalarSubject>(Subject.Get()));
  EXPECT_EQ(combo->currentText(), "2.5");
  ASSERT_TRUE(combo->CanEyedrop());
  combo->ToggleExplore();
  ASSERT_NE(combo->StopPanel(), nullptr);
  // At a width of 120 the panel must end before x 110, which leaves the drop-down arrow free.
  EXPECT_LT(combo->StopPanel()->geometry().right(), combo->width() - 10);
  combo->ToggleExplore();
  EXPECT_EQ(combo->StopPanel(), nullptr);
}

// ---- colours

class TColorSubject : public TInterfacedObject, public IAnimationColorSubject {
public:
  // Both base classes declare these three methods; forwarding them makes calls through the
  // interface use the object's one reference count.
  int32_t QueryInterface(const TGuid& iid, void** object) override { return TInterfacedObject::QueryInterface(iid, object); }
  int32_t _AddRef() override { return TInterfacedObject::_AddRef(); }
  int32_t _Release() override { return TInterfacedObject::_Release(); }
  bool IsKeyFrame() override { return false; }
  std::uint8_t GetState() override { return ssEnabled | ssBound; }
  void GoToNextKey() override {}
  void GoToPreviousKey() override {}
  void SetKeyFrame(bool) override {}
  void StopEyedropper() override { Calls.push_back("stop"); }
  std::uint32_t GetColor() override { return Color; }
  std::int32_t GetOpacity() override { return Opacity; }
  void SetColor(std::uint32_t color, std::int32_t opacity) override {
    Color = color;
    Opacity = opacity;
    Calls.push_back("set");
  }
  void StartEyedropper() override { Calls.push_back("start"); }
  // Red sits in the lowest byte, so this value is pure red and the selector shows it as
  // QColor(255, 0, 0).
  std::uint32_t Color = 0x0000FF;
  std::int32_t Opacity = 255;
  std::vector<std::string> Calls;

protected:
  void* FindInterface(const TGuid& iid) override {
    // One pointer serves both identifiers. The cast comes before the conversion to void*, because
    // the class has more than one base and a void pointer keeps just the address it is given.
    if (iid == IAnimationSubject::IID || iid == IAnimationColorSubject::IID)
      return static_cast<IAnimationColorSubject*>(this);
    return nullptr;
  }
};

class AnimColorTest : public testing::Test {
protected:
  void SetUp() override {
    Selector = new TAnimationColorSelector(&Window);
    Selector->SetSubject(TIntfRef<IAnimationColorSubject>(Subject.Get()));
  }
  test::TTestWindow Window;
  TIntfRef<TColorSubject> Subject{new TColorSubject};
  TAnimationColorSelector* Selector = nullptr;
};

TEST_F(AnimColorTest, TheEyedropperIsOfferedOnlyWhereThereIsSomethingToPickFor) {
  TAnimationPopupMenuHandler& handler = AnimationPopupMenuHandler();
  auto* plain = new TAnimationColorSelector(&Window);  // neither a subject nor a handler
  auto* handled = new TAnimationColorSelector(&Window);
  int picks = 0;
  // A handler alone is enough to offer the eyedropper, even with no subject bound.
  handled->OnEyedropper = [&] { ++picks; };
  const struct {
    TAnimationColorSelector* selector;
    bool offered;
  } cases[] = {{Selector, true}, {handled, true}, {plain, false}};
  for (const auto& c : cases) {
    handler.PrepareFor(c.selector);
    handler.PrepareAnimationItems(c.selector);
    EXPECT_TRUE(handler.Item("SelectColorItem")->isVisible());
    EXPECT_EQ(handler.Item("ColorEyedropperItem")->isVisible(), c.offered);
  }
  plain->ToggleEyedropper();
  EXPECT_FALSE(plain->Eyedropping()) << "a pick with nothing to pick for never starts";
  handled->ToggleEyedropper();
  EXPECT_EQ(picks, 1);
}

TEST_F(AnimColorTest, CopyWritesOpacityAndColourAsOneUnsignedNumberAndPasteRestoresThem) {
  EXPECT_EQ(Selector->Color(), QColor(255, 0, 0));
  Selector->SetColorAndOpacity(QColor(0x56, 0x34, 0x12), 128);  // the colour value 0x123456
  Selector->CopyColor();
  // The opacity fills the top byte: 128 * 16777216 + 0x123456 = 2147483648 + 1193046 = 2148676694.
  // That is past the largest signed 32-bit number, so the text must be written and read as
  // unsigned.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "2148676694");
  // Overwrites both values, so that only the paste can bring the old ones back.
  Selector->SetColorAndOpacity(Qt::black, 255);
  Selector->PasteColor();
  EXPECT_EQ(Subject->Color, 0x123456u);
  EXPECT_EQ(Subject->Opacity, 128);
}

// Color and Opacity count only when Taken is true; the refused cases fill them with zeros.
struct TPasteCase {
  const char* Name;
  const char* Text;
  bool Taken;
  std::uint32_t Color;
  int Opacity;
};

class AnimColorPasteTest : public AnimColorTest, public testing::WithParamInterface<TPasteCase> {};

TEST_P(AnimColorPasteTest, TakesOnlyWhatCopyWrites) {
  const TPasteCase& c = GetParam();
  // Forgets earlier calls, so that an empty list afterwards means the paste was refused.
  Subject->Calls.clear();
  QGuiApplication::clipboard()->setText(c.Text);
  Selector->PasteColor();
  EXPECT_EQ(!Subject->Calls.empty(), c.Taken);
  if (c.Taken) {
    EXPECT_EQ(Subject->Color, c.Color);
    EXPECT_EQ(Subject->Opacity, c.Opacity);
  }
}

// 4294967295 is 0xFFFFFFFF, opacity 255 over white, and the largest number accepted; one more no
// longer fits 32 bits. Blanks around the number are allowed. -1 must be refused and not wrap round
// to opaque white. The names become part of the test names, where GoogleTest takes only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Texts, AnimColorPasteTest,
                         testing::Values(TPasteCase{"OpaqueWhite", "4294967295", true, 0xFFFFFF, 255},
                                         TPasteCase{"TransparentBlack", " 0 ", true, 0, 0},
                                         TPasteCase{"OnePastTheLargest", "4294967296", false, 0, 0},
                                         TPasteCase{"Negative", "-1", false, 0, 0},
                                         TPasteCase{"NoInteger", "12/34", false, 0, 0}),
                         [](const testing::TestParamInfo<TPasteCase>& info) { return std::string(info.param.Name); });

TEST_F(AnimColorTest, PreviewsDuringASelectionOnlyWhenEnabled) {
  Selector->SetPreviewEnabled(false);
  // OnSelect plays the part of a colour dialog that changes the colour while it is open. With the
  // preview off, the subject hears nothing of it.
  Selector->OnSelect = [&] { Selector->SetColorAndOpacity(Qt::green, 200); };
  Subject->Calls.clear();
  Selector->DoSelect();
  EXPECT_TRUE(Subject->Calls.empty());
  Selector->SetPreviewEnabled(true);
  Selector->OnSelect = [&] { Selector->SetColorAndOpacity(Qt::blue, 100); };
  Selector->DoSelect();
  EXPECT_EQ(Subject->Calls, (std::vector<std::string>{"set"}));
  // The first call starts the pick and the second one ends it, which adds start and stop after the
  // one set from the preview.
  Selector->ToggleEyedropper();
  Selector->ToggleEyedropper();
  EXPECT_EQ(Subject->Calls, (std::vector<std::string>{"set", "start", "stop"}));
}

}  // namespace
}  // namespace zv

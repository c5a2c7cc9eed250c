/*
 * Tests the edit, memo, label, list and combo box controls with simulated key and mouse events and
 * checks when they report input. A typed text is validated and then waits for a delay before
 * OnInput runs; Enter and leaving the control commit without the wait, and the last input text is
 * what a failing text falls back to. Text set by the program becomes the last input too. The edit
 * menu and the clipboard monitor are shared by the controls, so their fixture installs and removes
 * the monitor around each test. Help requests end in a recorder that lists them in order.
 */
#include "framework/controls/AdvCtrls.h"

#include <gtest/gtest.h>
#include <QCheckBox>
#include <QHelpEvent>

#include <set>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QTest>
#include <QVBoxLayout>
#include <QWhatsThis>

#include "foundation/CommonUtils.h"
#include "framework/controls/AdvMenu.h"
#include "framework/controls/AdvServices.h"
#include "tests/framework/controls/ControlTestSupport.h"

namespace zv {
namespace {

// Counts the inputs of an edit or combo box and the texts they saw.
struct TInputLog {
  // Takes the place of the control's OnInput handler. The text is read when the input runs, so the
  // log keeps what the control held at that moment.
  explicit TInputLog(TAdvInputControl& control, const std::function<QString()>& text) {
    control.OnInput = [this, text] { Texts.push_back(text()); };
  }
  int Count() const { return static_cast<int>(Texts.size()); }
  std::vector<QString> Texts;
};

class AdvEditTest : public ::testing::Test {
protected:
  // The focus matters: text set in a control without it gives no input, and other is there to take
  // it away.
  void SetUp() override {
    edit = new TAdvEdit(&window);
    other = new TAdvEdit(&window);
    other->move(0, 40);
    edit->show();
    other->show();
    edit->setFocus();
  }
  // Waits until the pending input ran.
  void WaitForInput() { EXPECT_TRUE(QTest::qWaitFor([this] { return !edit->InputPending(); }, 5000)); }

  test::TTestWindow window;
  TAdvEdit* edit = nullptr;
  TAdvEdit* other = nullptr;
};

TEST_F(AdvEditTest, KeysTypedQuicklyGiveOneInputAfterTheDelay) {
  TInputLog log(*edit, [this] { return edit->text(); });
  // Three keys inside one delay collapse into one input with the final text.
  edit->SetDelay(60);
  QTest::keyClicks(edit, "abc");
  EXPECT_EQ(log.Count(), 0) << "nothing before the delay";
  EXPECT_TRUE(edit->InputPending());
  WaitForInput();
  ASSERT_EQ(log.Count(), 1);
  EXPECT_EQ(log.Texts[0], "abc");
  EXPECT_EQ(edit->LastInputText(), "abc");
}

TEST_F(AdvEditTest, DelayZeroGivesOneInputPerKey) {
  TInputLog log(*edit, [this] { return edit->text(); });
  edit->SetDelay(0);
  QTest::keyClicks(edit, "abc");
  // With no delay the input runs inside each key press, so nothing has to be waited for.
  EXPECT_EQ(log.Texts, (std::vector<QString>{"a", "ab", "abc"}));
}

TEST_F(AdvEditTest, WithoutFocusOrWithANegativeDelayNothingIsScheduled) {
  TInputLog log(*edit, [this] { return edit->text(); });
  edit->SetDelay(-1);
  QTest::keyClicks(edit, "abc");
  EXPECT_FALSE(edit->InputPending());
  // A delay of 0 would report the text at once if other had the focus.
  other->SetDelay(0);
  TInputLog otherLog(*other, [this] { return other->text(); });
  other->setText("set while another control has the focus");
  EXPECT_EQ(otherLog.Count(), 0);
  EXPECT_EQ(log.Count(), 0);
}

TEST_F(AdvEditTest, AFailingTextSchedulesNothingAndEnterPutsBackTheLastInput) {
  TInputLog log(*edit, [this] { return edit->text(); });
  // Rejects a text that contains an x. The committed 12 becomes the fallback for the 12x typed
  // next.
  edit->OnValidate = [this](bool& valid) { valid = !edit->text().contains('x'); };
  edit->SetDelay(30);
  QTest::keyClicks(edit, "12");
  WaitForInput();
  ASSERT_EQ(log.Count(), 1);
  QTest::keyClicks(edit, "x");
  EXPECT_FALSE(edit->InputPending()) << "a text that fails validation schedules nothing";
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_EQ(edit->text(), "12");
  ASSERT_EQ(log.Count(), 2);
  EXPECT_EQ(log.Texts[1], "12");
  EXPECT_FALSE(edit->InputPending()) << "putting the text back schedules no second input";
  EXPECT_EQ(edit->selectedText(), "12") << "Enter selects all";
}

TEST_F(AdvEditTest, EnterCommitsEvenAnUnchangedTextButLeavingOnlyAChangedOne) {
  TInputLog log(*edit, [this] { return edit->text(); });
  // A negative delay turns off the timed input, which leaves Enter and the loss of focus as the
  // ways to commit.
  edit->SetDelay(-1);
  edit->SetTextQuiet("5");
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_EQ(log.Count(), 1) << "Enter commits an unchanged text";
  other->setFocus();
  EXPECT_EQ(log.Count(), 1) << "leaving with an unchanged text";
  edit->setFocus();
  QTest::keyClicks(edit, "0");
  other->setFocus();
  ASSERT_EQ(log.Count(), 2) << "leaving with a changed text";
  // Reading 50 also shows that the selection made by Enter was gone when typing began again;
  // otherwise the 0 would have replaced the 5.
  EXPECT_EQ(log.Texts[1], "50");
}

TEST_F(AdvEditTest, LeavingForAMenuOrAnotherWindowDoesNotCommit) {
  TInputLog log(*edit, [this] { return edit->text(); });
  edit->SetDelay(-1);
  QTest::keyClicks(edit, "7");
  // With these two reasons the user is expected back in the control, so the 7 stays uncommitted.
  for (const auto reason : {Qt::PopupFocusReason, Qt::ActiveWindowFocusReason}) {
    QFocusEvent focusOut(QEvent::FocusOut, reason);
    QApplication::sendEvent(edit, &focusOut);
  }
  EXPECT_EQ(log.Count(), 0);
}

TEST_F(AdvEditTest, TextSetByTheProgramBecomesTheLastInput) {
  TInputLog log(*edit, [this] { return edit->text(); });
  edit->SetDelay(20);
  edit->SetTextQuiet("quiet");
  EXPECT_FALSE(edit->InputPending());
  EXPECT_EQ(edit->LastInputText(), "quiet");
  // This control has no focus, yet the text is recorded; without that, leaving it later would
  // count as a change and commit.
  other->setText("elsewhere");
  EXPECT_EQ(other->LastInputText(), "elsewhere");
  other->setFocus();
  edit->setFocus();
  EXPECT_EQ(log.Count(), 0);
  // Set while the control has the focus, the text is also reported as the user's input.
  edit->setText("loud");
  // Recorded at once, while the input itself still waits for the delay.
  EXPECT_EQ(edit->LastInputText(), "loud");
  WaitForInput();
  EXPECT_EQ(log.Texts, std::vector<QString>{"loud"});
}

TEST_F(AdvEditTest, DestroyingTheControlThatStartedTheTimerDropsItsInput) {
  bool fired = false;
  edit->OnInput = [&] { fired = true; };
  edit->SetDelay(10);
  QTest::keyClicks(edit, "a");
  ASSERT_TRUE(edit->InputPending());
  // The input is still pending here. Its timer must not reach the deleted control, and a wait of
  // 40 ms against a delay of 10 gives a leftover one time to fire.
  delete edit;
  edit = nullptr;
  QTest::qWait(40);
  EXPECT_FALSE(fired);
}

// ---- the edit menu

class RecordingMonitor : public IClipboardMonitor {
public:
  // The answer comes from the test and not from the real clipboard, so the paste item can be
  // switched at will.
  bool HasText() override { return Text; }
  void Refresh() override { ++Refreshes; }
  bool HasColor() override { return false; }
  bool HasComplex() override { return false; }
  void ColorCopied() override {}
  void ComplexCopied() override {}
  bool Text = false;
  int Refreshes = 0;
};

class AdvEditMenuTest : public ::testing::Test {
protected:
  void SetUp() override { InstallClipboardMonitor(&monitor); }
  // The menu handler is shared by the tests, so its menu is closed here, and the monitor is taken
  // out before this fixture destroys it.
  void TearDown() override {
    EditPopupMenuHandler().Menu()->hide();
    InstallClipboardMonitor(nullptr);
  }
  // The items as "U C" style letters: Undo, Cut, Copy, Paste, Delete, Select all; "-" disabled,
  // "." hidden.
  static std::string ItemStates(QWidget* control) {
    TAdvPopupMenuHandler& handler = EditPopupMenuHandler();
    // Sets the items' states for the control without opening the menu.
    handler.PrepareFor(control);
    std::string states;
    const std::pair<QAction*, char> items[] = {{handler.UndoItem(), 'U'},  {handler.CutItem(), 'T'},
                                               {handler.CopyItem(), 'C'},  {handler.PasteItem(), 'P'},
                                               {handler.DeleteItem(), 'D'}, {handler.SelectAllItem(), 'A'}};
    // Hidden is tested before disabled, so a hidden item shows as a dot in either case.
    for (const auto& [item, letter] : items) states += !item->isVisible() ? '.' : item->isEnabled() ? letter : '-';
    return states;
  }

  test::TTestWindow window;
  RecordingMonitor monitor;
};

TEST_F(AdvEditMenuTest, ItemsFollowTheControlSelectionUndoAndClipboard) {
  auto* edit = new TAdvEdit(&window);
  edit->setText("hello");
  EXPECT_EQ(ItemStates(edit), "-----A") << "fresh text: nothing to undo, cut or paste";
  edit->setSelection(0, 2);
  monitor.Text = true;
  // The selection enables cut, copy and delete, the monitor's text enables paste, and select all
  // stays because three letters are unselected.
  EXPECT_EQ(ItemStates(edit), "-TCPDA");
  edit->selectAll();
  QTest::keyClicks(edit, "x");
  // The x replaced the whole text: there is something to undo and no selection, and the monitor
  // still reports text.
  EXPECT_EQ(ItemStates(edit), "U--P-A");

  auto* readOnly = new TAdvEdit(&window);
  readOnly->setText("fixed");
  readOnly->setReadOnly(true);
  readOnly->setSelection(1, 2);
  EXPECT_EQ(ItemStates(readOnly), "-TCPDA") << "a read-only edit follows the same rules";

  auto* memo = new TAdvMemo(&window);
  memo->setPlainText("line one\nline two");
  memo->selectAll();
  monitor.Text = false;
  // Everything is selected already, so select all is off; setPlainText leaves nothing to undo.
  EXPECT_EQ(ItemStates(memo), "-TC-D-");

  auto* editable = new TAdvComboBox(&window);
  editable->setEditable(true);
  editable->setEditText("combo");
  EXPECT_EQ(ItemStates(editable), "-----A");

  auto* list = new TAdvComboBox(&window);
  list->addItems({"one", "two"});
  EXPECT_EQ(ItemStates(list), "......") << "a combo box without an edit field shows no items";

  EXPECT_EQ(ItemStates(new QLineEdit(&window)), "......") << "other controls get no items";
}

TEST_F(AdvEditMenuTest, PasteWithoutAMonitorAsksTheClipboard) {
  InstallClipboardMonitor(nullptr);
  auto* edit = new TAdvEdit(&window);
  QGuiApplication::clipboard()->setText("pasted");
  EXPECT_TRUE(ItemStates(edit).find('P') != std::string::npos);
  QGuiApplication::clipboard()->clear();
  EXPECT_EQ(ItemStates(edit).find('P'), std::string::npos);
}

TEST_F(AdvEditMenuTest, TheKeyboardOpensTheMenuAtFourFour) {
  auto* edit = new TAdvEdit(&window);
  edit->move(30, 50);
  edit->show();
  edit->setFocus();
  QContextMenuEvent keyboard(QContextMenuEvent::Keyboard, QPoint(0, 0), edit->mapToGlobal(QPoint(0, 0)));
  QApplication::sendEvent(edit, &keyboard);
  QMenu* menu = EditPopupMenuHandler().Menu();
  ASSERT_TRUE(menu->isVisible());
  // The event's own position of (0, 0) is ignored when the keyboard asks; by mouse, below, the
  // position counts.
  EXPECT_EQ(menu->pos(), edit->mapToGlobal(QPoint(4, 4)));
  EXPECT_EQ(EditPopupMenuHandler().PopupComponent(), edit);
  // Hidden between openings, so that each check of visibility speaks for its own event.
  menu->hide();

  const QPoint mouse = edit->mapToGlobal(QPoint(20, 6));
  QContextMenuEvent byMouse(QContextMenuEvent::Mouse, QPoint(20, 6), mouse);
  QApplication::sendEvent(edit, &byMouse);
  EXPECT_EQ(menu->pos(), mouse);
  menu->hide();

  // Shift+F10 opens it as the menu key does; so does a click into a combo box's edit field.
  QTest::keyClick(edit, Qt::Key_F10, Qt::ShiftModifier);
  EXPECT_TRUE(menu->isVisible());
  EXPECT_EQ(menu->pos(), edit->mapToGlobal(QPoint(4, 4)));
  menu->hide();
  auto* combo = new TAdvComboBox(&window);
  combo->setEditable(true);
  combo->show();
  QContextMenuEvent inField(QContextMenuEvent::Mouse, QPoint(3, 3), combo->lineEdit()->mapToGlobal(QPoint(3, 3)));
  QApplication::sendEvent(combo->lineEdit(), &inField);
  EXPECT_TRUE(menu->isVisible());
  // The event went to the inner line edit, but the menu works for the combo box that holds it.
  EXPECT_EQ(EditPopupMenuHandler().PopupComponent(), combo);
  EXPECT_TRUE(combo->hasFocus()) << "the combo box takes the focus first";
}

TEST_F(AdvEditMenuTest, CutAndCopyRefreshTheMonitorAndTheItemsAct) {
  auto* edit = new TAdvEdit(&window);
  edit->show();
  edit->setFocus();
  edit->setText("abcdef");
  edit->setSelection(0, 3);
  QTest::keyClick(edit, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(monitor.Refreshes, 1);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "abc");
  TAdvPopupMenuHandler& handler = EditPopupMenuHandler();
  handler.PrepareFor(edit);
  // An item acts on the control last passed to PrepareFor.
  handler.CutItem()->trigger();
  EXPECT_EQ(monitor.Refreshes, 2);
  EXPECT_EQ(edit->text(), "def");
  // Each opening of the menu sets the items' states anew; disabled items do nothing.
  monitor.Text = true;
  handler.PrepareFor(edit);
  handler.PasteItem()->trigger();
  // The clipboard holds abc from the cut, and the cursor stands where that text was, before def.
  EXPECT_EQ(edit->text(), "abcdef");
  handler.PrepareFor(edit);
  handler.SelectAllItem()->trigger();
  handler.PrepareFor(edit);
  handler.DeleteItem()->trigger();
  EXPECT_EQ(edit->text(), "");
  handler.PrepareFor(edit);
  handler.UndoItem()->trigger();
  EXPECT_EQ(edit->text(), "abcdef");

  auto* memo = new TAdvMemo(&window);
  memo->show();
  memo->setFocus();
  memo->setPlainText("memo");
  memo->selectAll();
  QTest::keyClick(memo, Qt::Key_X, Qt::ControlModifier);
  // The paste, delete and undo above brought no refresh, so the memo's cut is the third.
  EXPECT_EQ(monitor.Refreshes, 3);
  EXPECT_EQ(memo->toPlainText(), "");

  auto* readOnly = new TAdvEdit(&window);
  readOnly->setText("fixed");
  readOnly->setReadOnly(true);
  readOnly->selectAll();
  handler.PrepareFor(readOnly);
  // Cut and delete are enabled for a selection in a read-only edit too, so the edit itself has to
  // refuse them.
  handler.CutItem()->trigger();
  handler.DeleteItem()->trigger();
  EXPECT_EQ(readOnly->text(), "fixed") << "a read-only edit never changes";
}

// ---- colours and help

TEST(AdvCtrls, DefaultColorFollowsEnabledReadOnlyAndThePalette) {
  test::TTestWindow window;
  QPalette light = window.palette();
  light.setColor(QPalette::Base, Qt::white);
  // Base and Button get clearly different colours, because they tell the two states apart: a
  // writable, enabled control takes Base, a read-only or disabled one takes Button.
  light.setColor(QPalette::Button, QColor(0xE0, 0xE0, 0xE0));
  window.setPalette(light);
  auto* edit = new TAdvEdit(&window);
  auto* memo = new TAdvMemo(&window);
  auto* list = new TAdvListBox(&window);
  auto* combo = new TAdvComboBox(&window);
  auto base = [](QWidget* w) { return w->palette().color(QPalette::Active, QPalette::Base); };
  for (QWidget* control : std::initializer_list<QWidget*>{edit, memo, list, combo})
    EXPECT_EQ(base(control), QColor(Qt::white)) << control->metaObject()->className();
  edit->setReadOnly(true);
  memo->setReadOnly(true);
  EXPECT_EQ(base(edit), QColor(0xE0, 0xE0, 0xE0));
  EXPECT_EQ(base(memo), QColor(0xE0, 0xE0, 0xE0));
  edit->setReadOnly(false);
  EXPECT_EQ(base(edit), QColor(Qt::white));
  list->setEnabled(false);
  combo->setEnabled(false);
  // Read from the Disabled group, which Qt uses for a disabled widget.
  EXPECT_EQ(list->palette().color(QPalette::Disabled, QPalette::Base), QColor(0xE0, 0xE0, 0xE0));
  EXPECT_EQ(combo->palette().color(QPalette::Disabled, QPalette::Base), QColor(0xE0, 0xE0, 0xE0));

  // A dark palette reaches the controls' backgrounds.
  QPalette dark = light;
  dark.setColor(QPalette::Base, QColor(0x20, 0x20, 0x20));
  dark.setColor(QPalette::Button, QColor(0x40, 0x40, 0x40));
  window.setPalette(dark);
  EXPECT_EQ(base(edit), QColor(0x20, 0x20, 0x20));
  // The memo is still read-only and so follows the new Button colour, while the edit was made
  // writable again.
  EXPECT_EQ(base(memo), QColor(0x40, 0x40, 0x40));
  edit->SetDefaultColor(false);
  EXPECT_FALSE(edit->DefaultColor());
}

TEST(AdvCtrls, F1AndWhatsThisShowHelpTextOrPassItToTheParent) {
  test::TTestWindow window;
  test::THelpRecorder help;
  auto* edit = new TAdvEdit(&window);
  edit->SetHelpText("The iteration count.");
  edit->show();
  edit->setFocus();
  QTest::keyClick(edit, Qt::Key_F1);
  auto* check = new TAdvCheckBox("&Smooth", &window);
  check->SetHelpText("Smooth colouring.");
  QHelpEvent whatsThis(QEvent::WhatsThis, QPoint(2, 2), check->mapToGlobal(QPoint(2, 2)));
  QApplication::sendEvent(check, &whatsThis);
  EXPECT_TRUE(whatsThis.isAccepted());
  auto* label = new TAdvLabel("Label", &window);
  label->SetHelpContext(42);
  QHelpEvent onLabel(QEvent::WhatsThis, QPoint(2, 2), label->mapToGlobal(QPoint(2, 2)));
  // With no help text the label's context is asked for; the same event sent again below finds the
  // text, which comes first.
  QApplication::sendEvent(label, &onLabel);
  label->SetHelpText("Label text wins.");
  QApplication::sendEvent(label, &onLabel);
  EXPECT_EQ(help.Requests,
            (std::vector<std::string>{"text:The iteration count.", "text:Smooth colouring.", "popup:42",
                                      "text:Label text wins."}));
  // Without a help text the event goes on to the parents.
  auto* radio = new TAdvRadioButton("Radio", &window);
  QHelpEvent unanswered(QEvent::WhatsThis, QPoint(2, 2), radio->mapToGlobal(QPoint(2, 2)));
  QApplication::sendEvent(radio, &unanswered);
  // Neither the radio button nor the window has help, so the event comes back unaccepted and
  // nothing is recorded.
  EXPECT_FALSE(unanswered.isAccepted());
  EXPECT_EQ(help.Requests.size(), 4u);
}

TEST(AdvCtrls, AClickInWhatsThisModeShowsTheControlsHelp) {
  test::TTestWindow window;
  test::THelpRecorder help;
  auto* edit = new TAdvEdit(&window);
  edit->SetHelpText("The bailout value.");
  edit->show();
  QWhatsThis::enterWhatsThisMode();
  QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(5, 5));
  // The mode belongs to the whole application and would reach into later tests.
  QWhatsThis::leaveWhatsThisMode();
  EXPECT_EQ(help.Requests, std::vector<std::string>{"text:The bailout value."});
}

// ---- labels, bevels, buttons and lists

TEST(AdvCtrls, LabelsMeasureAnEmptyCaptionAsOneLineAndClipAsAsked) {
  test::EnsureBareApplication();
  TAdvLabel label;
  EXPECT_EQ(label.height(), ScaleForDpi(17));
  EXPECT_GE(label.sizeHint().height(), label.fontMetrics().height());
  // A lone & marks an accelerator and prints nothing, yet the label keeps the height of a line.
  label.setText("&");
  EXPECT_GE(label.sizeHint().height(), label.fontMetrics().height());

  const QFontMetrics metrics(label.font());
  const QString path = "/home/user/Fractals/Spirals/Deep zoom.zfr";
  // Room for the first folders and the file name but not for the path between, which forces a cut
  // in the middle.
  const int width = metrics.horizontalAdvance("/home/user/...Deep zoom.zfr");
  const QString clipped = ClipLabelText(path, metrics, width, csPathEllipsis);
  EXPECT_TRUE(clipped.endsWith("/Deep zoom.zfr")) << clipped.toStdString();
  EXPECT_TRUE(clipped.startsWith("/home")) << clipped.toStdString();
  EXPECT_LE(metrics.horizontalAdvance(clipped), width);
  const QString ended = ClipLabelText(path, metrics, width, csEndEllipsis);
  EXPECT_TRUE(ended.startsWith("/home/user")) << ended.toStdString();
  // Cutting at the end loses the file name's extension, where the path style keeps the name whole.
  EXPECT_FALSE(ended.endsWith(".zfr"));
  // This style leaves the text as it is, even when it is too wide.
  EXPECT_EQ(ClipLabelText(path, metrics, width, csClip), path);
  EXPECT_EQ(ClipLabelText("short", metrics, 1000, csPathEllipsis), "short");
  // A last component wider than the room is shortened at its end.
  EXPECT_FALSE(ClipLabelText(path, metrics, metrics.horizontalAdvance("Deep"), csPathEllipsis).contains('/'));
}

TEST(AdvCtrls, ShortenedCaptionsOfOneParameterStayApartAndAClippedTextIsKnownWhole) {
  test::EnsureBareApplication();
  struct TCase {
    const char* Name;
    QString Text;
    QString Tail;  // what the shortened caption keeps at its end
  };
  // The first two captions differ only inside the closing bracket. Cut at the plain end both would
  // read the same, so the bracket and what follows it must survive; with no bracket the caption
  // ends in the ellipsis character.
  const TCase cases[] = {
      {"real part", "Exponent of the formula (Re):", " (Re):"},
      {"imaginary part", "Exponent of the formula (Im):", " (Im):"},
      {"a bracket without a colon", "Exponent of the formula (power)", " (power)"},
      {"no bracket", "Exponent of the formula:", QString(QChar(0x2026))},
  };
  TAdvLabel label;
  label.SetClipStyle(csEndEllipsis);
  label.SetShowAccelChar(false);
  const QFontMetrics metrics(label.font());
  const int width = metrics.horizontalAdvance("Exponent of th");
  std::set<QString> shown;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The tail's width is added to the room, so every case has the same space left for the start
    // of the caption.
    const QString clipped = ClipLabelText(c.Text, metrics, width + metrics.horizontalAdvance(c.Tail), csEndEllipsis);
    EXPECT_TRUE(clipped.endsWith(c.Tail)) << clipped.toStdString();
    EXPECT_TRUE(clipped.startsWith("Expo")) << clipped.toStdString();
    EXPECT_LE(metrics.horizontalAdvance(clipped), width + metrics.horizontalAdvance(c.Tail));
    // insert reports false when the same shortened text is already there.
    EXPECT_TRUE(shown.insert(clipped).second) << "two captions read the same: " << clipped.toStdString();

  }
  // A control too narrow for its text shows it whole in its tool tip; one that fits does not.
  QWidget window;
  window.resize(400, 200);
  // Built on the stack after its parent, so it is destroyed first; the parent would otherwise
  // delete it as its child.
  QCheckBox check(QStringLiteral("A&djust Automatically"), &window);
  QLabel plain(QStringLiteral("Memory allocated:"), &window);
  auto* shortened = new TAdvLabel(&window);
  shortened->SetClipStyle(csEndEllipsis);
  shortened->SetShowAccelChar(false);
  shortened->setText(cases[0].Text);
  window.show();
  struct TTip {
    const char* Name;
    QWidget* Control;
    QString Whole;
  };
  const TTip tips[] = {{"check box", &check, QStringLiteral("Adjust Automatically")},
                       {"label", &plain, QStringLiteral("Memory allocated:")},
                       {"shortened label", shortened, cases[0].Text}};
  for (const TTip& t : tips) {
    SCOPED_TRACE(t.Name);
    // Half the width of the text is surely too narrow; the size hint plus 40 below surely fits.
    t.Control->resize(t.Control->fontMetrics().horizontalAdvance(t.Whole) / 2, t.Control->sizeHint().height());
    EXPECT_EQ(ClippedControlText(t.Control), t.Whole);
    t.Control->resize(t.Control->sizeHint().width() + 40, t.Control->height());
    EXPECT_EQ(ClippedControlText(t.Control), QString()) << "it fits";
  }
  // Too narrow even for the bracket: shortened at the end as any caption.
  EXPECT_LE(metrics.horizontalAdvance(ClipLabelText(cases[0].Text, metrics, 20, csEndEllipsis)), 20);
  // A doubled & stands for the character itself, a single one goes.
  EXPECT_EQ(WithoutMnemonic("R&&D and &More"), QStringLiteral("R&D and More"));
}

TEST(AdvCtrls, TheLabelAcceleratorFiresOnSetFocusAfterTheBuddyTookTheFocus) {
  test::TTestWindow window;
  auto* edit = new TAdvEdit(&window);
  edit->move(100, 0);
  auto* label = new TAdvLabel(&window);
  label->setText("&Name");
  label->setBuddy(edit);
  edit->show();
  label->show();
  int fired = 0;
  bool buddyFocused = false;
  label->SetOnSetFocus([&] {
    ++fired;
    // Read inside the handler, so it shows the focus at that moment and not after the key is done.
    buddyFocused = edit->hasFocus();
  });
  // Takes the focus away from the edit, so that finding it there later is the accelerator's doing.
  window.setFocus();
  // Through the window, so that the key goes through the shortcut map as a typed one does.
  QTest::keyClick(window.windowHandle(), Qt::Key_N, Qt::AltModifier);
  EXPECT_EQ(fired, 1);
  EXPECT_TRUE(buddyFocused);
  // Without a buddy the label's own accelerator serves OnSetFocus; a disabled label does nothing.
  auto* alone = new TAdvLabel("&Power", &window);
  alone->move(0, 40);
  alone->show();
  int aloneFired = 0;
  alone->SetOnSetFocus([&] { ++aloneFired; });
  QTest::keyClick(window.windowHandle(), Qt::Key_P, Qt::AltModifier);
  alone->setEnabled(false);
  QTest::keyClick(window.windowHandle(), Qt::Key_P, Qt::AltModifier);
  EXPECT_EQ(aloneFired, 1);
}

TEST(AdvCtrls, ButtonsWithoutDialogKeysAreNeverTheDefault) {
  test::EnsureBareApplication();
  TAdvButton button("OK");
  button.setDefault(true);
  EXPECT_TRUE(button.isDefault());
  button.SetUseDialogKeys(false);
  EXPECT_FALSE(button.isDefault());
  EXPECT_FALSE(button.autoDefault());
  // The refusal has to last: setDefault must not bring the state back once the dialog keys are
  // off.
  button.setDefault(true);
  EXPECT_FALSE(button.isDefault());
}

TEST(AdvCtrls, AListBoxAsksBeforeALeftPress) {
  test::TTestWindow window;
  auto* list = new TAdvListBox(&window);
  list->addItems({"one", "two", "three"});
  list->resize(150, 120);
  list->show();
  bool allow = false;
  std::vector<QPoint> asked;
  // The answer goes back through allowed. A click asks at the press and not at the release, which
  // makes two questions for two clicks.
  list->OnMouseAllow = [&](Qt::KeyboardModifiers, int x, int y, bool& allowed) {
    asked.push_back({x, y});
    allowed = allow;
  };
  const QPoint second = list->visualItemRect(list->item(1)).center();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second);
  EXPECT_EQ(list->currentRow(), -1) << "a refused press selects nothing";
  allow = true;
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second);
  EXPECT_EQ(list->currentRow(), 1);
  EXPECT_EQ(asked.size(), 2u);
}

// ---- combo boxes

class AdvComboBoxTest : public ::testing::Test {
protected:
  // The combo box starts without an edit field; the tests that type switch it on themselves.
  void SetUp() override {
    combo = new TAdvComboBox(&window);
    combo->addItems({"Linear", "Square root", "Logarithm"});
    combo->show();
    combo->setFocus();
  }
  test::TTestWindow window;
  TAdvComboBox* combo = nullptr;
};

TEST_F(AdvComboBoxTest, EnterCommitsAndInsertsNoItem) {
  TInputLog log(*combo, [this] { return combo->currentText(); });
  combo->setEditable(true);
  combo->SetDelay(-1);
  combo->setFocus();
  // Selects the text of the current item, so that typing replaces it instead of adding to it.
  combo->lineEdit()->selectAll();
  QTest::keyClicks(combo, "Cube");
  QTest::keyClick(combo, Qt::Key_Return);
  EXPECT_EQ(log.Texts, std::vector<QString>{"Cube"});
  // An editable QComboBox adds the typed text to its list on Enter by default; this one must not.
  EXPECT_EQ(combo->count(), 3);
  EXPECT_EQ(combo->lineEdit()->selectedText(), "Cube");
  EXPECT_EQ(combo->completer(), nullptr);
}

TEST_F(AdvComboBoxTest, TypingSchedulesOneInputWithoutAskingTheValidatorWhenItFires) {
  TInputLog log(*combo, [this] { return combo->currentText(); });
  combo->setEditable(true);
  combo->setFocus();
  combo->SetDelay(30);
  int validations = 0;
  // Leaves the answer as it came and counts the questions. The count is taken after typing, so a
  // question asked when the timer fires would show.
  combo->OnValidate = [&](bool&) { ++validations; };
  QTest::keyClicks(combo, "ab");
  EXPECT_TRUE(combo->InputPending());
  const int scheduledAfter = validations;
  EXPECT_TRUE(QTest::qWaitFor([this] { return !combo->InputPending(); }, 5000));
  EXPECT_EQ(validations, scheduledAfter);
  EXPECT_EQ(log.Count(), 1);
}

TEST_F(AdvComboBoxTest, AChoiceFromTheListGivesInputAndTheCloseEvent) {
  TInputLog log(*combo, [this] { return combo->currentText(); });
  combo->SetDelay(-1);
  int closes = 0;
  QString closedWith;
  combo->OnClose = [&] {
    ++closes;
    closedWith = combo->currentText();
  };
  combo->showPopup();
  QAbstractItemView* view = combo->view();
  ASSERT_TRUE(QTest::qWaitFor([view] { return view->isVisible(); }, 5000));
  const QRect second = view->visualRect(view->model()->index(2, 0));
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, second.center());
  // The close event may come after the click returns. By then the chosen text is in place, as
  // closedWith shows.
  ASSERT_TRUE(QTest::qWaitFor([&] { return closes == 1; }, 5000));
  EXPECT_EQ(closedWith, "Logarithm");
  EXPECT_EQ(log.Texts, std::vector<QString>{"Logarithm"});
  EXPECT_EQ(combo->LastInputText(), "Logarithm");
}

TEST_F(AdvComboBoxTest, ALeftPressFiresDroppingDownFirst) {
  // Starts as true, so the test fails if the handler is not called at all.
  bool popupWasShown = true;
  combo->OnDroppingDown = [&] { popupWasShown = combo->view()->isVisible(); };
  QTest::mouseClick(combo, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_FALSE(popupWasShown);
  combo->hidePopup();
}

TEST_F(AdvComboBoxTest, SetTextQuietPicksTheItemWithoutInput) {
  TInputLog log(*combo, [this] { return combo->currentText(); });
  combo->SetDelay(0);
  combo->SetTextQuiet("Square root");
  EXPECT_EQ(combo->currentIndex(), 1);
  EXPECT_EQ(combo->LastInputText(), "Square root");
  EXPECT_EQ(log.Count(), 0);
  // A choice by the keyboard is input at once with a delay of 0.
  QTest::keyClick(combo, Qt::Key_Down);
  // Down moves from item 1, set quietly above, to item 2.
  EXPECT_EQ(log.Texts, std::vector<QString>{"Logarithm"});
}

TEST_F(AdvComboBoxTest, OwnerDrawnItemsAreDrawnByTheHandler) {
  std::vector<std::pair<int, bool>> drawn;
  // inList tells the rows of the open list from the selection field, which shows the current item.
  combo->OnDrawItem = [&](QPainter&, const QRect&, int index, QStyle::State, bool inList) {
    drawn.emplace_back(index, inList);
  };
  combo->SetItemHeight(24);
  combo->SetDropDownOwnerDraw(true);
  combo->setCurrentIndex(1);
  combo->repaint();
  ASSERT_FALSE(drawn.empty());
  EXPECT_EQ(drawn.back(), std::make_pair(1, false)) << "the selection field";
  combo->showPopup();
  QAbstractItemView* view = combo->view();
  ASSERT_TRUE(QTest::qWaitFor([view] { return view->isVisible(); }, 5000));
  // Forgets the paintings so far, so the search below finds only what the open list draws.
  drawn.clear();
  (void)view->viewport()->grab();
  EXPECT_TRUE(std::find(drawn.begin(), drawn.end(), std::make_pair(2, true)) != drawn.end());
  // The row height comes from SetItemHeight and not from the font.
  EXPECT_EQ(view->visualRect(view->model()->index(0, 0)).height(), 24);
  combo->hidePopup();
}

}  // namespace
}  // namespace zv

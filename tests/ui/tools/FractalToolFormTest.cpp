// The Fractal Properties tool window on a real fractal window of three layers: the layer list and its
// commands, each one undo step of the document; drops by the move rule; merge mode and opacity
// through the adapters; the image size, resolution and gamma boxes with their limits; the history
// list; comments.
#include <functional>
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTreeWidget>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include "framework/controls/AdvBars.h"
#include "framework/controls/AdvToolPanel.h"
#include "framework/AdvMessageHook.h"
#include "framework/controls/AnimCtrls.h"
#include "platform/SettingsStore.h"
#include "engine/FracLayerGroups.h"
#include "foundation/CommonUtils.h"
#include "framework/GenSetup.h"
#include "tests/support/SplitterDrag.h"
#include "tests/ui/tools/ToolsTestSupport.h"
#include "ui/base/ClipboardManager.h"
#include "ui/tools/FractalToolForm.h"

namespace zv {
namespace {

// Builds a document with one fractal window and docks the tool window beside it in a bar, then
// drives the window the way a user does: by commands, keys, mouse events and typed text. A test
// acts on one side and reads the result on the other: the controls change the document, and the
// document's undo, redo and activation change the controls. Doc owns the document, Bar carries the
// window, and Window is a plain pointer that holds only until the bar is replaced. MakeWindow can
// run again in the middle of a test, which is how stored settings are checked. The tests without
// the fixture check the drop zones of a row and the arithmetic of image sizes.
class FractalToolForm : public ::testing::Test {
protected:
  // The document comes first because the window shows the active fractal. A fatal failure here, or
  // in MakeWindow, makes GoogleTest skip the test body, so the bodies use Doc and Window without
  // checking them.
  void SetUp() override {
    Doc = std::make_unique<test::TToolsDocument>();
    ASSERT_NE(Doc->Form, nullptr);
    // Every test starts from no stored settings of the window.
    TSettingsStore::Default().DeleteKey(ConfigManager().GetRootKey() + TConfigManager::GetFormKey("FractalToolForm"));
    MakeWindow();
  }
  // Safe to call again within a test: the assignment to Bar destroys the old bar before
  // AddToolForm makes the new form, so the new window starts from what the old one stored.
  // Pointers taken from the old Window, such as a box or a splitter, must not be used afterwards.
  void MakeWindow() {
    Bar = std::make_unique<TAdvDockBar>();
    Bar->resize(280, 500);
    TToolPanel* panel = Bar->AddToolForm(ToolFormClassOf<TFractalToolForm>());
    panel->Expand();
    Window = static_cast<TFractalToolForm*>(panel->ToolForm());
    ASSERT_NE(Window, nullptr);
    Bar->show();
    // Fills the controls at once, so a test need not run the event loop before it reads them.
    Window->Refresh();
  }
  // The window goes before the document that it shows. The members are declared in the order that
  // gives the same sequence on plain destruction.
  void TearDown() override {
    Bar.reset();
    Doc.reset();
  }
  TInteractiveFractal& Document() { return Doc->Document(); }
  std::vector<std::string> Captions() {
    std::vector<std::string> captions;
    for (int i = 0; i < Window->LayerList()->count(); ++i) captions.push_back(Window->LayerList()->item(i)->text().toStdString());
    return captions;
  }
  // Selects one row as a click does.
  void SelectRow(int row) { Window->LayerList()->setCurrentRow(row, QItemSelectionModel::ClearAndSelect); }
  // The assertions return from this helper only, so the test runs on after a failure here. The
  // check for an enabled action matters because QAction::trigger does nothing on a disabled one,
  // and the test would then fail later with a less helpful message.
  void Trigger(const char* command) {
    QAction* action = Window->Command(command);
    ASSERT_NE(action, nullptr) << command;
    ASSERT_TRUE(action->isEnabled()) << command << " is disabled";
    action->trigger();
  }
  // The first row of a group, -1 when there is none.
  int GroupRow() {
    // The cast gives null for a row whose item is not a group, so plain layers and masks are
    // passed over.
    for (int row = 0; row < Window->LayerList()->count(); ++row)
      if (dynamic_cast<TLayerGroup*>(Window->RowItem(row))) return row;
    return -1;
  }
  // Types into an editable box and presses Enter.
  void Enter(QComboBox* box, const char* text) {
    // setText does not send textEdited as keystrokes do, so it is the Return key that applies the
    // value here. The test of the input delay types with real key clicks instead.
    box->lineEdit()->setText(QString::fromLatin1(text));
    QTest::keyClick(box->lineEdit(), Qt::Key_Return);
  }

  std::unique_ptr<test::TToolsDocument> Doc;
  std::unique_ptr<TAdvDockBar> Bar;
  // Not owned: it points at the form in the bar's panel, and MakeWindow sets it anew.
  TFractalToolForm* Window = nullptr;
};

TEST_F(FractalToolForm, ListShowsTheLayersAndTheCaptionTheDocument) {
  EXPECT_EQ(Window->windowTitle(), QStringLiteral("Fractal Properties - Set"));
  EXPECT_EQ(Captions(), (std::vector<std::string>{"L0", "L1", "L2"}));
  // No row was selected by the test, so these checks rest on the selection the window starts with,
  // which is the first row: it can move down but not up.
  EXPECT_EQ(Window->MergeBox()->itemText(0), QStringLiteral("Normal")) << "a layer is selected";
  EXPECT_EQ(Window->MergeBox()->count(), 19);
  EXPECT_FALSE(Window->Command("MoveUpItem")->isEnabled()) << "the first top-level item cannot move up";
  EXPECT_TRUE(Window->Command("MoveDownItem")->isEnabled());
  // Without an active window the list empties and the commands stop.
  FractalManager().SetActive(nullptr);
  EXPECT_EQ(Window->LayerList()->count(), 0);
  EXPECT_FALSE(Window->LayerList()->isEnabled());
  EXPECT_FALSE(Window->Command("DeleteItem")->isEnabled());
  EXPECT_EQ(Window->windowTitle(), QStringLiteral("Fractal Properties"));
  FractalManager().SetActive(Doc->Form);
  EXPECT_EQ(Window->LayerList()->count(), 3);
}

TEST_F(FractalToolForm, EachLayerCommandIsOneUndoStep) {
  struct TCase {
    const char* Command;
    // The row selected before the command runs, counted in the untouched list L0, L1, L2.
    int Row;
    const char* Caption;
    std::vector<std::string> After;
  };
  // A plain duplicate and a new group land above the selected row, a duplicate made as a mask
  // below it. The last two commands leave the captions as they were, so for them the history
  // caption and count are the only proof that something happened.
  const TCase cases[] = {
      {"DuplicateItem", 1, "Duplicate Layer", {"L0", "Layer 1", "L1", "L2"}},
      {"DuplicateAsMaskItem", 1, "Duplicate as Mask", {"L0", "L1", "Mask 1", "L2"}},
      {"NewGroupItem", 0, "New Group", {"Group 1", "L0", "L1", "L2"}},
      {"DeleteItem", 2, "Delete Layer", {"L0", "L1"}},
      {"MoveUpItem", 1, "Move Layer", {"L1", "L0", "L2"}},
      {"MoveDownItem", 1, "Move Layer", {"L0", "L2", "L1"}},
      {"UseAsMaskItem", 1, "Use as Mask", {"L0", "L1", "L2"}},
      {"VisibleItem", 2, "Visible", {"L0", "L1", "L2"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Command);
    SelectRow(c.Row);
    const int count = Document().GetHistoryCount();
    Trigger(c.Command);
    EXPECT_EQ(Captions(), c.After);
    EXPECT_EQ(Document().GetCurrentCaption(), c.Caption);
    EXPECT_EQ(Document().GetHistoryCount(), count + 1);
    Document().Undo();
    EXPECT_EQ(Captions(), (std::vector<std::string>{"L0", "L1", "L2"})) << "the undo brings the list back";
    // Undo moves the position in the history and removes nothing: the undone step stays for Redo,
    // so the count is still one more than before the command.
    EXPECT_EQ(Document().GetHistoryCount(), count + 1);
    // Drops the undone step, so the next case counts from a history without leftovers.
    Document().ClearHistory();
  }
}

TEST_F(FractalToolForm, RenameEditsTheCaptionInPlace) {
  struct TCase {
    const char* Name;
    const char* Typed;
    Qt::Key Key;
    const char* Caption;  // the first row's caption after the key
    int Steps;            // undo steps it adds
  };
  const TCase cases[] = {
      {"Enter stores the text", "Sky", Qt::Key_Return, "Sky", 1},
      {"spaces round it go", "  Sea  ", Qt::Key_Return, "Sea", 1},
      {"an empty text changes nothing", "   ", Qt::Key_Return, "L0", 0},
      {"Escape changes nothing", "Ground", Qt::Key_Escape, "L0", 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    SelectRow(0);
    const int count = Document().GetHistoryCount();
    Trigger("RenameItem");
    // Renaming happens in an editor laid over the row, so a modal window at this point would mean
    // a dialog had been opened instead.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "no dialog";
    // The editor of the case before may still wait for its deletion, hidden.
    QLineEdit* editor = nullptr;
    // Editors are found by object name among the children of the viewport, and a finished one may
    // still be among them; only the visible one belongs to this case.
    for (auto* edit : Window->LayerList()->viewport()->findChildren<QLineEdit*>(QStringLiteral("RenameEdit")))
      if (edit->isVisible()) editor = edit;
    ASSERT_NE(editor, nullptr) << "an editor over the row";
    EXPECT_EQ(editor->text(), QStringLiteral("L0")) << "it starts from the caption";
    const QRect row = Window->LayerList()->visualItemRect(Window->LayerList()->item(0));
    EXPECT_TRUE(row.contains(editor->geometry().center())) << "on the first row";
    EXPECT_GT(editor->x(), row.left() + TLayerListBox::Gutter) << "beside the buttons and the preview";
    editor->setText(QString::fromLatin1(c.Typed));
    QTest::keyClick(editor, c.Key);
    // Lets whatever was posted while the editor closed run before the captions are read.
    QCoreApplication::processEvents();
    EXPECT_EQ(Captions().front(), c.Caption);
    EXPECT_EQ(Document().GetHistoryCount(), count + c.Steps);
    // Only a case that stored a caption has a step to take back. For blank text and Escape the
    // count above has already shown that nothing was added.
    if (c.Steps) {
      EXPECT_EQ(Document().GetCurrentCaption(), "Rename");
      Document().Undo();
      QCoreApplication::processEvents();
    }
    Document().ClearHistory();
    EXPECT_EQ(Captions(), (std::vector<std::string>{"L0", "L1", "L2"}));
  }
}

TEST_F(FractalToolForm, MasksAndFlagsFromTheButtons) {
  SelectRow(1);
  Trigger("UseAsMaskItem");
  // The reference is kept across the commands below, so it also relies on them changing this item
  // in place and not replacing it.
  TLayerItem& l1 = *Document().GetFlatList().Items(1);
  EXPECT_EQ(l1.HasMask(), mkMask);
  EXPECT_TRUE(Window->Command("ShowMaskOnlyItem")->isEnabled());
  EXPECT_FALSE(Window->Command("VisibleItem")->isEnabled()) << "a mask has no visibility of its own";
  // The command is a toggle: the first trigger goes from mkMask to mkMaskOnly, the second goes
  // back.
  Trigger("ShowMaskOnlyItem");
  EXPECT_EQ(l1.HasMask(), mkMaskOnly);
  Trigger("ShowMaskOnlyItem");
  EXPECT_EQ(l1.HasMask(), mkMask);
  // The first item of a list cannot become a mask.
  SelectRow(0);
  EXPECT_FALSE(Window->Command("UseAsMaskItem")->isEnabled());
  // Shift+click on the visibility button of a layer hides its siblings; on the only visible one
  // it shows them all again.
  TLayerItem& l0 = *Document().GetFlatList().Items(0);
  TLayerItem& l2 = *Document().GetFlatList().Items(2);
  // The arguments are the row, the button within the row and whether Shift is held. Button 0 is
  // visibility. L1 is still a mask here, so L0 is the sibling that is checked.
  Window->ButtonClicked(2, 0, true);
  EXPECT_TRUE(l2.IsVisible());
  EXPECT_FALSE(l0.IsVisible());
  Window->ButtonClicked(2, 0, true);
  EXPECT_TRUE(l0.IsVisible());
  EXPECT_TRUE(l2.IsVisible());
  // Button 2 of the same row, without Shift, switches transparency.
  Window->ButtonClicked(2, 2, false);
  EXPECT_TRUE(l2.IsTransparent());
  EXPECT_EQ(Document().GetCurrentCaption(), "Transparent");
}

TEST_F(FractalToolForm, DropsFollowTheMoveRule) {
  SelectRow(0);
  // CanDrop and Drop name only the target row and the part of it; what is moved is the current
  // selection, here L0.
  EXPECT_FALSE(Window->CanDrop(0, TDropPart::Top)) << "onto its own place";
  EXPECT_TRUE(Window->CanDrop(2, TDropPart::Bottom));
  Window->Drop(2, TDropPart::Bottom);
  EXPECT_EQ(Captions(), (std::vector<std::string>{"L1", "L2", "L0"}));
  EXPECT_EQ(Document().GetCurrentCaption(), "Move Layer");
  // Into a group: the layer lands at its end; the group cannot go into itself.
  SelectRow(0);
  // The list is now L1, L2, L0 and the new group goes above the selected L1, giving Group 1, L1,
  // L2, L0. Row 2 below is therefore L2.
  Trigger("NewGroupItem");
  SelectRow(2);
  // The centre of a group's row means into the group, while its top and bottom quarters mean
  // beside it. The group was made empty, so L2 becomes its only child and is listed right under
  // it, ahead of L1.
  Window->Drop(0, TDropPart::CentreBottom);
  EXPECT_EQ(Captions(), (std::vector<std::string>{"Group 1", "L2", "L1", "L0"}));
  // One level of nesting indents a row by 12.
  EXPECT_EQ(Window->Rows()[1].Indent, 12);
  SelectRow(0);
  // Row 1 is L2, which is inside the selected group, so a drop there would put the group into
  // itself.
  EXPECT_FALSE(Window->CanDrop(1, TDropPart::CentreTop));
  EXPECT_EQ(Window->MergeBox()->itemText(0), QStringLiteral("Pass Through")) << "only a group is selected";
}

TEST_F(FractalToolForm, LayersDraggedOntoAFractalWindowArePasted) {
  SelectRow(1);
  QMimeData data;
  // The drag carries the layers as plain text, the same string that the window gives for its
  // selection.
  data.setText(QString::fromStdString(Window->SelectedLayersText()));
  const QPoint at(5, 5);
  // The events are built by hand and sent to the display widget, which avoids a real drag with its
  // own event loop. The enter event must come first, as it does in a real drag, and the highlight
  // shows that it was accepted.
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(Doc->Form->Display(), &enter);
  ASSERT_TRUE(Doc->Form->DropHighlight()) << "the window takes a layer drag";
  QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(Doc->Form->Display(), &drop);
  // The drop copies, so the three layers become four, and one Undo is enough to return to three.
  EXPECT_EQ(Doc->LayerCount(), 4);
  EXPECT_EQ(Document().GetCurrentCaption(), "Paste Layers");
  Document().Undo();
  EXPECT_EQ(Doc->LayerCount(), 3);
}

TEST_F(FractalToolForm, MergeModeAndOpacityWriteTheSelectedLayers) {
  SelectRow(1);
  TLayerItem& l1 = *Document().GetFlatList().Items(1);
  // setCurrentIndex does not send activated, which Qt keeps for a choice made by the user, so the
  // signal is sent by hand. For a layer the mode is the index plus one: index 0 is Normal with
  // mode 1, and index 1 gives mode 2.
  Window->MergeBox()->setCurrentIndex(1);
  emit Window->MergeBox()->activated(1);
  EXPECT_EQ(l1.GetMergeMode(), 2) << "Multiply: the list starts at Normal";
  Document().Undo();
  EXPECT_EQ(l1.GetMergeMode(), 1);
  // Shift+Alt+3 sets 30 percent, Shift+Alt+Right one more, Shift+Alt+0 100.
  Bar->activateWindow();
  // Keyboard focus works only in an active window, and activation comes from the window system
  // some time after the request.
  ASSERT_TRUE(QTest::qWaitForWindowActive(Bar.get()));
  Window->LayerList()->setFocus();
  // A digit stands for tens of percent, so 3 gives 30, with 0 standing for 100.
  QTest::keyClick(Window->LayerList(), Qt::Key_3, Qt::ShiftModifier | Qt::AltModifier);
  EXPECT_EQ(l1.GetOpacity(), 30);
  QTest::keyClick(Window->LayerList(), Qt::Key_Right, Qt::ShiftModifier | Qt::AltModifier);
  EXPECT_EQ(l1.GetOpacity(), 31);
  EXPECT_EQ(Window->LayerList()->currentRow(), 1) << "the list did not take the arrow";
  QTest::keyClick(Window->LayerList(), Qt::Key_0, Qt::ShiftModifier | Qt::AltModifier);
  EXPECT_EQ(l1.GetOpacity(), 100);
  EXPECT_EQ(Window->OpacityBar()->Position(), 100);
  EXPECT_EQ(Document().GetCurrentCaption(), "Layer Opacity");
  // The opacity bar writes every selected layer.
  Window->LayerList()->item(2)->setSelected(true);
  // The click lands 3 pixels from the left edge. The exact value depends on the width of the bar,
  // so the test asks only for less than 100 and then compares both selected layers with the
  // position shown.
  QTest::mouseClick(Window->OpacityBar(), Qt::LeftButton, {}, QPoint(3, Window->OpacityBar()->height() / 2));
  EXPECT_LT(Window->OpacityBar()->Position(), 100);
  EXPECT_EQ(l1.GetOpacity(), Window->OpacityBar()->Position());
  EXPECT_EQ(Document().GetFlatList().Items(2)->GetOpacity(), Window->OpacityBar()->Position());

}

// In an animation the merge mode and opacity controls are animated controls like those of Layer
// Properties: they show the selected items' keys, and their key commands set keys in every selected item.
TEST_F(FractalToolForm, MergeModeAndOpacityShowTheSelectedItemsKeysAndSetKeysInAllOfThem) {
  // The window shows the active document: activations left over from starting come first.
  QCoreApplication::processEvents();
  FractalManager().SetActive(Doc->Form);
  SelectRow(1);
  Window->LayerList()->item(2)->setSelected(true);
  TLayerItem& l1 = *Document().GetFlatList().Items(1);
  TLayerItem& l2 = *Document().GetFlatList().Items(2);
  {
    // The update spans both key insertions and ends with the block, before the window is
    // refreshed.
    TFractalUpdate update(Document());
    // Only L1 gets keys: opacity at frame 1, which is the current frame, and merge mode at frame
    // 5. L2 is selected too but has none, so the controls must show keys that belong to just one
    // of the selected items.
    l1.GetOpacityValue()->AddKey(1);
    l1.GetMergeModeValue()->AddKey(5);
  }
  Window->Refresh();
  const TIntfRef<IAnimationSubject> opacity = Window->OpacityBar()->GetSubject();
  const TIntfRef<IAnimationSubject> merge = Window->MergeBox()->GetSubject();
  ASSERT_TRUE(opacity && merge);
  // Other state bits may be set as well; the mask leaves just the two that matter here.
  EXPECT_EQ(ssBound | ssHasKeys, opacity->GetState() & (ssBound | ssHasKeys));
  EXPECT_TRUE(opacity->IsKeyFrame()) << "a key at the current frame 1";
  EXPECT_FALSE(merge->IsKeyFrame());
  // The only merge mode key is at frame 5 and the current frame is 1, so it counts as a key after
  // the current frame.
  EXPECT_TRUE(merge->GetState() & ssKeyAfter);
  // Insert Key on the opacity keys both layers at frame 1, in one undo step.
  const int32_t steps = Document().GetHistoryIndex();
  // L1 already has its key at frame 1, so its count stays at 1 and no second key appears on the
  // same frame; L2 goes from none to one.
  opacity->SetKeyFrame(true);
  EXPECT_EQ(1, l1.GetOpacityValue()->GetKeyCount());
  EXPECT_EQ(1, l2.GetOpacityValue()->GetKeyCount());
  EXPECT_EQ(steps + 1, Document().GetHistoryIndex());
  // Next Key moves to the merge mode's key.
  merge->GoToNextKey();
  EXPECT_EQ(5, Document().GetAnimationController().GetCurrentFrame());
}

TEST_F(FractalToolForm, ImageBoxesKeepTheirLimits) {
  Window->Pages()->setCurrentIndex(1);
  EXPECT_EQ(Window->WidthBox()->currentText(), QStringLiteral("32"));
  EXPECT_EQ(Window->HeightBox()->currentText(), QStringLiteral("24"));
  // A refused value must leave the document alone and also put the old text back into the box.
  Enter(Window->WidthBox(), "5000");
  EXPECT_EQ(Document().GetWidth(), 32) << "beyond the default maximum 3200";
  EXPECT_EQ(Window->WidthBox()->currentText(), QStringLiteral("32"));
  // The height follows in proportion: 24 * 64 / 32 = 48.
  Enter(Window->WidthBox(), "64");
  EXPECT_EQ(Document().GetWidth(), 64);
  EXPECT_EQ(Document().GetHeight(), 48) << "the aspect is kept";
  // 1 inch at 300 pixels per inch.
  Enter(Window->ResolutionBox(), "300");
  Window->UnitBox()->setCurrentIndex(puInch);
  // With the aspect box off, the width goes to 1 inch * 300 = 300 pixels while the height stays at
  // 48.
  Window->AspectCheck()->setChecked(false);
  Enter(Window->WidthBox(), "1");
  EXPECT_EQ(Document().GetWidth(), 300);
  EXPECT_EQ(Document().GetHeight(), 48);
  Window->UnitBox()->setCurrentIndex(puPixels);
  // 100 pixels per centimetre is stored as 254 per inch and shown as 100 again.
  Window->ResolutionUnitBox()->setCurrentIndex(rpPerCm);
  Enter(Window->ResolutionBox(), "100");
  // The document holds pixels per inch, so 100 per centimetre becomes 100 * 2.54 = 254, and the
  // box divides by 2.54 again to show 100. The tolerance allows for rounding in these conversions.
  EXPECT_NEAR(static_cast<double>(Document().Resolution().GetValue()), 254.0, 1e-9);
  EXPECT_EQ(Window->ResolutionBox()->currentText(), QStringLiteral("100"));
  // One value too small, one too large and one that is not a number: the gamma stays at its
  // starting 2.5 for all three.
  for (const char* refused : {"0.05", "11", "x"}) {
    Enter(Window->GammaBox(), refused);
    EXPECT_NEAR(static_cast<double>(Document().Gamma().GetValue()), 2.5, 1e-9) << refused;
  }
  Enter(Window->GammaBox(), "1.0");
  EXPECT_NEAR(static_cast<double>(Document().Gamma().GetValue()), 1.0, 1e-9);
  // The text must match the size left by the steps above, 300 by 48, with the document's three
  // layers.
  EXPECT_EQ(Window->MemoryLabel()->text().toStdString(), ImageMemoryText(300, 48, 3));
}

// A resolution or a gamma typed on the Image tab is an undo step of its own: Undo takes back that value
// alone, not the size typed before it, and Redo brings the value back.
TEST_F(FractalToolForm, ResolutionAndGammaAreUndoStepsOfTheirOwn) {
  Window->Pages()->setCurrentIndex(1);
  const struct {
    QComboBox* Box;
    const char* Text;
    // A function and not a stored text, because it is read again after the entry, the Undo and the
    // Redo.
    std::function<std::string()> Shown;
    std::string Was;
  } cases[] = {{Window->ResolutionBox(), "150", [&] { return Document().Resolution().GetText(); }, "300"},
               {Window->GammaBox(), "1.8", [&] { return Document().Gamma().GetText(); }, "2.5"}};
  for (const auto& c : cases) {
    // Puts a size step directly before the value under test, since that is the step a faulty merge
    // would swallow. The typed width must differ from the present one to make a step: the first
    // case goes from 32 to 64, the second finds 64 and goes to 96.
    Enter(Window->WidthBox(), Window->WidthBox()->currentText() == QStringLiteral("64") ? "96" : "64");
    const int32_t width = Document().GetWidth();
    const int32_t index = Document().GetHistoryIndex();
    // The value must start from the expected text; otherwise the comparison after Undo would prove
    // nothing.
    ASSERT_EQ(c.Shown(), c.Was);
    Enter(c.Box, c.Text);
    ASSERT_EQ(c.Shown(), c.Text);
    EXPECT_EQ(Document().GetHistoryIndex(), index + 1) << c.Text << " made no step";
    Document().Undo();
    EXPECT_EQ(c.Shown(), c.Was) << c.Text;
    EXPECT_EQ(Document().GetWidth(), width) << "Undo after " << c.Text << " took back the size too";
    Document().Redo();
    EXPECT_EQ(c.Shown(), c.Text) << "Redo lost " << c.Text;
  }
}

TEST(LayerListBox, DropPartsOfARow) {
  // Quarters of a 24-pixel row at y 48: top, centre-top, centre-bottom, bottom.
  const QRect row(0, 48, 200, 24);
  const std::pair<int, TDropPart> cases[] = {{48, TDropPart::Top},          {53, TDropPart::Top},
                                             {54, TDropPart::CentreTop},    {59, TDropPart::CentreTop},
                                             {60, TDropPart::CentreBottom}, {65, TDropPart::CentreBottom},
                                             {66, TDropPart::Bottom},       {71, TDropPart::Bottom}};
  // Each quarter is 24 / 4 = 6 pixels high, and the cases take its first and last pixel: 48 and 53
  // for the top, 66 and 71 for the bottom. Pixel 71 is the last of the row, as 48 + 24 = 72
  // already belongs to the next.
  for (const auto& [y, part] : cases) EXPECT_EQ(TLayerListBox::PartAt(row, y), part) << "y " << y;
}

TEST(FractalImageSize, ArithmeticInSixtyFourBits) {
  // Both figures fit 5 bytes a pixel plus 2 for each layer, with a megabyte of a million bytes:
  // 307200 * 7 = 2150400, and 7680000 * 2005 = 15398400000, which no 32-bit integer can hold.
  EXPECT_EQ(ImageMemoryText(640, 480, 1), "2.15 MB");
  EXPECT_EQ(ImageMemoryText(3200, 2400, 1000), "15398.40 MB") << "beyond 32 bits";
  // The arguments are the new side, its old value, the old other side and the other side's
  // maximum. Here 3200 * 2400 / 1 = 7680000 is far beyond 2400.
  EXPECT_EQ(AspectKeptSide(3200, 1, 2400, 2400), std::nullopt) << "a derived side beyond its maximum is refused";
  // 100000 * 2 / 3 is about 66667, again beyond 2400.
  EXPECT_EQ(AspectKeptSide(100000, 3, 2, 2400), std::nullopt);
  // 1 * 24 / 3200 is less than one hundredth of a pixel, and it is raised to 1 because an image
  // side cannot be zero.
  EXPECT_EQ(AspectKeptSide(1, 3200, 24, 2400), 1) << "at least 1";
  // The plain case: 640 * 240 / 320 = 480.
  EXPECT_EQ(AspectKeptSide(640, 320, 240, 2400), 480);
  EXPECT_EQ(ImageSideFromText("1", puInch, 300, 3200), 300);
  // 2.54 cm is one inch, which is 300 pixels at 300 per inch.
  EXPECT_EQ(ImageSideFromText("2.54", puCm, 300, 3200), 300);
  EXPECT_EQ(ImageSideFromText("3201", puPixels, 300, 3200), std::nullopt);
  EXPECT_EQ(ImageSideFromText("0", puPixels, 300, 3200), std::nullopt);
  // Twenty digits do not fit in 64 bits, so the text has to be refused before it can wrap round to
  // a value that looks valid. The next case does the same with an exponent.
  EXPECT_EQ(ImageSideFromText("99999999999999999999", puPixels, 300, 3200), std::nullopt);
  EXPECT_EQ(ImageSideFromText("1e30", puInch, 300, 3200), std::nullopt);
  EXPECT_EQ(ResolutionFromText("10001", rpPerInch), std::nullopt);
  // The limit applies to the value per inch, so the same number can be valid in one unit and
  // refused in the other: 4000 * 2.54 = 10160.
  EXPECT_EQ(ResolutionFromText("4000", rpPerCm), std::nullopt) << "10160 per inch";
  EXPECT_EQ(ImageSideText(300, puInch, 300), "1");
  EXPECT_EQ(ImageSideText(300, puCm, 300), "2.54");
}

TEST_F(FractalToolForm, HistoryListFollowsTheDocumentAndGoesToAClickedState) {
  SelectRow(0);
  // Two commands give three history entries, as entry 0 is the state before the first of them.
  Trigger("DuplicateItem");
  Trigger("NewGroupItem");
  Window->Pages()->setCurrentIndex(2);
  QListWidget* list = Window->HistoryList();
  ASSERT_EQ(list->count(), Document().GetHistoryCount());
  EXPECT_EQ(list->item(list->count() - 1)->text(), QStringLiteral("New Group"));
  EXPECT_TRUE(list->item(list->count() - 1)->font().bold()) << "the current state";
  // The list takes its mouse events through the viewport, and the page has to be the current one
  // for the click to reach it. Row 0 is the starting state, so a single click goes back over both
  // commands to the three layers.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
  EXPECT_EQ(Document().GetHistoryIndex(), 0);
  EXPECT_EQ(Document().GetLayerCount(), 3);
  EXPECT_TRUE(list->item(0)->font().bold());
}

TEST_F(FractalToolForm, PageAspectAndUnitsOutliveTheWindow) {
  Window->Pages()->setCurrentIndex(1);
  Window->AspectCheck()->setChecked(false);
  Window->UnitBox()->setCurrentIndex(puCm);
  Window->ResolutionUnitBox()->setCurrentIndex(rpPerCm);
  // The first window is gone after this call, so the values below can only come from the stored
  // settings.
  MakeWindow();
  EXPECT_EQ(Window->Pages()->currentIndex(), 1);
  EXPECT_FALSE(Window->AspectCheck()->isChecked());
  EXPECT_EQ(Window->UnitBox()->currentIndex(), puCm);
  EXPECT_EQ(Window->ResolutionUnitBox()->currentIndex(), rpPerCm);
  // The document still has 32 pixels; only the unit in which the new window shows them was carried
  // over.
  EXPECT_EQ(Window->WidthBox()->currentText().toStdString(), ImageSideText(32, puCm, Document().Resolution().GetValue()));
}

// The Image, History and Comments tabs are pages of their own, each holding its controls.
TEST_F(FractalToolForm, EachTabBesideTheLayersIsAPageThatHoldsItsControls) {
  const struct {
    int Tab;
    QWidget* Page;
    std::vector<QWidget*> Controls;
  } cases[] = {
      {1, Window->ImagePage(),
       {Window->WidthBox(), Window->HeightBox(), Window->UnitBox(), Window->AspectCheck(), Window->ResolutionBox(),
        Window->ResolutionUnitBox(), Window->GammaBox(), Window->MemoryLabel()}},
      {2, Window->HistoryPage(), {Window->HistoryList()}},
      {3, Window->CommentsPage(), {Window->CreditsList(), Window->CommentsMemo()}},
  };
  for (const auto& c : cases) {
    ASSERT_NE(c.Page, nullptr) << c.Tab;
    // The tab index is fixed by the order in which the pages were added, and the other tests
    // switch pages by the same numbers.
    EXPECT_EQ(Window->Pages()->widget(c.Tab), c.Page) << c.Tab;
    for (QWidget* control : c.Controls) {
      ASSERT_NE(control, nullptr) << c.Tab;
      // isAncestorOf accepts any depth, so a control may sit inside a splitter or a group box of
      // its page.
      EXPECT_TRUE(c.Page->isAncestorOf(control)) << control->objectName().toStdString();
    }
  }
}

// Answers every message box with one button and counts the boxes.
struct TAnswerHook : IMessageDialogHook {
  // Installing returns the hook that was in place before, and it is kept for the destructor. The
  // object therefore has to live in a scope that covers the click and no more.
  explicit TAnswerHook(int answer) : Answer(answer), Saved(InstallMessageDialogHook(this)) {}
  ~TAnswerHook() override { InstallMessageDialogHook(Saved); }
  // The answer does not depend on the text, the type or the buttons of the box, so Shown is what
  // tells a test that a box was asked for at all.
  int ShowMessageDialog(const std::string&, TMsgDlgType, TMsgDlgButtons, std::int32_t, int, int,
                        const std::string&) override {
    ++Shown;
    return Answer;
  }
  int Answer;
  IMessageDialogHook* Saved;
  int Shown = 0;
};

TEST_F(FractalToolForm, ResetCreditsOnlyOnYes) {
  Window->Pages()->setCurrentIndex(3);
  TDateTime date;
  ASSERT_TRUE(TryEncodeDate(1843, 1, 1, date));
  // Credits are given as name and date in turn, separated by semicolons, so this text holds two of
  // them.
  Document().SetCreditsText("Ada Lovelace;" + FormatDateNumeric(date) + ";Charles Babbage;" + FormatDateNumeric(date));
  Window->Refresh();
  // Read back from the document, so the later comparison uses the form in which the document
  // stores the text and not the form given above.
  const std::string credits = Document().GetCreditsText();
  const int count = Document().GetCreditCount();
  ASSERT_GE(count, 2);
  auto* reset = Window->findChild<QPushButton*>(QStringLiteral("ResetCreditsButton"));
  {
    // click returns only after the box has been answered, so the hook can go at the end of the
    // block.
    TAnswerHook no(mrNo);
    reset->click();
    EXPECT_EQ(no.Shown, 1);
  }
  EXPECT_EQ(Document().GetCreditsText(), credits) << "No keeps the credits";
  {
    TAnswerHook yes(mrYes);
    reset->click();
  }
  EXPECT_EQ(Document().GetCreditCount(), 1) << "Yes leaves one credit of the user";
  EXPECT_EQ(Window->CreditsList()->topLevelItemCount(), 1);
}

TEST_F(FractalToolForm, PasteFollowsTheClipboard) {
  // The clipboard is shared with other tests and programs, so the test first sets a known content
  // that is not a layer.
  ClipboardManager().SetText("plain words", ckText);
  EXPECT_FALSE(Window->Command("PasteItem")->isEnabled());
  SelectRow(1);
  Trigger("CopyItem");
  EXPECT_EQ(ClipboardManager().Kind(), ckLayer);
  EXPECT_TRUE(Window->Command("PasteItem")->isEnabled()) << "the window heard of the copy";
  // No Refresh is called in this test: the window has to notice changes of the clipboard by
  // itself, in both directions.
  ClipboardManager().SetText("plain words", ckText);
  EXPECT_FALSE(Window->Command("PasteItem")->isEnabled());
}

TEST_F(FractalToolForm, CommentsAreStoredAndReset) {
  Window->Pages()->setCurrentIndex(3);
  EXPECT_GE(Window->CreditsList()->topLevelItemCount(), 0);
  Window->CommentsMemo()->setPlainText(QStringLiteral("A note"));
  // Stores the memo's text explicitly, whereas the test of typed comments relies on the keystrokes
  // alone.
  Window->ApplyComments();
  EXPECT_EQ(Document().GetComments(), "A note");
  Window->findChild<QPushButton*>(QStringLiteral("ResetCommentsButton"))->click();
  // The text that a reset gives is not fixed here; what counts is that the memo and the document
  // agree on it.
  EXPECT_EQ(Window->CommentsMemo()->toPlainText().toStdString(), Document().GetComments());
}

// The expand button of a group under the mouse is drawn as a hot tool button; the mouse moving on
// (over the caption) or leaving the list draws it plain again.
TEST_F(FractalToolForm, TheExpandButtonUnderTheMouseIsDrawnHot) {
  SelectRow(0);
  Trigger("NewGroupItem");
  const int group = GroupRow();
  ASSERT_GE(group, 0);
  TLayerListBox* list = Window->LayerList();
  const QRect row = list->visualItemRect(list->item(group));
  // A point 10 pixels to the right of the gutter, at half height, lies on the expand button of a
  // group at the top level, which has no indent.
  const QPoint glyph(TLayerListBox::Gutter + 10, row.center().y());
  // Taken before the pointer moves, as the picture that the row must return to.
  const QImage plain = list->viewport()->grab(row).toImage();
  // The pointer moves over the viewport, as the window system reports it.
  const auto move = [&](QPoint at) {
    // The events are sent without moving the real pointer, so the result does not depend on where
    // the mouse of the machine is. No button is pressed: this is hovering, not dragging.
    QMouseEvent event(QEvent::MouseMove, QPointF(at), QPointF(list->viewport()->mapToGlobal(at)), Qt::NoButton,
                      Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &event);
  };
  move(glyph);
  EXPECT_EQ(Window->HotGroupRow(), group);
  EXPECT_NE(list->viewport()->grab(row).toImage(), plain) << "the hot button looks as before";
  move(glyph + QPoint(80, 0));
  EXPECT_EQ(Window->HotGroupRow(), -1) << "over the caption";
  EXPECT_EQ(list->viewport()->grab(row).toImage(), plain);
  // Makes the button hot once more, so that the Leave event has something to clear.
  move(glyph);
  ASSERT_EQ(Window->HotGroupRow(), group);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(list->viewport(), &leave);
  EXPECT_EQ(Window->HotGroupRow(), -1) << "the mouse left the list";
}

// A size, resolution or gamma typed into the Image tab applies once the input delay has passed, without
// Enter; the box keeps what is being typed ("1." of an inch) and a value out of range never applies,
// Enter putting the last good one back.
TEST_F(FractalToolForm, ATypedImageValueAppliesAfterTheInputDelay) {
  const int savedDelay = ConfigManager().General->ToolInputDelay;
  // The delay belongs to the shared configuration, so it is put back at the end; NotifyChanged
  // tells the listeners about each change.
  ConfigManager().General->ToolInputDelay = 30;
  ConfigManager().NotifyChanged();
  Window->Pages()->setCurrentIndex(1);
  Bar->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(Bar.get()));
  // Selecting everything first makes the new keys replace the old text. Return is not pressed, so
  // only the delay can apply the value.
  const auto type = [](QComboBox* box, const char* text) {
    box->lineEdit()->setFocus();
    box->lineEdit()->selectAll();
    QTest::keyClicks(box->lineEdit(), QString::fromLatin1(text));
  };
  // The accessors hand the boxes out as QComboBox, while the question whether an input is waiting
  // belongs to TAdvInputControl, hence the cast.
  const auto pending = [](QComboBox* box) { return dynamic_cast<TAdvInputControl*>(box)->InputPending(); };
  type(Window->WidthBox(), "64");
  // qWaitFor runs the event loop while it polls, which lets the delay run out, and it returns as
  // soon as the condition holds.
  EXPECT_TRUE(QTest::qWaitFor([&] { return Document().GetWidth() == 64; })) << "the width waited for Enter";
  EXPECT_EQ(Document().GetHeight(), 48);
  type(Window->WidthBox(), "5000");
  // Asking whether an input is waiting proves that the value will not apply later, without sitting
  // out the delay.
  EXPECT_FALSE(pending(Window->WidthBox())) << "a width beyond the maximum is on its way";
  EXPECT_EQ(Window->WidthBox()->currentText(), QStringLiteral("5000")) << "what the user typed stays while typed";
  QTest::keyClick(Window->WidthBox()->lineEdit(), Qt::Key_Return);
  EXPECT_EQ(Document().GetWidth(), 64);
  EXPECT_EQ(Window->WidthBox()->currentText(), QStringLiteral("64"));
  type(Window->ResolutionBox(), "100");
  EXPECT_TRUE(QTest::qWaitFor([&] { return Document().Resolution().GetValue() == 100; }));
  Window->UnitBox()->setCurrentIndex(puInch);
  // At 100 pixels per inch "1." reads as 1 inch and gives 100 pixels. Rewriting the box as "1" at
  // this moment would remove the point that the user needs for the next digit.
  type(Window->WidthBox(), "1.");
  EXPECT_TRUE(QTest::qWaitFor([&] { return Document().GetWidth() == 100; }));
  EXPECT_EQ(Window->WidthBox()->currentText(), QStringLiteral("1.")) << "the box rewrote what was being typed";
  // Typed after the existing text, without selecting it, so the box holds "1.5" and the width
  // becomes 150.
  QTest::keyClicks(Window->WidthBox()->lineEdit(), QStringLiteral("5"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return Document().GetWidth() == 150; }));
  type(Window->GammaBox(), "1.8");
  EXPECT_TRUE(QTest::qWaitFor([&] { return Document().Gamma().GetText() == "1.8"; }));
  ConfigManager().General->ToolInputDelay = savedDelay;
  ConfigManager().NotifyChanged();
}

// History rows: the thumbnail framed in its column from x 13, the current state's marker left of it,
// the caption after the column, a dotted line below each row.
TEST_F(FractalToolForm, HistoryRowsShowTheMarkerThumbnailCaptionAndLine) {
  SelectRow(0);
  Trigger("DuplicateItem");
  Trigger("NewGroupItem");
  // Leaves one row of each kind: row 0 before the current state, row 1 the current state and row 2
  // an undone one.
  Document().Undo();
  Window->Pages()->setCurrentIndex(2);
  Window->Refresh();
  QListWidget* list = Window->HistoryList();
  ASSERT_EQ(list->count(), 3);
  const int current = Document().GetHistoryIndex();
  ASSERT_EQ(current, 1);
  const int column = Window->HistoryPage()->ThumbnailWidth();
  ASSERT_GT(column, 0) << "no thumbnails";
  for (int i = 0; i < list->count(); ++i) {
    SCOPED_TRACE(i);
    const QRect rect = list->visualItemRect(list->item(i));
    // A fixed format without alpha makes the comparison of pixel values below dependable.
    const QImage row = list->viewport()->grab(rect).toImage().convertToFormat(QImage::Format_RGB32);
    const int mid = row.height() / 2;
    // Sampled near the right end and just below the top, away from the caption and the line. Each
    // row needs its own sample, as the three kinds of row differ in background.
    const QRgb background = row.pixel(row.width() - 2, 2);
    // Tells whether any pixel in the box differs from the background; x1 and y1 are exclusive.
    const auto inked = [&](int x0, int x1, int y0, int y1) {
      for (int x = x0; x < x1; ++x)
        for (int y = y0; y < y1; ++y)
          if (row.pixel(x, y) != background) return true;
      return false;
    };
    // The range stops one pixel above the bottom in order to leave out the dotted line, which
    // would otherwise count as ink in every row.
    EXPECT_EQ(inked(0, 12, 0, row.height() - 1), i == current) << "the marker shows on the current state alone";
    EXPECT_TRUE(inked(13, 13 + column, mid - 2, mid + 2)) << "no thumbnail in its column";
    // Leaves 2 pixels for the frame of the thumbnail. With a column of 40, for example, pixels 55
    // to 60 must be empty and the caption starts at 61 or later.
    EXPECT_FALSE(inked(13 + column + 2, column + 21, 0, row.height() - 1)) << "something between thumbnail and caption";
    EXPECT_TRUE(inked(column + 21, row.width() - 4, 0, row.height() - 1)) << "no caption after the column";
    int changes = 0;
    // Counts the colour changes along the lowest pixel row. A solid line gives hardly any, a
    // dotted one changes every few pixels; a row 200 wide needs more than 50.
    for (int x = 1; x < row.width(); ++x) changes += row.pixel(x, row.height() - 1) != row.pixel(x - 1, row.height() - 1);
    EXPECT_GT(changes, row.width() / 4) << "the line below the row is not dotted";
  }
  // Before the current state the window's colours, the current one the selection's, after it the face.
  const auto backgroundOf = [&](int i) {
    return list->viewport()->grab(list->visualItemRect(list->item(i))).toImage().pixelColor(list->viewport()->width() - 2, 2);
  };
  EXPECT_EQ(backgroundOf(0), list->palette().color(QPalette::Base));
  EXPECT_EQ(backgroundOf(1), list->palette().color(QPalette::Highlight));
  EXPECT_EQ(backgroundOf(2), list->palette().color(QPalette::Button));
}

// The credits list opens 79 high; dragging the divider keeps it between 55 and what leaves the
// comments 90, never folding either away; its height is there again in the next window.
// At the window's least size every page shows its buttons whole: the Comments page's lowest buttons
// are not cut off below.
TEST_F(FractalToolForm, AtItsLeastSizeEveryPageShowsItsButtonsWhole) {
  Window->resize(Window->minimumSize());
  for (int page = 0; page < Window->Pages()->count(); ++page) {
    Window->Pages()->setCurrentIndex(page);
    // Several rounds, because handling one layout request can post further ones.
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    QWidget* shown = Window->Pages()->currentWidget();
    for (QAbstractButton* button : shown->findChildren<QAbstractButton*>()) {
      // isVisibleTo asks whether the button would show together with its page, so buttons hidden
      // on purpose are not measured.
      if (!button->isVisibleTo(shown)) continue;
      // A button may sit in a nested widget, so its corner is mapped to the page before the two
      // are compared.
      const QRect place(button->mapTo(shown, QPoint(0, 0)), button->size());
      EXPECT_TRUE(shown->rect().contains(place))
          << "page " << page << ": " << button->text().toStdString() << " lies outside the page";
    }
  }
}

TEST_F(FractalToolForm, TheCreditsHeightKeepsItsLimitsAndOutlivesTheWindow) {
  // Higher than the 500 of MakeWindow, which leaves the divider room to move between its two
  // limits.
  Bar->resize(280, 600);
  Window->Pages()->setCurrentIndex(3);
  const auto settle = [] {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
  };
  settle();
  QSplitter& splitter = *Window->CommentsPage()->Splitter();
  // The sizes are given in unscaled units, so the expected values are scaled as well and hold on a
  // display with another DPI.
  EXPECT_EQ(Window->CreditsList()->height(), ScaleForDpi(79));
  test::DragSplitterHandle(splitter, -400);
  settle();
  EXPECT_EQ(Window->CreditsList()->height(), ScaleForDpi(55)) << "dragged to the top";
  // Farther than the whole bar is high, so the divider must come to rest at its lower limit.
  test::DragSplitterHandle(splitter, 800);
  settle();
  EXPECT_GE(splitter.widget(1)->height(), ScaleForDpi(90)) << "dragged to the bottom";
  EXPECT_TRUE(Window->CommentsMemo()->isVisible());
  EXPECT_GT(Window->CommentsMemo()->height(), 0);
  // Moves the divider up again, so that the height to be remembered was set by a drag that did not
  // end at the lower limit.
  test::DragSplitterHandle(splitter, -60);
  settle();
  const int kept = Window->CreditsList()->height();
  MakeWindow();
  // A new bar starts at 500, and the two heights can be compared only at the same bar size.
  Bar->resize(280, 600);
  settle();
  EXPECT_EQ(Window->Pages()->currentIndex(), 3);
  EXPECT_EQ(Window->CreditsList()->height(), kept);
}

// What is typed into the comments is the document's at once (another window made active first would
// otherwise take the memo with it), and Insert Copyright shows the copyright sign.
TEST_F(FractalToolForm, TypedCommentsAreTheDocumentsAtOnce) {
  Window->Pages()->setCurrentIndex(3);
  Bar->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(Bar.get()));
  QPlainTextEdit* memo = Window->CommentsMemo();
  memo->setFocus();
  QTest::keyClicks(memo, QStringLiteral("Seen "));
  EXPECT_TRUE(memo->hasFocus());
  // Neither ApplyComments nor a change of focus comes before this check, so the text can only have
  // been stored by the keystrokes.
  EXPECT_EQ(Document().GetComments(), "Seen ");
  EXPECT_TRUE(Document().IsModified());
  Window->findChild<QPushButton*>(QStringLiteral("InsertCopyrightButton"))->click();
  const QString text = memo->toPlainText();
  EXPECT_TRUE(text.startsWith(QStringLiteral("Seen "))) << text.toStdString();
  EXPECT_TRUE(text.contains(QChar(0xA9))) << text.toStdString();
  EXPECT_FALSE(text.contains(QChar(0xFFFD))) << text.toStdString();
  EXPECT_EQ(Document().GetComments(), text.toStdString());
}

}  // namespace
}  // namespace zv

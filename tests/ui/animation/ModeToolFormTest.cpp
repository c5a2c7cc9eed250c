// The Fractal Mode tool window: its pages follow the active window's mode, the Normal page names the
// drags, and the Select page's buttons choose and apply the selection box's action.
#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QEnterEvent>
#include <QTimer>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>

#include "framework/controls/AdvBars.h"
#include "framework/controls/AdvButtons.h"
#include "framework/controls/AdvImageList.h"
#include "framework/controls/AdvToolPanel.h"
#include "tests/support/ArtworkChecks.h"
#include "tests/support/WaitUntil.h"
#include "tests/ui/animation/AnimationTestSupport.h"
#include "ui/animation/ModeToolForm.h"
#include "ui/base/Eyedropper.h"
#include "ui/base/FractalManager.h"
#include "compiler/CompParameters.h"
#include "document/FracMain.h"
#include "engine/FracFormula.h"
#include "engine/FracLayer.h"
#include "framework/controls/GenHelp.h"
#include <QCursor>
#include <QTest>
#include <chrono>
#include <functional>
#include <cmath>

namespace zv {
namespace {

// Opens real fractal windows and drives the mode tool form in the main window's dock bar, mostly
// by clicking its buttons, then reads back its page, labels and pictures. The mode is static in
// TFractalForm and the mouse assignments live in the configuration, so both outlast a single
// window. SetUp therefore copies the assignments and TearDown writes them back, while tests that
// change the mode click Normal or set fmNormal at their end. Changes that arrive through the event
// loop are awaited before they are checked; direct calls such as UpdateMode and UpdateInfo are
// checked at once.
class ModeToolFormTest : public test::FractalWindowTest {
protected:
  void SetUp() override {
    test::EnsureApplication();
    // Copied before the base class sets up its window environment and written back after that is
    // torn down, so the copies hold the assignments from before the test.
    FLeft = ConfigManager().Fractal->MouseLeft;
    FRight = ConfigManager().Fractal->MouseRight;
    test::FractalWindowTest::SetUp();
  }
  void TearDown() override {
    test::FractalWindowTest::TearDown();
    ConfigManager().Fractal->MouseLeft = FLeft;
    ConfigManager().Fractal->MouseRight = FRight;
  }
  // Expands the panel before asking for its form, so callers work with a form that is open in the
  // dock bar. Returns null when the dock bar has no such panel or the panel's form is of another
  // type.
  TModeToolForm* Form() {
    TToolPanel* panel = FMain->DockBar()->FindToolPanel(TModeToolForm::staticMetaObject);
    if (!panel) return nullptr;
    panel->Expand();
    return qobject_cast<TModeToolForm*>(panel->ToolForm());
  }
  // The tool window and a fractal window in select mode with its box open; false when either is missing.
  bool OpenInSelectMode(TModeToolForm*& form, TFractalForm*& window) {
    // The fractal window is opened only once the form exists, and the click comes last because the
    // selection box belongs to an open window. Both out parameters are assigned on every path, so
    // a caller can tell which one is missing.
    form = Form();
    window = form ? Open() : nullptr;
    if (!window) return false;
    form->Button("SelectButton")->Click();
    return window->SelectionActive();
  }
  // One slot for each modifier combination; the index is the modifier and the array is the mouse
  // button.
  std::array<int32_t, 6> FLeft{}, FRight{};
};

TEST_F(ModeToolFormTest, TheNormalPageNamesTheFirstDragOfEachAction) {
  TFractalConfiguration& fractal = *ConfigManager().Fractal;
  // The index selects the modifier: 0 is none, 1 Shift, 2 Ctrl, 3 Alt and 4 Shift + Ctrl. So
  // maDrag in left slot 2 reads "Ctrl + Left-drag", and maZoom in right slot 3 reads "Alt +
  // Right-drag". maRotate sits in left slot 1 and right slot 0 to test which of the two is named.
  fractal.MouseLeft = {maSelect, maRotate, maDrag, maNothing, maStretch, maNothing};
  fractal.MouseRight = {maRotate, maNothing, maNothing, maZoom, maNothing, maNothing};
  TModeToolForm* form = Form();
  ASSERT_TRUE(form);
  ASSERT_TRUE(Open());
  form->UpdateMode();
  EXPECT_EQ(mpNormal, form->Page());
  // Modifier 0 comes before modifier 1, so the right drag wins over Shift + left drag.
  EXPECT_EQ(QStringLiteral("Right-drag"), form->ValueText("RotateValue"));
  EXPECT_EQ(QStringLiteral("Ctrl + Left-drag"), form->ValueText("PanValue"));
  EXPECT_EQ(QStringLiteral("Alt + Right-drag"), form->ValueText("ZoomValue"));
  EXPECT_EQ(QStringLiteral("Shift + Ctrl + Left-drag"), form->ValueText("StretchValue"));
  // Skew stands in neither array, so its line falls back to the placeholder text.
  EXPECT_EQ(QStringLiteral("(nothing assigned)"), form->ValueText("SkewValue"));
}

TEST_F(ModeToolFormTest, ThePagesFollowTheModeAndTheButtonsSetIt) {
  TModeToolForm* form = Form();
  ASSERT_TRUE(form);
  EXPECT_EQ(-1, form->Page()) << "no page without a fractal window";
  EXPECT_FALSE(form->Button("NormalButton")->isEnabled());
  EXPECT_EQ(QStringLiteral("Fractal Mode"), form->windowTitle());
  TFractalForm* window = Open();
  ASSERT_TRUE(window);
  EXPECT_EQ(QStringLiteral("Fractal Mode - ") + QString::fromStdString(window->Document().GetTitle()), form->windowTitle());
  // What an inactive window shows while it calculates does not stay in the tool window's caption.
  window->setWindowTitle(QStringLiteral("[20%] ") + window->windowTitle());
  // The notification makes the form refresh its caption. The expected text is built from the
  // document's title, so a caption copied from the window title would carry "[20%]" and fail.
  FractalManager().Notify(fnStateChanged);
  EXPECT_EQ(QStringLiteral("Fractal Mode - ") + QString::fromStdString(window->Document().GetTitle()), form->windowTitle());
  EXPECT_FALSE(form->Button("SwitchButton")->isEnabled()) << "the formula names no switch formula";
  form->Button("SelectButton")->Click();
  // The mode is asked of the class, not of this window, because it is shared by the fractal
  // windows.
  EXPECT_EQ(fmSelect, TFractalForm::GetMode());
  EXPECT_EQ(mpSelect, form->Page());
  EXPECT_TRUE(form->Button("SelectButton")->Down());
  // Crop needs no fit choice; the others offer it again.
  form->Button("SelectCropButton")->Click();
  EXPECT_EQ(saCrop, form->SelectAction());
  EXPECT_FALSE(form->Button("SelectResizeButton")->isEnabled());
  EXPECT_FALSE(form->Button("SelectStretchButton")->isEnabled());
  form->Button("SelectZoomOutButton")->Click();
  EXPECT_TRUE(form->Button("SelectResizeButton")->isEnabled());
  // The fit buttons set the window's own choice.
  form->Button("SelectStretchButton")->Click();
  // The checked state of an action is brought up to date by UpdateCommands, so it has to run
  // between the click and the check.
  window->UpdateCommands();
  EXPECT_TRUE(window->CommandSet().Action("Selection.Stretch")->isChecked());
  form->Button("SelectResizeButton")->Click();
  window->UpdateCommands();
  EXPECT_TRUE(window->CommandSet().Action("Selection.Resize")->isChecked());
  // Each of the Select page's buttons shows its own drawn picture, sharp at double scale.
  std::vector<QImage> seen;
  for (const char* name : {"SelectZoomInButton", "SelectZoomOutButton", "SelectCropButton", "SelectResizeButton",
                           "SelectStretchButton", "SelectApplyButton"}) {
    SCOPED_TRACE(name);
    TAdvSpeedButton* button = form->Button(name);
    ASSERT_TRUE(button->Images());
    // Rendered at scale 2.0, a picture 16 units wide must come out 32 pixels wide. The pixel count
    // rules out an image that is valid but almost empty.
    const QImage image = button->Images()->Image(button->ImageIndex(), 0, 2.0, form->palette());
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(32, image.width());
    EXPECT_GT(test::OpaquePixels(image), 40);
    // Each picture is compared with those before it, which covers every pair once by the end of
    // the loop.
    for (const QImage& other : seen) EXPECT_NE(image, other);
    seen.push_back(image);
  }
  form->grab();  // paints the preview of the selection
  form->Button("NormalButton")->Click();
  EXPECT_EQ(fmNormal, TFractalForm::GetMode());
  EXPECT_EQ(mpNormal, form->Page());
  // With its last window gone the form must return to the state it had before the first one
  // opened: page -1 and disabled mode buttons.
  CloseAll();
  EXPECT_EQ(-1, form->Page());
  EXPECT_FALSE(form->Button("SelectButton")->isEnabled());
}

TEST_F(ModeToolFormTest, TheSelectPictureKeepsTheProportionsOfTheResult) {
  TModeToolForm* form = nullptr;
  TFractalForm* window = nullptr;
  ASSERT_TRUE(OpenInSelectMode(form, window));
  // One operand is cast first, since dividing two integers would cut a ratio such as 4:3 down to
  // 1.
  const double image = static_cast<double>(window->Document().GetWidth()) / window->Document().GetHeight();
  struct TCase {
    const char* Name;
    const char* Action;
    const char* Fit;
    bool Wide;     // the box stretched wider than the image
    // For a 4:3 image and a box factor of 1.6, power 1 gives 1.33 * 1.6 = 2.13, power 0 leaves
    // 1.33, and power -1 gives 1.33 / 1.6 = 0.83.
    int Power;     // the picture's width / height is the image's times the box's factor to this power
  };
  // The order matters: nothing narrows the box again between cases, so the one that needs the
  // unstretched box must run before the wide ones.
  const TCase cases[] = {
      {"zoom in on the image's box", "SelectZoomInButton", "SelectResizeButton", false, 1},
      {"zoom in on a wide box, fractal resized", "SelectZoomInButton", "SelectResizeButton", true, 1},
      {"zoom in on a wide box, fractal stretched", "SelectZoomInButton", "SelectStretchButton", true, 0},
      {"zoom out of a wide box", "SelectZoomOutButton", "SelectResizeButton", true, -1},
      {"crop a wide box", "SelectCropButton", "SelectStretchButton", true, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Shift+Up or Shift+Down stretches the box wider by steps; the cases without one come first.
    for (const Qt::Key key : {Qt::Key_Up, Qt::Key_Down}) {
      // Presses a key up to eight times until the factor passes 1.5. If the first key narrows the
      // box, the loop stops after that step and the other key takes over. Once the box is wide,
      // later cases find the condition already met and press nothing.
      for (int i = 0; i < 8 && c.Wide && window->Selection().Stretch <= 1.5; ++i) {
        const double before = window->Selection().Stretch;
        QTest::keyClick(window->Display(), key, Qt::ShiftModifier);
        if (window->Selection().Stretch < before) break;  // the other key widens
      }
    }
    const double stretch = window->Selection().Stretch;
    // Checks both directions: a wide case must have got its wide box, and the first case must not
    // start with one. Otherwise the expected ratio would be tested under the wrong name.
    ASSERT_EQ(stretch > 1.5, c.Wide);
    form->Button(c.Fit)->Click();
    form->Button(c.Action)->Click();
    const double aspect = image * std::pow(stretch, c.Power);
    // Two differently shaped forms show that the picture's ratio comes from the selection and not
    // from the room available. Events are processed after the resize so that the layout has
    // settled before the rectangle is read.
    for (const QSize size : {QSize(233, 150), QSize(400, 120)}) {
      form->resize(size);
      QCoreApplication::processEvents();
      // Two pixels come off each side so that the picture's edge does not count towards the ratio.
      const QRect picture = form->SelectDisplay()->PictureRect().adjusted(2, 2, -2, -2);
      ASSERT_GT(picture.height(), 0);
      // The tolerance is relative because the sides are whole pixels: at a ratio of 1.33 it allows
      // about 0.07 either way.
      EXPECT_NEAR(static_cast<double>(picture.width()) / picture.height(), aspect, 0.05 * aspect)
          << picture.width() << "x" << picture.height() << " in " << size.width() << "x" << size.height();
      EXPECT_TRUE(form->SelectDisplay()->rect().contains(form->SelectDisplay()->PictureRect()));
    }
  }
}

// Zoom In fills the picture with what lies in the box; Zoom Out shows the whole present image shrunk
// into the box's place, with the new view's uncalculated rest around it.
TEST_F(ModeToolFormTest, TheSelectPictureShowsWhereThePresentImageEndsUp) {
  TModeToolForm* form = nullptr;
  TFractalForm* window = nullptr;
  ASSERT_TRUE(OpenInSelectMode(form, window));
  // The image has to be finished first, since the test tells image pixels from the colour of the
  // uncalculated rest.
  ASSERT_TRUE(test::WaitUntil([&] { return window->Document().IsComplete(); }));
  form->resize(300, 160);
  QCoreApplication::processEvents();
  // The form paints the uncalculated rest in the palette's Dark colour. This value has full alpha,
  // so the sampled pixels below get their alpha bits set before they are compared.
  const QRgb rest = form->SelectDisplay()->palette().color(QPalette::Dark).rgb();
  for (const char* action : {"SelectZoomInButton", "SelectZoomOutButton"}) {
    SCOPED_TRACE(action);
    form->Button(action)->Click();
    const QImage shot = form->SelectDisplay()->grab().toImage();
    const QRect picture = form->SelectDisplay()->PictureRect().adjusted(2, 2, -2, -2);
    // A picture this wide keeps the corner samples well away from the middle. With 60 pixels, a
    // box of a third spans about 20 to 40, while the corners are sampled 2 pixels inside the
    // edges.
    ASSERT_GT(picture.width(), 20);
    // Decides what the corners must show: the rest colour after Zoom Out, where the image shrinks
    // to the middle, and image pixels after Zoom In, where the box's content fills the picture.
    const bool zoomOut = std::string(action) == "SelectZoomOutButton";
    // The box lies in the middle of the image, a third of its size.
    for (const QPoint corner : {picture.topLeft() + QPoint(2, 2), picture.bottomRight() - QPoint(2, 2)})
      EXPECT_EQ(zoomOut, (shot.pixel(corner) | 0xff000000u) == rest) << "at " << corner.x() << "," << corner.y();
    EXPECT_NE(shot.pixel(picture.center()) | 0xff000000u, rest) << "the image shows in the middle";
  }
}

TEST_F(ModeToolFormTest, ApplyZoomsIntoTheSelectionAsTheChosenAction) {
  TModeToolForm* form = nullptr;
  TFractalForm* window = nullptr;
  ASSERT_TRUE(OpenInSelectMode(form, window));
  form->Button("SelectZoomInButton")->Click();
  // Taken after the action is chosen and before Apply, so the difference of one proves that the
  // zoom is a single history step.
  const int32_t steps = window->Document().GetHistoryCount();
  form->Button("SelectApplyButton")->Click();
  EXPECT_EQ(steps + 1, window->Document().GetHistoryCount());
}

}  // namespace
}  // namespace zv

namespace zv {
namespace {

// Adds windows whose formula has a switch section, which the preview page needs in order to have
// something to build. The formula text is written to the test folder, and the target name decides
// the outcome: "Julia" is an entry of that file, "Missing" is not.
class ModePreviewTest : public ModeToolFormTest {
protected:
  // A window on a formula whose switch names the given entry.
  TFractalForm* OpenSwitching(const std::string& target) {
    // Mandel's switch section passes the location of the chosen pixel to the parameter "seed",
    // which Julia declares. That parameter is what the tests read to learn which point a preview
    // stands for. Each call rewrites this same formula file with its own target.
    test::WriteFile(FFolder / "Switch.zfm",
                    "Mandel {\ninit:\n  z = 0\nloop:\n  z = sqr(z) + #pixel\nbailout:\n  |z| <= 4\n"
                    "switch:\n  type = \"" + target + "\"\n  seed = #pixel\n}\n\n"
                    "Julia {\ninit:\n  z = #pixel\nloop:\n  z = sqr(z) + @seed\nbailout:\n  |z| <= 4\n"
                    "default:\n  complex param seed\n  endparam\n}\n");
    // The counter gives each parameter file its own name, so a test can open two windows side by
    // side.
    const std::string file = FFolder / ("Switch" + std::to_string(++FOpened) + ".zpr");
    test::WriteFile(file, "Set {\nfractal:\n  title=\"Set\" width=64 height=48 layers=1\nlayer:\n"
                          "  caption=\"Background\"\nmapping:\n  center=-0.5/0 magn=1\nformula:\n"
                          "  filename=\"Switch.zfm\" entry=\"Mandel\" maxiter=64\n}\n");
    return OpenParameterEntry(file, "Set");
  }
  // Gives null both when there is no preview document and when its active engine is not a layer.
  // The pointer belongs to the preview document and must not be used after that is freed.
  static TLayer* PreviewLayer(TModeToolForm& form) {
    return form.PreviewDocument() ? dynamic_cast<TLayer*>(form.PreviewDocument()->GetActiveEngine()) : nullptr;
  }
};

TEST_F(ModePreviewTest, TheSwitchPreviewFollowsThePointUnderTheMouse) {
  TModeToolForm* form = Form();
  ASSERT_TRUE(form);
  TFractalForm* window = OpenSwitching("Julia");
  ASSERT_TRUE(window);
  // The mouse is parked away from the display before the mode changes, so that the preview starts
  // without a point and pvNothing can be expected.
  QCursor::setPos(QPoint(-500, -500));
  window->SetMode(fmSwitch);
  ASSERT_EQ(mpPreview, form->Page());
  EXPECT_TRUE(form->Button("SwitchButton")->Down());
  TFractal* document = form->PreviewDocument();
  ASSERT_TRUE(document);
  TLayer* layer = PreviewLayer(*form);
  ASSERT_TRUE(layer);
  EXPECT_EQ("Julia", layer->GetFormula().EntryName());
  EXPECT_EQ(pvNothing, form->PreviewState()) << "the mouse is over no fractal";
  // The mouse over the window's display: the seed is the location of that pixel (4 units across 64
  // pixels from the centre -0.5, so pixel 16 is -1.5).
  QWidget* display = window->Display();
  // Row 24 is the middle of the 48 rows, so the imaginary part of the seed is 0. The form follows
  // the mouse through the event loop, hence the wait before the seed is read.
  QCursor::setPos(display->mapToGlobal(QPoint(16, 24)));
  ASSERT_TRUE(test::WaitUntil([&] { return form->PreviewState() == pvShowing; }));
  EXPECT_EQ("-1.5/0", layer->GetFormula().Params().Find("seed", nsParameters)->Value()->GetValueText());
  // The state can turn to pvShowing before a picture has been drawn, so the pixmap needs a wait of
  // its own.
  ASSERT_TRUE(test::WaitUntil([&] { return !form->PreviewCaption()->pixmap().isNull(); }))
      << "the preview's picture is shown";
  EXPECT_GT(form->PreviewCaption()->pixmap().width(), 10);
  // Off the display the page empties, and the preview document stays for the next point.
  QCursor::setPos(QPoint(-500, -500));
  ASSERT_TRUE(test::WaitUntil([&] { return form->PreviewState() == pvNothing; }));
  // Comparing pointers proves that the document is kept and not rebuilt, which also means that the
  // layer taken from it earlier still exists.
  EXPECT_EQ(document, form->PreviewDocument());
  EXPECT_TRUE(form->PreviewCaption()->pixmap().isNull());
  // Back to Normal frees it.
  window->SetMode(fmNormal);
  // From here on the local pointers to the preview document and its layer are dangling; the
  // remaining checks go through the window.
  EXPECT_EQ(nullptr, form->PreviewDocument());
  EXPECT_FALSE(window->CurrentLayer()->GetFormula().EntryName().empty());
  EXPECT_EQ("Mandel", window->CurrentLayer()->GetFormula().EntryName()) << "the window's own layer is untouched";
}

// The preview belongs to the window it was built for: another active window shows its own.
TEST_F(ModePreviewTest, TheSwitchPreviewFollowsTheActiveWindow) {
  TModeToolForm* form = Form();
  ASSERT_TRUE(form);
  TFractalForm* good = OpenSwitching("Julia");
  // "Missing" is an entry the formula file does not contain, so this window's preview cannot be
  // built.
  TFractalForm* broken = OpenSwitching("Missing");
  ASSERT_TRUE(good && broken);
  // Accepts the fractal window either as the content of an MDI subwindow or as the subwindow
  // itself. Activation may arrive later, so it waits up to five seconds for the manager to report
  // the window, and returns false if that does not happen.
  const auto activate = [&](TFractalForm* window) {
    for (QMdiSubWindow* sub : FMain->ClientArea()->subWindowList())
      if (sub->widget() == window || sub == window) FMain->ClientArea()->setActiveSubWindow(sub);
    return QTest::qWaitFor([&] { return FractalManager().Active() == window; }, 5000);
  };
  ASSERT_TRUE(activate(broken));
  broken->SetMode(fmSwitch);
  ASSERT_EQ(mpPreview, form->Page());
  EXPECT_EQ(pvErrors, form->PreviewState());
  EXPECT_EQ(QStringLiteral("Contains errors."), form->PreviewCaption()->text());
  ASSERT_TRUE(activate(good));
  ASSERT_EQ(mpPreview, form->Page()) << "the mode is every window's";
  // The mouse is not placed in this test, so it may or may not be over a display. The check
  // therefore excludes the error state and does not demand a particular other one.
  EXPECT_NE(pvErrors, form->PreviewState());
  EXPECT_TRUE(form->PreviewCaption()->text().isEmpty());
  ASSERT_TRUE(PreviewLayer(*form));
  EXPECT_EQ("Julia", PreviewLayer(*form)->GetFormula().EntryName());
  ASSERT_TRUE(activate(broken));
  EXPECT_EQ(pvErrors, form->PreviewState());
  // The mode is shared, so it is put back for whatever test runs next.
  broken->SetMode(fmNormal);
}

TEST_F(ModePreviewTest, ASwitchFormulaThatFailsShowsContainsErrors) {
  TModeToolForm* form = Form();
  ASSERT_TRUE(form);
  TFractalForm* window = OpenSwitching("Missing");
  ASSERT_TRUE(window);
  window->SetMode(fmSwitch);
  ASSERT_EQ(mpPreview, form->Page());
  EXPECT_EQ(pvErrors, form->PreviewState());
  EXPECT_EQ(QStringLiteral("Contains errors."), form->PreviewCaption()->text());
  // Not retried while the page stays.
  QCursor::setPos(window->Display()->mapToGlobal(QPoint(10, 10)));
  form->UpdatePreview();
  EXPECT_EQ(pvErrors, form->PreviewState());
  window->SetMode(fmNormal);
}

TEST_F(ModePreviewTest, EachModeButtonDescribesItsModeOnTheInfoPageWithItsIndexKeyword) {
  TModeToolForm* form = Form();
  ASSERT_TRUE(form);
  ASSERT_TRUE(Open());
  // The Info page takes its texts from the popup topics, so they have to be loaded before
  // UpdateInfo looks one up.
  HelpViewer().LoadPopupTopics();
  const struct {
    const char* button;
    const char* start;
    const char* keyword;
  } cases[] = {{"NormalButton", "Normal mode (F5)", "normal mode"},
               {"SelectButton", "Select mode (F6)", "select mode"},
               {"SwitchButton", "Switch mode (F7)", "switch mode"}};
  int step = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    // Cleared in each round, so that a keyword left by the previous button cannot satisfy the
    // check below.
    FMain->SetContextHelpKeyword(std::string());
    // The x offset alternates between 5 and 6, so consecutive rounds also differ in the point
    // inside the button.
    QCursor::setPos(form->Button(c.button)->mapToGlobal(QPoint(5 + step % 2, 5)));
    ++step;
    // Called directly, so the lookup does not depend on an enter event reaching the button.
    form->UpdateInfo();
    ASSERT_EQ(mpInfo, form->Page());
    EXPECT_TRUE(form->InfoLabel()->text().startsWith(QString::fromLatin1(c.start))) << form->InfoLabel()->text().toStdString();
    EXPECT_EQ(c.keyword, FMain->ContextHelpKeyword());
  }
  form->Button("NormalButton")->Click();
}

TEST_F(ModePreviewTest, TheInfoPageSetsTheMainWindowsHelpLink) {
  TModeToolForm* form = Form();
  ASSERT_TRUE(form);
  ASSERT_TRUE(Open());
  // The built-in popup topic 1 ends in a cross-reference to the index keyword "help".
  HelpViewer().LoadPopupTopics();
  TAdvSpeedButton* button = form->Button("SelectButton");
  // Replaces the button's own topic by a built-in one whose text and cross-reference are known, so
  // the test can compare exact strings.
  button->SetHelpContext(1);
  FMain->SetContextHelpKeyword({});
  QCursor::setPos(button->mapToGlobal(QPoint(5, 5)));
  form->UpdateInfo();
  ASSERT_EQ(mpInfo, form->Page());
  EXPECT_EQ(QStringLiteral("Shows the help contents."), form->InfoLabel()->text());
  EXPECT_EQ("help", FMain->ContextHelpKeyword());
  auto* link = form->findChild<QLabel*>(QStringLiteral("InfoLinkLabel"));
  // Visibility is asked relative to the form, so the answer does not depend on whether the windows
  // around it are shown.
  EXPECT_TRUE(link->isVisibleTo(form));
  EXPECT_EQ(QStringLiteral("Press F1 for more information"), link->text());
  // Text without a topic: no link.
  button->SetHelpContext(2);
  QCursor::setPos(button->mapToGlobal(QPoint(6, 6)));
  form->UpdateInfo();
  EXPECT_EQ(QStringLiteral("Opens the help index."), form->InfoLabel()->text());
  EXPECT_TRUE(FMain->ContextHelpKeyword().empty());
  EXPECT_FALSE(link->isVisibleTo(form));
  // Leaving the Info page clears the link.
  button->SetHelpContext(1);
  QCursor::setPos(button->mapToGlobal(QPoint(5, 5)));
  form->UpdateInfo();
  // Confirms that the keyword is set again. Without this, the empty keyword after the click could
  // be left over from the topic that had none.
  ASSERT_EQ("help", FMain->ContextHelpKeyword());
  button->SetHelpContext(1401);
  button->Click();
  EXPECT_EQ(mpSelect, form->Page());
  EXPECT_TRUE(FMain->ContextHelpKeyword().empty());
  form->Button("NormalButton")->Click();
}

// The Normal button clicked to leave Select or Switch mode: the mouse rests on it, and the Info page
// shows its help again, as it did before.
TEST_F(ModePreviewTest, BackInNormalModeTheInfoPageShowsTheHelpOfTheControlUnderTheMouse) {
  TModeToolForm* form = Form();
  ASSERT_TRUE(form);
  // A window whose formula names a switch target is needed here, because the Switch button is
  // disabled otherwise.
  ASSERT_TRUE(OpenSwitching("Julia"));
  HelpViewer().LoadPopupTopics();
  TAdvSpeedButton* normal = form->Button("NormalButton");
  QCursor::setPos(normal->mapToGlobal(QPoint(5, 5)));
  form->UpdateInfo();
  ASSERT_EQ(mpInfo, form->Page());
  const QString help = form->InfoLabel()->text();
  for (const char* mode : {"SelectButton", "SwitchButton"}) {
    SCOPED_TRACE(mode);
    // Click acts on the button without moving the cursor, so the mouse stays over the Normal
    // button throughout, which is the situation under test.
    form->Button(mode)->Click();
    QCoreApplication::processEvents();
    // The Info page must really have gone, or the wait below would succeed at once without showing
    // that it came back.
    ASSERT_NE(mpInfo, form->Page());
    normal->Click();
    ASSERT_TRUE(test::WaitUntil([&] { return form->Page() == mpInfo; })) << "the page is " << form->Page();
    EXPECT_EQ(help, form->InfoLabel()->text());
  }
  // Leaves the mouse over no control, so a following test does not start with this button's help.
  QCursor::setPos(QPoint(-500, -500));
}

// Idle, the window runs no timer: the help of the control under the mouse is looked up once the
// mouse enters or leaves a widget.
TEST_F(ModePreviewTest, IdleItRunsNoTimerAndShowsTheHelpOfTheControlTheMouseEnters) {
  TModeToolForm* form = Form();
  ASSERT_TRUE(form);
  ASSERT_TRUE(Open());
  HelpViewer().LoadPopupTopics();
  form->Button("NormalButton")->Click();
  ASSERT_EQ(mpNormal, form->Page());
  // Lets work queued by the click finish first, so that the timer checks see the form at rest.
  QCoreApplication::processEvents();
  for (const QTimer* timer : form->findChildren<QTimer*>())
    EXPECT_FALSE(timer->isActive()) << "a timer of " << timer->interval() << " ms runs";
  // The loop above finds QTimer objects among the children. This also catches timers the form
  // registered on itself, for example with startTimer, which have no object to find.
  EXPECT_TRUE(QAbstractEventDispatcher::instance()->registeredTimers(form).isEmpty());

  // Moves the cursor and then sends the enter event by hand, so the test does not rely on the
  // platform to deliver one. The cursor has to be in place first because the help is looked up for
  // the control under it, and the events processed at the end let a deferred lookup run.
  const auto enter = [](QWidget* widget, QPoint at) {
    QCursor::setPos(widget->mapToGlobal(at));
    QEnterEvent event(at, widget->mapTo(widget->window(), at), widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &event);
    QCoreApplication::processEvents();
  };
  enter(form->Button("SwitchButton"), QPoint(5, 5));
  ASSERT_EQ(mpInfo, form->Page());
  EXPECT_TRUE(form->InfoLabel()->text().startsWith(QStringLiteral("Switch mode (F7)"))) << form->InfoLabel()->text().toStdString();
  EXPECT_EQ("switch mode", FMain->ContextHelpKeyword());
  // Leaving for a place without a control: the Info page gives way to the Normal page after its pause.
  QCursor::setPos(QPoint(-500, -500));
  // Sent after the cursor has moved away, so the lookup it triggers finds no control.
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(form->Button("SwitchButton"), &leave);
  // A steady clock bounds the wait: if the page never changes, the loop ends after 20 seconds and
  // the check below reports it instead of hanging.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (form->Page() != mpNormal && std::chrono::steady_clock::now() < deadline)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  EXPECT_EQ(mpNormal, form->Page());
  EXPECT_TRUE(FMain->ContextHelpKeyword().empty());
}

}  // namespace
}  // namespace zv

namespace zv {
namespace {

TEST_F(ModePreviewTest, TheEyedropperPreviewShowsTheActiveLayerWithTheValueUnderTheMouse) {
  TModeToolForm* form = Form();
  ASSERT_TRUE(form);
  TFractalForm* window = OpenSwitching("Julia");
  ASSERT_TRUE(window);
  // Switch once so that the window's layer has the parameter "seed" to pick.
  const int32_t options = ConfigManager().Fractal->SwitchOptions;
  ConfigManager().Fractal->SwitchOptions = 0;
  // The middle of the 64 by 48 image, so the switch takes place at the centre, -0.5/0.
  window->SwitchAt(QPoint(32, 24));
  ConfigManager().Fractal->SwitchOptions = options;
  // Fetched after the switch, so that it is the Julia layer with the parameter and not the Mandel
  // one before it.
  TLayer* active = window->CurrentLayer();
  ASSERT_EQ("Julia", active->GetFormula().EntryName());
  IInterface* seed = active->GetFormula().Params().Find("seed", nsParameters)->Value();
  const std::string before = active->GetFormula().Params().Find("seed", nsParameters)->Value()->GetValueText();
  bool over = false;
  const auto savedTest = Eyedropper().OverTarget;
  // Replaces the test for the mouse being over a target with a local flag, which lets the test
  // enter and leave a target without moving the cursor. The lambda refers to that local, so the
  // saved function has to be back in place before the test returns.
  Eyedropper().OverTarget = [&] { return over; };
  Eyedropper().StartComplexPick(seed, [](uint8_t, IComplexValue*) {});
  ASSERT_EQ(mpPreview, form->Page());
  EXPECT_TRUE(form->Button("EyedropperButton")->Down());
  EXPECT_FALSE(form->Button("SwitchButton")->isVisible());
  TLayer* layer = PreviewLayer(*form);
  ASSERT_TRUE(layer);
  EXPECT_EQ("Julia", layer->GetFormula().EntryName()) << "a copy of the active layer";
  EXPECT_EQ(pvNothing, form->PreviewState());
  TComplexValue value;
  value.SetTexts("0.25", "-0.5");
  // The second argument marks the value as not final: it may reach the preview's copy of the
  // layer, while the window's own layer keeps the text saved in "before".
  Eyedropper().PickValue(value, false);
  // The value is offered while the flag is still false, so the preview starts only when a value
  // and a target come together.
  over = true;
  ASSERT_TRUE(test::WaitUntil([&] { return form->PreviewState() == pvShowing; }));
  EXPECT_EQ("0.25/-0.5", layer->GetFormula().Params().Find("seed", nsParameters)->Value()->GetValueText());
  EXPECT_EQ(before, active->GetFormula().Params().Find("seed", nsParameters)->Value()->GetValueText())
      << "the window's own layer waits for the final pick";
  over = false;
  ASSERT_TRUE(test::WaitUntil([&] { return form->PreviewState() == pvNothing; }));
  // Normal cancels the pick and leaves the preview.
  form->Button("NormalButton")->Click();
  EXPECT_FALSE(Eyedropper().IsActive());
  EXPECT_EQ(nullptr, form->PreviewDocument());
  Eyedropper().OverTarget = savedTest;
}

// What the Fractal Mode window previews brings its panel into view, and the end puts the panel back as
// the user had it: Select mode, Switch mode and a value pick alike.
TEST_F(ModePreviewTest, ASpecialModeOrAValuePickExpandsTheCollapsedPanelAndItsEndCollapsesIt) {
  TModeToolForm* form = Form();
  ASSERT_TRUE(form);
  TToolPanel* panel = FMain->DockBar()->FindToolPanel(TModeToolForm::staticMetaObject);
  TFractalForm* window = OpenSwitching("Julia");
  ASSERT_TRUE(window);
  TFloatValue value;
  // The callback is empty because these cases are about the panel and not about the picked value.
  const auto pick = [&] { Eyedropper().StartFloatPick(static_cast<IFloatValue*>(&value), [](uint8_t, IFloatValue*) {}); };
  // Each case pairs a way to start a preview with a way to end it. The value pick appears twice
  // because it can be cancelled directly or through the form's Normal button.
  const struct {
    const char* Name;
    std::function<void()> Start;
    std::function<void()> End;
  } cases[] = {
      {"Select mode", [&] { window->SetMode(fmSelect); }, [&] { window->SetMode(fmNormal); }},
      {"Switch mode", [&] { window->SetMode(fmSwitch); }, [&] { window->SetMode(fmNormal); }},
      {"a value pick", pick, [] { Eyedropper().Cancel(); }},
      {"a value pick ended by the Normal button", pick, [&] { qobject_cast<TModeToolForm*>(panel->ToolForm())->Button("NormalButton")->Click(); }},
  };
  for (const auto& c : cases) {
    // Both starting states are needed: from collapsed, the end must collapse the panel again; from
    // expanded, it must leave it open. An end that always collapsed would pass the first and fail
    // the second.
    for (const bool expanded : {false, true}) {
      SCOPED_TRACE(std::string(c.Name) + (expanded ? ", panel expanded" : ", panel collapsed"));
      panel->SetExpanded(expanded);
      c.Start();
      EXPECT_TRUE(panel->Expanded());
      c.End();
      EXPECT_FALSE(Eyedropper().IsActive());
      EXPECT_EQ(fmNormal, TFractalForm::GetMode());
      EXPECT_EQ(expanded, panel->Expanded());
    }
  }
}

// In the Select button's place, the Eyedropper button shows the pick's own image and hint.
TEST_F(ModePreviewTest, TheEyedropperButtonShowsTheImageAndHintOfThePick) {
  TModeToolForm* form = Form();
  ASSERT_TRUE(form);
  TFractalForm* window = Open();
  ASSERT_TRUE(window);
  TFloatValue value;
  // The two kinds of pick use the same button, so the image and hint have to follow the pick.
  // Hints are compared whole, including the closing bar.
  const struct {
    bool explore;
    const char* hint;
  } cases[] = {{false, "Eyedropper Mode|"}, {true, "Explore Mode|"}};
  std::vector<QImage> seen;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hint);
    if (c.explore)
      Eyedropper().StartFloatExplore(&value, [](uint8_t, IFloatValue*) {});
    else
      Eyedropper().StartFloatPick(static_cast<IFloatValue*>(&value), [](uint8_t, IFloatValue*) {});
    TAdvSpeedButton* button = form->Button("EyedropperButton");
    ASSERT_TRUE(button->isVisibleTo(form));
    QCoreApplication::processEvents();
    // QRect::bottom is the last row inside the rectangle, so one more is the first row below it: a
    // button at y 0 with height 22 has bottom 21, and the next starts at 22.
    EXPECT_EQ(form->Button("NormalButton")->geometry().bottom() + 1, button->y()) << "in the Select button's place";
    EXPECT_EQ(QString::fromLatin1(c.hint), button->Hint());
    ASSERT_TRUE(button->Images());
    for (const qreal scale : {1.0, 2.0}) {
      const QImage image = button->Images()->Image(button->ImageIndex(), 0, scale, form->palette());
      ASSERT_FALSE(image.isNull());
      // Doubling the scale gives four times the pixels, so the limit of 40 at double scale
      // corresponds to 10 at single scale.
      EXPECT_GT(test::OpaquePixels(image), scale > 1 ? 40 : 10);
      // Only the double-scale images are collected, since images of different scales would differ
      // by size alone and prove nothing about the drawing.
      if (scale > 1) {
        for (const QImage& other : seen) EXPECT_NE(image, other);
        seen.push_back(image);
      }
    }
    // Ends this pick before the next round starts one of the other kind.
    form->Button("NormalButton")->Click();
    EXPECT_FALSE(Eyedropper().IsActive());
  }
}

// The help link ends in an ellipsis where the Info page is too narrow for it.
TEST_F(ModePreviewTest, TheHelpLinkEndsInAnEllipsisWhereItDoesNotFit) {
  TModeToolForm* form = Form();
  ASSERT_TRUE(form);
  ASSERT_TRUE(Open());
  HelpViewer().LoadPopupTopics();
  QCursor::setPos(form->Button("NormalButton")->mapToGlobal(QPoint(5, 5)));
  form->UpdateInfo();
  ASSERT_EQ(mpInfo, form->Page());
  auto* link = form->findChild<QLabel*>(QStringLiteral("InfoLinkLabel"));
  // The label must be visible, because Qt holds back the resize event of a hidden widget until it
  // is shown, and the text is fitted in response to the new size.
  ASSERT_TRUE(link && link->isVisible());
  const QString full = QStringLiteral("Press F1 for more information");
  link->resize(link->fontMetrics().horizontalAdvance(full) + 4, link->height());
  EXPECT_EQ(full, link->text());
  // Half the width of the full text cannot hold it, whatever font the platform uses. The widths
  // are measured with the label's own font for the same reason.
  link->resize(link->fontMetrics().horizontalAdvance(full) / 2, link->height());
  EXPECT_TRUE(link->text().endsWith(QChar(0x2026))) << link->text().toStdString();
  EXPECT_LE(link->fontMetrics().horizontalAdvance(link->text()), link->width());
  // Growing back to the full text requires the form to keep it apart from the label, whose own
  // text has been shortened by now.
  link->resize(link->fontMetrics().horizontalAdvance(full) + 4, link->height());
  EXPECT_EQ(full, link->text()) << "wide again, the whole text";
  form->Button("NormalButton")->Click();
}

}  // namespace
}  // namespace zv

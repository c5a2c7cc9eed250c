// Fractal windows that a user met faults in: files told apart by letter case, a Save As that fails,
// failed opens in the recent files, captions of calculating or animating windows, the status bar's
// progress bar and drawing text, the animate marks over the title bar's buttons, a drag's modifier
// keys, the one selection box when another window becomes active, and a window that closes while tool
// windows and gradient editors follow it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <set>

#include "document/FracPersistent.h"
#include "engine/FracTimer.h"
#include "framework/AdvMessageHook.h"
#include "framework/GenSetup.h"
#include "framework/controls/AdvTaskBar.h"
#include "framework/controls/AdvToolPanel.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WaitUntil.h"
#include "tests/ui/main/MainTestSupport.h"
#include "tests/ui/main/MainWindowTest.h"
#include "ui/base/FileHistory.h"
#include "ui/base/FractalManager.h"
#include "ui/base/Hooks.h"
#include "ui/base/ToolWindows.h"
#include "ui/gradient/GradientForm.h"
#include "ui/main/FractalForm.h"
#include "ui/main/MainForm.h"
#include "ui/main/TitleBarButtons.h"

namespace zv {
namespace {

std::string Entry(const std::string& name, int width, const std::string& extra = "maxiter=64",
                  const std::string& mapping = "center=-0.5/0 magn=1") {
  return name + " {\r\nfractal:\r\n  title=\"" + name + " Set\" width=" + std::to_string(width) +
         " height=48 layers=1\r\nlayer:\r\n  caption=\"Background\" opacity=100\r\nmapping:\r\n  " + mapping +
         "\r\nformula:\r\n  filename=\"Builtin.zfm\" entry=\"Mandelbrot\" " + extra + " percheck=0\r\n}\r\n";
}

// Answers the next file dialog with the name, as a user types it and presses Save.
void AnswerFileDialog(const QString& name) {
  auto* timer = new QTimer(qApp);
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, name] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    timer->stop();
    timer->deleteLater();
    dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(name);
    // QFileDialog's own accept, reached as the button reaches it.
    static_cast<QDialog*>(dialog)->accept();
  });
  timer->start();
}

bool InHistory(const std::string& fileName) {
  for (int i = 0; i < FileHistoryManager().Count(); ++i)
    if (FileHistoryManager().Item(i).FileName == fileName) return true;
  return false;
}

class FractalFormFaultsTest : public test::MainWindowTest {
protected:
  void SetUp() override {
    test::WriteFile(FFolder / "Builtin.zfm", "Mandelbrot {\r\nBUILTIN:\r\n  TYPE=1\r\n}\r\n");
    FSet = FFolder / "doc.zpr";
    test::WriteFile(FSet, Entry("Whole", 64) + "\r\n" + Entry("Other", 32) + "\r\n" +
                              Entry("Slow", 640, "maxiter=100000", "center=-0.2/0 magn=4"));
    test::MainWindowTest::SetUp();
  }
  void TearDown() override {
    test::MainWindowTest::TearDown();
  }

  // A fractal file written from an entry of the parameter set.
  std::string FractalFile(const std::string& entry, const std::string& name) {
    TFractalForm* form = OpenParameterEntry(FSet, entry);
    WriteFractalFile(form->Document(), FFolder / name);
    delete form;
    return FFolder / name;
  }

  void Activate(TFractalForm* form) {
    FMain->ClientArea()->setActiveSubWindow(form);
    QCoreApplication::processEvents();
  }

  std::string FSet;
};

TEST_F(FractalFormFaultsTest, NamesThatDifferInCaseAreTwoDocumentsAndSaveWritesEachToItsOwnFile) {
  const std::string lower = FractalFile("Whole", "whole.zfr");
  const std::string upper = FractalFile("Other", "WHOLE.zfr");
  const std::string lowerBytes = test::ReadFile(lower);
  TFractalForm* first = OpenFractalFile(lower);
  TRecordingMessageHook boxes;
  TFractalForm* second = OpenFractalFile(upper);
  EXPECT_TRUE(boxes.Calls().empty()) << "no question to revert another file";
  ASSERT_NE(second, first);
  EXPECT_EQ(second->Document().GetWidth(), 32);
  EXPECT_EQ(second->FractalFileName(), upper);

  second->Document().SetModified(true);
  ASSERT_TRUE(second->SaveDocument(sfSave));
  EXPECT_EQ(test::ReadFile(lower), lowerBytes) << "whole.zfr keeps its own picture";
  EXPECT_EQ(first->Document().GetWidth(), 64);

  // Another name of the same file (a link) is the same document.
  std::filesystem::create_symlink(lower, FFolder / "link.zfr");
  boxes.QueueAnswer(mrNo);
  EXPECT_EQ(OpenFractalFile(FFolder / "link.zfr"), first);
  EXPECT_EQ(boxes.Calls().size(), 1u);
  EXPECT_EQ(TFractalForm::FindFractalWindowByFile(FFolder / "Whole.zfr"), nullptr);
}

TEST_F(FractalFormFaultsTest, ParameterFilesAreMatchedByExactNameToo) {
  TFractalForm* form = OpenParameterEntry(FSet, "Whole");
  const std::string upper = FFolder / "DOC.zpr";
  std::filesystem::copy_file(FSet, upper);
  EXPECT_EQ(TFractalForm::FindFractalWindowByEntry(upper, "Whole"), nullptr);
  EXPECT_EQ(TFractalForm::FindFractalWindowByEntry(FSet, "whole"), form) << "entry names keep ignoring case";
}

TEST_F(FractalFormFaultsTest, AFailedSaveAsKeepsTheNameTheEntryAndTheHistory) {
  TFractalForm* form = OpenParameterEntry(FSet, "Whole");
  ASSERT_NE(form, nullptr);
  const std::string target = FFolder / "missing/new.zfr";
  AnswerFileDialog(QString::fromStdString(target));
  EXPECT_ANY_THROW(form->SaveDocument(sfSaveAs));
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_EQ(form->FractalFileName(), "") << "the window is not bound to a file that was never written";
  EXPECT_EQ(form->ParameterFile(), FSet);
  EXPECT_EQ(form->ParameterEntry(), "Whole");
  EXPECT_FALSE(InHistory(target)) << "a failed Save As is no recent file";

  // The same Save As to a folder that exists binds the window and joins the history.
  const std::string good = FFolder / "new.zfr";
  AnswerFileDialog(QString::fromStdString(good));
  EXPECT_TRUE(form->SaveDocument(sfSaveAs));
  EXPECT_EQ(form->FractalFileName(), good);
  EXPECT_EQ(form->ParameterFile(), "");
  EXPECT_TRUE(InHistory(good));
  EXPECT_EQ(FileHistoryManager().Item(0).FileName, good);
}

TEST_F(FractalFormFaultsTest, AFileThatFailsToOpenIsNoRecentFile) {
  const std::string broken = FFolder / "broken.zfr";
  test::WriteFile(broken, "not a fractal file");
  const size_t windows = TFractalForm::FractalForms().size();
  EXPECT_ANY_THROW(OpenFractalFile(broken));
  EXPECT_EQ(TFractalForm::FractalForms().size(), windows);
  EXPECT_FALSE(InHistory(broken));

  const std::string good = FractalFile("Whole", "good.zfr");
  ASSERT_NE(OpenFractalFile(good), nullptr);
  EXPECT_EQ(FileHistoryManager().Item(0).FileName, good);
}

TEST_F(FractalFormFaultsTest, ANewWindowIsNamedAfterTheOthersBaseCaptions) {
  TFractalForm* first = CreateNewFractalWindow("", "");
  ASSERT_EQ(first->Document().GetTitle(), "Fractal1");
  first->Document().GetAnimationController().SetAnimationMode(true);
  ASSERT_EQ(first->windowTitle(), QStringLiteral("Fractal1 (Animating)"));
  TFractalForm* second = CreateNewFractalWindow("", "");
  EXPECT_EQ(second->Document().GetTitle(), "Fractal2");

  // A calculating window that is not active carries its percentage in front.
  TFractalForm* slow = OpenParameterSet(FSet, "Slow", opUntitled);
  ASSERT_EQ(slow->Document().GetTitle(), "Fractal3");
  Activate(second);
  ASSERT_TRUE(test::WaitUntil([&] { return slow->windowTitle().startsWith(QLatin1Char('[')); }))
      << slow->windowTitle().toStdString();
  EXPECT_EQ(CreateNewFractalWindow("", "")->Document().GetTitle(), "Fractal4");
}

TEST_F(FractalFormFaultsTest, ACalculatingWindowDrawsItsProgressBarAndAMergeShowsDrawing) {
  TFractalForm* form = OpenParameterEntry(FSet, "Slow");
  Activate(form);
  TInteractiveFractal& document = form->Document();
  // At 5% the bar is a dozen pixels long in the panel's 240, well past the point checked below; at 2% it
  // ended just before it, and a loaded machine, which looks often while the work creeps on, caught it there.
  test::WaitUntil([&] { return document.IsCalculating() && document.GetTimer().ProgressPercent() >= 5; });
  ASSERT_TRUE(document.IsCalculating());
  ASSERT_GE(document.GetTimer().ProgressPercent(), 5);
  form->Tools();  // the window is built
  // The status bar takes the window's panels at the progress timer's next tick.
  test::WaitUntil([&] { return FMain->StatusBar()->Panel(5) != nullptr; });
  QLabel* panel = FMain->StatusBar()->Panel(5);
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(form->StatusText(0).startsWith(QStringLiteral(" Calculating... (")));
  // The bar fills from the left in the palette's highlight colour: at the left end of the middle row,
  // not yet at the right end.
  const int percent = document.GetTimer().ProgressPercent();
  const QImage image = panel->grab().toImage();
  const QColor highlight = panel->palette().color(QPalette::Highlight);
  auto lit = [&](int x) {
    const QColor c = image.pixelColor(x, image.height() / 2);
    return std::abs(c.red() - highlight.red()) + std::abs(c.green() - highlight.green()) +
               std::abs(c.blue() - highlight.blue()) < 60;
  };
  EXPECT_TRUE(lit(5)) << "the progress bar shows";
  if (percent < 90) {
    EXPECT_FALSE(lit(image.width() - 5)) << "a bar of " << percent << "% ends before the right";
  }
  document.StopLayers();
}

TEST_F(FractalFormFaultsTest, AMergeAfterTheCalculationShowsDrawingUntilTheDisplayUpdateThatEndsIt) {
  TFractalForm* form = OpenParameterEntry(FSet, "Whole");
  Activate(form);
  ASSERT_TRUE(test::WaitUntil([&] { return form->Document().IsComplete(); }));
  test::WaitUntil([&] { return form->StatusText(0) == QStringLiteral(" Completed"); });
  ASSERT_EQ(form->StatusText(0), QStringLiteral(" Completed"));
  // The display thread reports a merge's progress while no calculation runs.
  form->Document().OnMergeProgress(&form->Document(), 40);
  QCoreApplication::processEvents();
  EXPECT_EQ(form->StatusText(0), QStringLiteral(" Drawing... (40%)"));
  // The losing order of a busy machine: the progress notice has run on the window's thread before the
  // display thread ends the drawing with its update.
  form->Document().OnDisplayUpdate(&form->Document(), TRect{0, 0, 8, 8});
  QCoreApplication::processEvents();
  EXPECT_EQ(form->StatusText(0), QStringLiteral(" Completed"));
}

// Counts the fractal manager's calculation notices, which the window sends at a start and an end.
struct TCalculationNotices {
  int Count = 0;
  void Heard(const TFractalNotice&) { ++Count; }
};

TEST_F(FractalFormFaultsTest, TheEndOfACalculationReachesTheWindowAsAnEvent) {
  TFractalForm* form = OpenParameterEntry(FSet, "Whole");
  Activate(form);
  test::WaitUntil([&] { return form->StatusText(0) == QStringLiteral(" Completed"); });
  ASSERT_EQ(form->StatusText(0), QStringLiteral(" Completed"));
  TCalculationNotices notices;
  FractalManager().Subscribe(FractalKinds({fnCalculationState}), MakeMethod<&TCalculationNotices::Heard>(&notices));
  // A new size calculates again.
  TInteractiveFractal& document = form->Document();
  InsideFractalUpdate(document, "Size", [&] { document.SetImageSize(80, 60); });
  // The window's thread handles nothing while it waits on the document, so no timer can fire.
  ASSERT_TRUE(test::WaitUntilWithoutEvents([&] { return document.IsComplete(); }));
  // Posted events only: a polling timer does not run here.
  QCoreApplication::sendPostedEvents();
  FractalManager().Unsubscribe(MakeMethod<&TCalculationNotices::Heard>(&notices));
  EXPECT_EQ(notices.Count, 2) << "the window heard of the start and the end";
  EXPECT_EQ(form->StatusText(0), QStringLiteral(" Completed"));
}

TEST_F(FractalFormFaultsTest, AnimateMarksLeaveTheTitleBarButtonsUncovered) {
  TFractalForm* form = OpenParameterEntry(FSet, "Whole");
  form->resize(400, 300);
  Activate(form);
  const QRegion buttons = TitleBarButtons(*form);
  ASSERT_FALSE(buttons.isEmpty());
  const QImage before = form->grab().toImage();
  form->Document().GetAnimationController().SetAnimationMode(true);
  const QImage after = form->grab().toImage();
  const QColor red(255, 0, 0);
  EXPECT_EQ(after.pixelColor(1, after.height() - 2), red) << "the corners are marked";
  int covered = 0, inCorner = 0;
  for (const QRect& button : buttons)
    for (int x = button.left(); x <= button.right(); ++x)
      for (int y = button.top(); y <= button.bottom(); ++y) {
        if (x >= form->width() - 48 && y < 48) ++inCorner;
        if (after.pixelColor(x, y) != before.pixelColor(x, y)) ++covered;
      }
  EXPECT_GT(inCorner, 0) << "the close button lies in a marked corner";
  EXPECT_EQ(covered, 0) << "no pixel of a button changed";
}

TEST_F(FractalFormFaultsTest, TheCaptionStaysWhileAMenuIsOpenAndFollowsWhenItCloses) {
  TFractalForm* form = OpenParameterEntry(FSet, "Whole");
  Activate(form);
  // Once the calculation ended the caption is the title alone.
  test::WaitUntil([&] { return form->windowTitle() == QStringLiteral("Whole Set"); });
  ASSERT_EQ(form->windowTitle(), QStringLiteral("Whole Set"));
  ASSERT_FALSE(form->Document().IsCalculating());
  QMenu* menu = FMain->MainMenus()[2];
  menu->popup(QPoint(10, 10));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
  form->Document().SetTitle("Renamed");
  QCoreApplication::processEvents();
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Whole Set")) << "frozen while the menu is open";
  menu->close();
  test::WaitUntil([&] { return form->windowTitle() == QStringLiteral("Renamed"); });
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Renamed"));
}

TEST_F(FractalFormFaultsTest, TheSelectionBoxFollowsTheActiveWindow) {
  TFractalForm* first = OpenParameterEntry(FSet, "Whole");
  TFractalForm* second = OpenParameterEntry(FSet, "Other");
  Activate(first);
  first->SetMode(fmSelect);
  ASSERT_TRUE(first->SelectionActive());
  // A smaller box in the first window: its magnification grows.
  for (int i = 0; i < 3; ++i) QTest::keyClick(first->Display(), Qt::Key_PageUp);
  ASSERT_NE(first->StatusText(1), QStringLiteral(" Magnification: 3.00"));

  Activate(second);
  EXPECT_EQ(TFractalForm::GetMode(), fmSelect);
  EXPECT_FALSE(first->SelectionActive()) << "one box for the program";
  EXPECT_TRUE(second->SelectionActive()) << "the box opens in the window that is active now";
  EXPECT_EQ(second->StatusText(1), QStringLiteral(" Magnification: 3.00")) << "the new box's own values";

  Activate(first);
  EXPECT_TRUE(first->SelectionActive());
  EXPECT_FALSE(second->SelectionActive());
  first->SetMode(fmNormal);
  EXPECT_FALSE(first->SelectionActive());
}

// Lets the window system hand the focus round and frees the windows that closed.
void FreeClosedWindows() {
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// Hears every notice of the fractal manager and notes any that comes while the window going away is
// the active one (or later, once it is freed).
struct TActiveWatch : TObject {
  const TFractalForm* Going = nullptr;
  int Late = 0;
  TActiveWatch() { FractalManager().Subscribe(0xFF, MakeMethod<&TActiveWatch::Heard>(this)); }
  ~TActiveWatch() override { FractalManager().Unsubscribe(MakeMethod<&TActiveWatch::Heard>(this)); }
  void Heard(const TFractalNotice&) {
    if (Going && FractalManager().Active() == Going) ++Late;
  }
};

// Two fractal windows, every tool window open and a gradient editor for each; one window goes in
// each of the ways a user or the program closes it. Whatever takes the focus on the way out, the
// going window is never made active again, its gradient editor closes with it, and no tool window
// names it afterwards.
// A stretch drag (Shift+Ctrl and the left button) held still: Shift, then Alt, pressed and released
// again change the preview at once, as the status bar's hint promises, and Esc leaves no step.
TEST_F(FractalFormFaultsTest, AModifierPressedDuringADragChangesItWithoutAMouseMove) {
  TFractalForm* form = OpenParameterEntry(FSet, "Whole");
  ASSERT_NE(form, nullptr);
  const int steps = form->Document().GetHistoryCount();
  QWidget* display = form->Display();
  const QPoint down(10, 20), to(40, 31);
  QTest::mousePress(display, Qt::LeftButton, Qt::ShiftModifier | Qt::ControlModifier, down);
  QCursor::setPos(display->mapToGlobal(to));
  QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(display->mapToGlobal(to)), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QCoreApplication::sendEvent(display, &move);
  ASSERT_EQ(TFractalForm::GetMode(), fmDragging);
  ASSERT_EQ(form->StatusText(0).toStdString(), " Drag to stretch. Use Shift to constrain, Alt to squeeze, Esc to cancel.");
  const QString stretch = form->StatusText(1), angle = form->StatusText(2);
  ASSERT_EQ(angle, QStringLiteral(" Angle: 20°"));
  // As the X server reports a modifier key: with the state before it, which the event turns into the
  // state after it.
  const auto key = [&](QEvent::Type type, int code, Qt::KeyboardModifiers before) {
    QKeyEvent event(type, code, before);
    QCoreApplication::sendEvent(display, &event);
  };
  key(QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier);
  EXPECT_EQ(form->StatusText(2), QStringLiteral(" Angle: 0°")) << "Shift snaps the direction to an eighth turn";
  EXPECT_EQ(form->StatusText(1), stretch);
  key(QEvent::KeyPress, Qt::Key_Alt, Qt::ShiftModifier);
  EXPECT_EQ(form->StatusText(1), QStringLiteral(" Stretch: 0.92")) << "Alt squeezes: the factor's reciprocal";
  key(QEvent::KeyRelease, Qt::Key_Alt, Qt::ShiftModifier | Qt::AltModifier);
  key(QEvent::KeyRelease, Qt::Key_Shift, Qt::ShiftModifier);
  EXPECT_EQ(form->StatusText(1), stretch);
  EXPECT_EQ(form->StatusText(2), angle);
  key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  EXPECT_EQ(TFractalForm::GetMode(), fmNormal);
  QTest::mouseRelease(display, Qt::LeftButton, Qt::NoModifier, to);
  EXPECT_EQ(form->Document().GetHistoryCount(), steps) << "a cancelled drag leaves no step";
}

TEST_F(FractalFormFaultsTest, AClosingWindowIsLetGoByEveryWindowThatFollowsIt) {
  enum TWay { wClose, wCloseFromItsEditor, wCloseOther, wEditorFirst, wDelete };
  const struct Case {
    const char* name;
    TWay way;
  } cases[] = {
      // The user's steps: F4 on the newer window, a click on its caption, Ctrl+F4.
      {"the active window closes", wClose},
      {"the window closes while its gradient editor is the active document", wCloseFromItsEditor},
      {"the window that is not active closes", wCloseOther},
      {"the gradient editor closes first, then its window", wEditorFirst},
      {"the active window is freed without a close", wDelete},
  };
  // The tool windows that follow the active fractal window.
  const char* const followers[] = {"TFractalToolForm", "TLayerToolForm",    "TStatisticsToolForm",
                                   "TCyclingToolForm", "TModeToolForm",     "TTimelineToolForm"};
  for (const char* name : followers) {
    TToolPanel* panel = FindToolPanel(*FMain->DockBar(), name);
    ASSERT_TRUE(panel) << name;
    panel->Expand();
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TFractalForm* first = OpenParameterEntry(FSet, "Whole");
    TFractalForm* second = OpenParameterEntry(FSet, "Other");
    ASSERT_TRUE(first && second);
    for (TFractalForm* form : {first, second}) {
      Activate(form);
      Hooks().ShowGradient(*form);
    }
    QPointer<TGradientForm> editor = TGradientForm::FindForFractal(*second);
    ASSERT_TRUE(editor);
    QPointer<TGradientForm> kept = TGradientForm::FindForFractal(*first);
    Activate(second);
    if (c.way == wCloseFromItsEditor) FMain->ClientArea()->setActiveSubWindow(editor);
    if (c.way == wCloseOther) Activate(first);
    if (c.way == wEditorFirst) {
      editor->close();
      FreeClosedWindows();
      ASSERT_FALSE(editor) << "a closed gradient editor is freed";
    }
    TActiveWatch watch;
    watch.Going = second;
    QPointer<TFractalForm> going = second;
    if (c.way == wDelete)
      delete second;
    else
      second->close();
    FreeClosedWindows();
    ASSERT_FALSE(going) << "the window is freed";
    EXPECT_EQ(watch.Late, 0) << "no notice may name the going window as the active one";
    EXPECT_FALSE(editor) << "its gradient editor went with it";
    ASSERT_TRUE(kept) << "the other window's gradient editor stays";
    EXPECT_EQ(kept->Fractal(), first);
    for (const char* name : followers) {
      const TToolForm* tool = FindToolPanel(*FMain->DockBar(), name)->ToolForm();
      ASSERT_TRUE(tool) << name;
      EXPECT_FALSE(tool->windowTitle().contains(QStringLiteral("Other Set")))
          << name << ": " << tool->windowTitle().toStdString();
    }
    // The window left follows on as the active one once it is activated.
    Activate(first);
    EXPECT_EQ(FractalManager().Active(), first);
    delete first;
    FreeClosedWindows();
    EXPECT_FALSE(kept);
    EXPECT_EQ(FractalManager().Active(), nullptr);
  }
}

}  // namespace
}  // namespace zv

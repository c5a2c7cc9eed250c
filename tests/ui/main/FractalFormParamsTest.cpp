// Parameter sets in fractal windows: opening and reverting, the failed revert, saving over a title,
// drops on the display, and copying parameters to the clipboard.
#include <gtest/gtest.h>

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMdiArea>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <algorithm>
#include <filesystem>

#include "document/FracRenderManager.h"
#include "engine/FracFormula.h"
#include "engine/FracImage.h"
#include "framework/AdvMessageHook.h"
#include "framework/GenFileTypes.h"
#include "framework/GenSetup.h"
#include "framework/controls/AdvDrag.h"
#include "platform/Exception.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WaitUntil.h"
#include "tests/ui/main/MainTestSupport.h"
#include "tests/ui/main/MainWindowTest.h"
#include "ui/base/ClipboardManager.h"
#include "ui/base/FractalManager.h"
#include "ui/base/FractalWindow.h"
#include "ui/base/Hooks.h"
#include "ui/browser/core/SaveValidation.h"
#include "ui/main/FractalForm.h"
#include "ui/main/MainForm.h"

namespace zv {
namespace {

const char* const WholeEntry =
    "Whole {\r\nfractal:\r\n  title=\"Whole Set\" width=64 height=48 layers=1\r\nlayer:\r\n  caption=\"Background\" "
    "opacity=100\r\nmapping:\r\n  center=-0.5/0 magn=1\r\nformula:\r\n  filename=\"Builtin.zfm\" entry=\"Mandelbrot\" "
    "maxiter=64 percheck=0\r\n}\r\n";

class FractalFormParamsTest : public test::MainWindowTest {
protected:
  void SetUp() override {
    test::WriteFile(FFolder / "Builtin.zfm", "Mandelbrot {\r\nBUILTIN:\r\n  TYPE=1\r\n}\r\n");
    FSet = FFolder / "doc.zpr";
    test::WriteFile(FSet, std::string(WholeEntry) + "\r\n" + ReplaceText(WholeEntry, "Whole {", "Other {"));
    test::MainWindowTest::SetUp();
  }
  void TearDown() override {
    test::MainWindowTest::TearDown();
  }

  static std::string ReplaceText(std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
  }

  static void WaitComplete(TFractalForm* form) {
    ASSERT_TRUE(test::WaitUntil([&] { return form->Document().IsComplete(); }));
  }

  // Sends a drag over the form's display and, when the window takes it, the drop; returns whether the
  // window took it (a drag it refuses goes on to the main window, which is not under test here).
  static bool Drop(TFractalForm* form, QMimeData& data) {
    const QPoint at(5, 5);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(form->Display(), &enter);
    if (!form->DropHighlight()) return false;
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(form->Display(), &drop);
    return true;
  }

  std::string FSet;
};

TEST_F(FractalFormParamsTest, OpeningAnEntryTwiceOffersToRevertAndNoKeepsTheWindowAsItIs) {
  TFractalForm* form = OpenParameterEntry(FSet, "Whole");
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->ParameterFile(), FSet);
  EXPECT_EQ(form->ParameterEntry(), "Whole");
  EXPECT_EQ(form->Document().GetTitle(), "Whole Set");
  EXPECT_EQ(form->Document().GetWidth(), 64);
  WaitComplete(form);
  EXPECT_FALSE(form->Document().CanUndo()) << "a new window starts with a clean history";

  TRecordingMessageHook boxes;
  boxes.QueueAnswer(mrNo);
  EXPECT_EQ(OpenParameterEntry(FSet, "whole"), form) << "entries compare without regard to case";
  ASSERT_EQ(boxes.Calls().size(), 1u);
  EXPECT_EQ(boxes.Calls()[0].text, "This document is already open:\n'whole' in '" + FSet +
                                       "'.\n\nDo you want to revert to the previously saved version?");
  EXPECT_FALSE(form->Document().CanUndo());

  boxes.QueueAnswer(mrYes);
  EXPECT_EQ(OpenParameterEntry(FSet, "Whole"), form);
  EXPECT_EQ(TFractalForm::FractalForms().size(), 1u);
  EXPECT_EQ(form->Document().GetHistoryCaption(form->Document().GetHistoryIndex()), "Open Parameters");
}

// A window closed where the user put it opens there again, from a parameter set as from a fractal file.
TEST_F(FractalFormParamsTest, AReopenedDocumentTakesThePlaceItsWindowWasClosedAt) {
  const std::string file = FFolder / "whole.zfr";
  TRecordingMessageHook boxes;
  TFractalForm* source = OpenParameterEntry(FSet, "Whole");
  ASSERT_NE(source, nullptr);
  source->Document().SaveToFile(file);
  delete source;
  const std::function<TFractalForm*()> openers[] = {[&] { return OpenParameterEntry(FSet, "Whole"); },
                                                    [&] { return OpenFractalFile(file); }};
  for (const auto& open : openers) {
    TFractalForm* form = open();
    ASSERT_NE(form, nullptr);
    form->move(97, 53);
    const QPoint place = form->pos();
    ASSERT_TRUE(form->close());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    form = open();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->pos(), place) << form->Document().GetTitle();
    ASSERT_TRUE(form->close());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  for (const auto& call : boxes.Calls()) ADD_FAILURE() << call.text;
}

// Documents opened while a window fills the client area (as a second start hands over several) each
// take a place of their own, clear of the area's right and bottom edges, so none hides another.
TEST_F(FractalFormParamsTest, WindowsOpenedOverOneThatFillsTheAreaEachTakeAPlaceOfTheirOwn) {
  std::string sets = ReplaceText(ReplaceText(WholeEntry, "Whole {", "Big {"), "width=64 height=48", "width=1600 height=1200");
  for (const char* name : {"One", "Two", "Three"}) sets += "\r\n" + ReplaceText(WholeEntry, "Whole {", std::string(name) + " {");
  test::WriteFile(FSet, sets);
  TFractalForm* big = OpenParameterEntry(FSet, "Big");
  ASSERT_NE(big, nullptr);
  const QSize room = ClientAreaRoom(*FMain->ClientArea()).size();
  ASSERT_EQ(big->size(), room - QSize(40, 40)) << "the large window fills the area less 40 pixels";
  std::vector<QRect> placed;
  for (const char* name : {"One", "Two", "Three"}) {
    TFractalForm* form = OpenParameterEntry(FSet, name);
    ASSERT_NE(form, nullptr);
    const QRect place = form->geometry();
    EXPECT_LE(place.right(), room.width() - 20) << name << " lies against the right edge";
    EXPECT_LE(place.bottom(), room.height() - 20) << name << " lies against the bottom edge";
    for (const QRect& other : placed)
      EXPECT_FALSE(place.intersects(other)) << name << " at " << place.x() << ", " << place.y() << " covers a window opened before it";
    placed.push_back(place);
  }
}

// The finish sound of a set that calculates from its opening: the calculation starts with the load, before
// the window exists, and its end still plays the sound when it took over a minute; a short one plays none.
TEST_F(FractalFormParamsTest, ASetCalculatingSinceItsOpeningPlaysTheFinishSoundAfterAMinute) {
  // A view inside the set: every pixel runs to the iteration limit, so the calculation outlasts the opening.
  test::WriteFile(FSet, std::string(WholeEntry) + "\r\n" +
                            ReplaceText(ReplaceText(ReplaceText(WholeEntry, "Whole {", "Slow {"), "center=-0.5/0 magn=1",
                                                    "center=-0.2/0 magn=8"),
                                        "maxiter=64", "maxiter=400000"));
  InstallRenderManager();
  std::vector<std::string> played;
  RenderManager()->OnPlaySound = [&](const std::string& file) { played.push_back(file); };
  TFractalConfiguration& settings = *ConfigManager().Fractal;
  const bool soundEnabled = settings.SoundEnabled;
  const std::string soundFile = settings.SoundFile;
  settings.SoundEnabled = true;
  settings.SoundFile = "done.wav";

  // Its end is handled long before the slow one's: the one sound heard below is the slow set's.
  TFractalForm* quick = OpenParameterEntry(FSet, "Whole");
  WaitComplete(quick);

  TFractalForm* slow = OpenParameterEntry(FSet, "Slow");
  ASSERT_NE(slow, nullptr);
  ASSERT_TRUE(slow->Document().IsCalculating());
  // As if it had run for two minutes already.
  slow->Document().GetTimer().SetElapsed(2.0 / 24 / 60);
  WaitComplete(slow);
  EXPECT_TRUE(test::WaitUntil([&] { return !played.empty(); }));
  EXPECT_EQ(played, std::vector<std::string>{"done.wav"}) << "one sound, for the calculation of over a minute";

  settings.SoundEnabled = soundEnabled;
  settings.SoundFile = soundFile;
  RemoveRenderManager();
}

TEST_F(FractalFormParamsTest, AFailedRevertDropsTheEntrySoTheNextSaveAsksForAName) {
  TFractalForm* form = OpenParameterEntry(FSet, "Other");
  ASSERT_NE(form, nullptr);
  // The entry's formula is gone: the reader's question is cancelled, the load fails.
  test::WriteFile(FSet, ReplaceText(ReplaceText(WholeEntry, "Whole {", "Other {"), "Builtin.zfm", "Gone.zfm"));
  TRecordingMessageHook boxes;
  boxes.QueueAnswer(mrYes);
  EXPECT_ANY_THROW(OpenParameterEntry(FSet, "Other"));
  EXPECT_EQ(form->ParameterFile(), "");
  EXPECT_EQ(form->ParameterEntry(), "");
  EXPECT_TRUE(form->Document().IsModified());
}

// Both entries of the file bear the title "Whole Set": saving under it asks once and replaces both.
TEST_F(FractalFormParamsTest, SavingOverATitleThatTwoEntriesShareReplacesBoth) {
  TFractalForm* form = OpenParameterEntry(FSet, "Other");
  ASSERT_NE(form, nullptr);
  // The save dialog with "doc.zpr" typed and the window's title kept, as the user presses Save.
  TScopedModuleHook<bool(std::string&, std::string&, std::string&, bool&, QWidget*)> dialog(
      Hooks().BrowseForSaveParameters,
      [&](std::string& fileName, std::string& entry, std::string& title, bool& formulas, QWidget*) {
        TSaveInput input;
        input.Type = FileTypeList().GetFileType(TFileTypeIndex::ftParameter);
        input.CurrentPath = FFolder.Path();
        input.FileName = "doc.zpr";
        input.Title = title;
        const TSaveOutcome outcome = ValidateSave(input);
        fileName = outcome.SelectedFile;
        entry = outcome.SelectedEntry;
        title = outcome.Title;
        formulas = outcome.SaveFormulas;
        return outcome.Accepted;
      });
  TRecordingMessageHook boxes;
  boxes.QueueAnswer(mrYes);
  form->SaveParametersItemClick();
  EXPECT_EQ(boxes.Calls().size(), 1u) << "one question for the title";
  const std::string text = test::ReadFile(FSet);
  size_t titles = 0;
  for (size_t at = text.find("title=\"Whole Set\""); at != std::string::npos; at = text.find("title=\"Whole Set\"", at + 1))
    ++titles;
  EXPECT_EQ(titles, 1u) << text;
  EXPECT_EQ(text.find("Other {"), std::string::npos) << text;
  // The new entry takes the first one's name.
  EXPECT_EQ(form->ParameterEntry(), "Whole");
  ASSERT_NE(text.find("Whole {"), std::string::npos) << text;
  EXPECT_EQ(text.find("Whole {"), text.rfind("Whole {")) << "one entry of the name";
}

TEST_F(FractalFormParamsTest, DroppedParameterTextLoadsAsOnePasteStepAndOtherTextIsRefused) {
  TFractalForm* form = OpenParameterEntry(FSet, "Whole");
  ASSERT_NE(form, nullptr);
  WaitComplete(form);
  QMimeData plain;
  plain.setText(QStringLiteral("just some words"));
  EXPECT_FALSE(Drop(form, plain));
  QMimeData text;
  text.setText(QString::fromStdString(ReplaceText(ReplaceText(WholeEntry, "width=64", "width=80"), "Whole Set", "Dropped")));
  EXPECT_TRUE(Drop(form, text));
  EXPECT_EQ(form->Document().GetTitle(), "Dropped");
  EXPECT_EQ(form->Document().GetWidth(), 80);
  EXPECT_EQ(form->Document().GetHistoryCaption(form->Document().GetHistoryIndex()), "Paste");
  EXPECT_EQ(form->ParameterFile(), "") << "dropped text is untitled";
  form->UndoItemClick();
  EXPECT_EQ(form->Document().GetTitle(), "Whole Set");
}

// A drag event whose source proposes a move, as an editor or a file manager does for a plain drag.
template <class Event>
struct TMoveProposed : Event {
  template <class... Args>
  explicit TMoveProposed(Args&&... args) : Event(std::forward<Args>(args)...) {
    this->m_defaultAction = Qt::MoveAction;
    this->m_dropAction = Qt::MoveAction;
  }
};

// Text dragged out of an editor and a file out of a file manager, each proposed as a move: the fractal
// window and the main window take a copy, so the editor keeps its text and the file manager its file.
TEST_F(FractalFormParamsTest, DropsAreTakenAsCopiesSoTheSourceKeepsWhatWasDragged) {
  TFractalForm* form = OpenParameterEntry(FSet, "Whole");
  ASSERT_NE(form, nullptr);
  WaitComplete(form);
  const std::string file = FFolder / "saved.zfr";
  WriteFractalFile(form->Document(), file);
  QMimeData text, files;
  text.setText(QString::fromStdString(ReplaceText(WholeEntry, "Whole Set", "Dragged")));
  files.setUrls({QUrl::fromLocalFile(QString::fromStdString(file))});
  for (QMimeData* data : {&text, &files}) {
    const QPoint at(5, 5);
    const Qt::DropActions offered = Qt::MoveAction | Qt::CopyAction;
    TMoveProposed<QDragEnterEvent> enter(at, offered, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(form->Display(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
    TMoveProposed<QDragMoveEvent> move(at, offered, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(form->Display(), &move);
    EXPECT_EQ(move.dropAction(), Qt::CopyAction);
    TMoveProposed<QDropEvent> drop(QPointF(at), offered, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(form->Display(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(drop.dropAction(), Qt::CopyAction) << "a move would have the source remove what it gave";
  }
  EXPECT_EQ(form->FractalFileName(), file);
  // The main window, which opens dropped files, takes them as copies too.
  delete form;
  TMoveProposed<QDragEnterEvent> enter(QPoint(5, 5), Qt::MoveAction | Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(FMain.get(), &enter);
  EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
  TMoveProposed<QDropEvent> drop(QPointF(5, 5), Qt::MoveAction | Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(FMain.get(), &drop);
  EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
  ASSERT_EQ(TFractalForm::FractalForms().size(), 1u);
  EXPECT_EQ(TFractalForm::FractalForms().front()->FractalFileName(), file) << "the file opened";
}

TEST_F(FractalFormParamsTest, DroppedFractalFilesLoadAndOtherFilesAreRefused) {
  TFractalForm* form = OpenParameterEntry(FSet, "Whole");
  ASSERT_NE(form, nullptr);
  WaitComplete(form);
  const std::string file = FFolder / "saved.zfr";
  WriteFractalFile(form->Document(), file);
  QMimeData other;
  other.setUrls({QUrl::fromLocalFile(QString::fromStdString(FSet))});
  EXPECT_FALSE(Drop(form, other));
  QMimeData two;
  two.setUrls({QUrl::fromLocalFile(QString::fromStdString(file)), QUrl::fromLocalFile(QString::fromStdString(file))});
  EXPECT_FALSE(Drop(form, two)) << "at most one file";
  QMimeData fractal;
  fractal.setUrls({QUrl::fromLocalFile(QString::fromStdString(file))});
  EXPECT_TRUE(Drop(form, fractal));
  EXPECT_EQ(form->FractalFileName(), file);
  EXPECT_EQ(form->ParameterFile(), "");
  // A second window cannot take a file that a window shows already: it warns and changes nothing.
  TFractalForm* second = OpenParameterEntry(FSet, "Other");
  TRecordingMessageHook boxes;
  EXPECT_TRUE(Drop(second, fractal));
  ASSERT_EQ(boxes.Calls().size(), 1u);
  EXPECT_EQ(boxes.Calls()[0].text, "This document is already open:\n" + file + ".");
  EXPECT_EQ(second->FractalFileName(), "");
  EXPECT_EQ(second->ParameterEntry(), "Other");
}

TEST_F(FractalFormParamsTest, LayersDraggedFromFractalPropertiesGoToAnotherWindowAsOneStepAndActivateIt) {
  TFractalForm* first = OpenParameterEntry(FSet, "Whole");
  TFractalForm* second = OpenParameterEntry(FSet, "Other");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  WaitComplete(first);
  WaitComplete(second);
  ActivateFractalWindow(first);
  ASSERT_TRUE(test::WaitUntil([&] { return FractalManager().Active() == first; }));
  // The layer list's drag: Fractal Properties shows the active window, so the layers are the first's.
  QMimeData layers;
  layers.setData(QString::fromLatin1(LayerDragFormat), QByteArray("1"));
  layers.setText(QStringLiteral("Layers {\r\nlayer:\r\n  caption=\"Dragged\" opacity=100\r\nmapping:\r\n  center=-0.5/0 "
                                "magn=1\r\nformula:\r\n  filename=\"Builtin.zfm\" entry=\"Mandelbrot\" maxiter=64\r\n}\r\n"));
  EXPECT_FALSE(Drop(first, layers)) << "the window the layers come from refuses them";
  EXPECT_EQ(first->Document().GetLayerCount(), 1);
  EXPECT_TRUE(Drop(second, layers));
  EXPECT_EQ(second->Document().GetLayerCount(), 2);
  EXPECT_EQ(second->Document().GetHistoryCaption(second->Document().GetHistoryIndex()), "Drag Layers");
  EXPECT_TRUE(test::WaitUntil([&] { return FractalManager().Active() == second; }))
      << "the window that took the layers becomes the active one";
  second->UndoItemClick();
  EXPECT_EQ(second->Document().GetLayerCount(), 1) << "one undo step";
}

TEST_F(FractalFormParamsTest, EntriesAndFractalFilesDraggedFromTheBrowserOpen) {
  TFractalForm* form = OpenParameterEntry(FSet, "Whole");
  ASSERT_NE(form, nullptr);
  WaitComplete(form);
  // The browser's drag object as the fractal window sees it: a drag object with the browser's properties.
  auto browseDrag = [](const std::string& source, const QStringList& names, bool entries) {
    auto* object = new TAdvDragObject;
    object->setProperty("browseSource", QString::fromStdString(source));
    object->setProperty("browseNames", names);
    object->setProperty("browseEntries", entries);
    return std::unique_ptr<TAdvDragObject>(object);
  };
  const auto twoEntries = browseDrag(FSet, {"Whole", "Other"}, true);
  TAdvDragMimeData two(twoEntries.get());
  EXPECT_FALSE(Drop(form, two)) << "one entry at a time";
  test::WriteFile(FFolder / "colors.zgr", "Ramp {\r\ngradient:\r\n  title=\"Ramp\"\r\n}\r\n");
  const auto gradient = browseDrag(FFolder / "colors.zgr", {"Ramp"}, true);
  TAdvDragMimeData gradientData(gradient.get());
  EXPECT_FALSE(Drop(form, gradientData)) << "a gradient entry is no parameter set";
  const auto other = browseDrag(FSet, {"Other"}, true);
  TAdvDragMimeData otherData(other.get());
  EXPECT_TRUE(Drop(form, otherData));
  EXPECT_EQ(form->ParameterFile(), FSet);
  EXPECT_EQ(form->ParameterEntry(), "Other");
  {
    // The entry dropped again on the window that shows it loads once more; on another window it warns.
    TRecordingMessageHook boxes;
    const int steps = form->Document().GetHistoryCount();
    EXPECT_TRUE(Drop(form, otherData));
    EXPECT_EQ(form->Document().GetHistoryCount(), steps + 1);
    EXPECT_EQ(form->Document().GetHistoryCaption(form->Document().GetHistoryIndex()), "Paste");
    TFractalForm* second = OpenParameterEntry(FSet, "Whole");
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(Drop(second, otherData));
    EXPECT_EQ(second->ParameterEntry(), "Whole");
    ASSERT_EQ(boxes.Calls().size(), 1u);
    EXPECT_EQ(boxes.Calls()[0].text, "This document is already open:\n'Other' in '" + FSet + "'.");
    delete second;
  }
  const std::string file = FFolder / "saved.zfr";
  WriteFractalFile(form->Document(), file);
  const auto fractal = browseDrag(FFolder.Path(), {"saved.zfr"}, false);
  TAdvDragMimeData fractalData(fractal.get());
  EXPECT_TRUE(Drop(form, fractalData));
  EXPECT_EQ(form->FractalFileName(), file);
}

TEST_F(FractalFormParamsTest, CopyPutsTheEntryNamedAfterTheTitleOnTheClipboardAndEnablesPaste) {
  TFractalForm* form = OpenParameterEntry(FSet, "Whole");
  ASSERT_NE(form, nullptr);
  ClipboardManager().Clear();
  form->CopyItemClick();
  EXPECT_EQ(ClipboardManager().Kind(), ckFractal);
  const std::string text = ClipboardManager().GetText();
  EXPECT_EQ(text.rfind("WholeSet {", 0), 0u) << text;
  form->CopyFormulasItemClick();
  EXPECT_NE(ClipboardManager().GetText().find("Mandelbrot"), std::string::npos);
}

// A picture put on the clipboard replaces the parameters there: Paste, which reads only text, is no
// longer offered in any fractal window.
TEST_F(FractalFormParamsTest, CopyImageAfterCopyDisablesPaste) {
  TFractalForm* form = OpenParameterEntry(FSet, "Whole");
  TFractalForm* other = OpenParameterEntry(FSet, "Other");
  ASSERT_NE(form, nullptr);
  ASSERT_NE(other, nullptr);
  WaitComplete(form);
  form->CopyItemClick();
  ASSERT_TRUE(other->CommandSet().Action("Edit.Paste")->isEnabled());
  // The window offers Copy Image once it has heard that the picture is complete, a moment after the
  // document is; a disabled command does nothing when triggered.
  QAction* copyImage = form->CommandSet().Action("Edit.CopyImage");
  ASSERT_TRUE(test::WaitUntil([&] { return copyImage->isEnabled(); }));
  copyImage->trigger();
  EXPECT_EQ(ClipboardManager().Kind(), ckNone);
  for (TFractalForm* window : {form, other})
    EXPECT_FALSE(window->CommandSet().Action("Edit.Paste")->isEnabled()) << window->Document().GetTitle();
}

TEST_F(FractalFormParamsTest, ColourPicksReadOnlyInsideTheImage) {
  TFractalForm* form = OpenParameterEntry(FSet, "Whole");
  ASSERT_NE(form, nullptr);
  WaitComplete(form);
  TDirectBitmap& bitmap = *form->Document().GetBitmap();
  struct Case {
    QPoint Point;
    bool Inside;
  };
  for (const Case& c : {Case{{0, 0}, true}, Case{{63, 47}, true}, Case{{32, 24}, true}, Case{{-1, 0}, false},
                        Case{{0, -1}, false}, Case{{64, 0}, false}, Case{{0, 48}, false}, Case{{1000, 1000}, false}}) {
    TPackedColor color = 0x12345678;
    EXPECT_EQ(form->PickColor(c.Point, color), c.Inside) << c.Point.x() << "," << c.Point.y();
    EXPECT_EQ(color, c.Inside ? bitmap.GetPixel(c.Point.x(), c.Point.y()) : 0x12345678u) << "a refused pick leaves the colour";
  }
}

TEST_F(FractalFormParamsTest, AnimateModeMarksTheFrameCornersRed) {
  TFractalForm* form = OpenParameterEntry(FSet, "Whole");
  ASSERT_NE(form, nullptr);
  const QColor red(255, 0, 0);
  auto corners = [form] {
    const QImage image = form->grab().toImage();
    return std::vector<QColor>{image.pixelColor(1, 1), image.pixelColor(image.width() - 2, 1),
                               image.pixelColor(1, image.height() - 2),
                               image.pixelColor(image.width() - 2, image.height() - 2)};
  };
  for (const QColor& corner : corners()) EXPECT_NE(corner, red);
  form->Document().GetAnimationController().SetAnimationMode(true);
  for (const QColor& corner : corners()) EXPECT_EQ(corner, red);
  EXPECT_TRUE(form->windowTitle().endsWith(QStringLiteral(" (Animating)")));
  form->Document().GetAnimationController().SetAnimationMode(false);
  for (const QColor& corner : corners()) EXPECT_NE(corner, red);
}

// The merged picture, row by row.
std::vector<uint8_t> Pixels(TInteractiveFractal& document) {
  const int32_t width = document.GetWidth(), height = document.GetHeight();
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  for (int32_t y = 0; y < height; ++y)
    document.GetUpdateManager()->MergeLine(y, pixels.data() + static_cast<size_t>(y) * width * 4, false);
  return pixels;
}

TEST_F(FractalFormParamsTest, ACropKeepsItsPixelsAndUndoAndRedoGiveBackEachImageWithoutCalculating) {
  TFractalForm* form = OpenParameterEntry(FSet, "Whole");
  ASSERT_NE(form, nullptr);
  TInteractiveFractal& document = form->Document();
  WaitComplete(form);
  const std::vector<uint8_t> whole = Pixels(document);
  const long beforeCrop = form->CalculationStarts();
  ASSERT_NO_THROW(document.CropToRect(TRect{8, 8, 40, 32}));
  WaitComplete(form);
  ASSERT_EQ(document.GetWidth(), 32);
  const std::vector<uint8_t> cropped = Pixels(document);
  // A complete image keeps its pixels: the cropped one is the rectangle of the whole one.
  EXPECT_EQ(form->CalculationStarts(), beforeCrop);
  for (int y = 0; y < 24; ++y)
    ASSERT_TRUE(std::equal(cropped.begin() + y * 32 * 4, cropped.begin() + (y + 1) * 32 * 4,
                           whole.begin() + ((y + 8) * 64 + 8) * 4))
        << "row " << y;
  ASSERT_NO_THROW(document.ZoomInAt(16, 12, 4, true));
  WaitComplete(form);
  const long starts = form->CalculationStarts();
  ASSERT_NO_THROW(document.Undo());
  WaitComplete(form);
  ASSERT_EQ(document.GetWidth(), 32);
  EXPECT_TRUE(Pixels(document) == cropped) << "Undo of the zoom shows the cropped image";
  ASSERT_NO_THROW(document.Undo());
  WaitComplete(form);
  ASSERT_EQ(document.GetWidth(), 64);
  EXPECT_TRUE(Pixels(document) == whole) << "Undo of the crop shows the whole image";
  ASSERT_NO_THROW(document.Redo());
  WaitComplete(form);
  ASSERT_EQ(document.GetWidth(), 32);
  EXPECT_TRUE(Pixels(document) == cropped) << "Redo of the crop shows the cropped image";
  EXPECT_EQ(form->CalculationStarts(), starts) << "the images come from the history, not a calculation";
}

// A change of the settings reaches open windows: pixels not yet calculated take the new background
// colour, and the display takes the crosshair cursor.
TEST_F(FractalFormParamsTest, ASettingsChangeReloadsTheBackgroundAndTheCursor) {
  // Inside the set at a high limit: slow enough to stop before it completes.
  test::WriteFile(FFolder / "slow.zpr",
                  ReplaceText(ReplaceText(ReplaceText(WholeEntry, "width=64 height=48", "width=320 height=240"),
                                          "center=-0.5/0", "center=-0.1/0"),
                              "maxiter=64", "maxiter=2000000"));
  TFractalForm* form = OpenParameterEntry(FFolder / "slow.zpr", "Whole");
  ASSERT_NE(form, nullptr);
  QTest::qWait(50);
  form->Document().StopLayers();
  ASSERT_FALSE(form->Document().IsComplete());
  TFractalConfiguration& settings = *ConfigManager().Fractal;
  const int32_t savedColor = settings.BackgroundColor;
  const bool savedCrosshair = settings.CrosshairCursor;
  settings.BackgroundColor = 0x0000FF;  // red, in the setting's byte order
  settings.CrosshairCursor = true;
  ConfigManager().NotifyChanged();
  const auto redPixels = [form] {
    TDirectBitmap& bitmap = *form->Document().GetBitmap();
    int count = 0;
    for (int y = 0; y < bitmap.GetHeight(); y += 4)
      for (int x = 0; x < bitmap.GetWidth(); x += 4) count += (bitmap.GetPixel(x, y) & 0xFFFFFFu) == 0xFF0000u;
    return count;
  };
  test::WaitUntil([&] { return redPixels() > 0; });
  const int red = redPixels();
  EXPECT_EQ(form->Display()->cursor().shape(), Qt::CrossCursor);
  settings.BackgroundColor = savedColor;
  settings.CrosshairCursor = savedCrosshair;
  ConfigManager().NotifyChanged();
  EXPECT_GT(red, 0) << "the pixels not yet calculated kept the old background";
  EXPECT_EQ(form->Display()->cursor().shape(), savedCrosshair ? Qt::CrossCursor : Qt::ArrowCursor);
}

// What a fractal file must give back of each layer: its iteration limit, its mask kind and its own image
// as the file stores it.
struct TLayerFacts {
  std::vector<int32_t> MaxIters, Masks;
  std::vector<std::string> Images;
};

TLayerFacts LayerFacts(TInteractiveFractal& document) {
  TLayerFacts facts;
  const TLayerRefList& flat = document.GetFlatList();
  for (int i = -1; flat.NextLayer(i);) {
    TLayerEngine& layer = *flat.Layers(i);
    facts.MaxIters.push_back(layer.GetFormula().BaseMaxIter());
    facts.Masks.push_back(layer.HasMask());
    TMemoryStream stream;
    layer.GetImage().WriteToStream(stream);
    facts.Images.push_back(stream.ToString());
  }
  return facts;
}

// A layer of the built-in formula as a parameter set writes it.
std::string LayerText(const char* caption, const char* center, const char* magn, const char* maxiter,
                      const char* extra) {
  return std::string("layer:\r\n  caption=\"") + caption + "\" " + extra + "\r\nmapping:\r\n  center=" + center +
         " magn=" + magn + "\r\nformula:\r\n  filename=\"Builtin.zfm\" entry=\"Mandelbrot\" maxiter=" + maxiter +
         " percheck=0\r\n";
}

// The program's Save of the window under the name, the window closed, and the file opened in a new one
// once its calculation ended.
TFractalForm* SaveCloseAndOpen(TFractalForm* source, const std::string& file) {
  source->SetFractalFileName(file);
  if (!source->SaveDocument(0) || !source->close()) return nullptr;
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  TFractalForm* form = OpenFractalFile(file);
  if (form) {
    EXPECT_TRUE(test::WaitUntil([&] { return form->Document().IsComplete(); }));
  }
  return form;
}

// The program's Save of documents of several layers, opened again: each layer keeps its parameters and its
// pixels, and nothing calculates again. Two layers, a layer with its mask, and a group.
TEST_F(FractalFormParamsTest, ASavedFractalFileOpensWithEachLayersParametersAndPixels) {
  const auto layer = [](const char* caption, const char* center, const char* maxiter, const char* extra) {
    return LayerText(caption, center, "30", maxiter, extra);
  };
  const std::string head = "{\r\nfractal:\r\n  width=48 height=36 ";
  test::WriteFile(FFolder / "kinds.zpr",
                  "Two " + head + "layers=2\r\n" + layer("Top", "-0.745/0.11", "300", "opacity=60") +
                      layer("Bottom", "-0.745/0.11", "7", "") + "}\r\n\r\nMasked " + head + "layers=2\r\n" +
                      layer("Image", "-0.745/0.11", "9", "") + layer("Mask", "-0.745/0.11", "300", "mask=yes") +
                      "}\r\n\r\nGrouped " + head + "layers=2\r\n" + layer("Top", "-0.745/0.11", "300", "") +
                      "group:\r\n  caption=\"Group\" items=2\r\n" + layer("Inner", "-0.745/0.11", "11", "") +
                      layer("Bottom", "-0.745/0.11", "5", "") + "}\r\n");
  TRecordingMessageHook boxes;
  for (const char* entry : {"Two", "Masked", "Grouped"}) {
    SCOPED_TRACE(entry);
    TFractalForm* source = OpenParameterEntry(FFolder / "kinds.zpr", entry);
    ASSERT_NE(source, nullptr);
    WaitComplete(source);
    const TLayerFacts saved = LayerFacts(source->Document());
    ASSERT_GE(saved.Images.size(), 2u);
    if (std::string(entry) == "Masked") {
      ASSERT_EQ(saved.Masks, (std::vector<int32_t>{mkNone, mkMask}));
    }
    ASSERT_NE(saved.Images[0], saved.Images[1]) << "the layers' images differ, so one taken for the other shows";
    const std::vector<uint8_t> merged = Pixels(source->Document());
    TFractalForm* form = SaveCloseAndOpen(source, FFolder / (std::string(entry) + ".zfr"));
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->CalculationStarts(), 0) << "a complete file calculates nothing";
    const TLayerFacts opened = LayerFacts(form->Document());
    EXPECT_EQ(opened.MaxIters, saved.MaxIters);
    EXPECT_EQ(opened.Masks, saved.Masks);
    ASSERT_EQ(opened.Images.size(), saved.Images.size());
    for (size_t k = 0; k < saved.Images.size(); ++k) EXPECT_TRUE(opened.Images[k] == saved.Images[k]) << "layer " << k;
    EXPECT_TRUE(Pixels(form->Document()) == merged);
    ASSERT_TRUE(form->close());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  for (const auto& call : boxes.Calls()) ADD_FAILURE() << call.text;
}

// A file saved while both layers still calculate opens and finishes each layer as an uninterrupted
// calculation does: neither layer is taken for finished, neither starts over with the other's state.
TEST_F(FractalFormParamsTest, AFractalFileSavedWhileCalculatingFinishesEachLayerWhenOpened) {
  // Much inside area at a high iteration limit: slow enough to save half way.
  const auto layer = [](const char* caption, const char* maxiter, const char* extra) {
    return LayerText(caption, "-0.2/0", "1.5", maxiter, extra);
  };
  test::WriteFile(FFolder / "slow.zpr", "Two {\r\nfractal:\r\n  width=64 height=48 layers=2\r\n" +
                                           layer("Top", "200000", "opacity=60") + layer("Bottom", "100000", "") + "}\r\n");
  TRecordingMessageHook boxes;
  TFractalForm* whole = OpenParameterEntry(FFolder / "slow.zpr", "Two");
  ASSERT_NE(whole, nullptr);
  WaitComplete(whole);
  const TLayerFacts fresh = LayerFacts(whole->Document());
  const auto merged = Pixels(whole->Document());
  ASSERT_TRUE(whole->close());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  for (int ms : {0, 30}) {
    SCOPED_TRACE(ms);
    TFractalForm* source = OpenParameterEntry(FFolder / "slow.zpr", "Two");
    ASSERT_NE(source, nullptr);
    QTest::qWait(ms);
    if (ms == 0) {
      ASSERT_FALSE(source->Document().IsComplete()) << "the file holds a calculation half done";
    }
    TFractalForm* form = SaveCloseAndOpen(source, FFolder / "slow.zfr");
    ASSERT_NE(form, nullptr);
    const TLayerFacts opened = LayerFacts(form->Document());
    ASSERT_EQ(opened.Images.size(), 2u);
    for (size_t k = 0; k < 2; ++k) EXPECT_TRUE(opened.Images[k] == fresh.Images[k]) << "layer " << k;
    EXPECT_TRUE(Pixels(form->Document()) == merged);
    ASSERT_TRUE(form->close());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  for (const auto& call : boxes.Calls()) ADD_FAILURE() << call.text;
}

}  // namespace
}  // namespace zv

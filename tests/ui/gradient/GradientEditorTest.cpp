// The gradient editor's status bar, drops onto its curves, opacity-only editing for masks, the live
// Select Color dialog, its remembered bars, its help page and its own keys, offscreen.
#include <QApplication>
#include <QDropEvent>
#include <QFileInfo>
#include <QMdiArea>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <gtest/gtest.h>

#include "document/FracParReaders.h"
#include "engine/FracColoring.h"
#include "engine/FracLayer.h"
#include "framework/GenFileTypes.h"
#include "framework/GenSetup.h"
#include "framework/controls/AdvDrag.h"
#include "framework/controls/AdvTaskBar.h"
#include "framework/controls/GenHelp.h"
#include "framework/controls/GenHelpWindow.h"
#include "tests/support/TestPaths.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/main/MainTestSupport.h"
#include "tests/ui/tools/ToolsTestSupport.h"
#include "ui/base/ClipboardManager.h"
#include "ui/base/FileHistory.h"
#include "ui/base/Hooks.h"
#include "ui/gradient/AdjustForm.h"
#include "ui/gradient/GradientForm.h"
#include "ui/gradient/RandomizeForm.h"
#include "ui/gradient/GradientWindows.h"
#include "ui/main/FractalForm.h"
#include "ui/main/MainForm.h"
#include "ui/base/ColorForm.h"

namespace zv {
namespace {

// Red at 100, blue at 300, one opaque opacity point; the first colour point is selected.
const char* const TwoNodes =
    "Test {\r\ngradient:\r\n  title=\"Two\" smooth=no index=100 color=4294901760 index=300 color=4278190335\r\n"
    "opacity:\r\n  smooth=no index=0 opacity=255\r\n}\r\n";
// Its single point and its own title let a test tell at once that it has taken the place of
// TwoNodes.
const char* const GreenEntry = "Green {\r\ngradient:\r\n  title=\"Green\" smooth=no index=0 color=4278255360\r\n}\r\n";

// The caller owns the gradient. It is read with its history cleared and marked unmodified, so that
// steps counted by a test are the test's own.
std::unique_ptr<TGradient> ReadGradient(const std::string& text) {
  auto gradient = std::make_unique<TGradient>();
  auto reader = TCollectionParReader::CreateFromText(text);
  gradient->ReadFromPar(*reader, grEntryComments | grClearHistory | grMarkUnmodified);
  return gradient;
}

// Includes the selection and the active list, so a command that only changes what is selected also
// changes this text. The title is left out; tests that need it ask the gradient.
std::string EditorGradientText(TGradient& gradient) {
  TParWriter writer;
  gradient.WriteToPar(writer, gwColor | gwOpacity | gwActive | gwSelected);
  writer.Finish();
  return writer.ToString();
}

// Sends the event straight to the widget without moving the real pointer. It is handled before the
// call returns, so the status texts can be read on the next line.
void MoveMouse(QWidget* widget, QPoint at) {
  QMouseEvent event(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
}

// Gives the first open window with this entry name, or null if there is none; tests rely on the
// null to see that a window has really gone.
TGradientForm* FindEntryWindow(const std::string& entry) {
  for (TGradientForm* form : TGradientForm::GradientForms())
    if (form->EntryName() == entry) return form;
  return nullptr;
}

// A window of its own, freed at the end of the test.
struct TOwnWindow {
  // Members are set up in the order they are declared, so this line has to stay above Form: no
  // widget can be made before the application exists.
  QApplication& Application = test::EnsureApplication();
  TGradientForm* Form = TGradientForm::CreateForGradient(ReadGradient(TwoNodes));
  ~TOwnWindow() {
    // The modified mark is taken off first, so that the window is deleted with no change pending,
    // whatever the test did to its gradient.
    if (Form->Gradient()) Form->Gradient()->SetModified(false);
    delete Form;
  }
  TGradient& Gradient() const { return *Form->Gradient(); }
};

// ---- status bar

TEST(GradientEditor, TheStatusPanelsCountThePointsNameTheListsAndReadTheColourUnderTheMouse) {
  TOwnWindow w;
  // The text is read with one selected point, and the panel counts selected points differently, so
  // the selection is emptied to get the plain count.
  w.Gradient().ColorNodes().SelectNone();
  EXPECT_EQ(w.Form->StatusText(0), " 2 control point(s)");
  EXPECT_EQ(w.Form->StatusText(1), " Color");
  EXPECT_EQ(w.Form->StatusText(2), "");
  w.Gradient().ColorNodes().SelectAll();
  EXPECT_EQ(w.Form->StatusText(0), " 2 control point(s) selected");
  // Activating the opacity list takes the activity away from the colours here, as the two are not
  // linked: the Color panel empties when Opacity fills.
  w.Gradient().OpacityNodes().SetActive(true);
  w.Gradient().OpacityNodes().SelectNone();
  EXPECT_EQ(w.Form->StatusText(0), " 1 control point(s)");
  EXPECT_EQ(w.Form->StatusText(1), "");
  EXPECT_EQ(w.Form->StatusText(2), " Opacity");

  // Over the red curve (426 wide: position p at column p + 13) the colour of the gradient there.
  TGradientCurveControl* curve = w.Form->Curve(ccRed);
  curve->resize(426, 100);
  // Column 113 is position 113 - 13 = 100, exactly on the red point.
  MoveMouse(curve, {113, 50});
  EXPECT_EQ(w.Form->StatusText(3), " R: 255");
  EXPECT_EQ(w.Form->StatusText(4), " G: 0");
  EXPECT_EQ(w.Form->StatusText(5), " B: 0");
  MoveMouse(curve, {213, 50});  // halfway to blue
  // Column 213 is position 200. The table has 128 entries for each position, so the colour there
  // is entry 200 * 128 = 25600, and its red sits in bits 16 to 23. The shift is done before the
  // mask.
  EXPECT_EQ(w.Form->StatusText(3), QStringLiteral(" R: %1").arg(w.Gradient().TableEntry(200 * 128) >> 16 & 0xFF));
  // Guards the comparison above: a panel left over from the first move would still say 255.
  EXPECT_NE(w.Form->StatusText(3), " R: 255");
  // Elsewhere in the window: cleared.
  MoveMouse(w.Form->widget(), {2, 2});
  for (int panel = 3; panel < GradientStatusPanelCount; ++panel) EXPECT_EQ(w.Form->StatusText(panel), "") << panel;
}

// ---- drops

// A browser drag as other windows see it: its data in the drag object's properties.
struct TBrowserDrag {
  // Has to be declared before Data, which keeps its address: this way the object is made first and
  // destroyed last.
  TAdvDragObject Object;
  TAdvDragMimeData Data{&Object};
  // With entries set, source is a file and the names are entries in it; otherwise source is a
  // folder and the names are files. The properties are set by hand, so a test can also make
  // combinations that must be refused.
  TBrowserDrag(const std::string& source, const QStringList& names, int type, bool entries) {
    Object.setProperty("browseSource", QString::fromStdString(source));
    Object.setProperty("browseNames", names);
    Object.setProperty("browseFileType", type);
    Object.setProperty("browseReadOnly", false);
    Object.setProperty("browseEntries", entries);
  }
};

// Asks only whether the widget accepts the drag as it enters; nothing is dropped, so the gradient
// stays as it is.
bool DragOver(QWidget* target, const QMimeData* data) {
  QDragEnterEvent enter({20, 20}, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  return enter.isAccepted();
}

// Qt delivers a drop only to a widget that accepted the drag. Sent directly, the event skips that
// check, so callers go through DragOver first.
void Drop(QWidget* target, const QMimeData* data) {
  QDropEvent drop(QPointF(20, 20), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
}

TEST(GradientEditor, ACurveTakesGradientEntriesAndMapPalettesFromTheBrowserAndRefusesTheRest) {
  TOwnWindow w;
  const test::TempFolder folder;
  test::WriteFile(folder / "Set.zgr", GreenEntry);
  std::string map;
  // Writes 256 lines from "0 0 0" to "0 0 255": a palette that runs from black to full blue and
  // has no red or green anywhere.
  for (int i = 0; i < 256; ++i) map += "0 0 " + std::to_string(i) + "\n";
  test::WriteFile(folder / "Blue.MAP", map);
  // The drag carries a file type as a number, so the numbers are looked up from the registered
  // types by extension and stay right if their order changes.
  const int gradientType = KindNumber(FileTypeList().FindByExtension(".zgr")->GetKind());
  const int mapType = KindNumber(FileTypeList().FindByExtension(".map")->GetKind());
  const int parameterType = KindNumber(FileTypeList().FindByExtension(".zpr")->GetKind());
  struct TCase {
    const char* what;
    std::string source;
    QStringList names;
    int type;
    bool entries;
  };
  // Each case spoils one thing a drop needs: entries rather than files, a gradient type, at least
  // one name, or a type number that can be used. The last two have numbers that belong to no type,
  // below and above the range.
  const TCase refused[] = {
      {"gradient files, not entries", folder.Path(), {"Set.zgr"}, gradientType, false},
      {"parameter entries", folder / "Set.zpr", {"Green"}, parameterType, true},
      {"no names", folder / "Set.zgr", {}, gradientType, true},
      {"no type", folder.Path(), {"Blue.MAP", "Set.zgr"}, -1, false},
      {"a type out of range", folder / "Set.zgr", {"Green"}, 250, true},
  };
  for (const TCase& c : refused) {
    TBrowserDrag drag(c.source, c.names, c.type, c.entries);
    EXPECT_FALSE(DragOver(w.Form->Curve(ccBlue), &drag.Data)) << c.what;
  }
  QMimeData plain;
  plain.setText(QString::fromLatin1(GreenEntry));
  // The text is a complete gradient entry, yet plain text does not come from the browser and is
  // refused.
  EXPECT_FALSE(DragOver(w.Form->Curve(ccBlue), &plain));

  // An entry of a gradient file replaces the gradient as one step, on any curve.
  TBrowserDrag entry(folder / "Set.zgr", {"Green", "Other"}, gradientType, true);
  ASSERT_TRUE(DragOver(w.Form->Curve(ccOpacity), &entry.Data));
  Drop(w.Form->Curve(ccOpacity), &entry.Data);
  // Two names were dropped and the file holds only the first. The title shows that the first name
  // is the one taken.
  EXPECT_EQ(w.Gradient().GetTitle(), "Green");
  EXPECT_EQ(w.Form->EntryName(), "Green");
  EXPECT_EQ(w.Form->FileName(), folder / "Set.zgr");
  // A MAP palette file, whatever the case of its extension: untitled again.
  TBrowserDrag palette(folder.Path(), {"Blue.MAP"}, mapType, false);
  ASSERT_TRUE(DragOver(w.Form->Curve(ccRed), &palette.Data));
  Drop(w.Form->Curve(ccRed), &palette.Data);
  EXPECT_TRUE(w.Form->FileName().empty());
  const TPackedColor middle = w.Gradient().TableEntry(200 * 128);
  // Shifting by 8 drops the blue byte and leaves green and red as the low 16 bits, so one
  // comparison with 0 checks both.
  EXPECT_EQ(middle >> 8 & 0xFFFF, 0u) << "no red or green";
  // Position 200 is the middle of the palette, where blue is about half of 255. The low bound
  // leaves room for the way the palette is reduced to points.
  EXPECT_GT(middle & 0xFF, 64u) << "blue";
  EXPECT_EQ(w.Gradient().History().Items(w.Gradient().History().Current()).Caption, "Replace");
}

// ---- comments

// The Comments box shows the comments the gradient holds, however they came; a key typed there goes on
// from them.
TEST(GradientEditor, TheCommentsBoxShowsTheCommentsTheGradientHolds) {
  TOwnWindow w;
  const test::TempFolder folder;
  test::WriteFile(folder / "Set.zgr",
                  "Noted {\r\n; From the file\r\n; on two lines\r\ngradient:\r\n  title=\"Noted\" index=0 "
                  "color=4278255360\r\n}\r\nDropped {\r\n; Dropped here\r\ngradient:\r\n  title=\"Dropped\" "
                  "index=0 color=4278190335\r\n}\r\n");
  const int gradientType = KindNumber(FileTypeList().FindByExtension(".zgr")->GetKind());
  QPlainTextEdit* memo = w.Form->CommentsMemo();
  // The cursor is moved to the end each time, because text newly put into the box need not leave
  // it there and the keys would land in front of the comment.
  auto typeAtEnd = [&](const QString& keys) {
    memo->setFocus();
    memo->moveCursor(QTextCursor::End);
    QTest::keyClicks(memo, keys);
  };
  // The cases run in order on one window and build on each other. Each leaves a "!" behind its
  // comment, and the last case counts on the one left by the drop.
  const struct {
    const char* What;
    std::function<void()> Act;
    std::string Comments;
  } cases[] = {
      {"Replace", [&] { w.Form->ReplaceFrom(folder / "Set.zgr", "Noted"); }, "From the file\r\non two lines"},
      {"Paste",
       [&] {
         ClipboardManager().SetText(
             "Clip {\r\n; From the clipboard\r\ngradient:\r\n  title=\"Clip\" index=0 color=4278190335\r\n}\r\n",
             ckGradient);
         w.Form->PasteItemClick();
       },
       "From the clipboard"},
      {"a drop",
       [&] {
         TBrowserDrag drag(folder / "Set.zgr", {"Dropped"}, gradientType, true);
         ASSERT_TRUE(DragOver(w.Form->Curve(ccRed), &drag.Data));
         Drop(w.Form->Curve(ccRed), &drag.Data);
       },
       "Dropped here"},
      {"Undo of a typed comment",
       [&] {
         typeAtEnd(QStringLiteral("?"));
         // The "!" came from the end of the drop case and the "?" was typed just now. One Undo
         // must take back both, which leaves "Dropped here" and not "Dropped here!".
         ASSERT_EQ(w.Gradient().GetComments(), "Dropped here!?");
         // Keys typed one after another are one step.
         w.Form->CommandSet().Action("GradientEditor.Undo")->trigger();
       },
       "Dropped here"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    c.Act();
    ASSERT_EQ(w.Gradient().GetComments(), c.Comments);
    // The gradient separates lines by a carriage return and a line feed, the box by a line feed
    // alone, so the expected text is converted before the comparison.
    EXPECT_EQ(memo->toPlainText(), QString::fromStdString(c.Comments).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    typeAtEnd(QStringLiteral("!"));
    // After a key is typed the comments have come back from the box, so both sides are brought to
    // the same line ends and only the words are compared.
    EXPECT_EQ(QString::fromStdString(w.Gradient().GetComments()).replace(QStringLiteral("\r\n"), QStringLiteral("\n")),
              QString::fromStdString(c.Comments + "!").replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  }
}

// Reading an entry again clears the gradient's steps: the editor's Undo says so at once.
TEST(GradientEditor, AnEntryReadAgainLeavesNoUndoOffered) {
  TOwnWindow w;
  const test::TempFolder folder;
  test::WriteFile(folder / "Set.zgr", GreenEntry);
  w.Form->LoadEntry(folder / "Set.zgr", "Green");
  // Gives the gradient a step, so that Undo is enabled and the second reading has something to
  // clear.
  w.Form->CommandSet().Action("GradientEditor.Randomize")->trigger();
  QAction* undo = w.Form->CommandSet().Action("GradientEditor.Undo");
  ASSERT_TRUE(undo->isEnabled());
  w.Form->LoadEntry(folder / "Set.zgr", "Green");
  EXPECT_FALSE(w.Gradient().History().CanUndo());
  // No events are processed since the entry was read, so the action must have been updated within
  // LoadEntry itself.
  EXPECT_FALSE(undo->isEnabled());
  EXPECT_EQ(undo->text(), "&Undo");
}

// ---- Select Color

// Runs work on the first visible dialog of the kind once it shows; work closes it.
template <typename TDialog>
void WithDialog(std::function<void(TDialog&)> work) {
  // Call this before the command that opens the dialog: the command blocks until the dialog
  // closes, and the timer fires inside the dialog's event loop. The work is moved into the lambda
  // because this function has returned by then.
  QTimer::singleShot(0, [work = std::move(work)] {
    TDialog* dialog = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* form = qobject_cast<TDialog*>(widget); form && form->isVisible()) dialog = form;
    ASSERT_NE(dialog, nullptr);
    work(*dialog);
  });
}

TEST(GradientEditor, SelectColorPreviewsLiveAndIsOneUndoStepOnOkOnly) {
  TOwnWindow w;
  TGradient& gradient = w.Gradient();
  TGradientColorItems& colors = gradient.ColorNodes();
  colors.SelectNone();
  colors.Nodes(0)->SetSelected(true);
  // The setting is shared by the whole process. It is put back at the end, so that later tests do
  // not depend on how this one left the preview.
  const bool savedPreview = ConfigManager().Gradient->PreviewEnabled;
  ConfigManager().Gradient->PreviewEnabled = true;
  const std::string before = EditorGradientText(gradient);
  const int steps = gradient.History().Count();
  // Both helpers read the gradient anew at each call, so they show what the preview has done to it
  // at that moment.
  auto red = [&] { return colors.ColorNodes(0)->GetChannel(gcRed); };
  auto green = [&] { return colors.ColorNodes(0)->GetChannel(gcGreen); };

  // Cancel after several previews, one with preview off: exactly as before, no step.
  WithDialog<TColorForm>([&](TColorForm& dialog) {
    // The dialog's colour value has red in its lowest byte, the other way round from the
    // gradient's packed colours, where red is in bits 16 to 23.
    EXPECT_EQ(dialog.Color(), 0x0000FFu) << "red, as a colour value";
    EXPECT_FALSE(dialog.OpacityEnabled()) << "the opacity list is not active";
    dialog.SetRgb(0, 255, 0);
    EXPECT_EQ(green(), 255) << "the gradient follows the dialog";
    EXPECT_EQ(red(), 0);
    dialog.TogglePreview();
    EXPECT_EQ(red(), 255) << "preview off shows the gradient as it was";
    dialog.TogglePreview();
    EXPECT_EQ(green(), 255);
    // Leaves one more preview in the gradient, so that the cancel right after it has something to
    // take back.
    dialog.SetHsl(200, 100, 50);
    dialog.reject();
  });
  // Runs the dialog with the work queued above and returns once it is closed, so the checks that
  // follow see the final gradient.
  w.Form->PopupSelectItemClick();
  EXPECT_EQ(EditorGradientText(gradient), before);
  EXPECT_EQ(gradient.History().Count(), steps);

  // OK without a change: no step either.
  WithDialog<TColorForm>([](TColorForm& dialog) { dialog.accept(); });
  w.Form->PopupSelectItemClick();
  EXPECT_EQ(gradient.History().Count(), steps);

  // OK with preview off: the colour is applied once, as one step, and the preview state is kept.
  WithDialog<TColorForm>([&](TColorForm& dialog) {
    // Preview was on, so this turns it off. The new colour then stays in the dialog, the point
    // keeps red 255, and only accept changes it.
    dialog.TogglePreview();
    dialog.SetRgb(10, 20, 30);
    EXPECT_EQ(red(), 255);
    dialog.accept();
  });
  w.Form->PopupSelectItemClick();
  EXPECT_EQ(red(), 10);
  EXPECT_EQ(gradient.History().Count(), steps + 1);
  EXPECT_EQ(gradient.History().Items(gradient.History().Current()).Caption, "Select color");
  EXPECT_FALSE(ConfigManager().Gradient->PreviewEnabled);
  // Opened once more only to see that the dialog starts with preview off, as the last one was
  // left. Cancelling it adds no step.
  WithDialog<TColorForm>([](TColorForm& dialog) {
    EXPECT_FALSE(dialog.IsPreview());
    dialog.reject();
  });
  w.Form->PopupSelectItemClick();
  // One undo must lead all the way back to the start, which also proves that the cancelled and
  // unchanged dialogs left nothing behind.
  gradient.History().Undo();
  EXPECT_EQ(EditorGradientText(gradient), before);

  // With the opacity list active too (linked), the dialog edits the opacity as well.
  gradient.SetLinked(true);
  ConfigManager().Gradient->PreviewEnabled = true;
  // The opacity of the dialog applies to selected opacity points, so the single point is selected
  // before the dialog opens.
  gradient.OpacityNodes().SelectAll();
  WithDialog<TColorForm>([&](TColorForm& dialog) {
    EXPECT_TRUE(dialog.OpacityEnabled());
    EXPECT_EQ(dialog.Opacity(), 255);
    dialog.SetOpacity(40);
    EXPECT_EQ(gradient.OpacityNodes().OpacityNodes(0)->GetOpacity(), 40);
    dialog.accept();
  });
  w.Form->PopupSelectItemClick();
  EXPECT_EQ(gradient.OpacityNodes().OpacityNodes(0)->GetOpacity(), 40);
  ConfigManager().Gradient->PreviewEnabled = savedPreview;
}

// ---- the dialogs of a window of its own

TEST(GradientEditor, RandomizeCustomAndAdjustColorsWorkOnAWindowOfItsOwn) {
  TOwnWindow w;
  TGradient& gradient = w.Gradient();
  QAction* randomize = w.Form->CommandSet().Action("GradientEditor.RandomizeCustom");
  QAction* adjust = w.Form->CommandSet().Action("GradientEditor.Adjust");
  ASSERT_TRUE(randomize->isEnabled());
  ASSERT_TRUE(adjust->isEnabled());
  const std::string before = EditorGradientText(gradient);
  const int steps = gradient.History().Count();
  // Queued before the action is triggered, as the action does not return while the dialog is open.
  // The type given picks which dialog the work looks for.
  WithDialog<TGradientAdjustForm>([](TGradientAdjustForm& dialog) { dialog.reject(); });
  adjust->trigger();
  EXPECT_EQ(EditorGradientText(gradient), before);
  // OK without touching a control still counts as a change, because this dialog randomizes the
  // gradient as soon as it is made.
  WithDialog<TRandomizeForm>([](TRandomizeForm& dialog) { dialog.accept(); });
  randomize->trigger();
  EXPECT_EQ(gradient.History().Count(), steps + 1);
  EXPECT_EQ(gradient.History().Items(gradient.History().Current()).Caption, "Randomize");
  // Adjust Colors needs the colour list.
  gradient.OpacityNodes().SetActive(true);
  // Compared with the colour list's own state and not with plain false, so the rule holds whether
  // or not activating the opacity leaves the colours active.
  EXPECT_EQ(adjust->isEnabled(), gradient.ColorNodes().IsActive());
}

// ---- bars

TEST(GradientEditor, BarsRollAsTheSettingsSay) {
  TGradientConfiguration& settings = *ConfigManager().Gradient;
  // A full copy, because clicks on the bar headers and changes of size below write into the shared
  // settings. It is put back at the end.
  const TGradientConfiguration saved = settings;
  settings.RGBColorBar = true;
  settings.HSLColorBar = false;
  settings.OpacityBar = false;
  settings.ControlBar = true;
  settings.CommentsBar = false;
  {
    TOwnWindow w;
    // A set bit means a rolled-up bar, while true in a setting means the bar is down. The three
    // settings that are false therefore give the three bits here.
    EXPECT_EQ(w.Form->BarStates(), 1 << gbHSL | 1 << gbOpacity | 1 << gbComments);
    w.Form->BarHeader(gbHSL)->click();
    EXPECT_FALSE(w.Form->BarRolledUp(gbHSL));
    EXPECT_TRUE(settings.HSLColorBar) << "the setting follows the bar";
  }
  TOwnWindow next;
  EXPECT_FALSE(next.Form->BarRolledUp(gbHSL)) << "a new window starts as the last one was left";
  // Rolling a bar down makes the window taller by it, rolling it up again gives the height back.
  next.Form->resize(460, 400);
  next.Form->show();
  // The window takes up a new height while events are processed, so each height is read only after
  // such a call.
  QApplication::processEvents();
  const int height = next.Form->height();
  next.Form->BarHeader(gbComments)->click();
  QApplication::processEvents();
  EXPECT_GT(next.Form->height(), height);
  next.Form->BarHeader(gbComments)->click();
  QApplication::processEvents();
  EXPECT_EQ(next.Form->height(), height);
  // The size goes to the settings as well.
  EXPECT_EQ(settings.Width, next.Form->width());
  // The last click rolled the bar up again, so the stored height is the one from before both
  // clicks and not the taller one between them.
  EXPECT_EQ(settings.Height, height);
  settings = saved;
}

// With the three curve bars rolled up the window has nothing to give more height to: it cannot be made
// taller than its least height; with a curve bar down again it can.
TEST(GradientEditor, WithEveryCurveBarRolledUpTheWindowKeepsItsLeastHeight) {
  TGradientConfiguration& settings = *ConfigManager().Gradient;
  const TGradientConfiguration saved = settings;
  TOwnWindow w;
  // Set bits are rolled-up bars, so only the RGB and Controls bars start down. RGB is then the
  // last curve bar and the next click rolls it up.
  w.Form->SetBarStates(1 << gbHSL | 1 << gbOpacity | 1 << gbComments);
  w.Form->resize(460, 500);
  w.Form->show();
  QApplication::processEvents();
  w.Form->BarHeader(gbRGB)->click();
  QApplication::processEvents();
  const int least = w.Form->height();
  // Asks for 120 more than the least height, which must have no effect while no curve bar is there
  // to take the space.
  w.Form->resize(460, least + 120);
  QApplication::processEvents();
  EXPECT_EQ(w.Form->height(), least);
  // Rolling the controls up and down keeps the limit, at the new least height.
  w.Form->BarHeader(gbControls)->click();
  QApplication::processEvents();
  // The controls are gone too, so the least height is now smaller. The next resize asks for more
  // than the old one and must not even reach that.
  EXPECT_LT(w.Form->height(), least);
  w.Form->resize(460, least + 120);
  EXPECT_LT(w.Form->height(), least);
  w.Form->BarHeader(gbControls)->click();
  QApplication::processEvents();
  EXPECT_EQ(w.Form->height(), least);
  w.Form->BarHeader(gbOpacity)->click();
  QApplication::processEvents();
  // Starts from the height with the opacity bar down, which is at least the old least height, so a
  // window free to grow ends more than 100 above it.
  w.Form->resize(460, w.Form->height() + 120);
  QApplication::processEvents();
  EXPECT_GT(w.Form->height(), least + 100);
  // Rolled up again, the limit is back.
  w.Form->BarHeader(gbOpacity)->click();
  QApplication::processEvents();
  w.Form->resize(460, least + 120);
  QApplication::processEvents();
  EXPECT_EQ(w.Form->height(), least);
  settings = saved;
}

// ---- in the main window: status bar, mask layers, remembered bars, help, keys

class GradientEditorMain : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_NE(Document.Form, nullptr);
    // ShowGradient below is reached through Hooks, which this call fills in, so it has to come
    // first.
    InstallGradientWindows();
    Hooks().ShowGradient(*Document.Form);
    // ShowGradient hands back no window, so the editor is looked up by the fractal window it
    // belongs to.
    Form = TGradientForm::FindForFractal(*Document.Form);
    ASSERT_NE(Form, nullptr);
    Document.Main().activateWindow();
    Document.Main().ClientArea()->setActiveSubWindow(Form);
    FocusEditor();
    // Commands and keys go to the active document. If the editor were not active, the key tests
    // would work on the fractal window and fail in misleading ways.
    ASSERT_EQ(Document.Main().ActiveDocument(), Form);
  }
  // A click on a curve puts the keyboard into the editor.
  void FocusEditor() {
    QTest::mouseClick(Form->Curve(ccRed), Qt::LeftButton, Qt::NoModifier, {2, 2});
    QApplication::processEvents();
  }
  // Holds the main window and the fractal document for one test. It is a member, so it exists
  // before SetUp looks at its form.
  test::TToolsDocument Document;
  TGradientForm* Form = nullptr;
};

// ---- mask layers

TEST_F(GradientEditorMain, TheGradientOfAMaskLayerEditsOnlyItsOpacity) {
  TGradientForm* form = Form;
  TLayer* layer = Document.Form->CurrentLayer();
  ASSERT_NE(layer, nullptr);
  EXPECT_FALSE(form->OpacityOnly());

  layer->SetMask(mkMask);
  // The editor learns of the new layer mode while events are processed; before this call its
  // curves may still be in their old state.
  QApplication::processEvents();
  ASSERT_TRUE(form->OpacityOnly());
  for (int channel = ccRed; channel <= ccLuminance; ++channel)
    EXPECT_FALSE(form->Curve(channel)->isEnabled()) << channel;
  EXPECT_TRUE(form->Curve(ccOpacity)->isEnabled());
  // A mask has no colours to show, so the opacity curve that stays usable is drawn in gray mode.
  EXPECT_TRUE(form->Curve(ccOpacity)->GrayMode());
  EXPECT_EQ(form->Curve(ccGreen)->Message(),
            "(Disabled because mask layers only use the opacity part of the gradient)");
  TGradient& gradient = layer->GetGradient();
  EXPECT_TRUE(gradient.OpacityNodes().IsActive());
  EXPECT_FALSE(form->CommandSet().Action("GradientEditor.Color")->isChecked());
  EXPECT_FALSE(form->CommandSet().Action("GradientEditor.Adjust")->isEnabled());
  // Activating the colour list does not stick: the window goes back to the opacity.
  form->CommandSet().Action("GradientEditor.Color")->trigger();
  // The command did run, but its effect is turned back at once: for a mask the opacity list stays
  // the active one.
  EXPECT_TRUE(gradient.OpacityNodes().IsActive());

  layer->SetMask(mkNone);
  QApplication::processEvents();
  // Turning the mask off must undo everything it changed: the colour curves work again, gray mode
  // ends and the message disappears.
  EXPECT_FALSE(form->OpacityOnly());
  EXPECT_TRUE(form->Curve(ccRed)->isEnabled());
  EXPECT_FALSE(form->Curve(ccOpacity)->GrayMode());
  EXPECT_EQ(form->Curve(ccGreen)->Message(), "");
}

// Ctrl+Z in the fractal window takes back a change of the layer; the gradient's own steps stay, and the
// editor's Undo and Redo name them and work.
TEST_F(GradientEditorMain, CtrlZInTheFractalWindowLeavesTheEditorsStepsWorking) {
  // The same steps run in both modes, because undo has to keep the gradient's steps apart from the
  // layer's with and without animation.
  for (const bool animate : {false, true}) {
    SCOPED_TRACE(animate ? "animate mode" : "no animation");
    Document.Document().GetAnimationController().SetAnimationMode(animate);
    TLayer& layer = *Document.Form->CurrentLayer();
    TGradient& gradient = layer.GetGradient();
    // The nodes and their colours: which are selected is no step of its own.
    auto nodes = [&] {
      TParWriter writer;
      gradient.WriteToPar(writer, gwColor | gwOpacity);
      writer.Finish();
      return writer.ToString();
    };
    QAction* undo = Form->CommandSet().Action("GradientEditor.Undo");
    QAction* redo = Form->CommandSet().Action("GradientEditor.Redo");
    // The mode change or the previous round may have taken the keyboard elsewhere, so it is put
    // back into the editor before F5 is pressed.
    FocusEditor();
    const std::string before = nodes();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F5);
    const std::string randomized = nodes();
    ASSERT_NE(randomized, before);
    ASSERT_EQ(undo->text(), "&Undo Randomize");
    // Makes a change of the layer that has nothing to do with the gradient, recorded in the
    // document's history as its newest step. Edit.Undo must take back this one and leave the
    // random colours alone.
    InsideFractalUpdate(Document.Document(), "Color Density", [&] { layer.GetOutside().Density().SetText("2.5"); });
    Document.Form->CommandSet().Action("Edit.Undo")->trigger();
    QApplication::processEvents();
    EXPECT_EQ(nodes(), randomized);
    EXPECT_TRUE(undo->isEnabled());
    EXPECT_EQ(undo->text(), "&Undo Randomize");
    // An undo of the document must not turn up as a redo in the editor: the gradient's last step
    // is still done, so there is nothing to do again.
    EXPECT_FALSE(redo->isEnabled());
    // The step must not only be named but also work: Undo returns to the nodes from before F5, and
    // Redo brings back the very same random ones.
    undo->trigger();
    EXPECT_EQ(nodes(), before);
    EXPECT_TRUE(redo->isEnabled());
    EXPECT_EQ(redo->text(), "&Redo Randomize");
    redo->trigger();
    EXPECT_EQ(nodes(), randomized);
  }
}

TEST_F(GradientEditorMain, TheMainStatusBarShowsTheEditorsPanels) {
  TTaskStatusBar* bar = Document.Main().DocumentStatusBar(Form);
  ASSERT_NE(bar, nullptr);
  // Stops the test before a panel is asked for that the bar does not have.
  ASSERT_GE(bar->PanelCount(), GradientStatusPanelCount);
  TGradient& gradient = *Form->Gradient();
  gradient.ColorNodes().SelectAll();
  EXPECT_EQ(bar->Panel(0)->text(), QStringLiteral(" %1 control point(s) selected").arg(gradient.ColorNodes().Count()));
  EXPECT_EQ(bar->Panel(1)->text(), " Color");
  // The colour under the mouse is never cut off in the desktop font.
  const QFont original = bar->font();
  QFont wide = original;
  // Half as large again as the normal font, to stand for a desktop with large text whatever font
  // the test machine uses.
  wide.setPointSizeF(wide.pointSizeF() * 1.5);
  bar->setFont(wide);
  // Activating the fractal window and then the editor again makes the main window set up the
  // editor's panels anew, now with the large font in place.
  Document.Main().ClientArea()->setActiveSubWindow(Document.Form->Window());
  Document.Main().ClientArea()->setActiveSubWindow(Form);
  QApplication::processEvents();
  // Asked for again rather than reusing bar, so the panels measured are those the main window
  // shows after the switch.
  TTaskStatusBar* widened = Document.Main().DocumentStatusBar(Form);
  ASSERT_NE(widened, nullptr);
  ASSERT_GE(widened->PanelCount(), GradientStatusPanelCount);
  for (int panel = 3; panel < GradientStatusPanelCount; ++panel)
    EXPECT_GT(widened->Panel(panel)->width(), QFontMetrics(widened->Panel(panel)->font()).horizontalAdvance(" G: 255"))
        << panel;
  // Both get their old font back, since the bar now shown and the first one need not be the same
  // object.
  bar->setFont(original);
  widened->setFont(original);
}

TEST_F(GradientEditorMain, TheToolBarStartsWithTheFileButtons) {
  QWidget* toolBar = Form->GetToolBar();
  ASSERT_NE(toolBar, nullptr);
  QStringList names;
  // Child widgets are listed in the order they were added, so the names stand for the order of the
  // buttons on the bar.
  for (QToolButton* button : toolBar->findChildren<QToolButton*>()) names << button->objectName();
  ASSERT_GE(names.size(), 6);
  EXPECT_EQ(names.mid(0, 6), QStringList({"NewFractalButton", "OpenButton", "BrowseButton", "SaveButton",
                                          "UndoButton", "RedoButton"}));
  EXPECT_TRUE(names.contains("GradientButton"));
}

TEST_F(GradientEditorMain, ThePopUpsCaptionsAndTheToolTipsReadAsAUserExpects) {
  // The pop-up's items in order, separators empty: each mnemonic once.
  const QMenu* popup = Form->findChild<QMenu*>(QStringLiteral("PopupMenu"));
  ASSERT_NE(popup, nullptr);
  QStringList captions;
  // Separators have no text and give the empty strings in the expected list, so their places are
  // checked together with the captions.
  for (const QAction* action : popup->actions()) captions << action->text();
  EXPECT_EQ(captions, QStringList({"&Insert", "&Delete", "", "&Undo", "&Redo", "", "&Select Color...",
                                   "R&andomize Color", "&Eyedropper", "", "&Link Color and Opacity", "",
                                   "S&mooth Curves", "", "&Copy", "&Paste", "", "Duplica&te", "&Replace..."}));
  // The Smooth Curves item of the pop-up is the menu's command.
  QAction* smooth = popup->actions()[12];
  TGradientItems& colors = Form->Gradient()->ColorNodes();
  // The item triggered is number 12 in the list above, counted from 0 with the separators. A
  // change in the pop-up's order has to be followed there too.
  const bool wasSmooth = colors.IsSmooth();
  smooth->trigger();
  EXPECT_NE(colors.IsSmooth(), wasSmooth);
  EXPECT_EQ(smooth->isChecked(), colors.IsSmooth());
  // The pop-up item, the menu command and the gradient must agree after one click; two separate
  // states could drift apart.
  EXPECT_EQ(Form->CommandSet().Action("GradientEditor.Smooth")->isChecked(), colors.IsSmooth());

  // A missing button gives a text of its own instead of a crash, so the failed comparison says
  // what is wrong.
  auto tip = [this](const char* button) {
    const QToolButton* found = Form->GetToolBar()->findChild<QToolButton*>(QString::fromLatin1(button));
    return found ? found->toolTip() : QStringLiteral("(no button)");
  };
  EXPECT_EQ(tip("NewFractalButton"), "New Fractal (Ctrl+N)");
  EXPECT_EQ(tip("GradientButton"), "Gradient (F4)");
  EXPECT_EQ(tip("SelectColorButton"), "Select Color (Ctrl+Enter)");
  EXPECT_EQ(tip("FractalButton"), "Fractal (F4)");
  EXPECT_EQ(tip("InsertButton"), "Insert (Ins)");
  // Undo and Redo name the step they take back or do again.
  Form->CommandSet().Action("GradientEditor.Randomize")->trigger();
  QApplication::processEvents();
  // Tool tips show no mnemonics, so the ampersand is removed from the action's text before the two
  // are compared.
  const QString undo = Form->CommandSet().Action("GradientEditor.Undo")->text().remove('&');
  // Makes sure the caption names a step. Otherwise the tool tip could match a bare "Undo" and the
  // next check would prove nothing.
  ASSERT_NE(undo, "Undo");
  EXPECT_EQ(tip("UndoButton"), undo + " (Ctrl+Z)");
  Form->CommandSet().Action("GradientEditor.Undo")->trigger();
  QApplication::processEvents();
  EXPECT_EQ(tip("RedoButton"), Form->CommandSet().Action("GradientEditor.Redo")->text().remove('&') + " (Ctrl+Y)");
  // The expected text above is taken from the action itself, so this line makes sure that it names
  // the step as well.
  EXPECT_NE(tip("RedoButton"), "Redo (Ctrl+Y)");
}

TEST_F(GradientEditorMain, DuplicateOpensACopyInAWindowOfItsOwn) {
  // Of a fractal's gradient, then of the standalone copy itself.
  std::vector<TGradientForm*> before = TGradientForm::GradientForms();
  // The null stands for the copy made in the first pass, which does not exist yet when the list is
  // written.
  for (TGradientForm* source : {Form, static_cast<TGradientForm*>(nullptr)}) {
    if (!source) {
      ASSERT_EQ(TGradientForm::GradientForms().size(), before.size() + 1);
      // The only window not in the earlier list is the copy from the first pass. The list is then
      // taken anew, so that in this pass again just one window can be new.
      for (TGradientForm* form : TGradientForm::GradientForms())
        if (std::find(before.begin(), before.end(), form) == before.end()) source = form;
      before = TGradientForm::GradientForms();
    }
    ASSERT_NE(source, nullptr);
    ASSERT_NO_THROW(source->Duplicate());
    QApplication::processEvents();
    const std::vector<TGradientForm*> after = TGradientForm::GradientForms();
    ASSERT_EQ(after.size(), before.size() + 1) << "no new window";
    TGradientForm* copy = nullptr;
    for (TGradientForm* form : after)
      if (std::find(before.begin(), before.end(), form) == before.end()) copy = form;
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->Gradient(), nullptr);
    EXPECT_EQ(copy->Gradient()->ColorNodes().Count(), source->Gradient()->ColorNodes().Count());
    EXPECT_FALSE(copy->Gradient()->GetTitle().empty());
    // A standalone window has no fractal to be named after, so its caption is the gradient's
    // title, which must therefore not be empty.
    EXPECT_EQ(copy->windowTitle().toStdString(), copy->Gradient()->GetTitle());
  }
  for (TGradientForm* form : TGradientForm::GradientForms())
    if (form != Form) delete form;
}

TEST_F(GradientEditorMain, TheEditorsCommandsKeepTheirOwnKeysBesideTheFractalWindowsGradientCommands) {
  const struct {
    const char* id;
    const char* caption;
    const char* keys;
  } commands[] = {
      {"GradientEditor.Replace", "&Replace...", "Ctrl+R"},
      {"GradientEditor.Randomize", "&Randomize", "F5"},
      {"GradientEditor.RandomizeBright", "Randomize &Bright", "F6"},
      {"GradientEditor.RandomizeMisty", "Randomize &Misty", "F7"},
      {"GradientEditor.RandomizeCustom", "Randomize C&ustom...", "F8"},
  };
  for (const auto& command : commands) {
    const QAction* action = Form->CommandSet().Action(command.id);
    EXPECT_EQ(action->text(), command.caption) << command.id;
    // Compared as key sequences, so the way a shortcut is written does not matter, only the keys
    // it stands for.
    EXPECT_EQ(action->shortcut(), QKeySequence(QString::fromLatin1(command.keys))) << command.id;
  }
}

TEST_F(GradientEditorMain, AGradientEntryReopenedTakesBackItsOwnBars) {
  TGradientConfiguration& settings = *ConfigManager().Gradient;
  const TGradientConfiguration saved = settings;
  const test::TempFolder folder;
  const std::string path = folder / "Bars.zgr";
  test::WriteFile(path, TwoNodes);
  Hooks().OpenGradientEntry(path, "Test");
  TGradientForm* form = FindEntryWindow("Test");
  ASSERT_NE(form, nullptr);
  // The entry is called "Test" and its gradient "Two", so the two names cannot be confused here.
  EXPECT_EQ(FileHistoryManager().Item(0).Title, "Two") << "the history names the gradient by its title";
  // No bits set means that all bars are down, so the two clicks below roll up exactly RGB and
  // Comments.
  form->SetBarStates(0);
  form->BarHeader(gbRGB)->click();
  form->BarHeader(gbComments)->click();
  const int states = form->BarStates();
  ASSERT_EQ(states, 1 << gbRGB | 1 << gbComments);
  form->close();
  // Closing only schedules the window for deletion, and the test has no event loop to return to.
  // The pending deletion is carried out here, so that the entry is really opened anew and the old
  // window is not found again.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_EQ(FindEntryWindow("Test"), nullptr);
  // Whatever the settings say meanwhile.
  settings.RGBColorBar = true;
  settings.CommentsBar = false;
  settings.HSLColorBar = false;
  Hooks().OpenGradientEntry(path, "Test");
  form = FindEntryWindow("Test");
  ASSERT_NE(form, nullptr);
  // The settings were set to other bars in between, so a match can only come from what was
  // remembered for this entry.
  EXPECT_EQ(form->BarStates(), states);
  delete form;
  settings = saved;
}

TEST_F(GradientEditorMain, F1ShowsTheGradientPageAndFunctionKeysRunTheEditorsCommands) {
  HelpViewer().SetHelpFolder(
      QFileInfo(QString::fromStdString(test::TestDataDir() + "/../../help")).canonicalFilePath());
  // Closes a help window that may still be open from before, so that the one found below was
  // opened by F1.
  HelpViewer().CloseHelp();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
  const THelpWindow* help = HelpViewer().HelpWindow();
  ASSERT_NE(help, nullptr);
  EXPECT_TRUE(help->Browser()->source().toLocalFile().endsWith("Html/gradients/gradients.html"))
      << help->Browser()->source().toString().toStdString();
  HelpViewer().CloseHelp();
  // The tool bar's Help button shows the same page.
  Form->CommandSet().Action("GradientEditor.Help")->trigger();
  ASSERT_NE(HelpViewer().HelpWindow(), nullptr);
  EXPECT_TRUE(HelpViewer().HelpWindow()->isVisible());
  EXPECT_TRUE(HelpViewer().HelpWindow()->Browser()->source().toLocalFile().endsWith("Html/gradients/gradients.html"));
  HelpViewer().CloseHelp();

  // F5 is the editor's Randomize, not the fractal window's Normal Mode.
  Document.Form->SetMode(fmSelect);
  Document.Main().activateWindow();
  FocusEditor();
  // The help window had taken the keyboard. F5 proves something only if it is pressed inside the
  // editor, so this is checked first.
  ASSERT_TRUE(Form->isAncestorOf(QApplication::focusWidget()));
  TGradient& gradient = *Form->Gradient();
  const std::string before = EditorGradientText(gradient);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_F5);
  EXPECT_NE(EditorGradientText(gradient), before);
  // The mode was set to one other than Normal beforehand, so a key that had also reached the
  // fractal window would show here.
  EXPECT_EQ(TFractalForm::GetMode(), fmSelect);
  Document.Form->SetMode(fmNormal);
  FocusEditor();
  // F3 is the fractal's Animate.
  TAnimationController& animation = Document.Document().GetAnimationController();
  const bool animating = animation.GetAnimationMode();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_F3);
  EXPECT_NE(animation.GetAnimationMode(), animating);
  // Pressed a second time to leave the animation mode as it was found, which also shows that the
  // key works both ways.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_F3);
  EXPECT_EQ(animation.GetAnimationMode(), animating);
  // The Gradient button is down in the window of a fractal; F4 is the Fractal command.
  EXPECT_TRUE(Form->CommandSet().Action("GradientEditor.Gradient")->isChecked());
  EXPECT_TRUE(Form->CommandSet().Action("GradientEditor.Gradient")->isEnabled());
  // Comes last because it makes the fractal window the active one, after which keys no longer go
  // to the editor.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_F4);
  EXPECT_EQ(Document.Main().ActiveDocument(), Document.Form);
}

}  // namespace
}  // namespace zv

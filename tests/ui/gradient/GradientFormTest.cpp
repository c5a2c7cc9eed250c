// The gradient curves and the gradient editor window offscreen: a drag through real mouse events is
// one undo step that reaches the fractal window's layer, a foreign change ends a drag, the cursor
// shows what a click would do, a curve too small to draw ignores the mouse, the strip shows the
// gradient, and Save replaces every entry of the title in one write; a window binds the commands its
// family registered.
#include <QApplication>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "document/FracParReaders.h"
#include "engine/FracLayer.h"
#include "foundation/entries/CompEntries.h"
#include "framework/AdvMessageHook.h"
#include "framework/controls/Commands.h"
#include "framework/controls/GenCursors.h"
#include "tests/support/ArtworkChecks.h"
#include "tests/support/RegisteredCommands.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/main/MainTestSupport.h"
#include "tests/ui/tools/ToolsTestSupport.h"
#include "ui/base/ClipboardManager.h"
#include "ui/base/Hooks.h"
#include "ui/gradient/GradientForm.h"
#include "ui/gradient/GradientWindows.h"

namespace zv {
namespace {

const char* const FormTwoNodes =
    "Test {\r\ngradient:\r\n  title=\"Two\" smooth=no index=100 color=4294901760 index=300 color=4278190335\r\n"
    "opacity:\r\n  smooth=no index=0 opacity=255\r\n}\r\n";

std::unique_ptr<TGradient> ReadFormGradient(const std::string& text) {
  auto gradient = std::make_unique<TGradient>();
  auto reader = TCollectionParReader::CreateFromText(text);
  gradient->ReadFromPar(*reader, grEntryComments | grClearHistory | grMarkUnmodified);
  return gradient;
}

void Mouse(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons,
           Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QMouseEvent event(type, at, widget->mapToGlobal(at), button, buttons, modifiers);
  QApplication::sendEvent(widget, &event);
}

// A left-button drag in steps, as the mouse sends it.
void Drag(QWidget* widget, QPoint from, QPoint to, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  Mouse(widget, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton, modifiers);
  for (int step = 1; step <= 4; ++step)
    Mouse(widget, QEvent::MouseMove, from + (to - from) * step / 4, Qt::NoButton, Qt::LeftButton, modifiers);
  Mouse(widget, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton, modifiers);
}

// A curve of 426 x 260: position p at column p + 13, value v at row 257 - v.
struct TCurveFixture {
  QApplication& Application = test::EnsureApplication();
  std::unique_ptr<TGradient> Gradient = ReadFormGradient(FormTwoNodes);
  TGradientCurveControl Curve{ccRed};
  TCurveFixture() {
    Curve.resize(426, 260);
    Curve.SetGradient(Gradient.get());
    Gradient->ChangeObservers.Add(MakeMethod<&TCurveFixture::Changed>(this));
  }
  ~TCurveFixture() { Gradient->ChangeObservers.Remove(MakeMethod<&TCurveFixture::Changed>(this)); }
  void Changed(TObject*) { Curve.GradientChanged(); }
  int Position(int i) const { return Gradient->ColorNodes().Nodes(i)->Position(); }
  int Red(int i) const { return Gradient->ColorNodes().ColorNodes(i)->GetChannel(gcRed); }
};

TEST(GradientCurve, AMouseDragIsOneUndoStepAndARightPressUndoesARunningDrag) {
  TCurveFixture f;
  const int steps = f.Gradient->History().Count();
  Drag(&f.Curve, {313, 257}, {363, 157});
  EXPECT_EQ(f.Position(1), 350);
  EXPECT_EQ(f.Red(1), 100);
  EXPECT_EQ(f.Gradient->History().Count(), steps + 1);
  EXPECT_EQ(f.Gradient->History().Items(f.Gradient->History().Current()).Caption, "Adjust Node");

  // A right press in the middle of a drag gives everything back and opens no menu.
  Mouse(&f.Curve, QEvent::MouseButtonPress, {363, 157}, Qt::LeftButton, Qt::LeftButton);
  Mouse(&f.Curve, QEvent::MouseMove, {200, 57}, Qt::NoButton, Qt::LeftButton);
  EXPECT_EQ(f.Position(1), 187);
  int popups = 0;
  f.Curve.OnPopup = [&](const QPoint&) { ++popups; };
  Mouse(&f.Curve, QEvent::MouseButtonPress, {200, 57}, Qt::RightButton, Qt::LeftButton | Qt::RightButton);
  QContextMenuEvent menu(QContextMenuEvent::Mouse, {200, 57}, f.Curve.mapToGlobal(QPoint(200, 57)));
  QApplication::sendEvent(&f.Curve, &menu);
  EXPECT_EQ(popups, 0);
  EXPECT_EQ(f.Position(1), 350);
  EXPECT_EQ(f.Red(1), 100);
  EXPECT_EQ(f.Curve.Model().DragState(), cdIdle);
}

TEST(GradientCurve, AnUndoDuringADragEndsItAndLaterMovesChangeNothing) {
  TCurveFixture f;
  Drag(&f.Curve, {313, 257}, {333, 257});
  Mouse(&f.Curve, QEvent::MouseButtonPress, {113, 2}, Qt::LeftButton, Qt::LeftButton);
  Mouse(&f.Curve, QEvent::MouseMove, {163, 2}, Qt::NoButton, Qt::LeftButton);
  ASSERT_EQ(f.Position(0), 150);
  f.Gradient->History().Undo();  // Ctrl+Z while the button is held
  EXPECT_EQ(f.Curve.Model().DragState(), cdIdle);
  Mouse(&f.Curve, QEvent::MouseMove, {213, 50}, Qt::NoButton, Qt::LeftButton);
  Mouse(&f.Curve, QEvent::MouseButtonRelease, {213, 50}, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(f.Position(0), 100);
  EXPECT_EQ(f.Red(0), 255);
  EXPECT_EQ(f.Position(1), 320);
}

// The window sets the cursor on every move: the program's own insert cursor where a click inserts,
// its delete cursor where one deletes, its eyedropper while a colour is picked, else the arrow.
TEST(GradientCurve, TheCursorShowsWhatAClickThereWouldDo) {
  TCurveFixture f;
  InstallGenCursors();
  const auto cursorIs = [&](int slot) {
    const QCursor own = ScreenCursor(slot);
    const QCursor shown = f.Curve.cursor();
    return shown.shape() == own.shape() && shown.hotSpot() == own.hotSpot() &&
           shown.pixmap().toImage() == own.pixmap().toImage();
  };
  const QPoint empty(213, 100), selected(113, 2), other(313, 257);
  ASSERT_TRUE(f.Gradient->ColorNodes().Nodes(0)->IsSelected());
  struct TCase {
    QPoint At;
    Qt::KeyboardModifiers Keys;
    bool InsertMode;
    int Slot;  // crDefault: the arrow
  };
  for (const TCase& c : std::initializer_list<TCase>{{empty, Qt::NoModifier, false, crDefault},
                                                      {empty, Qt::ControlModifier, false, crInsert},
                                                      {empty, Qt::NoModifier, true, crInsert},
                                                      {selected, Qt::ControlModifier, false, crDelete},
                                                      {selected, Qt::NoModifier, true, crDelete},
                                                      // another node selected: Ctrl toggles, insert mode selects
                                                      {other, Qt::ControlModifier, false, crDefault},
                                                      {other, Qt::NoModifier, true, crDefault},
                                                      {selected, Qt::ShiftModifier, false, crDefault}}) {
    SCOPED_TRACE(testing::Message() << c.At.x() << "," << c.At.y() << " keys " << c.Keys.toInt() << " insert "
                                    << c.InsertMode);
    f.Curve.SetInsertMode(c.InsertMode);
    f.Curve.UpdateCursor(c.At, c.Keys);
    if (c.Slot == crDefault)
      EXPECT_EQ(f.Curve.cursor().shape(), Qt::ArrowCursor);
    else
      EXPECT_TRUE(cursorIs(c.Slot));
  }
  f.Curve.SetInsertMode(false);
  Eyedropper().StartColorPick([](uint8_t, TColorRef) {});
  f.Curve.UpdateCursor(empty, Qt::NoModifier);
  EXPECT_TRUE(cursorIs(crEyedropper));
  Eyedropper().Cancel();
}

TEST(GradientCurve, ACurveTooSmallToDrawIgnoresTheMouseAndPaints) {
  TCurveFixture f;
  const int steps = f.Gradient->History().Count();
  for (const QSize size : {QSize(0, 0), QSize(26, 100), QSize(200, 4)}) {
    f.Curve.resize(size);
    f.Curve.SetInsertMode(true);
    Drag(&f.Curve, {0, 0}, {30, 30});
    Mouse(&f.Curve, QEvent::MouseButtonPress, {13, 2}, Qt::LeftButton, Qt::LeftButton, Qt::ControlModifier);
    Mouse(&f.Curve, QEvent::MouseButtonRelease, {13, 2}, Qt::LeftButton, Qt::NoButton, Qt::ControlModifier);
    f.Curve.grab();
  }
  EXPECT_EQ(f.Gradient->ColorNodes().Count(), 2);
  EXPECT_EQ(f.Gradient->History().Count(), steps);
}

TEST(GradientCurve, TheStripShowsTheGradientAndTheCurveItsLine) {
  TCurveFixture f;
  const QImage image = f.Curve.grab().toImage();
  // Halfway between red at 100 and blue at 300, linear: both near 127, no green.
  const QColor middle = image.pixelColor(213, 20);
  EXPECT_NEAR(middle.red(), 127, 2);
  EXPECT_NEAR(middle.blue(), 127, 2);
  EXPECT_EQ(middle.green(), 0);
  // The line passes through each node's handle, drawn white when selected (the first node) and red
  // otherwise.
  EXPECT_EQ(image.pixelColor(113, 2 + 0).rgb() & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(image.pixelColor(313, 257).rgb() & 0xFFFFFF, 0xFF0000u);
  // The side scale of the red curve runs from the reference (the red node) with red 255 at the top.
  EXPECT_EQ(image.pixelColor(4, 2).rgb() & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(image.pixelColor(4, 257).rgb() & 0xFFFFFF, 0x000000u);
}

// The frame of a selected point and the rubber band show on every colour of the strip, as a focus
// rectangle does: on a black gradient and on a white one alike.
TEST(GradientCurve, TheSelectionFramesShowOnDarkAndOnLightGradients) {
  test::EnsureApplication();
  const struct {
    const char* color;
    bool dark;
  } strips[] = {{"4278190080", true}, {"4294967295", false}};
  for (const auto& strip : strips) {
    SCOPED_TRACE(strip.color);
    const auto gradient = ReadFormGradient(std::string("Test {\r\ngradient:\r\n  title=\"One\" smooth=no index=100 color=") +
                                       strip.color + " selected=yes\r\nopacity:\r\n  smooth=no index=0 opacity=255\r\n}\r\n");
    TGradientCurveControl curve(ccRed);
    curve.resize(426, 260);
    curve.SetGradient(gradient.get());
    ASSERT_TRUE(gradient->ColorNodes().Nodes(0)->IsSelected());
    // Some pixel of the column stands out from the strip's colour.
    const auto standsOut = [&](const QImage& image, int column, int top, int bottom) {
      for (int row = top; row <= bottom; ++row) {
        const int grey = qGray(image.pixel(column, row));
        if (strip.dark ? grey > 160 : grey < 96) return true;
      }
      return false;
    };
    // The point at position 100 stands at column 113; its frame's left edge one column before.
    EXPECT_TRUE(standsOut(curve.grab().toImage(), 112, 20, 240)) << "the selected point's frame";
    // A rubber band from empty space, the button still held.
    Mouse(&curve, QEvent::MouseButtonPress, QPoint(300, 30), Qt::LeftButton, Qt::LeftButton);
    for (int step = 1; step <= 4; ++step)
      Mouse(&curve, QEvent::MouseMove, QPoint(300 + 20 * step, 30 + 40 * step), Qt::NoButton, Qt::LeftButton);
    EXPECT_TRUE(standsOut(curve.grab().toImage(), 300, 40, 180)) << "the rubber band's left edge";
    Mouse(&curve, QEvent::MouseButtonRelease, QPoint(380, 190), Qt::LeftButton, Qt::NoButton);
  }
}

// A message wider than the curve (a mask's, in a window at its narrowest) wraps: none of it is cut at
// the curve's ends, which look as they do without the message.
TEST(GradientCurve, AMessageWiderThanTheCurveWrapsInsideIt) {
  TCurveFixture f;
  f.Curve.resize(426, 34);
  const QImage plain = f.Curve.grab().toImage();
  f.Curve.SetMessage(QStringLiteral("(Disabled because mask layers only use the opacity part of the gradient)"));
  ASSERT_GT(f.Curve.fontMetrics().horizontalAdvance(f.Curve.Message()), f.Curve.width());
  const QImage shown = f.Curve.grab().toImage();
  const int band = 16;
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < band; ++x) {
      EXPECT_EQ(shown.pixel(x, y), plain.pixel(x, y)) << x << ", " << y;
      EXPECT_EQ(shown.pixel(shown.width() - 1 - x, y), plain.pixel(shown.width() - 1 - x, y)) << x << ", " << y;
    }
}

// ---- the window

struct TSaveAnswer {
  std::string File, Entry, Title;
  int Asked = 0;
};

// F4 in the document's fractal window: the window of its layer's gradient, or null.
TGradientForm* ShowLayerGradient(test::TToolsDocument& document) {
  if (!document.Form) return nullptr;
  InstallGradientWindows();
  Hooks().ShowGradient(*document.Form);
  return TGradientForm::FindForFractal(*document.Form);
}

TEST(GradientForm, TheWindowOfALayerEditsItsGradientLiveAndFollowsTheLayer) {
  test::TToolsDocument document;
  TGradientForm* form = ShowLayerGradient(document);
  ASSERT_NE(form, nullptr);
  auto* layer = dynamic_cast<TLayer*>(document.Form->CurrentLayer());
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(form->Gradient(), &layer->GetGradient());
  // An edit through the inputs is the layer's gradient's step, and its table follows.
  TGradient& gradient = layer->GetGradient();
  gradient.ColorNodes().SelectAll();
  gradient.ColorNodes().SelectNone();
  gradient.ColorNodes().Nodes(0)->SetSelected(true);
  form->UpdateControls();
  form->Input(giRed)->setValue(7);
  EXPECT_EQ(gradient.ColorNodes().ColorNodes(0)->GetChannel(gcRed), 7);
  const int32_t at = gradient.ColorNodes().Nodes(0)->WrappedPosition() * GradientEntriesPerPosition;
  EXPECT_EQ(gradient.TableEntry(at) >> 16 & 0xFF, 7u);
  // F4 again shows the same window.
  Hooks().ShowGradient(*document.Form);
  EXPECT_EQ(TGradientForm::FindForFractal(*document.Form), form);
  QPointer<TGradientForm> watch(form);
  delete document.Form;
  document.Form = nullptr;
  QApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(watch.isNull() || watch->Gradient() == nullptr);
}

TEST(GradientForm, TheCaptionNamesTheFractalAndItsLayerAndSaysWhenItAnimates) {
  test::TToolsDocument document;
  ASSERT_NE(document.Form, nullptr);
  InstallGradientWindows();
  TInteractiveFractal& fractal = document.Document();
  fractal.SetActiveLayer(1);
  Hooks().ShowGradient(*document.Form);
  TGradientForm* form = TGradientForm::FindForFractal(*document.Form);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->windowTitle().toStdString(), "Gradient - Set, L1");
  // It follows the layer chosen, the layer's name, the fractal's title and animate mode (F3).
  fractal.SetActiveLayer(2);
  EXPECT_EQ(form->windowTitle().toStdString(), "Gradient - Set, L2");
  QAction* animate = document.Form->CommandSet().Find("Animation.Animate");
  ASSERT_NE(animate, nullptr);
  animate->trigger();
  EXPECT_EQ(form->windowTitle().toStdString(), "Gradient - Set, L2 (Animating)");
  fractal.GetActiveItem()->SetCaption("Sky");
  fractal.SetTitle("Dawn");
  EXPECT_EQ(form->windowTitle().toStdString(), "Gradient - Dawn, Sky (Animating)");
  animate->trigger();
  EXPECT_EQ(form->windowTitle().toStdString(), "Gradient - Dawn, Sky");
  delete form;
}

TEST(GradientForm, SaveReplacesEveryEntryOfTheTitleInOneFileAndPasteUnbindsTheWindow) {
  test::EnsureApplication();
  const test::TempFolder folder;
  const std::string path = folder / "Mine.zgr";
  test::WriteFile(path, std::string("Old1 {\r\ngradient:\r\n  title=\"Dusk\" index=0 color=4278190080\r\n}\r\n") +
                            "Keep {\r\ngradient:\r\n  title=\"Dawn\" index=0 color=4294967295\r\n}\r\n" +
                            "Old2 {\r\ngradient:\r\n  title=\"dusk\" index=5 color=4278190080\r\n}\r\n");
  TSaveAnswer answer{path, "Keep", "Dusk"};
  TScopedModuleHook<bool(std::string&, std::string&, std::string&, bool&, bool&, QWidget*)> save(
      Hooks().BrowseForSaveGradient,
      [&](std::string& file, std::string& entry, std::string& title, bool& color, bool& opacity, QWidget*) {
        ++answer.Asked;
        file = answer.File;
        entry = answer.Entry;
        title = answer.Title;
        color = opacity = true;
        return true;
      });
  auto* form = TGradientForm::CreateForGradient(ReadFormGradient(FormTwoNodes));
  ASSERT_TRUE(form->SaveDocument(sfSave));
  EXPECT_EQ(answer.Asked, 1);
  // Both "Dusk" entries are gone and the new one follows "Keep", under a name the file does not hold.
  TEntryFileHandle file = FileManager().OpenFile(path, false);
  ASSERT_EQ(file->Count(), 2);
  EXPECT_EQ(file->GetEntry(0)->GetName(), "Keep");
  EXPECT_EQ(file->GetEntry(1)->GetName(), "Keep1");
  EXPECT_EQ(file->GetEntry(1)->GetTitle(), "Dusk");
  EXPECT_EQ(form->EntryName(), "Keep1");
  EXPECT_FALSE(form->DocumentModified());
  // A second save goes to the same place without asking.
  ASSERT_TRUE(form->SaveDocument(sfSave));
  EXPECT_EQ(answer.Asked, 1);
  // A paste unbinds the window from its file: the next save asks.
  form->CopyToClipboard(true, true);
  ASSERT_EQ(ClipboardManager().Kind(), ckGradient);
  form->PasteItemClick();
  EXPECT_TRUE(form->FileName().empty());
  EXPECT_EQ(form->Gradient()->History().Items(form->Gradient()->History().Current()).Caption, "Paste");
  ASSERT_TRUE(form->SaveDocument(sfSave));
  EXPECT_EQ(answer.Asked, 2);
  delete form;
}

TEST(GradientForm, WithoutAGradientEveryInputAndCommandIsOffAndTheCurvesSaySo) {
  test::EnsureApplication();
  auto* form = TGradientForm::CreateForGradient(ReadFormGradient(FormTwoNodes));
  form->SetGradient(nullptr);
  for (int i = 0; i < GradientInputCount; ++i) EXPECT_FALSE(form->Input(i)->isEnabled()) << i;
  for (const char* id : {"GradientEditor.Copy", "GradientEditor.Insert", "GradientEditor.Randomize", "GradientEditor.Delete"})
    EXPECT_FALSE(form->CommandSet().Action(id)->isEnabled()) << id;
  EXPECT_EQ(form->Curve(ccGreen)->Message(), "(Disabled because layer groups do not have a gradient)");
  // The File menu has nothing to duplicate or save; Save All still saves the other windows.
  for (const char* id : {"File.Duplicate", "File.Save", "File.SaveAs", "File.SaveCopy"}) {
    ASSERT_NE(form->CommandSet().Find(id), nullptr) << id;
    EXPECT_FALSE(form->CommandSet().Find(id)->isEnabled()) << id;
  }
  EXPECT_TRUE(form->CommandSet().Find("File.SaveAll")->isEnabled());
  EXPECT_FALSE(form->SaveDocument(sfSave));
  form->Curve(ccRed)->resize(300, 60);
  form->Curve(ccRed)->grab();
  delete form;
}

// A layer group has no gradient to save: the window's Save, Save As, Save a Copy and Duplicate are off
// until a layer is current again.
TEST(GradientForm, TheFileCommandsFollowWhetherTheWindowShowsAGradient) {
  test::TToolsDocument document;
  TGradientForm* form = ShowLayerGradient(document);
  ASSERT_NE(form, nullptr);
  TGradient* gradient = form->Gradient();
  const char* const ids[] = {"File.Save", "File.SaveAs", "File.SaveCopy", "File.Duplicate"};
  for (const char* id : ids) {
    ASSERT_NE(form->CommandSet().Find(id), nullptr) << id;
    EXPECT_TRUE(form->CommandSet().Find(id)->isEnabled()) << id;
  }
  form->SetGradient(nullptr);
  for (const char* id : ids) EXPECT_FALSE(form->CommandSet().Find(id)->isEnabled()) << id;
  form->SetGradient(gradient);
  for (const char* id : ids) EXPECT_TRUE(form->CommandSet().Find(id)->isEnabled()) << id;
  delete document.Form;
  document.Form = nullptr;
  QApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(GradientForm, AWindowBindsTheCommandsItsFamilyRegisteredAndRegistersNone) {
  test::EnsureApplication();
  const std::vector<std::string> installed = test::RegisteredCommandIds("GradientEditor.");
  EXPECT_FALSE(installed.empty()) << "the family's install registered no command";
  auto* form = TGradientForm::CreateForGradient(ReadFormGradient(FormTwoNodes));
  EXPECT_EQ(test::RegisteredCommandIds("GradientEditor."), installed)
      << "a window registered commands while it was built";
  for (const auto& [id, action] : form->CommandSet().Actions())
    if (id.starts_with("GradientEditor.")) {
      EXPECT_NE(std::find(installed.begin(), installed.end(), id), installed.end()) << id;
      EXPECT_EQ(CommandIdOf(action), id);
    }
  delete form;
}

// A disabled button's glyph is grey, also where the enabled one is drawn in colours of its own: the
// Gradient button of a standalone editor (no fractal) does not look as if it could be pressed.
TEST(GradientForm, DisabledButtonsShowGreyGlyphs) {
  test::EnsureApplication();
  auto* form = TGradientForm::CreateForGradient(ReadFormGradient(FormTwoNodes));
  const auto* gradient = form->findChild<QToolButton*>(QStringLiteral("GradientButton"));
  ASSERT_NE(gradient, nullptr);
  EXPECT_FALSE(gradient->isEnabled());
  const auto colourful = [](const QIcon& icon, QIcon::Mode mode) {
    const QImage image = icon.pixmap(QSize(16, 16), 1.0, mode).toImage();
    int most = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (qAlpha(image.pixel(x, y)) > 128) most = std::max(most, QColor(image.pixel(x, y)).hsvSaturation());
    return most > 40;
  };
  for (const char* name : {"GradientButton", "SelectColorButton", "RandomizeColorButton"}) {
    SCOPED_TRACE(name);
    const auto* button = form->findChild<QToolButton*>(QLatin1String(name));
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(colourful(button->icon(), QIcon::Normal));
    EXPECT_FALSE(colourful(button->icon(), QIcon::Disabled));
  }
  delete form;
}

TEST(GradientForm, ToolBarButtonsShowOurArtworkSharpAtDoubleScaleWithTheirCaptionsAsTips) {
  test::EnsureApplication();
  auto* form = TGradientForm::CreateForGradient(ReadFormGradient(FormTwoNodes));
  auto* toolBar = form->findChild<QWidget*>(QStringLiteral("ToolBar"));
  ASSERT_NE(toolBar, nullptr);
  const QList<QToolButton*> buttons = toolBar->findChildren<QToolButton*>();
  // Open and Save come from the program's main window, absent here.
  EXPECT_GE(buttons.size(), 12);
  std::vector<QImage> seen;
  for (QToolButton* button : buttons) {
    SCOPED_TRACE(button->objectName().toStdString());
    test::ExpectOwnArtwork(*button, seen);
    const QString caption = button->defaultAction()->text().remove(QLatin1Char('&')).remove(QStringLiteral("..."));
    EXPECT_FALSE(caption.isEmpty());
    // New Fractal's command is File > New > "&Fractal".
    EXPECT_TRUE(button->toolTip().startsWith(caption) || button->toolTip().startsWith("New " + caption))
        << button->toolTip().toStdString();
  }
  const auto* insert = toolBar->findChild<QToolButton*>(QStringLiteral("InsertButton"));
  ASSERT_NE(insert, nullptr);
  EXPECT_EQ(insert->toolTip(), QStringLiteral("Insert (Ins)"));
  delete form;
}

TEST(GradientForm, InputsShowTheSelectionAndCtrlRightWalksItRound) {
  test::EnsureApplication();
  auto* form = TGradientForm::CreateForGradient(ReadFormGradient(FormTwoNodes));
  TGradientItems& colors = form->Gradient()->ColorNodes();
  colors.SelectNone();
  form->UpdateControls();
  EXPECT_FALSE(form->Input(giRed)->isEnabled());
  QTest::keyClick(form, Qt::Key_Right, Qt::ControlModifier);
  EXPECT_TRUE(colors.Nodes(0)->IsSelected());
  EXPECT_EQ(form->Input(giPosition)->value(), 100);
  EXPECT_EQ(form->Input(giRed)->value(), 255);
  QTest::keyClick(form, Qt::Key_Right, Qt::ControlModifier);
  QTest::keyClick(form, Qt::Key_Right, Qt::ControlModifier);
  EXPECT_TRUE(colors.Nodes(0)->IsSelected());
  colors.SelectAll();
  // Two nodes of different red: the input is on and empty.
  EXPECT_TRUE(form->Input(giRed)->isEnabled());
  EXPECT_EQ(form->Input(giRed)->text().trimmed(), "");
  form->Input(giPosition)->setValue(5);  // disabled with two selected: nothing moves
  EXPECT_EQ(colors.Nodes(0)->Position(), 100);
  delete form;
}

// The rotation bar's thumb, its keys and the colours move one way: Right, Up and Page Up turn the
// colours right (rotation up), a click right of the thumb too.
TEST(GradientForm, TheRotationBarTurnsTheColoursTheWayItsThumbMoves) {
  test::EnsureApplication();
  auto* form = TGradientForm::CreateForGradient(ReadFormGradient(FormTwoNodes));
  TGradientItems& colors = form->Gradient()->ColorNodes();
  QSlider* bar = form->RotationTrackBar();
  bar->resize(400, 20);
  const struct {
    Qt::Key Key;
    int Rotation;
  } keys[] = {{Qt::Key_Right, 1}, {Qt::Key_Up, 2}, {Qt::Key_Left, 1}, {Qt::Key_Down, 0},
              {Qt::Key_PageUp, 10}, {Qt::Key_PageDown, 0}};
  for (const auto& key : keys) {
    QTest::keyClick(bar, key.Key);
    EXPECT_EQ(colors.Rotation(), key.Rotation) << QKeySequence(key.Key).toString().toStdString();
    EXPECT_EQ(colors.Nodes(0)->Position(), 100 + key.Rotation);
  }
  QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() - 4, bar->height() / 2));
  EXPECT_GT(colors.Rotation(), 0);
  EXPECT_GT(colors.Nodes(0)->Position(), 100);
  delete form;
}

TEST(GradientForm, AnOpenEntryAsksBeforeItRevertsAndAnotherWindowCannotTakeIt) {
  test::EnsureApplication();
  InstallGradientWindows();
  const test::TempFolder folder;
  const std::string path = folder / "Set.zgr";
  test::WriteFile(path, FormTwoNodes);
  TRecordingMessageHook messages;
  Hooks().OpenGradientEntry(path, "Test");
  std::vector<TGradientForm*> forms = TGradientForm::GradientForms();
  ASSERT_EQ(forms.size(), 1u);
  TGradientForm* form = forms.front();
  EXPECT_EQ(form->windowTitle(), "Two");
  form->Gradient()->ColorNodes().Nodes(0)->SetPosition(150);
  ASSERT_TRUE(form->Gradient()->History().CanUndo());
  // No: the window is only shown again, edits and all.
  messages.QueueAnswer(mrNo);
  Hooks().OpenGradientEntry(path, "test");
  ASSERT_EQ(messages.Calls().size(), 1u);
  EXPECT_EQ(messages.Calls()[0].text, "This document is already open:\r'test' in '" + path +
                                          "'.\r\rDo you want to revert to the previously saved version?");
  EXPECT_EQ(form->Gradient()->ColorNodes().Nodes(0)->Position(), 150);
  // Yes: the entry is read again in place, with no undo left.
  messages.QueueAnswer(mrYes);
  Hooks().OpenGradientEntry(path, "Test");
  EXPECT_EQ(TGradientForm::GradientForms().size(), 1u);
  EXPECT_EQ(form->Gradient()->ColorNodes().Nodes(0)->Position(), 100);
  EXPECT_FALSE(form->Gradient()->History().CanUndo());
  // Another window may not replace its gradient by the entry this one shows.
  auto* other = TGradientForm::CreateForGradient(ReadFormGradient(FormTwoNodes));
  other->ReplaceFrom(path, "Test");
  ASSERT_EQ(messages.Calls().size(), 3u);
  EXPECT_EQ(messages.Calls()[2].text, "This document is already open:\r'Test' in '" + path + "'.");
  EXPECT_TRUE(other->FileName().empty());
  delete other;
  form->Gradient()->SetModified(false);
  delete form;
}

TEST(GradientForm, AMapPaletteOpensAsAnUntitledGradientAndReplacesOneAsOneStep) {
  test::EnsureApplication();
  InstallGradientWindows();
  const test::TempFolder folder;
  const std::string map = folder / "Grey.map";
  std::string lines;
  for (int i = 0; i < 256; ++i) lines += std::to_string(i) + " " + std::to_string(i) + " " + std::to_string(i) + "\n";
  test::WriteFile(map, lines);
  Hooks().OpenMapPalette(map);
  ASSERT_EQ(TGradientForm::GradientForms().size(), 1u);
  TGradientForm* form = TGradientForm::GradientForms().front();
  EXPECT_TRUE(form->FileName().empty());
  // A grey ramp: every table entry is grey.
  for (int32_t entry : {0, 12800, 25600, 51199}) {
    const TPackedColor color = form->Gradient()->TableEntry(entry);
    EXPECT_EQ(color >> 16 & 0xFF, color & 0xFF) << entry;
  }
  auto* other = TGradientForm::CreateForGradient(ReadFormGradient(FormTwoNodes));
  const int steps = other->Gradient()->History().Count();
  other->ReplaceFrom(map, {});
  EXPECT_EQ(other->Gradient()->History().Count(), steps + 1);
  EXPECT_EQ(other->Gradient()->History().Items(other->Gradient()->History().Current()).Caption, "Replace");
  other->Gradient()->SetModified(false);
  delete other;
  form->Gradient()->SetModified(false);
  delete form;
}

}  // namespace
}  // namespace zv

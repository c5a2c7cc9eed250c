// The formula parameter panel in an offscreen host bound to a fractal window's document of three
// layers: its rows, scrolling, the heading toggle, and what happens to a bound edit that has the focus
// while the document replaces, frees or reloads the parameters it shows.
#include <gtest/gtest.h>

#include <memory>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>

#include "document/FracParReaders.h"
#include "compiler/CompImages.h"
#include "compiler/CompObjects.h"
#include "compiler/CompParameters.h"
#include "engine/FracFormula.h"
#include "foundation/CommonUtils.h"
#include "foundation/entries/ClipboardKinds.h"
#include "framework/controls/AdvArtwork.h"
#include "framework/controls/AdvHelp.h"
#include "tests/ui/tools/ToolsTestSupport.h"
#include "ui/base/ClipboardManager.h"
#include "framework/controls/Commands.h"
#include "ui/base/Eyedropper.h"
#include "ui/base/Hooks.h"
#include "ui/tools/FormulaInterface.h"
#include <algorithm>
#include <utility>

namespace zv {
namespace {

std::string InterfaceFloatText(IAnimatedObject* value) { return QueryIntf<IFloatValue>(value)->GetText(); }

class FormulaInterface : public ::testing::Test {
protected:
  void SetUp() override {
    // Input delay "Off": a typed value goes out at Enter, so no test waits for a delay to pass.
    FSavedDelay = std::exchange(ConfigManager().General->ToolInputDelay, -1);
    Doc = std::make_unique<test::TToolsDocument>();
    ASSERT_NE(Doc->Form, nullptr);
    Host = std::make_unique<QWidget>();
    Host->resize(320, 400);
    Panel = new TFormulaInterface(Host.get());
    Panel->setGeometry(0, 0, 320, 400);
    Host->show();
    Panel->SetFormulas(Formulas());
    Settle();
  }
  void TearDown() override {
    Eyedropper().Cancel();
    Host.reset();
    Doc.reset();
    ConfigManager().General->ToolInputDelay = FSavedDelay;
  }
  std::vector<TAbstractFormula*> Formulas() {
    std::vector<TAbstractFormula*> formulas;
    for (int i = 0; i < Doc->LayerCount(); ++i) formulas.push_back(&Doc->Layer(i).GetFormula());
    return formulas;
  }
  void Settle() {
    for (int i = 0; i < 5 && (Panel->LayoutPending() || i == 0); ++i) QApplication::processEvents();
  }
  // The first layer's formula made an entry of a file of its own: the Mandelbrot loop with the default
  // section's declarations, importing the class library of the document.
  TAbstractFormula& OpenOwnFormula(const std::string& name, const std::string& declarations) {
    test::WriteFile(Doc->Folder() / (name + ".zfm"),
                    name + " {\nglobal:\n  import \"Knobs.zlb\"\ninit:\n  z = 0\nloop:\n  z = z * z + #pixel\n"
                           "bailout:\n  |z| <= 4\ndefault:\n" + declarations + "}\n");
    TAbstractFormula& formula = Doc->Layer(0).GetFormula();
    formula.OpenFormula(Doc->Folder() / (name + ".zfm"), name);
    return formula;
  }
  std::vector<std::string> Classes() {
    std::vector<std::string> classes;
    for (const auto& row : Panel->Rows()) classes.push_back(RowClassName(row->RowClass()));
    return classes;
  }
  TAnimationEdit* BailEdit() {
    for (const auto& row : Panel->Rows())
      if (row->RowClass() == rcFloat) return static_cast<TAnimationEdit*>(row->FocusWidgets().front());
    return nullptr;
  }
  // The first layer's formula made one of a single image parameter, shown alone on the panel, and a
  // picture of that size and colour in the document's folder; false when the picture cannot be written.
  bool ShowPictureFormula(const char* picture, QSize size, QColor colour) {
    test::WriteFile(Doc->Folder() / "Pictures.zfm",
                    "Pic {\ninit:\n  z = 0\nloop:\n  z = z * z + #pixel\nbailout:\n  |z| <= 4\ndefault:\n"
                    "  Image param picture\n    caption = \"Picture\"\n  endparam\n}\n");
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    if (!image.save(QString::fromStdString(Doc->Folder() / picture))) return false;
    TAbstractFormula& formula = Doc->Layer(0).GetFormula();
    formula.OpenFormula(Doc->Folder() / "Pictures.zfm", "Pic");
    Panel->SetFormulas({&formula});
    Settle();
    return true;
  }
  // Types into the focused edit as a user does: the panel hears of each key's input before the next.
  void Type(QWidget* edit, const char* text) {
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    for (const char* c = text; *c; ++c) {
      QTest::keyClick(edit, *c);
      Settle();
    }
    QTest::keyClick(edit, Qt::Key_Return);
    Settle();
  }

  std::unique_ptr<test::TToolsDocument> Doc;
  std::unique_ptr<QWidget> Host;
  TFormulaInterface* Panel = nullptr;

private:
  std::int32_t FSavedDelay = 0;
};

TEST_F(FormulaInterface, RowsFollowTheParameterListAndEditAllLayers) {
  EXPECT_EQ(Classes(), (std::vector<std::string>{"TFloatInterface", "TIntInterface", "TComplexInterface",
                                                 "THeadingInterface", "TColorInterface", "TClassInterface",
                                                 "TFloatInterface", "TIntInterface"}));
  EXPECT_EQ(Panel->TreeLines().size(), 1u) << "the nested rows of the class have their line";
  TAnimationEdit* edit = BailEdit();
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->Delay(), -1) << "the panel's edits do not take the configured input delay";
  edit->clearFocus();
  EXPECT_EQ(edit->text(), "") << "2, 2 and 3 are mixed";
  Type(edit, "6");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(InterfaceFloatText(Doc->Value(i, "bail")), "6");
  Doc->Document().Undo();
  EXPECT_EQ(InterfaceFloatText(Doc->Value(2, "bail")), "3") << "typing into three layers was more than one undo step";
  Settle();

  // The heading's arrow closes its section; the panel lays out from the event loop.
  const auto& heading = Panel->Rows()[3];
  ASSERT_EQ(heading->RowClass(), rcHeading);
  heading->ExpandButton()->click();
  Settle();
  EXPECT_EQ(Classes().size(), 4u);
  Panel->SetAllExpanded(true);
  EXPECT_EQ(Classes().size(), 8u) << "Expand All lays out at once";
}

TEST_F(FormulaInterface, ScrollingKeepsRowsInViewAndGivesBackCorrectValues) {
  Panel->resize(320, 60);
  Settle();
  const size_t inView = Panel->Rows().size();
  EXPECT_LT(inView, 5u) << "rows out of view got controls";
  TParamInterface* first = Panel->Rows().front().get();
  TParam* firstParam = first->CurrentParam();
  // A small step keeps the row objects and their parameters.
  Panel->SetScrollPosition(4);
  Settle();
  EXPECT_EQ(Panel->Rows().front().get(), first);
  EXPECT_EQ(first->CurrentParam(), firstParam);
  // Down to the end and back: each row shows its own parameter's value.
  Panel->SetScrollPosition(Panel->ScrollBar()->maximum());
  Settle();
  EXPECT_EQ(Panel->Rows().back()->CurrentParam()->Info().Name, "corners");
  Panel->SetScrollPosition(0);
  Settle();
  ASSERT_EQ(Panel->Rows().front()->RowClass(), rcFloat);
  EXPECT_EQ(Panel->Rows().front()->CurrentParam(), &Doc->Param(0, "bail"));
  ASSERT_GE(Panel->Rows().size(), 2u);
  EXPECT_EQ(Panel->Rows()[1]->CurrentParam(), &Doc->Param(0, "steps"));
  auto* steps = static_cast<TAnimationEdit*>(Panel->Rows()[1]->FocusWidgets().front());
  steps->clearFocus();
  EXPECT_EQ(steps->text(), "") << "5, 6 and 5 are mixed";
  steps->setFocus();
  EXPECT_EQ(steps->text(), "5");
}

TEST_F(FormulaInterface, RowsLeaveRoomForTheScrollBarAlsoWhenLaidOutHidden) {
  // Laid out while its page is hidden, as at the first start, and too short for its rows.
  Host->hide();
  Panel->resize(320, 60);
  Panel->SetFormulas(Formulas());
  Settle();
  Host->show();
  Settle();
  ASSERT_TRUE(Panel->ScrollBar()->isVisible());
  const int bar = Panel->ScrollBar()->x();
  for (const auto& row : Panel->Rows()) {
    for (QWidget* widget : row->FocusWidgets()) {
      if (!widget->isVisible()) continue;
      EXPECT_LE(widget->geometry().right(), bar) << widget->metaObject()->className() << " runs under the scroll bar";
    }
  }
}

// Opening a closed section at the bottom brings its rows into view, as far as its heading allows (the
// heading comes to the top): when the opened rows call for the scroll bar, and when it was there.
TEST_F(FormulaInterface, OpeningASectionScrollsItsRowsIntoView) {
  TAbstractFormula& formula = OpenOwnFormula(
      "Long",
      "  float param a\n  endparam\n  float param b\n  endparam\n  float param c\n  endparam\n"
      "  heading\n    caption = \"More\"\n    expanded = false\n  endheading\n"
      "  float param d\n  endparam\n  float param e\n  endparam\n"
      "  float param f\n  endparam\n  float param g\n  endparam\n");
  const int closedHeight = 6 + ScaleForDpi(3 * 26 + 20) + 6;
  for (const int height : {closedHeight + 10, closedHeight - 20}) {
    SCOPED_TRACE(height);
    Panel->resize(320, height);
    Panel->SetFormulas({&formula});
    Settle();
    Panel->SetScrollPosition(0);
    Settle();
    ASSERT_EQ(Panel->ScrollBar()->isVisible(), height < closedHeight) << "the closed rows fit the panel";
    TParamInterface* heading = nullptr;
    for (const auto& row : Panel->Rows())
      if (row->RowClass() == rcHeading) heading = row.get();
    ASSERT_TRUE(heading);
    ASSERT_FALSE(IsParamExpanded(*heading->CurrentParam()));
    QTest::mouseClick(heading->ExpandButton(), Qt::LeftButton);
    Settle();
    EXPECT_TRUE(Panel->ScrollBar()->isVisible());
    EXPECT_GT(Panel->ScrollPosition(), 0) << "the opened section stayed out of view";
    // The heading at the top, the first opened row whole below it.
    EXPECT_GE(heading->ExpandButton()->y(), 0);
    EXPECT_LT(heading->ExpandButton()->y(), ScaleForDpi(20));
    QWidget* first = nullptr;
    for (const auto& row : Panel->Rows())
      if (row->CurrentParam() && row->CurrentParam()->Info().Name == "d") first = row->FocusWidgets().front();
    ASSERT_TRUE(first) << "the opened section's first row has no editor";
    EXPECT_TRUE(first->isVisible());
    EXPECT_GE(first->y(), 0);
    EXPECT_LE(first->geometry().bottom(), Panel->height());
    SetParamExpanded(*heading->CurrentParam(), false);
  }
}

TEST_F(FormulaInterface, SplitterDoubleClickRestoresTheDefaultWidth) {
  Panel->SetSplitterLeft(200);
  Settle();
  EXPECT_EQ(ConfigManager().Fractal->FormulaLabelWidth, 200);
  Panel->ResetSplitter();
  Settle();
  EXPECT_EQ(ConfigManager().Fractal->FormulaLabelWidth, 0);
  EXPECT_EQ(Panel->SplitterLeft(), ScaleForDpi(124));
}

// The label column fits the captions until the user places the splitter: a placed column stays where
// it was put, across new formulas and in the other panels, and cuts a longer caption; a double-click
// gives back the fitting one.
TEST_F(FormulaInterface, ALabelColumnThatTheUserPlacedStaysUntilTheDoubleClick) {
  TAbstractFormula& formula = OpenOwnFormula(
      "Wide",
      "  complex param power\n    caption = \"Exponent of the formula\"\n  endparam\n");
  Panel->SetFormulas({&formula});
  Settle();
  auto labelsWhole = [&] {
    bool whole = true;
    for (const auto& row : Panel->Rows())
      for (QWidget* widget : row->Widgets())
        if (auto* label = qobject_cast<QLabel*>(widget); label && label->isVisible())
          whole = whole && label->width() >= label->fontMetrics().horizontalAdvance(label->text());
    return whole;
  };
  EXPECT_TRUE(labelsWhole()) << "the column does not fit \"Exponent of the formula (Re):\"";
  EXPECT_GT(Panel->SplitterLeft(), ScaleForDpi(124));
  TFormulaInterface other(Host.get());
  other.setGeometry(0, 0, 320, 400);
  other.SetFormulas({&formula});
  Settle();
  ASSERT_EQ(other.SplitterLeft(), Panel->SplitterLeft());
  Panel->SetSplitterLeft(ScaleForDpi(124));
  Settle();
  Panel->SetFormulas({});
  Settle();
  Panel->SetFormulas({&formula});
  Settle();
  EXPECT_EQ(Panel->SplitterLeft(), ScaleForDpi(124)) << "the placed column moved";
  EXPECT_FALSE(labelsWhole());
  // The other panel (another tab), made before, lays out with the placed column too.
  other.SetFormulas({});
  other.SetFormulas({&formula});
  Settle();
  EXPECT_EQ(other.SplitterLeft(), ScaleForDpi(124));
  other.SetFormulas({});
  Panel->ResetSplitter();
  Settle();
  EXPECT_EQ(ConfigManager().Fractal->FormulaLabelWidth, 0);
  EXPECT_TRUE(labelsWhole());
}

// A column placed, or given back by the double-click, in one panel is the column of a panel already laid
// out on the same formulas (a tab shown before), without new formulas for it.
TEST_F(FormulaInterface, APanelAlreadyLaidOutFollowsTheColumnPlacedInAnother) {
  TAbstractFormula& formula = OpenOwnFormula(
      "Wide",
      "  complex param power\n    caption = \"Exponent of the formula\"\n  endparam\n");
  TFormulaInterface other(Host.get());
  other.setGeometry(0, 0, 320, 400);
  for (TFormulaInterface* panel : {Panel, &other}) panel->SetFormulas({&formula});
  Settle();
  const int fitting = other.SplitterLeft();
  ASSERT_GT(fitting, ScaleForDpi(124));
  Panel->SetSplitterLeft(ScaleForDpi(150));
  Settle();
  EXPECT_EQ(other.SplitterLeft(), ScaleForDpi(150)) << "the other panel kept its column";
  Panel->ResetSplitter();
  Settle();
  EXPECT_EQ(other.SplitterLeft(), fitting) << "the other panel kept the placed column";
  other.SetSplitterLeft(ScaleForDpi(140));
  Settle();
  EXPECT_EQ(Panel->SplitterLeft(), ScaleForDpi(140));
  other.ResetSplitter();
  Settle();
}

// F1 and What's This on a row's caption or editor show the parameter's hint: each control of the row
// carries it as its help text, for every kind of row.
TEST_F(FormulaInterface, EveryControlOfARowCarriesTheParametersHintAsItsHelp) {
  TAbstractFormula& formula = OpenOwnFormula(
      "Hints",
      "  float param size\n    caption = \"Size\"\n    hint = \"Hint of size.\"\n  endparam\n"
      "  complex param seed\n    caption = \"Seed\"\n    hint = \"Hint of seed.\"\n  endparam\n"
      "  bool param flag\n    caption = \"Flag\"\n    hint = \"Hint of flag.\"\n  endparam\n"
      "  int param mode\n    caption = \"Mode\"\n    hint = \"Hint of mode.\"\n    enum = \"A\" \"B\"\n  endparam\n"
      "  color param tint\n    caption = \"Tint\"\n    hint = \"Hint of tint.\"\n  endparam\n"
      "  Frame param frame\n    caption = \"Frame\"\n    hint = \"Hint of frame.\"\n    default = Round\n  endparam\n"
      "  Image param picture\n    caption = \"Picture\"\n    hint = \"Hint of picture.\"\n  endparam\n"
      "  heading\n    caption = \"Part\"\n    hint = \"Hint of part.\"\n  endheading\n");
  ASSERT_FALSE(formula.HasError());
  Panel->resize(320, 600);
  Panel->SetFormulas({&formula});
  Settle();
  int checked = 0;
  for (const auto& row : Panel->Rows()) {
    // The frame's own nested row has no hint; the heading is known by its caption.
    if (row->CurrentParam()->Info().Hint.empty()) continue;
    const std::string name = row->RowClass() == rcHeading ? "part" : row->CurrentParam()->Info().Name;
    const QString hint = QStringLiteral("Hint of %1.").arg(QString::fromStdString(name));
    for (QWidget* control : row->Widgets()) {
      QString text;
      // The buttons have their own hints; the expand arrow and the heading's line show nothing to read.
      if (!control->isVisible() || qobject_cast<QToolButton*>(control) || !GetControlHelpText(control, text)) continue;
      if (qobject_cast<QLabel*>(control) && static_cast<QLabel*>(control)->text().isEmpty() && row->RowClass() == rcHeading)
        continue;
      EXPECT_EQ(text, hint) << name << " " << control->metaObject()->className();
      ++checked;
    }
  }
  EXPECT_GE(checked, 14) << "fewer controls than the rows show";
}

// What the document does to the parameters while a bound edit has the focus: every case must leave
// nothing that reads freed memory (run under AddressSanitizer) and the edit usable.
TEST_F(FormulaInterface, ReloadUndoDeleteAndPasteWhileABoundEditHasTheFocus) {
  const struct {
    const char* name;
    std::function<void(test::TToolsDocument&)> act;
  } cases[] = {
      {"Reload",
       [](test::TToolsDocument& doc) {
         InsideFractalUpdate(doc.Document(), "Reload", [&] {
           for (int i = 0; i < doc.LayerCount(); ++i) doc.Layer(i).GetFormula().Reload();
         });
       }},
      {"Undo",
       [](test::TToolsDocument& doc) {
         InsideFractalUpdate(doc.Document(), "Bailout",
                             [&] { QueryIntf<IFloatValue>(doc.Value(0, "bail"))->SetText("8"); });
         doc.Document().Undo();
       }},
      {"Class change",
       [](test::TToolsDocument& doc) {
         InsideFractalUpdate(doc.Document(), "Frame", [&] {
           for (int i = 0; i < doc.LayerCount(); ++i)
             static_cast<TClassParam&>(doc.Param(i, "frame"))
                 .SetClassReference(TryLoadClassParamReference(doc.Folder() / "Knobs.zlb", "Round"));
         });
       }},
      {"Delete Layer", [](test::TToolsDocument& doc) { doc.DeleteLayer(1); }},
      {"Paste with a missing formula",
       [](test::TToolsDocument& doc) {
         const std::string text =
             "Clipboard {\nlayer:\n  caption=\"Lost\"\nformula:\n  filename=\"Missing.zfm\" entry=\"Gone\"\n}\n";
         try {
           const std::unique_ptr<TCollectionParReader> reader = TCollectionParReader::CreateFromText(text);
           doc.Document().PasteLayers(*reader);
         } catch (const std::exception&) {
           // Cancelled at the missing-formula question: the document reports it; nothing else.
         }
       }},
  };
  // Input delay 0 sends every keystroke as a value while the user types.
  for (const int delay : {-1, 0})
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ", input delay " + std::to_string(delay));
    TearDown();
    SetUp();
    ConfigManager().General->ToolInputDelay = delay;
    // Rows made anew take the delay.
    Panel->SetFormulas({});
    Settle();
    Panel->SetFormulas(Formulas());
    Settle();
    TAnimationEdit* edit = BailEdit();
    ASSERT_NE(edit, nullptr);
    ASSERT_EQ(edit->Delay(), delay);
    edit->setFocus();
    edit->setText(QStringLiteral("5"));  // typed, not yet sent
    c.act(*Doc);
    // The panel let go at once; the deferred layout gives the edit its new values.
    Settle();
    Panel->SetFormulas(Formulas());
    Settle();
    TAnimationEdit* now = BailEdit();
    ASSERT_NE(now, nullptr);
    Type(now, "4.5");
    EXPECT_EQ(InterfaceFloatText(Doc->Value(0, "bail")), "4.5");
  }
}

// The name of the shared glyph an item shows, "" without an image, "?" for an image of another kind.
QString GlyphOf(QAction* action) {
  if (action->icon().isNull()) return {};
  const QImage shown = action->icon().pixmap(16, 16).toImage();
  for (const char* name : {"Open", "Browse", "Copy", "Paste", "Reset", "Edit"})
    if (shown == ToolGlyphIcon(QString::fromLatin1(name)).pixmap(16, 16).toImage()) return QString::fromLatin1(name);
  return QStringLiteral("?");
}

// The class and image menus' items, in their order, with the main window's images of their commands,
// each bound to its registered command.
TEST_F(FormulaInterface, TheClassMenuOffersCopyAndPasteBeforeTheResets) {
  const auto items = [](QMenu* menu) {
    QStringList items;
    for (QAction* action : menu->actions())
      items << (action->isSeparator() ? QStringLiteral("-")
                                      : action->text() + QLatin1Char('|') + GlyphOf(action) + QLatin1Char('|') +
                                            QString::fromStdString(CommandIdOf(action)));
    return items;
  };
  EXPECT_EQ(items(Panel->ClassMenu()),
            (QStringList{"&Browse...|Browse|FormulaPanel.Class.Browse", "-", "&Copy|Copy|FormulaPanel.Class.Copy",
                         "&Paste|Paste|FormulaPanel.Class.Paste", "-", "&Reset Class||FormulaPanel.Class.Reset",
                         "Reset P&arameters|Reset|FormulaPanel.Class.ResetParameters", "-",
                         "&Edit|Edit|FormulaPanel.Class.Edit"}));
  EXPECT_EQ(items(Panel->ImageMenu()), (QStringList{"Open Image...|Open|FormulaPanel.Image.Open", "Clear||FormulaPanel.Image.Clear"}));
  EXPECT_EQ(items(Panel->HeadingMenu()), (QStringList{"Collapse All||FormulaPanel.CollapseAll", "Expand All||FormulaPanel.ExpandAll"}));
  EXPECT_EQ(Panel->ImageMenu()->defaultAction(), Panel->CommandSet().Find("FormulaPanel.Image.Open"));
}

// Every command of the panel is there before any menu is made (the walk reaches them), and one
// triggered with no row behind it does nothing.
TEST_F(FormulaInterface, ThePanelsCommandsActOnlyOnTheRowThatOpenedTheirMenu) {
  const std::vector<std::string> ids = {"FormulaPanel.CollapseAll", "FormulaPanel.ExpandAll", "FormulaPanel.Class.Browse",
                                        "FormulaPanel.Class.Copy", "FormulaPanel.Class.Paste", "FormulaPanel.Class.Reset",
                                        "FormulaPanel.Class.ResetParameters", "FormulaPanel.Class.Edit",
                                        "FormulaPanel.Image.Open", "FormulaPanel.Image.Clear"};
  const int before = Doc->Document().GetHistoryIndex();
  for (const std::string& id : ids) {
    if (id.ends_with("All")) continue;
    QAction* action = Panel->CommandSet().Find(id);
    ASSERT_NE(action, nullptr) << id;
    action->trigger();
  }
  Settle();
  EXPECT_EQ(Doc->Document().GetHistoryIndex(), before) << "no command acted without a row";
  // A row of another kind is no row of the class menu.
  TParamInterface* heading = nullptr;
  for (const auto& row : Panel->Rows())
    if (row->RowClass() == rcHeading) heading = row.get();
  ASSERT_TRUE(heading);
  Panel->SetMenuRow(heading);
  Panel->CommandSet().Action("FormulaPanel.Class.Reset")->trigger();
  Settle();
  EXPECT_EQ(Doc->Document().GetHistoryIndex(), before);
  std::vector<std::string> offered;
  for (const auto& [id, action] : Panel->CommandSet().Actions()) offered.push_back(id);
  std::vector<std::string> sorted = ids;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(offered, sorted);
}

// The pop-up that the action shows (a button's menu runs its own loop inside the click), closed after it
// is noted; null when none showed. A dialog the action opens instead is cancelled.
QMenu* NextPopup(const std::function<void()>& open) {
  QPointer<QMenu> shown;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
      shown = menu;
      poll.stop();
      menu->hide();
    } else if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
      dialog->reject();
    }
  });
  poll.start(5);
  open();
  QApplication::processEvents();
  return shown;
}

// The class row's Browse button and the image row's Open Image button show the images of their
// commands' menu items and carry their row's menu as a drop-down menu: a left click on the arrow at the button's right opens it for that row; a click on the
// rest of the button runs the button, which browses the classes of the parameter's declared base class.
TEST_F(FormulaInterface, BrowseAndOpenImageOpenTheirMenusFromTheArrowOnTheButton) {
  test::WriteFile(Doc->Folder() / "Pictures.zfm",
                  "Pic {\nglobal:\n  import \"Knobs.zlb\"\ninit:\n  z = 0\nloop:\n  z = z * z + #pixel\nbailout:\n"
                  "  |z| <= 4\ndefault:\n  Image param picture\n    caption = \"Picture\"\n  endparam\n"
                  "  Frame param frame\n    caption = \"Frame\"\n    default = Square\n  endparam\n}\n");
  TAbstractFormula& formula = Doc->Layer(0).GetFormula();
  formula.OpenFormula(Doc->Folder() / "Pictures.zfm", "Pic");
  ASSERT_FALSE(formula.HasError());
  Panel->SetFormulas({&formula});
  Settle();
  const struct {
    const char* Button;
    QMenu* Menu;
    const char* Glyph;  // the image of the menu's item that does what the button does
  } cases[] = {{"OpenImageButton", Panel->ImageMenu(), "Open"}, {"BrowseButton", Panel->ClassMenu(), "Browse"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Button);
    auto* button = Panel->findChild<QToolButton*>(QString::fromLatin1(c.Button));
    ASSERT_TRUE(button && button->isVisible());
    EXPECT_EQ(button->icon().pixmap(16, 16).toImage(), ToolGlyphIcon(QString::fromLatin1(c.Glyph)).pixmap(16, 16).toImage())
        << "the button does not show its command's image";
    Panel->SetMenuRow(nullptr);
    QMenu* shown = NextPopup([&] {
      QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(button->width() - 3, button->height() / 2));
    });
    EXPECT_EQ(shown, c.Menu) << "a left click on the arrow opened no menu";
  }
  // The class menu acts on the row whose arrow opened it last: Copy copies its class parameter.
  ClipboardManager().SetText("plain words", ckText);
  for (QAction* action : Panel->ClassMenu()->actions())
    if (CommandIdOf(action) == "FormulaPanel.Class.Copy") action->trigger();
  EXPECT_EQ(ClipboardManager().Kind(), ckClassParameter);
  // The rest of the button browses.
  std::string asked = "(not asked)";
  const auto saved = Hooks().BrowseForEntry.Install(
      [&](TFileTypeIndex, std::string&, std::string&, const std::string&, const std::string& baseClass) {
        asked = baseClass;
        return false;
      });
  auto* browse = Panel->findChild<QToolButton*>(QStringLiteral("BrowseButton"));
  QTest::mouseClick(browse, Qt::LeftButton, {}, QPoint(3, browse->height() / 2));
  Hooks().BrowseForEntry.Install(saved);
  EXPECT_NE(asked, "(not asked)") << "a click left of the arrow did not browse";
}

// Browse asks the browse dialog for the classes of the parameter's declared base class, named with the
// library that declares it, as the dialog lists the classes derived from a class of a library.
TEST_F(FormulaInterface, BrowseAsksForTheClassesOfTheDeclaredBaseClassInItsLibrary) {
  int kind = -1;
  std::string asked = "(not asked)", file, entry;
  const auto saved = Hooks().BrowseForEntry.Install(
      [&](TFileTypeIndex fileKind, std::string& fileName, std::string& entryName, const std::string&,
          const std::string& baseClass) {
        kind = KindNumber(fileKind);
        file = fileName;
        entry = entryName;
        asked = baseClass;
        return false;
      });
  auto* browse = Panel->findChild<QToolButton*>(QStringLiteral("BrowseButton"));
  ASSERT_TRUE(browse && browse->isVisible());
  QTest::mouseClick(browse, Qt::LeftButton, {}, QPoint(3, browse->height() / 2));
  Hooks().BrowseForEntry.Install(saved);
  EXPECT_EQ(kind, 8) << "not the class libraries";
  EXPECT_EQ(asked, "Knobs.zlb:Frame");
  EXPECT_EQ(file, Doc->Folder() / "Knobs.zlb") << "the dialog does not start at the class's library";
  EXPECT_EQ(entry, "Square");
}

// Answers the next file dialog with the file once it shows, noting its title, until it has gone.
// The file's whole path is typed into the name box, as a user types it: selecting the file does not
// reach that box while it has the focus, and until the dialog's folder model has read the folder the
// dialog then has nothing selected and ignores the accept, which left the test waiting for ever.
void AnswerFileDialog(const QString& file, QString* title) {
  auto* poll = new QTimer(QApplication::instance());
  auto answered = std::make_shared<bool>(false);
  QObject::connect(poll, &QTimer::timeout, poll, [poll, file, title, answered] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog) {
      if (*answered) {
        poll->stop();
        poll->deleteLater();
      }
      return;
    }
    *title = dialog->windowTitle();
    dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(file);
    static_cast<QDialog*>(dialog)->accept();
    *answered = true;
  });
  poll->start(10);
}

// An image parameter shows a thumbnail of its picture, 120 wide for a wide picture and never lower
// than 32; without a picture it reads "(None)".
TEST_F(FormulaInterface, AnImageParameterShowsItsThumbnail) {
  ASSERT_TRUE(ShowPictureFormula("wide.png", QSize(200, 50), QColor(200, 40, 40)));
  auto* preview = Panel->findChild<QLabel*>(QStringLiteral("ImagePreview"));
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->text(), QStringLiteral("(None)"));
  // A click on the preview asks for the picture, which becomes the parameter's image in one step.
  const int before = Doc->Document().GetHistoryIndex();
  QString asked;
  AnswerFileDialog(QString::fromStdString(Doc->Folder() / "wide.png"), &asked);
  QTest::mouseClick(preview, Qt::LeftButton, {}, preview->rect().center());
  Settle();
  EXPECT_EQ(asked, QStringLiteral("Open Image"));
  EXPECT_EQ(Doc->Document().GetHistoryIndex(), before + 1);
  preview = Panel->findChild<QLabel*>(QStringLiteral("ImagePreview"));
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->text(), QString());
  const QPixmap shown = preview->pixmap();
  ASSERT_FALSE(shown.isNull()) << "no thumbnail";
  EXPECT_EQ(shown.width(), 120);
  EXPECT_EQ(shown.height(), 30);
  EXPECT_EQ(preview->contentsRect().height(), 32) << "never lower than 32";
  EXPECT_EQ(QColor(shown.toImage().pixel(60, 15)), QColor(200, 40, 40));
  EXPECT_EQ(preview->contextMenuPolicy(), Qt::CustomContextMenu) << "the image menu on the preview";
}

}  // namespace
}  // namespace zv

namespace zv {
namespace {

QAction* MenuAction(QMenu* menu, const char* id) {
  for (QAction* action : menu->actions())
    if (CommandIdOf(action) == id) return action;
  return nullptr;
}

TEST_F(FormulaInterface, AClassParameterCopiedFromOneLayerPastesIntoEveryShownOneAsOneStep) {
  auto corners = [&](int layer) {
    TParam* param = static_cast<TClassParam&>(Doc->Param(layer, "frame")).Params().Find("corners", nsParameters);
    return param ? std::to_string(QueryIntf<IOrdinalValue>(param->Value())->GetValue()) : std::string("(none)");
  };
  QueryIntf<IOrdinalValue>(static_cast<TClassParam&>(Doc->Param(0, "frame")).Params().Find("corners", nsParameters)->Value())
      ->SetValue(7);
  Settle();
  TParamInterface* classRow = nullptr;
  for (const auto& row : Panel->Rows())
    if (row->RowClass() == rcClass) classRow = row.get();
  ASSERT_TRUE(classRow);
  Panel->SetMenuRow(classRow);
  QMenu* menu = Panel->ClassMenu();
  emit menu->aboutToShow();
  QAction* paste = MenuAction(menu, "FormulaPanel.Class.Paste");
  ASSERT_TRUE(paste);
  ClipboardManager().SetText("plain words", ckText);
  emit menu->aboutToShow();
  EXPECT_FALSE(paste->isEnabled()) << "Paste offered without a class parameter on the clipboard";
  MenuAction(menu, "FormulaPanel.Class.Copy")->trigger();
  EXPECT_EQ(ClipboardManager().Kind(), ckClassParameter);
  emit menu->aboutToShow();
  EXPECT_TRUE(paste->isEnabled());

  // The panel shows layers 1 and 2: the paste writes both in one step.
  Panel->SetFormulas({&Doc->Layer(1).GetFormula(), &Doc->Layer(2).GetFormula()});
  Settle();
  classRow = nullptr;
  for (const auto& row : Panel->Rows())
    if (row->RowClass() == rcClass) classRow = row.get();
  ASSERT_TRUE(classRow);
  Panel->SetMenuRow(classRow);
  const int before = Doc->Document().GetHistoryIndex();
  paste->trigger();
  Settle();
  EXPECT_EQ(corners(1), "7");
  EXPECT_EQ(corners(2), "7");
  EXPECT_EQ(Doc->Document().GetHistoryIndex(), before + 1);
  EXPECT_EQ(Doc->Document().GetCurrentCaption(), "Paste Frame");
  Doc->Document().Undo();
  Settle();
  EXPECT_EQ(corners(1), "4");
  EXPECT_EQ(corners(2), "4");
}

// The class row's Reset Class and the image row's Clear are changes of the document like any other:
// one undo step for every shown layer, which Undo takes back.
TEST_F(FormulaInterface, ResetClassAndClearAreOneStepThatUndoTakesBack) {
  auto classes = [&] {
    std::string names;
    for (int i = 0; i < Doc->LayerCount(); ++i) {
      const TClassParamReference* reference = static_cast<TClassParam&>(Doc->Param(i, "frame")).ClassReference();
      names += (reference ? reference->ClassName() : std::string("(none)")) + " ";
    }
    return names;
  };
  auto rowOf = [&](TParamRowClass rowClass) -> TParamInterface* {
    for (const auto& row : Panel->Rows())
      if (row->RowClass() == rowClass) return row.get();
    return nullptr;
  };
  Panel->LoadClass(&Doc->Param(0, "frame"), Doc->Folder() / "Knobs.zlb", "Round");
  Settle();
  ASSERT_EQ(classes(), "Round Round Round ");
  const int before = Doc->Document().GetHistoryIndex();
  ASSERT_TRUE(rowOf(rcClass));
  Panel->SetMenuRow(rowOf(rcClass));
  Panel->CommandSet().Action("FormulaPanel.Class.Reset")->trigger();
  Settle();
  EXPECT_EQ(classes(), "Square Square Square ");
  EXPECT_EQ(Doc->Document().GetHistoryIndex(), before + 1);
  EXPECT_EQ(Doc->Document().GetCurrentCaption(), "Reset Class");
  Doc->Document().Undo();
  Settle();
  EXPECT_EQ(classes(), "Round Round Round ");

  ASSERT_TRUE(ShowPictureFormula("square.png", QSize(40, 40), QColor(40, 200, 40)));
  QString asked;
  AnswerFileDialog(QString::fromStdString(Doc->Folder() / "square.png"), &asked);
  ASSERT_TRUE(rowOf(rcImage));
  Panel->SetMenuRow(rowOf(rcImage));
  Panel->CommandSet().Action("FormulaPanel.Image.Open")->trigger();
  Settle();
  auto preview = [&] { return Panel->findChild<QLabel*>(QStringLiteral("ImagePreview")); };
  ASSERT_TRUE(preview());
  ASSERT_FALSE(preview()->pixmap().isNull()) << "the picture was not opened";
  const int opened = Doc->Document().GetHistoryIndex();
  Panel->SetMenuRow(rowOf(rcImage));
  Panel->CommandSet().Action("FormulaPanel.Image.Clear")->trigger();
  Settle();
  EXPECT_EQ(preview()->text(), QStringLiteral("(None)"));
  EXPECT_EQ(Doc->Document().GetHistoryIndex(), opened + 1);
  Doc->Document().Undo();
  Settle();
  EXPECT_FALSE(preview()->pixmap().isNull()) << "Undo did not bring the picture back";
}

// The mouse wheel over a list box that the user has not clicked into scrolls the panel, as over any
// other row: it never changes the function, nor makes an undo step.
TEST_F(FormulaInterface, TheWheelOverAListScrollsThePanelAndLeavesItsChoice) {
  std::string declarations = "  func fn1\n    caption = \"Function\"\n    default = ident()\n  endfunc\n"
                             "  int param mode\n    caption = \"Mode\"\n    enum = \"A\" \"B\" \"C\"\n  endparam\n";
  for (const char* name : {"a", "b", "c", "d", "e", "f", "g", "h"})
    declarations += std::string("  float param ") + name + "\n  endparam\n";
  OpenOwnFormula("Wheel", declarations);
  Panel->SetFormulas({&Doc->Layer(0).GetFormula()});
  Panel->resize(320, 120);
  Settle();
  ASSERT_TRUE(Panel->ScrollBar()->isVisible());
  const int history = Doc->Document().GetHistoryIndex();
  for (const TParamRowClass rowClass : {rcFunc, rcIntEnum}) {
    Panel->SetScrollPosition(0);
    Settle();
    QComboBox* combo = nullptr;
    for (const auto& row : Panel->Rows())
      if (row->RowClass() == rowClass) combo = static_cast<QComboBox*>(row->FocusWidgets().front());
    ASSERT_TRUE(combo);
    combo->clearFocus();
    const int choice = combo->currentIndex();
    const QPointF at(combo->width() / 2.0, combo->height() / 2.0);
    QWheelEvent down(at, combo->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(combo, &down);
    Settle();
    EXPECT_EQ(combo->currentIndex(), choice) << RowClassName(rowClass);
    EXPECT_FALSE(combo->hasFocus()) << RowClassName(rowClass);
    EXPECT_GT(Panel->ScrollPosition(), 0) << RowClassName(rowClass) << ": the panel did not scroll";
  }
  EXPECT_EQ(Doc->Document().GetHistoryIndex(), history);
}

// A function's list drops down 15 rows and scrolls; the merge modes' list shows its 19 at once.
TEST_F(FormulaInterface, FunctionListsDropDownTheirRowsAndScrollTheRest) {
  OpenOwnFormula("Functions",
                 "  func fn1\n    caption = \"Function\"\n    default = ident()\n  endfunc\n"
                 "  color func merge\n    caption = \"Merge\"\n    default = mergenormal()\n  endfunc\n");
  Panel->SetFormulas({&Doc->Layer(0).GetFormula()});
  Settle();
  std::vector<QComboBox*> combos;
  for (const auto& row : Panel->Rows())
    if (row->RowClass() == rcFunc || row->RowClass() == rcColorFunc)
      combos.push_back(static_cast<QComboBox*>(row->FocusWidgets().front()));
  ASSERT_EQ(combos.size(), 2u);
  const struct {
    int items, rows;
  } expected[] = {{29, 15}, {19, 19}};
  for (size_t i = 0; i < combos.size(); ++i) {
    QComboBox* combo = combos[i];
    ASSERT_EQ(combo->count(), expected[i].items);
    combo->showPopup();
    QApplication::processEvents();
    QAbstractItemView* list = combo->view();
    ASSERT_TRUE(list->isVisible());
    const int rowHeight = list->visualRect(list->model()->index(0, 0)).height();
    ASSERT_GT(rowHeight, 0);
    EXPECT_EQ(list->viewport()->height() / rowHeight, expected[i].rows) << combo->itemText(0).toStdString();
    combo->hidePopup();
  }
}

}  // namespace
}  // namespace zv

// The Layer Properties tool window docked in a main window over a fractal window of three layers: its
// headers and panels follow the selected layers, each command is one undo step with its caption, the
// transformation rows of several layers are merged, and Reload takes the text of an open editor.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMimeData>
#include <QSplitter>
#include <QTabBar>
#include <QTest>
#include <QTextCursor>
#include <QToolButton>
#include <QTreeWidget>

#include "document/FracMain.h"
#include "engine/FracColoring.h"
#include "engine/FracMapping.h"
#include "engine/FracTransforms.h"
#include "foundation/CommonUtils.h"
#include "foundation/anim/GenValues.h"
#include "foundation/entries/ClipboardKinds.h"
#include "framework/controls/AdvBars.h"
#include "framework/controls/AdvButtons.h"
#include "framework/controls/Commands.h"
#include "framework/controls/AdvDrag.h"
#include "framework/controls/AdvToolPanel.h"
#include "framework/controls/AnimCtrls.h"
#include "tests/support/SplitterDrag.h"
#include "tests/support/TestPaths.h"
#include "tests/ui/tools/ToolsTestSupport.h"
#include "ui/animation/TimelineToolForm.h"
#include "ui/animation/TimelineView.h"
#include "ui/base/ClipboardManager.h"
#include "ui/base/Eyedropper.h"
#include "ui/base/Hooks.h"
#include "ui/editor/EditForm.h"
#include "ui/editor/EditorControl.h"
#include "ui/tools/SelectorColorDialog.h"
#include "ui/tools/FormulaInterface.h"
#include "ui/tools/LayerToolForm.h"
#include "ui/tools/ToolWindowsInstall.h"
#include "ui/tools/core/ParamLayout.h"
#include "platform/SettingsStore.h"
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <tuple>
#include <utility>

namespace zv {
namespace {

// A second entry beside Knobs, and three transformations of published form.
constexpr const char* MoreFormulas =
    "Square {\ninit:\n  z = 0\nloop:\n  z = z * z + #pixel\nbailout:\n  |z| <= 4\ndefault:\n  title = \"Square Set\"\n"
    "  float param bail\n    caption = \"Bailout\"\n    default = 4.0\n  endparam\n}\n";
constexpr const char* Transformations =
    "Shift {\ntransform:\n  #pixel = #pixel + @offset\ndefault:\n  complex param offset\n  endparam\n}\n"
    "Scale {\ntransform:\n  #pixel = #pixel * @factor\ndefault:\n  float param factor\n    default = 2.0\n  endparam\n}\n"
    "Mirror {\ntransform:\n  #pixel = conj(#pixel)\n}\n";

class LayerToolForm : public ::testing::Test {
protected:
  void SetUp() override {
    test::EnsureApplication();
    InstallToolWindows();
    // Input delay "Off": a typed value goes out at Enter, so no test waits for a delay to pass.
    FSavedDelay = std::exchange(ConfigManager().General->ToolInputDelay, -1);
    OpenDocument();
    ASSERT_TRUE(Form);
    FSavedBrowse = Hooks().BrowseForEntry.Install(nullptr);
    FSavedEdit = Hooks().GoToEditorEntry.Install(nullptr);
    FSavedPosition = Hooks().GoToEditorPosition.Install(nullptr);
    Settle();
  }
  void TearDown() override {
    Eyedropper().Cancel();
    Hooks().BrowseForEntry.Install(FSavedBrowse);
    Hooks().GoToEditorEntry.Install(FSavedEdit);
    Hooks().GoToEditorPosition.Install(FSavedPosition);
    Doc.reset();
    ConfigManager().General->ToolInputDelay = FSavedDelay;
  }
  // A new main window over the document, and its Layer Properties window.
  void OpenDocument() {
    Doc = std::make_unique<test::TToolsDocument>();
    ASSERT_NE(Doc->Form, nullptr);
    test::WriteFile(Doc->Folder() / "More.zfm", MoreFormulas);
    test::WriteFile(Doc->Folder() / "Moves.zxf", Transformations);
    TToolPanel* panel = Doc->Main().DockBar()->FindToolPanel(TLayerToolForm::staticMetaObject);
    ASSERT_TRUE(panel);
    panel->Expand();
    Form = qobject_cast<TLayerToolForm*>(panel->ToolForm());
    ASSERT_TRUE(Form);
    Form->resize(320, 520);
  }
  // Lets the notices of what the test did arrive, as in the program: nothing refreshes the window by hand.
  void Settle() {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
  }
  // Types into the edit as a user does.
  void Type(QWidget* edit, const char* text) {
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, QString::fromLatin1(text));
    QTest::keyClick(edit, Qt::Key_Return);
    Settle();
  }
  // Selects the layers (the first one active) as the layer list does: in one update of the document.
  void Select(std::initializer_list<int> layers) {
    InsideFractalUpdate(Doc->Document(), {}, [&] {
      for (int i = 0; i < Doc->LayerCount(); ++i) Doc->Layer(i).SetSelected(false);
      for (int i : layers) Doc->Layer(i).SetSelected(true);
      Doc->Document().SetActiveLayer(*layers.begin());
    });
    Settle();
  }
  // Selects rows of the transformation list as the user's clicks do, the first one focused.
  void SelectRows(std::initializer_list<int> rows) {
    QListWidget* list = Form->TransformList();
    list->setCurrentRow(*rows.begin(), QItemSelectionModel::ClearAndSelect);
    for (int row : rows) list->item(row)->setSelected(true);
    Settle();
  }
  // The browse dialog answers with the file and entry.
  void AnswerBrowse(const std::string& file, const std::string& entry, TFileTypeIndex* kind = nullptr) {
    Hooks().BrowseForEntry.Install([=](TFileTypeIndex fileType, std::string& fileName, std::string& chosen,
                                       const std::string&, const std::string&) {
      if (kind) *kind = fileType;
      fileName = file;
      chosen = entry;
      return true;
    });
  }
  QString Title(const char* prefix) {
    return Form->findChild<QLabel*>(QString::fromLatin1(prefix) + QStringLiteral("TitleLabel"))->text();
  }
  std::string Caption() { return Doc->Document().GetCurrentCaption(); }
  // The box of the first float row of the tab's parameter panel.
  QLineEdit* FloatRowBox(int tab) {
    for (const auto& row : Form->Panel(tab)->Rows())
      if (row->RowClass() == rcFloat) return static_cast<QLineEdit*>(row->FocusWidgets().front());
    return nullptr;
  }
  int Steps() { return Doc->Document().GetHistoryIndex(); }
  void AddTransforms(int layer, std::initializer_list<const char*> entries) {
    TMapping& mapping = Doc->Layer(layer).GetMapping();
    for (const char* entry : entries) mapping.AddTransformEntry((Doc->Folder() / "Moves.zxf"), entry);
    // Appended in order: each new one goes after the current one.
  }
  std::vector<std::string> RowEntries() {
    std::vector<std::string> rows;
    for (int r = 0; r < Form->TransformRows().Count(); ++r) rows.push_back(Form->TransformRows().Row(r).front()->EntryName());
    return rows;
  }

  std::unique_ptr<test::TToolsDocument> Doc;
  TLayerToolForm* Form = nullptr;

private:
  decltype(Hooks().BrowseForEntry)::TFunction FSavedBrowse;
  decltype(Hooks().GoToEditorEntry)::TFunction FSavedEdit;
  decltype(Hooks().GoToEditorPosition)::TFunction FSavedPosition;
  std::int32_t FSavedDelay = 0;
};

TEST_F(LayerToolForm, TheHeaderAndPanelFollowTheSelectedLayers) {
  Form->SetActiveTab(ltFormula);
  Select({0});
  EXPECT_EQ(Title("Form"), QStringLiteral("Knobs"));
  EXPECT_TRUE(Form->windowTitle().endsWith(QStringLiteral(", L0"))) << Form->windowTitle().toStdString();
  EXPECT_EQ(Form->Panel(ltFormula)->Formulas().size(), 1u);
  Select({0, 1, 2});
  EXPECT_TRUE(Form->windowTitle().endsWith(QStringLiteral(", 3 layers")));
  EXPECT_EQ(Form->Panel(ltFormula)->Formulas().size(), 3u) << "one entry in all three: one panel for all";
  EXPECT_TRUE(Form->findChild<QToolButton*>(QStringLiteral("FormReloadButton"))->isEnabled());

  // Two layers with different formulas: no common panel.
  AnswerBrowse((Doc->Folder() / "More.zfm"), "Square");
  Select({1});
  Form->Browse();
  Select({0, 1});
  EXPECT_EQ(Title("Form"), QStringLiteral("(Multiple selected)"));
  EXPECT_TRUE(Form->Panel(ltFormula)->Formulas().empty());
  EXPECT_FALSE(Form->findChild<QToolButton*>(QStringLiteral("FormReloadButton"))->isEnabled());
}

// The title's hint names the entry and its file, the user's special folders shortened.
TEST_F(LayerToolForm, TheTitlesHintShortensTheFolderOfTheFile) {
  const test::TempFolder home;
  std::filesystem::create_directories(home / "Documents/Formulas");
  test::WriteFile(home / "Documents/Formulas/More.zfm", MoreFormulas);
  const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  std::map<std::string, std::string> savedXdg;
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_DOCUMENTS_DIR"})
    if (const char* value = std::getenv(name)) savedXdg[name] = value, unsetenv(name);
  setenv("HOME", home.Path().c_str(), 1);
  Form->SetActiveTab(ltFormula);
  AnswerBrowse(home / "Documents/Formulas/More.zfm", "Square");
  Select({0});
  Form->Browse();
  Settle();
  const QString hint = Form->findChild<QLabel*>(QStringLiteral("FormTitleLabel"))->toolTip();
  setenv("HOME", savedHome.c_str(), 1);
  for (const auto& [name, value] : savedXdg) setenv(name.c_str(), value.c_str(), 1);
  EXPECT_EQ(Title("Form"), QStringLiteral("Square Set"));
  EXPECT_EQ(hint, QStringLiteral("'Square' in 'Documents/Formulas/More.zfm'"));
}

// A formula of 30 parameters, the last shown only while the first reaches 10.
std::string ManyParameters() {
  std::string text = "Many {\ninit:\n  z = 0\nloop:\n  z = z * z + #pixel\nbailout:\n  |z| <= @p0\ndefault:\n";
  for (int i = 0; i < 29; ++i)
    text += "  float param p" + std::to_string(i) + "\n    caption = \"Part " + std::to_string(i) +
            "\"\n    default = 4.0\n  endparam\n";
  text += "  float param extra\n    caption = \"Extra\"\n    visible = @p0 >= 10\n  endparam\n}\n";
  return text;
}

// A typed value writes the value and binds its own row again; it lays out no row. A value that shows
// another parameter lays the panel out.
TEST_F(LayerToolForm, AValueTypedIntoAParameterRowRefreshesThatRowOnly) {
  test::WriteFile(Doc->Folder() / "Many.zfm", ManyParameters());
  Form->SetActiveTab(ltFormula);
  Select({0});
  AnswerBrowse(Doc->Folder() / "Many.zfm", "Many");
  Form->Browse();
  Settle();
  TFormulaInterface* panel = Form->Panel(ltFormula);
  ASSERT_GE(panel->Rows().size(), 6u);
  auto rowOf = [&](const char* name) -> TParamInterface* {
    for (const auto& row : panel->Rows())
      if (row->CurrentParam() && row->CurrentParam()->Info().Name == name) return row.get();
    return nullptr;
  };
  TParam& p3 = Doc->Param(0, "p3");
  const struct {
    const char* Name;
    const char* Text;
  } typed[] = {{"p3", "5.5"}, {"p1", "7"}, {"p3", "6.25"}};
  for (const auto& t : typed) {
    SCOPED_TRACE(t.Name);
    TParamInterface* row = rowOf(t.Name);
    ASSERT_TRUE(row);
    const int layouts = panel->RowLayouts();
    const int refreshes = panel->ValueRefreshes();
    Type(row->FocusWidgets().front(), t.Text);
    EXPECT_EQ(QueryIntf<IFloatValue>(Doc->Param(0, t.Name).Value())->GetText(), t.Text);
    EXPECT_LE(panel->RowLayouts() - layouts, 1) << "a typed value laid out the panel";
    EXPECT_LE(panel->ValueRefreshes() - refreshes, 1) << "rows whose values did not change bound them again";
    EXPECT_EQ(rowOf(t.Name), row) << "the row was made again";
  }
  EXPECT_EQ(QueryIntf<IFloatValue>(p3.Value())->GetText(), "6.25");

  // The same value changed by undo shows in its row.
  auto* edit = static_cast<QLineEdit*>(rowOf("p3")->FocusWidgets().front());
  edit->clearFocus();
  Doc->Document().Undo();
  Settle();
  ASSERT_TRUE(rowOf("p3"));
  edit = static_cast<QLineEdit*>(rowOf("p3")->FocusWidgets().front());
  EXPECT_EQ(edit->text(), QStringLiteral("5.5"));

  // Reaching 10 shows "Extra": the rows make room for it.
  panel->SetScrollPosition(panel->ScrollBar()->maximum());
  Settle();
  EXPECT_EQ(rowOf("extra"), nullptr);
  TParamInterface* last = rowOf("p28");
  ASSERT_TRUE(last);
  panel->SetScrollPosition(0);
  Settle();
  Type(rowOf("p0")->FocusWidgets().front(), "12");
  ASSERT_TRUE(Doc->Param(0, "extra").Visible());
  panel->SetScrollPosition(panel->ScrollBar()->maximum());
  Settle();
  EXPECT_NE(rowOf("extra"), nullptr) << "the shown parameter has no row";
}

TEST_F(LayerToolForm, BrowseSelectsTheEntryInEverySelectedLayerAsOneStep) {
  Form->SetActiveTab(ltFormula);
  Select({2, 0});
  TFileTypeIndex kind = ftNoType;
  AnswerBrowse((Doc->Folder() / "More.zfm"), "Square", &kind);
  const int before = Steps();
  Form->Browse();
  Settle();
  EXPECT_EQ(kind, TFileTypeIndex::ftFormula);
  EXPECT_EQ(Doc->Layer(0).GetFormula().EntryName(), "Square");
  EXPECT_EQ(Doc->Layer(2).GetFormula().EntryName(), "Square");
  EXPECT_EQ(Doc->Layer(1).GetFormula().EntryName(), "Knobs") << "an unselected layer changed";
  EXPECT_EQ(Steps(), before + 1);
  EXPECT_EQ(Caption(), "Select Formula");
  EXPECT_EQ(Title("Form"), QStringLiteral("Square Set"));
  Doc->Document().Undo();
  Settle();
  EXPECT_EQ(Doc->Layer(0).GetFormula().EntryName(), "Knobs");
  EXPECT_EQ(Doc->Layer(2).GetFormula().EntryName(), "Knobs");
  EXPECT_EQ(Title("Form"), QStringLiteral("Knobs"));

  // Cancel changes nothing.
  Hooks().BrowseForEntry.Install(
      [](TFileTypeIndex, std::string&, std::string&, const std::string&, const std::string&) { return false; });
  const int now = Steps();
  Form->Browse();
  EXPECT_EQ(Steps(), now);
}

TEST_F(LayerToolForm, TheCommandsOfEachTabAreOneStepWithTheirCaption) {
  // Each colouring and the formula: Reload is one step named after the slot; built-in slots are skipped.
  struct TCase {
    int Tab;
    const char* File;
    const char* Entry;
    const char* Reload;
  } cases[] = {
      {ltFormula, "Knobs.zfm", "Knobs", "Reload Formula"},
  };
  Select({0, 1});
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Reload);
    Form->SetActiveTab(c.Tab);
    Settle();
    const int before = Steps();
    Form->Reload();
    EXPECT_EQ(Steps(), before + 1);
    EXPECT_EQ(Caption(), c.Reload);
  }
  // Ctrl+Alt+R anywhere in the window is Reload.
  Form->activateWindow();
  Form->Panel(ltFormula)->setFocus();
  const int keyed = Steps();
  QTest::keyClick(Form->Panel(ltFormula), Qt::Key_R, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_EQ(Steps(), keyed + 1);
  EXPECT_EQ(Caption(), "Reload Formula");
  // The inside colouring is built in: Reload and Edit do nothing, Edit's button is off.
  Form->SetActiveTab(ltInside);
  Settle();
  bool edited = false;
  Hooks().GoToEditorEntry.Install([&](const std::string&, const std::string&) { edited = true; });
  const int before = Steps();
  Form->Reload();
  Form->Edit();
  EXPECT_EQ(Steps(), before);
  EXPECT_FALSE(edited);
  EXPECT_FALSE(Form->findChild<QToolButton*>(QStringLiteral("InEditButton"))->isEnabled());

  // Edit opens the first target's file at its entry.
  std::string file, entry;
  Hooks().GoToEditorEntry.Install([&](const std::string& f, const std::string& e) { file = f, entry = e; });
  Form->SetActiveTab(ltFormula);
  Settle();
  Form->Edit();
  EXPECT_EQ(entry, "Knobs");
  EXPECT_NE(file.find("Knobs.zfm"), std::string::npos);

  // Reset Parameters: one step for both layers.
  const int reset = Steps();
  Form->ResetParameters();
  EXPECT_EQ(Steps(), reset + 1);
  EXPECT_EQ(QueryIntf<IFloatValue>(Doc->Value(0, "bail"))->GetText(), "4.0");
  EXPECT_EQ(QueryIntf<IFloatValue>(Doc->Value(1, "bail"))->GetText(), "4.0");
  Doc->Document().Undo();
  EXPECT_EQ(QueryIntf<IFloatValue>(Doc->Value(0, "bail"))->GetText(), "2");
}

// The file says what the user fixed in the editor a moment ago: Reload saves the editor first.
TEST_F(LayerToolForm, ReloadSavesTheTextTypedIntoAnOpenEditorOfTheFormulasFile) {
  const std::string file = Doc->Folder() / "Knobs.zfm";
  std::string broken = test::ToolsFormula;
  broken.replace(broken.find("sqr(z) + #pixel"), 15, "sqr(z) + #pixel +");
  test::WriteFile(file, broken);
  Select({0});
  Form->SetActiveTab(ltFormula);
  Settle();
  Form->Reload();
  ASSERT_TRUE(Doc->Layer(0).GetFormula().HasError()) << "the file on disk does not compile";
  TEditForm* editor = OpenEditorDocument(file);
  ASSERT_TRUE(editor);
  QTextCursor cursor = editor->Edit()->textCursor();
  cursor.select(QTextCursor::Document);
  cursor.insertText(QString::fromUtf8(test::ToolsFormula));
  editor->Edit()->setTextCursor(cursor);
  ASSERT_TRUE(editor->DocumentModified());
  Settle();
  Form->Reload();
  EXPECT_EQ(test::ReadFile(file), test::ToolsFormula) << "the editor's text was saved";
  EXPECT_FALSE(editor->DocumentModified());
  EXPECT_FALSE(Doc->Layer(0).GetFormula().HasError()) << "the formula reloaded from the saved text";
  EXPECT_EQ(Caption(), "Reload Formula");
  delete editor;
}

TEST_F(LayerToolForm, TheColouringSettingsEditEverySelectedLayerAsOneStep) {
  Form->SetActiveTab(ltOutside);
  Select({0, 2});
  auto* density = Form->findChild<TAnimationComboBox*>(QStringLiteral("OutDensityCombo"));
  ASSERT_TRUE(density);
  ASSERT_TRUE(density->isEnabled());
  const int before = Steps();
  density->setFocus();
  density->lineEdit()->selectAll();
  QTest::keyClicks(density->lineEdit(), QStringLiteral("4"));
  QTest::keyClick(density, Qt::Key_Return);
  Settle();
  EXPECT_EQ(Doc->Layer(0).GetOutside().Density().GetText(), "4");
  EXPECT_EQ(Doc->Layer(2).GetOutside().Density().GetText(), "4");
  EXPECT_NE(Doc->Layer(1).GetOutside().Density().GetText(), "4");
  EXPECT_EQ(Steps(), before + 1);
  Doc->Document().Undo();
  EXPECT_NE(Doc->Layer(0).GetOutside().Density().GetText(), "4");
  EXPECT_NE(Doc->Layer(2).GetOutside().Density().GetText(), "4");
}

TEST_F(LayerToolForm, CopyAndPasteCarryASlotOrALocationBetweenTabsAndLayers) {
  // A colouring copied on the Outside tab pastes on the Inside tab (one clipboard kind for both).
  Doc->Layer(0).GetOutside().Density().SetText("8");
  Form->SetActiveTab(ltOutside);
  Select({0});
  Form->Copy();
  EXPECT_EQ(ClipboardManager().Kind(), ckColoring);
  Form->SetActiveTab(ltInside);
  Select({1, 2});
  const int before = Steps();
  Form->Paste();
  EXPECT_EQ(Steps(), before + 1);
  EXPECT_EQ(Caption(), "Paste Inside Coloring Algorithm");
  EXPECT_EQ(Doc->Layer(1).GetInside().Density().GetText(), "8");
  EXPECT_EQ(Doc->Layer(2).GetInside().Density().GetText(), "8");
  EXPECT_NE(Doc->Layer(0).GetInside().Density().GetText(), "8");

  // The formula tab does not take a colouring.
  Form->SetActiveTab(ltFormula);
  Settle();
  const int now = Steps();
  Form->Paste();
  EXPECT_EQ(Steps(), now);

  // A location goes from one layer to the others.
  QueryIntf<IFloatValue>(Doc->Layer(0).GetMapping().MagnificationObject())->SetText("5");
  Form->SetActiveTab(ltLocation);
  Select({0});
  Form->CopyLocation();
  EXPECT_EQ(ClipboardManager().Kind(), ckLocation);
  Select({1, 2});
  Form->PasteLocation();
  EXPECT_EQ(Caption(), "Paste Location");
  for (int layer : {1, 2})
    EXPECT_EQ(QueryIntf<IFloatValue>(Doc->Layer(layer).GetMapping().MagnificationObject())->GetText(), "5");
}

TEST_F(LayerToolForm, ACornerTypedOnTheLocationTabMovesEverySelectedLayerAsOneStep) {
  QueryIntf<IFloatValue>(Doc->Layer(2).GetMapping().MagnificationObject())->SetText("2");
  Form->SetActiveTab(ltLocation);
  Select({0, 2});
  auto* re = Form->findChild<TAnimationRealEdit*>(QStringLiteral("LeftTopReEdit"));
  auto* im = Form->findChild<TAnimationImagEdit*>(QStringLiteral("LeftTopImEdit"));
  ASSERT_TRUE(re && im);
  EXPECT_EQ(re->Delay(), -1) << "the corner edits do not take the configured input delay";
  for (const char* name : {"RightTopReEdit", "RightTopImEdit", "RightBottomReEdit", "RightBottomImEdit"})
    EXPECT_TRUE(Form->findChild<TAnimationComplexEdit*>(QString::fromLatin1(name))) << name;
  ASSERT_TRUE(re->isEnabled());
  EXPECT_EQ(re->text(), QString()) << "differing corners show as mixed";
  auto texts = [&](int layer) {
    TMapping& m = Doc->Layer(layer).GetMapping();
    return std::vector<std::string>{m.Center().GetRealText(), m.Center().GetImagText(), m.Magnification().GetText(),
                                    m.Angle().GetText(), m.Stretch().GetText(), m.Skew().GetText()};
  };
  const auto first = texts(0), second = texts(1), third = texts(2);
  const int before = Steps();
  Type(re, "-1");
  EXPECT_EQ(Steps(), before + 1);
  EXPECT_EQ(Caption(), "Left Top");
  for (int layer : {0, 2}) {
    TMapping& m = Doc->Layer(layer).GetMapping();
    m.UpdateCornersIfStale();
    EXPECT_NEAR(static_cast<double>(TextToFloat(m.Corner(0).GetRealText())), -1, 1e-12) << layer;
  }
  EXPECT_NE(texts(0), first);
  EXPECT_EQ(texts(1), second) << "an unselected layer moved";
  Doc->Document().Undo();
  Settle();
  EXPECT_EQ(texts(0), first);
  EXPECT_EQ(texts(2), third);
  // A focused edit shows the first value; away from it the differing corners show as mixed.
  re->clearFocus();
  Settle();
  EXPECT_EQ(re->text(), QString()) << "after undo the corners differ again";
}

// Ctrl+Z in a box of the window undoes the box's own typing first; a box with nothing of its own to
// undo hands the key on, and the document's last step is taken back: in the panel's rows, the Location
// tab's boxes and an editable list's box.
TEST_F(LayerToolForm, CtrlZInABoxWithNothingOfItsOwnToUndoTakesBackTheDocumentsStep) {
  Doc->Main().activateWindow();
  QApplication::setActiveWindow(&Doc->Main());
  const struct {
    int Tab;
    std::function<QLineEdit*()> Box;
    const char* Typed;
  } cases[] = {
      {ltFormula,
       [this] { return FloatRowBox(ltFormula); },
       "7"},
      {ltLocation, [this] { return Form->findChild<QLineEdit*>(QStringLiteral("MagnificationEdit")); }, "3"},
      {ltOutside, [this] { return Form->findChild<QComboBox*>(QStringLiteral("OutDensityCombo"))->lineEdit(); }, "4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Typed);
    Form->SetActiveTab(c.Tab);
    Select({0});
    QLineEdit* box = c.Box();
    ASSERT_TRUE(box);
    const int before = Steps();
    const QString shown = box->text();
    Type(box, c.Typed);
    ASSERT_EQ(Steps(), before + 1);
    box = c.Box();
    ASSERT_TRUE(box && box->hasFocus());
    // Typing not yet sent: Ctrl+Z takes it back in the box, and the document keeps its step.
    QTest::keyClicks(box, QStringLiteral("9"));
    QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier);
    Settle();
    EXPECT_EQ(box->text(), QString::fromLatin1(c.Typed));
    EXPECT_EQ(Steps(), before + 1);
    // Nothing of its own left: the document's step goes, and the box shows the value before it.
    QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier);
    Settle();
    EXPECT_EQ(Steps(), before) << "Ctrl+Z in the box did not reach the document";
    box = c.Box();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), shown);
  }
}

// The input delay set in the options reaches the boxes of the open window: at "no delay" a value typed
// into a box goes out at each key, without Enter, in the fixed boxes as in the panel's rows.
TEST_F(LayerToolForm, TheInputDelayOfTheSettingsReachesTheOpenWindowsBoxes) {
  ConfigManager().General->ToolInputDelay = 0;
  ConfigManager().NotifyChanged();
  Settle();
  const struct {
    int Tab;
    std::function<QLineEdit*()> Box;
  } cases[] = {
      {ltLocation, [this] { return Form->findChild<QLineEdit*>(QStringLiteral("MagnificationEdit")); }},
      {ltFormula,
       [this] { return FloatRowBox(ltFormula); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Tab);
    Form->SetActiveTab(c.Tab);
    Select({0});
    QLineEdit* box = c.Box();
    ASSERT_TRUE(box);
    box->setFocus();
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    const int before = Steps();
    QTest::keyClicks(box, QStringLiteral("3"));
    Settle();
    EXPECT_EQ(Steps(), before + 1) << "the typed value waited for Enter";
  }
  ConfigManager().General->ToolInputDelay = -1;
  ConfigManager().NotifyChanged();
}

// What the document does to the layers while a corner edit of the Location tab has the focus with text
// typed but not yet sent: nothing reads a freed layer (run under AddressSanitizer) and the edit goes on
// working on the layers selected then.
TEST_F(LayerToolForm, UndoAndDeleteLayerWhileACornerEditHasTheFocus) {
  const struct {
    const char* Name;
    std::function<void(test::TToolsDocument&)> Act;
  } cases[] = {
      {"Undo of the edit before",
       [](test::TToolsDocument& doc) {
         InsideFractalUpdate(doc.Document(), "Magnification",
                             [&] { doc.Layer(1).GetMapping().Magnification().SetText("3"); });
         doc.Document().Undo();
       }},
      {"Delete Layer", [](test::TToolsDocument& doc) { doc.DeleteLayer(1); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TearDown();
    SetUp();
    Form->SetActiveTab(ltLocation);
    Select({1, 2});
    auto* re = Form->findChild<TAnimationRealEdit*>(QStringLiteral("RightBottomReEdit"));
    ASSERT_TRUE(re);
    re->setFocus();
    re->setText(QStringLiteral("9"));  // typed, not yet sent
    c.Act(*Doc);
    Settle();
    Select({0});
    Type(re, "1.25");
    TMapping& mapping = Doc->Layer(0).GetMapping();
    mapping.UpdateCornersIfStale();
    EXPECT_NEAR(static_cast<double>(TextToFloat(mapping.Corner(2).GetRealText())), 1.25, 1e-12);
  }
}

TEST_F(LayerToolForm, EveryTabCaptionIsWholeAtTheDocksWidth) {
  // The dock's column is as narrow as the window allows.
  Form->resize(Form->minimumWidth(), 520);
  Settle();
  auto* tabs = Form->findChild<QTabBar*>();
  ASSERT_TRUE(tabs);
  ASSERT_EQ(tabs->count(), 5);
  const QFontMetrics metrics(tabs->font());
  for (int i = 0; i < tabs->count(); ++i) {
    SCOPED_TRACE(tabs->tabText(i).toStdString());
    const QRect rect = tabs->tabRect(i);
    EXPECT_GE(rect.width(), metrics.horizontalAdvance(tabs->tabText(i)) + 4) << "the caption does not fit its tab";
    EXPECT_LE(rect.right(), tabs->width()) << "the tab is cut off";
  }
}

// At the dock's width the parameter panel's labels show the captions of the program's own colourings
// and formulas whole ("Exponent of the formula (Re):" of Smooth); a caption too long for the room the
// editors leave ends in "..." and its hint holds it whole.
TEST_F(LayerToolForm, TheStandardCaptionsShowWholeAtTheDocksWidth) {
  const std::filesystem::path formulas = std::filesystem::path(test::TestDataDir()) / ".." / ".." / "documents" / "Formulas";
  for (const char* file : {"Standard.zcl", "Standard.zfm", "Standard.zlb"})
    std::filesystem::copy_file(formulas / file, std::filesystem::path(Doc->Folder() / file));
  test::WriteFile(Doc->Folder() / "Long.zcl",
                  "Long {\nfinal:\n  #index = @far\ndefault:\n  float param far\n"
                  "    caption = \"A caption far too long for the label column of any tool window\"\n  endparam\n}\n");
  Form->resize(Form->minimumWidth(), 520);
  const struct {
    int Tab;
    const char* File;
    const char* Entry;
  } cases[] = {{ltOutside, "Standard.zcl", "Smooth"},      {ltOutside, "Standard.zcl", "OrbitTraps"},
               {ltFormula, "Standard.zfm", "Mandelbrot"},  {ltFormula, "Standard.zfm", "NovaJulia"},
               {ltOutside, "Long.zcl", "Long"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Entry);
    Form->SetActiveTab(c.Tab);
    Select({0});
    AnswerBrowse(Doc->Folder() / c.File, c.Entry);
    Form->Browse();
    Settle();
    TFormulaInterface* panel = Form->Panel(c.Tab);
    ASSERT_FALSE(panel->Rows().empty());
    int labels = 0;
    for (const auto& row : panel->Rows())
      for (QWidget* widget : row->Widgets()) {
        auto* label = qobject_cast<QLabel*>(widget);
        if (!label || !label->isVisible() || !label->text().endsWith(QLatin1Char(':'))) continue;
        ++labels;
        const int needed = label->fontMetrics().horizontalAdvance(label->text());
        if (std::string(c.Entry) == "Long") {
          EXPECT_LT(label->width(), needed);
          EXPECT_EQ(label->toolTip(), QStringLiteral("A caption far too long for the label column of any tool window"));
          EXPECT_GE(row->FocusWidgets().front()->width(), ScaleForDpi(72)) << "the editor lost its room";
        } else {
          EXPECT_GE(label->width(), needed) << label->text().toStdString() << " is cut";
        }
      }
    EXPECT_GT(labels, 0);
  }
}

// The "Solid Color:" label's mnemonic opens Select Color for the selector it names, as a click on the
// selector does, on each tab that has one.
TEST_F(LayerToolForm, TheSolidColorMnemonicOpensSelectColorForItsSelector) {
  struct TRecordingDialog : IAnimationColorDialog {
    std::vector<std::string> Selected;
    void Select(TAnimationColorSelector& selector) override { Selected.push_back(selector.objectName().toStdString()); }
  } recording;
  IAnimationColorDialog* saved = InstallAnimationColorDialog(&recording);
  Doc->Main().activateWindow();
  QApplication::setActiveWindow(&Doc->Main());
  AddTransforms(0, {"Scale"});
  for (const auto& [tab, name] : {std::pair{ltMapping, "MapSolidColorBox"}, std::pair{ltInside, "InSolidColorBox"},
                                  std::pair{ltOutside, "OutSolidColorBox"}}) {
    SCOPED_TRACE(name);
    Form->SetActiveTab(tab);
    Select({0});
    Form->Panel(tab)->setFocus();
    recording.Selected.clear();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::AltModifier);
    Settle();
    EXPECT_EQ(recording.Selected, std::vector<std::string>{name});
  }
  InstallAnimationColorDialog(saved);
}

TEST_F(LayerToolForm, TransformationRowsAreThoseEveryLayerHas) {
  AddTransforms(0, {"Shift", "Scale", "Mirror"});
  AddTransforms(1, {"Shift", "Mirror"});
  for (int layer : {0, 1}) {
    TTransformList& list = Doc->Layer(layer).GetMapping().Transforms();
    for (int i = 0; i < list.Count(); ++i) list.Items(i)->SetSelected(true);
  }
  Form->SetActiveTab(ltMapping);
  Select({0});
  ASSERT_EQ(Form->TransformRows().Count(), 3);
  std::vector<std::string> entries = RowEntries();
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"Mirror", "Scale", "Shift"}));

  Select({0, 1});
  EXPECT_EQ(Form->TransformRows().Stride(), 2);
  EXPECT_EQ(Form->TransformList()->count(), 2);
  entries = RowEntries();
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"Mirror", "Shift"}));
  TTransformList& first = Doc->Layer(0).GetMapping().Transforms();
  for (int i = 0; i < first.Count(); ++i)
    EXPECT_EQ(first.Items(i)->IsSelected(), first.Items(i)->EntryName() != "Scale") << first.Items(i)->EntryName();
  for (int r = 0; r < Form->TransformRows().Count(); ++r)
    EXPECT_TRUE(Form->TransformRows().Row(r)[0]->SameEntry(*Form->TransformRows().Row(r)[1]));

  // Delete takes the selected transformations of both layers in one step.
  const int before = Steps();
  Form->DeleteTransformations();
  Settle();
  EXPECT_EQ(Steps(), before + 1);
  EXPECT_EQ(Doc->Layer(0).GetMapping().Transforms().Count(), 1);
  EXPECT_EQ(Doc->Layer(1).GetMapping().Transforms().Count(), 0);
  Doc->Document().Undo();
  EXPECT_EQ(Doc->Layer(1).GetMapping().Transforms().Count(), 2);
}

TEST_F(LayerToolForm, AddTransformationBrowsesForTheKindAndAddsToEachLayer) {
  Form->SetActiveTab(ltMapping);
  Select({0, 1});
  TFileTypeIndex kind = ftNoType;
  AnswerBrowse((Doc->Folder() / "Moves.zxf"), "Mirror", &kind);
  const int before = Steps();
  Form->AddTransformation();
  Settle();
  EXPECT_EQ(kind, TFileTypeIndex::ftTransformation);
  EXPECT_EQ(Steps(), before + 1);
  for (int layer : {0, 1}) EXPECT_EQ(Doc->Layer(layer).GetMapping().Transforms().Count(), 1);
  EXPECT_EQ(Doc->Layer(2).GetMapping().Transforms().Count(), 0);
  EXPECT_EQ(Form->TransformList()->count(), 1);
  EXPECT_EQ(Title("Map"), QStringLiteral("Mirror"));
}

TEST_F(LayerToolForm, MoveUpOfASelectionStartingAtTheFirstRowDoesNothing) {
  AddTransforms(0, {"Shift", "Scale"});
  Form->SetActiveTab(ltMapping);
  Select({0});
  TTransformList& list = Doc->Layer(0).GetMapping().Transforms();
  const std::string top = list.Items(0)->EntryName();
  SelectRows({0});
  const int before = Steps();
  Form->MoveUp();
  EXPECT_EQ(Steps(), before);
  EXPECT_EQ(list.Items(0)->EntryName(), top);
  Form->MoveDown();
  Settle();
  EXPECT_EQ(list.Items(1)->EntryName(), top);
}

// The captions of a layer's transformations, in order.
std::vector<std::string> Captions(TLayerEngine& layer) {
  std::vector<std::string> captions;
  TTransformList& list = layer.GetMapping().Transforms();
  for (int i = 0; i < list.Count(); ++i) captions.push_back(list.Items(i)->Caption());
  return captions;
}

// Drops the data on the widget at the point, as a drag ending there does; whether it was taken.
bool DropOn(QWidget* widget, const QPoint& at, QMimeData& data) {
  QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &enter);
  if (!enter.isAccepted()) return false;
  QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &drop);
  return drop.isAccepted();
}

TEST_F(LayerToolForm, RenamingARowRenamesItsTransformationInEveryLayerAsOneStep) {
  AddTransforms(0, {"Shift", "Scale"});
  AddTransforms(1, {"Shift", "Scale"});
  Form->SetActiveTab(ltMapping);
  Select({0, 1});
  ASSERT_EQ(Form->TransformRows().Count(), 2);
  const std::vector<std::string> first = Captions(Doc->Layer(0)), second = Captions(Doc->Layer(1));
  QListWidget* list = Form->TransformList();
  list->setCurrentRow(1);
  Settle();
  for (int layer : {0, 1})
    EXPECT_EQ(Doc->Layer(layer).GetMapping().CurrentTransform(), Form->TransformRows().Row(1)[layer])
        << "the focused row's transformations are not current";
  const std::string renamed = Form->TransformRows().Row(1).front()->Caption();
  Form->StartRename();
  auto* editor = list->findChild<QLineEdit*>();
  ASSERT_TRUE(editor) << "no in-place editor";
  EXPECT_EQ(editor->text().toStdString(), renamed);
  const int before = Steps();
  editor->selectAll();
  QTest::keyClicks(editor, QStringLiteral("Nudge"));
  QTest::keyClick(editor, Qt::Key_Return);
  Settle();
  EXPECT_EQ(Steps(), before + 1);
  for (int layer : {0, 1}) EXPECT_EQ(Form->TransformRows().Row(1)[layer]->Caption(), "Nudge") << layer;
  EXPECT_EQ(list->item(1)->text(), QStringLiteral("Nudge"));
  Doc->Document().Undo();
  Settle();
  EXPECT_EQ(Captions(Doc->Layer(0)), first);
  EXPECT_EQ(Captions(Doc->Layer(1)), second);

  // An empty caption or the same one renames nothing.
  for (const char* caption : {"", " ", renamed.c_str()}) {
    const int now = Steps();
    list->item(1)->setText(QString::fromUtf8(caption));
    Settle();
    EXPECT_EQ(Steps(), now) << "'" << caption << "'";
    EXPECT_EQ(list->item(1)->text().toStdString(), renamed);
  }
}

// A change of the document while a row is being renamed (Redo from the main menu) refills the list:
// the rename under way ends, so the name typed afterwards never lands on the transformation that now
// stands in that row.
TEST_F(LayerToolForm, AListRefreshEndsARenameUnderWay) {
  AddTransforms(0, {"Shift", "Scale"});
  Form->SetActiveTab(ltMapping);
  Select({0});
  QListWidget* list = Form->TransformList();
  SelectRows({1});
  Form->MoveUp();
  Settle();
  const std::vector<std::string> moved = Captions(Doc->Layer(0));
  Doc->Document().Undo();
  Settle();
  const std::vector<std::string> before = Captions(Doc->Layer(0));
  ASSERT_EQ(before.size(), moved.size());
  ASSERT_NE(before, moved) << "the undo did not bring the rows back";
  ASSERT_GE(list->currentRow(), 0);
  Form->StartRename();
  auto* editor = list->findChild<QLineEdit*>();
  ASSERT_TRUE(editor && editor->isVisible()) << "no in-place editor";
  Doc->Document().Redo();
  Settle();
  EXPECT_EQ(Captions(Doc->Layer(0)), moved);
  EXPECT_FALSE(editor->isVisible()) << "the refresh left the editor open";
  if (editor->isVisible()) {
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("Nudge"));
    QTest::keyClick(editor, Qt::Key_Return);
    Settle();
  }
  EXPECT_EQ(Captions(Doc->Layer(0)), moved) << "the transformation now in the row was renamed";
}

TEST_F(LayerToolForm, RowsDraggedOntoAnotherRowMoveThereInEveryLayerAsOneStep) {
  for (int layer : {0, 1}) AddTransforms(layer, {"Shift", "Scale", "Mirror"});
  Form->SetActiveTab(ltMapping);
  Select({0, 1});
  ASSERT_EQ(Form->TransformRows().Count(), 3);
  const std::vector<std::string> order = Captions(Doc->Layer(0));
  SelectRows({0});
  QListWidget* list = Form->TransformList();
  auto rowDrag = [&](QListWidget* from, int row) {
    auto* data = new QMimeData;
    data->setData(QStringLiteral("application/x-zarvex-orbita-transform-rows"),
                  QByteArray::number(reinterpret_cast<quintptr>(from)) + ' ' + QByteArray::number(row));
    return std::unique_ptr<QMimeData>(data);
  };
  const QPoint last = list->visualItemRect(list->item(2)).center();
  // A drag of another list is not taken.
  QListWidget stranger;
  EXPECT_FALSE(DropOn(list->viewport(), last, *rowDrag(&stranger, 0)));
  const int before = Steps();
  EXPECT_TRUE(DropOn(list->viewport(), last, *rowDrag(list, 0)));
  Settle();
  EXPECT_EQ(Steps(), before + 1);
  const std::vector<std::string> moved = {order[1], order[2], order[0]};
  EXPECT_EQ(Captions(Doc->Layer(0)), moved);
  EXPECT_EQ(Captions(Doc->Layer(1)), moved);
  EXPECT_EQ(list->count(), 3);
  Doc->Document().Undo();
  EXPECT_EQ(Captions(Doc->Layer(0)), order);
  EXPECT_EQ(Captions(Doc->Layer(1)), order);

  // A row dropped on the Delete button deletes the selected transformations.
  SelectRows({0});
  auto* remove = Form->findChild<QToolButton*>(QStringLiteral("MapDeleteButton"));
  ASSERT_TRUE(remove);
  const int deleting = Steps();
  EXPECT_TRUE(DropOn(remove, remove->rect().center(), *rowDrag(list, 0)));
  Settle();
  EXPECT_EQ(Steps(), deleting + 1);
  EXPECT_EQ(Captions(Doc->Layer(1)), (std::vector<std::string>{order[1], order[2]}));
}

TEST_F(LayerToolForm, EntriesDroppedFromTheBrowserAreAddedToEveryLayerAsOneStep) {
  Form->SetActiveTab(ltMapping);
  Select({0, 2});
  QListWidget* list = Form->TransformList();
  auto browseDrag = [&](const std::string& source, const QStringList& names) {
    auto* object = new TAdvDragObject;
    object->setProperty("browseSource", QString::fromStdString(source));
    object->setProperty("browseNames", names);
    object->setProperty("browseEntries", true);
    return std::unique_ptr<TAdvDragObject>(object);
  };
  // Formula entries are not transformations.
  const auto formulas = browseDrag(Doc->Folder() / "More.zfm", {"Square"});
  TAdvDragMimeData formulaData(formulas.get());
  EXPECT_FALSE(DropOn(list->viewport(), QPoint(10, 10), formulaData));
  const struct {
    QStringList Names;
    const char* Caption;
  } cases[] = {{{"Mirror"}, "Add Transformation"}, {{"Shift", "Scale"}, "Add Transformations"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Caption);
    for (int layer : {0, 1, 2}) {
      TTransformList& transforms = Doc->Layer(layer).GetMapping().Transforms();
      while (transforms.Count() > 0) transforms.Delete(0);
    }
    Settle();
    const auto drag = browseDrag(Doc->Folder() / "Moves.zxf", c.Names);
    TAdvDragMimeData data(drag.get());
    const int before = Steps();
    EXPECT_TRUE(DropOn(list->viewport(), QPoint(10, 10), data));
    Settle();
    EXPECT_EQ(Steps(), before + 1);
    EXPECT_EQ(Caption(), c.Caption);
    for (int layer : {0, 2}) {
      std::vector<std::string> entries;
      TTransformList& transforms = Doc->Layer(layer).GetMapping().Transforms();
      for (int i = 0; i < transforms.Count(); ++i) entries.push_back(transforms.Items(i)->EntryName());
      std::vector<std::string> expected;
      for (const QString& name : c.Names) expected.push_back(name.toStdString());
      EXPECT_EQ(entries, expected) << layer;
    }
    EXPECT_EQ(Doc->Layer(1).GetMapping().Transforms().Count(), 0);
  }
}

// The Mapping tab's Add button menu and the list's pop-up, as the user reads them ("-" a divider); the
// Add menu's presets follow its first item.
TEST_F(LayerToolForm, TheMappingMenusShowTheirCaptionsInOrder) {
  Form->SetActiveTab(ltMapping);
  Select({0});
  const auto texts = [](QMenu* menu) {
    QStringList items;
    for (QAction* action : menu->actions())
      if (action->isVisible()) items << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return items;
  };
  auto* add = Form->findChild<QMenu*>(QStringLiteral("MapAddMenu"));
  auto* list = Form->findChild<QMenu*>(QStringLiteral("MapListMenu"));
  ASSERT_TRUE(add && list);
  EXPECT_EQ(texts(add).value(0), QStringLiteral("&Add Transformation"));
  EXPECT_EQ(texts(list), (QStringList{"&Add Transformation", "&Browse...", "&Delete", "&Enabled", "Re&name", "-",
                                      "Move &Up", "Move D&own", "-", "&Copy", "&Paste", "-", "&Reload", "&Edit"}));
}

TEST_F(LayerToolForm, TheListMenuCopiesAndPastesTransformations) {
  AddTransforms(0, {"Scale"});
  Form->SetActiveTab(ltMapping);
  Select({0});
  auto* menu = Form->findChild<QMenu*>(QStringLiteral("MapListMenu"));
  ASSERT_TRUE(menu);
  auto item = [&](const char* name) { return menu->findChild<QAction*>(QString::fromLatin1(name)); };
  ASSERT_TRUE(item("CopyItem") && item("PasteItem") && item("ReloadItem") && item("EditItem"));
  ClipboardManager().Clear();
  Settle();
  EXPECT_TRUE(item("CopyItem")->isEnabled());
  EXPECT_FALSE(item("PasteItem")->isEnabled()) << "Paste with nothing to paste";
  EXPECT_TRUE(item("ReloadItem")->isEnabled()) << "a transformation of a file reloads";
  item("CopyItem")->trigger();
  EXPECT_EQ(ClipboardManager().Kind(), ckTransformation);
  Select({2});
  ASSERT_TRUE(item("PasteItem")->isEnabled());
  const int before = Steps();
  item("PasteItem")->trigger();
  Settle();
  EXPECT_EQ(Steps(), before + 1);
  EXPECT_EQ(Caption(), "Paste Transformation");
  ASSERT_EQ(Doc->Layer(2).GetMapping().Transforms().Count(), 1);
  EXPECT_EQ(Doc->Layer(2).GetMapping().Transforms().Items(0)->EntryName(), "Scale");
}

// The place the editor was asked to open: file, 0-based line and column.
struct TEditorPlace {
  std::string File;
  int Line = -1, Column = -1;
};

void RecordEditorPlace(TEditorPlace& place) {
  Hooks().GoToEditorPosition.Install([&place](const std::string& file, int32_t line, int32_t column) {
    place = {file, line, column};
  });
}

// Clicks the button at the start of the row, as the user does.
void ClickRowButton(QListWidget* list, int row) {
  const QRect rect = list->visualItemRect(list->item(row));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(rect.left() + 8, rect.center().y()));
}

TEST_F(LayerToolForm, ARowsCheckButtonSwitchesItsTransformationInEveryLayerAsOneStep) {
  for (int layer : {0, 1}) AddTransforms(layer, {"Shift", "Mirror"});
  Form->SetActiveTab(ltMapping);
  Select({0, 1});
  ASSERT_EQ(Form->TransformRows().Count(), 2);
  QListWidget* list = Form->TransformList();
  const std::vector<TTransform*> row = Form->TransformRows().Row(0);
  for (TTransform* t : row) ASSERT_TRUE(t->IsEnabled());
  EXPECT_EQ(list->item(0)->data(Qt::UserRole + 1).toInt(), 0) << "a checked button";
  const bool selected = list->item(1)->isSelected();
  const int before = Steps();
  ClickRowButton(list, 0);
  Settle();
  EXPECT_EQ(Steps(), before + 1);
  for (TTransform* t : Form->TransformRows().Row(0)) EXPECT_FALSE(t->IsEnabled());
  for (TTransform* t : Form->TransformRows().Row(1)) EXPECT_TRUE(t->IsEnabled()) << "only the clicked row";
  EXPECT_EQ(list->item(0)->data(Qt::UserRole + 1).toInt(), 1) << "an unchecked button, the row greyed";
  EXPECT_EQ(list->item(1)->isSelected(), selected) << "the button leaves the selection alone";
  Doc->Document().Undo();
  Settle();
  for (TTransform* t : Form->TransformRows().Row(0)) EXPECT_TRUE(t->IsEnabled());
  EXPECT_EQ(list->item(0)->data(Qt::UserRole + 1).toInt(), 0);
}

TEST_F(LayerToolForm, ErrorButtonsOpenTheEditorAtTheErrorsPlace) {
  // The error stands on line 3 (0-based 2), well inside the entry, after the entry's header.
  test::WriteFile(Doc->Folder() / "Broken.zxf", "Bent {\ntransform:\n  #pixel = #pixel + @@@ 1\n}\n");
  test::WriteFile(Doc->Folder() / "Broken.zfm",
                  "Bad {\ninit:\n  z = 0\nloop:\n  z = z * z + #pixel +* 2\nbailout:\n  |z| <= 4\n}\n");
  TEditorPlace place;
  RecordEditorPlace(place);

  // A transformation row: its button is the error button.
  Doc->Layer(0).GetMapping().AddTransformEntry(Doc->Folder() / "Broken.zxf", "Bent");
  Form->SetActiveTab(ltMapping);
  Select({0});
  ASSERT_EQ(Form->TransformRows().Count(), 1);
  TTransform* bent = Form->TransformRows().Row(0).front();
  ASSERT_TRUE(bent->HasError());
  EXPECT_EQ(Form->TransformList()->item(0)->data(Qt::UserRole + 1).toInt(), 2) << "an error button";
  const int before = Steps();
  ClickRowButton(Form->TransformList(), 0);
  EXPECT_EQ(Steps(), before) << "no change to the document";
  EXPECT_EQ(place.File, bent->ErrorFile());
  EXPECT_EQ(place.Line, 2);
  EXPECT_EQ(place.Column, bent->ErrorPosition().Column);
  EXPECT_GT(place.Column, 0);

  // The header's error button of the Formula tab.
  place = {};
  AnswerBrowse(Doc->Folder() / "Broken.zfm", "Bad");
  Form->SetActiveTab(ltFormula);
  Select({0});
  Form->Browse();
  Settle();
  auto* error = Form->findChild<QToolButton*>(QStringLiteral("FormErrorButton"));
  ASSERT_TRUE(error);
  ASSERT_TRUE(Doc->Layer(0).GetFormula().HasError());
  EXPECT_FALSE(error->isHidden());
  error->click();
  EXPECT_EQ(place.File, Doc->Layer(0).GetFormula().ErrorFile());
  EXPECT_EQ(place.Line, 4);
  EXPECT_EQ(place.Column, Doc->Layer(0).GetFormula().ErrorPosition().Column);
}

// The window's own key, under the program's settings.
std::string LayerKey() { return ConfigManager().GetRootKey() + TConfigManager::GetFormKey("TLayerToolForm"); }

TEST_F(LayerToolForm, ThePageAndTheListsHeightAreKeptBetweenSessions) {
  const auto listHeight = [this] {
    Form->SetActiveTab(ltMapping);
    Settle();
    return Form->findChild<QSplitter*>(QStringLiteral("MapSplitter"))->sizes().value(0);
  };
  const int start = listHeight();
  ASSERT_GE(start, 82) << "the list's minimum";
  test::DragSplitterHandle(*Form->findChild<QSplitter*>(QStringLiteral("MapSplitter")), 131 - start);
  ASSERT_EQ(listHeight(), 131) << "the drag did not move the divider";
  Form->SetActiveTab(ltInside);
  Doc.reset();
  TSettingsStore& store = TSettingsStore::Default();
  EXPECT_EQ(store.ReadInteger(LayerKey(), "ActivePage"), std::optional<int32_t>(ltInside));
  EXPECT_EQ(store.ReadInteger(LayerKey(), "MappingListHeight"), std::optional<int32_t>(131));

  // The next start shows them; a stored height below the list's minimum is not taken.
  for (const auto& [page, height, shown] :
       {std::tuple{ltInside, -1, 131}, std::tuple{ltOutside, 150, 150}, std::tuple{ltMapping, 20, 82}}) {
    if (height >= 0) {
      store.WriteInteger(LayerKey(), "ActivePage", page);
      store.WriteInteger(LayerKey(), "MappingListHeight", height);
    }
    OpenDocument();
    ASSERT_TRUE(Form);
    Settle();
    EXPECT_EQ(Form->ActiveTab(), page);
    EXPECT_EQ(listHeight(), shown) << "stored " << height;
    Doc.reset();
  }
  OpenDocument();
}

TEST_F(LayerToolForm, TheMoreMenusItemsCarryTheHintsOfTheirTab) {
  const struct {
    int Tab;
    const char* Prefix;
    const char* Copy;
    const char* Paste;
    const char* Reset;
    const char* Help;
  } cases[] = {
      {ltMapping, "Map", "Copies the selected transformation to the Clipboard.",
       "Pastes the transformation on the Clipboard into the list of transformations.",
       "Resets the parameters of the selected transformation to the default values.",
       "Shows help on the selected transformation."},
      {ltFormula, "Form", "Copies the settings on this tab to the Clipboard.",
       "Pastes the settings on the Clipboard into this tab.",
       "Resets the parameters of the fractal formula to the default values.", "Shows help on the fractal formula."},
      {ltInside, "In", "Copies the settings on this tab to the Clipboard.",
       "Pastes the settings on the Clipboard into this tab.",
       "Resets the parameters of the coloring algorithm to the default values.",
       "Shows help on the coloring algorithm."},
      {ltOutside, "Out", "Copies the settings on this tab to the Clipboard.",
       "Pastes the settings on the Clipboard into this tab.",
       "Resets the parameters of the coloring algorithm to the default values.",
       "Shows help on the coloring algorithm."},
  };
  for (const auto& c : cases) {
    auto* menu = Form->findChild<QMenu*>(QString::fromLatin1(c.Prefix) + QStringLiteral("MoreMenu"));
    ASSERT_TRUE(menu) << c.Prefix;
    auto hint = [&](const char* name) {
      for (QAction* action : menu->actions())
        if (action->objectName() == QLatin1String(name)) return action->statusTip().toStdString();
      return std::string("(no item)");
    };
    EXPECT_EQ(hint("CopyItem"), c.Copy) << c.Prefix;
    EXPECT_EQ(hint("PasteItem"), c.Paste) << c.Prefix;
    EXPECT_EQ(hint("ResetItem"), c.Reset) << c.Prefix;
    EXPECT_EQ(hint("HelpItem"), c.Help) << c.Prefix;
  }
}

// The items a menu shows when it pops up, by name; "-" for a divider.
QStringList ShownItems(QMenu& menu, QPoint at) {
  menu.popup(at);
  QStringList shown;
  for (QAction* action : menu.actions())
    if (action->isVisible()) shown << (action->isSeparator() ? QStringLiteral("-") : action->objectName());
  menu.hide();
  return shown;
}

// The Mapping list's panel is as high as the user drags it: Reload and Edit stand in its column of
// buttons only while it is high enough for them, More sits below the last one shown, and the More menu
// offers the ones that do not show (with Help, which only this menu offers). The other tabs have those
// buttons in their headers at any height.
TEST_F(LayerToolForm, TheMappingListsHeightDecidesWhetherReloadAndEditAreButtonsOrMoreMenuItems) {
  AddTransforms(0, {"Scale"});
  Form->resize(320, 640);
  Form->SetActiveTab(ltMapping);
  Select({0});
  const QStringList common = {QStringLiteral("CopyItem"), QStringLiteral("PasteItem"), QStringLiteral("-"),
                              QStringLiteral("ResetItem")};
  const QStringList help = {QStringLiteral("-"), QStringLiteral("HelpItem")};
  auto* splitter = Form->findChild<QSplitter*>(QStringLiteral("MapSplitter"));
  auto* panel = Form->findChild<QWidget*>(QStringLiteral("MapListPanel"));
  auto button = [&](const char* name) { return Form->findChild<QToolButton*>(QString::fromLatin1(name)); };
  ASSERT_TRUE(splitter && panel && button("MapReloadButton") && button("MapEditButton") && button("MapMenuButton"));
  const int unit = ScaleForDpi(26), margin = ScaleForDpi(4);
  const struct {
    int Height;
    bool Reload, Edit;
    QStringList Shown;
  } cases[] = {
      {ScaleForDpi(82), false, false,
       QStringList{QStringLiteral("ReloadItem"), QStringLiteral("EditItem"), QStringLiteral("-")} + common + help},
      {ScaleForDpi(108) - 1, false, false,
       QStringList{QStringLiteral("ReloadItem"), QStringLiteral("EditItem"), QStringLiteral("-")} + common + help},
      {ScaleForDpi(108), true, false, QStringList{QStringLiteral("EditItem"), QStringLiteral("-")} + common + help},
      {ScaleForDpi(134) - 1, true, false, QStringList{QStringLiteral("EditItem"), QStringLiteral("-")} + common + help},
      {ScaleForDpi(134), true, true, common + help},
      {ScaleForDpi(200), true, true, common + help},
      {ScaleForDpi(82), false, false,
       QStringList{QStringLiteral("ReloadItem"), QStringLiteral("EditItem"), QStringLiteral("-")} + common + help},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Height);
    test::DragSplitterHandle(*splitter, c.Height - panel->height());
    Settle();
    ASSERT_EQ(panel->height(), c.Height) << "the drag did not give the list's panel its height";
    EXPECT_EQ(button("MapReloadButton")->isVisible(), c.Reload);
    EXPECT_EQ(button("MapEditButton")->isVisible(), c.Edit);
    // Add, Delete, the shown ones and More, one below the other, inside the panel right of the list.
    std::vector<QToolButton*> column = {button("MapAddButton"), button("MapDeleteButton")};
    if (c.Reload) column.push_back(button("MapReloadButton"));
    if (c.Edit) column.push_back(button("MapEditButton"));
    column.push_back(button("MapMenuButton"));
    for (size_t i = 0; i < column.size(); ++i) {
      EXPECT_TRUE(column[i]->isVisible()) << column[i]->objectName().toStdString();
      EXPECT_EQ(column[i]->parentWidget(), panel) << column[i]->objectName().toStdString();
      EXPECT_EQ(column[i]->y(), margin + static_cast<int>(i) * unit) << column[i]->objectName().toStdString();
      EXPECT_LE(column[i]->geometry().bottom(), panel->height()) << column[i]->objectName().toStdString();
      EXPECT_GE(column[i]->x(), Form->TransformList()->geometry().right()) << column[i]->objectName().toStdString();
    }
    QToolButton* more = button("MapMenuButton");
    auto* menu = Form->findChild<QMenu*>(QStringLiteral("MapMoreMenu"));
    ASSERT_TRUE(menu);
    EXPECT_EQ(ShownItems(*menu, more->mapToGlobal(QPoint(0, more->height()))), c.Shown);
  }
  // The other tabs' headers hold their Reload, Edit and Help buttons; their menus offer neither.
  for (const auto& [tab, prefix] : {std::pair{ltFormula, "Form"}, std::pair{ltInside, "In"}, std::pair{ltOutside, "Out"}}) {
    Form->SetActiveTab(tab);
    Select({0});
    const QString name = QString::fromLatin1(prefix);
    for (const char* part : {"ReloadButton", "EditButton", "HelpButton", "MenuButton"})
      EXPECT_TRUE(Form->findChild<QToolButton*>(name + QString::fromLatin1(part))->isVisible()) << prefix << part;
    auto* more = Form->findChild<QToolButton*>(name + QStringLiteral("MenuButton"));
    auto* menu = Form->findChild<QMenu*>(name + QStringLiteral("MoreMenu"));
    ASSERT_TRUE(more && menu) << prefix;
    EXPECT_EQ(ShownItems(*menu, more->mapToGlobal(QPoint(0, more->height()))), common) << prefix;
  }
}

std::string LayerFloatText(IAnimatedObject* value) { return QueryIntf<IFloatValue>(value)->GetText(); }

// The Timeline beside Layer Properties in the same dock bar.
TTimelineToolForm* OpenTimeline(test::TToolsDocument& doc) {
  TToolPanel* panel = doc.Main().DockBar()->FindToolPanel(TTimelineToolForm::staticMetaObject);
  if (!panel) return nullptr;
  panel->Expand();
  QApplication::processEvents();
  auto* timeline = qobject_cast<TTimelineToolForm*>(panel->ToolForm());
  if (timeline) timeline->resize(500, 400);
  return timeline;
}

// The tree item under the parent whose caption starts with the text, expanded.
QTreeWidgetItem* ExpandChild(QTreeWidgetItem* parent, const QString& start) {
  parent->setExpanded(true);
  QApplication::processEvents();
  for (int i = 0; i < parent->childCount(); ++i)
    if (parent->child(i)->text(0).startsWith(start)) return parent->child(i);
  return nullptr;
}

QStringList ChildCaptions(QTreeWidgetItem* item) {
  QStringList captions;
  for (int i = 0; item && i < item->childCount(); ++i) captions << item->child(i)->text(0);
  return captions;
}

// The edit of the Formula tab's Bailout row.
QLineEdit* BailoutEdit(TLayerToolForm& form) {
  for (const auto& row : form.Panel(ltFormula)->Rows())
    if (row->RowClass() == rcFloat && !row->FocusWidgets().empty()) return qobject_cast<QLineEdit*>(row->FocusWidgets().front());
  return nullptr;
}

// A change of the document, made anywhere, reaches both windows that follow it without their being asked.
TEST_F(LayerToolForm, ADocumentChangeReachesLayerPropertiesAndTheTimelineByThemselves) {
  TTimelineToolForm* timeline = OpenTimeline(*Doc);
  ASSERT_TRUE(timeline);
  Form->SetActiveTab(ltFormula);
  Select({0});
  const QString title = QString::fromStdString(Doc->Document().GetTitle());
  TInteractiveFractal& document = Doc->Document();
  const struct {
    const char* Change;
    std::function<void()> Make;
    QString Caption, Bailout, Layer;
  } cases[] = {
      {"a layer renamed", [&] { InsideFractalUpdate(document, "Rename", [&] { Doc->Layer(0).SetCaption("Sky"); }); },
       QStringLiteral("Sky"), QStringLiteral("2"), QStringLiteral("Sky")},
      {"a value set", [&] { InsideFractalUpdate(document, "Bailout", [&] { QueryIntf<IFloatValue>(Doc->Value(0, "bail"))->SetText("7"); }); },
       QStringLiteral("Sky"), QStringLiteral("7"), QStringLiteral("Sky")},
      {"undo", [&] { document.Undo(); }, QStringLiteral("Sky"), QStringLiteral("2"), QStringLiteral("Sky")},
      {"redo", [&] { document.Redo(); }, QStringLiteral("Sky"), QStringLiteral("7"), QStringLiteral("Sky")},
      {"another layer made active", [&] { document.SetActiveLayer(2); }, QStringLiteral("L2"), QStringLiteral("3"),
       QStringLiteral("Sky")},
  };
  for (const auto& c : cases) {
    c.Make();
    Settle();
    EXPECT_EQ(Form->windowTitle(), QStringLiteral("Layer Properties - ") + title + QStringLiteral(", ") + c.Caption) << c.Change;
    ASSERT_TRUE(BailoutEdit(*Form)) << c.Change;
    EXPECT_EQ(BailoutEdit(*Form)->text(), c.Bailout) << c.Change;
    ASSERT_EQ(timeline->Tree()->topLevelItemCount(), 1) << c.Change;
    timeline->Tree()->topLevelItem(0)->setExpanded(true);
    Settle();
    EXPECT_TRUE(ChildCaptions(timeline->Tree()->topLevelItem(0)).contains(c.Layer))
        << c.Change << ": " << ChildCaptions(timeline->Tree()->topLevelItem(0)).join(QStringLiteral(", ")).toStdString();
  }
}

// A typed value changes a value, not the list of parameters: the Timeline keeps its rows, the row
// chosen and what is expanded.
TEST_F(LayerToolForm, AValueTypedWithTheTimelineOpenKeepsTheTimelinesRows) {
  TTimelineToolForm* timeline = OpenTimeline(*Doc);
  ASSERT_TRUE(timeline);
  Form->SetActiveTab(ltFormula);
  Select({0});
  ASSERT_EQ(timeline->Tree()->topLevelItemCount(), 1);
  QTreeWidgetItem* layer = ExpandChild(timeline->Tree()->topLevelItem(0), QStringLiteral("L0"));
  ASSERT_TRUE(layer);
  QTreeWidgetItem* formula = ExpandChild(layer, QStringLiteral("Formula"));
  ASSERT_TRUE(formula);
  QTreeWidgetItem* frame = ExpandChild(formula, QStringLiteral("Frame"));
  ASSERT_TRUE(frame);
  frame->setExpanded(true);
  QTreeWidgetItem* bailout = ExpandChild(formula, QStringLiteral("Bailout"));
  ASSERT_TRUE(bailout);
  timeline->Tree()->setCurrentItem(bailout);
  Settle();
  const int rows = timeline->View()->RowCount();
  const int focus = timeline->View()->FocusRow();
  ASSERT_GT(rows, 10);
  ASSERT_GE(focus, 0);
  const TTimelineNode* node = timeline->View()->GetRow(focus);

  QLineEdit* edit = BailoutEdit(*Form);
  ASSERT_TRUE(edit);
  Type(edit, "9");
  ASSERT_EQ(LayerFloatText(Doc->Value(0, "bail")), "9") << "the value was not typed";

  EXPECT_EQ(timeline->View()->RowCount(), rows);
  EXPECT_EQ(timeline->View()->FocusRow(), focus) << "the row chosen moved";
  EXPECT_EQ(timeline->View()->GetRow(focus), node) << "the row was made anew";
  QTreeWidgetItem* current = timeline->Tree()->currentItem();
  ASSERT_TRUE(current);
  EXPECT_EQ(current->text(0), QStringLiteral("Bailout"));
  ASSERT_TRUE(current->parent());
  EXPECT_TRUE(current->parent()->isExpanded());
  QTreeWidgetItem* shownFrame = ExpandChild(current->parent(), QStringLiteral("Frame"));
  ASSERT_TRUE(shownFrame);
  EXPECT_TRUE(shownFrame->isExpanded()) << "the class parameter's rows were folded";
}

// An edit made in the window comes back to it once. The first edit of a document also changes the
// fractal window's state (its title, whether it can switch), which the window does not show.
TEST_F(LayerToolForm, AnEditMadeInTheWindowIsReadBackOnce) {
  const struct {
    const char* Edit;
    std::function<void()> Make;
  } cases[] = {
      {"a value typed", [&] { Type(Form->findChild<QWidget*>(QStringLiteral("MaxIterCombo")), "777"); }},
      {"a formula chosen",
       [&] {
         AnswerBrowse(Doc->Folder() / "More.zfm", "Square");
         Form->Browse();
       }},
      {"parameters reset", [&] { Form->ResetParameters(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Edit);
    // Each edit is the first of its document.
    Doc.reset();
    OpenDocument();
    Form->SetActiveTab(ltFormula);
    Settle();
    const int steps = Steps();
    const int refreshes = Form->Refreshes();
    c.Make();
    Settle();
    ASSERT_EQ(Steps(), steps + 1) << "no edit was made";
    EXPECT_EQ(Form->Refreshes() - refreshes, 1);
  }
}

// What the desktop is asked to open (a help page in the user's browser).
class TOpenedUrls : public QObject {
  Q_OBJECT
public:
  TOpenedUrls() {
    for (const char* scheme : {"file", "http", "https"}) QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "Open");
  }
  ~TOpenedUrls() override {
    for (const char* scheme : {"file", "http", "https"}) QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
  }
  std::vector<QUrl> Urls;
public slots:
  void Open(const QUrl& url) { Urls.push_back(url); }
};

// Help, by the header's button of the Formula tab and by Ctrl+Alt+F1 on the Mapping tab, opens the page
// the entry names beside its file, at its topic.
TEST_F(LayerToolForm, HelpOpensTheHelpPageTheEntryNames) {
  test::WriteFile(Doc->Folder() / "Helped.zfm",
                  "Helped {\ninit:\n  z = 0\nloop:\n  z = z * z + #pixel\nbailout:\n  |z| <= 4\ndefault:\n"
                  "  helpfile = \"helped.html\"\n  helptopic = \"use\"\n}\n");
  test::WriteFile(Doc->Folder() / "Turns.zxf",
                  "Turn {\ntransform:\n  #pixel = #pixel * (0, 1)\ndefault:\n  helpfile = \"turns.html\"\n}\n");
  test::WriteFile(Doc->Folder() / "helped.html", "<html></html>");
  test::WriteFile(Doc->Folder() / "turns.html", "<html></html>");
  const auto page = [this](const char* name) { return QUrl::fromLocalFile(QString::fromStdString(Doc->Folder() / name)); };
  TOpenedUrls opened;
  Select({0});
  Form->SetActiveTab(ltFormula);
  AnswerBrowse(Doc->Folder() / "Helped.zfm", "Helped");
  Form->Browse();
  Settle();
  auto* button = Form->findChild<QToolButton*>(QStringLiteral("FormHelpButton"));
  ASSERT_TRUE(button->isEnabled()) << "the formula names a help page";
  QTest::mouseClick(button, Qt::LeftButton);
  Settle();
  ASSERT_EQ(opened.Urls.size(), 1u) << "the Help button opened nothing";
  EXPECT_EQ(opened.Urls[0].toString(QUrl::RemoveFragment), page("helped.html").toString());
  EXPECT_EQ(opened.Urls[0].fragment(), QStringLiteral("use"));

  Doc->Layer(0).GetMapping().AddTransformEntry(Doc->Folder() / "Turns.zxf", "Turn");
  Form->SetActiveTab(ltMapping);
  Settle();
  Form->activateWindow();
  Form->TransformList()->setFocus();
  QTest::keyClick(Form->TransformList(), Qt::Key_F1, Qt::ControlModifier | Qt::AltModifier);
  Settle();
  ASSERT_EQ(opened.Urls.size(), 2u) << "Ctrl+Alt+F1 opened nothing";
  EXPECT_EQ(opened.Urls[1], page("turns.html"));
}

TEST_F(LayerToolForm, WithoutAFractalWindowTheTitleIsEmptyAndCommandsDoNothing) {
  FractalManager().SetActive(nullptr);
  Settle();
  Form->SetActiveTab(ltFormula);
  Settle();
  EXPECT_EQ(Form->windowTitle(), QStringLiteral("Layer Properties"));
  EXPECT_EQ(Title("Form"), QString());
  bool asked = false;
  Hooks().BrowseForEntry.Install([&](TFileTypeIndex, std::string&, std::string&, const std::string&, const std::string&) {
    asked = true;
    return false;
  });
  Form->Browse();
  Form->Reload();
  Form->ResetParameters();
  Form->AddTransformation();
  EXPECT_FALSE(asked);
}

// In animate mode a parameter row shows the value at the frame chosen, whichever way it was chosen.
TEST_F(LayerToolForm, AParameterRowFollowsTheFrameHoweverItIsChosen) {
  TAnimationController& animation = Doc->Document().GetAnimationController();
  animation.SetFrameCount(20);
  animation.SetAnimationMode(true);
  Form->SetActiveTab(ltFormula);
  Select({0});
  // Keys at frames 1 and 20, typed as a user types them.
  for (const auto& [frame, text] : {std::pair{1, "4"}, std::pair{20, "40"}}) {
    animation.SetCurrentFrame(frame);
    Settle();
    ASSERT_TRUE(BailoutEdit(*Form));
    Type(BailoutEdit(*Form), text);
  }
  IAnimatedObject* bail = Doc->Value(0, "bail");
  ASSERT_EQ(bail->GetKeyCount(), 2);
  BailoutEdit(*Form)->clearFocus();
  QWidget* bar = Doc->Main().AnimationFrame();
  auto* frameBox = bar->findChild<QLineEdit*>(QStringLiteral("FrameEdit"));
  ASSERT_TRUE(frameBox);
  auto click = [bar](const char* button) {
    auto* found = bar->findChild<TAdvSpeedButton*>(QString::fromLatin1(button));
    ASSERT_TRUE(found) << button;
    found->Click();
  };
  auto typeFrame = [&](const char* frame) {
    Type(frameBox, frame);
    frameBox->clearFocus();
  };
  const struct {
    const char* Way;
    std::function<void()> Move;
    int Frame;
  } moves[] = {
      {"the frame box", [&] { typeFrame("10"); }, 10},
      {"Previous Key", [&] { click("PreviousKeyButton"); }, 1},
      {"the frame box again", [&] { typeFrame("10"); }, 10},
      {"Next Key", [&] { click("NextKeyButton"); }, 20},
      {"Previous Frame", [&] { Doc->Form->CommandSet().Action("Animation.PreviousFrame")->trigger(); }, 19},
      {"Rewind", [&] { Doc->Form->CommandSet().Action("Animation.Rewind")->trigger(); }, 1},
  };
  for (const auto& m : moves) {
    SCOPED_TRACE(m.Way);
    m.Move();
    Settle();
    ASSERT_EQ(animation.GetCurrentFrame(), m.Frame);
    ASSERT_TRUE(BailoutEdit(*Form));
    EXPECT_EQ(BailoutEdit(*Form)->text().toStdString(), QueryIntf<IFloatValue>(bail)->GetText());
  }
}

// A value typed into a parameter row whose input delay has not yet run out goes to the window it was
// typed for when the user turns to another fractal window meanwhile, however the user turns.
TEST_F(LayerToolForm, AValueTypedJustBeforeTurningToAnotherWindowReachesItsOwnWindow) {
  // Long enough never to run out while the test runs.
  ConfigManager().General->ToolInputDelay = 600000;
  ConfigManager().NotifyChanged();
  TFractalForm* first = Doc->Form;
  // The same parameter set from another file: the entry opened again would ask whether to revert.
  std::filesystem::copy_file(Doc->Folder() / "Set.zpr", Doc->Folder() / "Copy.zpr");
  TFractalForm* second = OpenParameterEntry(Doc->Folder() / "Copy.zpr", "Set");
  ASSERT_TRUE(second);
  QMdiArea& area = *Doc->Main().ClientArea();
  Settle();
  auto bail = [](TFractalForm& form) {
    return QueryIntf<IFloatValue>(form.Document().GetActiveEngine()->GetFormula().Params().Find("bail", nsParameters)->Value())
        ->GetText();
  };
  const std::string secondBail = bail(*second);
  QMenu* windowMenu = Doc->Main().MainMenus()[2];
  const struct {
    const char* Way;
    std::function<void()> Turn;
    const char* Typed;
  } ways[] = {
      {"a click into the other window",
       [&] { QTest::mouseClick(second->Display(), Qt::LeftButton, Qt::NoModifier, {5, 5}); }, "7.5"},
      {"Ctrl+Tab", [&] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier); }, "8.5"},
      {"the Window menu",
       [&] {
         QMetaObject::invokeMethod(windowMenu, "aboutToShow");
         for (QAction* item : windowMenu->actions())
           if (CommandIdOf(item) == "Window.List" && !item->isChecked()) return item->trigger();
         FAIL() << "no other window listed";
       },
       "9.5"},
  };
  for (const auto& w : ways) {
    SCOPED_TRACE(w.Way);
    area.setActiveSubWindow(first->Window());
    Settle();
    ASSERT_EQ(FractalManager().Active(), first);
    Form->SetActiveTab(ltFormula);
    Settle();
    QLineEdit* box = BailoutEdit(*Form);
    ASSERT_TRUE(box);
    box->setFocus();
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(box, QString::fromLatin1(w.Typed));
    ASSERT_NE(bail(*first), w.Typed) << "sent before the delay ran out";
    w.Turn();
    Settle();
    ASSERT_EQ(FractalManager().Active(), second);
    EXPECT_EQ(bail(*first), w.Typed);
    EXPECT_EQ(bail(*second), secondBail);
  }
}

// A value typed into a parameter row whose input delay has not yet run out goes to the layer it was typed
// for when the user turns to another layer, or to another tab, meanwhile.
TEST_F(LayerToolForm, AValueTypedJustBeforeTurningToAnotherLayerOrTabReachesItsOwnLayer) {
  ConfigManager().General->ToolInputDelay = 600000;
  ConfigManager().NotifyChanged();
  auto bail = [this](int layer) { return QueryIntf<IFloatValue>(Doc->Value(layer, "bail"))->GetText(); };
  const struct {
    const char* Way;
    std::function<void()> Turn;
    const char* Typed;
  } ways[] = {
      {"another layer", [&] { Select({1}); }, "7.5"},
      {"another tab", [&] { Form->SetActiveTab(ltInside); }, "8.5"},
  };
  for (const auto& w : ways) {
    SCOPED_TRACE(w.Way);
    Select({0});
    Form->SetActiveTab(ltFormula);
    Settle();
    const std::string other = bail(1);
    QLineEdit* box = BailoutEdit(*Form);
    ASSERT_TRUE(box);
    box->setFocus();
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(box, QString::fromLatin1(w.Typed));
    ASSERT_NE(bail(0), w.Typed) << "sent before the delay ran out";
    w.Turn();
    Settle();
    EXPECT_EQ(bail(0), w.Typed);
    EXPECT_EQ(bail(1), other);
  }
}

// Notes each active fractal window the manager names in its notices, when it differs from the one before.
struct TActiveTurns : TObject {
  std::vector<IFractalWindow*> Turns;
  IFractalWindow* Last = FractalManager().Active();
  TActiveTurns() { FractalManager().Subscribe(0xFF, MakeMethod<&TActiveTurns::Heard>(this)); }
  ~TActiveTurns() override { FractalManager().Unsubscribe(MakeMethod<&TActiveTurns::Heard>(this)); }
  void Heard(const TFractalNotice&) {
    if (FractalManager().Active() != Last) Turns.push_back(Last = FractalManager().Active());
  }
};

// With two fractal windows open, the main window coming back after another window of the program had the
// focus (a floating tool window) leaves the active fractal window as it was: Layer Properties shows it all
// along, and a pick started there from the floating window goes on to the click that ends it.
TEST_F(LayerToolForm, TheMainWindowComingBackLeavesTheActiveFractalWindowAndItsPick) {
  TFractalForm* first = Doc->Form;
  std::filesystem::copy_file(Doc->Folder() / "Set.zpr", Doc->Folder() / "Copy.zpr");
  TFractalForm* second = OpenParameterEntry(Doc->Folder() / "Copy.zpr", "Set");
  ASSERT_TRUE(second);
  QWidget& main = Doc->Main();
  main.show();
  main.activateWindow();
  Doc->Main().ClientArea()->setActiveSubWindow(first->Window());
  QTRY_VERIFY(main.isActiveWindow());
  Settle();
  ASSERT_EQ(FractalManager().Active(), first);
  Form->SetActiveTab(ltFormula);
  Settle();
  QLineEdit* box = BailoutEdit(*Form);
  ASSERT_TRUE(box);
  box->setFocus();
  QTest::keyClick(box, Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
  ASSERT_TRUE(Eyedropper().IsActive()) << "Ctrl+Shift+E started no pick";
  TActiveTurns turns;
  QWidget floating(nullptr, Qt::Tool);
  floating.resize(100, 100);
  floating.show();
  floating.activateWindow();
  QTRY_VERIFY(floating.isActiveWindow());
  main.activateWindow();
  QTRY_VERIFY(main.isActiveWindow());
  Settle();
  EXPECT_TRUE(turns.Turns.empty()) << "the active fractal window changed " << turns.Turns.size() << " times, first to "
                                   << (turns.Turns.front() == second ? "the other window" : "another");
  EXPECT_EQ(FractalManager().Active(), first);
  EXPECT_TRUE(Eyedropper().IsActive()) << "the pick ended when the main window came back";
}

}  // namespace
}  // namespace zv

#include "LayerToolFormTest.moc"

// Presets in the tool windows' menus: the presets dialog's Add Current takes the active layer's
// values under a distinct name; the Layer Properties More menus and the Fractal Properties Add menus
// list the presets and apply one as a single undo step named after its item; "Define..." opens the
// dialog of the menu's kind.
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <QToolButton>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <functional>

#include "document/FracParReaders.h"
#include "engine/FracMapping.h"
#include "engine/FracTransforms.h"
#include "framework/GenFileTypes.h"
#include "framework/controls/AdvBars.h"
#include "framework/controls/AdvToolPanel.h"
#include "framework/controls/Commands.h"
#include "tests/ui/tools/ToolsTestSupport.h"
#include "ui/tools/SelectorColorDialog.h"
#include "ui/tools/FractalToolForm.h"
#include "ui/tools/LayerToolForm.h"
#include "ui/tools/PresetMenus.h"
#include "ui/tools/ToolWindowsInstall.h"

namespace zv {

using enum TFileTypeIndex;

namespace {

// Drives the preset menus and the presets dialog over a document of three layers, with the system
// folder pointed at a temporary one so that preset files are written and read there. The fixture
// opens both tool windows and puts a small transformation file beside the document. A typical test
// picks layers, stores the active layer's values through the dialog, announces the menu so that it
// lists the file's presets, and triggers the item. Results are read from the layers' values, the
// history index and the caption of the current step, and often once more after an undo.
constexpr const char* PresetTransformations =
    "Shift {\ntransform:\n  #pixel = #pixel + @offset\ndefault:\n  title = \"Shift\"\n"
    "  complex param offset\n  endparam\n}\n";

// The document owns the main window with its dock bar, so Layers and Fractal are borrowed pointers
// that are good only while Doc lives. TearDown drops the document first and gives the system
// folder back afterwards.
class PresetMenus : public ::testing::Test {
protected:
  void SetUp() override {
    test::EnsureApplication();
    InstallToolWindows();
    Doc = std::make_unique<test::TToolsDocument>();
    ASSERT_NE(Doc->Form, nullptr);
    // The folder setting belongs to the whole process, so the old value is kept for TearDown; a
    // test that left it changed would redirect the tests after it.
    FSavedSystem = ConfigManager().Folder->GetFolder(fkSystem);
    ConfigManager().Folder->SetFolder(fkSystem, FSystem.Path());
    test::WriteFile(Doc->Folder() / "Moves.zxf", PresetTransformations);
    for (const QMetaObject* type : {&TLayerToolForm::staticMetaObject, &TFractalToolForm::staticMetaObject}) {
      TToolPanel* panel = Doc->Main().DockBar()->FindToolPanel(*type);
      ASSERT_TRUE(panel);
      panel->Expand();
    }
    // Both forms are fetched after their panels were expanded. qobject_cast gives null for a form
    // of another class, which the check below turns into a failed setup.
    Layers = qobject_cast<TLayerToolForm*>(Doc->Main().DockBar()->FindToolPanel(TLayerToolForm::staticMetaObject)->ToolForm());
    Fractal = qobject_cast<TFractalToolForm*>(
        Doc->Main().DockBar()->FindToolPanel(TFractalToolForm::staticMetaObject)->ToolForm());
    ASSERT_TRUE(Layers && Fractal);
  }
  void TearDown() override {
    Doc.reset();
    ConfigManager().Folder->SetFolder(fkSystem, FSavedSystem);
  }
  // Selects exactly the given layers and makes the first of them the active one: Select({2, 1})
  // leaves 1 and 2 selected with 2 active. The list must not be empty, as its first element is
  // read. Both windows are then brought up to date by hand.
  void Select(std::initializer_list<int> layers) {
    for (int i = 0; i < Doc->LayerCount(); ++i) Doc->Layer(i).SetSelected(false);
    for (int i : layers) Doc->Layer(i).SetSelected(true);
    Doc->Document().SetActiveLayer(*layers.begin());
    Layers->UpdateForm();
    Fractal->Refresh();
  }
  // Adds the active layer's values as a preset of the kind and names it, as a user does in the dialog.
  void AddCurrent(TFileTypeIndex kind, const char* caption) {
    TPresetsForm form(kind);
    form.show();
    // The count before the addition is also the row the new preset gets, since it is appended; the
    // caption is checked at that row further down.
    const int count = form.List()->count();
    form.AddCurrent();
    ASSERT_EQ(form.List()->count(), count + 1);
    // The rename editor is the widget laid over the current row, so this also requires the new
    // preset to have become the current one.
    auto* editor = qobject_cast<QLineEdit*>(form.List()->indexWidget(form.List()->currentIndex()));
    ASSERT_NE(editor, nullptr) << "the new preset is being renamed";
    editor->setText(QString::fromLatin1(caption));
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();
    ASSERT_TRUE(form.isVisible()) << "Enter ends the rename, not the dialog";
    EXPECT_EQ(form.List()->item(count)->text(), QString::fromLatin1(caption));
    // Accepting writes the preset file, which is where the menus take their items from afterwards.
    form.accept();
  }
  // The menu as it pops up, and its preset item of that caption: an item of the kind's list.
  QAction* Item(QMenu& menu, TFileTypeIndex kind, const QString& caption) {
    // The menu is never really popped up, so the signal is sent by hand to bring its preset items
    // up to date with the file. An item counts only if its command id belongs to the kind too; the
    // same caption under another kind gives null.
    emit menu.aboutToShow();
    for (QAction* action : menu.actions())
      if (CommandIdOf(action) == PresetItemsId(kind) && action->text() == caption) return action;
    return nullptr;
  }
  // Hidden actions are left out and a visible separator reads "-", so the list is what a user
  // would see. With no preset file the hidden separator of the section therefore does not appear.
  QStringList Texts(QMenu& menu) {
    emit menu.aboutToShow();
    QStringList texts;
    for (QAction* action : menu.actions())
      if (action->isVisible()) texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
  }
  // What the modal dialog the work shows says (read from it); the dialog is then closed.
  QString CloseNextModal(const std::function<void()>& work, const std::function<QString(QDialog&)>& read) {
    QString text;
    // The work blocks inside the dialog's own event loop, so nothing after it could reach the
    // dialog. The timer is started beforehand and looks every 10 ms, from within that loop, for a
    // modal dialog.
    auto* timer = new QTimer(qApp);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, &text, read] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (!dialog) return;
      // Stopped before the dialog is rejected, so that the timer does not go on to act on a dialog
      // opened later. The text is read while the dialog is still open.
      timer->stop();
      timer->deleteLater();
      text = read(*dialog);
      dialog->reject();
    });
    timer->start();
    work();
    return text;
  }
  // The parameter's value as text, so the tests compare with "2" or "3" and not with a number.
  std::string Bail(int layer) { return QueryIntf<IFloatValue>(Doc->Value(layer, "bail"))->GetText(); }
  std::string Caption() { return Doc->Document().GetCurrentCaption(); }
  // Only differences matter: an index one higher than before means that a single undo step was
  // added.
  int Steps() { return Doc->Document().GetHistoryIndex(); }

  std::unique_ptr<test::TToolsDocument> Doc;
  test::TempFolder FSystem;
  std::string FSavedSystem;
  TLayerToolForm* Layers = nullptr;
  TFractalToolForm* Fractal = nullptr;
};

// The preset comes from layer 0, whose bail is 2, and is applied to layers 2 and 1. Layer 2 starts
// at 3, so its change to 2 shows that the preset arrived, and its return to 3 that the undo
// worked.
TEST_F(PresetMenus, AFormulaPresetFromTheBrowseMenuIsOneStepOnEveryTargetLayer) {
  QMenu& menu = *Layers->PresetMenu(ltFormula);
  // The formula and colouring tabs hang their presets in the Browse button's menu, the Mapping tab in its Add button's.
  const auto* browse = Layers->findChild<QToolButton*>(QStringLiteral("FormBrowseButton"));
  ASSERT_TRUE(browse);
  EXPECT_EQ(browse->menu(), &menu);
  const auto* add = Layers->findChild<QToolButton*>(QStringLiteral("MapAddButton"));
  ASSERT_TRUE(add);
  EXPECT_EQ(add->menu(), Layers->PresetMenu(ltMapping));
  EXPECT_EQ(Texts(menu), QStringList({"&Browse...", "-", "D&efine..."})) << "no preset file yet";
  Select({0});
  AddCurrent(ftFormulaPreset, "Bail & Two");
  const std::string text = test::ReadFile(FSystem / "Fractal Formula Presets.zps");
  // The entry name keeps neither the blanks nor the "&" of the caption: "Bail & Two" is stored as
  // BailTwo, with the full caption inside the entry. Searching backwards from position 0 can match
  // only at the start of the file.
  EXPECT_EQ(text.rfind("BailTwo {", 0), 0u) << text;
  EXPECT_NE(text.find("caption=\"Bail & Two\""), std::string::npos) << text;
  Select({2, 1});
  const int before = Steps();
  EXPECT_EQ(Bail(2), "3");
  // In an action's text a single "&" marks the shortcut letter, so the caption's own is doubled.
  // The status tip and the step's caption are plain text and keep it single.
  QAction* item = Item(menu, ftFormulaPreset, QStringLiteral("Select Bail && Two"));
  ASSERT_NE(item, nullptr) << Texts(menu).join(QLatin1Char('|')).toStdString();
  EXPECT_EQ(item->statusTip(), QStringLiteral("Selects the fractal formula preset 'Bail & Two'."));
  item->trigger();
  EXPECT_EQ(Bail(2), "2");
  EXPECT_EQ(Bail(1), "2");
  EXPECT_EQ(Steps(), before + 1);
  EXPECT_EQ(Caption(), "Select Bail & Two");
  // The Edit menu names the step as it reads: its "&" marks no letter there.
  Doc->Form->UpdateCommands();
  EXPECT_EQ(Doc->Form->CommandSet().Action("Edit.Undo")->text(), QStringLiteral("&Undo Select Bail && Two"));
  Doc->Document().Undo();
  EXPECT_EQ(Bail(2), "3");
  Doc->Form->UpdateCommands();
  EXPECT_EQ(Doc->Form->CommandSet().Action("Edit.Redo")->text(), QStringLiteral("&Redo Select Bail && Two"));
  // Each tab's menu lists its own kind only.
  EXPECT_EQ(Item(*Layers->PresetMenu(ltInside), ftInsideColoringPreset, QStringLiteral("Select Bail && Two")), nullptr);
}

TEST_F(PresetMenus, ATransformationPresetAddsATransformationToEachLayer) {
  // Layer 0 gets its transformation directly, so that the preset has something to take. The
  // history index is read later, which keeps this out of the count of steps.
  Doc->Layer(0).GetMapping().AddTransformEntry(Doc->Folder() / "Moves.zxf", "Shift");
  Select({0});
  AddCurrent(ftTransformationPreset, "Nudge");
  Select({1, 2});
  const int before = Steps();
  QAction* item = Item(*Layers->PresetMenu(ltMapping), ftTransformationPreset, QStringLiteral("Add Nudge"));
  ASSERT_NE(item, nullptr);
  item->trigger();
  EXPECT_EQ(Steps(), before + 1) << "one step, not one per layer or per transformation";
  EXPECT_EQ(Caption(), "Add Nudge");
  // Layers 1 and 2 start without transformations, so one entry each means the preset was added
  // exactly once, and the undo has to bring both back to zero.
  for (int layer : {1, 2}) {
    TTransformList& transforms = Doc->Layer(layer).GetMapping().Transforms();
    ASSERT_EQ(transforms.Count(), 1) << layer;
    EXPECT_EQ(transforms.Items(0)->EntryName(), "Shift");
  }
  Doc->Document().Undo();
  EXPECT_EQ(Doc->Layer(1).GetMapping().Transforms().Count(), 0);
  EXPECT_EQ(Doc->Layer(2).GetMapping().Transforms().Count(), 0);
}

TEST_F(PresetMenus, ALayerPresetFromTheAddMenusInsertsALayer) {
  Select({1});
  AddCurrent(ftLayerPreset, "Copy of L1");
  ASSERT_NE(Fractal->AddMenu(), nullptr);
  // The submenu is found by its object name among the layer menu's children; renaming that object
  // would break this lookup.
  QMenu* submenu = Fractal->LayerMenu()->findChild<QMenu*>(QStringLiteral("AddSubmenu"));
  ASSERT_NE(submenu, nullptr);
  EXPECT_NE(Item(*submenu, ftLayerPreset, QStringLiteral("Add Copy of L1")), nullptr) << "the layer menu's Add submenu lists it too";
  // The preset section lies between two separators and is followed by Define; the fixed commands
  // above it stay as they are.
  EXPECT_EQ(Texts(*Fractal->AddMenu()),
            QStringList({"&Duplicate", "Duplicate as &Mask", "New &Group", "-", "Add Copy of L1", "-", "D&efine..."}));
  const int before = Steps();
  Item(*Fractal->AddMenu(), ftLayerPreset, QStringLiteral("Add Copy of L1"))->trigger();
  EXPECT_EQ(Doc->LayerCount(), 4);
  EXPECT_EQ(Steps(), before + 1);
  EXPECT_EQ(Caption(), "Add Copy of L1");
  Doc->Document().Undo();
  EXPECT_EQ(Doc->LayerCount(), 3);
}

// Two presets taken from one layer get distinct names; Add Current needs an active window.
TEST_F(PresetMenus, AddCurrentNamesDistinctlyAndNeedsAWindow) {
  Select({0});
  // The dialog is neither shown nor accepted here: the test looks at the list it holds in memory.
  TPresetsForm form(ftInsideColoringPreset);
  form.AddCurrent();
  form.AddCurrent();
  ASSERT_EQ(form.Presets().Count(), 2);
  EXPECT_NE(form.Presets().At(0).Name, form.Presets().At(1).Name);
  // The first preset keeps the plain name and the second gets "2" appended, while the captions
  // stay equal, since only entry names have to differ.
  EXPECT_EQ(form.Presets().At(1).Name, form.Presets().At(0).Name + "2");
  EXPECT_EQ(form.Presets().Caption(0), form.Presets().Caption(1));
  FractalManager().SetActive(nullptr);
  form.AddCurrent();
  EXPECT_EQ(form.Presets().Count(), 2);
}

// A preset naming a formula that is nowhere is refused with an error box; the layer keeps its formula.
TEST_F(PresetMenus, APresetOfAMissingFormulaShowsAnErrorAndChangesNothing) {
  // Written by hand because Add Current can take only values a layer has. The bail of 9 differs
  // from the layer's 2, so even a partly applied preset would be noticed.
  test::WriteFile(FSystem / "Fractal Formula Presets.zps",
                  "Gone {\nformula:\n  caption=\"Gone\" filename=\"Missing.zfm\" entry=\"Nowhere\" p_bail=9\n}\n");
  Select({0});
  const int before = Steps();
  // The Missing Formula question is cancelled, as the user cancels it.
  TLoadDialogs cancel;
  ILoadDialogs* saved = InstallLoadDialogs(&cancel);
  QAction* item = Item(*Layers->PresetMenu(ltFormula), ftFormulaPreset, QStringLiteral("Select Gone"));
  ASSERT_NE(item, nullptr);
  const QString error = CloseNextModal([&] { item->trigger(); }, [](QDialog& box) {
    // A dialog other than a message box yields an empty text, which fails the check for an error
    // below.
    return qobject_cast<QMessageBox*>(&box) ? static_cast<QMessageBox&>(box).text() : QString();
  });
  // The earlier dialogs are installed again while the local object that replaced them still
  // exists.
  InstallLoadDialogs(saved);
  EXPECT_FALSE(error.isEmpty()) << "no error box";
  EXPECT_EQ(Doc->Layer(0).GetFormula().EntryName(), "Knobs");
  EXPECT_EQ(Bail(0), "2");
  EXPECT_EQ(Steps(), before);
}

// A row dropped onto another moves its preset to that row's place; OK saves that order.
TEST_F(PresetMenus, ADraggedRowMovesItsPreset) {
  test::WriteFile(FSystem / "Layer Presets.zps", "A {\nlayer:\n  caption=\"One\"\n}\nB {\nlayer:\n  caption=\"Two\"\n}\n"
                                                 "C {\nlayer:\n  caption=\"Three\"\n}\n");
  TPresetsForm form(ftLayerPreset);
  form.show();
  // The second argument is the row the preset ends up in: One, Two, Three becomes Two, Three, One.
  form.MoveRow(0, 2);
  QApplication::processEvents();
  ASSERT_EQ(form.Presets().Count(), 3);
  EXPECT_EQ(form.Presets().Caption(0), "Two");
  EXPECT_EQ(form.Presets().Caption(2), "One");
  EXPECT_EQ(form.List()->item(2)->text(), QStringLiteral("One"));
  EXPECT_EQ(form.List()->currentRow(), 2);
  form.accept();
  // The saved file is read into a fresh list, so the order is checked on disk and not in the
  // dialog. The joined entry names "BCA" stand for that order.
  TPresetList saved;
  saved.Load(FSystem / "Layer Presets.zps");
  EXPECT_EQ(saved.At(0).Name + saved.At(1).Name + saved.At(2).Name, "BCA");
}

TEST_F(PresetMenus, DefineOpensTheDialogOfTheMenusKind) {
  const struct {
    QMenu* Menu;
    TFileTypeIndex Kind;
    const char* Title;
  } cases[] = {
      {Fractal->AddMenu(), ftLayerPreset, "Edit Layer Presets"},
      {Layers->PresetMenu(ltOutside), ftOutsideColoringPreset, "Edit Outside Coloring Algorithm Presets"},
  };
  for (const auto& c : cases) {
    emit c.Menu->aboutToShow();
    QAction* define = nullptr;
    // The loop runs to the end and keeps the last match; the check below then requires this to be
    // the menu's final action.
    for (QAction* action : c.Menu->actions())
      if (CommandIdOf(action) == DefinePresetsId(c.Kind)) define = action;
    ASSERT_NE(define, nullptr) << c.Title;
    EXPECT_EQ(define, c.Menu->actions().last()) << "the section ends in Define";
    const QString title = CloseNextModal([&] { define->trigger(); }, [](QDialog& dialog) { return dialog.windowTitle(); });
    EXPECT_EQ(title, QString::fromLatin1(c.Title));
  }
}

}  // namespace
}  // namespace zv

/*
 * Checks the list of recent documents, its menu items and the functions that open a file or an
 * entry through the program's hooks. AddDocument() or AddUntitled() puts an item at the front,
 * RestorePlacement() ties a window to it and applies any stored place, and DetachDocument() writes
 * the window's place and flags back; the placement tests depend on that order. The fixture empties
 * the opener hooks and the tests install lambdas that record calls, so no real window opens.
 */
#include "ui/base/FileHistory.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

#include "framework/GenSetup.h"
#include "tests/ui/main/MainTestSupport.h"
#include "ui/base/DocumentForm.h"
#include "ui/base/Hooks.h"

namespace zv {
namespace {

// A document whose window is a plain widget, placed as a document window places itself.
class TPlacedDocument : public IDocument {
public:
  std::string DocumentName() const override { return "Placed"; }
  std::string DocumentFileName() const override { return {}; }
  bool DocumentModified() const override { return false; }
  bool Save() override { return true; }
  bool SaveAs() override { return true; }
  bool SaveCopy() override { return true; }
  bool GetNormalPlace(TDocumentPlace& place) const override {
    const QRect rect = Window.geometry();
    // Right and bottom are sums because QRect::right() is left + width - 1. A window at 30, 40 of
    // size 300 by 200 gives 30, 40, 330, 240.
    place = {rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height()};
    return true;
  }
  void SetPlace(const TDocumentPlace& place, bool keepSize) override {
    // Keeping the size uses only the corner. Otherwise the subtraction reverses GetNormalPlace():
    // 330 - 30 gives the width 300 again.
    if (keepSize)
      Window.move(place.Left, place.Top);
    else
      Window.setGeometry(place.Left, place.Top, place.Right - place.Left, place.Bottom - place.Top);
  }
  QWidget Window;
};

class FileHistoryTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The tests create widgets and menus, which need the application object first.
    test::EnsureApplication();
  }
  void TearDown() override {
    // The setting is shared by the whole program and one test sets it to 0. Restoring it here
    // works even if that test stops at a failed assertion.
    ConfigManager().General->FileHistorySize = 9;
  }

  // The shown history items of a menu built like a File menu.
  static std::vector<std::string> ShownItems(QMenu& menu) {
    std::vector<std::string> shown;
    for (QAction* action : menu.actions())
      if (action->objectName().startsWith(QLatin1String("HistoryItem")) && action->isVisible())
        shown.push_back(action->text().toStdString());
    return shown;
  }
  // The object names mark the items: ShownItems() looks for the HistoryItem prefix. The separator
  // is added first, so tests reach it as menu.actions().front().
  static void AddHistoryItems(QMenu& menu) {
    menu.addSeparator()->setObjectName(QStringLiteral("HistorySeparator"));
    for (int n = 1; n <= 9; ++n) menu.addAction(QString())->setObjectName(QStringLiteral("HistoryItem%1").arg(n));
  }

  // No window opens anything until a test installs its recorder; each leaves the program's openers as
  // it found them.
  using TFileOpener = void(const std::string&);
  using TEntryOpener = void(const std::string&, const std::string&);
  // Must stay above the scoped hooks, whose initialisers use it, since members are initialised in
  // the order of declaration.
  TModuleHooks& FHooks = Hooks();
  TScopedModuleHook<TFileOpener> FFractal{FHooks.OpenFractalFile, nullptr}, FBrowse{FHooks.BrowseToFile, nullptr},
      FMap{FHooks.OpenMapPalette, nullptr}, FJob{FHooks.RestoreRenderJob, nullptr}, FText{FHooks.OpenTextDocument, nullptr};
  TScopedModuleHook<TEntryOpener> FParameters{FHooks.OpenParameterEntry, nullptr},
      FGradients{FHooks.OpenGradientEntry, nullptr};
};

TEST_F(FileHistoryTest, HoldsAtMost32ItemsAndDropsTheOldest) {
  TFileHistoryManager history;
  // The newest goes to the front, so index i holds document 33 - i: index 31 holds 2, and document
  // 1 has dropped out.
  for (int n = 1; n <= 33; ++n) history.AddDocument("/f/" + std::to_string(n) + ".zfr", "");
  ASSERT_EQ(history.Count(), 32);
  EXPECT_EQ(history.Item(0).FileName, "/f/33.zfr");
  EXPECT_EQ(history.Item(31).FileName, "/f/2.zfr") << "the first document left the list";
}

TEST_F(FileHistoryTest, ReopeningMovesToTheFrontWithoutADuplicate) {
  TFileHistoryManager history;
  history.AddDocument("/f/a.zpr", "Spiral");
  history.AddDocument("/f/b.zfr", "");
  history.AddDocument("/f/a.zpr", "SPIRAL");  // entry names ignore case
  ASSERT_EQ(history.Count(), 2);
  EXPECT_EQ(history.Item(0).FileName, "/f/a.zpr");
  // The existing item moved to the front and kept its first spelling; the reopening did not
  // replace it.
  EXPECT_EQ(history.Item(0).Entry, "Spiral");
  // File names compare exactly, as the file system does: another spelling is another file.
  history.AddDocument("/f/B.zfr", "");
  EXPECT_EQ(history.Count(), 3);
}

TEST_F(FileHistoryTest, UntitledItemsPlaceWindowsButNeverShowAndGoWithTheirWindow) {
  TFileHistoryManager history;
  history.AddDocument("/f/a.zfr", "");
  history.AddUntitled();
  history.AddUntitled();
  EXPECT_EQ(history.Count(), 3) << "an untitled request never matches another";
  TPlacedDocument document;
  // Ties the document to the front item, the untitled one added last.
  history.RestorePlacement(document);
  QMenu menu;
  AddHistoryItems(menu);
  history.FillMenu(&menu);
  EXPECT_EQ(ShownItems(menu).size(), 1u);
  // Removes only the untitled item that had this window. The other was never tied to one and
  // stays, so 3 items become 2.
  history.DetachDocument(document, -1);
  EXPECT_EQ(history.Count(), 2);
}

TEST_F(FileHistoryTest, AWindowLeavesItsPlaceAndTheNextOpeningTakesIt) {
  TFileHistoryManager history;
  history.AddDocument("/f/a.zfr", "");
  TPlacedDocument first;
  first.Window.setGeometry(30, 40, 300, 200);
  history.RestorePlacement(first);
  // Stores the window's place and the flags 5 in its item, for the next opening of the same file.
  history.DetachDocument(first, 5);
  EXPECT_EQ(history.Item(0).Left, 30);
  // The top 40 plus the height 200.
  EXPECT_EQ(history.Item(0).Bottom, 240);
  EXPECT_EQ(history.Item(0).Flags, 5);
  EXPECT_EQ(history.GetFlags(), -1) << "a detached front item no longer waits";

  history.AddDocument("/f/a.zfr", "");
  // Adding the file again makes its item wait for a window, so the stored flags can be read before
  // the window exists.
  EXPECT_EQ(history.GetFlags(), 5);
  TPlacedDocument second;
  second.Window.setGeometry(0, 0, 100, 100);
  history.RestorePlacement(second);
  // The stored place replaced the 100 by 100 geometry the window had.
  EXPECT_EQ(second.Window.geometry(), QRect(30, 40, 300, 200));

  // With KeepSize the next window only moves.
  history.DetachDocument(second, -1);
  history.AddDocument("/f/a.zfr", "");
  // Called between AddDocument() and RestorePlacement(), so it applies to the window about to be
  // placed: the corner 30, 40 comes from the item, the size 120 by 90 stays its own.
  history.KeepSize();
  TPlacedDocument third;
  third.Window.setGeometry(0, 0, 120, 90);
  history.RestorePlacement(third);
  EXPECT_EQ(third.Window.geometry(), QRect(30, 40, 120, 90));
}

TEST_F(FileHistoryTest, SavingUnderANewNameMovesTheWindowToItsItem) {
  TFileHistoryManager history;
  history.AddUntitled();
  TPlacedDocument document;
  history.RestorePlacement(document);
  // Ties the window to an item for the new name. The untitled item then has no window and no file
  // to reopen, so it goes and the count stays 1.
  history.DocumentSaved(document, "/f/new.zfr", "", "new");
  ASSERT_EQ(history.Count(), 1) << "the untitled item went with the save";
  EXPECT_EQ(history.Item(0).FileName, "/f/new.zfr");
  EXPECT_EQ(history.Item(0).Document, &document);
}

TEST_F(FileHistoryTest, ADocumentWindowDeletedWithoutClosingLeavesItsItem) {
  class TPlainForm : public TDocumentForm {
  public:
    void Duplicate() override {}
    QWidget* GetToolBar() override { return nullptr; }
  };
  // The form is handed no history object, so this test uses the program's shared manager. That one
  // may already hold items, hence the comparison with the count from before.
  TFileHistoryManager& history = FileHistoryManager();
  const int before = history.Count();
  history.AddUntitled();
  auto* form = new TPlainForm;
  history.RestorePlacement(*form);
  // No close runs here, so the item has to be released by the form's destruction.
  delete form;
  EXPECT_EQ(history.Count(), before) << "the untitled item outlived its window";
}

TEST_F(FileHistoryTest, MenuShowsUpToTheSettingAndNoSeparatorForNone) {
  TFileHistoryManager history;
  history.AddDocument("/f/Gradients.zgr", "Sunset");
  history.AddDocument("/f/one.zfr", "");
  QMenu menu;
  AddHistoryItems(menu);
  history.FillMenu(&menu);
  const auto shown = ShownItems(menu);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0], "&1 /f/one.zfr");
  // An item with an entry shows the entry's name; the file appears only in the status tip.
  EXPECT_EQ(shown[1], "&2 Sunset");
  EXPECT_TRUE(menu.actions().front()->isVisible());
  for (QAction* action : menu.actions()) {
    if (action->text() == QLatin1String("&2 Sunset")) {
      EXPECT_EQ(action->statusTip().toStdString(), "Opens 'Sunset' in '/f/Gradients.zgr'.");
    }
  }

  // The same menu is filled again, so FillMenu() must also hide items it showed before.
  ConfigManager().General->FileHistorySize = 0;
  history.FillMenu(&menu);
  EXPECT_TRUE(ShownItems(menu).empty());
  EXPECT_FALSE(menu.actions().front()->isVisible()) << "the separator hides with the items";
}

TEST_F(FileHistoryTest, ItemsWithEntriesOpenAsParameterSetsOrGradients) {
  std::vector<std::string> opened;
  FHooks.OpenParameterEntry.Install([&](const std::string& f, const std::string& e) { opened.push_back("par " + f + " " + e); });
  FHooks.OpenGradientEntry.Install([&](const std::string& f, const std::string& e) { opened.push_back("grad " + f + " " + e); });
  TFileHistoryManager history;
  history.AddDocument("/f/a.PAR", "One");
  history.AddDocument("/f/b.zpr", "Two");
  history.AddDocument("/f/c.zgr", "Three");
  // The recorders add nothing to the history, so the indexes stay put and the calls come newest
  // first: c, b, a. The upper-case .PAR still counts as a parameter file.
  for (int i = 0; i < 3; ++i) history.OpenItem(i);
  EXPECT_EQ(opened, (std::vector<std::string>{"grad /f/c.zgr Three", "par /f/b.zpr Two", "par /f/a.PAR One"}));
}

// An entry opens by the kind of its file, as the file-type table gives it: a palette or a gradient
// variant is a gradient, a kind without entries of its own too.
TEST_F(FileHistoryTest, AnEntryOpensByItsFilesKind) {
  std::vector<std::string> opened;
  FHooks.OpenParameterEntry.Install([&](const std::string& f, const std::string& e) { opened.push_back("par " + f + " " + e); });
  FHooks.OpenGradientEntry.Install([&](const std::string& f, const std::string& e) { opened.push_back("grad " + f + " " + e); });
  const struct {
    const char* file;
    const char* opens;
  } cases[] = {
      {"/f/a.par", "par"}, {"/f/b.ZPR", "par"}, {"/f/c.zgr", "grad"}, {"/f/d.zal", "grad"},
      {"/f/e.MAP", "grad"}, {"/f/f.zfr", "grad"}, {"/f/g", "grad"},
  };
  // Of these cases only the two parameter files, in either letter case, go to the parameter
  // opener. The rest, even a name without an extension, go to the gradient opener.
  for (const auto& item : cases) {
    opened.clear();
    OpenDocumentEntry(item.file, "E");
    EXPECT_EQ(opened, (std::vector<std::string>{std::string(item.opens) + " " + item.file + " E"})) << item.file;
  }
}

// A browser window keeps its place under an item without a file: its menu item opens a browser
// window, and an item without a file that nothing can open is never offered.
TEST_F(FileHistoryTest, ABrowserItemOpensABrowserWindowAndNothingUnopenableIsOffered) {
  int browsers = 0;
  // The fixture does not cover this hook, so the test scopes it itself.
  TScopedModuleHook<void()> browser{FHooks.NewBrowserWindow, [&] { ++browsers; }};
  std::vector<std::string> opened;
  FHooks.OpenGradientEntry.Install([&](const std::string& f, const std::string& e) { opened.push_back(f + " " + e); });
  TFileHistoryManager history;
  // Has neither a file nor the browser entry's name. It stays in the list, at index 2 after the
  // later additions, but the menu leaves it out.
  history.AddDocument("", "Stray");
  history.AddDocument("/f/one.zfr", "");
  history.AddDocument("", "Browser:BrowseForm");
  QMenu menu;
  AddHistoryItems(menu);
  history.FillMenu(&menu);
  EXPECT_EQ(ShownItems(menu), (std::vector<std::string>{"&1 Browser:BrowseForm", "&2 /f/one.zfr"}));
  history.OpenItem(0);
  EXPECT_EQ(browsers, 1);
  // Opened directly, past the menu, the stray item must still reach no opener.
  history.OpenItem(2);
  // The message is evaluated only on failure, when opened has a first element.
  EXPECT_TRUE(opened.empty()) << opened.front();
}

TEST_F(FileHistoryTest, StoredListComesBack) {
  {
    TFileHistoryManager history;
    history.AddDocument("/f/a.zfr", "");
    history.AddDocument("/f/b.zpr", "Spiral");
    // Applies to the front item, here the parameter set added last.
    history.SetTitle("Spiral Title");
    history.Save();
  }
  // A second manager, created after the first is gone, so what it holds can only come from Load().
  TFileHistoryManager loaded;
  loaded.Load();
  ASSERT_EQ(loaded.Count(), 2);
  EXPECT_EQ(loaded.Item(0).Entry, "Spiral");
  EXPECT_EQ(loaded.Item(0).Title, "Spiral Title");
  EXPECT_EQ(loaded.Item(1).FileName, "/f/a.zfr");
  // No window was ever detached from this item, so it has no flags, which -1 stands for.
  EXPECT_EQ(loaded.Item(1).Flags, -1);
}

TEST_F(FileHistoryTest, FilesOpenByTheirTypeOrAsText) {
  std::vector<std::string> opened;
  // The inner lambda copies how, a parameter that ends when record returns, and refers to opened,
  // which lives as long as the test body.
  auto record = [&](const char* how) { return [&opened, how](const std::string& file) { opened.push_back(std::string(how) + " " + file); }; };
  FHooks.OpenFractalFile.Install(record("fractal"));
  FHooks.BrowseToFile.Install(record("browse"));
  FHooks.OpenMapPalette.Install(record("map"));
  FHooks.RestoreRenderJob.Install(record("job"));
  FHooks.OpenTextDocument.Install(record("text"));
  // Without an entry name, files of parameter sets and gradients are browsed instead of opened.
  // Types with no window of their own, and a name without an extension, go to the text opener.
  for (const char* file : {"a.zfr", "b.ZPR", "c.par", "d.zgr", "e.zal", "f.map", "g.zrj", "h.ufm", "i.zcl", "j"})
    OpenDocumentFile(file);
  EXPECT_EQ(opened, (std::vector<std::string>{"fractal a.zfr", "browse b.ZPR", "browse c.par", "browse d.zgr",
                                              "browse e.zal", "map f.map", "job g.zrj", "text h.ufm", "text i.zcl",
                                              "text j"}));
}

TEST_F(FileHistoryTest, AKindWithoutItsWindowSaysSo) {
  try {
    // The fixture emptied this hook and the test installs nothing, so the call has to throw
    // instead of silently doing nothing.
    OpenDocumentFile("/f/a.zfr");
    ADD_FAILURE() << "opened a fractal file without a fractal window";
  } catch (const ENotAvailable& error) {
    EXPECT_STREQ(error.what(), "Internal error: \"Opening fractal files\" is not installed in this program");
  }
}

}  // namespace
}  // namespace zv

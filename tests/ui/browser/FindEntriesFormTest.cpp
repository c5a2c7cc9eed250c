// The Find Entries dialog offscreen, as a user meets it: its status bar, its columns at their own
// widths, Enter in a criterion after a search, its smallest size, and the type it keeps when a browser
// without a filter opens it again.
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>

#include "foundation/Serializers.h"
#include "tests/ui/browser/BrowseTestSupport.h"
#include "ui/browser/BrowseEditCommands.h"
#include "ui/browser/FindEntriesForm.h"

namespace zv {

using enum TFileTypeIndex;

namespace {

using namespace browsetest;

QLineEdit* Box(QWidget& find, const char* name) { return find.findChild<QLineEdit*>(QLatin1String(name)); }

TFindEntriesForm* ShownFindDialog() {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* form = qobject_cast<TFindEntriesForm*>(widget); form && form->isVisible()) return form;
  return nullptr;
}

// A status bar along the bottom: the count found in a panel of 180 pixels, what the search does in the
// panel after it, which takes the rest of the width. A count longer than the panel widens it, so that it
// shows whole in the desktop's font.
TEST_F(BrowseFixture, FindEntriesShowsTheCountAndTheSearchInItsStatusBar) {
  // Twelve colourings from textbook mathematics, each a constant index.
  std::string colorings;
  for (int i = 0; i < 12; ++i)
    colorings += "Flat" + std::to_string(i) + " {\nfinal:\n  #index = " + std::to_string(i) + " / 12\n}\n\n";
  test::WriteFile(folder / "Formulas/Flat.zcl", colorings);
  const struct {
    TFileTypeIndex type;
    const char* title;
    const char* count;
  } cases[] = {
      // Mandel and Julia in each of the three files.
      {ftFormula, "set", " 6 formula(s) found"},
      {ftColoring, "", " 12 coloring algorithm(s) found"},
  };
  for (const auto& c : cases) {
    TFindEntriesForm find(nullptr);
    find.SetSearchType(Type(c.type));
    find.SetLocation(folder / "Formulas");
    find.resize(600, 500);
    find.show();
    Box(find, "TitleInput")->setText(QString::fromLatin1(c.title));
    find.FindNow();
    QApplication::processEvents();
    auto* bar = find.findChild<QStatusBar*>();
    ASSERT_NE(bar, nullptr) << "no status bar";
    std::vector<QLabel*> panels;
    for (QLabel* label : bar->findChildren<QLabel*>())
      if (label->isVisible()) panels.push_back(label);
    std::sort(panels.begin(), panels.end(), [](QLabel* a, QLabel* b) { return a->x() < b->x(); });
    ASSERT_EQ(panels.size(), 2u);
    EXPECT_EQ(panels[0]->text().toStdString(), c.count);
    EXPECT_EQ(panels[1]->text().toStdString(), " Finished");
    // The count shows whole, in 180 pixels when they hold it.
    const int needed = panels[0]->sizeHint().width();
    EXPECT_GE(panels[0]->width(), needed) << c.count << " is cut";
    EXPECT_EQ(panels[0]->width(), std::max(180, needed)) << c.count;
    EXPECT_GT(panels[1]->width(), 250);
    EXPECT_EQ(bar->geometry().bottom(), find.rect().bottom());
  }
}

// Each layout's columns at the widths it gives them; the last keeps its own width however wide the
// dialog is.
TEST_F(BrowseFixture, FindEntriesColumnsKeepTheirWidthsTheLastOneToo) {
  const struct {
    bool browser;
    TFileTypeIndex type;
    std::vector<int> widths;
  } layouts[] = {{true, ftParameter, {160, 80, 200, 80, 80, 200}},
                 {true, ftGradient, {160, 80, 200, 200}},
                 {true, ftClassLibrary, {160, 80, 200, 200}},
                 {false, ftFormula, {160, 80, 200}}};
  for (const auto& layout : layouts) {
    // Widths a user left in the settings would stand in place of the layout's own: these are its own.
    {
      TSerializerRef writer = ConfigManager().OpenFormWriter("FindEntriesForm");
      const int own[] = {160, 80, 200, 80, 80, 200};
      for (int column = 0; column < 6; ++column) {
        (*writer).SerializeIntegerValue("BrowserColumn" + std::to_string(column), own[column], -1);
        (*writer).SerializeIntegerValue("EditorColumn" + std::to_string(column), own[column], -1);
      }
      (*writer).Flush();
    }
    TFindEntriesForm find(nullptr);
    find.SetBrowserMode(layout.browser);
    find.SetSearchType(Type(layout.type));
    find.resize(1400, 500);
    find.show();
    QApplication::processEvents();
    std::vector<int> widths;
    for (int column = 0; column < find.Results()->columnCount(); ++column)
      widths.push_back(find.Results()->header()->sectionSize(column));
    EXPECT_EQ(widths, layout.widths) << Type(layout.type)->GetName() << (layout.browser ? "" : " in the editor");
  }
}

// Enter in a criterion searches; afterwards the criterion has the keyboard again, so Enter searches
// again where it once pressed Close, the only button left enabled while the search ran.
TEST_F(BrowseFixture, FindEntriesEnterAfterASearchSearchesAgain) {
  QPointer<TFindEntriesForm> find = new TFindEntriesForm(nullptr);
  find->SetSearchType(Type(ftFormula));
  find->SetLocation(folder / "Formulas");
  find->show();
  QApplication::setActiveWindow(find);
  QLineEdit* title = Box(*find, "TitleInput");
  title->setFocus();
  QTest::keyClicks(title, QStringLiteral("julia"));
  for (int search = 1; search <= 2; ++search) {
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    QTest::keyClick(focused, Qt::Key_Return);
    ASSERT_FALSE(find.isNull());
    EXPECT_TRUE(find->isVisible()) << "Enter " << search << " closed the dialog";
    EXPECT_EQ(find->Results()->topLevelItemCount(), 3) << "Enter " << search;
    EXPECT_EQ(QApplication::focusWidget(), title) << "after search " << search;
  }
  delete find.data();
}

// However small the user makes it, the criteria boxes keep their height in the desktop's font, and the
// dialog is never smaller than its own minimum of 365 x 336.
TEST_F(BrowseFixture, FindEntriesAtItsSmallestSizeShowsEveryBoxWhole) {
  for (const bool browser : {true, false}) {
    TFindEntriesForm find(nullptr);
    find.SetBrowserMode(browser);
    find.show();
    find.resize(10, 10);
    QApplication::processEvents();
    EXPECT_GE(find.width(), 365);
    EXPECT_GE(find.height(), 336);
    for (QLineEdit* box : find.findChildren<QLineEdit*>()) {
      if (!box->isVisible()) continue;
      EXPECT_GE(box->height(), box->minimumSizeHint().height())
          << box->objectName().toStdString() << (browser ? "" : " in the editor");
    }
    EXPECT_GT(find.Results()->height(), 0);
  }
}

// The caption names what the dialog finds, in the plural; "Class" takes "es" where "Classs" once stood.
TEST_F(BrowseFixture, FindEntriesCaptionNamesWhatItFinds) {
  const struct {
    bool browser;
    TFileTypeIndex type;
    const char* caption;
  } cases[] = {{true, ftParameter, "Find Parameter Sets"},    {true, ftGradient, "Find Gradients"},
               {true, ftColoring, "Find Coloring Algorithms"}, {true, ftClassLibrary, "Find Classes"},
               {false, ftClassLibrary, "Find Formulas"}};
  for (const auto& c : cases) {
    TFindEntriesForm find(nullptr);
    find.SetBrowserMode(c.browser);
    find.SetSearchType(Type(c.type));
    EXPECT_EQ(find.windowTitle().toStdString(), c.caption);
  }
}

// A browser that shows every kind opens the dialog on parameter sets, and on the type the user chose
// there when it opens it again; a browser with a filter sets its own type each time.
TEST_F(BrowseFixture, FindEntriesKeepsTheUsersTypeForABrowserWithoutAFilter) {
  TBrowseForm form(bmWindow, nullptr, folder / "Formulas", {});
  form.show();
  form.EditCommands().ShowFindEntries();
  TFindEntriesForm* find = ShownFindDialog();
  ASSERT_NE(find, nullptr);
  EXPECT_EQ(find->SearchType(), Type(ftParameter));
  auto* types = find->findChild<QComboBox*>(QStringLiteral("TypeBox"));
  ASSERT_NE(types, nullptr);
  EXPECT_TRUE(types->isEnabled());
  types->setCurrentIndex(1);
  emit types->activated(1);
  EXPECT_EQ(find->SearchType(), Type(ftGradient));
  form.EditCommands().ShowFindEntries();
  EXPECT_EQ(find->SearchType(), Type(ftGradient));
  EXPECT_EQ(find->windowTitle().toStdString(), "Find Gradients");
  form.SetFileTypeFilter(Type(ftFormula));
  form.EditCommands().ShowFindEntries();
  EXPECT_EQ(find->SearchType(), Type(ftFormula));
  find->close();
}

}  // namespace
}  // namespace zv

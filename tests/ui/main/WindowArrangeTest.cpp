// The main window's Window menu: the list of open windows, the two tilings and Arrange Icons.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QTest>

#include "foundation/GenUtils.h"
#include "tests/ui/main/MainTestSupport.h"
#include "ui/base/DocumentForm.h"
#include "ui/main/MainForm.h"
#include "ui/main/WindowArrange.h"

namespace zv {
namespace {

// Puts three small documents into a main window and checks the window list, the tilings and the
// row of icons by triggering the menu's own actions and reading the geometry back. SetUp staggers
// the documents and activates the middle one. Tests of the list emit aboutToShow first, while the
// others look a command up by its id. Expected places are computed from the viewport, so they hold
// for whatever space the bars leave.
class TPlainDocument : public TDocumentForm {
public:
  TPlainDocument() {
    setWidget(new QLabel(QStringLiteral("document")));
    setWindowTitle(QString::fromStdString(MakeUniqueCaption("Fractal")));
    FPanel = new QWidget;
  }
  // The panel is made without a parent, so the document deletes it. Had it been given a Qt parent
  // that died first, it would be deleted twice, hence TearDown's order of documents before main
  // window.
  ~TPlainDocument() override { delete FPanel; }
  void Duplicate() override {}
  QWidget* GetToolBar() override { return FPanel; }
  QWidget* FPanel;
};

class WindowArrangeTest : public ::testing::Test {
protected:
  void SetUp() override {
    test::EnsureApplication();
    FMain = std::make_unique<TMainForm>();
    FMain->resize(1000, 700);
    FMain->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(FMain.get()));
    for (int i = 0; i < 3; ++i) {
      auto* form = new TPlainDocument;
      FMain->AddDocument(form);
      form->AfterConstruction();
      form->setGeometry(30 * i, 20 * i, 200, 150);
      form->show();
      FForms.push_back(form);
    }
    // With the middle window active, a check mark that simply went to the first or last window
    // would fail.
    FMain->ClientArea()->setActiveSubWindow(FForms[1]);
    QCoreApplication::processEvents();
  }
  void TearDown() override {
    // Asks the client area instead of FForms, which may still point to a document the test
    // deleted. The list is a copy, so deleting its windows does not disturb the loop.
    for (QMdiSubWindow* form : FMain->ClientArea()->subWindowList()) delete form;
    FMain.reset();
  }

  QMenu* WindowMenu() const { return FMain->MainMenus()[2]; }
  // The Window menu's item of the command.
  QAction* Command(const std::string& id) const {
    for (QAction* action : WindowMenu()->actions())
      if (CommandIdOf(action) == id) return action;
    return nullptr;
  }
  // Document geometry is relative to the viewport too, so the two compare directly.
  QRect Viewport() const { return FMain->ClientArea()->viewport()->rect(); }

  std::unique_ptr<TMainForm> FMain;
  std::vector<TPlainDocument*> FForms;
};

TEST_F(WindowArrangeTest, TheWindowMenuListsTheOpenWindowsAndChoosingOneActivatesIt) {
  QMetaObject::invokeMethod(WindowMenu(), "aboutToShow");
  QStringList listed;
  QAction* checked = nullptr;
  QAction* third = nullptr;
  for (QAction* action : WindowMenu()->actions())
    if (action->objectName() == WindowListItemName() && !action->isSeparator()) {
      listed << action->text();
      if (action->isChecked()) checked = action;
      if (listed.size() == 3) third = action;
    }
  EXPECT_EQ(listed, (QStringList{"&1 Fractal1", "&2 Fractal2", "&3 Fractal3"}));
  ASSERT_NE(checked, nullptr);
  EXPECT_EQ(checked->text(), QStringLiteral("&2 Fractal2")) << "the active window is checked";

  // Minimized first, so that choosing the item has to restore the window as well as activate it.
  FForms[2]->showMinimized();
  third->trigger();
  QCoreApplication::processEvents();
  EXPECT_EQ(FMain->ClientArea()->activeSubWindow(), FForms[2]);
  EXPECT_FALSE(FForms[2]->isMinimized());

  // Opening the menu again lists the windows once, not twice.
  delete FForms[0];
  // Appending without clearing would give 3 + 2 = 5 items here.
  QMetaObject::invokeMethod(WindowMenu(), "aboutToShow");
  int items = 0;
  for (QAction* action : WindowMenu()->actions())
    if (action->objectName() == WindowListItemName() && !action->isSeparator()) ++items;
  EXPECT_EQ(items, 2);
}

TEST_F(WindowArrangeTest, TileHorizontalStacksTheWindowsAndTileVerticalPutsThemSideBySide) {
  const QRect area = Viewport();
  Command("Window.TileHorizontal")->trigger();
  for (int i = 0; i < 3; ++i) {
    const QRect place = FForms[static_cast<size_t>(i)]->geometry();
    EXPECT_EQ(place.left(), area.left()) << i;
    EXPECT_EQ(place.width(), area.width()) << i;
    // Multiplying before dividing spreads the remainder: a height of 500 gives tops at 0, 166 and
    // 333.
    EXPECT_EQ(place.top(), area.top() + area.height() * i / 3) << i;
  }
  Command("Window.TileVertical")->trigger();
  for (int i = 0; i < 3; ++i) {
    const QRect place = FForms[static_cast<size_t>(i)]->geometry();
    EXPECT_EQ(place.top(), area.top()) << i;
    EXPECT_EQ(place.height(), area.height()) << i;
    EXPECT_EQ(place.left(), area.left() + area.width() * i / 3) << i;
  }
}

TEST_F(WindowArrangeTest, ArrangeIconsLinesUpTheMinimizedWindowsAtTheBottomAndLeavesTheOthers) {
  FForms[0]->showMinimized();
  FForms[2]->showMinimized();
  QCoreApplication::processEvents();
  // The first window's icon is put to the right of the third's, so lining them up by their present
  // x would swap them.
  FForms[0]->move(300, 100);
  FForms[2]->move(50, 250);
  const QRect normal = FForms[1]->geometry();
  Command("Window.ArrangeIcons")->trigger();
  const QRect area = Viewport();
  // QRect's bottom is the last row inside, hence the + 1: in a viewport 600 high, an icon 30 high
  // starts at 599 + 1 - 30 = 570.
  EXPECT_EQ(FForms[0]->geometry().topLeft(), QPoint(area.left(), area.bottom() + 1 - FForms[0]->height()));
  EXPECT_EQ(FForms[2]->geometry().topLeft(),
            QPoint(area.left() + FForms[0]->width(), area.bottom() + 1 - FForms[2]->height()));
  EXPECT_EQ(FForms[1]->geometry(), normal) << "a window that is not minimized stays";

  // Tiling leaves the row of icons free.
  Command("Window.TileHorizontal")->trigger();
  // The only window not minimized gets all the space above the icons; in the same example its last
  // row is 569.
  EXPECT_EQ(FForms[1]->geometry().bottom(), area.bottom() - FForms[0]->height());
}

}  // namespace
}  // namespace zv

// The browser's item commands offscreen, as the mouse and the keyboard reach them: a drop lands on the
// item under the mouse in every view style, the pop-up's item commands follow the item under the mouse,
// entries pasted into their own file become copies, and a rename survives a change of the item's looks
// while its name is edited.
#include <QAbstractItemView>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <unistd.h>

#include "foundation/entries/GenFormulaRatings.h"
#include "framework/AdvMessageHook.h"
#include "tests/ui/browser/BrowseTestSupport.h"
#include "ui/browser/BrowseEditCommands.h"
#include "ui/browser/FileOperations.h"

namespace zv {

using enum TFileTypeIndex;

namespace {

using namespace browsetest;

bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

QAbstractItemView* ShownView(TBrowseForm& form) { return static_cast<QAbstractItemView*>(form.ListView()); }

// Where the view shows the list item of that caption, in its viewport; empty when it does not show it.
QRect ItemRect(TBrowseForm& form, const std::string& caption) {
  QAbstractItemView* view = ShownView(form);
  for (int i = 0; i < form.List()->topLevelItemCount(); ++i)
    if (form.List()->topLevelItem(i)->text(0).toStdString() == caption) {
      const QRect rect = view->visualRect(form.List()->model()->index(i, 0));
      return view->viewport()->rect().contains(rect) ? rect : QRect();
    }
  return {};
}

// What the pop-up of a right click at a point of the view shows: its items, "Rating" for the Rating
// submenu.
std::vector<std::string> PopupAt(QAbstractItemView* view, QPoint at) {
  std::vector<std::string> items{"no pop-up"};
  QTimer::singleShot(0, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    items = MenuItems(*menu);
    if (SubMenu(*menu, "Browser.Rating.Recommended")) items.push_back("Rating");
    menu->close();
  });
  // The press selects as Qt's views do; the window system then asks for the context menu.
  QTest::mousePress(view->viewport(), Qt::RightButton, {}, at);
  QContextMenuEvent request(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
  QApplication::sendEvent(view->viewport(), &request);
  QTest::mouseRelease(view->viewport(), Qt::RightButton, {}, at);
  QApplication::processEvents();
  return items;
}

// The pop-up of a right click on the item of that caption.
std::vector<std::string> PopupOn(TBrowseForm& form, const std::string& caption) {
  const QRect rect = ItemRect(form, caption);
  return rect.isEmpty() ? std::vector<std::string>{"no " + caption} : PopupAt(ShownView(form), rect.center());
}

bool Offered(const std::vector<std::string>& items, const char* item) {
  return std::count(items.begin(), items.end(), item) == 1;
}

const Qt::DropActions DragActions = Qt::CopyAction | Qt::MoveAction;

// Drags the data into the view's viewport and over it to the point, as Qt delivers a drag; the action
// the view takes there (and so the cursor shown), IgnoreAction when it refuses the drag.
Qt::DropAction DragOver(QAbstractItemView* view, TAdvDragMimeData& data, QPoint at) {
  QDragEnterEvent enter(at, DragActions, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view->viewport(), &enter);
  QDragMoveEvent move(at, DragActions, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view->viewport(), &move);
  return move.isAccepted() ? move.dropAction() : Qt::IgnoreAction;
}

// Drags the object over the view's viewport to the point and drops it there; the caption of the item
// under the point when it drops, and whether the move scrolled the view (as a move near an edge does).
std::pair<std::string, bool> DropAt(QAbstractItemView* view, TAdvDragObject& object, QPoint at) {
  const int across = view->horizontalScrollBar()->value(), down = view->verticalScrollBar()->value();
  TAdvDragMimeData data(&object);
  DragOver(view, data, at);
  const std::string under = view->indexAt(at).siblingAtColumn(0).data().toString().toStdString();
  const bool scrolled = view->horizontalScrollBar()->value() != across || view->verticalScrollBar()->value() != down;
  QDropEvent drop(QPointF(at), DragActions, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view->viewport(), &drop);
  return {under, scrolled};
}

struct BrowseEditCommandsTest : BrowseFixture {
  TRecordingMessageHook boxes;
};

// A file dropped on a folder goes into that folder and no other: in every view style, with the list
// at its top or scrolled to its end, near the top and the bottom of the folder's place.
TEST_F(BrowseEditCommandsTest, ADropLandsInTheFolderUnderTheMouseInEveryViewStyle) {
  const std::string drops = folder / "Drops", source = folder / "Source";
  ::mkdir(drops.c_str(), 0700);
  ::mkdir(source.c_str(), 0700);
  std::vector<std::string> folders;
  for (int i = 0; i < 120; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "Folder %02d", i);
    folders.push_back(name);
    ::mkdir((drops + "/" + name).c_str(), 0700);
  }
  TBrowseForm form(bmWindow, nullptr, drops, {});
  form.resize(800, 600);
  form.show();
  QApplication::processEvents();
  int dropped = 0, scrolledStyles = 0;
  static const char* const styles[] = {"Thumbnails", "Large Icons", "Small Icons", "List", "Details"};
  for (const int style : {vsThumbnails, vsLargeIcons, vsSmallIcons, vsList, vsDetails}) {
    form.SetViewStyle(style);
    for (const bool scrolled : {false, true}) {
      QAbstractItemView* view = ShownView(form);
      view->doItemsLayout();
      QApplication::processEvents();
      const auto scroll = [&] {
        view->doItemsLayout();
        QApplication::processEvents();
        view->verticalScrollBar()->setValue(scrolled ? view->verticalScrollBar()->maximum() : 0);
        view->horizontalScrollBar()->setValue(scrolled ? view->horizontalScrollBar()->maximum() : 0);
        QApplication::processEvents();
      };
      scroll();
      // The folders the view shows whole: the first, one in the middle and the last.
      std::vector<std::string> shown;
      for (const std::string& name : folders)
        if (!ItemRect(form, name).isEmpty()) shown.push_back(name);
      ASSERT_GE(shown.size(), 3u) << styles[style];
      // The List style arranges every folder in columns side by side: it has nothing to scroll.
      if (scrolled && view->horizontalScrollBar()->maximum() == 0 && view->verticalScrollBar()->maximum() == 0) continue;
      EXPECT_EQ(shown.front() != folders.front(), scrolled) << styles[style] << ": the view scrolled";
      scrolledStyles += scrolled;
      for (const std::string& target : {shown.front(), shown[shown.size() / 2], shown.back()}) {
        for (const bool top : {true, false}) {
          // Where the folder shows now: a drop near an edge before may have scrolled it out of sight.
          const QRect rect = ItemRect(form, target);
          if (!top && rect.isEmpty()) continue;
          ASSERT_FALSE(rect.isEmpty()) << styles[style] << " " << target;
          const QPoint at(rect.center().x(), top ? rect.top() + 1 : rect.bottom() - 1);
          const std::string name = "drop" + std::to_string(++dropped) + ".zpr";
          test::WriteFile(source + "/" + name, Parameters);
          TBrowseDragObject object({source, {name}, ftParameter, false, false});
          const auto [under, moved] = DropAt(view, object, at);
          // Only a move near an edge that scrolled the view puts another folder under the mouse.
          if (!moved) {
            EXPECT_EQ(under, target) << name << " in " << styles[style] << (scrolled ? ", scrolled" : "");
          }
          EXPECT_TRUE(Exists(drops + "/" + under + "/" + name))
              << name << " dropped on '" << under << "' in " << styles[style] << (scrolled ? ", scrolled" : "");
          EXPECT_FALSE(Exists(source + "/" + name)) << name << " was moved";
          QApplication::processEvents();
          // The refresh after the drop may have scrolled: the view shows the same place again.
          scroll();
        }
      }
    }
  }
  EXPECT_GE(scrolledStyles, 4);
  EXPECT_TRUE(boxes.Calls().empty());
}

// The item commands a pop-up offers are those of the item under the mouse, whatever else is selected;
// chosen, each acts on every selected item that takes it.
// A drag over the browser's list takes the action its drop does, and so shows its cursor: a move, or a
// copy from a source whose entries can only be copied (a MAP palette), in every view style.
TEST_F(BrowseEditCommandsTest, ADragOverTheListMovesUnlessItsSourceCanOnlyBeCopied) {
  const std::string palette = folder / "Parameters/Warm.map";
  test::WriteFile(palette, "255 0 0\n0 0 255\n");
  test::WriteFile(folder / "Formulas/Warm.zgr", "Warm {\ngradient:\n  index=0 color=255\n}\n");
  TBrowseForm form(bmWindow, nullptr, folder / "Formulas", {});
  form.resize(800, 600);
  form.show();
  const auto actionOver = [&](const std::string& caption, const TBrowseDragData& dragged) {
    QAbstractItemView* view = ShownView(form);
    view->doItemsLayout();
    QApplication::processEvents();
    TBrowseDragObject object(dragged);
    TAdvDragMimeData data(&object);
    const Qt::DropAction action = DragOver(view, data, ItemRect(form, caption).center());
    QDragLeaveEvent leave;
    QApplication::sendEvent(view->viewport(), &leave);
    return action;
  };
  const TBrowseDragData file{folder / "Parameters", {"set.zpr"}, ftParameter, false, false};
  const TBrowseDragData paletteEntry{palette, {"Warm"}, ftGradientVariant2, true, true};
  for (const int style : {vsThumbnails, vsLargeIcons, vsSmallIcons, vsList, vsDetails}) {
    form.SetViewStyle(style);
    EXPECT_EQ(actionOver("Docs", file), Qt::MoveAction) << "a file over a folder, style " << style;
    EXPECT_EQ(actionOver("Warm.zgr", paletteEntry), Qt::CopyAction) << "a palette over a gradient file, style " << style;
  }
}

TEST_F(BrowseEditCommandsTest, ThePopUpsItemCommandsFollowTheItemUnderTheMouse) {
  test::WriteFile(folder / "Formulas/set.zpr", Parameters);
  TBrowseForm form(bmWindow, nullptr, folder / "Formulas", {});
  form.resize(800, 600);
  form.show();
  form.activateWindow();
  QApplication::setActiveWindow(&form);
  QApplication::processEvents();
  QAbstractItemView* view = nullptr;
  const auto popupAtPoint = [&](QPoint at) { return PopupAt(view, at); };
  const auto popupAt = [&](const std::string& caption) { return PopupOn(form, caption); };
  const struct {
    const char* item;
    bool openAsText, rating, render;
  } cases[] = {
      {"Standard.zfm", true, true, false},
      {"set.zpr", true, false, true},
  };
  // A formula file and a parameter file selected together, in the icon view and in the details list.
  for (const int style : {vsThumbnails, vsDetails}) {
    form.SetViewStyle(style);
    QApplication::processEvents();
    view = ShownView(form);
    SelectItems(form, {"Standard.zfm", "set.zpr"});
    view->setFocus();
    for (const auto& c : cases) {
      const std::vector<std::string> items = popupAt(c.item);
      EXPECT_EQ(form.SelectedNames().size(), 2u) << "a right click keeps the selection it falls into";
      EXPECT_EQ(Offered(items, "Browser.OpenAsText"), c.openAsText) << c.item << ", style " << style;
      EXPECT_EQ(Offered(items, "Rating"), c.rating) << c.item << ", style " << style;
      EXPECT_EQ(Offered(items, "Browser.RenderToDisk"), c.render) << c.item << ", style " << style;
    }
  }
  // Recommended rates the selected formula file; the parameter file takes no rating.
  popupAt("Standard.zfm");
  form.CommandSet().Action("Browser.Rating.Recommended")->trigger();
  EXPECT_EQ(FormulaRatings().GetRating(folder / "Formulas/Standard.zfm", "", 3), 0);
  EXPECT_EQ(FormulaRatings().GetRating(folder / "Formulas/set.zpr", "", 3), 3);
  // On the background the pop-up has no item commands.
  const std::vector<std::string> background =
      popupAtPoint(QPoint(view->viewport()->width() - 5, view->viewport()->height() - 5));
  EXPECT_TRUE(Offered(background, "Browser.Refresh"));
  EXPECT_FALSE(Offered(background, "Browser.OpenAsText"));
  EXPECT_FALSE(Offered(background, "Browser.RenderToDisk"));
}

// In the entry views the pop-up's commands follow the entry under the mouse and its file: a MAP
// palette's one gradient can only be copied, a parameter set renders, a formula takes a rating.
TEST_F(BrowseEditCommandsTest, ThePopUpOfAnEntryOffersWhatItsFileAllows) {
  std::string palette;
  for (int i = 0; i < 256; ++i) palette += std::to_string(i) + " 0 0\n";
  test::WriteFile(folder / "Parameters/Reds.map", palette);
  const struct {
    const char* file;
    const char* entry;
    std::vector<std::string> items;  // the edit and item commands the pop-up shows
  } cases[] = {
      {"Parameters/Reds.map", "Reds", {"-Browser.Cut", "Browser.Copy", "-Browser.Delete", "-Browser.Rename", "Browser.OpenAsText"}},
      {"Parameters/set.zpr", "My View",
       {"Browser.Cut", "Browser.Copy", "Browser.Delete", "Browser.Rename", "Browser.OpenAsText", "Browser.RenderToDisk"}},
      {"Formulas/Standard.zfm", "Julia Set",
       {"Browser.Cut", "Browser.Copy", "Browser.Delete", "Browser.Rename", "Browser.OpenAsText", "Rating"}},
  };
  for (const auto& c : cases) {
    TBrowseForm form(bmWindow, nullptr, folder / c.file, {});
    form.resize(800, 600);
    form.SetViewStyle(vsDetails);
    form.show();
    form.activateWindow();
    QApplication::setActiveWindow(&form);
    QApplication::processEvents();
    ShownView(form)->setFocus();
    std::vector<std::string> items;
    for (const std::string& item : PopupOn(form, c.entry))
      for (const char* command : {"Browser.Cut", "Browser.Copy", "Browser.Delete", "Browser.Rename", "Browser.OpenAsText",
                                  "Browser.RenderToDisk", "Rating"})
        if (item == command || item == std::string("-") + command) items.push_back(item);
    EXPECT_EQ(items, c.items) << c.file;
  }
}

// The tree's pop-up, by a right click on a node: the node's own commands (a formula file takes a
// rating, checked from its mark; a parameter file renders), and New only on a folder.
TEST_F(BrowseEditCommandsTest, TheTreesPopUpOffersWhatTheNodeUnderTheMouseTakes) {
  FormulaRatings().SetRating(frRecommended, folder / "Formulas/Standard.zfm", "");
  TBrowseForm form(bmWindow, nullptr, folder.Path(), {});
  form.resize(800, 600);
  form.show();
  form.activateWindow();
  QApplication::setActiveWindow(&form);
  QApplication::processEvents();
  const struct {
    const char* node;
    std::vector<std::string> items;  // the item commands, New and the checked rating
  } cases[] = {
      {"Formulas/Standard.zfm", {"Browser.OpenAsText", "Rating", "Browser.Rating.Recommended"}},
      {"Parameters/set.zpr", {"Browser.OpenAsText", "Browser.RenderToDisk"}},
      {"Formulas/Extra", {"New"}},
  };
  for (const auto& c : cases) {
    form.GoToPath(folder / c.node);
    QApplication::processEvents();
    QTreeWidgetItem* node = TreeNode(form, folder / c.node);
    ASSERT_NE(node, nullptr) << c.node;
    // Away from it first: the right click itself takes the tree to the node.
    form.GoToPath(folder.Path());
    QApplication::processEvents();
    form.Tree()->scrollToItem(node);
    // The window is active again once a pop-up has gone; the press gives the tree the focus.
    QApplication::setActiveWindow(&form);
    form.Tree()->setFocus();
    const QRect rect = form.Tree()->visualItemRect(node);
    std::vector<std::string> items{"no pop-up"};
    QTimer::singleShot(0, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu) return;
      items.clear();
      for (const std::string& item : MenuItems(*menu))
        if (item.find("OpenAsText") != std::string::npos || item.find("RenderToDisk") != std::string::npos) items.push_back(item);
      if (QMenu* rating = SubMenu(*menu, "Browser.Rating.Recommended")) {
        items.push_back("Rating");
        for (QAction* action : rating->actions())
          if (action->isChecked()) items.push_back(CommandIdOf(action));
      }
      if (QMenu* added = SubMenu(*menu, "Browser.New.Folder"); added && added->menuAction()->isVisible())
        items.push_back("New");
      menu->close();
    });
    const QPoint at = rect.center();
    QTest::mousePress(form.Tree()->viewport(), Qt::RightButton, {}, at);
    QContextMenuEvent request(QContextMenuEvent::Mouse, at, form.Tree()->viewport()->mapToGlobal(at));
    QApplication::sendEvent(form.Tree()->viewport(), &request);
    QTest::mouseRelease(form.Tree()->viewport(), Qt::RightButton, {}, at);
    QApplication::processEvents();
    EXPECT_EQ(items, c.items) << c.node;
  }
}

// Entries copied and pasted into their own file become copies beside the originals, with free names
// and "Copy of " titles, and no question; pasted into another file that holds their titles, they ask.
TEST_F(BrowseEditCommandsTest, EntriesPastedIntoTheirOwnFileBecomeCopies) {
  const std::string standard = folder / "Formulas/Standard.zfm";
  TBrowseForm form(bmWindow, Type(ftFormula), standard, {});
  form.resize(800, 600);
  form.show();
  QApplication::processEvents();
  const auto titles = [](const std::string& file) {
    std::vector<std::string> result;
    TEntryFileHandle handle = FileManager().OpenFile(file, false);
    for (int i = 0; i < handle->Count(); ++i) result.push_back(handle->GetEntry(i)->GetTitle());
    return result;
  };
  SelectItems(form, {"Mandel"});
  form.ListView()->setFocus();
  form.EditCommands().CopyToClipboard(false);
  for (int paste = 0; paste < 2; ++paste) {
    SelectItems(form, {"Julia"});
    form.EditCommands().Paste();
    QApplication::processEvents();
  }
  EXPECT_TRUE(boxes.Calls().empty()) << boxes.Calls().front().text;
  EXPECT_EQ(titles(standard),
            (std::vector<std::string>{"Mandelbrot Set", "Julia Set", "Copy of Mandelbrot Set", "Copy (2) of Mandelbrot Set"}));
  // Into another file that holds the title: the question, answered No.
  form.GoToPath(folder / "Formulas/Extra/More.zfm");
  SelectItems(form, {"Julia"});
  boxes.QueueAnswer(mrNo);
  form.EditCommands().Paste();
  ASSERT_EQ(boxes.Calls().size(), 1u);
  EXPECT_NE(boxes.Calls().front().text.find("'Mandelbrot Set' already exists"), std::string::npos);
  EXPECT_EQ(titles(folder / "Formulas/Extra/More.zfm"), (std::vector<std::string>{"Mandelbrot Set", "Julia Set"}));
  // Cut entries have left their file: pasted back, they come back as they were.
  form.GoToPath(standard);
  SelectItems(form, {"Julia"});
  form.EditCommands().CopyToClipboard(true);
  QApplication::processEvents();
  SelectItems(form, {"Mandel"});
  form.EditCommands().Paste();
  EXPECT_EQ(titles(standard),
            (std::vector<std::string>{"Mandelbrot Set", "Copy of Mandelbrot Set", "Copy (2) of Mandelbrot Set", "Julia Set"}));
  EXPECT_EQ(boxes.Calls().size(), 1u);
}

// The same in the other entry files: a parameter set and a gradient file, whose titles live in their
// bodies; copied and pasted twice into their own file, they gain two copies and ask nothing.
TEST_F(BrowseEditCommandsTest, ParameterSetsAndGradientsPastedIntoTheirOwnFileBecomeCopies) {
  test::WriteFile(folder / "Parameters/colours.zgr",
                  "Fire {\r\ngradient:\r\n  title=\"Fire\"\r\n  smooth=yes\r\n}\r\n");
  const struct {
    const char* file;
    TFileTypeIndex type;
    const char* entry;
    std::vector<std::string> titles;
  } cases[] = {
      {"Parameters/set.zpr", ftParameter, "First", {"My View", "Other", "Copy of My View", "Copy (2) of My View"}},
      {"Parameters/colours.zgr", ftGradient, "Fire", {"Fire", "Copy of Fire", "Copy (2) of Fire"}},
  };
  for (const auto& c : cases) {
    const std::string file = folder / c.file;
    TBrowseForm form(bmWindow, Type(c.type), file, {});
    form.resize(800, 600);
    form.show();
    QApplication::processEvents();
    SelectItems(form, {c.entry});
    ASSERT_EQ(form.SelectedNames(), std::vector<std::string>{c.entry}) << c.file;
    form.ListView()->setFocus();
    form.EditCommands().CopyToClipboard(false);
    for (int paste = 0; paste < 2; ++paste) {
      SelectItems(form, {c.entry});
      form.EditCommands().Paste();
      QApplication::processEvents();
    }
    std::vector<std::string> titles;
    TEntryFileHandle handle = FileManager().OpenFile(file, false);
    for (int i = 0; i < handle->Count(); ++i) titles.push_back(handle->GetEntry(i)->GetTitle());
    EXPECT_EQ(titles, c.titles) << c.file;
    // The list shows the copies by their titles.
    std::vector<std::string> captions;
    for (int i = 0; i < form.List()->topLevelItemCount(); ++i)
      captions.push_back(form.List()->topLevelItem(i)->text(0).toStdString());
    std::sort(captions.begin(), captions.end());
    std::vector<std::string> expected = c.titles;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(captions, expected) << c.file;
  }
  EXPECT_TRUE(boxes.Calls().empty()) << boxes.Calls().front().text;
}

// An entry renamed in place takes the typed text as its title in its file, without double quotes and
// braces, in the icon view and in the details list, and stays selected.
TEST_F(BrowseEditCommandsTest, AnEntryRenamedInPlaceTakesTheTypedTitleInItsFile) {
  const std::string standard = folder / "Formulas/Standard.zfm";
  TBrowseForm form(bmWindow, Type(ftFormula), standard, {});
  form.resize(800, 600);
  form.show();
  form.activateWindow();
  QApplication::setActiveWindow(&form);
  const struct {
    int style;
    const char* typed;
    const char* title;
  } cases[] = {{vsThumbnails, "Filled Julia", "Filled Julia"}, {vsDetails, "The \"Julia\" {set}", "The Julia set"}};
  std::string before = "Julia Set";
  for (const auto& c : cases) {
    form.SetViewStyle(c.style);
    QApplication::processEvents();
    ASSERT_FALSE(ItemRect(form, before).isEmpty()) << c.style;
    SelectItems(form, {"Julia"});
    form.ListView()->setFocus();
    form.EditCommands().BeginRename();
    QApplication::processEvents();
    ASSERT_TRUE(TypeIntoEditor(form.ListView(), QString::fromUtf8(c.typed), Qt::Key_Return)) << c.style;
    TEntryFileHandle handle = FileManager().OpenFile(standard, false);
    const int index = handle->IndexOf("Julia");
    ASSERT_GE(index, 0) << c.style;
    EXPECT_EQ(handle->GetEntry(index)->GetTitle(), c.title) << c.style;
    EXPECT_FALSE(ItemRect(form, c.title).isEmpty()) << c.style;
    EXPECT_EQ(form.SelectedNames(), std::vector<std::string>{"Julia"}) << c.style;
    before = c.title;
  }
  EXPECT_TRUE(boxes.Calls().empty());
}

// A rename confirmed with Enter reaches the disk also when the item's looks change while its name is
// edited (a thumbnail arriving): while the name is typed, and between Enter and the moment the view
// takes the edited text (it does so a turn of the event loop later). Only the edited name ends the edit.
TEST_F(BrowseEditCommandsTest, ARenameReachesTheDiskWhenTheItemChangedItsLooksMeanwhile) {
  const TWarnings warnings;
  test::WriteFile(folder / "Parameters/Copy of ship.zpr", Parameters);
  TBrowseForm form(bmWindow, nullptr, folder / "Parameters", {});
  form.resize(800, 600);
  form.show();
  form.activateWindow();
  QApplication::setActiveWindow(&form);
  const auto newLooks = [&] {
    QPixmap picture(16, 16);
    picture.fill(Qt::red);
    form.List()->currentItem()->setIcon(0, QIcon(picture));
  };
  std::string before = "Copy of ship.zpr";
  int step = 0;
  for (const int style : {vsThumbnails, vsDetails})
    for (const bool afterEnter : {false, true}) {
      form.SetViewStyle(style);
      QApplication::processEvents();
      const std::string after = "renamed " + std::to_string(++step) + ".zpr";
      SelectItems(form, {before});
      ASSERT_EQ(form.SelectedNames(), std::vector<std::string>{before});
      form.ListView()->setFocus();
      form.EditCommands().BeginRename();
      QApplication::processEvents();
      QLineEdit* editor = nullptr;
      for (QLineEdit* edit : form.ListView()->findChildren<QLineEdit*>())
        if (edit->isVisible()) editor = edit;
      ASSERT_NE(editor, nullptr) << style;
      editor->setFocus();
      editor->selectAll();
      editor->insert(QString::fromStdString(after));
      if (!afterEnter) {
        newLooks();
        QApplication::processEvents();
        EXPECT_EQ(editor->text().toStdString(), after) << "the typed name stays in the editor";
      }
      QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
      QApplication::sendEvent(editor, &press);
      QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
      QApplication::sendEvent(editor, &release);
      if (afterEnter) newLooks();
      for (int i = 0; i < 5; ++i) QApplication::processEvents();
      const std::string when = std::string(afterEnter ? "after Enter" : "while typing") + ", style " + std::to_string(style);
      EXPECT_TRUE(Exists(folder / ("Parameters/" + after))) << when;
      EXPECT_FALSE(Exists(folder / ("Parameters/" + before))) << when;
      EXPECT_EQ(form.SelectedNames(), std::vector<std::string>{after}) << when;
      if (Exists(folder / ("Parameters/" + after))) before = after;
    }
  EXPECT_TRUE(boxes.Calls().empty());
}

}  // namespace
}  // namespace zv

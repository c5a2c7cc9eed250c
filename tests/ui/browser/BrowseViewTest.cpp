// The browser offscreen, as a user sees it: the window's View menu and what each item does, Library
// Only wherever it is offered, the view choices the window and the dialogs each keep, the selection
// and its commands after a refresh, and Enter on the item that has the focus frame.
#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QListView>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "document/FracFile.h"
#include "document/FracMain.h"
#include "foundation/Serializers.h"
#include "foundation/GenUtils.h"
#include "framework/controls/AdvTaskBar.h"
#include "tests/ui/browser/BrowseTestSupport.h"
#include "ui/base/ClipboardManager.h"
#include "ui/browser/BrowseEditCommands.h"
#include "ui/browser/Browser.h"

namespace zv {

using enum TFileTypeIndex;

namespace {

using namespace browsetest;

// The items of a menu that show, by caption, as its first show finds them: "*" before a checked one,
// "-" before a disabled one, ">" after a submenu.
std::vector<std::string> Captions(QMenu& menu) {
  emit menu.aboutToShow();
  std::vector<std::string> items;
  for (QAction* action : menu.actions())
    if (action->isVisible() && !action->isSeparator())
      items.push_back(std::string(action->isChecked() ? "*" : "") + (action->isEnabled() ? "" : "-") +
                      action->text().toStdString() + (action->menu() ? ">" : ""));
  return items;
}

QAction* Item(QMenu& menu, const char* caption) {
  for (QAction* action : menu.actions())
    if (action->text() == QLatin1String(caption)) return action;
  ADD_FAILURE() << "no item " << caption;
  static QAction none;
  return &none;
}

QMenu* ViewMenu(TBrowserWindow& window) {
  for (QMenu* menu : window.Menus())
    if (menu->title() == QLatin1String("&View")) return menu;
  return nullptr;
}

bool Contains(const std::vector<std::string>& items, const std::string& item) {
  return std::find(items.begin(), items.end(), item) != items.end();
}

int StoredInteger(const std::string& key, const std::string& name) {
  TSerializerRef reader = ConfigManager().OpenReader(key);
  return (*reader).SerializeIntegerValue(name, -1, -1);
}

TEST_F(BrowseFixture, TheWindowsViewMenuHoldsTheViewStylesGroupingFileTypesLibraryOnlyAndRefresh) {
  const std::unique_ptr<TBrowserWindow> window(new TBrowserWindow(Type(ftFormula), folder / "Formulas"));
  TBrowseForm& form = *window->Form();
  form.SetLibraryOnly(false);
  form.SetViewStyle(vsDetails);
  form.SetGroupByRating(true);
  QMenu* view = ViewMenu(*window);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(Captions(*view), (std::vector<std::string>{"&Thumbnails", "L&arge Icons", "S&mall Icons", "&List",
                                                        "*&Details", "*&Group By Rating", "File T&ypes>",
                                                        "Library &Only", "Refres&h"}));
  // Group By Rating shows for all files and the kinds that are rated (the type box's positions 0, 4-7).
  for (int position = 0; position < 8; ++position) {
    form.SetFileTypeFilter(FileTypeAtBoxPosition(position));
    EXPECT_EQ(Contains(Captions(*view), "*&Group By Rating"), position == 0 || position >= 4) << position;
  }
  form.SetFileTypeFilter(Type(ftFormula));

  // Each item does what it says, and the menu shows it checked.
  Item(*view, "&List")->trigger();
  EXPECT_EQ(form.ViewStyle(), vsList);
  EXPECT_TRUE(Contains(Captions(*view), "*&List"));
  Item(*view, "&Group By Rating")->trigger();
  EXPECT_FALSE(form.GroupByRating());
  EXPECT_TRUE(Contains(Captions(*view), "&Group By Rating"));
  Item(*view, "Library &Only")->trigger();
  EXPECT_TRUE(form.LibraryOnly());
  EXPECT_EQ(form.Tree()->topLevelItem(0)->text(0), "Library");
  EXPECT_TRUE(Contains(Captions(*view), "*Library &Only"));
  EXPECT_TRUE(form.findChild<QToolButton*>(QStringLiteral("LibraryOnlyButton"))->isChecked());
  test::WriteFile(folder / "Formulas/Later.zfm", Formulas);
  Item(*view, "Refres&h")->trigger();
  EXPECT_TRUE(Contains(ListNames(form), "Later.zfm"));
  QMenu* types = Item(*view, "File T&ypes")->menu();
  ASSERT_NE(types, nullptr);
  Item(*types, "Gradient Files")->trigger();
  EXPECT_EQ(form.FileTypeFilter(), Type(ftGradient));
}

// Library Only is one command with one check, from the View menu, the tool button, the list's pop-up
// and Ctrl+L; without a filter the window takes the type of the place it shows first.
TEST_F(BrowseFixture, LibraryOnlyIsOneCheckedCommandOfTheMenuTheButtonThePopUpAndCtrlL) {
  const std::unique_ptr<TBrowserWindow> window(new TBrowserWindow(nullptr, folder / "Parameters", false));
  TBrowseForm& form = *window->Form();
  window->resize(800, 600);
  window->show();
  QApplication::setActiveWindow(window.get());
  QMenu* view = ViewMenu(*window);
  ASSERT_NE(view, nullptr);
  auto* button = form.findChild<QToolButton*>(QStringLiteral("LibraryOnlyButton"));
  ASSERT_NE(button, nullptr);
  const auto popupItems = [&] {
    form.ListView()->setFocus();
    QMenu popup;
    form.EditCommands().BuildPopup(popup, false, nullptr);
    QMenu* viewItems = SubMenu(popup, "Browser.LibraryOnly");
    return viewItems ? Captions(*viewItems) : std::vector<std::string>{};
  };
  ASSERT_FALSE(form.LibraryOnly());
  EXPECT_TRUE(button->isEnabled()) << "all files: switching on takes a type";
  EXPECT_TRUE(Contains(popupItems(), "Library &Only"));
  const struct {
    const char* how;
    std::function<void()> toggle;
  } ways[] = {
      {"the tool button", [&] { button->click(); }},
      {"the View menu", [&] { Item(*view, "Library &Only")->trigger(); }},
      {"Ctrl+L", [&] { QTest::keyClick(form.ListView(), Qt::Key_L, Qt::ControlModifier); }},
      {"the pop-up",
       [&] {
         form.ListView()->setFocus();
         QMenu popup;
         form.EditCommands().BuildPopup(popup, false, nullptr);
         QMenu* viewItems = SubMenu(popup, "Browser.LibraryOnly");
         ASSERT_NE(viewItems, nullptr);
         Item(*viewItems, "Library &Only")->trigger();
       }},
  };
  bool on = false;
  for (const auto& way : ways) {
    SCOPED_TRACE(way.how);
    way.toggle();
    on = !on;
    EXPECT_EQ(form.LibraryOnly(), on);
    EXPECT_EQ(button->isChecked(), on);
    EXPECT_TRUE(Contains(Captions(*view), on ? "*Library &Only" : "Library &Only"));
    EXPECT_TRUE(Contains(popupItems(), on ? "*Library &Only" : "Library &Only"));
    EXPECT_EQ(form.Tree()->topLevelItem(0)->text(0), on ? "Library" : "My Computer");
  }
  EXPECT_EQ(form.FileTypeFilter(), Type(ftParameter)) << "the type the library took";
  EXPECT_EQ(form.CurrentPath(), folder / "Parameters");
}

// The window starts as the last window was left, each dialog as the last dialog was left: a choice made
// in one never changes the other.
TEST_F(BrowseFixture, TheDialogsKeepTheirViewChoicesApartFromTheWindow) {
  const auto choose = [](TBrowseForm& form, int style, bool grouped) {
    form.SetViewStyle(style);
    form.SetGroupByRating(grouped);
  };
  const auto closeWindow = [&](int style, bool grouped) {
    const std::unique_ptr<TBrowserWindow> window(new TBrowserWindow(Type(ftFormula), folder / "Formulas"));
    choose(*window->Form(), style, grouped);
  };
  // The open dialog closes with an entry opened, the save dialog with Cancel.
  const auto closeDialog = [&](int mode, int style, bool grouped) {
    TBrowseDialog dialog(mode, Type(mode == bmSave ? ftParameter : ftFormula), folder / "Formulas/Standard.zfm", {});
    choose(*dialog.Form(), style, grouped);
    if (mode == bmOpen) {
      SelectItems(*dialog.Form(), {"Julia"});
      dialog.Form()->DefaultAction(true);
      EXPECT_EQ(dialog.result(), QDialog::Accepted);
    } else {
      dialog.reject();
    }
  };
  const auto windowStarts = [&] {
    const std::unique_ptr<TBrowserWindow> window(new TBrowserWindow(Type(ftFormula), folder / "Formulas"));
    return std::make_pair(window->Form()->ViewStyle(), window->Form()->GroupByRating());
  };
  const auto dialogStarts = [&](int mode) {
    TBrowseDialog dialog(mode, Type(ftParameter), folder / "Parameters", {});
    return std::make_pair(dialog.Form()->ViewStyle(), dialog.Form()->GroupByRating());
  };
  closeWindow(vsThumbnails, true);
  closeDialog(bmOpen, vsDetails, false);
  EXPECT_EQ(windowStarts(), std::make_pair(vsThumbnails, true));
  EXPECT_EQ(dialogStarts(bmSave), std::make_pair(vsDetails, false));
  closeWindow(vsList, false);
  EXPECT_EQ(dialogStarts(bmOpen), std::make_pair(vsDetails, false));
  closeDialog(bmSave, vsSmallIcons, true);
  EXPECT_EQ(windowStarts(), std::make_pair(vsList, false));
  // Each under its own key: the window's with its layout, the dialogs' with their placement.
  EXPECT_EQ(StoredInteger("Browser", "ViewStyleEx"), vsList);
  EXPECT_EQ(StoredInteger("Forms\\ModalBrowseForm", "ViewStyleEx"), vsSmallIcons);
}

// The states of Cut, Copy, Delete and Rename, "1" for enabled.
std::string EditStates(TBrowseForm& form) {
  std::string text;
  for (const auto command : {TBrowseEditCommands::ecCut, TBrowseEditCommands::ecCopy, TBrowseEditCommands::ecDelete,
                             TBrowseEditCommands::ecRename})
    text += form.EditCommands().EditAction(command)->isEnabled() ? "1" : "0";
  return text;
}

// A refresh, however it comes, brings the selection back as a click would: it can be cut, copied,
// deleted and renamed at once, and the text pane shows the selected entry.
TEST_F(BrowseFixture, TheSelectionARefreshBringsBackHasItsCommandsAndItsText) {
  TBrowseForm form(bmWindow, Type(ftFormula), folder / "Formulas", {});
  form.resize(800, 600);
  form.show();
  QApplication::setActiveWindow(&form);
  form.SetViewStyle(vsDetails);
  ClipboardManager().Clear();
  const struct {
    const char* what;
    std::function<void()> refresh;
  } refreshes[] = {
      {"F5", [&] { form.Refresh(); }},
      {"a paste into the folder",
       [&] {
         form.EditCommands().CopyToClipboard(false);
         form.EditCommands().Paste();
       }},
      {"a file saved into the folder",
       [&] {
         test::WriteFile(folder / "Formulas/Saved.zfm", Formulas);
         FileManager().NotifyFileChanged(folder / "Formulas/Saved.zfm");
       }},
  };
  for (const auto& refresh : refreshes) {
    SCOPED_TRACE(refresh.what);
    form.GoToPath(folder / "Formulas");
    form.ListView()->setFocus();
    SelectItems(form, {"Standard.zfm"});
    ASSERT_EQ(EditStates(form), "1111");
    refresh.refresh();
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    ASSERT_EQ(form.SelectedNames(), std::vector<std::string>{"Standard.zfm"});
    EXPECT_EQ(EditStates(form), "1111");
  }
  form.GoToPath(folder / "Formulas/Standard.zfm");
  form.ListView()->setFocus();
  SelectItems(form, {"Julia"});
  QApplication::processEvents();
  ASSERT_TRUE(form.Memo()->toPlainText().startsWith("Julia {"));
  form.Refresh();
  EXPECT_EQ(form.SelectedNames(), std::vector<std::string>{"Julia"});
  EXPECT_EQ(EditStates(form), "1111");
  EXPECT_TRUE(form.Memo()->toPlainText().startsWith("Julia {")) << form.Memo()->toPlainText().toStdString();
  ClipboardManager().Clear();
}

// When the open dialog comes up, the list has the focus and its first item the focus frame: Enter opens
// that item, in every view style, as a double click does.
TEST_F(BrowseFixture, EnterOpensTheItemWithTheFocusFrameOfTheOpenDialog) {
  const auto pressEnter = [](QWidget* widget) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QApplication::processEvents();
  };
  for (const int style : {vsThumbnails, vsDetails}) {
    SCOPED_TRACE(style);
    TBrowseDialog last(bmOpen, Type(ftFormula), folder / "Formulas", {});
    last.Form()->SetViewStyle(style);
    last.reject();
    // A folder holding one file, then that file's entries ("Julia Set" sorts first).
    for (const std::string& start : {folder / "Formulas/Extra", folder / "Formulas/Extra/More.zfm"}) {
      TBrowseDialog dialog(bmOpen, Type(ftFormula), start, {});
      bool accepted = false;
      dialog.Form()->OnAccept = [&] { accepted = true; };
      dialog.show();
      QApplication::setActiveWindow(&dialog);
      QApplication::processEvents();
      QWidget* list = dialog.Form()->ListView();
      ASSERT_TRUE(list->hasFocus());
      ASSERT_TRUE(dialog.Form()->SelectedNames().empty());
      pressEnter(list);
      if (start == folder / "Formulas/Extra") {
        EXPECT_EQ(dialog.Form()->CurrentPath(), folder / "Formulas/Extra/More.zfm");
      } else {
        EXPECT_TRUE(accepted);
        EXPECT_EQ(dialog.Form()->SelectedEntry(), "Julia");
      }
      dialog.reject();
    }
  }
}

}  // namespace
}  // namespace zv

namespace zv {
namespace {

using namespace browsetest;

// Open stands 159 and Cancel 79 pixels from the dialog's right edge; in the save dialog Save and Cancel
// stand 79 pixels from it and the Title and File name boxes are 152 pixels narrower than it.
TEST_F(BrowseFixture, TheDialogsButtonsAndBoxesKeepTheirDistanceFromTheRightEdge) {
  for (const int width : {720, 760}) {
    SCOPED_TRACE(width);
    TBrowseDialog open(bmOpen, Type(ftFormula), folder / "Formulas", {});
    TBrowseDialog save(bmSave, Type(ftParameter), folder / "Parameters", {});
    for (TBrowseDialog* dialog : {&open, &save}) {
      dialog->resize(width, 540);
      dialog->show();
      dialog->layout()->activate();
    }
    QApplication::processEvents();
    ASSERT_EQ(open.width(), width);
    ASSERT_EQ(save.width(), width);
    const auto left = [](TBrowseDialog& dialog, const char* name) {
      for (QWidget* widget : dialog.findChildren<QWidget*>(QString::fromLatin1(name)))
        if (widget->isVisibleTo(&dialog)) return widget->mapTo(&dialog, QPoint(0, 0)).x();
      ADD_FAILURE() << "no " << name;
      return -1;
    };
    EXPECT_EQ(left(open, "OpenButton"), width - 159);
    EXPECT_EQ(left(open, "CancelButton"), width - 79);
    EXPECT_EQ(left(save, "SaveButton"), width - 79);
    EXPECT_EQ(left(save, "CancelButton"), width - 79);
    for (QWidget* box : {static_cast<QWidget*>(save.Form()->TitleInput()), static_cast<QWidget*>(save.Form()->FileNameInput())}) {
      EXPECT_EQ(box->width(), width - 152);
      EXPECT_EQ(box->mapTo(&save, QPoint(box->width(), 0)).x(), width - 84) << "5 pixels before the buttons";
    }
  }
}

// The columns of a box's line, drawn alone on the base colour, that hold ink.
std::vector<int> InkColumns(QComboBox* box, int row) {
  QStyleOptionViewItem option;
  option.initFrom(box->view());
  option.state &= ~QStyle::State_Selected;
  const QModelIndex index = box->model()->index(row, 0);
  QImage image(400, box->itemDelegate()->sizeHint(option, index).height(), QImage::Format_ARGB32);
  const QRgb base = option.palette.color(QPalette::Base).rgba();
  image.fill(base);
  option.rect = image.rect();
  QPainter painter(&image);
  box->itemDelegate()->paint(&painter, option, index);
  painter.end();
  std::vector<int> columns;
  for (int x = 0; x < image.width(); ++x)
    for (int y = 0; y < image.height(); ++y)
      if (image.pixel(x, y) != base) {
        columns.push_back(x);
        break;
      }
  return columns;
}

// The file-type box writes each type's name 20 pixels from the line's left edge, after its image.
TEST_F(BrowseFixture, TheTypeBoxWritesItsTextTwentyPixelsFromTheLeft) {
  TBrowseForm form(bmWindow, Type(ftFormula), folder / "Formulas", {});
  auto* box = form.findChild<QComboBox*>(QStringLiteral("FileTypeBox"));
  ASSERT_NE(box, nullptr);
  for (int row = 0; row < box->count(); ++row) {
    const std::vector<int> ink = InkColumns(box, row);
    // The text's columns: those that change when the text goes.
    const QString name = box->itemText(row);
    box->setItemText(row, QString());
    const std::vector<int> image = InkColumns(box, row);
    box->setItemText(row, name);
    const auto text = std::find_if(ink.begin(), ink.end(),
                                   [&](int x) { return std::find(image.begin(), image.end(), x) == image.end(); });
    ASSERT_NE(text, ink.end()) << row;
    EXPECT_GE(*text, 19) << row << " (a glyph's bearing)";
    EXPECT_LE(*text, 21) << row;
    ASSERT_FALSE(image.empty());
    EXPECT_LT(image.front(), *text) << "the image before the text";
  }
}

// The location box's lines: one height, 16 pixels where the font allows, and each line's image 10
// pixels further right for each level below the root.
TEST_F(BrowseFixture, TheLocationBoxIndentsEachLineTenPixelsALevel) {
  ::mkdir((folder / "Formulas/Extra/Deep").c_str(), 0700);
  TBrowseForm form(bmWindow, nullptr, folder / "Formulas/Extra/Deep", {});
  QComboBox* box = form.LocationInput();
  QAbstractItemDelegate* delegate = box->itemDelegate();
  QStyleOptionViewItem option;
  option.initFrom(box->view());
  option.state &= ~QStyle::State_Selected;
  for (int row = 0; row < box->count(); ++row)
    EXPECT_EQ(delegate->sizeHint(option, box->model()->index(row, 0)).height(),
              std::max(16, option.fontMetrics.height())) << row;
  const auto imageLeft = [&](int row) {
    const std::vector<int> ink = InkColumns(box, row);
    return ink.empty() ? -1 : ink.front();
  };
  std::map<std::string, int> rows;
  for (int row = 0; row < box->count(); ++row) rows[box->itemData(row).toString().toStdString()] = row;
  ASSERT_TRUE(rows.count(folder / "Formulas/Extra") && rows.count(folder / "Formulas/Extra/Deep"));
  ASSERT_EQ(box->itemData(rows[folder / "Formulas/Extra/Deep"], Qt::UserRole + 13).toInt(),
            box->itemData(rows[folder / "Formulas/Extra"], Qt::UserRole + 13).toInt() + 1);
  EXPECT_EQ(imageLeft(rows[folder / "Formulas/Extra/Deep"]) - imageLeft(rows[folder / "Formulas/Extra"]), 10);
  EXPECT_EQ(box->currentIndex(), rows[folder / "Formulas/Extra/Deep"]);
}

// The View button's image follows the view style; the tree's root has no button of its own; the window's
// item count and sizes go to the main window's status bar.
TEST_F(BrowseFixture, TheViewButtonShowsTheStyleTheRootHasNoButtonAndTheStatusGoesToTheMainWindow) {
  const std::unique_ptr<TBrowserWindow> window(new TBrowserWindow(Type(ftFormula), folder / "Formulas"));
  TBrowseForm& form = *window->Form();
  window->resize(800, 600);
  window->show();
  auto* button = form.findChild<QToolButton*>(QStringLiteral("ViewButton"));
  ASSERT_NE(button, nullptr);
  std::vector<QImage> images;
  for (const int style : {vsThumbnails, vsLargeIcons, vsSmallIcons, vsList, vsDetails}) {
    form.SetViewStyle(style);
    images.push_back(button->icon().pixmap(16, 16).toImage());
    EXPECT_EQ(images.back(), ViewStyleImage(style).pixmap(16, 16).toImage()) << style;
    for (size_t other = 0; other + 1 < images.size(); ++other) EXPECT_NE(images[other], images.back()) << style;
  }
  QTreeWidgetItem* root = form.Tree()->topLevelItem(0);
  ASSERT_GT(root->childCount(), 0);
  EXPECT_EQ(form.Tree()->visualItemRect(root).left(), 0) << "no button before the root";
  TTaskStatusBar bar;
  window->CreateStatusPanels(bar);
  ASSERT_EQ(bar.PanelCount(), 2);
  EXPECT_EQ(bar.Panel(0)->text(), form.StatusItems()->text());
  EXPECT_TRUE(bar.Panel(0)->text().startsWith(" ")) << bar.Panel(0)->text().toStdString();
  EXPECT_EQ(bar.Panel(0)->minimumWidth(), 160);
  EXPECT_EQ(bar.Panel(1)->minimumWidth(), 240);
  EXPECT_FALSE(form.StatusItems()->isVisibleTo(window.get())) << "shown twice";
}

}  // namespace
}  // namespace zv

namespace zv {
namespace {

using namespace browsetest;

// A document file chosen in the tree shows its own text: a formula file its "comment" entry, a fractal
// file its parameters; an entry selected in the list shows instead, until none is selected.
TEST_F(BrowseFixture, TheShownFileShowsItsOwnTextUntilAnEntryIsSelected) {
  test::WriteFile(folder / "Formulas/Commented.zfm",
                  std::string("comment {\r\n  Formulas of the test.\r\n}\r\n\r\n") + Formulas);
  {
    TFractal document;
    TFractalWriter(document, folder / "Parameters/Picture.zfr").Execute();
  }
  TBrowseForm form(bmWindow, nullptr, folder / "Formulas", {});
  form.resize(800, 600);
  form.show();
  const auto memo = [&] { return form.Memo()->toPlainText().toStdString(); };
  form.GoToPath(folder / "Formulas/Commented.zfm");
  EXPECT_EQ(memo().rfind("comment {", 0), 0u) << memo();
  EXPECT_NE(memo().find("Formulas of the test."), std::string::npos);
  SelectItems(form, {"Julia"});
  EXPECT_EQ(memo().rfind("Julia {", 0), 0u) << memo();
  form.List()->clearSelection();
  EXPECT_EQ(memo().rfind("comment {", 0), 0u) << memo();
  // Without a comment nothing shows; a fractal file shows its parameter set.
  form.GoToPath(folder / "Formulas/Standard.zfm");
  EXPECT_EQ(memo(), "");
  form.GoToPath(folder / "Parameters/Picture.zfr");
  ASSERT_EQ(form.List()->topLevelItemCount(), 1);
  EXPECT_EQ(memo().rfind(form.List()->topLevelItem(0)->text(1).toStdString() + " {", 0), 0u) << memo();
  EXPECT_NE(memo().find("fractal:"), std::string::npos) << memo();
}

// The list follows a node chosen in the tree once the choice has held for 150 ms: moving on at once
// shows only the node moved to.
TEST_F(BrowseFixture, TheListShowsATreeNodeOnceItsChoiceHasHeld) {
  TBrowseForm form(bmWindow, Type(ftFormula), folder / "Formulas", {});
  std::vector<std::string> shown;
  form.OnCaptionChanged = [&](const QString& caption) { shown.push_back(caption.toStdString()); };
  QTreeWidgetItem* docs = TreeNode(form, folder / "Formulas/Docs");
  QTreeWidgetItem* extra = TreeNode(form, folder / "Formulas/Extra");
  ASSERT_TRUE(docs && extra);
  form.Tree()->setCurrentItem(docs);
  form.Tree()->setCurrentItem(extra);
  QApplication::processEvents();
  EXPECT_EQ(form.CurrentPath(), folder / "Formulas") << "shown before the choice held";
  EXPECT_TRUE(QTest::qWaitFor([&] { return form.CurrentPath() == folder / "Formulas/Extra"; }, 5000));
  EXPECT_EQ(shown, std::vector<std::string>{"Browsing - Extra"});
}

}  // namespace
}  // namespace zv

namespace zv {
namespace {

using namespace browsetest;

// Find Entries searches where the browser shows: a folder, a document file's folder, nowhere for the
// drives; from the tree's pop-up, the node it was opened on (a file itself).
TEST_F(BrowseFixture, FindEntriesStartsWhereTheBrowserShowsOrAtThePopUpsNode) {
  TBrowseForm form(bmWindow, Type(ftFormula), folder / "Formulas", {});
  form.resize(800, 600);
  form.show();
  QApplication::setActiveWindow(&form);
  const auto located = [&] {
    QWidget* find = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (widget->objectName() == QLatin1String("FindEntriesForm") && widget->isVisible()) find = widget;
    EXPECT_NE(find, nullptr);
    if (!find) return std::string();
    return find->findChild<QLineEdit*>(QStringLiteral("FilesInput"))->text().toStdString() + "|" +
           find->findChild<QLineEdit*>(QStringLiteral("LocatedInInput"))->text().toStdString();
  };
  const std::string formulas = AbbreviateFolder(folder / "Formulas");
  form.GoToPath(folder / "Formulas/Extra");
  form.EditCommands().ShowFindEntries();
  EXPECT_EQ(located(), "|" + AbbreviateFolder(folder / "Formulas/Extra"));
  form.GoToPath(folder / "Formulas/Standard.zfm");
  form.EditCommands().ShowFindEntries();
  EXPECT_EQ(located(), "|" + formulas);
  form.GoToPath("My Computer");
  form.EditCommands().ShowFindEntries();
  EXPECT_EQ(located(), "|");
  // The tree's pop-up on a file node: that file.
  form.GoToPath(folder / "Formulas");
  QTreeWidgetItem* node = TreeNode(form, folder / "Formulas/README.ZFM");
  ASSERT_NE(node, nullptr);
  form.Tree()->setFocus();
  form.Tree()->scrollToItem(node);
  QTimer::singleShot(0, [] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    for (QAction* action : menu->actions())
      if (CommandIdOf(action) == "Browser.FindEntries") action->trigger();
    menu->close();
  });
  emit form.Tree()->customContextMenuRequested(form.Tree()->visualItemRect(node).center());
  EXPECT_EQ(located(), "README.ZFM|" + formulas);
}

// The Type column of an entry view names each entry's kind by its display name, as the find dialog's
// caption does; it once showed the kind's short name ("Parameter", "Class Library").
TEST_F(BrowseFixture, TheTypeColumnNamesEachEntrysKindByItsDisplayName) {
  test::WriteFile(folder / "Formulas/Shapes.zlb",
                  "class Shape {\r\ndefault:\r\n  title = \"Shape\"\r\n}\r\n"
                  "class Round(Shape) {\r\ndefault:\r\n  title = \"Round\"\r\n}\r\n");
  const struct {
    TFileTypeIndex filter;
    std::string file;
    const char* type;
  } cases[] = {{ftParameter, folder / "Parameters/set.zpr", "Parameter Set"},
               {ftFormula, folder / "Formulas/Standard.zfm", "Formula"},
               {ftClassLibrary, folder / "Formulas/Shapes.zlb", "Class"}};
  for (const auto& c : cases) {
    TBrowseForm form(bmWindow, Type(c.filter), c.file, {});
    form.SetViewStyle(vsDetails);
    ASSERT_GT(form.List()->topLevelItemCount(), 0) << c.file;
    EXPECT_EQ(form.List()->headerItem()->text(2).toStdString(), "Type");
    for (int i = 0; i < form.List()->topLevelItemCount(); ++i)
      EXPECT_EQ(form.List()->topLevelItem(i)->text(2).toStdString(), c.type) << c.file;
  }
}

// A document file shows its kind's image, the one the file-type box shows beside that kind, in the tree
// and in the list, and so do the entries listed from it; every file once showed the same blank page.
TEST_F(BrowseFixture, FilesAndEntriesShowTheImageTheFileTypeBoxGivesTheirKind) {
  test::WriteFile(folder / "Parameters/ramps.zgr", "Ramp {\ngradient:\n  index=0 color=4294901760\n}\n");
  TBrowseForm form(bmWindow, nullptr, folder / "Parameters", {});
  form.SetViewStyle(vsDetails);
  auto* box = form.findChild<QComboBox*>(QStringLiteral("FileTypeBox"));
  ASSERT_NE(box, nullptr);
  const auto pixels = [](const QIcon& icon) { return icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32); };
  const auto listed = [&](const std::string& name) -> QTreeWidgetItem* {
    for (int i = 0; i < form.List()->topLevelItemCount(); ++i)
      if (form.List()->topLevelItem(i)->text(0).toStdString() == name) return form.List()->topLevelItem(i);
    return nullptr;
  };
  // The box's positions: 2 parameter files, 3 gradient files.
  const std::pair<const char*, int> files[] = {{"set.zpr", 2}, {"ramps.zgr", 3}};
  for (const auto& [name, position] : files) {
    const QImage expected = pixels(box->itemIcon(position));
    QTreeWidgetItem* node = TreeNode(form, folder / ("Parameters/" + std::string(name)));
    ASSERT_NE(node, nullptr) << name;
    EXPECT_EQ(pixels(node->icon(0)), expected) << name << " in the tree";
    QTreeWidgetItem* item = listed(name);
    ASSERT_NE(item, nullptr) << name;
    EXPECT_EQ(pixels(item->icon(0)), expected) << name << " in the list";
    form.GoToPath(folder / ("Parameters/" + std::string(name)));
    ASSERT_GT(form.List()->topLevelItemCount(), 0) << name;
    EXPECT_EQ(pixels(form.List()->topLevelItem(0)->icon(0)), expected) << "an entry of " << name;
    form.GoToPath(folder / "Parameters");
  }
  EXPECT_NE(pixels(box->itemIcon(2)), pixels(box->itemIcon(3)));
}

// The List style shows each caption whole, however long, and Small and Large Icons as much as their
// grid cell holds; every item once took the width of one item's caption, so longer ones were cut to a
// few letters.
TEST_F(BrowseFixture, TheListStylesShowEveryCaptionWhole) {
  test::WriteFile(folder / "Formulas/Lengths.zfm",
                  "A {\r\ndefault:\r\n  title = \"Ab\"\r\n}\r\n"
                  "B {\r\ndefault:\r\n  title = \"A much longer title than the first\"\r\n}\r\n"
                  "C {\r\ndefault:\r\n  title = \"Middle title\"\r\n}\r\n");
  TBrowseForm form(bmWindow, Type(ftFormula), folder / "Formulas", {});
  form.resize(700, 500);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  const auto check = [&](const char* where) {
    QListView* view = form.Previews()->IconView();
    QApplication::processEvents();
    ASSERT_GT(form.List()->topLevelItemCount(), 0) << where;
    for (int i = 0; i < form.List()->topLevelItemCount(); ++i) {
      const QModelIndex index = view->model()->index(i, 0);
      const QString text = index.data().toString();
      // Beside its icon, or below it in Large Icons.
      const int needed = view->fontMetrics().horizontalAdvance(text) +
                         (view->viewMode() == QListView::ListMode ? view->iconSize().width() : 0);
      // Small Icons cuts a caption, and Large Icons wraps it, only at its grid cell's width.
      const int room = view->gridSize().isValid() ? std::min(needed, view->gridSize().width() - 8) : needed;
      EXPECT_GE(view->visualRect(index).width(), room) << where << ": " << text.toStdString();
    }
  };
  // Reached from the Details style and from Thumbnails, in a folder and in a file.
  form.SetViewStyle(vsDetails);
  form.SetViewStyle(vsList);
  check("a folder");
  form.GoToPath(folder / "Formulas/Lengths.zfm");
  check("a file's entries");
  form.SetViewStyle(vsThumbnails);
  form.SetViewStyle(vsList);
  check("back from Thumbnails");
  form.SetViewStyle(vsSmallIcons);
  check("Small Icons");
  form.SetViewStyle(vsLargeIcons);
  check("Large Icons");
}

// Large Icons and Thumbnails arrange their items in rows, left to right, whichever style came before;
// after List they once ran down in columns.
TEST_F(BrowseFixture, TheIconStylesArrangeItemsInRowsWhicheverStyleCameBefore) {
  TBrowseForm form(bmWindow, Type(ftFormula), folder / "Formulas/Standard.zfm", {});
  form.resize(700, 500);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  QListView* view = form.Previews()->IconView();
  ASSERT_GE(form.List()->topLevelItemCount(), 2);
  for (const int before : {vsList, vsSmallIcons, vsDetails})
    for (const int style : {vsLargeIcons, vsThumbnails}) {
      form.SetViewStyle(before);
      form.SetViewStyle(style);
      QApplication::processEvents();
      const QRect first = view->visualRect(view->model()->index(0, 0)), second = view->visualRect(view->model()->index(1, 0));
      EXPECT_EQ(second.top(), first.top()) << before << " then " << style;
      EXPECT_GT(second.left(), first.left()) << before << " then " << style;
    }
}

}  // namespace
}  // namespace zv

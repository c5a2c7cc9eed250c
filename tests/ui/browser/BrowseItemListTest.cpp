// The item list on its own, hosted as the form hosts it: a folder lists its folders and the files of the
// filter its host has now, a document file its entries with their text, preview and count; a column
// sorts and reverses, and the order each mode last left comes back for that mode only.
#include "ui/browser/BrowseItemList.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTreeWidget>
#include <sys/stat.h>

#include "foundation/GenUtils.h"
#include "framework/GenFileTypes.h"
#include "framework/controls/AdvViews.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/main/MainTestSupport.h"
#include "ui/browser/BrowseFolderTree.h"
#include "ui/browser/BrowseForm.h"
#include "ui/browser/BrowsePanels.h"
#include "ui/browser/BrowsePreviews.h"
#include "ui/browser/core/PreviewThread.h"

namespace zv {

using enum TFileTypeIndex;

namespace {

using Tree = TBrowseFolderTree;

struct BrowseItemListFixture : ::testing::Test {
  BrowseItemListFixture() {
    test::EnsureApplication();
    ::mkdir((folder / "Sub").c_str(), 0700);
    test::WriteFile(folder / "a.zfm", "Mandel {\r\ndefault:\r\n  title = \"Mandelbrot Set\"\r\n}\r\n"
                                      "Julia {\r\n; z^2 + c\r\ndefault:\r\n  title = \"Julia Set\"\r\n}\r\n");
    test::WriteFile(folder / "B.zfm", std::string(3000, ';'));
    test::WriteFile(folder / "set.zpr", "First {\r\nfractal:\r\n  title=\"My View\"\r\n}\r\n");
    test::WriteFile(folder / "notes.txt", "not a document");
    root = tree.Reset(true, folder.Path());
  }

  std::vector<std::string> Names(int column = 0) const {
    std::vector<std::string> names;
    for (int i = 0; i < list.View()->topLevelItemCount(); ++i)
      names.push_back(list.View()->topLevelItem(i)->text(column).toStdString());
    return names;
  }

  test::TempFolder folder;
  // As the program does at its end: the preview threads of the lists finish before the statics go.
  struct ThreadsEnd {
    ~ThreadsEnd() { ShutDownPreviewThreads(nullptr); }
  } threadsEnd;
  TFileType* filter = FileTypeList().GetFileType(ftFormula);
  QWidget host;
  QSplitter upper{&host};
  QSplitter lower{&host};
  Tree tree{&upper};
  TBrowseItemList list{&upper, &lower, {bmSave, {}, [this] { return filter; }}};
  QTreeWidgetItem* root = nullptr;
};

TEST_F(BrowseItemListFixture, AFolderListsTheHostsFilterAndAFileItsEntriesWithTheirText) {
  EXPECT_EQ(list.View()->objectName(), "List");
  EXPECT_EQ(list.Memo()->objectName(), "Memo");
  TBrowseStatusBar status(&host);
  list.SetStatusBar(&status);
  list.Fill(root, folder.Path());
  EXPECT_EQ(list.ViewKind(), vkFolder);
  EXPECT_EQ(list.ContainerFile(), "");
  EXPECT_EQ(Names(), (std::vector<std::string>{"Sub", "a.zfm", "B.zfm"}));
  EXPECT_EQ(status.Items()->text(), " 3 item(s)");
  // The filter is asked at each fill: all files adds the parameter file, never the text file.
  filter = nullptr;
  list.Fill(root, folder.Path());
  EXPECT_EQ(Names(), (std::vector<std::string>{"Sub", "a.zfm", "B.zfm", "set.zpr"}));

  QTreeWidgetItem* file = tree.AddNode(root, 0, Tree::nkFile, "a.zfm", folder / "a.zfm");
  list.Fill(file, folder / "a.zfm");
  EXPECT_EQ(list.ViewKind(), vkFormula);
  EXPECT_EQ(list.ContainerFile(), folder / "a.zfm");
  EXPECT_EQ(list.ContainerType(), FileTypeList().GetFileType(ftFormula));
  EXPECT_EQ(Names(1), (std::vector<std::string>{"Julia", "Mandel"}));
  EXPECT_EQ(list.SelectedItem(), nullptr);
  QTreeWidgetItem* mandel = list.View()->findItems("Mandel", Qt::MatchExactly, 1).front();
  list.View()->setCurrentItem(mandel);
  EXPECT_EQ(list.SelectedItem(), mandel);
  list.SelectionChanged();
  EXPECT_TRUE(list.Memo()->toPlainText().startsWith("Mandel {")) << list.Memo()->toPlainText().toStdString();
  EXPECT_EQ(status.Items()->text(), " 1 item(s) selected");
  const TPreviewRequest request = list.PreviewRequestFor(mandel);
  EXPECT_EQ(request.File, folder / "a.zfm");
  EXPECT_EQ(request.Entry, "Mandel");
  EXPECT_EQ(request.Type, FileTypeList().GetFileType(ftFormula));
  // Showing the folder again forgets the file.
  list.Fill(root, folder.Path());
  EXPECT_EQ(list.ContainerFile(), "");
  EXPECT_EQ(list.Memo()->toPlainText(), "");
}

TEST_F(BrowseItemListFixture, AColumnSortsAndReversesAndEachModeGetsBackItsOwnOrder) {
  list.Fill(root, folder.Path());
  const auto click = [&](TBrowseItemList& to, int column) { emit to.View()->header()->sectionClicked(column); };
  click(list, 0);  // by name, descending: the folder last
  EXPECT_EQ(Names(), (std::vector<std::string>{"B.zfm", "a.zfm", "Sub"}));
  EXPECT_EQ(list.View()->header()->sortIndicatorOrder(), Qt::DescendingOrder);
  list.SortByColumn(1);  // by size, ascending
  EXPECT_EQ(Names(), (std::vector<std::string>{"Sub", "a.zfm", "B.zfm"}));
  list.SortByColumn(0);
  {
    // The order is written at once: another list of the save dialog reads it, an open dialog's does not.
    QWidget other;
    TBrowseItemList save{&other, &other, {bmSave, {}, [this] { return filter; }}};
    save.Fill(root, folder.Path());
    EXPECT_EQ(save.View()->sortColumn(), 0);
    EXPECT_EQ(save.View()->header()->sortIndicatorOrder(), Qt::AscendingOrder);
    TBrowseItemList open{&other, &other, {bmOpen, {}, [this] { return filter; }}};
    open.Fill(root, folder.Path());
    EXPECT_EQ(open.View()->header()->sortIndicatorOrder(), Qt::AscendingOrder);
    save.SortByColumn(0);
    TBrowseItemList again{&other, &other, {bmSave, {}, [this] { return filter; }}};
    again.Fill(root, folder.Path());
    EXPECT_EQ(again.View()->header()->sortIndicatorOrder(), Qt::DescendingOrder);
    TBrowseItemList openAgain{&other, &other, {bmOpen, {}, [this] { return filter; }}};
    openAgain.Fill(root, folder.Path());
    EXPECT_EQ(openAgain.View()->header()->sortIndicatorOrder(), Qt::AscendingOrder);
    again.SortByColumn(0);  // back to the stored default for the other cases
  }
}

}  // namespace
}  // namespace zv

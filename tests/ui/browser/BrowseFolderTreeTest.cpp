// The folder tree on its own: a node is read when a path first passes it, a path finds its node in the
// exact spelling or the one other spelling that could be meant, a change touches only read folders, and
// a node moved among its siblings keeps what was open below it; the location box lists the library's
// folders down to the shown node. On disk: a folder lists what its host's filter shows, and changes
// reported from another thread read the folders again once the host lets them.
#include "ui/browser/BrowseFolderTree.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTreeWidget>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "framework/GenFileTypes.h"
#include "tests/support/TestSupport.h"
#include "ui/browser/BrowseFormParts.h"
#include "tests/ui/main/MainTestSupport.h"

namespace zv {
namespace {

using Tree = TBrowseFolderTree;

// A library at /lib whose folders the test lists itself; each read is counted.
struct FolderTreeFixture : ::testing::Test {
  FolderTreeFixture() {
    test::EnsureApplication();
    tree.OnReadNode = [this](QTreeWidgetItem* node) {
      const std::string path = Tree::NodePath(node);
      ++reads[path];
      delete node->takeChild(0);  // a folder's placeholder
      if (path == "/lib") {
        tree.AddNode(node, 0, Tree::nkFolder, "Docs", "/lib/Docs");
        tree.AddNode(node, 1, Tree::nkFolder, "docs", "/lib/docs");
        tree.AddNode(node, 2, Tree::nkFolder, "Extra", "/lib/Extra");
        tree.AddNode(node, 3, Tree::nkFile, "README.ZFM", "/lib/README.ZFM");
      } else if (path == "/lib/Extra") {
        tree.AddNode(node, 0, Tree::nkFolder, "Deep", "/lib/Extra/Deep");
      }
      node->setData(0, browseform::ReadRole, true);
    };
    root = tree.Reset(true, "/lib/");
    tree.OnReadNode(root);
  }
  QWidget parent;
  Tree tree{&parent};
  std::map<std::string, int> reads;
  QTreeWidgetItem* root = nullptr;
};

TEST_F(FolderTreeFixture, APathFindsItsNodeReadingTheFoldersOnTheWayOnce) {
  EXPECT_EQ(tree.View()->objectName(), "Tree");
  EXPECT_EQ(Tree::Kind(root), Tree::nkLibrary);
  EXPECT_EQ(Tree::NodePath(root), "/lib");
  const struct {
    const char* path;
    const char* found;  // nullptr: none
  } cases[] = {
      {"Library", "/lib"},
      {"/lib", "/lib"},
      {"/lib/docs", "/lib/docs"},
      {"/lib/Docs", "/lib/Docs"},
      {"/lib/DOCS", nullptr},  // either folder could be meant
      {"/lib/readme.zfm", "/lib/README.ZFM"},
      {"/lib/README.ZFM/inside", nullptr},  // a file holds no nodes
      {"/lib/extra/deep", "/lib/Extra/Deep"},
      {"/lib/missing", nullptr},
      {"/elsewhere", nullptr},
  };
  for (const auto& c : cases) {
    QTreeWidgetItem* node = tree.NodeForPath(c.path);
    if (!c.found) {
      EXPECT_EQ(node, nullptr) << c.path;
      continue;
    }
    ASSERT_NE(node, nullptr) << c.path;
    EXPECT_EQ(Tree::NodePath(node), c.found) << c.path;
  }
  // A folder is read when a path goes through it, not when the path ends there.
  EXPECT_EQ(reads, (std::map<std::string, int>{{"/lib", 1}, {"/lib/Extra", 1}}));
}

TEST_F(FolderTreeFixture, AChangeTouchesOnlyReadFoldersAndAMovedNodeStaysOpen) {
  QTreeWidgetItem* extra = tree.NodeForPath("/lib/Extra");
  ASSERT_NE(extra, nullptr);
  ASSERT_NE(tree.FindChild(extra, "Deep"), nullptr);
  // Only /lib and /lib/Extra are read: a change inside Docs (not read) touches nothing, and Docs itself
  // touches /lib.
  EXPECT_EQ(tree.TouchedNodes({"/lib/Docs/new.zfm"}), std::vector<QTreeWidgetItem*>{});
  EXPECT_EQ(tree.TouchedNodes({"/lib/Docs"}), std::vector<QTreeWidgetItem*>{root});
  EXPECT_EQ(tree.TouchedNodes({"/lib/Extra/x.zfm", "/lib/"}), (std::vector<QTreeWidgetItem*>{root, extra}));

  tree.Select(extra->child(0));
  EXPECT_TRUE(extra->isExpanded());
  EXPECT_EQ(tree.View()->currentItem(), extra->child(0));
  tree.MoveNode(root, 2, 0);
  EXPECT_EQ(root->child(0), extra);
  EXPECT_TRUE(extra->isExpanded());
  EXPECT_TRUE(tree.Holds(extra));
  std::unique_ptr<QTreeWidgetItem> gone(root->takeChild(1));
  EXPECT_FALSE(tree.Holds(gone.get()));
}

TEST_F(FolderTreeFixture, TheLocationBoxListsTheLibraryDownToTheNodeIndentedByDepth) {
  QTreeWidgetItem* deep = tree.NodeForPath("/lib/Extra/Deep");
  ASSERT_NE(deep, nullptr);
  int selected = -1;
  const std::vector<Tree::TLocationItem> items = tree.LocationItems(deep, selected);
  std::vector<QString> paths;
  for (const Tree::TLocationItem& item : items) paths.push_back(item.Path);
  EXPECT_EQ(paths, (std::vector<QString>{"/lib", "/lib/Extra", "/lib/Extra/Deep"}));
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[2].Level, 2);
  EXPECT_TRUE(items[2].Text.startsWith("/")) << items[2].Text.toStdString();
  EXPECT_EQ(selected, 2);
  tree.LocationItems(root, selected);
  EXPECT_EQ(selected, 0);
}

std::vector<std::string> ChildNames(QTreeWidgetItem* node) {
  std::vector<std::string> names;
  for (int i = 0; i < node->childCount(); ++i) names.push_back(node->child(i)->text(0).toStdString());
  return names;
}

TEST(BrowseFolderTreeOnDisk, AFolderShowsTheHostsFilterAndReportedChangesWaitUntilTheHostLetsThem) {
  test::EnsureApplication();
  test::TempFolder folder;
  ::mkdir((folder / "Sub").c_str(), 0700);
  ::mkdir((folder / "Sub/Deep").c_str(), 0700);
  test::WriteFile(folder / "a.zfm", "Mandel {\r\n}\r\n");
  test::WriteFile(folder / "b.zpr", "First {\r\n}\r\n");
  test::WriteFile(folder / "notes.txt", "not a document");
  QWidget parent;
  Tree tree{&parent};
  TFileType* filter = FileTypeList().GetFileType(TFileTypeIndex::ftFormula);
  bool may = true;
  std::vector<std::string> gone;
  std::vector<bool> applied;  // whether the current node went, per application
  tree.Filter = [&] { return filter; };
  tree.MayApplyChanges = [&] { return may; };
  tree.OnNodeGoing = [&](QTreeWidgetItem* node) {
    if (Tree::Kind(node) != Tree::nkPlaceholder) gone.push_back(Tree::NodePath(node));
  };
  tree.OnChangesApplied = [&](bool currentGone) { applied.push_back(currentGone); };
  QTreeWidgetItem* root = tree.Reset(true, folder.Path());
  tree.ReadFolder(root);
  EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"Sub", "a.zfm"}));
  QTreeWidgetItem* sub = tree.NodeForPath(folder / "Sub");
  ASSERT_NE(sub, nullptr);
  tree.ReadFolder(sub);
  EXPECT_EQ(ChildNames(sub), std::vector<std::string>{"Deep"});
  tree.Select(sub);

  // All files now: the parameter file shows once the change is applied, not while the host says wait.
  filter = nullptr;
  may = false;
  std::thread([&] { tree.PathsChanged({folder / "b.zpr"}); }).join();
  QCoreApplication::processEvents();
  EXPECT_TRUE(tree.ChangesPending());
  EXPECT_EQ(applied, std::vector<bool>{});
  may = true;
  tree.ApplyChanges();
  EXPECT_FALSE(tree.ChangesPending());
  EXPECT_EQ(applied, std::vector<bool>{false});
  EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"Sub", "a.zfm", "b.zpr"}));
  EXPECT_EQ(tree.View()->currentItem(), sub);

  // The current folder goes: its node goes, and the host hears that the current one went.
  ::rmdir((folder / "Sub/Deep").c_str());
  ::rmdir((folder / "Sub").c_str());
  std::thread([&] { tree.PathsChanged({folder / "Sub", folder / "Sub/Deep"}); }).join();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (applied.size() < 2 && std::chrono::steady_clock::now() < deadline) QCoreApplication::processEvents();
  EXPECT_EQ(applied, (std::vector<bool>{false, true}));
  EXPECT_EQ(gone, std::vector<std::string>{folder / "Sub"});
  EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"a.zfm", "b.zpr"}));
}

}  // namespace
}  // namespace zv

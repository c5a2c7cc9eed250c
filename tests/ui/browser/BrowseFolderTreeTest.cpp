// The folder tree on its own: a node is read when a path first passes it, a path finds its node in the
// exact spelling or the one other spelling that could be meant, a change touches only read folders, and
// a node moved among its siblings keeps what was open below it; the location box lists the library's
// folders down to the shown node.
#include "ui/browser/BrowseFolderTree.h"

#include <gtest/gtest.h>

#include <QTreeWidget>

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
  EXPECT_TRUE(items[2].Text.startsWith("    /")) << items[2].Text.toStdString();
  EXPECT_EQ(selected, 2);
  tree.LocationItems(root, selected);
  EXPECT_EQ(selected, 0);
}

}  // namespace
}  // namespace zv

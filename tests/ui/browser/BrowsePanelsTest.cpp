// The browser's panels on their own: the status bar counts the list's items and sums the sizes of the
// selected files or of all; the save panel's Save reads "Save" only with both boxes filled, its choices
// are those of the type, and the checks read the boxes and choices as shown.
#include "ui/browser/BrowsePanels.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "framework/GenFileTypes.h"
#include "ui/browser/BrowseFormParts.h"
#include "tests/ui/main/MainTestSupport.h"

namespace zv {
namespace {

TEST(BrowsePanels, TheStatusBarSumsTheSelectedFilesOrAllWithTheFreeSpace) {
  test::EnsureApplication();
  QTreeWidget list;
  for (const qulonglong bytes : {1024ull, 2048ull, 4096ull})
    (new QTreeWidgetItem(&list))->setData(0, browseform::SizeRole, bytes);
  TBrowseStatusBar status(nullptr);
  status.Show(list, true, "/");
  EXPECT_EQ(status.Items()->text(), " 3 item(s)");
  EXPECT_TRUE(status.Size()->text().startsWith(" 7KB (Disk free space: ")) << status.Size()->text().toStdString();
  list.topLevelItem(1)->setSelected(true);
  status.Show(list, true, "/");
  EXPECT_EQ(status.Items()->text(), " 1 item(s) selected");
  EXPECT_EQ(status.Size()->text(), " 2KB");
  // Entries have no sizes.
  status.Show(list, false, "/");
  EXPECT_EQ(status.Size()->text(), "");
}

TEST(BrowsePanels, TheSaveButtonReadsSaveOnlyWithATitleAndAFileName) {
  test::EnsureApplication();
  TBrowseSavePanel panel(nullptr);
  std::string title;
  panel.OnTitleChanged = [&](const std::string& text) { title = text; };
  EXPECT_EQ(panel.SaveButton()->text(), "Open");
  panel.TitleInput()->setText(QStringLiteral("Spiral"));
  EXPECT_EQ(title, "Spiral");
  EXPECT_EQ(panel.SaveButton()->text(), "Open");
  panel.FileNameInput()->setText(QStringLiteral("views.zpr"));
  EXPECT_EQ(panel.SaveButton()->text(), "Save");
  panel.TitleInput()->clear();
  EXPECT_EQ(panel.SaveButton()->text(), "Open");
}

TEST(BrowsePanels, TheSavePanelOffersTheChoicesOfItsTypeAndReadsThem) {
  test::EnsureApplication();
  const struct {
    TFileTypeIndex type;
    bool formulas, color, opacity;
  } cases[] = {{TFileTypeIndex::ftParameter, true, false, false}, {TFileTypeIndex::ftGradient, false, true, true}};
  for (const auto& c : cases) {
    TBrowseSavePanel panel(nullptr);
    panel.ShowChoicesFor(FileTypeList().GetFileType(c.type));
    EXPECT_EQ(!panel.findChild<QCheckBox*>(QStringLiteral("SaveFormulasCheck"))->isHidden(), c.formulas) << KindNumber(c.type);
    EXPECT_EQ(!panel.findChild<QCheckBox*>(QStringLiteral("SaveColorCheck"))->isHidden(), c.color) << KindNumber(c.type);
    EXPECT_EQ(!panel.findChild<QCheckBox*>(QStringLiteral("SaveOpacityCheck"))->isHidden(), c.opacity) << KindNumber(c.type);
  }
  TBrowseSavePanel panel(nullptr);
  panel.SetChoices(true, false, true);
  panel.TitleInput()->setText(QStringLiteral("Fern"));
  panel.FileNameInput()->setText(QStringLiteral("ferns.zgr"));
  TSaveInput input;
  panel.ReadInto(input);
  EXPECT_EQ(input.Title, "Fern");
  EXPECT_EQ(input.FileName, "ferns.zgr");
  EXPECT_TRUE(input.SaveFormulas);
  EXPECT_FALSE(input.SaveColor);
  EXPECT_TRUE(input.SaveOpacity);
}

}  // namespace
}  // namespace zv

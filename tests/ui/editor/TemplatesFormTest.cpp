// Matching Templates as a user sorts it: the row the user chose stays chosen, with its template in the
// memo, whichever column header is clicked.
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "framework/GenSetup.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/main/MainTestSupport.h"
#include "ui/editor/NewFormulaForm.h"

namespace zv {
namespace {

void ClickHeader(QTreeWidget& list, int column) {
  QHeaderView* header = list.header();
  const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
  QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

// A header click once took every row out and put it back, leaving none chosen and the memo empty, so
// that OK inserted nothing.
TEST(TemplatesForm, AHeaderClickKeepsTheChosenRowAndItsTemplate) {
  test::EnsureApplication();
  TTemplatesForm dialog;
  dialog.SetPattern("i");
  dialog.show();
  QTreeWidget& list = *dialog.List();
  ASSERT_GE(list.topLevelItemCount(), 2);
  QTreeWidgetItem* chosen = list.topLevelItem(1);
  QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, list.visualItemRect(chosen).center());
  const std::string pattern = chosen->text(0).toStdString();
  const std::string text = ConfigManager().Editor->Templates.FindTemplate(pattern);
  ASSERT_EQ(dialog.ChosenTemplate(), text);
  for (const int column : {1, 1, 0}) {
    ClickHeader(list, column);
    ASSERT_NE(list.currentItem(), nullptr) << "after a click on column " << column;
    EXPECT_EQ(list.currentItem()->text(0).toStdString(), pattern);
    EXPECT_TRUE(list.currentItem()->isSelected());
    EXPECT_EQ(dialog.ChosenTemplate(), text);
    EXPECT_EQ(dialog.Memo()->toPlainText().toStdString(), QString::fromStdString(text).replace('\r', '\n').toStdString());
  }
  dialog.reject();
}

}  // namespace
}  // namespace zv

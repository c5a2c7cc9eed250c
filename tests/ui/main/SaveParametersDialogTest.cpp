// The save validation of the Save Parameters dialog: the file name, the title, an existing title, and a
// file that cannot be read.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <sys/stat.h>

#include "framework/AdvMessageHook.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/main/MainTestSupport.h"
#include "ui/main/SaveParametersDialog.h"

namespace zv {
namespace {

const char* const Entries =
    "First {\r\nfractal:\r\n  title=\"My View\"\r\n}\r\n\r\nMyView {\r\nfractal:\r\n  title=\"Other\"\r\n}\r\n";

// Presses Save with the file and title typed; true when the dialog accepted.
bool Save(TSaveParametersForm& form, const std::string& file, const std::string& title, bool formulas = false) {
  form.findChild<QLineEdit*>(QStringLiteral("FileNameInput"))->setText(QString::fromStdString(file));
  form.findChild<QLineEdit*>(QStringLiteral("TitleInput"))->setText(QString::fromStdString(title));
  form.findChild<QCheckBox*>(QStringLiteral("SaveFormulasCheck"))->setChecked(formulas);
  form.setResult(QDialog::Rejected);
  form.done(QDialog::Accepted);
  return form.result() == QDialog::Accepted;
}

TEST(SaveParametersDialogTest, ChecksTheFileAndTheTitleBeforeSaving) {
  test::EnsureApplication();
  test::TempFolder folder;
  test::WriteFile(folder / "set.zpr", Entries);
  TRecordingMessageHook boxes;
  TSaveParametersForm form("", "", "My View", false);

  // A new file gets ".zpr" and the title's identifier.
  ASSERT_TRUE(Save(form, folder / "new", "A \"new\" {view}", true));
  EXPECT_EQ(form.SelectedFile(), folder / "new.zpr");
  EXPECT_EQ(form.Title(), "A new view");
  EXPECT_EQ(form.SelectedEntry(), "ANewView");
  EXPECT_TRUE(form.SaveFormulas());
  EXPECT_TRUE(boxes.Calls().empty());

  // An existing title asks; No keeps the dialog, Yes takes the old entry's place.
  boxes.QueueAnswer(mrNo);
  EXPECT_FALSE(Save(form, folder / "set.zpr", "my view"));
  ASSERT_EQ(boxes.Calls().size(), 1u);
  EXPECT_EQ(boxes.Calls()[0].text,
            "The entry 'my view' already exists in '" + (folder / "set.zpr") + "'.\nDo you want to overwrite it?");
  boxes.QueueAnswer(mrYes);
  ASSERT_TRUE(Save(form, folder / "set.zpr", "My View"));
  EXPECT_EQ(form.SelectedEntry(), "First");

  // A title new to the file gets a name the file does not hold yet.
  ASSERT_TRUE(Save(form, folder / "set.zpr", "My-View"));
  EXPECT_NE(form.SelectedEntry(), "MyView");
  EXPECT_EQ(boxes.Calls().size(), 2u);

  // Warnings keep the dialog open.
  EXPECT_FALSE(Save(form, folder / "set.zpr", ""));
  EXPECT_EQ(boxes.Calls().back().text, "Please enter a title first.");
  EXPECT_FALSE(Save(form, folder / "missing/x.zpr", "T"));
  EXPECT_EQ(boxes.Calls().back().text,
            "The file name '" + (folder / "missing/x.zpr") + "' is invalid.\nPlease enter a valid file name.");
  EXPECT_FALSE(Save(form, folder.Path(), "T"));
  EXPECT_EQ(boxes.Calls().back().text, "Please click a file first, or type a file name.");
}

// A file read as empty would lose its entries when the new one is written.
TEST(SaveParametersDialogTest, AFileThatCannotBeReadIsRefused) {
  test::EnsureApplication();
  test::TempFolder folder;
  test::WriteFile(folder / "locked.zpr", Entries);
  ::chmod((folder / "locked.zpr").c_str(), 0200);
  if (::access((folder / "locked.zpr").c_str(), R_OK) == 0) GTEST_SKIP() << "running with rights to read any file";
  TRecordingMessageHook boxes;
  TSaveParametersForm form("", "", "T", false);
  EXPECT_FALSE(Save(form, folder / "locked.zpr", "T"));
  ASSERT_EQ(boxes.Calls().size(), 1u);
  EXPECT_EQ(boxes.Calls()[0].text,
            "The file name '" + (folder / "locked.zpr") + "' is invalid.\nPlease enter a valid file name.");
  ::chmod((folder / "locked.zpr").c_str(), 0600);
}

}  // namespace
}  // namespace zv

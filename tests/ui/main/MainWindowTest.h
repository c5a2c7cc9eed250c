#pragma once
// A shown main window over a formula folder of the test's own; every document window is closed and
// the folder setting put back afterwards.
#include <gtest/gtest.h>

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>
#include <memory>
#include <string>

#include "framework/GenSetup.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/main/MainTestSupport.h"
#include "ui/main/MainForm.h"

namespace zv::test {

class MainWindowTest : public ::testing::Test {
protected:
  // Derived fixtures write their files into FFolder first, then call this.
  void SetUp() override {
    EnsureApplication();
    FSavedFormulaFolder = ConfigManager().Folder->GetFolder(fkFormula);
    ConfigManager().Folder->SetFolder(fkFormula, FFolder.Path());
    FMain = std::make_unique<TMainForm>();
    FMain->resize(1000, 700);
    FMain->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(FMain.get()));
  }
  void TearDown() override {
    if (FMain)
      for (QMdiSubWindow* form : FMain->ClientArea()->subWindowList()) delete form;
    FMain.reset();
    ConfigManager().Folder->SetFolder(fkFormula, FSavedFormulaFolder);
  }

  TempFolder FFolder;
  std::string FSavedFormulaFolder;
  std::unique_ptr<TMainForm> FMain;
};

}  // namespace zv::test

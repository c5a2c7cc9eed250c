#pragma once
// A main window with fractal windows on a one-layer Mandelbrot set of its own formula folder.
#include <gtest/gtest.h>

#include <QCursor>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>
#include <memory>
#include <string>

#include "framework/GenSetup.h"
#include "platform/SettingsStore.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/main/MainTestSupport.h"
#include "ui/main/FractalForm.h"
#include "ui/main/MainForm.h"

namespace zv::test {

class FractalWindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    EnsureApplication();
    WriteFile(FFolder / "Plain.zfm", "Plain {\ninit:\n  z = 0\nloop:\n  z = sqr(z) + #pixel\nbailout:\n  |z| <= 4\n}\n");
    FSavedFormulaFolder = ConfigManager().Folder->GetFolder(fkFormula);
    ConfigManager().Folder->SetFolder(fkFormula, FFolder.Path());
    // Every main window writes its windows' layouts as it goes (the Timeline's scale and tree width,
    // where each tool window lies): each case starts from none, as a first start does.
    TSettingsStore& store = TSettingsStore::Default();
    for (const std::string& key : {TConfigManager::GetFormKey(std::string()), std::string(TConfigManager::ToolsKey)})
      store.DeleteKey(ConfigManager().GetRootKey() + key);
    // The mouse is where an earlier case left it, perhaps where a control of this case's windows will
    // lie: it starts away from every window.
    QCursor::setPos(QPoint(-500, -500));
    FMain = std::make_unique<TMainForm>();
    FMain->resize(1000, 700);
    FMain->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(FMain.get()));
  }
  void TearDown() override {
    CloseAll();
    FMain.reset();
    ConfigManager().Folder->SetFolder(fkFormula, FSavedFormulaFolder);
  }
  void CloseAll() {
    for (QMdiSubWindow* form : FMain->ClientArea()->subWindowList()) delete form;
  }
  TFractalForm* Open(int frames = 0) {
    const std::string file = FFolder / ("Set" + std::to_string(++FOpened) + ".zpr");
    WriteFile(file, "Set {\nfractal:\n  title=\"Set\" width=64 height=48 layers=1" +
                        (frames ? " frames=" + std::to_string(frames) : std::string()) +
                        "\nlayer:\n  caption=\"Background\"\nmapping:\n  center=-0.5/0 magn=1\nformula:\n"
                        "  filename=\"Plain.zfm\" entry=\"Plain\" maxiter=64\n}\n");
    return OpenParameterEntry(file, "Set");
  }

  TempFolder FFolder;
  std::string FSavedFormulaFolder;
  std::unique_ptr<TMainForm> FMain;
  int FOpened = 0;
};

}  // namespace zv::test

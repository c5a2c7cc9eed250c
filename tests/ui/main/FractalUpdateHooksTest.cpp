// The program installs the fractal manager's update hooks: a tool window's edit of the active window's
// document is one update, named by the tool.
#include <gtest/gtest.h>

#include <QMdiArea>
#include <QTest>

#include "framework/GenSetup.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/main/MainTestSupport.h"
#include "ui/base/FractalManager.h"
#include "ui/main/FractalForm.h"
#include "ui/main/MainForm.h"
#include "ui/main/MainStartup.h"

namespace zv {
namespace {

TEST(FractalUpdateHooks, TheManagersUpdateBracketsTheActiveDocument) {
  test::EnsureApplication();
  // These hooks are what lets the manager's BeginUpdate and EndUpdate reach the document of the
  // active window.
  InstallMainProgramHooks();
  test::TempFolder folder;
  test::WriteFile(folder / "Plain.zfm",
                  "Plain {\ninit:\n  z = 0\nloop:\n  z = sqr(z) + #pixel\nbailout:\n  |z| <= 4\n}\n");
  test::WriteFile(folder / "Set.zpr",
                  "Set {\nfractal:\n  title=\"Set\" width=64 height=48 layers=1\nlayer:\n  caption=\"Background\"\n"
                  "formula:\n  filename=\"Plain.zfm\" entry=\"Plain\" maxiter=64\n}\n");
  // The set names its formula file without a path, so the formula folder must point at the
  // temporary one. The setting is shared, hence the old value is kept for the end.
  const std::string savedFolder = ConfigManager().Folder->GetFolder(fkFormula);
  ConfigManager().Folder->SetFolder(fkFormula, folder.Path());
  auto main = std::make_unique<TMainForm>();
  main->show();
  TFractalForm* form = OpenParameterEntry(folder / "Set.zpr", "Set");
  ASSERT_NE(form, nullptr);
  // Made explicit so that the update goes to this document whatever the window system did with the
  // focus.
  FractalManager().SetActive(form);
  TInteractiveFractal& document = form->Document();

  FractalManager().BeginUpdate();
  EXPECT_TRUE(document.IsUpdating()) << "the manager opened no update of the active document";
  document.SetImageSize(80, 60);
  // A second, different size makes the undo below conclusive: two separate steps would go back to
  // 80, one step goes back to 64.
  document.SetImageSize(96, 72);
  FractalManager().EndUpdate("Size from a Tool");
  EXPECT_FALSE(document.IsUpdating());
  EXPECT_EQ(document.GetCurrentCaption(), "Size from a Tool");
  document.Undo();
  EXPECT_EQ(document.GetWidth(), 64) << "both edits are one step";

  // subWindowList returns its own list, so deleting a window does not disturb the loop. The
  // fractal windows go before the main form that holds them.
  for (QMdiSubWindow* window : main->ClientArea()->subWindowList()) delete window;
  main.reset();
  ConfigManager().Folder->SetFolder(fkFormula, savedFolder);
}

}  // namespace
}  // namespace zv

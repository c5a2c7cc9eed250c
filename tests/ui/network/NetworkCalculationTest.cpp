// A fractal window's calculation lends strips to the enabled render servers of the connection list,
// and the image comes out as the local calculation makes it, byte for byte.
#include <gtest/gtest.h>

#include <QMdiArea>
#include <QMdiSubWindow>

#include "engine/FracLayer.h"
#include "engine/FracLayerSettings.h"
#include "framework/GenSetup.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/network/NetworkTestSupport.h"
#include "ui/main/FractalForm.h"
#include "ui/main/MainForm.h"

namespace zv {
namespace {

const char* const Formulas = "Mandel {\ninit:\n  z = 0\nloop:\n  z = sqr(z) + #pixel\nbailout:\n  |z| <= 4\n}\n";

// A deep part of the set, drawn in passes so that any split of the work gives the same bytes.
const char* const Parameters =
    "Set {\nfractal:\n  title=\"Set\" width=160 height=120 layers=1\nlayer:\n  caption=\"Background\"\n"
    "  method=multipass\nmapping:\n  center=-0.7454/0.1130 magn=150\nformula:\n"
    "  filename=\"Net.zfm\" entry=\"Mandel\" maxiter=3000\n}\n";

class NetworkCalculationTest : public ::testing::Test {
protected:
  void SetUp() override {
    test::EnsureNetworkApplication();
    test::ClearConnections();
    test::WriteFile(FFolder / "Net.zfm", Formulas);
    FSavedFormulaFolder = ConfigManager().Folder->GetFolder(fkFormula);
    ConfigManager().Folder->SetFolder(fkFormula, FFolder.Path());
    FSavedThreads = LayerThreadCount();
    // One local thread leaves strips for the server to take.
    SetLayerThreadCount(1);
    FMain = std::make_unique<TMainForm>();
    FMain->resize(900, 700);
    FMain->show();
  }
  void TearDown() override {
    for (QMdiSubWindow* form : FMain->ClientArea()->subWindowList()) delete form;
    FMain.reset();
    test::ClearConnections();
    SetLayerThreadCount(FSavedThreads);
    ConfigManager().Folder->SetFolder(fkFormula, FSavedFormulaFolder);
  }

  // Opens a window on its own file and waits for its image.
  std::string Calculate() {
    const std::string file = FFolder / ("set" + std::to_string(++FOpened) + ".zpr");
    test::WriteFile(file, Parameters);
    TFractalForm* form = OpenParameterEntry(file, "Set");
    if (!form) return {};
    EXPECT_TRUE(test::WaitUntil([&] { return form->CurrentLayer()->IsComplete(); }));
    TMemoryStream bytes;
    const TLayerImage& image = form->CurrentLayer()->GetImage();
    const_cast<TLayerImage&>(image).WriteRect(bytes, {0, 0, image.GetWidth(), image.GetHeight()});
    return bytes.ToString();
  }

  test::TempFolder FFolder;
  std::string FSavedFormulaFolder;
  int32_t FSavedThreads = 0;
  std::unique_ptr<TMainForm> FMain;
  int FOpened = 0;
};

TEST_F(NetworkCalculationTest, AnEnabledServerCalculatesStripsOfAFractalWindowAndTheImageIsTheLocalOne) {
  const std::string local = Calculate();
  ASSERT_FALSE(local.empty());

  TNetworkClientTimings& timings = ClientConnectionTimings();
  const TNetworkClientTimings saved = timings;
  timings.PollMs = 20;
  timings.StatusEvery = 1;
  auto server = test::StartServer(TServerSettings{});
  TClientConnectionList& list = ClientConnectionList();
  list.Add("127.0.0.1", server->GetPort(), "");
  TClientConnection& connection = list.Items(0);
  ASSERT_TRUE(test::WaitUntil([&] { return connection.GetState() == ncsConnected; })) << connection.GetStatusText();

  // On a loaded machine the local thread may finish before the server takes a strip: the window is
  // calculated again, and every image must be the local one.
  for (int attempt = 0; attempt < 5; ++attempt) {
    const std::string lent = Calculate();
    EXPECT_EQ(lent, local);
    ASSERT_NE(connection.Thread(), nullptr);
    if (connection.Thread()->StripsDone() > 0) break;
  }
  timings = saved;
  EXPECT_GT(connection.Thread()->StripsDone(), 0) << "no strip was lent to the server";
}

}  // namespace
}  // namespace zv

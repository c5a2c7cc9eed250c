// The Render to Disk tool window over a real render queue: a job of a parameter file says which of its
// parameter sets it renders (" 2 of 3"), and the error that stopped a job can be read whole.
#include <QLabel>
#include <QListWidget>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "document/FracRender.h"
#include "document/FracRenderManager.h"
#include "framework/GenSetup.h"
#include "framework/controls/AdvBars.h"
#include "framework/controls/AdvToolPanel.h"
#include "framework/controls/EditListBox.h"
#include "tests/support/FormulaFolderHooks.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/main/MainTestSupport.h"
#include "ui/main/RenderDialog.h"
#include "ui/tools/RenderToolForm.h"

namespace zv {
namespace {

TEST(RenderToolFormTest, StateTextsNameThePartOfAParameterFileJob) {
  struct Case {
    bool parameterFile;
    int32_t index, count;
    uint8_t state;
    bool paused;
    const char* error;
    const char* text;
  } cases[] = {
      {true, 1, 5, rsCalculating, false, "", "Calculating 2 of 5 (12.50%)"},
      {true, 0, 5, rsLoading, false, "", "Loading 1 of 5..."},
      {true, 4, 5, rsSaving, false, "", "Saving 5 of 5..."},
      {true, 2, 3, rsIdle, true, "", "Paused 3 of 3 (12.50%)"},
      {true, 0, 3, rsIdle, false, "", "Waiting"},
      // One parameter set, or a count not yet known: no part.
      {false, 1, 5, rsCalculating, false, "", "Calculating (12.50%)"},
      {true, 0, 0, rsLoading, false, "", "Loading..."},
      // An index past the end (the job has finished its last set) stays within the count.
      {true, 7, 5, rsSaving, false, "", "Saving 5 of 5..."},
      {true, 1, 5, rsIdle, true, "Error saving image (disk full).", "Error saving image (disk full)."},
  };
  for (const Case& c : cases) {
    const std::string part = RenderJobPartText(c.parameterFile, c.index, c.count);
    EXPECT_EQ(RenderJobStateText(c.state, c.paused, c.error, 12.5, part), c.text) << c.text;
  }
}

std::string SetText(const std::string& name) {
  return name + " {\nfractal:\n  title=\"" + name +
         "\" width=24 height=16 layers=1\nlayer:\n  caption=\"L\" opacity=100\nmapping:\n  center=-0.5/0 magn=1\n"
         "formula:\n  filename=\"Builtin.zfm\" entry=\"Mandelbrot\" maxiter=60\n}\n";
}

// A queue over a temporary System folder, a parameter file of three sets and the window in a dock bar.
class RenderQueueWindow : public ::testing::Test {
protected:
  void SetUp() override {
    test::EnsureApplication();
    test::WriteFile(FTemp / "Builtin.zfm", "Mandelbrot {\r\nBUILTIN:\r\n  TYPE=1\r\n}\r\n");
    test::WriteFile(FTemp / "sets.zpr", SetText("Alpha") + SetText("Beta") + SetText("Gamma") +
                                            "sets.zfm:Square {\n  z = z * z + pixel\n}\n");
    std::filesystem::create_directories(FTemp / "system");
    FSavedSystem = ConfigManager().Folder->GetFolder(fkSystem);
    ConfigManager().Folder->SetFolder(fkSystem, FTemp / "system/");
    InstallRenderManager();
    ASSERT_NE(RenderManager(), nullptr);
    FBar = std::make_unique<TAdvDockBar>();
    FBar->resize(220, 500);
    TToolPanel* panel = FBar->AddToolForm(ToolFormClassOf<TRenderToolForm>());
    panel->Expand();
    FWindow = static_cast<TRenderToolForm*>(panel->ToolForm());
    FBar->show();
  }
  void TearDown() override {
    if (RenderManager()) {
      while (RenderManager()->GetJobCount() > 0) RenderManager()->DeleteJob(0);
      RenderManager()->WaitUntilIdle();
    }
    FBar.reset();
    RemoveRenderManager();
    ConfigManager().Folder->SetFolder(fkSystem, FSavedSystem);
  }
  // The job of the three sets as the dialog builds it, into the folder.
  std::unique_ptr<TRenderJob> SetsJob(const std::string& folder) {
    std::unique_ptr<TRenderForm> form = TRenderForm::CreateForParameterFile(FTemp / "sets.zpr");
    form->ShowValues();
    std::vector<TRenderJobHeader> jobs = form->BuildJobs();
    EXPECT_EQ(jobs.size(), 1u);
    auto job = std::make_unique<TRenderJob>(RenderManager()->SystemFolder(), 0);
    job->Definition = jobs.at(0);
    job->Definition.OutputPath = folder;
    job->Definition.ImageWidth = job->Definition.PortionRight = 24;
    job->Definition.ImageHeight = job->Definition.PortionBottom = 16;
    job->Definition.AADepth = 0;
    job->Definition.MotionBlur = 0;
    return job;
  }
  // Refreshes the window until the condition holds for it.
  template <typename Condition>
  bool WaitFor(Condition condition) {
    for (int i = 0; i < 2000; ++i) {
      FWindow->Refresh();
      if (condition()) return true;
      QTest::qWait(5);
    }
    return false;
  }

  test::TempFolder FTemp;
  test::FormulaFolderHooks FFormulas{FTemp.Path()};
  std::string FSavedSystem;
  std::unique_ptr<TAdvDockBar> FBar;
  TRenderToolForm* FWindow = nullptr;
};

// The job is held at the start of its second set while the window looks.
TEST_F(RenderQueueWindow, AParameterFileJobShowsWhichSetItRenders) {
  std::mutex lock;
  std::condition_variable wake;
  bool held = false, released = false;
  std::filesystem::create_directories(FTemp / "out");
  std::unique_ptr<TRenderJob> job = SetsJob(FTemp / "out");
  TRenderJob* running = job.get();
  job->OnPassStarted = [&](int32_t, bool) {
    if (running->GetEntryIndex() != 1) return;
    std::unique_lock guard(lock);
    held = true;
    wake.notify_all();
    wake.wait(guard, [&] { return released; });
  };
  RenderManager()->SubmitJob(std::move(job));
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard guard(lock);
    return held;
  })) << "the second set never started: " << FWindow->RowState(0).toStdString() << "\n"
         << test::ReadFile(FTemp / "out/sets.log");
  FWindow->Refresh();
  EXPECT_EQ(FWindow->RowState(0).left(18), QStringLiteral("Calculating 2 of 3")) << FWindow->RowState(0).toStdString();
  EXPECT_EQ(FWindow->StatusValue()->text().left(18), QStringLiteral("Calculating 2 of 3"));
  // The time runs on while the job calculates, not only once its data files say so.
  const double elapsed = running->GetElapsedDays();
  EXPECT_GT(elapsed, 0);
  QTest::qWait(20);
  EXPECT_GT(running->GetElapsedDays(), elapsed);
  {
    std::lock_guard guard(lock);
    released = true;
  }
  wake.notify_all();
  RenderManager()->WaitUntilIdle();
  for (const char* image : {"Alpha.png", "Beta.png", "Gamma.png"})
    EXPECT_TRUE(std::filesystem::is_regular_file(FTemp / (std::string("out/") + image))) << image;
}

// A job whose images cannot be written (its folder is a file) stays with its error: the row shows it,
// its tool tip and the status hold it whole, and the status has the height its lines need in a narrow
// window.
TEST_F(RenderQueueWindow, TheErrorOfAJobCanBeReadWhole) {
  test::WriteFile(FTemp / "file", "not a folder");
  const std::string folder = FTemp / "file/a folder whose long name makes the error run over several lines";
  RenderManager()->SubmitJob(SetsJob(folder));
  ASSERT_TRUE(WaitFor([&] { return FWindow->RowState(0).startsWith(QStringLiteral("Error")); }))
      << FWindow->RowState(0).toStdString();
  RenderManager()->WaitUntilIdle();
  FWindow->Refresh();
  const QString error = FWindow->RowState(0);
  EXPECT_TRUE(error.contains(QStringLiteral("several lines"))) << error.toStdString();
  EXPECT_TRUE(FWindow->List()->item(0)->toolTip().contains(error));
  QLabel* status = FWindow->StatusValue();
  EXPECT_EQ(status->text(), error);
  EXPECT_EQ(status->toolTip(), error);
  QTest::qWait(0);
  ASSERT_GT(status->width(), 0);
  EXPECT_GT(status->heightForWidth(status->width()), 2 * status->fontMetrics().height()) << "the error runs over lines";
  EXPECT_GE(status->height(), status->heightForWidth(status->width())) << "every line of the error shows";
  EXPECT_GE(FWindow->List()->height(), FWindow->List()->ItemHeight()) << "the job's row still shows";
}

}  // namespace
}  // namespace zv

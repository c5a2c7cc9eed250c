// The Render to Disk tool window over a real render queue: a job of a parameter file says which of its
// parameter sets it renders (" 2 of 3"), the error that stopped a job can be read whole, and a command
// acts on the job the user chose even when a job before it ends and leaves the queue meanwhile.
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QTimer>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "document/FracRender.h"
#include "document/FracRenderManager.h"
#include "framework/AdvMessageHook.h"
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

// A running job that renders once released, behind it jobs "Beta" and "Gamma" that wait for the user.
// The window is brought up to the queue; then the first job may end and leave the queue while the
// window still shows it (as it does between two refreshes, or while a question is open).
class RenderQueueIdentity : public RenderQueueWindow {
protected:
  void SetUp() override {
    RenderQueueWindow::SetUp();
    std::filesystem::create_directories(FTemp / "out");
    std::unique_ptr<TRenderJob> first = SetsJob(FTemp / "out");
    first->Definition.JobName = "Alpha";
    first->OnPassStarted = [this](int32_t, bool) {
      std::unique_lock guard(FLock);
      FWake.wait(guard, [this] { return FReleased; });
    };
    RenderManager()->SubmitJob(std::move(first));
    for (const char* name : {"Beta", "Gamma"}) {
      std::unique_ptr<TRenderJob> job = SetsJob(FTemp / "out");
      job->Definition.JobName = name;
      job->SetWaitsForUser(true);
      RenderManager()->SubmitJob(std::move(job));
    }
    FWindow->Refresh();
    ASSERT_EQ(FWindow->List()->count(), 3);
  }
  void TearDown() override {
    ReleaseFirst();
    RenderQueueWindow::TearDown();
  }
  void ReleaseFirst() {
    {
      std::lock_guard guard(FLock);
      FReleased = true;
    }
    FWake.notify_all();
  }
  // The first job ends and the queue lets it go; the window is not told.
  void FirstJobEnds() {
    ReleaseFirst();
    for (int i = 0; i < 2000 && RenderManager()->GetJobCount() == 3; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(RenderManager()->GetJobCount(), 2) << "the finished job left the queue";
  }
  std::vector<std::string> Queue() {
    std::vector<std::string> names;
    RenderManager()->VisitJobs(
        [&](int32_t, TRenderJobKey, TRenderJob& job) { names.push_back(job.Definition.JobName); });
    return names;
  }

  std::mutex FLock;
  std::condition_variable FWake;
  bool FReleased = false;
};

// Answers the question Yes once the work has run, as a job ends while the box is open.
class TAnswerAfter final : public IMessageDialogHook {
public:
  explicit TAnswerAfter(std::function<void()> during) : FDuring(std::move(during)), FPrevious(InstallMessageDialogHook(this)) {}
  ~TAnswerAfter() override { InstallMessageDialogHook(FPrevious); }
  int ShowMessageDialog(const std::string& text, TMsgDlgType, TMsgDlgButtons, std::int32_t, int, int,
                        const std::string&) override {
    Texts.push_back(text);
    FDuring();
    return mrYes;
  }
  std::vector<std::string> Texts;

private:
  std::function<void()> FDuring;
  IMessageDialogHook* FPrevious;
};

TEST_F(RenderQueueIdentity, DeleteRemovesTheJobTheUserConfirmedAndNotTheOneAfterIt) {
  FWindow->List()->setCurrentRow(1);
  TAnswerAfter answer([this] { FirstJobEnds(); });
  FWindow->DeleteJob();
  ASSERT_EQ(answer.Texts, std::vector<std::string>{"Are you sure you want to delete the job 'Beta'?"});
  EXPECT_EQ(Queue(), (std::vector<std::string>{"Gamma"}));
  EXPECT_EQ(FWindow->List()->count(), 1);
}

TEST_F(RenderQueueIdentity, DeleteOfAJobThatEndedMeanwhileDeletesNothing) {
  FWindow->List()->setCurrentRow(0);
  TAnswerAfter answer([this] { FirstJobEnds(); });
  FWindow->DeleteJob();
  EXPECT_EQ(Queue(), (std::vector<std::string>{"Beta", "Gamma"}));
}

// The file dialog's time is the question's: the first job ends before the name is given.
TEST_F(RenderQueueIdentity, BackupCopiesTheJobChosenBeforeTheFileDialog) {
  FWindow->List()->setCurrentRow(1);
  const QString backup = QString::fromStdString(FTemp / "beta.zrj");
  QTimer answer;
  answer.setInterval(10);
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    answer.stop();
    FirstJobEnds();
    dialog->selectFile(backup);
    static_cast<QDialog*>(dialog)->accept();
  });
  answer.start();
  FWindow->BackupJob();
  ASSERT_TRUE(std::filesystem::is_regular_file(backup.toStdString()));
  TRenderJob* restored = RenderManager()->RestoreJob(backup.toStdString());
  EXPECT_EQ(restored->Definition.JobName, "Beta");
}

// Start and the moves read the selection of a list the queue has moved on from.
TEST_F(RenderQueueIdentity, StartAndMoveActOnTheSelectedJobWhereverItIsNow) {
  FWindow->List()->setCurrentRow(2);
  FirstJobEnds();
  FWindow->MoveJob(-1);
  EXPECT_EQ(Queue(), (std::vector<std::string>{"Gamma", "Beta"}));
  EXPECT_EQ(FWindow->List()->currentItem()->text(), QStringLiteral("Gamma")) << "the selection follows the job";
  FWindow->StartJob();
  // Gamma runs, or has already ended and left.
  std::vector<std::string> waiting;
  RenderManager()->VisitJobs([&](int32_t, TRenderJobKey, TRenderJob& job) {
    if (job.WaitsForUser()) waiting.push_back(job.Definition.JobName);
  });
  EXPECT_EQ(waiting, std::vector<std::string>{"Beta"});
}

}  // namespace
}  // namespace zv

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
#include <memory>
#include <mutex>
#include <thread>

#include "document/FracRender.h"
#include "document/FracRenderManager.h"
#include "framework/AdvMessageHook.h"
#include "framework/GenSetup.h"
#include "framework/controls/AdvBars.h"
#include "framework/controls/AdvToolPanel.h"
#include "framework/AdvMessageHook.h"
#include "framework/GenFileTypes.h"
#include "framework/controls/AdvDrag.h"
#include "framework/controls/EditListBox.h"
#include "ui/base/Hooks.h"
#include "ui/base/ToolWindows.h"
#include <QApplication>
#include <QDropEvent>
#include <QToolButton>
#include "tests/support/FormulaFolderHooks.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WaitUntil.h"
#include "tests/ui/main/MainTestSupport.h"
#include "ui/main/RenderDialog.h"
#include "ui/tools/RenderToolForm.h"

namespace zv {

using enum TFileTypeIndex;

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
    FGate.Release();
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
    return test::WaitUntil([&] {
      FWindow->Refresh();
      return condition();
    });
  }

  test::TempFolder FTemp;
  test::FormulaFolderHooks FFormulas{FTemp.Path()};
  std::string FSavedSystem;
  std::unique_ptr<TAdvDockBar> FBar;
  TRenderToolForm* FWindow = nullptr;
  // Holds a job's thread in one of its callbacks until the test lets it go. The fixture lets it go
  // before the queue ends, also after a failed assertion, and the gate outlives the job's thread.
  struct TGate {
    std::mutex Lock;
    std::condition_variable Wake;
    bool Held = false, Released = false;
    void Hold() {
      std::unique_lock guard(Lock);
      Held = true;
      Wake.notify_all();
      Wake.wait(guard, [this] { return Released; });
    }
    bool IsHeld() {
      std::lock_guard guard(Lock);
      return Held;
    }
    void Release() {
      {
        std::lock_guard guard(Lock);
        Released = true;
      }
      Wake.notify_all();
    }
  } FGate;
};

// The render dialog (another family) finds the render list through the registry by the id the list is
// installed under, not by its class name.
TEST_F(RenderQueueWindow, TheRenderListIsFoundByItsRegisteredId) {
  InstallRenderToolWindow();
  const TToolWindowInfo* info = ToolWindows().FindId("RenderList");
  ASSERT_NE(info, nullptr) << "the render list is registered under an id";
  EXPECT_EQ(info->FormClass, &ToolFormClassOf<TRenderToolForm>());
  EXPECT_EQ(FindToolPanelById(*FBar, "RenderList"), FWindow->ToolPanel());
  EXPECT_EQ(FindToolPanelById(*FBar, "NoSuchWindow"), nullptr);
  EXPECT_EQ(ToolWindows().FindId(""), nullptr) << "windows registered without an id are not found by an empty one";
}

// The job is held at the start of its second set while the window looks.
TEST_F(RenderQueueWindow, AParameterFileJobShowsWhichSetItRenders) {
  std::filesystem::create_directories(FTemp / "out");
  std::unique_ptr<TRenderJob> job = SetsJob(FTemp / "out");
  TRenderJob* running = job.get();
  job->OnPassStarted = [this, running](int32_t, bool) {
    if (running->GetEntryIndex() == 1) FGate.Hold();
  };
  RenderManager()->SubmitJob(std::move(job));
  ASSERT_TRUE(WaitFor([&] { return FGate.IsHeld(); })) << "the second set never started: " << FWindow->RowState(0).toStdString() << "\n"
         << test::ReadFile(FTemp / "out/sets.log");
  FWindow->Refresh();
  EXPECT_EQ(FWindow->RowState(0).left(18), QStringLiteral("Calculating 2 of 3")) << FWindow->RowState(0).toStdString();
  EXPECT_EQ(FWindow->StatusValue()->text().left(18), QStringLiteral("Calculating 2 of 3"));
  // The share done with its fraction, not rounded to a whole percent.
  const double percent = 100.0 * static_cast<double>(running->GetWorkDone()) / static_cast<double>(running->GetWorkTotal());
  EXPECT_EQ(FWindow->RowState(0), QString::asprintf("Calculating 2 of 3 (%.2f%%)", percent));
  // The time runs on while the job calculates, not only once its data files say so.
  const double elapsed = running->GetElapsedDays();
  EXPECT_GT(elapsed, 0);
  QTest::qWait(20);
  EXPECT_GT(running->GetElapsedDays(), elapsed);
  FGate.Release();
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

// The status takes the room its text needs and no more, also after a long error gave way to a short
// status; the rest of the panel's default height goes to the list's rows.
TEST_F(RenderQueueWindow, TheStatusTakesOnlyTheLinesOfItsTextAndLeavesTheRestToTheList) {
  test::WriteFile(FTemp / "file", "not a folder");
  RenderManager()->SubmitJob(SetsJob(FTemp / "file/a folder whose long name makes the error run over several lines"));
  ASSERT_TRUE(WaitFor([&] { return FWindow->RowState(0).startsWith(QStringLiteral("Error")); }));
  RenderManager()->WaitUntilIdle();
  for (const char* name : {"Beta", "Gamma", "Delta"}) {
    std::unique_ptr<TRenderJob> job = SetsJob(FTemp.Path());
    job->Definition.JobName = name;
    job->SetWaitsForUser(true);
    RenderManager()->SubmitJob(std::move(job));
  }
  QLabel* status = FWindow->StatusValue();
  // What the text needs at the status's width, asked of a label that never held another text.
  const auto needs = [&] {
    QLabel probe(status->text());
    probe.setWordWrap(true);
    probe.setFont(status->font());
    return probe.heightForWidth(status->width());
  };
  // The error, then waiting jobs and the error again.
  for (const int row : {0, 1, 0, 2}) {
    SCOPED_TRACE(row);
    FWindow->List()->setCurrentRow(row);
    FWindow->Refresh();
    EXPECT_TRUE(WaitFor([&] { return status->height() == needs(); }))
        << status->height() << " for " << needs() << ": " << status->text().toStdString();
  }
  EXPECT_GE(FWindow->List()->height(), 2 * FWindow->List()->ItemHeight()) << "more than one job's row shows";
}


// A job that has never run (it waits behind a running one) has calculated nothing in no time: its rate
// and the time it has left read as numbers all the same, as does the time left of a job that runs but has
// done nothing yet. Without a job to show the values are empty.
TEST_F(RenderQueueWindow, AJobThatHasNeverRunShowsARateOfNothing) {
  std::filesystem::create_directories(FTemp / "out");
  std::unique_ptr<TRenderJob> running = SetsJob(FTemp / "out");
  running->OnPassStarted = [this](int32_t, bool) { FGate.Hold(); };
  RenderManager()->SubmitJob(std::move(running));
  ASSERT_TRUE(WaitFor([&] { return FGate.IsHeld(); }));
  // Held as its first pass begins: nothing done.
  ASSERT_EQ(RenderManager()->GetJob(0)->GetWorkDone(), 0);
  FWindow->Refresh();
  EXPECT_EQ(FWindow->RemainingValue()->text().toStdString(), "0:00:00.00");
  std::unique_ptr<TRenderJob> waiting = SetsJob(FTemp / "out");
  waiting->Definition.JobName = "Waiting";
  RenderManager()->SubmitJob(std::move(waiting));
  ASSERT_TRUE(WaitFor([&] { return FWindow->List()->count() == 2; }));
  FWindow->List()->setCurrentRow(1);
  FWindow->Refresh();
  ASSERT_EQ(FWindow->StatusValue()->text(), QStringLiteral("Waiting"));
  EXPECT_EQ(FWindow->RateValue()->text(), QStringLiteral("0.00"));
  EXPECT_EQ(FWindow->RemainingValue()->text().toStdString(), "0:00:00.00");
  FGate.Release();
  RenderManager()->WaitUntilIdle();
  while (RenderManager()->GetJobCount() > 0) RenderManager()->DeleteJob(0);
  ASSERT_TRUE(WaitFor([&] { return FWindow->List()->count() == 0; }));
  EXPECT_EQ(FWindow->RateValue()->text(), QString());
  EXPECT_EQ(FWindow->RemainingValue()->text().toStdString(), "");
}

// A job submitted while a finished job still waits to be taken out of the queue waits its turn behind
// the job already waiting, and the queue runs to its end. The queue's own thread is held in its change
// notice after the first job, so the second job ends while nobody takes it out.
TEST_F(RenderQueueWindow, AJobAddedWhileAnEndedJobWaitsToLeaveTheQueueTakesItsTurn) {
  // The notice can come once more after the wait below, so it holds nothing of this function's.
  RenderManager()->OnChange = [this, testThread = std::this_thread::get_id(), held = std::make_shared<bool>(false)] {
    if (std::this_thread::get_id() != testThread && !std::exchange(*held, true)) FGate.Hold();
  };
  std::vector<std::filesystem::path> folders;
  const auto submit = [&](const char* name) {
    folders.push_back(FTemp / name);
    std::filesystem::create_directories(folders.back());
    std::unique_ptr<TRenderJob> job = SetsJob(folders.back());
    job->Definition.JobName = name;
    return RenderManager()->SubmitJob(std::move(job));
  };
  submit("first");
  TRenderJob* second = submit("second");
  submit("waiting");
  ASSERT_TRUE(WaitFor([&] { return FGate.IsHeld() && second->GetState() == rsFinished; }))
      << "the second job never ended behind the first";
  submit("late");
  FGate.Release();
  RenderManager()->WaitUntilIdle();
  EXPECT_EQ(RenderManager()->GetJobCount(), 0) << "a job was left waiting in the queue";
  for (const std::filesystem::path& folder : folders)
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "Gamma.png")) << folder;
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
    first->OnPassStarted = [this](int32_t, bool) { FGate.Hold(); };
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
  void ReleaseFirst() { FGate.Release(); }
  // The first job ends and the queue lets it go; the window is not told.
  void FirstJobEnds() {
    ReleaseFirst();
    test::WaitUntilWithoutEvents([] { return RenderManager()->GetJobCount() != 3; });
    ASSERT_EQ(RenderManager()->GetJobCount(), 2) << "the finished job left the queue";
  }
  std::vector<std::string> Queue() {
    std::vector<std::string> names;
    RenderManager()->VisitJobs(
        [&](int32_t, TRenderJobKey, TRenderJob& job) { names.push_back(job.Definition.JobName); });
    return names;
  }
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
    // The dialog writes a chosen name into its name field only while that field lacks the keyboard,
    // which it gets once the window manager activates the dialog.
    if (QWidget* focus = dialog->focusWidget()) focus->clearFocus();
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

// A drop on the list or on the Delete button, as the drag of the list or of the browser brings it.
bool DropOn(QWidget* target, const QPoint& at, TAdvDragObject& object) {
  TAdvDragMimeData data(&object);
  QDragEnterEvent enter(at, Qt::MoveAction | Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  if (!enter.isAccepted()) return false;
  QDragMoveEvent move(at, Qt::MoveAction | Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &move);
  if (!move.isAccepted()) return false;
  QDropEvent dropped(QPointF(at), Qt::MoveAction | Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &dropped);
  return dropped.isAccepted();
}

// The first job is held at its start, so the two after it wait in the queue as the user reorders them.
TEST_F(RenderQueueWindow, AJobDraggedOntoAnotherMovesThereAndOneDroppedOnDeleteGoesAfterTheQuestion) {
  std::filesystem::create_directories(FTemp / "out");
  std::unique_ptr<TRenderJob> first = SetsJob(FTemp / "out");
  first->Definition.JobName = "First";
  first->OnPassStarted = [this](int32_t, bool) { FGate.Hold(); };
  RenderManager()->SubmitJob(std::move(first));
  ASSERT_TRUE(WaitFor([&] { return FGate.IsHeld(); }));
  for (const char* name : {"Second", "Third"}) {
    std::unique_ptr<TRenderJob> job = SetsJob(FTemp / "out");
    job->Definition.JobName = name;
    RenderManager()->SubmitJob(std::move(job));
  }
  ASSERT_TRUE(WaitFor([&] { return FWindow->List()->count() == 3; }));
  const auto captions = [&] {
    std::vector<std::string> names;
    for (int i = 0; i < FWindow->List()->count(); ++i) names.push_back(FWindow->List()->item(i)->text().toStdString());
    return names;
  };
  ASSERT_EQ(captions(), (std::vector<std::string>{"First", "Second", "Third"}));
  TEditListBox* list = FWindow->List();
  // Each row's first button shows the job's kind; the second a wheel while the job runs.
  const QImage shown = list->viewport()->grab().toImage();
  const auto inked = [&](int row, int button) {
    const QRect rect = list->ButtonRect(row, button).intersected(shown.rect());
    const QRgb ground = shown.pixel(rect.topLeft());
    int count = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
      for (int x = rect.left(); x <= rect.right(); ++x) count += shown.pixel(x, y) != ground;
    return count;
  };
  EXPECT_GT(inked(0, 0), 10) << "the kind of the running job";
  EXPECT_GT(inked(1, 0), 10) << "the kind of a waiting job";
  EXPECT_GT(inked(0, 1), 10) << "the running job's wheel";
  EXPECT_EQ(inked(1, 1), 0) << "a waiting job has no wheel";
  list->setCurrentRow(2);
  TEditListDragObject rows(list);
  // Not onto itself.
  EXPECT_FALSE(DropOn(list->viewport(), list->visualItemRect(list->item(2)).center(), rows));
  EXPECT_TRUE(DropOn(list->viewport(), list->visualItemRect(list->item(1)).center(), rows));
  EXPECT_EQ(captions(), (std::vector<std::string>{"First", "Third", "Second"}));
  EXPECT_EQ(list->currentRow(), 1) << "the moved job stays selected";

  // Onto Delete: the question first; No keeps it, Yes deletes it.
  auto* remove = FWindow->findChild<QToolButton*>(QStringLiteral("DeleteButton"));
  ASSERT_TRUE(remove);
  TRecordingMessageHook messages;
  messages.QueueAnswer(mrNo);
  EXPECT_TRUE(DropOn(remove, remove->rect().center(), rows));
  ASSERT_EQ(messages.Calls().size(), 1u);
  EXPECT_EQ(messages.Calls()[0].text, "Are you sure you want to delete the job 'Third'?");
  EXPECT_EQ(captions().size(), 3u);
  messages.QueueAnswer(mrYes);
  EXPECT_TRUE(DropOn(remove, remove->rect().center(), rows));
  EXPECT_EQ(captions(), (std::vector<std::string>{"First", "Second"}));
  // A browser drag is no job of the list: Delete does not take it.
  TAdvDragObject browsed;
  browsed.setProperty("browseSource", QString::fromStdString(FTemp.Path()));
  browsed.setProperty("browseNames", QStringList{QStringLiteral("a.zfr")});
  browsed.setProperty("browseFileType", KindNumber(ftFractal));
  EXPECT_FALSE(DropOn(remove, remove->rect().center(), browsed));
}

TEST_F(RenderQueueWindow, FilesAndEntriesDroppedFromTheBrowserBecomeJobs) {
  std::vector<std::string> calls;
  const auto fractal = Hooks().RenderFractalFile.Install([&](const std::string& file) { calls.push_back("fractal " + file); });
  const auto file = Hooks().RenderParameterFile.Install([&](const std::string& name) { calls.push_back("file " + name); });
  const auto entry = Hooks().RenderParameterEntry.Install(
      [&](const std::string& name, const std::string& in) { calls.push_back("entry " + name + " in " + in); });
  const struct {
    const char* Source;
    std::vector<const char*> Names;
    TFileTypeIndex Kind;
    bool Entries;
    std::vector<std::string> Calls;
  } cases[] = {
      {"/pics", {"a.zfr", "b.zfr"}, ftFractal, false, {"fractal /pics/a.zfr", "fractal /pics/b.zfr"}},
      {"/pars", {"sets.zpr"}, ftParameter, false, {"file /pars/sets.zpr"}},
      {"/pars/sets.zpr", {"Alpha", "Gamma"}, ftParameter, true, {"entry Alpha in /pars/sets.zpr", "entry Gamma in /pars/sets.zpr"}},
      // A fractal file is one job, whichever of its entries was dragged.
      {"/pics/A.ZFR", {"Main"}, ftFractal, true, {"fractal /pics/A.ZFR"}},
      // Mixed kinds, and kinds that are no render source, are refused.
      {"/mixed", {"a.zfr", "b.zpr"}, ftNoType, false, {}},
      {"/grads", {"g.zgr"}, ftGradient, false, {}},
  };
  TEditListBox* list = FWindow->List();
  for (const auto& c : cases) {
    calls.clear();
    TAdvDragObject object;
    QStringList names;
    for (const char* name : c.Names) names << QLatin1String(name);
    object.setProperty("browseSource", QLatin1String(c.Source));
    object.setProperty("browseNames", names);
    object.setProperty("browseFileType", KindNumber(c.Kind));
    object.setProperty("browseEntries", c.Entries);
    EXPECT_EQ(DropOn(list->viewport(), list->viewport()->rect().center(), object), !c.Calls.empty()) << c.Source;
    EXPECT_EQ(calls, c.Calls) << c.Source;
  }
  Hooks().RenderFractalFile.Install(fractal);
  Hooks().RenderParameterFile.Install(file);
  Hooks().RenderParameterEntry.Install(entry);
}

}  // namespace
}  // namespace zv

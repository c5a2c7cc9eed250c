// What a user of the main window met: the error boxes of menu commands, the smallest size of the
// window, render job backups opened like any document, the finish sound's player, and the crash
// reporter's box.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include "document/FracRenderData.h"
#include "document/FracRenderManager.h"
#include "foundation/GenUtils.h"
#include "framework/AdvMessageHook.h"
#include "framework/controls/AdvTaskBar.h"
#include "framework/controls/CrashReportBox.h"
#include "platform/CrashReport.h"
#include "platform/Exception.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/main/MainTestSupport.h"
#include "ui/base/DocumentForm.h"
#include "ui/base/FileHistory.h"
#include "ui/base/Hooks.h"
#include "ui/main/FractalForm.h"
#include "ui/main/MainForm.h"
#include "ui/main/MainStartup.h"
#include "ui/main/ProgramOpeners.h"

namespace zv {
namespace {

// Closes the next modal dialog once it shows, after handing it to the check.
void CloseNextDialog(std::function<void(QDialog&)> check) {
  // The modal call blocks its caller, so this must run before the dialog opens. The timer then
  // fires inside the dialog's own event loop and looks for the dialog every 10 ms.
  auto* timer = new QTimer(qApp);
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, check] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    // The timer is stopped before the check, so a check that runs the event loop cannot enter here
    // again. deleteLater is needed because this lambda, with its captured check, belongs to the
    // timer's connection and is still running.
    timer->stop();
    timer->deleteLater();
    check(*dialog);
    dialog->accept();
  });
  timer->start();
}

// Points XDG_CACHE_HOME at a folder of its own while it lives.
class TCacheHome {
public:
  // The old value is copied before setenv, which may invalidate the pointer from getenv. FHad
  // keeps a variable that was unset apart from one that was set but empty.
  TCacheHome() {
    const char* saved = std::getenv("XDG_CACHE_HOME");
    FHad = saved != nullptr;
    if (saved) FSaved = saved;
    ::setenv("XDG_CACHE_HOME", FFolder.Path().c_str(), 1);
  }
  // The body of a destructor runs before the members are destroyed, so the variable is restored
  // while FFolder still exists.
  ~TCacheHome() {
    if (FHad)
      ::setenv("XDG_CACHE_HOME", FSaved.c_str(), 1);
    else
      ::unsetenv("XDG_CACHE_HOME");
  }
  // Gives the path only and does not create the folder. A test that puts a report there has to
  // create it first.
  std::string Reports() const { return FFolder / "zarvex-orbita"; }

private:
  test::TempFolder FFolder;
  bool FHad = false;
  std::string FSaved;
};

TEST(MainFaultsTest, MenuCommandErrorsEndWithExactlyOneFullStop) {
  test::EnsureApplication();
  TRecordingMessageHook boxes;
  RunCommand([] { throw Exception("Could not write the file..."); });
  RunCommand([] { throw Exception("No such entry"); });
  RunCommand([] { throw Exception("Done."); });
  // EAbort adds no call, so indexes 0 to 2 below belong to the three commands before it, in order.
  RunCommand([] { throw EAbort(); });
  ASSERT_EQ(boxes.Calls().size(), 3u) << "the silent abort shows nothing";
  EXPECT_EQ(boxes.Calls()[0].text, "Could not write the file.");
  EXPECT_EQ(boxes.Calls()[1].text, "No such entry.");
  EXPECT_EQ(boxes.Calls()[2].text, "Done.");
  EXPECT_EQ(boxes.Calls()[0].type, mtError);
}

TEST(MainFaultsTest, TheMainWindowKeepsAClientAreaOfAtLeast500By400) {
  test::EnsureApplication();
  TMainForm main;
  main.setWindowState(Qt::WindowNoState);
  main.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
  // Asks for less than the minimum in both directions; the window has to settle at its own limit
  // instead.
  main.resize(200, 150);
  QCoreApplication::processEvents();
  EXPECT_GE(main.centralWidget()->width(), 500);
  // The status bar counts towards the 400: a central widget of 380 with a status bar of 20 would
  // pass.
  EXPECT_GE(main.centralWidget()->height() + main.StatusBar()->height(), 400);
}

TEST(MainFaultsTest, RenderJobBackupsOpenThroughTheRenderQueue) {
  test::EnsureApplication();
  InstallMainProgramHooks();
  test::TempFolder folder;
  test::WriteFile(folder / "job.zrj", "not a job");
  // Without the queue the backup cannot go anywhere; with it, the queue reads the file and refuses it.
  EXPECT_THROW(OpenDocumentFile(folder / "job.zrj"), ERenderError);
  InstallRenderManager();
  // EXPECT_THROW cannot say "anything but this type", hence the try block. ENotAvailable means
  // that no opener took the file, while another standard exception is the expected refusal of its
  // contents.
  try {
    OpenDocumentFile(folder / "job.zrj");
    ADD_FAILURE() << "a broken backup was restored";
  } catch (const ENotAvailable& error) {
    ADD_FAILURE() << "render jobs do not open: " << error.what();
  } catch (const std::exception&) {
  }
  // Undoes the installation, so a later test in the same process again finds no queue, as the
  // first expectation above requires.
  RemoveRenderManager();
}

TEST(MainFaultsTest, AnExceptionReportShowsItsTextToCopyAndIsSavedUnderTheCache) {
  test::EnsureApplication();
  TCacheHome cache;
  QString shown, intro;
  // The texts are copied out while the box is open, because its widgets need not outlive the call
  // that shows it.
  CloseNextDialog([&](QDialog& box) {
    EXPECT_EQ(box.objectName(), QStringLiteral("CrashReportBox"));
    auto* text = box.findChild<QPlainTextEdit*>(QStringLiteral("ReportText"));
    // A failed ASSERT in a lambda leaves only the lambda. The dialog is still accepted, and the
    // empty text then fails the expectations below.
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->isReadOnly());
    EXPECT_TRUE(text->textInteractionFlags() & Qt::TextSelectableByMouse) << "the text can be copied";
    shown = text->toPlainText();
    intro = box.findChild<QLabel*>()->text();
  });
  ShowExceptionReport(std::make_exception_ptr(Exception("The strip broke")));
  EXPECT_NE(shown.indexOf(QStringLiteral("zv::Exception: The strip broke")), -1) << shown.toStdString();
  EXPECT_NE(shown.indexOf(QStringLiteral("Backtrace of the reporting thread:\n#0 ")), -1) << shown.toStdString();
  const std::string folder = cache.Reports();
  int files = 0;
  // directory_iterator throws if the folder does not exist, so a report that was never saved fails
  // the test here and not only at the count.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    ++files;
    EXPECT_EQ(test::ReadFile(entry.path().string()), shown.toStdString());
    EXPECT_NE(intro.indexOf(QString::fromStdString(entry.path().string())), -1) << "the box names the file";
  }
  EXPECT_EQ(files, 1);
}

TEST(MainFaultsTest, AFatalReportOfAnEarlierRunIsOfferedOnce) {
  test::EnsureApplication();
  TCacheHome cache;
  // TCacheHome only sets the variable, so the folder of the earlier run has to be made before the
  // report can be written.
  std::filesystem::create_directories(cache.Reports());
  test::WriteFile(cache.Reports() + "/crash-1.txt", "Zarvex Orbita\nThe program ended on signal 11 (SIGSEGV)");
  QString shown;
  CloseNextDialog([&](QDialog& box) { shown = box.findChild<QPlainTextEdit*>()->toPlainText(); });
  OfferFatalReports();
  EXPECT_EQ(shown, QStringLiteral("Zarvex Orbita\nThe program ended on signal 11 (SIGSEGV)"));
  EXPECT_TRUE(PendingFatalReports(cache.Reports()).empty());
  OfferFatalReports();  // nothing left: no box waits to be closed
}

}  // namespace
}  // namespace zv

// The Update Public Formulas dialog, offscreen, against a plain http server on the loopback address:
// the preselected choice, the single-file choice, a whole update and a failed one.
#include "ui/update/UpdateFormulasForm.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "framework/AdvMessageHook.h"
#include "framework/GenSetup.h"
#include "foundation/CommonUtils.h"
#include "framework/controls/GenFormConfig.h"
#include "tests/support/HelpRecorder.h"
#include "tests/support/TestSupport.h"
#include "platform/SettingsStore.h"
#include "tests/update/ZipBuilder.h"
#include "update/FormulaDownload.h"
#include "update/FormulaUpdate.h"

namespace zv {
namespace {

namespace fs = std::filesystem;

// The QApplication is made on the first call and kept for the whole process: Qt allows one at a
// time, and widgets may not be built before it. argc and argv are static because QApplication
// keeps using them after its constructor returns.
QApplication& Application() {
  static int argc = 1;
  static char name[] = "tests_ui_update";
  static char* argv[] = {name, nullptr};
  static QApplication* application = [] {
    auto* made = new QApplication(argc, argv);
    InstallQtFormLayoutHook();
    return made;
  }();
  return *application;
}

// Answers GET requests on 127.0.0.1 from a table of paths, one connection at a time.
class THttpServer {
public:
  explicit THttpServer(std::map<std::string, std::string> routes) : FRoutes(std::move(routes)) {
    FSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0 here, so the system picks a free one at bind and getsockname reads it back
    // into the same structure. A fixed port could clash with another process.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(FSocket, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(FSocket, 8) != 0 ||
        ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("no loopback socket");
    FPort = ntohs(address.sin_port);
    // The thread starts last, once the socket is listening. A client that connects before Serve
    // reaches accept waits in the backlog instead of being refused.
    FThread = std::thread([this] { Serve(); });
  }
  // Ends Serve wherever it waits: the gate wakes a held reply and shutdown makes a blocked accept
  // return an error. The socket is closed only after the join, so its descriptor cannot be reused
  // for something else while the thread still uses it.
  ~THttpServer() {
    {
      // Setting FStop under the gate's lock keeps the wake-up from being lost between Serve's test
      // of the predicate and its going to sleep.
      std::lock_guard lock(FGateLock);
      FStop = true;
    }
    FGate.notify_all();
    ::shutdown(FSocket, SHUT_RDWR);
    FThread.join();
    ::close(FSocket);
  }
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(FPort) + "/"; }
  // Requests read meanwhile are answered only when released: the dialog's state while it waits can
  // be looked at before a quick download ends it.
  void Hold() {
    std::lock_guard lock(FGateLock);
    FHeld = true;
  }
  void Release() {
    {
      std::lock_guard lock(FGateLock);
      FHeld = false;
    }
    FGate.notify_all();
  }

private:
  // Takes the path from between the first two spaces of the request. For "GET /week.zip HTTP/1.1"
  // start is 4 and the next space is at 13, which gives the nine characters "/week.zip". An empty
  // request makes npos + 1 wrap to 0, so the path is empty as well and is looked up like the
  // others.
  void Serve() {
    while (!FStop) {
      const int client = ::accept(FSocket, nullptr, nullptr);
      if (client < 0) return;
      std::string request;
      char buffer[4096];
      // A read may bring just a part of the headers, so the pieces are collected until the blank
      // line that ends them. A closed connection or a read error leaves the loop with what has
      // come so far.
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::read(client, buffer, sizeof buffer);
        if (n <= 0) break;
        request.append(buffer, static_cast<size_t>(n));
      }
      {
        std::unique_lock lock(FGateLock);
        // FStop is part of the predicate so that a server destroyed while held does not wait for a
        // Release.
        FGate.wait(lock, [this] { return !FHeld || FStop; });
      }
      const size_t start = request.find(' ') + 1;
      const std::string path = request.substr(start, request.find(' ', start) - start);
      const auto found = FRoutes.find(path);
      const std::string body = found == FRoutes.end() ? "missing" : found->second;
      const std::string reply = std::string(found == FRoutes.end() ? "HTTP/1.1 404 Not Found" : "HTTP/1.1 200 OK") +
                                "\r\nContent-Length: " + std::to_string(body.size()) +
                                "\r\nConnection: close\r\n\r\n" + body;
      // One write may take less than it is given, so the rest is sent from where it stopped.
      for (size_t done = 0; done < reply.size();) {
        const ssize_t n = ::write(client, reply.data() + done, reply.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
      ::close(client);
    }
  }

  std::map<std::string, std::string> FRoutes;
  int FSocket = -1;
  int FPort = 0;
  // Atomic because the loop condition in Serve reads it without the lock.
  std::atomic<bool> FStop{false};
  std::mutex FGateLock;
  std::condition_variable FGate;
  bool FHeld = false;
  std::thread FThread;
};

// Points the configuration and the formula folders at a temporary folder, so a test touches no
// real formulas. ConfigManager outlives each test, so what the tests change in its General
// settings is put back in TearDown.
class UpdateFormulasForm : public testing::Test {
protected:
  void SetUp() override {
    Application();
    ::setenv("XDG_CONFIG_HOME", (FRoot / "config").c_str(), 1);
    fs::create_directories(FRoot / "Formulas/Public");
    fs::create_directories(FRoot / "tmp");
    ConfigManager().Folder->SetFolder(fkFormula, FRoot / "Formulas");
    ConfigManager().Folder->SetFolder(fkFormulaPublic, FRoot / "Formulas/Public");
    ConfigManager().Folder->SetFolder(fkSystem, FRoot / "tmp");
    FSaved = ConfigManager().General->LastFormulaUpdate;
  }
  void TearDown() override {
    ConfigManager().General->LastFormulaUpdate = FSaved;
    ConfigManager().General->FormulaServer = DefaultFormulaServer;
  }

  // Runs the event loop until the dialog has closed.
  static void RunUntilClosed(TUpdateFormulasForm& form) {
    // The time limit of 60000 ms turns a download that never ends into a failed expectation
    // instead of a test run that hangs. A dialog that has closed already passes straight through.
    QElapsedTimer timer;
    timer.start();
    while (form.isVisible() && timer.elapsed() < 60000) QApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_FALSE(form.isVisible());
  }

  test::TempFolder FRoot;
  double FSaved = 0;
  TRecordingMessageHook FBoxes;
};

TEST_F(UpdateFormulasForm, PreselectsTheDownloadByTheDaysSinceTheLastUpdate) {
  const TDateTime today = TodayDate();
  struct TCase {
    TDateTime last;
    int mode;
    const char* status;
  };
  // The cases lie on the edges of the ranges: 7 days still means weekly, 8 is the first day for
  // monthly, and after 31 days the full download is chosen. A date of 0 stands for no update yet.
  const TCase cases[] = {{0, dmFull, "You have never updated your formulas before."},
                         {today - 7, dmWeekly, "You have last updated your formulas 7 days ago."},
                         {today - 8, dmMonthly, "You have last updated your formulas 8 days ago."},
                         {today - 31, dmFull, "You have last updated your formulas 31 days ago."}};
  for (const TCase& c : cases) {
    ConfigManager().General->LastFormulaUpdate = c.last;
    TUpdateFormulasForm form;
    EXPECT_TRUE(form.Choice(c.mode)->isChecked()) << c.status;
    EXPECT_EQ(form.StatusLabel()->text().toStdString(), c.status);
    // The form is never shown here, so isVisible would be false for every control. isVisibleTo
    // tells whether the choice would appear along with the form.
    EXPECT_FALSE(form.Choice(dmSingleFile)->isVisibleTo(&form));
    EXPECT_EQ(form.windowTitle(), "Update Public Formulas");
  }
}

TEST_F(UpdateFormulasForm, AFileNameShowsAndSelectsTheSingleFileChoice) {
  // Three days select the weekly download, so the single-file choice can only become checked
  // through SetFileName.
  ConfigManager().General->LastFormulaUpdate = TodayDate() - 3;
  TUpdateFormulasForm form;
  const int weeklyWithout = form.Choice(dmWeekly)->y();
  form.SetFileName("Fish & Chips.zfm");
  EXPECT_TRUE(form.Choice(dmSingleFile)->isVisibleTo(&form));
  EXPECT_TRUE(form.Choice(dmSingleFile)->isChecked());
  // In a Qt button text a single & marks the shortcut letter and && shows an ampersand. The one in
  // the file name must therefore be doubled, or it would vanish and mark a letter of its own.
  EXPECT_EQ(form.Choice(dmSingleFile)->text().toStdString(), "&Only the file 'Fish && Chips.zfm'");
  EXPECT_EQ(form.Choice(dmWeekly)->y() - weeklyWithout, ScaleForDpi(20)) << "the choices move down one row";
}

TEST_F(UpdateFormulasForm, AFirstOpenIsCentredOnTheScreenWithAndWithoutTheSingleFileChoice) {
  for (const char* fileName : {"", "Missing.zfm"}) {
    // Whatever is stored under the form's key is deleted before each pass, so that an earlier form
    // cannot influence where this one opens.
    TSettingsStore::Default().DeleteKey(ConfigManager().GetRootKey() + TConfigManager::GetFormKey("UpdateFormulasForm"));
    TUpdateFormulasForm form;
    form.SetFileName(fileName);
    const QRect screen = form.screen()->availableGeometry();
    const QPoint offset = form.geometry().center() - screen.center();
    // The single-file choice adds a row below a centred top edge.
    EXPECT_LE(std::abs(offset.x()), 2) << fileName << " at " << form.x() << "," << form.y();
    // A row of 20 added below moves the centre down by about 10, so a tolerance of one row covers
    // both passes.
    EXPECT_LE(std::abs(offset.y()), ScaleForDpi(20)) << fileName << " at " << form.x() << "," << form.y();
  }
}

TEST_F(UpdateFormulasForm, F1OnEachControlOpensItsHelpTopic) {
  TUpdateFormulasForm form;
  form.SetFileName("Missing.zfm");
  form.show();
  // A hidden widget cannot take the focus, so the bar is shown without a download running.
  form.ProgressBar()->show();
  QPushButton* cancel = nullptr;
  for (QPushButton* button : form.findChildren<QPushButton*>())
    if (button->text() == "Cancel") cancel = button;
  ASSERT_NE(cancel, nullptr);
  const std::vector<std::pair<QWidget*, int>> cases{{form.Choice(dmSingleFile), 3600}, {form.Choice(dmWeekly), 3601},
                                                    {form.Choice(dmMonthly), 3602},    {form.Choice(dmFull), 3603},
                                                    {form.ProgressBar(), 3604},        {form.OkButton(), 3605},
                                                    {cancel, 3606}};
  test::THelpRecorder help;
  std::vector<std::string> expected;
  for (const auto& [control, context] : cases) {
    control->setFocusPolicy(Qt::StrongFocus);  // the progress bar takes no focus of its own
    control->setFocus();
    QTest::keyClick(control, Qt::Key_F1);
    expected.push_back("context:" + std::to_string(context));
  }
  // The whole list is compared at once, so a topic that is missing, repeated or out of order fails
  // as well.
  EXPECT_EQ(help.Requests, expected);
  EXPECT_TRUE(form.isVisible()) << "help leaves the dialog open";
}

TEST_F(UpdateFormulasForm, AWeeklyUpdateInstallsAndSetsTheDate) {
  // The index needs full addresses, and this server's port is known only once it runs, so a second
  // server holds the index. Just week.zip can be fetched here: full.zip and month.zip would get a
  // 404, so success also shows that the third line of the index was used.
  THttpServer server({{"/formuladb-v5.txt", ""}, {"/week.zip", test::BuildZip({{"Weekly.zfm", "weekly", true}})}});
  ConfigManager().General->LastFormulaUpdate = TodayDate() - 5;
  {
    // The index names the server's own addresses.
    THttpServer indexed(std::map<std::string, std::string>{{"/formuladb-v5.txt", server.Base() + "full.zip\r\n" + server.Base() + "month.zip\r\n" +
                                                    server.Base() + "week.zip\r\n" + server.Base() + "%s\r\n"}});
    ConfigManager().General->FormulaServer = indexed.Base();
    TUpdateFormulasForm form;
    form.show();
    ASSERT_TRUE(form.Choice(dmWeekly)->isChecked());
    // Held, or a quick download could end the dialog inside the click.
    indexed.Hold();
    form.OkButton()->click();
    EXPECT_TRUE(form.ProgressBar()->isVisible());
    EXPECT_FALSE(form.OkButton()->isVisible());
    EXPECT_FALSE(form.Choice(dmWeekly)->isEnabled());
    indexed.Release();
    RunUntilClosed(form);
    EXPECT_EQ(form.result(), QDialog::Accepted);
  }
  EXPECT_EQ(test::ReadFile(FRoot / "Formulas/Public/Weekly.zfm"), "weekly");
  EXPECT_EQ(ConfigManager().General->LastFormulaUpdate, TodayDate());
  ASSERT_EQ(FBoxes.Calls().size(), 1u);
  // rfind with position 0 can match only at the start, so this tests how the text begins.
  EXPECT_EQ(FBoxes.Calls()[0].text.rfind("Your formulas have been updated successfully.", 0), 0u);
  EXPECT_TRUE(fs::is_empty(FRoot / "tmp")) << "the temporary download is removed";
}

TEST_F(UpdateFormulasForm, AFailedDownloadWarnsAndChangesNothing) {
  // The index of a successful update has four lines. With three, the update ends before an archive
  // is fetched.
  THttpServer server(std::map<std::string, std::string>{{"/formuladb-v5.txt", "only\r\nthree\r\nlines\r\n"}});
  ConfigManager().General->FormulaServer = server.Base();
  ConfigManager().General->LastFormulaUpdate = TodayDate() - 40;
  TUpdateFormulasForm form;
  form.show();
  form.OkButton()->click();
  // Nothing is held back here, so the dialog may already be closed when the click returns, which
  // RunUntilClosed allows for.
  RunUntilClosed(form);
  EXPECT_EQ(form.result(), QDialog::Rejected);
  ASSERT_EQ(FBoxes.Calls().size(), 1u);
  EXPECT_EQ(FBoxes.Calls()[0].text, "An error occurred while updating the formulas.\rPlease try again later.\r\r"
                                    "Formula database URL not found\r" + server.Base() + "formuladb-v5.txt");
  EXPECT_EQ(ConfigManager().General->LastFormulaUpdate, TodayDate() - 40);
  EXPECT_TRUE(fs::is_empty(FRoot / "tmp"));
}

TEST_F(UpdateFormulasForm, CancelWhileDownloadingEndsTheThread) {
  // A server that accepts and never answers: the download waits until the dialog closes.
  const int silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), length), 0);
  // Listening is enough: the system completes the connection from the backlog without an accept,
  // so the client connects and then waits for a reply.
  ASSERT_EQ(::listen(silent, 4), 0);
  ::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length);
  ConfigManager().General->FormulaServer = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
  TUpdateFormulasForm form;
  form.show();
  form.OkButton()->click();
  EXPECT_TRUE(form.IsDownloading());
  // No events are processed between this call and the next check, so reject itself must have ended
  // the download by the time it returns.
  form.reject();
  EXPECT_FALSE(form.IsDownloading());
  EXPECT_TRUE(FBoxes.Calls().empty());
  ::close(silent);
}

}  // namespace
}  // namespace zv

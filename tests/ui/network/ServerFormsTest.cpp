// The render server's window: its log as the lines come (and in its file), the list of clients, the
// options that apply at once, and the address dialog, which takes what the address filter takes.
#include "network/ui/ServerForms.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QMenuBar>
#include <QComboBox>
#include <QKeySequence>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <tuple>
#include <vector>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include "foundation/CommonClasses.h"
#include "framework/AdvMessageHook.h"
#include "framework/controls/Commands.h"
#include "platform/Socket.h"
#include "tests/ui/network/NetworkTestSupport.h"

namespace zv {
namespace {

// The server binds a port the system picks: a port found free and let go could be taken by another
// test before the server binds it.
TServerLimits AnyPort() {
  // Port 0 makes the system choose, so a case that needs the number asks form.Manager().GetPort()
  // once the window exists.
  TServerLimits limits;
  limits.Port = 0;
  return limits;
}

// Reads the file byte for byte. A file that cannot be opened gives an empty string, so a missing
// log shows up as a failed search.
std::string ReadAll(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The server's configuration is shared by the whole process, so SetUp puts it in a known state:
// logging on, no filter, no password. Making a TServerForm starts its server, and each case makes
// its own. Only the filters are put back afterwards. The port is not reset, so a case passes
// AnyPort() or sets the port itself.
class ServerFormsTest : public ::testing::Test {
protected:
  void SetUp() override {
    test::EnsureNetworkApplication();
    InstallServerWindow();
    TServerConfiguration& server = *ConfigManager().Server;
    // Held to the end of the function, so the settings change as one step for whoever else takes
    // this lock. The filters are saved before they are cleared below.
    TLocker<TServerConfiguration> lock(server);
    FSaved.Assign(server.Filters);
    server.LogEnabled = true;
    // A file for each case, so that a search in the log cannot find lines of an earlier one.
    server.LogFileName = test::NetworkTestRoot() + "/server-" + std::to_string(++FCase) + ".log";
    server.FilterEnabled = false;
    server.PasswordRequired = false;
    server.Password = "";
    server.Filters.Clear();
  }
  void TearDown() override {
    TServerConfiguration& server = *ConfigManager().Server;
    TLocker<TServerConfiguration> lock(server);
    server.Filters.Assign(FSaved);
  }
  static std::string LogText(const TServerForm& form) { return form.LogMemo()->toPlainText().toStdString(); }
  static std::string Cell(const TServerForm& form, int row, int column) {
    // topLevelItem returns null for a row that does not exist, which reads as an empty cell. A
    // wait can therefore poll a row before its client has arrived.
    const QTreeWidgetItem* item = form.List()->topLevelItem(row);
    return item ? item->text(column).toStdString() : std::string();
  }
  // Returns once the attempt is decided, whether the client got in or not. GetError() tells which:
  // it is empty after a success and holds the reason after a refusal. A case that needs the client
  // gone calls Terminate() itself.
  static TIntfRef<TNetworkClientThread> Connect(uint16_t port, const std::string& password = "") {
    TIntfRef<TNetworkClientThread> client(new TNetworkClientThread("127.0.0.1", port, password));
    client->Start();
    client->WaitConnected();
    return client;
  }

  TNetworkAddressFilterList FSaved;
  // Static because the test framework makes a new fixture object for each case, and the count must
  // run on across them.
  static inline int FCase = 0;
};

TEST_F(ServerFormsTest, TheLogAndTheListFollowClientsAsTheyComeAndGo) {
  const std::string logFile = ConfigManager().Server->LogFileName;
  TServerForm form(AnyPort());
  const uint16_t port = form.Manager().GetPort();
  EXPECT_NE(port, 0);
  EXPECT_EQ(form.windowTitle().toStdString(), "Zarvex Orbita Server");
  ASSERT_TRUE(test::WaitUntil([&] { return LogText(form).find("Listening on port") != std::string::npos; }));
  // Each line carries the date and time as a time-stamped log file writes them, the form the server
  // without a window files its lines in: one Server.log reads alike whichever way the server ran.
  const QString first = form.LogMemo()->document()->firstBlock().text();
  // The first two parts of the date and the hour may have one digit or two; minutes and seconds
  // have exactly two. The stamp must be followed by "Server: ".
  const QRegularExpression stamped(QStringLiteral(R"(^\d{1,2}/\d{1,2}/\d{4} \d{1,2}:\d\d:\d\d: Server: )"));
  const std::string scratch = logFile + ".stamped";
  {
    // The inner block closes the log file before it is read back.
    TLogFile stampedFile(scratch);
    stampedFile.FTimeStampMode = 1;
    stampedFile.Add("Server: Server started.");
  }
  // The pattern is tried first on a line that TLogFile stamped itself. Only then does a match on
  // the view's first line show that the two forms agree.
  ASSERT_TRUE(stamped.match(QString::fromStdString(ReadAll(scratch))).hasMatch()) << ReadAll(scratch);
  EXPECT_TRUE(stamped.match(first).hasMatch()) << first.toStdString();
  EXPECT_NE(LogText(form).find("Listening on port " + std::to_string(port) + "."), std::string::npos);
  EXPECT_EQ(form.ConnectionsPanel()->text().toStdString(), " 0 connection(s)");
  EXPECT_NE(form.HostPanel()->text().toStdString().find(LocalHostName()), std::string::npos);

  TIntfRef<TNetworkClientThread> client = Connect(port);
  ASSERT_EQ(client->GetError(), "");
  // Columns 0 to 3 hold the client's address, its state, its connected time and its rate. The row
  // comes through the event loop, so its state is waited for and the other cells are read after
  // it.
  ASSERT_TRUE(test::WaitUntil([&] { return Cell(form, 0, 1) == "Connected"; }));
  // The system picks the client's own port, so only the start of the cell is fixed. rfind with
  // position 0 looks at the start alone.
  EXPECT_EQ(Cell(form, 0, 0).rfind("127.0.0.1:", 0), 0u) << Cell(form, 0, 0);
  EXPECT_EQ(Cell(form, 0, 2), "0:00");
  EXPECT_EQ(Cell(form, 0, 3), "0.00");
  EXPECT_EQ(form.ConnectionsPanel()->text().toStdString(), " 1 connection(s)");
  EXPECT_TRUE(form.Timer()->isActive());
  ASSERT_TRUE(test::WaitUntil([&] { return LogText(form).find(": Connected.") != std::string::npos; }));
  EXPECT_NE(LogText(form).find(": Incoming connection."), std::string::npos);

  // The row's removal and the log line are waited for separately, so the case does not depend on
  // which comes first. With no client left, the timer that ran for the list stops.
  client->Terminate();
  ASSERT_TRUE(test::WaitUntil([&] { return form.List()->topLevelItemCount() == 0; }));
  ASSERT_TRUE(test::WaitUntil([&] { return LogText(form).find(": Disconnected.") != std::string::npos; }));
  EXPECT_FALSE(form.Timer()->isActive());
  // Read after the view has shown the last line, and kept so that the file can be compared with
  // itself once the view is cleared.
  const std::string filed = ReadAll(logFile);
  EXPECT_NE(filed.find("Server: Server started."), std::string::npos);
  EXPECT_NE(filed.find(": Disconnected."), std::string::npos) << "the file keeps the lines the view shows";

  form.ClearLog();
  EXPECT_EQ(LogText(form), "");
  EXPECT_EQ(ReadAll(logFile), filed) << "clearing the view leaves the file";
}

TEST_F(ServerFormsTest, TheViewKeepsTheLast1024LinesAndWithoutATrayHideKeepsTheWindow) {
  TServerForm form(AnyPort());
  // Lets the start-up lines still waiting in the event queue reach the view before it is cleared;
  // arriving later, they would upset the count.
  QCoreApplication::processEvents();
  form.ClearLog();
  for (int i = 1; i <= 1025; ++i) form.AddLogLine(QStringLiteral("line %1").arg(i));
  EXPECT_EQ(form.LogMemo()->document()->blockCount(), 1024);
  EXPECT_EQ(form.LogMemo()->document()->firstBlock().text().toStdString(), "line 2");
  EXPECT_EQ(form.LogMemo()->document()->lastBlock().text().toStdString(), "line 1025");

  form.show();
  ASSERT_EQ(form.SystemTray(), nullptr) << "the offscreen platform has no notification area";
  form.CommandSet().Action("Server.Hide")->trigger();
  EXPECT_TRUE(form.isVisible()) << "the only server window never hides where no tray can bring it back";
  EXPECT_FALSE(form.HiddenInTray());

  // A second start brings a minimized window back as it was: maximized stays maximized.
  form.showMaximized();
  // Qt keeps the maximized state beside the minimized one. Bringing the window back must clear the
  // minimized state alone, since showNormal() would drop both.
  form.showMinimized();
  ASSERT_TRUE(form.isMinimized());
  form.ShowForSecondInstance();
  EXPECT_FALSE(form.isMinimized());
  EXPECT_TRUE(form.isMaximized());
}

// Widened, the window keeps each column at its width, Pixels/sec too, and its two status panels are
// sunken panels.
TEST_F(ServerFormsTest, TheColumnsKeepTheirWidthsAndTheStatusPanelsAreSunken) {
  TServerForm form(AnyPort());
  form.resize(900, 400);
  form.show();
  QCoreApplication::processEvents();
  // The four columns take 400 pixels. The view must be wider than that, or the check could not
  // tell a fixed last column from one that stretches into the spare room.
  ASSERT_GT(form.List()->viewport()->width(), 4 * 100);
  for (int column = 0; column < 4; ++column) EXPECT_EQ(form.List()->columnWidth(column), 100) << column;
  for (const QLabel* panel : {form.ConnectionsPanel(), form.HostPanel()}) {
    EXPECT_EQ(panel->frameShape(), QFrame::StyledPanel);
    EXPECT_EQ(panel->frameShadow(), QFrame::Sunken);
  }
}

// Whether this computer has an IPv4 address other computers can reach it at.
bool HasOutsideAddress() {
  ifaddrs* interfaces = nullptr;
  if (::getifaddrs(&interfaces) != 0) return false;
  bool found = false;
  for (const ifaddrs* item = interfaces; item; item = item->ifa_next)
    if (item->ifa_addr && item->ifa_addr->sa_family == AF_INET && (item->ifa_flags & IFF_UP) &&
        (ntohl(reinterpret_cast<const sockaddr_in*>(item->ifa_addr)->sin_addr.s_addr) >> 24) != 127)
      found = true;
  ::freeifaddrs(interfaces);
  return found;
}

// The host panel tells the address clients connect to, never a loopback one where the computer has
// another (its host name often resolves to 127.0.1.1).
TEST_F(ServerFormsTest, TheHostPanelNamesAnAddressOtherComputersReach) {
  if (!HasOutsideAddress()) GTEST_SKIP() << "this computer has no address outside the loopback one";
  TServerForm form(AnyPort());
  const QString text = form.HostPanel()->text();
  // Expects the host name followed by an address in brackets and captures the first octet, which
  // is 127 for every loopback address.
  const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("^ .+ \\((\\d+)\\.\\d+\\.\\d+\\.\\d+\\)$")).match(text);
  ASSERT_TRUE(match.hasMatch()) << text.toStdString();
  EXPECT_NE(match.captured(1), QStringLiteral("127")) << text.toStdString();
}

TEST_F(ServerFormsTest, ATakenPortRaisesFromTheWindow) {
  // Binds a port of the system's choice and holds it to the end of the case. The window below is
  // made without limits, so it takes its port from the configuration, finds it in use, and its
  // constructor throws.
  TServerSocket holder(0, 0);
  ConfigManager().Server->Port = holder.GetPort();
  EXPECT_THROW(TServerForm form, std::exception);
}

TEST_F(ServerFormsTest, OptionsRefuseBadPortsAndUnequalPasswordsAndKeepASwitchedOffPassword) {
  {
    // The inner block gives the lock back before the options dialog is made. The dialog fills its
    // edits from the configuration, so the password must be stored first.
    TLocker<TServerConfiguration> lock(*ConfigManager().Server);
    ConfigManager().Server->Password = "kept-secret";
    ConfigManager().Server->PasswordRequired = true;
  }
  TRecordingMessageHook boxes;
  TServerOptionsForm form;
  EXPECT_EQ(form.PasswordEdit()->echoMode(), QLineEdit::Password);
  EXPECT_EQ(form.ConfirmEdit()->echoMode(), QLineEdit::Password);
  EXPECT_EQ(form.PasswordEdit()->text().toStdString(), "kept-secret");
  form.DefaultPortBox()->setChecked(false);
  EXPECT_TRUE(form.PortEdit()->isEnabled());
  // 0 and 65536 lie just outside the range, -1 is negative and x is no number. Each one brings a
  // message and leaves the dialog open.
  for (const char* port : {"0", "65536", "-1", "x"}) {
    form.PortEdit()->setText(port);
    form.accept();
    EXPECT_EQ(form.result(), 0) << port;
  }
  EXPECT_EQ(boxes.Calls().size(), 4u);
  form.PortEdit()->setText("65535");
  // The password edit still holds "kept-secret", so the two now differ. The port was made valid
  // just before, so that the passwords are the only reason left to refuse.
  form.ConfirmEdit()->setText("other");
  form.accept();
  ASSERT_EQ(boxes.Calls().size(), 5u);
  EXPECT_EQ(boxes.Calls().back().text, "The passwords do not match. Please enter them again.");
  EXPECT_EQ(form.result(), 0);
  // Switched off, the edits do not count and the stored password stays.
  form.PasswordBox()->setChecked(false);
  EXPECT_FALSE(form.PasswordEdit()->isEnabled());
  // The edits now hold "new" and "other", still unequal, yet the dialog is accepted: with the box
  // off they are neither compared nor stored.
  form.PasswordEdit()->setText("new");
  form.accept();
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_EQ(ConfigManager().Server->Port, 65535);
  EXPECT_FALSE(ConfigManager().Server->PasswordRequired);
  EXPECT_EQ(ConfigManager().Server->Password, "kept-secret");
}

TEST_F(ServerFormsTest, OptionsApplyTheFilterToTheRunningServerAtOnce) {
  TServerForm form(AnyPort());
  const uint16_t port = form.Manager().GetPort();
  TServerOptionsForm options(&form);
  EXPECT_FALSE(options.AddButton()->isEnabled());
  options.FilterBox()->setChecked(true);
  EXPECT_TRUE(options.AddButton()->isEnabled());
  EXPECT_FALSE(options.RemoveButton()->isEnabled()) << "an empty list has nothing to remove";
  // Answers for the address dialog, which would otherwise wait for a user: it fills in the filter
  // and returns true, as OK does.
  options.OnAskAddresses = [](TNetworkAddressFilter& filter) {
    filter.From().SetText("10.0.0.1");
    filter.To().SetText("10.0.0.1");
    return true;
  };
  options.AddFilter();
  ASSERT_EQ(options.FilterList()->count(), 1);
  // Both ends are equal, so the line shows one address and not a range.
  EXPECT_EQ(options.FilterList()->item(0)->text().toStdString(), "10.0.0.1");
  EXPECT_EQ(options.FilterList()->currentRow(), 0);
  // The configuration gets the default port, while the running server stays on the one the system
  // gave it; the last check of the case relies on that.
  options.DefaultPortBox()->setChecked(true);
  options.accept();
  ASSERT_EQ(options.result(), QDialog::Accepted);
  // What the window does after its dialog's OK.
  form.ApplySettings();
  TIntfRef<TNetworkClientThread> refused = Connect(port);
  EXPECT_EQ(refused->GetError(), "The IP address of this computer is not accepted by the server.");
  refused->Terminate();
  EXPECT_EQ(form.Manager().GetPort(), port) << "the port waits for the next start";
}

// Single mode has one line fewer than range mode, and the dialog is that much shorter, whichever mode it
// opens in and however often the user switches.
TEST_F(ServerFormsTest, TheAddressDialogIsOneLineShorterInSingleMode) {
  TServerAddFilterForm form;
  form.SingleButton()->setChecked(true);
  form.show();
  // The layout settles through events, so they are processed before each height is read.
  QApplication::processEvents();
  const int single = form.height();
  form.RangeButton()->setChecked(true);
  QApplication::processEvents();
  const int range = form.height();
  EXPECT_GE(range - single, form.ToEdit()->height()) << "single " << single << ", range " << range;
  // Going back and forth must give exactly the first two heights, or the dialog would grow or
  // shrink a little with each switch.
  form.SingleButton()->setChecked(true);
  QApplication::processEvents();
  EXPECT_EQ(form.height(), single);
  form.RangeButton()->setChecked(true);
  QApplication::processEvents();
  EXPECT_EQ(form.height(), range);
  form.reject();
}

// The same addresses go through the dialog and through the driver program's net-filter command,
// and the two must agree. A refused entry must bring one message and a failing exit code. An
// accepted one must match the same probes in both.
TEST_F(ServerFormsTest, TheAddressDialogTakesWhatTheAddressFilterTakes) {
  struct TAddressCase {
    const char* From;
    const char* To;  // nullptr: a single address
    bool Valid;
  };
  const TAddressCase cases[] = {
      {"192.168.1.20", nullptr, true},  {"10.1", nullptr, true},           {"0x0A.0.0.7", nullptr, true},
      {"012.0.0.7", nullptr, true},     {"192.168.1.256", nullptr, false}, {"1.2.3.4.5", nullptr, false},
      {"255.255.255.255", nullptr, false}, {"render-host", nullptr, false}, {"", nullptr, false},
      {"10.0.0.1", "10.0.0.9", true},   {"10.0.0.1", "10.0.0.x", false},
  };
  const char* probes[] = {"192.168.1.20", "10.0.0.1", "10.0.0.7", "10.0.0.9", "10.0.0.10", "10.1.0.0"};
  for (const TAddressCase& entry : cases) {
    SCOPED_TRACE(std::string(entry.From) + " - " + (entry.To ? entry.To : "(single)"));
    TRecordingMessageHook boxes;
    TServerAddFilterForm form;
    (entry.To ? form.RangeButton() : form.SingleButton())->setChecked(true);
    EXPECT_EQ(form.FromLabel()->text().toStdString(), entry.To ? "&From:" : "&Address:");
    EXPECT_EQ(form.ToEdit()->isHidden(), entry.To == nullptr);
    form.FromEdit()->setText(entry.From);
    // Were this text read in single mode, the valid single addresses would be refused.
    form.ToEdit()->setText(entry.To ? entry.To : "junk that single mode ignores");
    form.accept();
    EXPECT_EQ(form.result() == QDialog::Accepted, entry.Valid);
    // The driver takes two ends in every case, so a single address is passed twice.
    const std::string to = entry.To ? entry.To : entry.From;
    if (!entry.Valid) {
      ASSERT_EQ(boxes.Calls().size(), 1u);
      EXPECT_NE(boxes.Calls()[0].text.find("is not a valid IP address."), std::string::npos) << boxes.Calls()[0].text;
      QProcess driver;
      driver.start(ZVDRIVER_PATH, {"net-filter", entry.From, QString::fromStdString(to), "10.0.0.1"});
      ASSERT_TRUE(driver.waitForFinished(30000));
      EXPECT_NE(driver.exitCode(), 0) << "the driver's filter refuses it too";
      // A refused entry gives no filter, so there is nothing to probe.
      continue;
    }
    EXPECT_TRUE(boxes.Calls().empty());
    if (!entry.To) {
      EXPECT_EQ(form.Filter().From().GetValue(), form.Filter().To().GetValue());
    }
    for (const char* probe : probes) {
      TNetworkAddress address;
      address.SetText(probe);
      QProcess driver;
      driver.start(ZVDRIVER_PATH, {"net-filter", entry.From, QString::fromStdString(to), probe});
      ASSERT_TRUE(driver.waitForFinished(30000));
      // Checked before the output is read: a driver that failed might print nothing, and that
      // would pass for "no match".
      ASSERT_EQ(driver.exitCode(), 0) << driver.readAllStandardError().toStdString();
      EXPECT_EQ(form.Filter().Matches(address), driver.readAllStandardOutput().trimmed() == "1") << probe;
    }
  }
}

}  // namespace
}  // namespace zv

namespace zv {
namespace {

// Every item of the menus, the tool bar and the tray is a registered command, registered before any window
// is made; the About box is the one the program hands to the install, and without one About is disabled.
TEST_F(ServerFormsTest, EveryItemIsARegisteredCommandAndAboutShowsTheProgramsBox) {
  // The first eight stand in the order of the menus. Server.Show is in none of them and comes
  // last, so that the comparison below can leave it out with ids.end() - 1.
  const std::vector<std::string> ids = {"Server.Options", "Server.ClearLog", "Server.Hide", "Server.Exit",
                                        "Server.Help",    "Server.Contents", "Server.Index", "Server.About",
                                        "Server.Show"};
  for (const std::string& id : ids) EXPECT_NE(Commands().Find(id), nullptr) << id << " is registered";
  {
    // This window is gone at the end of the block, before the command set-up is installed again
    // with an About box.
    TServerForm form(AnyPort());
    std::vector<std::string> shown;
    for (QAction* menu : form.menuBar()->actions())
      for (QAction* item : menu->menu()->actions())
        if (!item->isSeparator()) shown.push_back(CommandIdOf(item));
    EXPECT_EQ(shown, std::vector<std::string>(ids.begin(), ids.end() - 1)) << "the menus, in their order";
    const QAction* exit = form.CommandSet().Action("Server.Exit");
    EXPECT_EQ(exit->shortcut(), QKeySequence(QStringLiteral("Alt+F4")));
    EXPECT_EQ(exit->statusTip(), QStringLiteral("Closes Zarvex Orbita Server."));
    // About shows the main window's box, and says so in the main window's words.
    EXPECT_EQ(form.CommandSet().Action("Server.About")->statusTip(), QStringLiteral("Shows the version of Zarvex Orbita."));
    for (const auto& [name, id, tip] : {std::tuple{"OptionsButton", "Server.Options", "Options"},
                                        std::tuple{"HelpButton", "Server.Help", "Help (F1)"}}) {
      SCOPED_TRACE(name);
      auto* button = form.findChild<QToolButton*>(QLatin1String(name));
      ASSERT_NE(button, nullptr);
      // The button must hold the very action of the menu, so that both share one state and one
      // handler.
      EXPECT_EQ(button->defaultAction(), form.CommandSet().Action(id));
      EXPECT_EQ(button->toolTip(), QLatin1String(tip));
    }
    EXPECT_FALSE(form.CommandSet().Action("Server.About")->isEnabled()) << "no About box in this host";
  }
  QWidget* shownFor = nullptr;
  // Installed before the second window is made, which then finds a box to show and enables About.
  // The callback notes the parent it is given, which must be the window the command was run from.
  InstallServerWindow([&](QWidget* parent) { shownFor = parent; });
  TServerForm form(AnyPort());
  QAction* about = form.CommandSet().Action("Server.About");
  EXPECT_TRUE(about->isEnabled());
  about->trigger();
  EXPECT_EQ(shownFor, &form);
  // Takes the callback away again, because it refers to a local variable of this case and the
  // installation outlives it.
  InstallServerWindow();
}

}  // namespace
}  // namespace zv

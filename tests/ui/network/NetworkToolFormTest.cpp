// The user's render servers: the Network tool window adds, edits, renames, switches, moves and deletes
// them, the list comes back from the settings as it was left, and each connection shows its state as
// real servers accept, refuse and go.
#include "ui/network/NetworkToolForm.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QStyle>
#include <QCheckBox>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "framework/AdvMessageHook.h"
#include "framework/controls/AdvBars.h"
#include "framework/controls/AdvDrag.h"
#include "framework/controls/AdvToolPanel.h"
#include "framework/controls/Commands.h"
#include "framework/controls/EditListBox.h"
#include "network/ui/ServerForms.h"
#include "tests/ui/network/NetworkTestSupport.h"
#include "ui/network/ConnectionForm.h"

namespace zv {
namespace {

// What AnswerDialog types into the connection dialog. A port of 0 ticks the default-port box and
// leaves the port edit untouched; another value unticks the box and is typed in.
struct TDialogAnswer {
  std::string Host;
  int32_t Port = 0;  // 0: the default port
  std::string Password;
};

// Each case gets an empty connection list and a new Network window inside a dock bar. The list is
// one object for the whole process, so cases reach it both through the window's commands and
// directly through ClientConnectionList(). After a direct change the window's lines are waited for
// with WaitUntil before a row is selected.
class NetworkToolFormTest : public ::testing::Test {
protected:
  void SetUp() override {
    test::EnsureNetworkApplication();
    test::ClearConnections();
    FBar = std::make_unique<TAdvDockBar>();
    FBar->resize(240, 400);
    TToolPanel* panel = FBar->AddToolForm(ToolFormClassOf<TNetworkToolForm>());
    FWindow = static_cast<TNetworkToolForm*>(panel->ToolForm());
  }
  void TearDown() override {
    // The window goes before the list it shows, because ClearConnections also frees the list
    // object itself.
    FBar.reset();
    test::ClearConnections();
  }

  // Fills the connection dialog the next call opens, and presses OK.
  static void AnswerDialog(const TDialogAnswer& answer) {
    // AddConnection and EditConnection block in a modal dialog, so the answer is queued before the
    // call and runs inside the dialog's own event loop. By then AnswerDialog has returned, which
    // is why the answer is captured by value. A failed ASSERT in here leaves the lambda alone, not
    // the case.
    QTimer::singleShot(0, [answer] {
      auto* form = qobject_cast<TConnectionForm*>(QApplication::activeModalWidget());
      ASSERT_NE(form, nullptr);
      EXPECT_EQ(form->PasswordEdit()->echoMode(), QLineEdit::Password) << "the password is masked";
      form->HostEdit()->setText(QString::fromStdString(answer.Host));
      form->PasswordEdit()->setText(QString::fromStdString(answer.Password));
      form->DefaultPortBox()->setChecked(answer.Port == 0);
      if (answer.Port != 0) form->PortEdit()->SetPort(answer.Port);
      form->accept();
    });
  }

  // The image of the selected line's switch.
  int SwitchImage(int row) {
    // Asks the list for button 0 of the given row, whether or not that row is selected. A result
    // of -1 means the callback set no image. The cases below expect 2 while connected, 1 after the
    // server has gone and 4 when switched off.
    int image = -1;
    bool enabled = false;
    FWindow->List()->OnButtonGet(row, 0, image, enabled);
    return image;
  }
  // The details are refreshed explicitly: QListWidget signals no change when the row is already
  // current, and the checks that follow read the labels straight away.
  void Select(int row) {
    FWindow->List()->setCurrentRow(row);
    FWindow->UpdateDetails();
  }
  std::string Status() { return FWindow->StatusValue()->text().toStdString(); }
  std::string TimeLabel() { return FWindow->TimeLabel()->text().toStdString(); }
  std::string TimeValue() { return FWindow->TimeValue()->text().toStdString(); }
  // The reason the connection was last lost, while it shows; "" when it does not.
  std::string LastError() {
    // isHidden() tells whether the label itself was hidden. isVisible() would be false for every
    // label here as long as the dock bar is not shown, and most cases never show it.
    return FWindow->LastErrorValue()->isHidden() ? std::string() : FWindow->LastErrorValue()->text().toStdString();
  }

  std::unique_ptr<TAdvDockBar> FBar;
  // Borrowed from the panel in FBar, so it must not be used once FBar is reset.
  TNetworkToolForm* FWindow = nullptr;
};

TEST_F(NetworkToolFormTest, ConnectionsAddedEditedSwitchedMovedAndDeletedComeBackAsTheyWereLeft) {
  TClientConnectionList& list = ClientConnectionList();
  AnswerDialog({"127.0.0.1", 0, "Sesame-41"});
  FWindow->AddConnection();
  AnswerDialog({"localhost", 9, ""});
  FWindow->AddConnection();
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Items(0).GetCaption(), "127.0.0.1") << "the default port is left out of the caption";
  EXPECT_EQ(list.Items(1).GetCaption(), "localhost : 9");
  EXPECT_EQ(FWindow->List()->currentRow(), 1) << "the new line is selected";
  EXPECT_TRUE(list.Items(1).GetEnabled()) << "a new connection is active";

  // Rename in place, then edit the other's server: its default caption follows the new port.
  Select(0);
  FWindow->List()->BeginEdit();
  FWindow->List()->Editor()->setText("Lab");
  QTest::keyClick(FWindow->List()->Editor(), Qt::Key_Return);
  EXPECT_EQ(list.Items(0).GetCaption(), "Lab");
  Select(1);
  AnswerDialog({"127.0.0.2", 8000, "pw"});
  FWindow->EditConnection();
  EXPECT_EQ(list.Items(1).GetCaption(), "127.0.0.2 : 8000");
  // Switch the first off, move the second up, add a third and delete it.
  Select(0);
  FWindow->ToggleActive();
  EXPECT_FALSE(list.Items(0).GetEnabled());
  EXPECT_EQ(list.Items(0).Thread(), nullptr) << "a disabled connection has no thread";
  Select(1);
  FWindow->MoveSelected(-1);
  EXPECT_EQ(FWindow->List()->currentRow(), 0);
  AnswerDialog({"10.9.9.9", 0, ""});
  FWindow->AddConnection();
  ASSERT_EQ(list.Count(), 3);
  FWindow->DeleteConnection();
  ASSERT_EQ(list.Count(), 2);
  ASSERT_TRUE(test::WaitUntil([&] { return FWindow->List()->count() == 2; }));

  // With the window and the list both gone, the next ClientConnectionList() call has to build its
  // items from the stored settings, so the checks below read what was saved and not what was in
  // memory. The reference `list` is dead from here on, hence the new one.
  FBar.reset();
  FreeClientConnectionList();
  TClientConnectionList& restored = ClientConnectionList();
  ASSERT_EQ(restored.Count(), 2);
  const TClientConnection& first = restored.Items(0);
  EXPECT_EQ(first.GetCaption(), "127.0.0.2 : 8000");
  EXPECT_EQ(first.GetHost(), "127.0.0.2");
  EXPECT_EQ(first.GetPort(), 8000);
  EXPECT_EQ(first.GetPassword(), "pw");
  EXPECT_TRUE(first.GetEnabled());
  EXPECT_NE(first.Thread(), nullptr) << "a stored active connection starts working when the list is read";
  const TClientConnection& second = restored.Items(1);
  EXPECT_EQ(second.GetCaption(), "Lab");
  EXPECT_EQ(second.GetHost(), "127.0.0.1");
  // The dialog was answered with the default-port box ticked, and the connection still reports the
  // port as a number, 8691.
  EXPECT_EQ(second.GetPort(), 8691);
  EXPECT_EQ(second.GetPassword(), "Sesame-41");
  EXPECT_FALSE(second.GetEnabled());
  EXPECT_EQ(second.Thread(), nullptr);

  // The password lives in the private settings file alone.
  std::vector<std::filesystem::path> holders;
  // The settings, data and runtime folders of the suite all lie under this root, so a copy of the
  // password in any of them would be found. The first connection's password is searched for
  // because it is distinctive; "pw" could turn up in a file by chance.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(test::NetworkTestRoot())) {
    if (!entry.is_regular_file()) continue;
    std::ifstream file(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (bytes.find("Sesame-41") != std::string::npos) holders.push_back(entry.path());
  }
  // Stops here when no file holds the password, since holders[0] is read next.
  ASSERT_EQ(holders.size(), 1u);
  struct stat info {};
  ASSERT_EQ(::stat(holders[0].c_str(), &info), 0);
  // The mask drops the file type bits from st_mode. 0600 is read and write for the owner and
  // nothing for group and others.
  EXPECT_EQ(info.st_mode & 0777, 0600u) << holders[0];
}

// The buttons' icons are the style's standard icons, whose first look-up in a desktop icon theme reads
// the theme's whole index: the window, mostly out of sight at start-up, looks them up at the first paint.
TEST_F(NetworkToolFormTest, TheButtonsLookTheirIconsUpWhenTheyFirstPaint) {
  for (QToolButton* button : {FWindow->AddButton(), FWindow->DeleteButton()}) EXPECT_TRUE(button->icon().isNull());
  // Taken while the icon is still null, to compare with the size after painting: if the two
  // differed, the layout would jump at the first paint.
  const QSize before = FWindow->AddButton()->sizeHint();
  FBar->show();
  for (QToolButton* button : {FWindow->AddButton(), FWindow->DeleteButton()}) {
    // render() runs the button's paint code into the pixmap directly, so the look-up happens
    // without waiting for the window system to expose the window. The bar is shown first so that
    // the buttons have their laid-out size.
    QPixmap canvas(button->size());
    button->render(&canvas);
  }
  QStyle& style = *FWindow->style();
  // QIcon has no equality operator, so both icons are compared as 16 by 16 images.
  EXPECT_EQ(FWindow->AddButton()->icon().pixmap(16, 16).toImage(),
            style.standardIcon(QStyle::SP_FileDialogNewFolder).pixmap(16, 16).toImage());
  EXPECT_EQ(FWindow->DeleteButton()->icon().pixmap(16, 16).toImage(),
            style.standardIcon(QStyle::SP_TrashIcon).pixmap(16, 16).toImage());
  // Two empty images would also compare equal, so the icon must be shown to exist as well.
  EXPECT_FALSE(FWindow->AddButton()->icon().isNull());
  EXPECT_EQ(FWindow->AddButton()->sizeHint(), before) << "a tool button's size does not depend on its icon";
}

TEST_F(NetworkToolFormTest, ADefaultCaptionFollowsTheServerAndAUsersCaptionStays) {
  TClientConnectionList& list = ClientConnectionList();
  // The .invalid domain is reserved and never resolves, so the connection's thread reaches no real
  // server. Port 8691 is the default and stays out of the caption; 8000 below is not and is
  // appended.
  list.Add("example.invalid", 8691, "a");
  TClientConnection& connection = list.Items(0);
  EXPECT_EQ(connection.GetCaption(), "example.invalid");
  connection.SetServer("example.invalid", 8000, "a");
  EXPECT_EQ(connection.GetCaption(), "example.invalid : 8000");
  connection.SetCaption("Mine");
  connection.SetServer("example.invalid", 8001, "a");
  EXPECT_EQ(connection.GetCaption(), "Mine");

  // The same server again keeps the thread; a new password starts a new one.
  const TNetworkClientThread* thread = connection.Thread();
  ASSERT_NE(thread, nullptr);
  connection.SetServer("example.invalid", 8001, "a");
  EXPECT_EQ(connection.Thread(), thread);
  connection.SetServer("example.invalid", 8001, "b");
  EXPECT_NE(connection.Thread(), thread);
}

TEST_F(NetworkToolFormTest, TheMenuOffersOnlyTheMovesThatExist) {
  TClientConnectionList& list = ClientConnectionList();
  for (const char* host : {"10.0.0.1", "10.0.0.2", "10.0.0.3"}) list.Add(host, 8691, "");
  // The middle line is switched off between two active ones, so the tick of the Active command has
  // to change with each selection.
  list.Items(1).SetEnabled(false);
  ASSERT_TRUE(test::WaitUntil([&] { return FWindow->List()->count() == 3; }));
  struct TRowCase {
    int Row;
    bool Up, Down, Active;
  };
  // The first line cannot go up, the last cannot go down, and the middle one can do both.
  for (const TRowCase& row : {TRowCase{0, false, true, true}, TRowCase{1, true, true, false}, TRowCase{2, true, false, true}}) {
    Select(row.Row);
    EXPECT_EQ(FWindow->MoveUpAction()->isEnabled(), row.Up) << row.Row;
    EXPECT_EQ(FWindow->MoveDownAction()->isEnabled(), row.Down) << row.Row;
    EXPECT_EQ(FWindow->ActiveAction()->isChecked(), row.Active) << row.Row;
    EXPECT_TRUE(FWindow->DeleteButton()->isEnabled());
  }
  // Row -1 is QListWidget's way to have no current line.
  FWindow->List()->setCurrentRow(-1);
  FWindow->UpdateDetails();
  EXPECT_FALSE(FWindow->DeleteButton()->isEnabled()) << "nothing selected";
  EXPECT_FALSE(FWindow->EditAction()->isEnabled());
  EXPECT_EQ(Status(), "");
}

// The pop-up's commands are the registry's, found by id, and run from their actions.
TEST_F(NetworkToolFormTest, ThePopupsCommandsAreTheRegistrysFoundById) {
  const TCommandSet& commands = FWindow->CommandSet();
  for (const char* id : {"Network.Active", "Network.Add", "Network.Delete", "Network.MoveUp", "Network.MoveDown",
                         "Network.Edit", "Network.Rename"}) {
    SCOPED_TRACE(id);
    const TCommandInfo* info = Commands().Find(id);
    ASSERT_NE(info, nullptr) << "not registered";
    ASSERT_NE(commands.Find(id), nullptr) << "the window offers no action";
    EXPECT_EQ(commands.Find(id)->text(), info->Caption);
    EXPECT_TRUE(FWindow->PopupMenu()->actions().contains(commands.Find(id))) << "not in the pop-up";
  }
  EXPECT_TRUE(commands.Action("Network.Active")->isCheckable());
  EXPECT_EQ(commands.Action("Network.Rename")->shortcut(), QKeySequence(Qt::Key_F2));
  TClientConnectionList& list = ClientConnectionList();
  for (const char* host : {"127.0.0.1", "127.0.0.2"}) list.Add(host, 9, "");
  ASSERT_TRUE(test::WaitUntil([&] { return FWindow->List()->count() == 2; }));
  Select(0);
  commands.Action("Network.MoveDown")->trigger();
  EXPECT_EQ(list.Items(1).GetHost(), "127.0.0.1");
  Select(1);
  commands.Action("Network.Active")->trigger();
  EXPECT_FALSE(list.Items(1).GetEnabled());
}

TEST_F(NetworkToolFormTest, EachConnectionShowsItsStateAsServersAcceptRefuseAndGo) {
  TServerSettings guarded;
  guarded.PasswordRequired = true;
  guarded.Password = "right";
  guarded.RefusalDelayMs = 0;
  auto server = test::StartServer(guarded);
  const uint16_t port = server->GetPort();
  TServerSettings filtered;
  filtered.FilterEnabled = true;
  filtered.Filters = {{0x0A000001u, 0x0A000001u}};  // 10.0.0.1 alone
  auto filtering = test::StartServer(filtered);

  TClientConnectionList& list = ClientConnectionList();
  list.Add("127.0.0.1", port, "right");
  list.Add("127.0.0.1", port, "wrong");
  list.Add("127.0.0.1", filtering->GetPort(), "");
  ASSERT_TRUE(test::WaitUntil([&] { return FWindow->List()->count() == 3; }));

  Select(0);
  // Connections work on threads of their own, so each state is waited for and the last one seen is
  // printed on failure.
  ASSERT_TRUE(test::WaitUntil([&] { return Status() == "Connected"; })) << Status();
  EXPECT_EQ(TimeLabel(), "Time:");
  EXPECT_EQ(TimeValue(), "0:00");
  EXPECT_EQ(FWindow->RateValue()->text().toStdString(), "0.00");
  EXPECT_EQ(SwitchImage(0), 2);
  EXPECT_TRUE(FWindow->Timer()->isActive()) << "active connections are watched";

  EXPECT_EQ(LastError(), "") << "nothing was lost yet";
  Select(1);
  ASSERT_TRUE(test::WaitUntil([&] { return TimeValue() == "Invalid password."; })) << TimeValue();
  // One pair of labels serves two purposes: the connected time under "Time:", or the reason for a
  // failure under "Error:". That is why the waits for an error read TimeValue().
  EXPECT_EQ(TimeLabel(), "Error:");
  EXPECT_TRUE(FWindow->RateValue()->isHidden());
  EXPECT_EQ(LastError(), "") << "the error shows once";
  Select(2);
  ASSERT_TRUE(test::WaitUntil([&] { return TimeValue() == "The IP address of this computer is not accepted by the server."; }))
      << TimeValue();

  // The server goes, and comes back on its port.
  server.reset();
  Select(0);
  ASSERT_TRUE(test::WaitUntil([&] { return TimeLabel() == "Error:" && !TimeValue().empty(); })) << Status();
  EXPECT_EQ(SwitchImage(0), 1);
  // The connection keeps trying the port it was given, so the new server must take the same one.
  // The suite's retry interval of 200 ms keeps the wait short.
  server = test::StartServer(guarded, port);
  ASSERT_TRUE(test::WaitUntil([&] { return Status() == "Connected"; })) << Status() << " " << TimeValue();
  // Connected again at once, the connection still tells why it was lost, and when.
  EXPECT_EQ(FWindow->LastErrorLabel()->text().toStdString(), "Last error:");
  // The expected text is built from the time the connection itself recorded, which the case cannot
  // know beforehand.
  EXPECT_EQ(LastError(), LastFailureText("Connection lost.", list.Items(0).GetLastFailureTime()));
  EXPECT_EQ(TimeLabel(), "Time:");

  // Row 0 is still selected, and the details must change within the call: nothing is waited for
  // here.
  FWindow->ToggleActive();
  EXPECT_EQ(Status(), "Inactive");
  EXPECT_EQ(TimeValue(), "");
  EXPECT_EQ(SwitchImage(0), 4);
}

TEST_F(NetworkToolFormTest, ALineDroppedOnAnotherMovesThereAndOnDeleteGoes) {
  TClientConnectionList& list = ClientConnectionList();
  for (const char* host : {"10.0.0.1", "10.0.0.2", "10.0.0.3"}) list.Add(host, 8691, "");
  ASSERT_TRUE(test::WaitUntil([&] { return FWindow->List()->count() == 3; }));
  // The drag object names the list and no row, so what is dragged is the line selected at the time
  // of the drop.
  TEditListDragObject object(FWindow->List());
  TAdvDragMimeData data(&object);
  // Sends the enter event before the drop, as a real drag does. sendEvent delivers at once, so the
  // result can be checked on the next line.
  const auto drop = [&](QWidget* target, const QPoint& at) {
    QDragEnterEvent enter(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent dropped(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &dropped);
  };
  Select(0);
  QWidget* viewport = FWindow->List()->viewport();
  // visualItemRect gives viewport coordinates, so the viewport is the target. Dropping row 0 on
  // row 2 turns 1, 2, 3 into 2, 3, 1.
  drop(viewport, FWindow->List()->visualItemRect(FWindow->List()->item(2)).center());
  EXPECT_EQ(list.Items(2).GetHost(), "10.0.0.1") << "moved onto the last line";
  EXPECT_EQ(FWindow->List()->currentRow(), 2);
  drop(FWindow->DeleteButton(), FWindow->DeleteButton()->rect().center());
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Items(0).GetHost(), "10.0.0.2");
  EXPECT_EQ(list.Items(1).GetHost(), "10.0.0.3");
}

TEST_F(NetworkToolFormTest, TheDialogWantsAHostAndAPortNumber) {
  TConnectionForm form(false);
  // Records the message boxes, so that each refusal can be counted and its text read.
  TRecordingMessageHook boxes;
  form.HostEdit()->setText("  ");
  form.accept();
  ASSERT_EQ(boxes.Calls().size(), 1u);
  EXPECT_EQ(boxes.Calls()[0].text, "Please enter the host address.");
  EXPECT_EQ(form.result(), 0);
  form.HostEdit()->setText("render1");
  form.DefaultPortBox()->setChecked(false);
  // 0 and 65536 lie just outside the range of ports, and an empty edit is no number. Each is
  // refused with one message, which with the one for the blank host makes four.
  for (const char* port : {"0", "65536", ""}) {
    form.PortEdit()->setText(port);
    form.accept();
    EXPECT_EQ(form.result(), 0) << port;
  }
  EXPECT_EQ(boxes.Calls().size(), 4u);
  // The largest port is taken, and the same dialog can still be accepted after its earlier
  // refusals.
  form.PortEdit()->setText("65535");
  form.accept();
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_EQ(form.Port(), 65535);
  EXPECT_EQ(form.Host(), "render1");
}

}  // namespace
}  // namespace zv

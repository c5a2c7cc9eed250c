/*
 * Sends help requests of every kind through the help viewer and checks where each one ends up:
 * formula help and web addresses at the desktop's opener, program topics in the help window, short
 * texts in a popup, and failures in a message or an exception. The fixture's tests work on the one
 * object that HelpViewer() returns, so state set by one test outlives it; the fixture sets the
 * help folder anew each time, and a test that changes the popup file puts it back. Recorders
 * replace the opener and the message boxes while they exist, which lets the tests run without
 * opening programs or waiting for a user.
 */
#include "framework/controls/GenHelp.h"

#include <gtest/gtest.h>

#include <QCursor>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QScreen>
#include <QTextBrowser>
#include <QUrl>
#include <filesystem>
#include <fstream>

#include "framework/AdvMessageHook.h"
#include "framework/GenInit.h"
#include "framework/controls/AdvDlgs.h"
#include "framework/controls/GenHelpWindow.h"
#include "tests/support/TestApplication.h"
#include "tests/support/TestSupport.h"

namespace zv {
namespace {

namespace fs = std::filesystem;

// Takes the place of the desktop's opener for the schemes help can open, so a test sees every URL.
class UrlRecorder : public QObject {
  Q_OBJECT
public:
  // QDesktopServices calls the handler by the slot's name, so "Open" must match the slot below and
  // the class needs its meta-object, which the moc file included at the end provides.
  UrlRecorder() {
    for (const char* scheme : {"file", "http", "https"}) QDesktopServices::setUrlHandler(scheme, this, "Open");
  }
  // Unregisters the handlers, so that no later URL is sent to an object that is gone.
  ~UrlRecorder() override {
    for (const char* scheme : {"file", "http", "https"}) QDesktopServices::unsetUrlHandler(scheme);
  }
  // The URLs in the order in which they were opened.
  std::vector<QUrl> urls;
public slots:
  void Open(const QUrl& url) { urls.push_back(url); }
};

class GenHelpTest : public ::testing::Test {
protected:
  void SetUp() override {
    test::EnsureBareApplication();
    // Set for every test, because one of them points the shared viewer at a folder that does not
    // exist.
    HelpViewer().SetHelpFolder(ZV_HELP_DIR);
    InstallApplicationHelp(&HelpViewer());  // as the program's start-up does
    root = folder.Path();
    fs::create_directories(root / "formulas");
    HelpViewer().FormulaHelpEnvironment().formulaHelpFolder = [this] { return (root / "helpfolder").string(); };
  }
  // Closes the help window and removes the viewer as application help, so the next test starts
  // with neither.
  void TearDown() override {
    HelpViewer().CloseHelp();
    InstallApplicationHelp(nullptr);
  }
  // The formula file is never written. Only its folder counts, as relative help names are looked
  // up there.
  QString Formula() const { return QString::fromStdString((root / "formulas" / "my.zfm").string()); }
  // The address of the page shown, fragment included, or an empty string while there is no help
  // window.
  QString BrowserSource() const {
    return HelpViewer().HelpWindow() ? HelpViewer().HelpWindow()->Browser()->source().toString() : QString();
  }

  test::TempFolder folder;
  // The temporary folder as a path, filled in by SetUp.
  fs::path root;
};

// Gives names and topics that a shell would act on and checks that they arrive as plain text in
// the URL's path and fragment.
TEST_F(GenHelpTest, HostileTopicsAndFileNamesReachTheOpenerOnlyAsPartsOfAUrl) {
  const std::string name = "my \"help\" $(touch PWNED); `id` 'x' & | > y.html";
  // The file has to exist under this very name, since a help file that is not found is not opened.
  std::ofstream(root / "formulas" / name) << "<html></html>";
  const std::vector<std::string> topics = {"a\"b #c;$(touch PWNED) d", "x' || touch PWNED #", "plain", ""};
  UrlRecorder recorder;
  for (const std::string& topic : topics) {
    recorder.urls.clear();
    OpenFormulaHelp(Formula(), QString::fromStdString(name), QString::fromStdString(topic));
    // Asserted, not just expected, as the next line reads the first element.
    ASSERT_EQ(recorder.urls.size(), 1u) << topic;
    const QUrl& url = recorder.urls[0];
    EXPECT_EQ(url.scheme(), "file");
    EXPECT_EQ(url.toLocalFile().toStdString(), (root / "formulas" / name).string()) << topic;
    // Compared with the percent-encoding undone, so a topic that itself contains # or quotes must
    // come back character for character.
    EXPECT_EQ(url.fragment(QUrl::FullyDecoded).toStdString(), topic);
    // The empty topic must give a URL with no fragment at all, not one ending in a bare #.
    EXPECT_EQ(url.hasFragment(), !topic.empty());
  }
  // A shell would have left this file in the working directory or beside the formula, so both
  // places are checked.
  EXPECT_FALSE(fs::exists("PWNED"));
  EXPECT_FALSE(fs::exists(root / "formulas" / "PWNED"));
}

TEST_F(GenHelpTest, WebAddressesAndDocumentsGoToTheDesktopOpener) {
  std::ofstream(root / "formulas" / "notes.pdf") << "%PDF";
  UrlRecorder recorder;
  OpenFormulaHelp(Formula(), "HTTPS://host/a", "");
  OpenFormulaHelp(Formula(), "http://host/page.html", "sec 2");
  OpenFormulaHelp(Formula(), "notes.pdf", "ignored");
  // This file was never created, so the call adds nothing.
  OpenFormulaHelp(Formula(), "notes.rtf", "");
  OpenFormulaHelp(Formula(), "http://", "");  // no host: nothing to open
  OpenFormulaHelp(Formula(), "", "x");
  // Six calls leave three URLs: the missing file, the address without a host and the empty name
  // open nothing.
  ASSERT_EQ(recorder.urls.size(), 3u);
  // QUrl writes the scheme in lower case, so HTTPS is recognized and compares equal to https.
  EXPECT_EQ(recorder.urls[0], QUrl("https://host/a"));
  EXPECT_EQ(recorder.urls[1].toString(QUrl::RemoveFragment), "http://host/page.html");
  EXPECT_EQ(recorder.urls[1].fragment(QUrl::FullyDecoded), "sec 2");
  // The expected URL has no fragment, so this also shows that the topic is dropped for a PDF.
  EXPECT_EQ(recorder.urls[2], QUrl::fromLocalFile(QString::fromStdString((root / "formulas" / "notes.pdf").string())));
}

TEST_F(GenHelpTest, WindowsHelpFilesGetAMessageInsteadOfAViewer) {
  UrlRecorder recorder;
  // Records the messages in place of showing them.
  TRecordingMessageHook hook;
  OpenFormulaHelp(Formula(), "docs\\*.chm", "topic");
  OpenFormulaHelp(Formula(), "old.HLP", "topic");
  EXPECT_TRUE(recorder.urls.empty());
  ASSERT_EQ(hook.Calls().size(), 2u);
  // The backslash has become a slash and the * a 5, so docs\\*.chm is reported as docs/5.chm.
  EXPECT_NE(hook.Calls()[0].text.find("docs/5.chm"), std::string::npos) << hook.Calls()[0].text;
  EXPECT_NE(hook.Calls()[0].text.find("cannot be shown"), std::string::npos);
  // The extension is matched in any case, and the name is reported as it was written.
  EXPECT_NE(hook.Calls()[1].text.find("old.HLP"), std::string::npos) << hook.Calls()[1].text;
  EXPECT_EQ(hook.Calls()[1].type, mtInformation);
}

TEST_F(GenHelpTest, TheHelpWindowShowsContentsContextPagesAndKeywords) {
  HelpViewer().ShowContents();
  ASSERT_NE(HelpViewer().HelpWindow(), nullptr);
  EXPECT_TRUE(HelpViewer().HelpWindow()->isVisible());
  EXPECT_TRUE(BrowserSource().endsWith("/index.html")) << BrowserSource().toStdString();
  EXPECT_TRUE(HelpViewer().HelpWindow()->Browser()->toPlainText().contains("Zarvex Orbita Help"));

  // The requests run one after another in the same window. What cannot be found falls back: an
  // unknown context or topic, or a path leading out of the help folder, gives index.html, and an
  // unknown keyword gives helpindex.html.
  const struct {
    std::function<void()> show;
    const char* page;
  } cases[] = {
      {[] { HelpViewer().ShowContext(2); }, "/helpindex.html"},
      {[] { HelpViewer().ShowContext(99999); }, "/index.html"},
      {[] { HelpViewer().ShowKeyword("Help"); }, "/gettingstarted.html#help"},
      {[] { HelpViewer().ShowKeyword("no such keyword"); }, "/helpindex.html"},
      {[] { HelpViewer().ShowIndex(); }, "/helpindex.html"},
      {[] { HelpViewer().ShowTopic("gettingstarted.html"); }, "/gettingstarted.html"},
      {[] { HelpViewer().ShowTopic("missing.html"); }, "/index.html"},
      {[] { HelpViewer().ShowTopic("../../../etc/passwd"); }, "/index.html"},
      {[] { ApplicationHelpCommand(HELP_CONTEXT, 2); }, "/helpindex.html"},
      {[] {
         // The command carries its argument as an integer, so the topic's text is passed as a
         // pointer; a string literal stays valid for the whole call.
         const char* page = "Html/workspace/workspace.html#TModeToolForm";
         ApplicationHelpCommand(HELP_TOPIC, reinterpret_cast<std::intptr_t>(page));
       },
       "/Html/workspace/workspace.html#TModeToolForm"},
      // A context without a popup text, asked for as a popup, opens its page.
      {[] { ApplicationHelpCommand(HELP_CONTEXTPOPUP, 1405); }, "/Html/fractalwindows/fractalwindows.html#modes"},
  };
  for (const auto& c : cases) {
    c.show();
    EXPECT_TRUE(BrowserSource().endsWith(c.page)) << c.page << " but " << BrowserSource().toStdString();
  }
  // A QPointer turns null when its object is deleted, so it can still be asked after the window is
  // closed.
  QPointer<THelpWindow> window = HelpViewer().HelpWindow();
  HelpViewer().CloseHelp();
  // No event loop runs in the test, so deletions put off with deleteLater() have to be carried out
  // by hand.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(window.isNull() || !window->isVisible());
  EXPECT_EQ(HelpViewer().HelpWindow(), nullptr);
}

TEST_F(GenHelpTest, AMissingHelpFolderIsAClearError) {
  // Setting the folder is outside the try block: a missing folder is accepted here and raises its
  // error only when help is shown.
  HelpViewer().SetHelpFolder(QString::fromStdString((root / "nohelp").string()));
  try {
    HelpViewer().ShowContents();
    ADD_FAILURE() << "no error";
  } catch (const Exception& error) {
    EXPECT_NE(std::string(error.what()).find("nohelp"), std::string::npos) << error.what();
  }
  // Asked from a window (the message box's Help button), it is shown rather than raised.
  TRecordingMessageHook hook;
  ApplicationHelpCommand(HELP_CONTEXT, 1);
  ASSERT_EQ(hook.Calls().size(), 1u);
  EXPECT_NE(hook.Calls()[0].text.find("nohelp"), std::string::npos);
}

TEST(HelpText, ReadsUtf8AsSuchAndOtherBytesAsWindows1252) {
  // The bytes c3 a9 are valid UTF-8 for one accented letter and are read as that.
  EXPECT_EQ(HelpText("caf\xc3\xa9"), QString::fromUtf8("caf\xc3\xa9"));
  // An e9 followed by a space is not valid UTF-8, so the whole text is read as Windows-1252: 80
  // becomes the euro sign, 93 and 94 the curly quotes. The byte 81 has no character there and
  // comes through as the control character U+0081.
  EXPECT_EQ(HelpText("caf\xe9 \x80 \x93x\x94 \x81"), QString::fromUtf8("caf\xc3\xa9 \xe2\x82\xac \xe2\x80\x9cx\xe2\x80\x9d \xc2\x81"));
}

TEST_F(GenHelpTest, PopupsShowTopicTextsWithTheirIndexLinkAndStayOnTheScreen) {
  HelpViewer().LoadPopupTopics();
  std::string text, link = "before";
  HelpViewer().GetPopupText(1, text, link);
  EXPECT_EQ(text, "Shows the help contents.");
  EXPECT_EQ(link, "help");

  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  // Two pixels from the bottom right corner, a popup opened at the cursor would hang off the
  // screen.
  QCursor::setPos(screen.right() - 2, screen.bottom() - 2);
  EXPECT_TRUE(ApplicationHelpCommand(HELP_CONTEXTPOPUP, 1));
  QFrame* popup = HelpViewer().PopupWindow();
  ASSERT_NE(popup, nullptr);
  EXPECT_TRUE(popup->isVisible());
  EXPECT_EQ(popup->findChild<QLabel*>("PopupText")->text(), "Shows the help contents.");
  ASSERT_NE(popup->findChild<QLabel*>("PopupLink"), nullptr);
  EXPECT_TRUE(screen.contains(popup->frameGeometry()))
      << "a popup at the corner is pulled onto the screen; cursor " << QCursor::pos().x() << "," << QCursor::pos().y()
      << " popup " << popup->frameGeometry().x() << "," << popup->frameGeometry().y() << " "
      << popup->frameGeometry().width() << "x" << popup->frameGeometry().height();
  popup->close();

  // The tags must appear as typed. The label's format is checked as well, because text() returns
  // the same string even when the label would render it as rich text.
  const char* controlText = "A control's own <b>help</b> text.";
  EXPECT_TRUE(ApplicationHelpCommand(HELP_TEXTPOPUP, reinterpret_cast<std::intptr_t>(controlText)));
  popup = HelpViewer().PopupWindow();
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(popup->findChild<QLabel*>("PopupText")->text(), controlText);
  EXPECT_EQ(popup->findChild<QLabel*>("PopupText")->textFormat(), Qt::PlainText);
  // The text comes from the caller, not from a topic, so there is no index entry to link to.
  EXPECT_EQ(popup->findChild<QLabel*>("PopupLink"), nullptr);
  popup->close();

  EXPECT_TRUE(ApplicationHelpCommand(0x1234, 0)) << "every help request is consumed";
}

TEST_F(GenHelpTest, ADamagedPopupTableBesideTheProgramIsReportedOnceAndStartUpGoesOn) {
  const QFileInfo program(QCoreApplication::applicationFilePath());
  // The table is looked for beside the program under its name without the last extension.
  EXPECT_EQ(HelpViewer().PopupTopicsFile(), program.absolutePath() + "/" + program.completeBaseName() + ".pht");
  const fs::path table = root / "Zv5.pht";
  // The length is given because the data contains zero bytes; without it the string would end at
  // the first of them.
  std::ofstream(table, std::ios::binary) << std::string("ZVPH\x01\0\0\0\xff\xff\xff\xff", 12);
  // Kept so that the shared viewer can be set back at the end.
  const QString programTable = HelpViewer().PopupTopicsFile();
  HelpViewer().SetPopupTopicsFile(QString::fromStdString(table.string()));
  TRecordingMessageHook hook;
  // Removes topics loaded earlier, which could otherwise answer the lookup below.
  HelpViewer().PopupTopics().Clear();
  // A manager of its own, so that only the two callbacks added here run. The second shows that a
  // failure in the first does not end the run.
  TInitializationManager manager;
  bool laterCallbackRan = false;
  manager.Add([](TInitializationManager&) { HelpViewer().LoadPopupTopics(); });
  manager.Add([&](TInitializationManager&) { laterCallbackRan = true; });
  manager.Run();
  EXPECT_TRUE(laterCallbackRan);
  ASSERT_EQ(hook.Calls().size(), 1u);
  EXPECT_EQ(hook.Calls()[0].text, "Invalid popup help file");
  std::string text, link;
  HelpViewer().GetPopupText(1, text, link);
  // A damaged table leaves the viewer without topics; the built-in ones do not step in while the
  // file exists.
  EXPECT_EQ(text, "");

  fs::remove(table);
  HelpViewer().LoadPopupTopics();  // without the file: the built-in table
  HelpViewer().GetPopupText(1, text, link);
  EXPECT_EQ(text, "Shows the help contents.");
  HelpViewer().SetPopupTopicsFile(programTable);
}

TEST_F(GenHelpTest, TheViewerRegistersItsPopupLoadingWithTheStartUpCallbacks) {
  // Emptied first, so the text found below must have been loaded by the registered callback.
  HelpViewer().PopupTopics().Clear();
  InitializationManager().Run();  // the viewer was created above and registered its callback then
  std::string text, link;
  HelpViewer().GetPopupText(2, text, link);
  EXPECT_EQ(text, "Opens the help index.");
}

}  // namespace
}  // namespace zv

#include "GenHelpTest.moc"

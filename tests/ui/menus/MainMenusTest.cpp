// The main window's menus with every window family installed, as the program runs them: the help pages
// each command names exist, F1 shows the page of what has the focus, F12 and Shift+F2 to Shift+F10 show
// and hide tool windows, the view items store their settings, the Welcome and About boxes, and a walk
// through every menu item of the main window and of each kind of document window.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QDirIterator>
#include <QFileInfo>
#include <QLineEdit>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>
#include <QScreen>
#include <QWindow>
#include <filesystem>
#include <functional>
#include <unistd.h>
#include <map>
#include <set>

#include "compiler/CompErrors.h"
#include "framework/AdvMessageHook.h"
#include "framework/GenSetup.h"
#include "framework/controls/AdvBars.h"
#include "framework/controls/AdvButtons.h"
#include "framework/controls/AdvCtrls.h"
#include "framework/controls/AdvImageList.h"
#include "framework/controls/AdvMenu.h"
#include "framework/controls/AdvTaskBar.h"
#include "framework/controls/AdvToolForms.h"
#include "framework/controls/AdvToolPanel.h"
#include "framework/controls/AnimCtrls.h"
#include "framework/controls/GenHelp.h"
#include "framework/controls/GenHelpWindow.h"
#include "ui/base/FileHistory.h"
#include "ui/network/NetworkToolForm.h"
#include "platform/SettingsStore.h"
#include "tests/support/TestPaths.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WaitUntil.h"
#include "tests/ui/main/MainTestSupport.h"
#include "framework/controls/Commands.h"
#include "ui/base/Hooks.h"
#include "ui/base/ToolWindows.h"
#include "ui/main/AboutForm.h"
#include "ui/main/FractalForm.h"
#include "ui/main/FractalFormView.h"
#include "ui/main/MainForm.h"
#include "ui/main/MainStartup.h"
#include "ui/main/WelcomeForm.h"
#include "ui/program/WindowModules.h"

namespace zv {
namespace {

QString HelpFolder() { return QFileInfo(QString::fromStdString(test::TestDataDir() + "/../../help")).canonicalFilePath(); }

// Two screens side by side, the second the larger: full screen must take the main window's.
void UseTwoScreens() {
  if (QCoreApplication::instance()) return;
  static const std::string config = [] {
    const std::string file = std::filesystem::temp_directory_path() / ("zv-menus-screens-" + std::to_string(::getpid()) + ".json");
    test::WriteFile(file,
                    R"({"screens": [{"name": "Left", "x": 0, "y": 0, "width": 1280, "height": 800, "logicalDpi": 96,)"
                    R"( "logicalBaseDpi": 96, "dpr": 1},)"
                    R"( {"name": "Right", "x": 1280, "y": 0, "width": 1920, "height": 1080, "logicalDpi": 96,)"
                    R"( "logicalBaseDpi": 96, "dpr": 1}]})");
    return file;
  }();
  ::setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).c_str(), 1);
}
// Before the shared test environment makes the application.
const bool gTwoScreens = (UseTwoScreens(), true);

void EnsureProgram() {
  static bool done = [] {
    UseTwoScreens();
    test::EnsureApplication();
    InstallMainProgramHooks();
    InstallWindowModules();
    HelpViewer().SetHelpFolder(HelpFolder());
    return true;
  }();
  (void)done;
}

// The page the help window shows, relative to the help folder, with its anchor.
QString ShownPage() {
  const THelpWindow* window = HelpViewer().HelpWindow();
  if (!window || !window->isVisible()) return {};
  const QUrl url = window->Browser()->source();
  QString page = QDir(HelpFolder()).relativeFilePath(url.toLocalFile());
  if (url.hasFragment()) page += "#" + url.fragment();
  return page;
}

QString ReadText(const QString& file) {
  QFile f(file);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// A page of the help folder, maybe with an anchor, exists and has that anchor.
::testing::AssertionResult PageExists(const QString& page) {
  const QString file = page.section('#', 0, 0), anchor = page.section('#', 1);
  const QString text = ReadText(HelpFolder() + "/" + file);
  if (text.isEmpty()) return ::testing::AssertionFailure() << page.toStdString() << " is missing";
  if (!anchor.isEmpty() && !text.contains("id=\"" + anchor + "\""))
    return ::testing::AssertionFailure() << page.toStdString() << " has no anchor " << anchor.toStdString();
  return ::testing::AssertionSuccess();
}

TEST(HelpPagesTest, EveryTopicTheWindowsNameHasItsPage) {
  EnsureProgram();
  std::vector<std::string> topics = MainHelpTopics();
  ASSERT_EQ(topics.size(), 7u);
  for (const char* window : {"Html/fractalwindows/fractalwindows.html", "Html/editors/editors.html",
                             "Html/browsers/browsers.html", "Html/gradients/gradients.html",
                             "Html/network/networkservers.html", "index.html", "helpindex.html"})
    topics.emplace_back(window);
  for (const std::string& topic : topics) EXPECT_TRUE(PageExists(QString::fromStdString(topic)));
  // Help on Error builds a page name from each message's enumeration name.
  const struct {
    std::string (*name)(std::int32_t);
    std::int32_t count;
    const char* folder;
  } messages[] = {{CompileErrorName, CompileErrorCount, "errors"},
                  {CompileWarningName, CompileWarningCount, "warnings"},
                  {RunTimeErrorName, RunTimeErrorCount, "errors"}};
  int pages = 0;
  for (const auto& kind : messages)
    for (std::int32_t code = 1; code < kind.count; ++code, ++pages)
      EXPECT_TRUE(PageExists(QStringLiteral("Html/writing/reference/%1/%2.html")
                                 .arg(kind.folder, QString::fromStdString(kind.name(code).substr(2)))));
  EXPECT_EQ(pages, 87 + 14 + 6);
  // A tool window with the focus shows its part of the workspace page.
  for (const TToolWindowInfo& info : ToolWindows().Windows())
    EXPECT_TRUE(PageExists("Html/workspace/workspace.html#" + QString::fromStdString(info.ClassName())));
}

TEST(HelpPagesTest, EveryLinkAndIndexKeywordLeadsToAPage) {
  QDirIterator it(HelpFolder(), {"*.html"}, QDir::Files, QDirIterator::Subdirectories);
  const QRegularExpression href(QStringLiteral("href=[\"']([^\"']*)[\"']"));
  int links = 0;
  while (it.hasNext()) {
    const QString file = it.next();
    const QString folder = QFileInfo(file).absolutePath();
    for (const QRegularExpressionMatch& match : href.globalMatch(ReadText(file))) {
      const QString link = match.captured(1);
      ASSERT_FALSE(link.startsWith("http")) << "help pages stay offline: " << file.toStdString();
      const QString target = link.startsWith('#') ? file : QDir::cleanPath(folder + "/" + link.section('#', 0, 0));
      const QString anchor = link.section('#', 1);
      EXPECT_TRUE(PageExists(QDir(HelpFolder()).relativeFilePath(target) + (anchor.isEmpty() ? "" : "#" + anchor)))
          << "in " << file.toStdString();
      ++links;
    }
  }
  EXPECT_GT(links, 300);
  for (const QString& line : ReadText(HelpFolder() + "/helpmap.txt").split('\n')) {
    if (line.isEmpty() || line.startsWith('#')) continue;
    ASSERT_TRUE(line.contains('\t')) << line.toStdString();
    EXPECT_TRUE(PageExists(line.section('\t', 1))) << line.toStdString();
  }
}

class MainMenusTest : public ::testing::Test {
protected:
  void SetUp() override {
    EnsureProgram();
    TSettingsStore::Default().DeleteKey(ConfigManager().GetRootKey() + TConfigManager::ToolsKey);
    TSettingsStore::Default().DeleteKey(ConfigManager().GetRootKey() + TConfigManager::GetFormKey("MainForm"));
    test::WriteFile(FFolder / "Plain.zfm", "Plain {\ninit:\n  z = 0\nloop:\n  z = sqr(z) + #pixel\nbailout:\n  |z| <= 4\n}\n");
    test::WriteFile(FFolder / "Set.zpr",
                    "Set {\nfractal:\n  title=\"Set\" width=64 height=48 layers=1\nlayer:\n  caption=\"Background\"\n"
                    "mapping:\n  center=-0.5/0 magn=1\nformula:\n  filename=\"Plain.zfm\" entry=\"Plain\" maxiter=64\n}\n");
    FSavedFormulaFolder = ConfigManager().Folder->GetFolder(fkFormula);
    ConfigManager().Folder->SetFolder(fkFormula, FFolder.Path());
    FSavedOpener = TMainForm::WebPageOpener();
    TMainForm::WebPageOpener() = [this](const QUrl& url) { FOpened.push_back(url.toString().toStdString()); };
    FMain = std::make_unique<TMainForm>();
    FMain->resize(1000, 700);
    FMain->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(FMain.get()));
  }
  void TearDown() override {
    HelpViewer().CloseHelp();
    for (QMdiSubWindow* form : FMain->ClientArea()->subWindowList()) delete form;
    FMain.reset();
    for (QWidget* window : QApplication::topLevelWidgets())
      if (window->isVisible()) window->close();
    TMainForm::WebPageOpener() = FSavedOpener;
    ConfigManager().Folder->SetFolder(fkFormula, FSavedFormulaFolder);
  }
  TFractalForm* OpenFractal() {
    TFractalForm* form = OpenParameterEntry(FFolder / "Set.zpr", "Set");
    QCoreApplication::processEvents();
    return form;
  }
  QAction* Item(const char* id) const { return FMain->CommandSet().Action(id); }
  void Activate() {
    FMain->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(FMain.get()));
  }

  test::TempFolder FFolder;
  std::string FSavedFormulaFolder;
  std::function<void(const QUrl&)> FSavedOpener;
  std::vector<std::string> FOpened;
  std::unique_ptr<TMainForm> FMain;
};

TEST_F(MainMenusTest, F1ShowsThePageOfWhatHasTheFocus) {
  HelpViewer().CloseHelp();
  QTest::keyClick(FMain.get(), Qt::Key_F1);
  EXPECT_EQ(ShownPage(), QStringLiteral("index.html")) << "without documents: the contents";

  TFractalForm* fractal = OpenFractal();
  ASSERT_NE(fractal, nullptr);
  // The help window took the activation; F1 comes from the main window.
  Activate();
  FMain->ClientArea()->setActiveSubWindow(fractal);
  fractal->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
  EXPECT_EQ(ShownPage(), QStringLiteral("Html/fractalwindows/fractalwindows.html"));

  Activate();
  FMain->SetContextHelpKeyword("select mode");
  QTest::keyClick(FMain.get(), Qt::Key_F1);
  EXPECT_EQ(ShownPage(), QStringLiteral("Html/fractalwindows/fractalwindows.html#modes")) << "the keyword comes first";
  FMain->SetContextHelpKeyword({});

  // The Network tool window is built and docked, so it shows.
  TToolForm* network = FMain->DockBar()->FindToolPanel(TNetworkToolForm::staticMetaObject)->ToolForm();
  ASSERT_NE(network, nullptr);
  Activate();
  network->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
  EXPECT_EQ(ShownPage(), QStringLiteral("Html/workspace/workspace.html#TNetworkToolForm"));
  // A control there with a help text of its own shows it as a popup instead.
  HelpViewer().CloseHelp();
  Activate();
  auto* edit = new TAdvEdit(network);
  edit->SetHelpText(QStringLiteral("Type the server's name."));
  edit->show();
  edit->setFocus();
  QTest::keyClick(edit, Qt::Key_F1);
  EXPECT_EQ(ShownPage(), QString());
  ASSERT_NE(HelpViewer().PopupWindow(), nullptr);
  EXPECT_EQ(HelpViewer().PopupWindow()->findChild<QLabel*>(QStringLiteral("PopupText"))->text(),
            QStringLiteral("Type the server's name."));
  HelpViewer().PopupWindow()->close();
  delete edit;

  // The Help menu's items and the tool bar's Help button.
  for (const auto& [id, page] : std::vector<std::pair<const char*, const char*>>{
           {"Help.Contents", "index.html"}, {"Help.Index", "helpindex.html"},
           {"Help.KeyboardShortcuts", "Html/keyboard/general.html"}, {"Help.Tutorials", "Html/tutorials/tutorials.html"}}) {
    Item(id)->trigger();
    EXPECT_EQ(ShownPage(), QString::fromLatin1(page)) << id;
  }
  Item("Help.FormulaReference")->trigger();
  ASSERT_EQ(FOpened.size(), 1u);
  EXPECT_EQ(FOpened[0], "https://formulas.zarvex-orbita.org/reference/");
}

TEST_F(MainMenusTest, F12HidesTheToolWindowsAndBringsBackExactlyThoseItHid) {
  TAdvDockBar* bar = FMain->DockBar();
  std::vector<TToolPanel*> floating;
  for (int i : {0, 1, 2}) {
    TToolPanel* panel = bar->GetToolPanel(i);
    panel->SetDocked(false);
    panel->SetExpanded(i != 2);
    floating.push_back(panel);
  }
  QCoreApplication::processEvents();
  Activate();
  ASSERT_FALSE(bar->RolledUp());
  EXPECT_TRUE(Item("Options.ToolWindows")->isChecked());

  QTest::keyClick(FMain.get(), Qt::Key_F12);
  for (TToolPanel* panel : floating) EXPECT_FALSE(panel->Expanded());
  EXPECT_TRUE(bar->RolledUp());
  EXPECT_FALSE(Item("Options.ToolWindows")->isChecked());

  QTest::keyClick(FMain.get(), Qt::Key_F12);
  EXPECT_TRUE(floating[0]->Expanded());
  EXPECT_TRUE(floating[1]->Expanded());
  EXPECT_FALSE(floating[2]->Expanded()) << "the one collapsed before stays collapsed";
  EXPECT_FALSE(bar->RolledUp());
  EXPECT_TRUE(Item("Options.ToolWindows")->isChecked());

  // A dock bar rolled up before F12 stays rolled up after the second F12, while the floating windows
  // come back; the dock bar's pop-up ends with the same item.
  bar->SetRolledUp(true);
  QCoreApplication::processEvents();
  EXPECT_TRUE(Item("Options.ToolWindows")->isChecked()) << "two floating windows still show";
  EXPECT_EQ(FMain->BarMenu()->actions().back(), Item("Options.ToolWindows"));
  FMain->BarMenu()->actions().back()->trigger();
  EXPECT_FALSE(floating[0]->Expanded());
  EXPECT_FALSE(floating[1]->Expanded());
  EXPECT_FALSE(Item("Options.ToolWindows")->isChecked());
  FMain->BarMenu()->actions().back()->trigger();
  EXPECT_TRUE(floating[0]->Expanded());
  EXPECT_TRUE(floating[1]->Expanded());
  EXPECT_TRUE(bar->RolledUp()) << "rolled up as before";
  for (TToolPanel* panel : floating) panel->SetDocked(true);
  bar->SetRolledUp(false);
}

TEST_F(MainMenusTest, ShiftF2ToF10ToggleTheToolWindowsInDockOrder) {
  TAdvDockBar* bar = FMain->DockBar();
  ASSERT_EQ(bar->GetToolPanelCount(), 9);
  for (int i = 0; i < 9; ++i) {
    const QAction* item = FMain->ToolWindowsMenu()->actions()[i];
    EXPECT_EQ(item->shortcut(), QKeySequence(QStringLiteral("Shift+F%1").arg(i + 2))) << item->text().toStdString();
  }
  TToolPanel* timeline = bar->GetToolPanel(3);
  ASSERT_TRUE(timeline->Docked());
  timeline->Collapse();
  bar->SetRolledUp(true);
  QTest::keyClick(FMain.get(), Qt::Key_F5, Qt::ShiftModifier);
  EXPECT_FALSE(bar->RolledUp()) << "Shift+F5 unrolls the dock bar";
  EXPECT_TRUE(timeline->Expanded());
  QTest::keyClick(FMain.get(), Qt::Key_F5, Qt::ShiftModifier);
  EXPECT_FALSE(timeline->Expanded());
  EXPECT_FALSE(FMain->ToolWindowsMenu()->actions()[3]->isChecked());
  QTest::keyClick(FMain.get(), Qt::Key_F5, Qt::ShiftModifier);
  EXPECT_TRUE(timeline->Expanded());
  EXPECT_TRUE(FMain->ToolWindowsMenu()->actions()[3]->isChecked());
}

// The items a menu shows, "-" for a separator.
QStringList Captions(const QMenu* menu) {
  QStringList captions;
  for (const QAction* action : menu->actions())
    if (action->isVisible()) captions << (action->isSeparator() ? QStringLiteral("-") : action->text());
  return captions;
}

// The letters "&" marks in the captions that are not separators, with the captions that lack one.
::testing::AssertionResult OneMnemonicEach(const QStringList& captions) {
  std::map<QChar, QString> taken;
  for (const QString& caption : captions) {
    if (caption == QStringLiteral("-")) continue;
    const qsizetype at = caption.indexOf(QRegularExpression(QStringLiteral("&[^&]")));
    if (at < 0) return ::testing::AssertionFailure() << caption.toStdString() << " has no mnemonic";
    const QChar letter = caption[at + 1].toLower();
    if (taken.count(letter))
      return ::testing::AssertionFailure() << caption.toStdString() << " and " << taken[letter].toStdString()
                                           << " share the mnemonic " << QString(letter).toStdString();
    taken[letter] = caption;
  }
  return ::testing::AssertionSuccess();
}

TEST_F(MainMenusTest, TheWindowMenuTheToolWindowsAndTheDockBarsPopUpGiveEachItemAMnemonicOfItsOwn) {
  const QStringList tools = {"&Layer Properties", "&Fractal Properties", "Fractal &Mode", "&Timeline", "&Statistics",
                             "&Network", "&Render to Disk", "&Compiler Messages", "C&olor Cycling"};
  QMenu* window = FMain->MainMenus()[2];
  ASSERT_EQ(window->title(), QStringLiteral("&Window"));
  emit window->aboutToShow();
  const QStringList windowItems = {"&Cascade",           "Tile &Horizontal", "Tile &Vertical", "&Minimize All",
                                   "&Undo Minimize All", "&Arrange Icons",   "-",              "&Tool Windows"};
  EXPECT_EQ(Captions(window), windowItems);
  EXPECT_EQ(Captions(FMain->ToolWindowsMenu()), tools);
  const QStringList barItems = tools + QStringList{"-", "Tool &Windows"};
  EXPECT_EQ(Captions(FMain->BarMenu()), barItems);
  for (QMenu* menu : FMain->MainMenus()) EXPECT_TRUE(OneMnemonicEach(Captions(menu))) << menu->title().toStdString();
  EXPECT_TRUE(OneMnemonicEach(Captions(FMain->ToolWindowsMenu())));
  EXPECT_TRUE(OneMnemonicEach(Captions(FMain->BarMenu())));
  QStringList bar;
  for (const QAction* action : FMain->menuBar()->actions()) bar << action->text();
  EXPECT_TRUE(OneMnemonicEach(bar));
}

// New, Open, Browse and Save show in the File menu the picture their tool button shows, with no
// document and with a fractal window active; the other items show none.
TEST_F(MainMenusTest, TheFileMenuShowsTheToolButtonsPicturesBesideNewOpenBrowseAndSave) {
  auto picture = [](const QIcon& icon) { return icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32); };
  auto buttonPicture = [&](QWidget* bar, const char* name) {
    auto* button = bar->findChild<TAdvSpeedButton*>(QString::fromLatin1(name));
    EXPECT_NE(button, nullptr) << name;
    return button ? picture(button->Images()->Icon(button->ImageIndex(), button->palette())) : QImage();
  };
  auto check = [&](QWidget* bar, const std::map<QString, const char*>& expected) {
    QMenu* file = FMain->menuBar()->actions().value(0)->menu();
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(file->title(), QStringLiteral("&File"));
    emit file->aboutToShow();
    for (const QAction* action : file->actions()) {
      if (action->isSeparator()) continue;
      const auto it = expected.find(action->text());
      if (it == expected.end()) {
        EXPECT_TRUE(action->icon().isNull()) << action->text().toStdString();
        continue;
      }
      ASSERT_FALSE(action->icon().isNull()) << action->text().toStdString();
      EXPECT_EQ(picture(action->icon()), buttonPicture(bar, it->second)) << action->text().toStdString();
    }
    for (const auto& [caption, button] : expected) {
      bool found = false;
      for (const QAction* action : file->actions()) found = found || action->text() == caption;
      EXPECT_TRUE(found) << caption.toStdString();
    }
  };
  check(FMain->findChild<QWidget*>(QStringLiteral("MainToolPanel")),
        {{"&New", "NewFractalButton"}, {"&Open...", "OpenButton"}, {"&Browse...", "BrowseButton"}});
  TFractalForm* fractal = OpenFractal();
  ASSERT_NE(fractal, nullptr);
  FMain->ClientArea()->setActiveSubWindow(fractal);
  QCoreApplication::processEvents();
  check(fractal->GetToolBar(),
        {{"&New", "NewButton"}, {"&Open...", "OpenButton"}, {"&Browse...", "BrowseButton"}, {"&Save", "SaveButton"}});
}

TEST_F(MainMenusTest, ViewItemsToggleTheirBarsAndStoreTheSettings) {
  TGeneralConfiguration& general = *ConfigManager().General;
  const struct {
    const char* id;
    bool TGeneralConfiguration::*setting;
    std::function<bool()> shows;
  } items[] = {
      {"Options.Toolbar", &TGeneralConfiguration::ShowToolbar, [&] { return !FMain->ToolBar()->RolledUp(); }},
      {"Options.AnimationBar", &TGeneralConfiguration::ShowAnimationBar,
       [&] { return !FMain->AnimationBar()->RolledUp(); }},
      {"Options.StatusBar", &TGeneralConfiguration::ShowStatusBar, [&] { return FMain->StatusBar()->isVisible(); }},
      {"Options.WindowPanel", &TGeneralConfiguration::WindowBar, [&] { return FMain->StatusBar()->TaskPanelVisible(); }},
      {"Options.ShowHints", &TGeneralConfiguration::ShowHints, [&] { return general.ShowHints; }},
  };
  for (const auto& item : items) {
    ASSERT_TRUE(item.shows()) << item.id << " starts on";
    EXPECT_TRUE(Item(item.id)->isChecked()) << item.id;
    Item(item.id)->trigger();
    EXPECT_FALSE(item.shows()) << item.id;
    EXPECT_FALSE(general.*item.setting) << item.id;
    EXPECT_FALSE(Item(item.id)->isChecked()) << item.id;
  }
  // A new window takes the stored settings.
  FMain.reset();
  FMain = std::make_unique<TMainForm>();
  FMain->show();
  EXPECT_TRUE(FMain->ToolBar()->RolledUp());
  EXPECT_TRUE(FMain->AnimationBar()->RolledUp());
  EXPECT_FALSE(FMain->StatusBar()->isVisible());
  EXPECT_FALSE(FMain->StatusBar()->TaskPanelVisible());
  for (const auto& item : items) {
    EXPECT_FALSE(Item(item.id)->isChecked()) << item.id;
    Item(item.id)->trigger();
    EXPECT_TRUE(item.shows()) << item.id;
    EXPECT_TRUE(general.*item.setting) << item.id;
  }
}

TEST_F(MainMenusTest, TheAnimationBarRunsTheActiveFractalWindowsCommands) {
  auto* frame = FMain->AnimationFrame();
  auto* animate = frame->findChild<TAdvSpeedButton*>(QStringLiteral("AnimateButton"));
  auto* edit = frame->findChild<QLineEdit*>(QStringLiteral("FrameEdit"));
  auto* time = frame->findChild<QLabel*>(QStringLiteral("TimeLabel"));
  ASSERT_TRUE(animate && edit && time);
  EXPECT_FALSE(animate->isEnabled()) << "nothing to animate without a fractal window";
  EXPECT_EQ(time->text(), QStringLiteral("0:00:00.00"));
  TFractalForm* fractal = OpenFractal();
  ASSERT_NE(fractal, nullptr);
  TAnimationController& animation = fractal->Document().GetAnimationController();
  animation.SetFrameCount(300);
  animation.SetFrameRate(25);
  FMain->UpdateAnimationBar();
  ASSERT_TRUE(animate->isEnabled());
  animate->Click();
  EXPECT_TRUE(animation.GetAnimationMode());
  EXPECT_TRUE(animate->Down());
  edit->setText(QStringLiteral("251"));
  emit edit->editingFinished();
  EXPECT_EQ(animation.GetCurrentFrame(), 251);
  EXPECT_EQ(time->text(), QStringLiteral("0:00:10.00")) << "frame 251 at 25 frames a second";
  edit->setText(QStringLiteral("9999"));
  emit edit->editingFinished();
  EXPECT_EQ(animation.GetCurrentFrame(), 300) << "a frame past the end goes to the last";
  animate->Click();
  EXPECT_FALSE(animation.GetAnimationMode());
  // Ninety minutes and a quarter second at the animation's units.
  EXPECT_EQ(AnimationTimeText((90 * 60 + 0.25) * kTimeUnitsPerSecond), QStringLiteral("1:30:00.25"));
}

// How many pixels of the widget's picture differ from the colour of its top left corner.
int DrawnPixels(QWidget* widget) {
  const QImage picture = widget->grab().toImage();
  const QRgb background = picture.pixel(0, 0);
  int drawn = 0;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) drawn += picture.pixel(x, y) != background;
  return drawn;
}

TEST_F(MainMenusTest, AnimateUnrollsTheAnimationBarWhichRollsUpBareAndWhoseDisabledButtonsAllShowGreyed) {
  // No fractal window: every button of the bar is disabled, and each shows its glyph all the same.
  for (auto* button : FMain->AnimationFrame()->findChildren<TAdvSpeedButton*>()) {
    EXPECT_FALSE(button->isEnabled()) << button->objectName().toStdString();
    EXPECT_GT(DrawnPixels(button), 20) << button->objectName().toStdString() << " draws nothing";
  }
  TFractalForm* fractal = OpenFractal();
  ASSERT_NE(fractal, nullptr);
  QAction* animate = fractal->CommandSet().Find("Animation.Animate");
  ASSERT_NE(animate, nullptr);
  Item("Options.AnimationBar")->trigger();
  ASSERT_TRUE(FMain->AnimationBar()->RolledUp());
  // Rolled up, the tool bar's strip names it; the animation bar's is bare, but for its grip.
  Item("Options.Toolbar")->trigger();
  const auto written = [](QWidget* bar) {
    // Right of the grip and inside the bar's etched edges.
    const QImage strip = bar->grab().toImage();
    const QRgb face = strip.pixel(strip.width() / 2, strip.height() / 2);
    int drawn = 0;
    for (int y = 2; y < strip.height() - 2; ++y)
      for (int x = 30; x < strip.width() - 3; ++x) drawn += strip.pixel(x, y) != face;
    return drawn;
  };
  EXPECT_GT(written(FMain->ToolBar()), 0) << "the rolled-up tool bar writes its caption";
  EXPECT_EQ(written(FMain->AnimationBar()), 0) << "the rolled-up animation bar writes no caption";
  EXPECT_EQ(FMain->AnimationBar()->findChild<TGripButton*>()->toolTip(), QStringLiteral("Show Animation Bar"));
  Item("Options.Toolbar")->trigger();
  animate->trigger();
  EXPECT_TRUE(fractal->Document().GetAnimationController().GetAnimationMode());
  EXPECT_FALSE(FMain->AnimationBar()->RolledUp()) << "Animate switched on shows the animation bar";
  EXPECT_TRUE(Item("Options.AnimationBar")->isChecked());
  EXPECT_TRUE(ConfigManager().General->ShowAnimationBar);
  // Switched off, it leaves the bar as it is.
  Item("Options.AnimationBar")->trigger();
  animate->trigger();
  EXPECT_FALSE(fractal->Document().GetAnimationController().GetAnimationMode());
  EXPECT_TRUE(FMain->AnimationBar()->RolledUp());
  Item("Options.AnimationBar")->trigger();
}

TEST_F(MainMenusTest, PlayIsAToggleThatShowsWhetherPlaybackRunsAndTheFrameBoxFollowsIt) {
  auto* play = FMain->AnimationFrame()->findChild<TAdvSpeedButton*>(QStringLiteral("PlayButton"));
  ASSERT_NE(play, nullptr);
  TFractalForm* fractal = OpenFractal();
  ASSERT_NE(fractal, nullptr);
  fractal->Document().GetAnimationController().SetFrameCount(300);
  fractal->UpdateCommands();
  QAction* item = fractal->CommandSet().Find("Animation.Play");
  ASSERT_TRUE(item && item->isCheckable());
  ASSERT_FALSE(Hooks().IsPlaying());
  const QPoint centre = play->rect().center();

  // Each frame the picture shows while it plays, the animation bar's frame box shows too.
  auto* edit = FMain->AnimationFrame()->findChild<QLineEdit*>(QStringLiteral("FrameEdit"));
  ASSERT_NE(edit, nullptr);
  TAnimationController& animation = fractal->Document().GetAnimationController();
  item->trigger();
  ASSERT_TRUE(Hooks().IsPlaying());
  const int first = animation.GetCurrentFrame();
  ASSERT_TRUE(test::WaitUntil([&] {
    EXPECT_EQ(edit->text(), QString::number(animation.GetCurrentFrame()));
    return animation.GetCurrentFrame() >= first + 10;
  })) << "playback went on";
  item->trigger();
  ASSERT_FALSE(Hooks().IsPlaying());
  QCoreApplication::processEvents();
  EXPECT_EQ(edit->text(), QString::number(animation.GetCurrentFrame())) << "and where playback stopped";

  // Pressed with the mouse: the press itself must not stop what the click then starts or stops.
  QTest::mouseClick(play, Qt::LeftButton, {}, centre);
  EXPECT_TRUE(Hooks().IsPlaying());
  EXPECT_TRUE(play->Down());
  EXPECT_TRUE(item->isChecked()) << "the menu's Play shows it plays";
  QTest::mouseClick(play, Qt::LeftButton, {}, centre);
  EXPECT_FALSE(Hooks().IsPlaying()) << "the second press stops";
  EXPECT_FALSE(play->Down());
  EXPECT_FALSE(item->isChecked());

  // Ctrl+Space starts and stops it too; any other key stops it, and the button follows.
  QTest::keyClick(fractal, Qt::Key_Space, Qt::ControlModifier);
  EXPECT_TRUE(Hooks().IsPlaying());
  EXPECT_TRUE(play->Down());
  QTest::keyClick(fractal, Qt::Key_Space, Qt::ControlModifier);
  EXPECT_FALSE(Hooks().IsPlaying());
  item->trigger();
  ASSERT_TRUE(Hooks().IsPlaying());
  QTest::keyClick(fractal, Qt::Key_A);
  EXPECT_FALSE(Hooks().IsPlaying());
  EXPECT_FALSE(play->Down()) << "a key that stops playback lets the button up";
  EXPECT_FALSE(item->isChecked());
  // A modifier alone stops playback too; one pressed while stopped does not keep Ctrl+Space from playing.
  item->trigger();
  QTest::keyPress(fractal, Qt::Key_Control);
  QTest::keyRelease(fractal, Qt::Key_Control);
  EXPECT_FALSE(Hooks().IsPlaying());
  QTest::keyPress(fractal, Qt::Key_Control);
  QTest::keyRelease(fractal, Qt::Key_Control);
  QTest::keyClick(fractal, Qt::Key_Space, Qt::ControlModifier);
  EXPECT_TRUE(Hooks().IsPlaying());
  QTest::keyClick(fractal, Qt::Key_Escape);
  EXPECT_FALSE(Hooks().IsPlaying());
}

// Runs action once the modal window of the given class shows.
template <typename T>
void WhenModalShows(std::function<void(T&)> action) {
  auto* timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, action] {
    if (auto* modal = qobject_cast<T*>(QApplication::activeModalWidget())) {
      timer->stop();
      timer->deleteLater();
      action(*modal);
    }
  });
  timer->start();
}

TEST_F(MainMenusTest, TheWelcomeDialogStoresItsCheckBoxAlsoOnCancelAndOpensTheChoiceOnOk) {
  HelpViewer().CloseHelp();
  ConfigManager().General->StartupWelcome = true;
  WhenModalShows<TWelcomeForm>([](TWelcomeForm& dialog) {
    EXPECT_TRUE(dialog.ShowOnStartupBox()->isChecked());
    EXPECT_TRUE(dialog.StartButton()->isChecked());
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("HeadingLabel"))->text(), QStringLiteral("Welcome to Zarvex Orbita 5"));
    dialog.ShowOnStartupBox()->setChecked(false);
    dialog.TutorialsButton()->setChecked(true);
    QTest::keyClick(&dialog, Qt::Key_Escape);
  });
  ShowWelcomeDialog(FMain.get());
  EXPECT_FALSE(ConfigManager().General->StartupWelcome) << "Cancel stores the check box too";
  EXPECT_EQ(ShownPage(), QString()) << "Cancel opens nothing";

  WhenModalShows<TWelcomeForm>([](TWelcomeForm& dialog) {
    EXPECT_FALSE(dialog.ShowOnStartupBox()->isChecked()) << "the stored setting";
    dialog.ShowOnStartupBox()->setChecked(true);
    dialog.WorkspaceButton()->setChecked(true);
    QTest::keyClick(&dialog, Qt::Key_Return);
  });
  ShowWelcomeDialog(FMain.get());
  EXPECT_TRUE(ConfigManager().General->StartupWelcome);
  EXPECT_EQ(ShownPage(), QStringLiteral("Html/workspace/workspace.html"));

  // The program's main window asks for it after the start-up documents; a host's window does not.
  int shown = 0;
  TMainForm program;
  program.GreetAfterStart([&] { ++shown; });
  QCoreApplication::sendPostedEvents(&program);
  TMainForm host;
  QCoreApplication::sendPostedEvents(&host);
  EXPECT_EQ(shown, 1);
}

// A large dialog font (as at scale 2 on a small screen) makes the box taller than two thirds of the
// screen: it grows to hold every wrapped text whole, never squeezing one.
TEST_F(MainMenusTest, TheWelcomeDialogHoldsEveryTextWholeInALargeFont) {
  const TFontSettings saved = ConfigManager().General->UIFont;
  ConfigManager().General->UIFont.Name = QApplication::font().family().toStdString();
  ConfigManager().General->UIFont.Size = 22;
  const int screenHeight = FMain->screen()->availableGeometry().height();
  {
    TWelcomeForm dialog(FMain.get());
    dialog.show();
    QCoreApplication::processEvents();
    ASSERT_GT(dialog.height(), screenHeight * 2 / 3) << "the font is large enough to show the fault";
    EXPECT_EQ(dialog.width(), 520);
    for (QLabel* label : dialog.findChildren<QLabel*>()) {
      if (!label->wordWrap()) continue;
      EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
    }
    dialog.close();
  }
  ConfigManager().General->UIFont = saved;
}

TEST_F(MainMenusTest, EscClosesTheAboutBoxButNotTheSplash) {
  int closed = 0;
  WhenModalShows<TAboutForm>([&](TAboutForm& box) {
    EXPECT_EQ(box.size(), QSize(560, 280));
    EXPECT_FALSE(box.IsSplash());
    QTest::keyClick(&box, Qt::Key_Escape);
    ++closed;
  });
  Item("Help.About")->trigger();
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  // A click anywhere on it closes it too; the server window's Help menu is handed it at the install.
  WhenModalShows<TAboutForm>([&](TAboutForm& box) {
    QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(400, 200));
    ++closed;
  });
  ShowAboutBox(FMain.get());
  EXPECT_EQ(closed, 2);

  ShowSplashScreen();
  auto* splash = qobject_cast<TAboutForm*>(SplashScreen());
  ASSERT_NE(splash, nullptr);
  EXPECT_TRUE(splash->IsSplash());
  QTest::keyClick(splash, Qt::Key_Escape);
  QTest::mouseClick(splash, Qt::LeftButton, {}, QPoint(100, 100));
  QCoreApplication::processEvents();
  EXPECT_TRUE(splash->isVisible()) << "nothing but the program closes the splash";
  QPointer<QWidget> guard(splash);
  CloseSplashScreen();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(guard.isNull() || !guard->isVisible());
  EXPECT_EQ(SplashScreen(), nullptr);

  // Our artwork: the set in black within bands of colour, never one flat fill.
  const QImage picture = AboutPicture(560, 280);
  std::set<QRgb> colours;
  for (int y = 0; y < picture.height(); y += 7)
    for (int x = 0; x < picture.width(); x += 7) colours.insert(picture.pixel(x, y));
  EXPECT_GT(colours.size(), 100u);
  EXPECT_TRUE(colours.count(qRgb(4, 6, 18))) << "the set itself";
}

// Runs the fractal window's Full Screen command, hands the full-screen window to the action once it
// shows, and closes it after: the command's own loop returns then.
void InFullScreen(TFractalForm& fractal, const std::function<void(TFullScreenForm&)>& action) {
  auto* timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [&, timer] {
    for (QWidget* window : QApplication::topLevelWidgets()) {
      auto* screen = qobject_cast<TFullScreenForm*>(window);
      if (!screen || !screen->isVisible()) continue;
      timer->stop();
      timer->deleteLater();
      action(*screen);
      screen->close();
      return;
    }
  });
  timer->start();
  fractal.CommandSet().Action("Fractal.FullScreen")->trigger();
}

TEST_F(MainMenusTest, FullScreenTakesTheMainWindowsScreenCentresTheImageAndPassesTheSelectKeysOn) {
  const QList<QScreen*> screens = QGuiApplication::screens();
  ASSERT_EQ(screens.size(), 2) << "the two screens of the offscreen platform's configuration";
  QScreen* right = screens[1];
  ASSERT_EQ(right->geometry(), QRect(1280, 0, 1920, 1080));
  FMain->setWindowState(Qt::WindowNoState);
  FMain->setGeometry(QRect(right->geometry().topLeft() + QPoint(100, 100), QSize(1000, 700)));
  FMain->windowHandle()->setScreen(right);
  QCoreApplication::processEvents();
  ASSERT_EQ(FMain->screen(), right);
  TFractalForm* fractal = OpenFractal();
  ASSERT_NE(fractal, nullptr);
  QRect shown, display, large;
  InFullScreen(*fractal, [&](TFullScreenForm& screen) {
    shown = screen.geometry();
    display = fractal->Display()->geometry();
    // A 3000 by 2000 image on the 1920 by 1080 screen.
    screen.PlaceDisplay(3000, 2000);
    large = fractal->Display()->geometry();
  });
  EXPECT_EQ(shown, right->geometry()) << "the main window's screen, not the primary one";
  EXPECT_EQ(display, QRect((1920 - 64) / 2, (1080 - 48) / 2, 64, 48));
  EXPECT_EQ(large, QRect(-540, -460, 3000, 2000));
  EXPECT_FALSE(fractal->IsFullScreen());

  // In full screen the select keys also reach the selection box.
  struct TCase {
    const char* Name;
    Qt::Key Key;
  };
  // F6 only sets the mode; Page Up also makes the box smaller, so the magnification grows.
  const TCase cases[] = {{"F6", Qt::Key_F6}, {"Page Up", Qt::Key_PageUp}};
  QString magnification[2];
  for (int i = 0; i < 2; ++i) {
    fractal->SetMode(fmNormal);
    InFullScreen(*fractal, [&](TFullScreenForm& screen) {
      QTest::keyClick(&screen, cases[i].Key);
      magnification[i] = fractal->StatusText(1);
      EXPECT_EQ(TFractalForm::GetMode(), fmSelect) << cases[i].Name << " sets select mode";
    });
  }
  EXPECT_NE(magnification[1], magnification[0]) << "Page Up went on to the selection box and made it smaller";
  fractal->SetMode(fmNormal);
}

// ---- every menu item

// Closes whatever modal window or pop-up an item opens, so the walk goes on.
class TModalCloser {
public:
  TModalCloser() {
    FTimer.setInterval(20);
    QObject::connect(&FTimer, &QTimer::timeout, [this] {
      if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
      if (QWidget* modal = QApplication::activeModalWidget()) {
        ++Closed;
        if (auto* dialog = qobject_cast<QDialog*>(modal))
          dialog->reject();
        else
          modal->close();
      }
    });
    FTimer.start();
  }
  int Closed = 0;

private:
  QTimer FTimer;
};

// The menu bar's items, by path, that are neither submenus nor separators.
void CollectItems(const QMenu* menu, const QString& path, std::vector<std::pair<QString, QAction*>>& items) {
  for (QAction* action : menu->actions()) {
    if (action->isSeparator() || !action->isVisible()) continue;
    const QString here = path + " > " + action->text();
    if (action->menu())
      CollectItems(action->menu(), here, items);
    else
      items.emplace_back(here, action);
  }
}

std::vector<std::pair<QString, QAction*>> MenuBarItems(QMenuBar* bar) {
  std::vector<std::pair<QString, QAction*>> items;
  for (QAction* top : bar->actions())
    if (top->menu()) {
      emit top->menu()->aboutToShow();
      CollectItems(top->menu(), top->text(), items);
    }
  return items;
}

// Nothing leads nowhere: with every window family installed, as the program runs, no entry of the
// hooks registry is left to answer "not available".
TEST_F(MainMenusTest, TheProgramInstallsEveryEntryOfTheHooksRegistry) {
  Hooks();
  ASSERT_GT(TModuleHookBase::All().size(), 30u);
  for (const TModuleHookBase* hook : TModuleHookBase::All()) EXPECT_TRUE(hook->IsInstalled()) << hook->What();
}

// What the registry holds does not depend on which windows exist: every command the main window and
// the fractal windows offer, their lists' and pop-ups' included, the File menu of every kind of document
// window and the controls' own menus, was registered when the program started, before the first window.
TEST_F(MainMenusTest, EveryCommandTheWindowsOfferWasRegisteredBeforeAnyWindowExisted) {
  const std::set<std::string>& installed = test::InstalledCommandIds();
  TModalCloser closer;
  ASSERT_FALSE(installed.empty());
  OpenFractal();
  OpenFractal()->Duplicate();
  Hooks().NewEditorDocument(TFileTypeIndex::ftFormula);
  Hooks().NewBrowserWindow();
  Hooks().NewGradientWindow();
  QCoreApplication::processEvents();
  std::map<std::string, std::string> offered;  // id, and the window that offers it
  const auto offer = [&](const TCommandSet& commands, const QWidget& window, const std::string& prefix) {
    for (const auto& [id, action] : commands.Actions())
      if (id.rfind(prefix, 0) == 0) offered.emplace(id, window.metaObject()->className());
  };
  offer(FMain->CommandSet(), *FMain, "");
  for (TDocumentForm* form : TDocumentForm::DocumentForms())
    offer(form->CommandSet(), *form, qobject_cast<TFractalForm*>(form) ? "" : "File.");
  // The Window menu's list of the open windows.
  for (const auto& [path, item] : MenuBarItems(FMain->menuBar()))
    if (item->objectName() == QLatin1String("WindowListItem")) offered.emplace(CommandIdOf(item), "the window list");
  // The controls' own menus: the text boxes' and the animated controls' pop-ups, the task panel's.
  offer(EditPopupMenuHandler().CommandSet(), *EditPopupMenuHandler().Menu(), "");
  offer(AnimationPopupMenuHandler().CommandSet(), *AnimationPopupMenuHandler().Menu(), "");
  offer(FMain->StatusBar()->TaskPanel()->CommandSet(), *FMain->StatusBar()->TaskPanel(), "");
  EXPECT_TRUE(offered.count("EditBox.Undo"));
  EXPECT_TRUE(offered.count("AnimatedControl.InsertKey"));
  EXPECT_TRUE(offered.count("TaskPanel.Close"));
  EXPECT_TRUE(installed.count("TaskPanel.Windows")) << "the task panel's list of the windows it cannot show";
  EXPECT_TRUE(offered.count("Window.List"));
  EXPECT_TRUE(offered.count("Window.Tool.TLayerToolForm"));
  EXPECT_TRUE(offered.count("Selection.Crop"));
  EXPECT_TRUE(offered.count("File.Duplicate"));
  for (const auto& [id, window] : offered)
    EXPECT_TRUE(installed.count(id)) << id << " of " << window << " was registered only when a window was built";
}

TEST_F(MainMenusTest, EveryMenuItemOfTheMainAndEachDocumentWindowRuns) {
  TRecordingMessageHook boxes;
  // Earlier tests' documents are gone with their folders: their history items rightly fail.
  const auto goneHistory = [](const QAction* item) {
    if (!item->objectName().startsWith(QLatin1String("HistoryItem"))) return false;
    // The menu skips untitled items: the item's data is its place in the history.
    const int index = item->data().toInt();
    return index < FileHistoryManager().Count() &&
           !QFileInfo::exists(QString::fromStdString(FileHistoryManager().Item(index).FileName));
  };
  // Questions answer No: nothing is saved or overwritten.
  for (int i = 0; i < 200; ++i) boxes.QueueAnswer(mrNo);
  TModalCloser closer;
  const struct {
    const char* kind;
    std::function<void()> open;
  } documents[] = {
      {"none", [] {}},
      {"fractal", [this] { OpenFractal(); }},
      {"formula editor", [] { Hooks().NewEditorDocument(TFileTypeIndex::ftFormula); }},
      {"browser", [] { Hooks().NewBrowserWindow(); }},
      {"gradient", [] { Hooks().NewGradientWindow(); }},
  };
  int triggered = 0;
  for (const auto& document : documents) {
    SCOPED_TRACE(document.kind);
    const auto reopen = [&] {
      for (QMdiSubWindow* form : FMain->ClientArea()->subWindowList()) delete form;
      for (QWidget* window : QApplication::topLevelWidgets())
        if (window != FMain.get() && window->isVisible() && !qobject_cast<TToolForm*>(window) &&
            !window->inherits("zv::TFloatingToolWindow"))
          window->close();
      QCoreApplication::processEvents();
      document.open();
      QCoreApplication::processEvents();
    };
    reopen();
    if (std::string(document.kind) != "none") {
      ASSERT_NE(FMain->ActiveDocument(), nullptr);
    }
    // Each item by its command and its place among the items of that command (a list's items share one).
    const auto itemKeys = [this] {
      std::vector<std::pair<std::string, QAction*>> keyed;
      std::map<std::string, int> seen;
      for (const auto& [path, action] : MenuBarItems(FMain->menuBar())) {
        const std::string id = CommandIdOf(action);
        keyed.emplace_back(id + "#" + std::to_string(seen[id]++), action);
      }
      return keyed;
    };
    std::vector<std::string> keys;
    for (const auto& [key, action] : itemKeys()) keys.push_back(key);
    ASSERT_GT(keys.size(), 20u);
    for (const std::string& key : keys) {
      // Exit ends the program; Close and the like are fine, the next item opens a fresh document.
      if (key == "File.Exit#0") continue;
      if (std::string(document.kind) != "none" && !FMain->ActiveDocument()) reopen();
      QAction* action = nullptr;
      for (const auto& [itemKey, item] : itemKeys())
        if (itemKey == key) action = item;
      if (!action || !action->isEnabled() || goneHistory(action)) continue;
      const std::string path = key;
      // Paste takes what Copy put on the clipboard, not what the item before it left there.
      if (CommandIdOf(action) == "Edit.Paste")
        if (TDocumentForm* active = FMain->ActiveDocument())
          if (QAction* copy = active->CommandSet().Find("Edit.Copy")) copy->trigger();
      const std::size_t before = boxes.Calls().size();
      action->trigger();
      ++triggered;
      QCoreApplication::processEvents();
      for (std::size_t i = before; i < boxes.Calls().size(); ++i) {
        const auto& call = boxes.Calls()[i];
        if (call.type == mtError) ADD_FAILURE() << path << " showed the error \"" << call.text << "\"";
      }
    }
  }
  EXPECT_GT(triggered, 100);
}

}  // namespace
}  // namespace zv

/*
 * Drives the Setup wizard and the uninstaller as a user would, by clicking buttons and filling in
 * fields, against packages built in memory and a SetupWorld that stands in for the computer's
 * folders and settings. The fixture's Open makes an installer from a package tree and puts a form
 * on top of it; Next clicks through the pages, and the message hook records each box and supplies
 * the answers queued beforehand. The copying runs from the event loop, so a test that needs its
 * outcome waits with qWaitFor. The last test runs Qt's file dialog in a process of its own and
 * checks that the home folder stays empty.
 */
#include "installer/ui/SetupMainForm.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QBuffer>
#include <QCheckBox>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "foundation/CommonUtils.h"
#include "framework/AdvMessageHook.h"
#include "installer/ui/SetupQtState.h"
#include "installer/ui/SetupUninstallRun.h"
#include "tests/framework/controls/MnemonicCheck.h"
#include "tests/support/TestApplication.h"
#include "tests/installer/SetupTestSupport.h"

namespace zv {
namespace {

using test::Exists;
using test::SetupWorld;
using test::TreeSpec;
using Pages = std::vector<int>;

// Encodes a small plain image in memory, so the package carries a real JPEG and the tests need no
// picture file on disk.
std::string Picture() {
  QImage image(15, 35, QImage::Format_RGB32);
  image.fill(Qt::darkBlue);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPG");
  return bytes.toStdString();
}

// Every line ends with a newline, so a test can append further sections directly. It has no
// [Shortcuts], which leaves the icon page out unless a test adds them. The %d in DefaultFolder
// becomes the major version: the tests expect "Zarvex Orbita 5".
const std::string setupSection =
    "[Setup]\nProductName=Zarvex Orbita\nRegistryRoot=\\Software\\Zarvex Orbita\n"
    "InstallDescription=$ProductName and its help\nDefaultFolder=Zarvex Orbita %d\nPersonalizeOwner=General\\Owner\n"
    "[InstalledFiles]\n5=Zv5\n[Components]\nProgram=$ProgramFolder\n"
    "[Complete]\nReadme=$ProgramFolder\\Readme.txt\nProduct=$ProgramFolder\\Zv5\n";
// The text after the comma names the shortcut. The start menu entry therefore becomes "Zarvex
// Orbita.desktop", while the desktop one has no name and takes that of its target, "Zv5.desktop".
const std::string shortcuts = "[Shortcuts]\nStartMenu=$ProgramFolder\\Zv5,$ProductName\nDesktop=$ProgramFolder\\Zv5\n";

// The program's first bytes are written as two literals because a hex escape takes in every hex
// digit that follows, and the E of ELF is one.
TreeSpec Package(const std::string& ini) {
  return {{"Setup.ini", ini},          {"Setup.lic", "the licence"},           {"Setup.jpg", Picture()},
          {"Program/Zv5", "\x7F" "ELF"}, {"Program/Readme.txt", "read me"}, {"Program/help/index.html", "<html>"}};
}

// A bundle that asks for every page, on a computer with VST and Pro Tools folders; more components
// may follow the bundle items'.
TreeSpec EveryPagePackage(const SetupWorld& world, const std::string& components) {
  // The components text is spliced in at the end of the [Components] section, directly before
  // [Shortcuts], so each line in it must end with a newline.
  TreeSpec tree = Package(
      "[Setup]\nIsBundle=1\nProductName=Orbita Tools\nRegistryRoot=\\Software\\Zarvex Orbita\n"
      "BundleRegistryRoot=\\Software\\Zarvex Orbita\\$BundleItem\nBundleItemName=Orbita $BundleItem\n"
      "BundleSelectHeading=Choose the tools\nDefaultFolder=Orbita Tools\n"
      "[Pages]\nVstPluginFolder=1\nDigiPluginFolder=1\nPersonalization=1\n"
      "[Components]\n$BundleItem=$ProgramFolder\\$BundleItem\n" + components + shortcuts);
  // The keys are also the names of the item folders below, and the values are the versions shown
  // beside the items in the wizard.
  tree["BundleInfo.ini"] = "Mixer=2.13\nScope=1.00\n";
  tree["Mixer/m.txt"] = "m";
  tree["Scope/s.txt"] = "s";
  // These folders are made on the simulated computer and are not part of the returned package.
  // They must exist before the installer is made from the tree.
  test::MakeTree(world.Folder.Path(), {{"vst/", ""}, {"lib/Digidesign/DAE/Plug-Ins/", ""}});
  return tree;
}

// Runs the installation without a wizard.
void InstallQuietly(TSetupInstaller& installer) {
  // The installation reports its progress through this interface; with no wizard to show it, the
  // reports are dropped.
  struct : ISetupProgress {
    void SetProgress(int) override {}
    void SetStatus(const std::string&) override {}
  } progress;
  installer.RunInstallation(progress);
}

// Keeps the test's working folder when an uninstaller leaves for "/".
class WorkingFolderGuard {
public:
  // The folder is noted on construction, so the guard must be declared before the uninstaller
  // runs. The destructor also restores it when an ASSERT leaves the test early.
  WorkingFolderGuard() : FFolder(std::filesystem::current_path()) {}
  ~WorkingFolderGuard() { std::filesystem::current_path(FFolder); }

private:
  std::filesystem::path FFolder;
};

// The members are destroyed in reverse order: the form goes before the installer it refers to, and
// both go before the world they work on. FForm stays empty until Open, so no widget exists before
// the constructor has set up the application.
class SetupWizard : public ::testing::Test {
protected:
  SetupWizard() { test::EnsureBareApplication(); }

  TSetupMainForm& Open(const TreeSpec& tree) {
    // The old form refers to the old installer, which the next assignment destroys, so the form
    // has to go first. A reference returned by an earlier Open is dead from here on.
    FForm.reset();
    FInstaller = World.Make(tree);
    FForm = std::make_unique<TSetupMainForm>(*FInstaller);
    FForm->SetStatusPause(0);
    FForm->show();
    return *FForm;
  }
  // Looks the button up by object name in the current form, so it keeps working after another
  // Open. Hidden buttons are found too; an unknown name gives null.
  QPushButton* Button(const char* name) { return FForm->findChild<QPushButton*>(name); }
  template <class T>
  T* Find(const char* name) {
    return FForm->findChild<T*>(name);
  }
  // The click is handled before this returns, so the new page or a recorded message can be checked
  // on the next line.
  void Next() { Button("NextButton")->click(); }
  SetupWorld World;
  TRecordingMessageHook Boxes;
  std::unique_ptr<TSetupInstaller> FInstaller;
  std::unique_ptr<TSetupMainForm> FForm;
};

TEST_F(SetupWizard, APlainPackageShowsItsSixPagesAndInstallsFromTheIconPage) {
  TSetupMainForm& form = Open(Package(setupSection + shortcuts));
  EXPECT_EQ(form.windowTitle(), "Zarvex Orbita Setup");
  // The package has shortcuts, so the icon page is the last one before copying and carries the
  // Install button.
  EXPECT_EQ(form.InstallPage(), TSetupMainForm::pgIcon);
  EXPECT_FALSE(Button("BackButton")->isEnabled());
  Next();
  EXPECT_EQ(form.CurrentPage(), TSetupMainForm::pgLicense);
  EXPECT_EQ(Button("NextButton")->text(), "&Yes");
  EXPECT_EQ(Button("CancelButton")->text(), "&No");
  Next();
  EXPECT_EQ(form.CurrentPage(), TSetupMainForm::pgDest);
  EXPECT_EQ(Button("NextButton")->text(), "&Next >");
  EXPECT_EQ(Find<QLineEdit>("DestFolder")->text().toStdString(), World / "opt/Zarvex Orbita 5");
  EXPECT_EQ(form.focusWidget(), Find<QLineEdit>("DestFolder"));
  Next();
  EXPECT_EQ(form.CurrentPage(), TSetupMainForm::pgIcon);
  EXPECT_EQ(Button("NextButton")->text(), "&Install");
  EXPECT_TRUE(Find<QLabel>("InstallLabel")->isVisible());

  // The copying page cannot be closed; the installation starts once the click has returned.
  Next();
  EXPECT_EQ(form.CurrentPage(), TSetupMainForm::pgCopy);
  EXPECT_FALSE(form.close());
  EXPECT_TRUE(form.isVisible());
  EXPECT_FALSE(Button("NextButton")->isVisible());
  EXPECT_FALSE(Button("CancelButton")->isEnabled());
  // The wait runs the event loop, without which the installation would never start. It ends as
  // soon as the last page shows, or fails after 20 seconds.
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.CurrentPage() == TSetupMainForm::pgReady; }, 20000));

  // Back from the last page is not possible; Finish closes without asking.
  EXPECT_FALSE(Button("BackButton")->isVisible());
  EXPECT_FALSE(Button("CancelButton")->isVisible());
  EXPECT_EQ(Button("NextButton")->text(), "&Finish");
  EXPECT_TRUE(Find<QCheckBox>("ReadmeSwitch")->isVisible());
  // The installed Zv5 is only four bytes long and could not run, so both switches are cleared
  // before Finish.
  Find<QCheckBox>("ReadmeSwitch")->setChecked(false);
  Find<QCheckBox>("StartSwitch")->setChecked(false);
  Next();
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(form.GetExitCode(), 0);
  EXPECT_TRUE(Boxes.Calls().empty());
  EXPECT_TRUE(Exists(World / "opt/Zarvex Orbita 5/Uninst"));
  EXPECT_TRUE(Exists(World / "share/applications/Zarvex Orbita.desktop"));
  EXPECT_TRUE(Exists(World / "Desktop/Zv5.desktop"));
}

TEST_F(SetupWizard, WithoutShortcutsTheDestinationPageInstallsAndSaysSo) {
  TSetupMainForm& form = Open(Package(setupSection));
  EXPECT_FALSE(form.IsPageShown(TSetupMainForm::pgIcon));
  EXPECT_EQ(form.InstallPage(), TSetupMainForm::pgDest);
  // Two clicks are enough: welcome, licence, destination. The pages in between are not asked for
  // by this package.
  Next();
  Next();
  EXPECT_EQ(form.CurrentPage(), TSetupMainForm::pgDest);
  EXPECT_EQ(Button("NextButton")->text(), "&Install");
  EXPECT_TRUE(Find<QLabel>("InstallLabel")->isVisible());
  // The line belongs to the page that starts the installation, so here it must sit inside the
  // destination page and not merely be visible.
  EXPECT_TRUE(Find<QWidget>("Dest")->isAncestorOf(Find<QLabel>("InstallLabel")));
}

TEST_F(SetupWizard, ClickInstallStandsLowOnTheDestinationPageAndTakesTheDesktopQuestionsPlace) {
  // The destination page installs: the line stands at its height, well below the folder.
  Open(Package(setupSection));
  Next();
  Next();
  // Gives a widget's height within its page, independent of where the window stands. The page must
  // be an ancestor of the widget. The names are looked up at each call, so the lambda follows the
  // form that is open at the time.
  const auto top = [&](const char* name, const char* page) { return Find<QWidget>(name)->mapTo(Find<QWidget>(page), QPoint()).y(); };
  ASSERT_EQ(FForm->CurrentPage(), TSetupMainForm::pgDest);
  EXPECT_EQ(top("InstallLabel", "Dest"), ScaleForDpi(220));

  // Without desktop shortcuts, the line moves up to where the desktop question stands with them.
  int place = 0;
  // The order matters: the first round, with desktop shortcuts, notes where the question stands,
  // and the second, with only a start menu entry, compares the install line with it.
  for (const std::string& lines : {shortcuts, std::string("[Shortcuts]\nStartMenu=$ProgramFolder\\Zv5\n")}) {
    Open(Package(setupSection + lines));
    while (FForm->CurrentPage() != TSetupMainForm::pgIcon) Next();
    if (lines == shortcuts) place = top("DesktopQuestion", "Icon");
    else EXPECT_EQ(top("InstallLabel", "Icon"), place);
  }
  // This also catches a first round that never stored a height, since place would still be 0.
  EXPECT_GT(place, top("StartMenuSwitch", "Icon"));
}

TEST_F(SetupWizard, EveryPageShowsInOrderAndBackSkipsThePagesNotShown) {
  const TreeSpec tree = EveryPagePackage(World, "");
  TSetupMainForm& form = Open(tree);
  Pages pages{form.CurrentPage()};
  // Seven clicks lead from page 0 to page 7, the icon page. An eighth would start the
  // installation.
  for (int i = 0; i < 7; ++i) {
    Next();
    pages.push_back(form.CurrentPage());
  }
  EXPECT_EQ(pages, (Pages{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(Find<QWidget>("BundleItems")->findChildren<QCheckBox*>().size(), 2);
  // The text is BundleItemName with $BundleItem replaced by Mixer, followed by that item's version
  // from BundleInfo.ini.
  EXPECT_EQ(Find<QWidget>("BundleItems")->findChildren<QCheckBox*>()[0]->text(), "Orbita Mixer 2.13");
  EXPECT_EQ(Find<QCheckBox>("VstSwitch")->text(), "&Install the VST 2 plugins for Orbita Tools");
  // Without VST 3 content the VST 3 switch is not offered.
  EXPECT_FALSE(Find<QCheckBox>("Vst3Switch")->isVisibleTo(&form));

  // A second world is needed because the first one already has the Pro Tools folder. This one has
  // only a VST folder, and its package is no bundle and asks for no personalization.
  SetupWorld otherWorld;
  test::MakeTree(otherWorld.Folder.Path(), {{"vst/", ""}});
  auto installer = otherWorld.Make(Package(setupSection + "[Pages]\nVstPluginFolder=1\n" + shortcuts));
  TSetupMainForm other(*installer);
  other.show();
  Pages back;
  for (int i = 0; i < 4; ++i) other.findChild<QPushButton*>("NextButton")->click();
  ASSERT_EQ(other.CurrentPage(), TSetupMainForm::pgIcon);
  while (other.CurrentPage() > TSetupMainForm::pgWelcome) {
    other.findChild<QPushButton*>("BackButton")->click();
    back.push_back(other.CurrentPage());
  }
  // From the icon page (7), Back passes over personalization (6), the Pro Tools folder (4) and the
  // bundle items (2), leaving destination, VST, licence and welcome.
  EXPECT_EQ(back, (Pages{5, 3, 1, 0}));
}

TEST_F(SetupWizard, EveryPageOffersEachMnemonicOnce) {
  // The VST 3 switch shows with its list.
  TreeSpec tree = EveryPagePackage(World, "$BundleItem Vst3=$Vst3PluginFolder\n");
  // Only Scope gets VST 3 content; that is enough for the switch to be offered.
  tree["Scope Vst3/Scope.dll"] = "s";
  TSetupMainForm& form = Open(tree);
  for (int page = TSetupMainForm::pgWelcome; page <= TSetupMainForm::pgIcon; ++page) {
    ASSERT_EQ(form.CurrentPage(), page);
    if (page == TSetupMainForm::pgVstPlugins) {
      EXPECT_TRUE(Find<QCheckBox>("Vst3Switch")->isVisible());
    }
    EXPECT_EQ(test::DuplicateMnemonics(form), "") << "page " << page;
    // On the icon page this click already presses Install. The form is replaced by the next Open
    // before the test waits on the event loop.
    Next();
  }

  // The copying and the last page; and the destination page when it starts the installation.
  TSetupMainForm& plain = Open(Package(setupSection));
  for (int i = 0; i < 2; ++i) Next();
  ASSERT_EQ(plain.CurrentPage(), TSetupMainForm::pgDest);
  EXPECT_EQ(Button("NextButton")->text(), "&Install");
  EXPECT_EQ(test::DuplicateMnemonics(plain), "");
  Next();
  EXPECT_EQ(test::DuplicateMnemonics(plain), "") << "copying";
  ASSERT_TRUE(QTest::qWaitFor([&] { return plain.CurrentPage() == TSetupMainForm::pgReady; }, 20000));
  EXPECT_TRUE(Find<QCheckBox>("StartSwitch")->isVisible());
  EXPECT_EQ(test::DuplicateMnemonics(plain), "") << "completed";
}

TEST_F(SetupWizard, APluginFolderMustExistUnlessItIsLeftEmpty) {
  TreeSpec tree = Package(setupSection + "[Pages]\nVstPluginFolder=1\n[Components]\nVst2=$VstPluginFolder\n" + shortcuts);
  tree["Vst2/Orbita.so"] = "plug-in";
  TSetupMainForm& form = Open(tree);
  Next();
  Next();
  ASSERT_EQ(form.CurrentPage(), TSetupMainForm::pgVstPlugins);
  EXPECT_TRUE(Find<QCheckBox>("VstSwitch")->isChecked());
  // The folder is never created, so Next must warn and stay on the page.
  Find<QLineEdit>("VstFolder")->setText(QString::fromStdString(World / "missing"));
  Next();
  EXPECT_EQ(form.CurrentPage(), TSetupMainForm::pgVstPlugins);
  ASSERT_EQ(Boxes.Calls().size(), 1u);
  EXPECT_EQ(Boxes.Calls()[0].text, "The folder '" + World / "missing" + "' does not exist.\nPlease specify an existing folder.");
  EXPECT_EQ(Boxes.Calls()[0].type, mtWarning);

  // Left empty, VST 2 is switched off and its component is not installed.
  Find<QLineEdit>("VstFolder")->clear();
  Next();
  EXPECT_EQ(form.CurrentPage(), TSetupMainForm::pgDest);
  EXPECT_FALSE(FInstaller->GetVst2());
  EXPECT_FALSE(Find<QCheckBox>("VstSwitch")->isChecked());
  // The symbol expands to nothing once VST 2 is off, although the component line still uses it.
  EXPECT_EQ(FInstaller->ExpandFolderSymbols("$VstPluginFolder"), "");
  // Switching off disables the folder.
  Find<QCheckBox>("VstSwitch")->setChecked(true);
  EXPECT_TRUE(Find<QLineEdit>("VstFolder")->isEnabled());
  // The wizard has moved on to the destination page, so the switch is worked while hidden;
  // isEnabled does not depend on being visible.
  Find<QCheckBox>("VstSwitch")->setChecked(false);
  EXPECT_FALSE(Find<QLineEdit>("VstFolder")->isEnabled());
}

TEST_F(SetupWizard, CancellingAsksFirstAndNoKeepsTheWizardOpen) {
  TSetupMainForm& form = Open(Package(setupSection + shortcuts));
  Next();
  // The answer must be queued before the click, because the question is asked and answered while
  // the click is being handled.
  Boxes.QueueAnswer(mrNo);
  Button("CancelButton")->click();
  EXPECT_TRUE(form.isVisible());
  ASSERT_EQ(Boxes.Calls().size(), 1u);
  EXPECT_EQ(Boxes.Calls()[0].text,
            "Zarvex Orbita 5.04 has not been fully installed yet.\nAre you sure you want to cancel Zarvex Orbita Setup?");
  EXPECT_EQ(Boxes.Calls()[0].buttons, MsgDlgButtons({mbYes, mbNo}));
  // Escape asks the same.
  Boxes.QueueAnswer(mrYes);
  QTest::keyClick(&form, Qt::Key_Escape);
  EXPECT_EQ(Boxes.Calls().size(), 2u);
  EXPECT_FALSE(form.isVisible());
  EXPECT_FALSE(Exists(World / "opt"));
}

TEST_F(SetupWizard, TheDestinationMustBeCreatableAndAnotherFolderThanTheEarlierOneIsQuestioned) {
  test::MakeTree(World / "mine", {{"Zv5", "earlier"}});
  test::WriteFile(World / "file", "x");
  // An earlier installation is a folder holding the program file plus a Location entry under its
  // version key. It is written before Open because the form proposes the folder from the start.
  World.Machine.WriteString("\\Software\\Zarvex Orbita\\5.0", "Location", World / "mine");
  TSetupMainForm& form = Open(Package(setupSection + shortcuts));
  Next();
  Next();
  QLineEdit* dest = Find<QLineEdit>("DestFolder");
  EXPECT_EQ(dest->text().toStdString(), World / "mine");

  // World / "file" is a plain file, so no folder can be created below it, whatever rights the
  // tests run with.
  dest->setText(QString::fromStdString(World / "file/sub"));
  Next();
  ASSERT_EQ(Boxes.Calls().size(), 1u);
  EXPECT_EQ(Boxes.Calls()[0].text, "Could not create the folder '" + World / "file/sub" + "'.\nPlease specify a valid name.");

  dest->setText(QString::fromStdString(World / "elsewhere"));
  Boxes.QueueAnswer(mrNo);
  Next();
  EXPECT_EQ(form.CurrentPage(), TSetupMainForm::pgDest);
  ASSERT_EQ(Boxes.Calls().size(), 2u);
  EXPECT_EQ(Boxes.Calls()[1].text,
            "It is recommended to install this new version of Zarvex Orbita\ninto the same folder as your existing "
            "copy. This will ensure\nthat your currently installed version is upgraded properly.\n\nAre you sure you "
            "want to install it to a different folder?");
  EXPECT_EQ(Boxes.Calls()[1].type, mtConfirmation);
  Boxes.QueueAnswer(mrYes);
  Next();
  EXPECT_EQ(form.CurrentPage(), TSetupMainForm::pgIcon);
  EXPECT_EQ(FInstaller->GetProgramFolder(), World / "elsewhere");
  // Accepting the page only settles the folder. The check that it can be created must not leave it
  // behind, since the user may still go back or cancel.
  EXPECT_FALSE(Exists(World / "elsewhere"));
}

TEST_F(SetupWizard, OverwritingAnEarlierMajorVersionIsQuestioned) {
  test::MakeTree(World / "four", {{"Zv4", "earlier"}});
  World.Machine.WriteString("\\Software\\Zarvex Orbita\\4.0", "Location", World / "four");
  TSetupMainForm& form = Open(Package(setupSection + shortcuts));
  Next();
  Next();
  // An installation of version 4 is found but not proposed: the field still holds the default
  // folder for version 5.
  EXPECT_EQ(Find<QLineEdit>("DestFolder")->text().toStdString(), World / "opt/Zarvex Orbita 5");
  // The trailing slash differs from the stored Location, yet the two must be recognised as the
  // same folder. No answer is queued, and the wizard then stays on the page as after a No.
  Find<QLineEdit>("DestFolder")->setText(QString::fromStdString(World / "four/"));
  Next();
  EXPECT_EQ(form.CurrentPage(), TSetupMainForm::pgDest);
  ASSERT_EQ(Boxes.Calls().size(), 1u);
  EXPECT_EQ(Boxes.Calls()[0].text,
            "It is recommended to install this new version of Zarvex Orbita\ninto a new folder to preserve your "
            "currently installed copy.\n\nAre you sure you want to overwrite your existing copy?");
}

TEST_F(SetupWizard, RunAgainOverAnEarlierInstallationItProposesTheEarlierFolder) {
  TSetupMainForm& first = Open(Package(setupSection + "[Pages]\nPersonalization=1\n"));
  Next();
  Next();
  // No earlier installation exists yet, so a folder other than the default is accepted without a
  // question.
  Find<QLineEdit>("DestFolder")->setText(QString::fromStdString(World / "apps/Orbita"));
  Next();
  Find<QLineEdit>("OwnerName")->clear();
  Next();
  ASSERT_EQ(Boxes.Calls().size(), 1u);
  EXPECT_EQ(Boxes.Calls()[0].text, "Please enter your name first.");
  Find<QLineEdit>("OwnerName")->setText("Ada");
  Next();
  ASSERT_TRUE(QTest::qWaitFor([&] { return first.CurrentPage() == TSetupMainForm::pgReady; }, 20000));
  // PersonalizeOwner=General\Owner names a key below the version's own key and a value in it, and
  // the name goes into the user's settings, not the machine's.
  EXPECT_EQ(World.User.ReadString("\\Software\\Zarvex Orbita\\5.0\\General", "Owner"), "Ada");

  // The world is the same one, so the new installer reads the settings that the first run wrote.
  TSetupMainForm& second = Open(Package(setupSection + "[Pages]\nPersonalization=1\n"));
  EXPECT_TRUE(FInstaller->IsInstalledVersionFound());
  EXPECT_EQ(Find<QLineEdit>("DestFolder")->text().toStdString(), World / "apps/Orbita");
  EXPECT_EQ(Find<QLineEdit>("OwnerName")->text(), "Ada");
  EXPECT_EQ(second.CurrentPage(), TSetupMainForm::pgWelcome);
}

TEST_F(SetupWizard, WithoutRightsSetupSaysSoAndEnds) {
  test::WriteFile(World / "file", "x");
  // Built by hand instead of through Open, because the program folder has to point at a plain
  // file. Nothing can be created there even by root, for whom permission bits would not be an
  // obstacle.
  FInstaller = std::make_unique<TSetupInstaller>(std::make_unique<TInstaller>(test::PackageOf(Package(setupSection))),
                                                 [&] {
                                                   TSetupPlaces places = World.Places();
                                                   places.ProgramFiles = World / "file";
                                                   return places;
                                                 }());
  FForm = std::make_unique<TSetupMainForm>(*FInstaller);
  FForm->show();
  Next();
  ASSERT_EQ(Boxes.Calls().size(), 1u);
  EXPECT_EQ(Boxes.Calls()[0].text,
            "You must have root rights to install\nZarvex Orbita on this computer. Setup will "
            "now close.\n\nPlease log on as a different user and try again.");
  EXPECT_EQ(Boxes.Calls()[0].type, mtInformation);
  EXPECT_FALSE(FForm->isVisible());
  EXPECT_EQ(FForm->GetExitCode(), 1);
}

TEST_F(SetupWizard, AFailedInstallationIsShownAndEndsSetup) {
  // A folder stands where the program file belongs.
  test::MakeTree(World / "opt/Zarvex Orbita 5/Zv5", {{"x", "in the way"}});
  TSetupMainForm& form = Open(Package(setupSection));
  while (form.CurrentPage() < TSetupMainForm::pgCopy) Next();
  // After the failure the form closes without reaching the last page, so the wait is for it to
  // disappear.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !form.isVisible(); }, 20000));
  EXPECT_EQ(form.GetExitCode(), 1);
  ASSERT_EQ(Boxes.Calls().size(), 1u);
  EXPECT_EQ(Boxes.Calls()[0].type, mtError);
  // Only the name of the blocked file is looked for, so the rest of the wording may vary.
  EXPECT_NE(Boxes.Calls()[0].text.find("Zv5"), std::string::npos) << Boxes.Calls()[0].text;
}

TEST_F(SetupWizard, TheUninstallerAsksThenRemovesTheInstallationAndItself) {
  WorkingFolderGuard guard;
  auto installer = World.Make(Package(setupSection + shortcuts));
  InstallQuietly(*installer);
  const std::string program = World / "opt/Zarvex Orbita 5";

  // No answer is queued for this run, which counts as declining: Run returns false and the program
  // stays.
  TSetupUninstaller declined(program + "/Uninst", {&World.User, &World.Machine});
  EXPECT_EQ(declined.GetProductName(), "Zarvex Orbita");
  EXPECT_FALSE(declined.Run());
  EXPECT_TRUE(Exists(program + "/Zv5"));

  TSetupUninstaller uninstaller(program + "/Uninst", {&World.User, &World.Machine});
  Boxes.QueueAnswer(mrYes);
  EXPECT_TRUE(uninstaller.Run());
  // Three boxes in all: the declined question, the question answered with Yes, and the closing
  // message.
  ASSERT_EQ(Boxes.Calls().size(), 3u);
  EXPECT_EQ(Boxes.Calls()[1].text, "Are you sure you want to completely remove Zarvex Orbita 5.04\nand all of its components?");
  EXPECT_EQ(Boxes.Calls()[2].text, "Uninstallation successfully completed.");
  EXPECT_EQ(Boxes.Calls()[2].type, mtInformation);
  EXPECT_FALSE(Exists(program));
  EXPECT_FALSE(Exists(World / "share/applications/Zarvex Orbita.desktop"));
  EXPECT_FALSE(World.Machine.KeyExists("\\Software\\Zarvex Orbita\\5.0"));
  // Nothing else was in the settings files: they are gone, and so are their empty parent keys.
  EXPECT_FALSE(Exists(World.User.FileName()));
  EXPECT_FALSE(Exists(World.Machine.FileName()));
  EXPECT_FALSE(World.User.KeyExists("\\Software"));
}

TEST_F(SetupWizard, TheUninstallerKeepsASettingsFileThatHoldsOtherSettings) {
  WorkingFolderGuard guard;
  // Shared lies beside the 5.0 key, under the same product key. Removing 5.0 must therefore stop
  // at the product key instead of clearing away the parents and the file.
  World.User.WriteString("\\Software\\Zarvex Orbita\\Shared", "Theme", "dark");
  auto installer = World.Make(Package(setupSection + shortcuts));
  InstallQuietly(*installer);
  TSetupUninstaller uninstaller(World / "opt/Zarvex Orbita 5/Uninst", {&World.User, &World.Machine});
  Boxes.QueueAnswer(mrYes);
  EXPECT_TRUE(uninstaller.Run());
  EXPECT_FALSE(World.User.KeyExists("\\Software\\Zarvex Orbita\\5.0"));
  EXPECT_EQ(World.User.ReadString("\\Software\\Zarvex Orbita\\Shared", "Theme"), "dark");
  EXPECT_TRUE(Exists(World.User.FileName()));
}

// The Browse buttons' file dialog keeps its state where Qt keeps the user's settings; while Setup runs
// that is a folder of its own, so the home (~/.config/QtProject.conf) gets nothing. In a process of
// its own: Qt remembers where the user's settings are for the rest of a process.
TEST(SetupQtState, TheFileDialogLeavesNothingInTheHome) {
  // The threadsafe style starts the test program afresh for the child, so an application made by
  // earlier tests, and the settings path Qt has remembered, are not carried over.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  test::TempFolder home;
  const std::string config = home / ".config";
  // The environment is set before the application exists, so that Qt sees the new home. The dialog
  // is declared after the scope and so destroyed before it: what it saves on closing still goes to
  // the scope's folder. The home is examined only after both are gone, and the exit code carries
  // the result to the parent, 0 for an empty home. Qt's own dialog is forced because a native one
  // would not keep its state this way.
  EXPECT_EXIT(
      {
        ::setenv("HOME", home.Path().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        test::EnsureBareApplication();
        {
          const TQtStateScope scope;
          QFileDialog dialog(nullptr, "Destination", QString::fromStdString(home.Path()));
          dialog.setOption(QFileDialog::DontUseNativeDialog);
          dialog.setFileMode(QFileDialog::Directory);
          dialog.show();
          QCoreApplication::processEvents();
        }
        std::_Exit(test::Snapshot(home.Path()).empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace zv

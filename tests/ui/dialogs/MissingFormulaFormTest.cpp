// The Missing Formula and Warnings dialogs, offscreen: the search for matches, the answers and the
// remembered choice.
#include "ui/dialogs/MissingFormulaForm.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QRadioButton>
#include <QTreeWidget>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "document/FracParReaders.h"
#include "framework/AdvMessageHook.h"
#include "framework/controls/GenFormConfig.h"
#include "tests/support/FormulaFolderHooks.h"
#include "ui/base/Hooks.h"
#include "ui/dialogs/LoadWarningsForm.h"

namespace zv {
namespace {

namespace fs = std::filesystem;

// Builds the one QApplication on the first call and hands the same object back afterwards. Qt
// keeps references to argc and argv as long as the application lives, so both are static and argv
// ends with a null pointer. The layout hook goes in within the same initialiser and so is
// installed once.
QApplication& Application() {
  static int argc = 1;
  static char name[] = "tests_ui_dialogs";
  static char* argv[] = {name, nullptr};
  static QApplication* application = [] {
    auto* made = new QApplication(argc, argv);
    InstallQtFormLayoutHook();  // the dialogs keep their choice with their layout
    return made;
  }();
  return *application;
}

// Takes over the message hook for its lifetime and puts the previous one back in the destructor,
// so nested recorders must end in reverse order. A box the dialog raises is stored as text and
// answered with OK at once, which keeps a test from waiting on a modal window.
class TRecordingMessages final : public IMessageDialogHook {
public:
  TRecordingMessages() : FPrevious(InstallMessageDialogHook(this)) {}
  ~TRecordingMessages() override { InstallMessageDialogHook(FPrevious); }
  int ShowMessageDialog(const std::string& text, TMsgDlgType, TMsgDlgButtons, std::int32_t, int, int,
                        const std::string&) override {
    Texts.push_back(text);
    return mrOk;
  }
  std::vector<std::string> Texts;

private:
  IMessageDialogHook* FPrevious;
};

// Gives each test a fresh folder tree with two files that hold a Mandelbrot entry, one of them in
// a subfolder, and a third that holds another entry.
class MissingFormulaForm : public testing::Test {
protected:
  void SetUp() override {
    Application();
    // The process id keeps test programs that run at the same time out of each other's tree.
    // Removing the folder first clears what an aborted run with the same id may have left; a
    // missing folder is no error here.
    FRoot = fs::temp_directory_path() / ("zv-missing-" + std::to_string(::getpid()));
    fs::remove_all(FRoot);
    fs::create_directories(FRoot / "formulas" / "sub");
    ::setenv("XDG_CONFIG_HOME", (FRoot / "config").c_str(), 1);
    Write("formulas/sub/A.zfm", "Mandelbrot {\r\nBUILTIN:\r\n  TYPE=1\r\n}\r\n");
    // The wanted entry is the second one in this file, so a search that looked at just the first
    // entry would miss it.
    Write("formulas/B.zfm", "Other {\r\n}\r\nMandelbrot {\r\nBUILTIN:\r\n  TYPE=1\r\n}\r\n");
    Write("formulas/C.zfm", "Other {\r\n}\r\n");
    FHooks = std::make_unique<test::FormulaFolderHooks>((FRoot / "formulas").string());
  }
  void TearDown() override {
    // The hooks were given the formulas folder, so they go before the folder does.
    FHooks.reset();
    fs::remove_all(FRoot);
  }
  void Write(const std::string& name, const std::string& text) {
    // The temporary stream is flushed and closed at the end of the statement, so the text is on
    // disk before the next line runs. Binary mode leaves the \r\n pairs as written.
    std::ofstream(FRoot / name, std::ios::binary) << text;
  }
  std::string Path(const std::string& name) const { return (FRoot / name).string(); }

  fs::path FRoot;
  std::unique_ptr<test::FormulaFolderHooks> FHooks;
};

TEST_F(MissingFormulaForm, ListsTheFilesThatHoldTheEntrySubfoldersFirst) {
  TRecordingMessages messages;
  TMissingFormulaForm form("/elsewhere/Gone.zfm", "Mandelbrot");
  EXPECT_EQ(form.StatusLabel()->text(), "Searching for possible matches...");
  form.Search();
  ASSERT_EQ(form.Matches()->topLevelItemCount(), 2);
  EXPECT_EQ(form.StatusLabel()->text(), "The following possible matches were found:");
  EXPECT_EQ(form.Matches()->topLevelItem(0)->text(0), "Mandelbrot");
  // The first match is current without a click, which is what lets accept() take it below.
  EXPECT_EQ(form.Matches()->currentItem(), form.Matches()->topLevelItem(0));
  form.Choice(mfUseMatch)->setChecked(true);
  form.accept();
  // The streamed text is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(messages.Texts.empty()) << messages.Texts.front();
  EXPECT_EQ(form.ResultCode(), mfUseMatch);
  EXPECT_EQ(form.MatchFile(), Path("formulas/sub/A.zfm"));
}

TEST_F(MissingFormulaForm, NoMatchesAndAnUnknownKindOfFile) {
  TMissingFormulaForm none("Gone.zfm", "Nowhere");
  none.Search();
  EXPECT_EQ(none.StatusLabel()->text(), "No matches were found.");

  TMissingFormulaForm unknown("Gone.xyz", "Mandelbrot");
  // Gives a search queued on the event loop its chance to run; with an extension of no known type
  // the status must still stand at searching.
  QApplication::processEvents();
  EXPECT_FALSE(unknown.SearchFinished());
  EXPECT_EQ(unknown.StatusLabel()->text(), "Searching for possible matches...");
}

TEST_F(MissingFormulaForm, UsingAMatchNeedsASelectedRow) {
  TRecordingMessages messages;
  TMissingFormulaForm form("Gone.zfm", "Nowhere");
  form.Search();
  form.Choice(mfUseMatch)->setChecked(true);
  form.accept();
  ASSERT_EQ(messages.Texts.size(), 1u);
  EXPECT_EQ(messages.Texts[0], "Please select a file from the list, or choose another option \r\nif there are no files "
                               "in the list.");
  // The refused accept() returns to the open dialog: result() keeps its starting value 0 and the
  // code still reads as cancelled.
  EXPECT_EQ(form.result(), 0);
  EXPECT_EQ(form.ResultCode(), mfCancel);
}

// Three dialogs in turn share the stored choice. The first accepts Try Again, the second finds it
// checked, picks another and is rejected, and the third must still find Try Again.
TEST_F(MissingFormulaForm, CancelLeavesTheRememberedChoice) {
  {
    TMissingFormulaForm form("Gone.zfm", "Mandelbrot");
    form.Choice(mfTryAgain)->setChecked(true);
    form.accept();
    EXPECT_EQ(form.ResultCode(), mfTryAgain);
  }
  {
    TMissingFormulaForm form("Gone.zfm", "Mandelbrot");
    EXPECT_TRUE(form.Choice(mfTryAgain)->isChecked());
    form.Choice(mfLookFor)->setChecked(true);
    form.reject();
    EXPECT_EQ(form.ResultCode(), mfCancel);
  }
  TMissingFormulaForm form("Gone.zfm", "Mandelbrot");
  EXPECT_TRUE(form.Choice(mfTryAgain)->isChecked());
}

// Looking for a missing class asks the browse dialog for classes of the parameter's base class.
TEST_F(MissingFormulaForm, LookingForAMissingClassNamesItsBaseClassToTheBrowseDialog) {
  // Starting from a word no caller passes tells a hook that was not called from one that was
  // called with an empty base class.
  std::string asked = "none";
  const TScopedModuleHook<bool(TFileTypeIndex, std::string&, std::string&, const std::string&, const std::string&)> browse{
      Hooks().BrowseForEntry,
      [&](TFileTypeIndex, std::string&, std::string&, const std::string&, const std::string& baseClass) {
        asked = baseClass;
        // Answers as a cancelled browse dialog does, which is why the call below is expected to
        // return false.
        return false;
      }};
  InstallQtLoadDialogs({});
  std::string file = "Gone.zlb", entry = "Dot";
  EXPECT_FALSE(LoadDialogs().BrowseForEntry(TFileTypeIndex::ftClassLibrary, file, entry, "Select replacement for Dot",
                                            "Shapes.zlb:Shape"));
  EXPECT_EQ(asked, "Shapes.zlb:Shape");
}

TEST_F(MissingFormulaForm, WarningsListCompileErrorsFirst) {
  TLoadWarningsForm form({"Error compiling 'A' in 'f'."}, {"Could not locate parameter 'p' in 'A' in 'f'."});
  ASSERT_EQ(form.List()->count(), 2);
  EXPECT_EQ(form.List()->item(0)->text(), "Error compiling 'A' in 'f'.");
  EXPECT_EQ(form.List()->item(1)->text(), "Could not locate parameter 'p' in 'A' in 'f'.");
  EXPECT_EQ(form.windowTitle(), "Warnings");
}

}  // namespace
}  // namespace zv

/*
 * Tests the settings manager against real files in a temporary folder: defaults, limits on stored
 * values, saving, two instances sharing one file, failed saves and damaged stores. Tests typically
 * change the sections of one manager, call SaveAll and read back through a new manager or a raw
 * store, so that the result comes from the store and not from memory. SaveAll(true) writes the
 * Server section alone, SaveAll(false) the others. A manager writes just the values that differ
 * from what it last loaded or saved, and the tests with two instances depend on this.
 */
#include "framework/GenSetup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/CommonUtils.h"
#include "foundation/GenUtils.h"
#include "foundation/ShellUtils.h"
#include "platform/UserFolders.h"
#include "tests/support/RecordingSettingsReporter.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using namespace zv;

using enum TFileTypeIndex;

using test::TempFolder;

namespace {

// Gives the permission bits of a path, with the set-id and sticky bits that 07777 keeps, or -1
// when stat fails. No real mode is -1, so a missing file fails a comparison instead of passing for
// mode 0.
int ModeOf(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

// The lower bound of 1 keeps the thread numbers derived from this above zero. With 8 processors
// the expected defaults are 32 and 8 threads and the upper limit is 512.
int Processors() { return std::max(1, static_cast<int>(ProcessorCount())); }

// Gives each test a temporary folder and a store object of its own. SetUp names a file in a
// subfolder but creates neither, and the tests that expect an untouched disk rely on that. The
// first save, or the test itself, has to make the subfolder.
class GenSetupTest : public ::testing::Test {
protected:
  void SetUp() override { FStore = std::make_unique<TSettingsStore>(FolderName() + "/registry"); }
  std::string FolderName() const { return FTemp.Path() + "/zarvex-orbita"; }
  // Builds a new manager on the fixture's store object and reads all sections, so the caller sees
  // what the store holds and not what an earlier manager kept in memory. Several such managers may
  // live at once, and each works through the same FStore, which has to outlive them.
  std::unique_ptr<TConfigManager> Load() {
    auto manager = std::make_unique<TConfigManager>(FStore.get());
    manager->LoadAll();
    return manager;
  }
  // The root key ends in a backslash, so a section name is simply appended, and an empty name
  // gives the root key itself. The manager made here is used for its key alone and loads nothing.
  std::string Section(const std::string& name) { return TConfigManager(FStore.get()).GetRootKey() + name; }

  // Declared before FStore, so it is destroyed after it: the folder is still there while the store
  // object goes away.
  TempFolder FTemp;
  std::unique_ptr<TSettingsStore> FStore;
};

TEST_F(GenSetupTest, AFreshStoreGivesEveryDefaultAndLoadingWritesNothing) {
  auto m = Load();
  EXPECT_EQ(m->Fractal->Animation, 1);
  EXPECT_EQ(m->Fractal->AnimationDuration, 1000);
  EXPECT_EQ(m->Fractal->DefaultCopyright, "Copyright");
  EXPECT_EQ(m->Fractal->DefaultGamma, 2.5);
  EXPECT_EQ(m->Fractal->DefaultResolution, 300);
  EXPECT_EQ(m->Fractal->DefaultWidth, 640);
  EXPECT_EQ(m->Fractal->DefaultHeight, 480);
  EXPECT_EQ(m->Fractal->MaxThreads, 4 * Processors());
  EXPECT_EQ(m->Fractal->MinThreads, Processors());
  EXPECT_EQ(m->Fractal->SwitchOptions, 15);
  EXPECT_EQ(m->Fractal->ZoomShiftFactor, 2);
  EXPECT_EQ(m->Fractal->PreviewFramesPerSecond, 10);
  // The slots run plain, Shift, Ctrl, Alt, Shift+Ctrl, Ctrl+Alt. By default a left click with
  // Shift gives action 3 and one with Ctrl action 2, while the right button has a non-zero action
  // for the plain click only.
  EXPECT_EQ((std::vector<int>(m->Fractal->MouseLeft.begin(), m->Fractal->MouseLeft.end())),
            (std::vector<int>{1, 3, 2, 4, 5, 6}));
  EXPECT_EQ((std::vector<int>(m->Fractal->MouseRight.begin(), m->Fractal->MouseRight.end())),
            (std::vector<int>{7, 0, 0, 0, 0, 0}));
  // The expectation goes through the same scaling as the default, so the test does not depend on
  // the DPI of the display.
  EXPECT_EQ(m->Gradient->Width, ScaleForDpi(446));
  EXPECT_EQ(m->Gradient->Height, ScaleForDpi(367));
  EXPECT_TRUE(m->Gradient->RGBColorBar);
  EXPECT_EQ(m->Render->GetJobCount(), 0);
  EXPECT_EQ(m->Editor->TabSize, 2);
  EXPECT_EQ(m->Editor->Font.Name, "Courier New");
  EXPECT_EQ(m->Editor->Font.Size, 10);
  EXPECT_EQ(m->Editor->FindLeft, -1);
  EXPECT_EQ(m->Editor->Templates.Count(), 24);  // an empty stored list gives the default templates
  EXPECT_EQ(m->Browser->PreviewCacheSize, 1024);
  EXPECT_EQ(m->Browser->PreviewWidth, 120);
  EXPECT_EQ(m->General->ExportQuality, 90);
  EXPECT_EQ(m->General->RunTimeMessageCount, 100);
  EXPECT_EQ(m->General->StartupAction, 4);
  EXPECT_FALSE(m->General->GenerateSSE2Code);
  EXPECT_EQ(m->General->ToolInputDelay, 500);
  // A folder that is set comes back with a trailing delimiter, but one that is not set stays an
  // empty string, as fkFormula does below. Adding a delimiter there would turn "not set" into the
  // root folder.
  EXPECT_EQ(m->Folder->GetFolder(fkOpen), AddTrailingDelimiter(GetMyDocumentsFolder()));
  EXPECT_EQ(m->Folder->GetFolder(fkExport), AddTrailingDelimiter(GetMyDocumentsFolder()));
  EXPECT_EQ(m->Folder->GetFolder(fkFormula), "");
  EXPECT_TRUE(m->Folder->RememberOpenFolder);
  EXPECT_EQ(m->Server->Port, 8691);
  EXPECT_EQ(m->Server->Priority, 2);
  EXPECT_TRUE(m->Server->LogEnabled);
  EXPECT_EQ(m->Server->LogFileName, JoinPath(XdgDataHome(), "zarvex-orbita/Server.log"));
  EXPECT_EQ(m->Server->Password, "");
  EXPECT_FALSE(fs::exists(FolderName()));  // reading never writes the store
}

TEST_F(GenSetupTest, StoredValuesOutOfRangeReadBackLimited) {
  // One row of the table: store writes a raw value under section and key, past any limit a section
  // might apply, and field picks the result out of a freshly loaded manager. As field returns an
  // int, rows for floating-point settings convert it themselves.
  struct Case {
    const char* section;
    const char* key;
    std::function<void(TSettingsStore&, const std::string& key, const std::string& name)> store;
    std::function<int(const TConfigManager&)> field;
    int expected;
  };
  // The inner lambda runs long after this one has returned, so it captures v by value. In the text
  // variant below it copies just the pointer, which is enough because the rows pass string
  // literals.
  auto integer = [](std::int32_t v) {
    return [v](TSettingsStore& s, const std::string& k, const std::string& n) { s.WriteInteger(k, n, v); };
  };
  auto text = [](const char* v) {
    return [v](TSettingsStore& s, const std::string& k, const std::string& n) { s.WriteString(k, n, v); };
  };
  const int threadLimit = 64 * Processors();
  // Most rows expect the nearest bound: TabSize 40 becomes 16 and 0 becomes 1. Port differs, since
  // 0 and 70000 fall back to the default 8691 while 65535, the highest valid port, is kept. The
  // text "9000" also gives 8691, because a string stored where an integer belongs is not
  // converted. BackgroundColor loses its top byte, 0x12345678 becoming 0x345678. A gamma of nan is
  // neither below nor above a bound, so it takes the default 2.5, which the row multiplies by 10
  // to compare as 25.
  const std::vector<Case> cases = {
      {"Editor", "TabSize", integer(40), [](auto& m) { return m.Editor->TabSize; }, 16},
      {"Editor", "TabSize", integer(0), [](auto& m) { return m.Editor->TabSize; }, 1},
      {"Server", "Port", integer(0), [](auto& m) { return m.Server->Port; }, 8691},
      {"Server", "Port", integer(70000), [](auto& m) { return m.Server->Port; }, 8691},
      {"Server", "Port", integer(65535), [](auto& m) { return m.Server->Port; }, 65535},
      {"Server", "Port", text("9000"), [](auto& m) { return m.Server->Port; }, 8691},
      {"Server", "Priority", integer(7), [](auto& m) { return m.Server->Priority; }, 3},
      {"Render", "JobCount", integer(-1), [](auto& m) { return m.Render->GetJobCount(); }, 0},
      {"Render", "JobCount", integer(1000000000), [](auto& m) { return m.Render->GetJobCount(); }, 65536},
      {"Fractal", "MaxThreads", integer(1000000), [](auto& m) { return m.Fractal->MaxThreads; }, threadLimit},
      {"Fractal", "MinThreads", integer(1000000), [](auto& m) { return m.Fractal->MinThreads; }, threadLimit},
      {"Fractal", "MinThreads", integer(-5), [](auto& m) { return m.Fractal->MinThreads; }, 1},
      {"Fractal", "ZoomFactor", integer(9), [](auto& m) { return m.Fractal->ZoomFactor; }, 4},
      {"Fractal", "MouseLeftShiftClick", integer(9), [](auto& m) { return m.Fractal->MouseLeft[1]; }, 7},
      {"Fractal", "BackgroundColor", integer(0x12345678), [](auto& m) { return m.Fractal->BackgroundColor; },
       0x345678},
      {"Fractal", "DefaultWidth", integer(3), [](auto& m) { return m.Fractal->DefaultWidth; }, 40},
      {"Fractal", "DefaultGamma", text("20"), [](auto& m) { return static_cast<int>(m.Fractal->DefaultGamma); }, 10},
      {"Fractal", "DefaultGamma", text("nan"),
       [](auto& m) { return static_cast<int>(m.Fractal->DefaultGamma * 10); }, 25},
      {"Fractal", "PreviewFramesPerSecond", text("0"),
       [](auto& m) { return static_cast<int>(m.Fractal->PreviewFramesPerSecond); }, 1},
      {"General", "RunTimeMessageCount", integer(1), [](auto& m) { return m.General->RunTimeMessageCount; }, 10},
      {"General", "FileHistorySize", integer(12), [](auto& m) { return m.General->FileHistorySize; }, 9},
      {"Browser", "PreviewCacheSize", integer(-1), [](auto& m) { return m.Browser->PreviewCacheSize; }, 0},
      // As the Options dialog allows them: 1-640 x 1-480.
      {"Browser", "PreviewWidth", integer(20000), [](auto& m) { return m.Browser->PreviewWidth; }, 640},
      {"Browser", "PreviewHeight", integer(20000), [](auto& m) { return m.Browser->PreviewHeight; }, 480},
      {"Browser", "PreviewWidth", integer(0), [](auto& m) { return m.Browser->PreviewWidth; }, 1},
      {"Browser", "PreviewHeight", integer(-90), [](auto& m) { return m.Browser->PreviewHeight; }, 1},
      {"Browser", "EntryFontSize", integer(100000), [](auto& m) { return m.Browser->EntryFont.Size; }, 200},
      {"Editor", "FontSize", integer(-3), [](auto& m) { return m.Editor->Font.Size; }, 0},
      {"Editor", "FontStyle", integer(-1), [](auto& m) { return m.Editor->Font.Style; }, 0},
      {"Editor", "FindLeft", integer(-2000000000), [](auto& m) { return m.Editor->FindLeft; }, -32767},
      {"Editor", "ReplaceTop", integer(2000000000), [](auto& m) { return m.Editor->ReplaceTop; }, 32767},
      {"Gradient", "Width", integer(2000000000), [](auto& m) { return m.Gradient->Width; }, 32767},
      {"Gradient", "Height", integer(0), [](auto& m) { return m.Gradient->Height; }, 1},
      {"Fractal", "FormulaLabelWidth", integer(-5), [](auto& m) { return m.Fractal->FormulaLabelWidth; }, 0},
      {"Fractal", "NewAction", integer(7), [](auto& m) { return m.Fractal->NewAction; }, 1},
      {"Fractal", "SwitchOptions", integer(255), [](auto& m) { return m.Fractal->SwitchOptions; }, 15},
      {"Fractal", "ZoomDestination", integer(5), [](auto& m) { return m.Fractal->ZoomDestination; }, 1},
      {"General", "CheckAssocAtStartup", integer(9), [](auto& m) { return m.General->CheckAssocAtStartup; }, 2},
      {"General", "OpenFormat", integer(1000000), [](auto& m) { return m.General->OpenFormat; }, 64},
      {"General", "ToolInputDelay", integer(100000000), [](auto& m) { return m.General->ToolInputDelay; }, 5000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "\\" + c.key);
    // Section("") is the root key, so this removes what the row before has stored, and the value
    // written next is the only one that is not a default.
    FStore->DeleteKey(Section(""));
    c.store(*FStore, Section(c.section), c.key);
    auto m = Load();
    EXPECT_EQ(c.field(*m), c.expected);
  }
}

TEST_F(GenSetupTest, SavedSettingsLoadBackInAPrivateFile) {
  {
    auto m = Load();
    m->Fractal->DefaultGamma = 0.1;
    m->Fractal->MouseRight[3] = maRotate;
    // A single byte above 0x7F, which is not valid UTF-8 by itself. It has to come back as the
    // same byte, so the store must neither reject nor convert it.
    m->General->Owner = "Ann \xE9";
    // The list is cleared and then given one item, as an empty stored list would load back as the
    // 24 default templates and prove nothing.
    m->Editor->Templates.Clear();
    m->Editor->Templates.Add("x", "one", "x |");
    m->Editor->Attributes.GetAttribute(htkComment)->Foreground = 0x00112233;
    m->Render->SetJobCount(2);
    // Only index 1 of the two jobs is filled. Index 0 keeps its defaults, so the check below that
    // it is not calculating shows that the indexes are not mixed up.
    m->Render->SetJobId(1, 42);
    m->Render->SetJobCalculating(1, true);
    // Set for inside colorings and read back further down for ftColoring: the coloring kinds share
    // one value, stored as LastColoringFileName.
    m->Browser->SetLastFileName(FileTypeList().GetFileType(ftInsideColoring), "/f/a.zcl");
    m->Folder->SetFolder(fkFormula, "/data/formulas");
    m->Server->Password = "secret";
    m->SaveAll(false);
  }
  // Saving has created both the folder and the file. Group and others get no access to either,
  // which matters because the Server section can hold a password as readable text.
  EXPECT_EQ(ModeOf(FolderName() + "/registry"), 0600);
  EXPECT_EQ(ModeOf(FolderName()), 0700);
  auto m = Load();
  EXPECT_EQ(m->Fractal->DefaultGamma, 0.1);
  EXPECT_EQ(m->Fractal->MouseRight[3], maRotate);
  EXPECT_EQ(m->General->Owner, "Ann \xE9");
  ASSERT_EQ(m->Editor->Templates.Count(), 1);
  // Added as "x" and found as "X": templates are looked up without regard to case.
  EXPECT_EQ(m->Editor->Templates.FindTemplate("X"), "x |");
  EXPECT_EQ(m->Editor->Attributes.GetAttribute(htkComment)->Foreground, 0x00112233u);
  // The Key attribute was not touched and so not stored; on loading it must keep its default style
  // instead of being blanked.
  EXPECT_EQ(m->Editor->Attributes.GetAttribute(htkKey)->Style, fsBold);
  ASSERT_EQ(m->Render->GetJobCount(), 2);
  EXPECT_EQ(m->Render->GetJobId(1), 42);
  EXPECT_TRUE(m->Render->GetJobCalculating(1));
  EXPECT_FALSE(m->Render->GetJobCalculating(0));
  EXPECT_EQ(m->Browser->GetLastFileName(FileTypeList().GetFileType(ftColoring)), "/f/a.zcl");
  EXPECT_EQ(m->Folder->GetFolder(fkFormula), "/data/formulas/");
  EXPECT_EQ(m->Folder->GetSearchList().front(), "/data/formulas/");
  EXPECT_EQ(m->Server->Password, "");  // outside server mode the Server section is not saved

  // The stored layout other programs rely on.
  TSettingsStore raw(FStore->FileName());
  EXPECT_EQ(raw.ReadString(Section("Fractal"), "DefaultGamma"), "0.1");
  EXPECT_EQ(raw.ReadInteger(Section("Render"), "JobId1"), 42);
  EXPECT_EQ(raw.ReadString(Section("Browser"), "LastColoringFileName"), "/f/a.zcl");
  EXPECT_EQ(raw.ReadInteger(Section("Editor\\Syntax"), "CommentForeground"), 0x00112233);
  EXPECT_FALSE(raw.ValueExists(Section("Editor\\Syntax"), "KeyForeground"));  // left alone, so not written
  EXPECT_EQ(raw.ReadString(Section("Editor\\Template"), "Pattern"), "x");
  EXPECT_EQ(raw.ReadString(Section("Folder"), "Formula"), "/data/formulas/");
}

TEST_F(GenSetupTest, ServerModeSavesOnlyTheServerSection) {
  {
    auto m = Load();
    m->Server->Port = 9000;
    m->Server->Password = "pw";
    // Changed on purpose although server mode does not save it. If SaveAll(true) wrote this
    // section too, the list of subkeys below would hold Editor besides Server.
    m->Editor->TabSize = 8;
    m->SaveAll(true);
  }
  TSettingsStore raw(FStore->FileName());
  EXPECT_EQ(raw.GetSubKeyNames(Section("")), (std::vector<std::string>{"Server"}));
  EXPECT_EQ(raw.ReadInteger(Section("Server"), "Port"), 9000);
  EXPECT_EQ(raw.ReadString(Section("Server"), "Password"), "pw");
  {
    auto m = Load();
    m->Editor->TabSize = 8;
    m->SaveAll(false);  // a GUI instance saving at exit keeps the server's section
  }
  // Both halves must be present now: the port from the server's save and the tab size from the
  // GUI's save, which left the Server section as it was.
  auto m = Load();
  EXPECT_EQ(m->Server->Port, 9000);
  EXPECT_EQ(m->Editor->TabSize, 8);
}

// Two instances of the program (or the program and a server) on one settings file: each store object
// stands for one process.
TEST_F(GenSetupTest, TwoInstancesKeepEachOthersChanges) {
  TSettingsStore otherStore(FStore->FileName());
  auto first = Load();
  TConfigManager second(&otherStore);
  // Both managers load before either of them saves. From here on each holds values that the
  // other's saves make stale, and that is the state the whole test needs.
  second.LoadAll();

  // Different values of one section.
  first->Editor->TabSize = 5;
  first->SaveAll(false);
  // The second manager still has the old TabSize of 2 in memory. As it did not change that value
  // itself, its save writes SmartTab alone and the 5 stays in the file.
  second.Editor->SmartTab = false;
  second.SaveAll(false);
  EXPECT_EQ(Load()->Editor->TabSize, 5);
  EXPECT_FALSE(Load()->Editor->SmartTab);

  // A list one instance changed survives the other's save of something else; the list it left alone is
  // not written back.
  first->Editor->Templates.GetItem(3)->Pattern = "mine";
  first->SaveAll(false);
  second.Fractal->DefaultWidth = 800;
  second.SaveAll(false);
  auto loaded = Load();
  ASSERT_EQ(loaded->Editor->Templates.Count(), 24) << "a changed list is written whole";
  EXPECT_EQ(loaded->Editor->Templates.GetItem(3)->Pattern, "mine");
  EXPECT_EQ(loaded->Fractal->DefaultWidth, 800);
  EXPECT_EQ(loaded->Editor->TabSize, 5);

  // A value the other instance changed after this one loaded it is not reverted by a later save.
  second.Editor->TabSize = 7;
  second.SaveAll(false);
  // The first manager still has TabSize 5 in memory while the file now says 7. Its own save of the
  // 5 must have become its new point of comparison: measured against the 2 it loaded at the start,
  // the 5 would still count as changed and would overwrite the 7.
  first->General->Owner = "Ann";
  first->SaveAll(false);
  loaded = Load();
  EXPECT_EQ(loaded->Editor->TabSize, 7);
  EXPECT_EQ(loaded->General->Owner, "Ann");

  // The server section likewise, between a server and a GUI instance.
  first->Server->Port = 9001;
  first->SaveAll(true);
  second.Server->PasswordRequired = true;
  second.SaveAll(true);
  loaded = Load();
  EXPECT_EQ(loaded->Server->Port, 9001);
  EXPECT_TRUE(loaded->Server->PasswordRequired);
}

// Loading from an empty store fills the sections with defaults, and those count as loaded values,
// not as changes. Neither mode therefore has anything to write, and the file is not even created.
TEST_F(GenSetupTest, ASaveWithNothingChangedWritesNothing) {
  auto m = Load();
  m->SaveAll(false);
  m->SaveAll(true);
  EXPECT_FALSE(fs::exists(FStore->FileName()));
}

TEST_F(GenSetupTest, ServerAddressFiltersRoundTripAndDamagedOnesDoNotStopLoading) {
  {
    auto m = Load();
    m->Server->FilterEnabled = true;
    // Each filter is stored in a subkey of its own below Server, which is why the list can shrink
    // or be damaged one item at a time further down.
    auto& range = m->Server->Filters.Add();
    range.From().SetText("192.168.1.1");
    range.To().SetText("192.168.1.254");
    m->Server->Filters.Add();  // 127.0.0.1 alone
    m->SaveAll(true);
  }
  {
    auto m = Load();
    ASSERT_EQ(m->Server->Filters.Count(), 2);
    EXPECT_TRUE(m->Server->Filters.Accepts(TNetworkAddress(0xC0A80105u)));  // 192.168.1.5
    EXPECT_FALSE(m->Server->Filters.Accepts(TNetworkAddress(0xC0A80205u)));
    EXPECT_EQ(m->Server->Filters.GetFilter(1).GetText(), TNetworkAddressFilter().GetText());
    // The remaining filter moves from index 1 to 0, so the save has to remove the second stored
    // item as well as rewrite the first. Otherwise the next load would find two filters again.
    m->Server->Filters.Delete(0);
    m->SaveAll(true);
  }
  EXPECT_EQ(Load()->Server->Filters.Count(), 1) << "a shrunk list leaves no stale items";

  // A hand-edited store with an address that does not parse.
  TSettingsStore raw(FStore->FileName());
  const auto items = raw.GetSubKeyNames(Section("Server"));
  ASSERT_EQ(items.size(), 1u);
  raw.WriteString(Section("Server\\") + items[0], "AddressFrom", "not an address");
  auto m = Load();
  EXPECT_EQ(m->Server->Port, TServerConfiguration::DefaultPort);
  // One bad address costs that filter alone. The port and the enabled flag are still read, so
  // filtering stays switched on although the list is now empty.
  EXPECT_TRUE(m->Server->FilterEnabled);
  EXPECT_EQ(m->Server->Filters.Count(), 0) << "the damaged filter is dropped, never widened";
}

TEST_F(GenSetupTest, AFailedSaveRaisesAndKeepsTheOldStore) {
  TConfigManager(FStore.get()).SaveAll(false);  // loaded nothing, so writes every value
  const auto before = fs::file_size(FStore->FileName());
  // Makes the save fail: it needs the store's name with ".new" added as a file, and a directory
  // stands there. The inner x keeps that directory from being removed as an empty one.
  fs::create_directories(FStore->FileName() + ".new/x");
  auto m = Load();
  m->Editor->TabSize = 9;
  EXPECT_THROW(m->SaveAll(false), ESettingsStoreError);
  EXPECT_EQ(fs::file_size(FStore->FileName()), before);
  // Loads through the same store object that just failed to save, so the 9 must not linger there
  // either, and the default 2 written at the start is read.
  EXPECT_EQ(Load()->Editor->TabSize, 2);
}

TEST_F(GenSetupTest, AFailedSaveAtExitIsReportedOnce) {
  TConfigManager(FStore.get()).SaveAll(false);
  const auto before = fs::file_size(FStore->FileName());
  // Has to exist before the save that fails, since it collects the report that is checked
  // afterwards.
  test::RecordingSettingsReporter reporter;
  fs::create_directories(FStore->FileName() + ".new/x");
  auto m = Load();
  m->Editor->TabSize = 9;
  // Unlike SaveAll, which throws, the variant for exit catches the failure, reports it with the
  // file name and returns false.
  EXPECT_FALSE(m->SaveAllAtExit());
  const std::vector<std::string> reports = reporter.Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find(FStore->FileName()), std::string::npos) << reports[0];
  EXPECT_EQ(fs::file_size(FStore->FileName()), before);
}

TEST_F(GenSetupTest, ADamagedStoreLoadsDefaultsAndIsKept) {
  test::RecordingSettingsReporter reporter;
  // Nothing has been saved yet, so the folder must be made here. The stream that writes the text
  // is a temporary, closed at the end of its statement, so the damaged file is complete before
  // Load reads it.
  fs::create_directories(FolderName());
  { std::ofstream(FStore->FileName()) << "not a settings file"; }
  auto m = Load();
  EXPECT_EQ(m->Editor->TabSize, 2);
  EXPECT_EQ(reporter.Reports().size(), 1u);
  m->Editor->TabSize = 3;
  m->SaveAll(false);
  // The kept copy has a name with a varying end, so the files are counted by prefix; rfind with
  // position 0 tests just the start of the name. Exactly one means that the load and the later
  // save together kept a single copy.
  int damaged = 0;
  for (const auto& entry : fs::directory_iterator(FolderName()))
    if (entry.path().filename().string().rfind("registry.damaged-", 0) == 0) ++damaged;
  EXPECT_EQ(damaged, 1);
}

TEST(GenSetupSections, MouseActionSlots) {
  TFractalConfiguration fractal;
  for (int slot = 0; slot < MouseSlotCount; ++slot) {
    // The tens digit tells the button and the ones digit the slot, so a wrong result shows which
    // of the two was mixed up.
    fractal.SetMouseLeftAction(slot, 10 + slot);
    fractal.SetMouseRightAction(slot, 20 + slot);
  }
  struct Case {
    unsigned shift;
    int slot;
  };
  // The last two rows have no slot of their own. With Ctrl, Alt and Shift together, Ctrl+Shift
  // wins over Ctrl+Alt and slot 4 is used; with Alt and Shift, Shift wins and slot 1 is used.
  const Case cases[] = {{0, 0},
                        {ssShift, 1},
                        {ssCtrl, 2},
                        {ssAlt, 3},
                        {ssCtrl | ssShift, 4},
                        {ssCtrl | ssAlt, 5},
                        {ssCtrl | ssAlt | ssShift, 4},
                        {ssAlt | ssShift, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(fractal.GetMouseAction(0, c.shift), 10 + c.slot) << "shift " << c.shift;
    EXPECT_EQ(fractal.GetMouseAction(1, c.shift), 20 + c.slot) << "shift " << c.shift;
    EXPECT_EQ(fractal.GetMouseAction(2, c.shift), 0);
  }
  EXPECT_STREQ(TFractalConfiguration::MouseSlotName(4), "ShiftCtrlClick");
}

TEST(GenSetupSections, SearchPathsAreTrimmedCompletedAndFollowTheFormulaFolder) {
  TFolderConfiguration folder;
  // The text is split at semicolons, each part is trimmed and blank parts are dropped, so two of
  // the five remain. "Formulas" is relative and gets the program folder in front, "/opt/f" stays
  // where it is, and both end in a slash.
  folder.SetSearchPathsText("Formulas; ;/opt/f ;;");
  ASSERT_EQ(folder.GetSearchPaths().size(), 2u);
  EXPECT_EQ(folder.GetSearchPaths()[0], GetProgramFolder() + "Formulas/");
  EXPECT_EQ(folder.GetSearchPaths()[1], "/opt/f/");
  EXPECT_EQ(folder.GetSearchPathsText(), GetProgramFolder() + "Formulas/; /opt/f/");
  // The first item is reserved for the formula folder and is present, as an empty string, even
  // when that folder is not set. Code that takes front() depends on this.
  EXPECT_EQ(folder.GetSearchList(), (std::vector<std::string>{"", GetProgramFolder() + "Formulas/", "/opt/f/"}));
  folder.SetFolder(fkFormula, "/home/u/formulas");
  EXPECT_EQ(folder.GetSearchList().front(), "/home/u/formulas/");
  folder.SetFolder(fkImage, "");
  EXPECT_EQ(folder.GetFolder(fkImage), "");
}

TEST(GenSetupSections, CopyrightNoticeAndDefaultComments) {
  // The notice combines the owner from General with the text from Fractal, so a whole manager is
  // needed here. It gets no store, as nothing is loaded or saved.
  TConfigManager manager(nullptr);
  manager.General->Owner = "Ann";
  manager.Fractal->DefaultCopyright = "(c)";
  std::time_t now = std::time(nullptr);
  std::tm parts {};
  ::localtime_r(&now, &parts);
  const std::string notice = "(c) \xA9 " + std::to_string(parts.tm_year + 1900) + " by Ann.";
  EXPECT_EQ(manager.Fractal->GetCopyrightNotice(), notice);
  // The placeholder is matched in any case, and two of them in a row are both replaced although no
  // blank separates them.
  manager.Fractal->DefaultComments = "A $Copyright B $COPYRIGHT$copyright";
  EXPECT_EQ(manager.Fractal->GetDefaultComments(), "A " + notice + " B " + notice + notice);
}

TEST(GenSetupSections, BrowserTypesAndTheirKeysFollowTheFileKinds) {
  EXPECT_EQ(TBrowserConfiguration::GetBrowseType(0)->GetKind(), ftParameter);
  EXPECT_EQ(TBrowserConfiguration::GetBrowseType(4)->GetKind(), ftColoring);
  EXPECT_EQ(TBrowserConfiguration::GetPreviewType(0)->GetKind(), ftTransformation);
  EXPECT_EQ(TBrowserConfiguration::GetPreviewType(2)->GetKind(), ftColoring);
  TBrowserConfiguration browser;
  // Stored for outside colorings and read for ftColoring, which again share one entry.
  browser.SetPreviewEntry(FileTypeList().GetFileType(ftOutsideColoring), "e");
  EXPECT_EQ(browser.GetPreviewEntry(FileTypeList().GetFileType(ftColoring)), "e");
}

TEST(GenSetupSections, FormKeysAndTheVersionRoot) {
  EXPECT_EQ(TConfigManager::GetFormKey("MainForm"), "Forms\\MainForm");
  TConfigManager manager(nullptr);
  EXPECT_EQ(manager.GetRootKey().rfind("Software\\Zarvex Orbita\\", 0), 0u);
  EXPECT_EQ(manager.GetRootKey().back(), '\\');
}

// A GUI stand-in: a "form" is a string naming it, and its adapter keeps one number under "Value".
class TRecordingLayoutHook final : public IFormLayoutHook {
public:
  struct TWindow {
    std::string Name;
    std::int32_t Value = 0;
  };
  // Keeps a reference to the window, so the window must outlive the adapter. Loading and saving
  // use the same value name and the same default of -1.
  class TAdapter final : public IFormLayoutAdapter {
  public:
    explicit TAdapter(TWindow& window) : FWindow(window) {}
    void Load(TStructuredSerializer& s) override { FWindow.Value = s.SerializeIntegerValue("Value", FWindow.Value, -1); }
    void Save(TStructuredSerializer& s) override { s.SerializeIntegerValue("Value", FWindow.Value, -1); }

  private:
    TWindow& FWindow;
  };
  // The cast from void* is unchecked: whatever is passed to the manager while this hook is
  // installed must really be a TWindow.
  std::string FormName(void* form) override { return static_cast<TWindow*>(form)->Name; }
  std::unique_ptr<IFormLayoutAdapter> CreateFormAdapter(void* form) override {
    return std::make_unique<TAdapter>(*static_cast<TWindow*>(form));
  }
  std::unique_ptr<IFormLayoutAdapter> CreateDockBarAdapter(void* dockBar) override {
    return std::make_unique<TAdapter>(*static_cast<TWindow*>(dockBar));
  }
};

TEST_F(GenSetupTest, WindowLayoutsGoThroughTheInstalledHookUnderTheirKeys) {
  TRecordingLayoutHook hook;
  // The hook is a local object, so the previous one is kept and put back in the last line of the
  // test. Without that, a pointer to a destroyed hook would stay installed and the test after this
  // one would not run without a GUI.
  IFormLayoutHook* previous = InstallFormLayoutHook(&hook);
  TRecordingLayoutHook::TWindow form{"OptionsForm", 7}, dockBar{"", 9};
  {
    TConfigManager manager(FStore.get());
    manager.SaveFormPlacement(&form);
    manager.SaveDockBar(&dockBar);
  }
  const std::string root = TConfigManager(FStore.get()).GetRootKey();
  EXPECT_EQ(FStore->ReadInteger(root + "Forms\\OptionsForm", "Value"), 7);
  EXPECT_EQ(FStore->ReadInteger(root + "Tools", "Value"), 9);
  // Both values are cleared first, so the 7 and 9 expected below can only come from the store.
  form.Value = dockBar.Value = 0;
  TConfigManager manager(FStore.get());
  manager.LoadFormPlacement(&form);
  manager.LoadDockBar(&dockBar);
  EXPECT_EQ(form.Value, 7);
  EXPECT_EQ(dockBar.Value, 9);
  // Starts at 3 to show that loading sets the value even when nothing is stored, instead of
  // leaving the window as it was.
  TRecordingLayoutHook::TWindow never{"NeverSaved", 3};
  manager.LoadFormPlacement(&never);
  EXPECT_EQ(never.Value, -1) << "a form that was never stored reads its defaults";
  EXPECT_EQ(InstallFormLayoutHook(previous), &hook);
}

TEST_F(GenSetupTest, WithoutAGuiNoLayoutIsLoadedOrSaved) {
  TConfigManager manager(FStore.get());
  // With no hook installed the pointer is just passed along, so the address of a plain int will
  // do. An adapter that used it as a window would read past it.
  int form = 0;
  manager.SaveFormPlacement(&form);
  manager.SaveDockBar(&form);
  manager.LoadFormPlacement(&form);
  EXPECT_FALSE(fs::exists(FStore->FileName())) << "nothing was written";
}

}  // namespace

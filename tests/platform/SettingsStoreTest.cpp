/*
 * Checks a settings store that keeps a tree of keys and values in one binary file shared by
 * several stores and processes. A write outside an update commits at once; inside one, the
 * outermost end commits. A commit builds a new file beside the real one and puts it in place, so a
 * failure leaves the old content. A file that is damaged counts as empty, is reported, and is
 * moved aside by the next commit. The fixture installs itself as the reporter, and helper
 * functions build store files byte by byte.
 */
#include "platform/SettingsStore.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using zv::TSettingsStore;
using zv::test::TempFolder;

namespace {

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Little-endian, lowest byte first: 600000 is 0x000927C0 and comes out as C0 27 09 00.
std::string U32(std::size_t v) {
  std::string out;
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  return out;
}

// A store file of the keys, each with no values.
std::string KeysFile(const std::vector<std::string>& paths) {
  // Eight bytes of signature, a key count, then for each key its path length, path and value
  // count, and a four-byte end mark. The single key "Key" takes 8 + 4 + 4 + 3 + 4 + 4 = 27 bytes,
  // with its path length at offset 12.
  std::string out = "ZVREGST1" + U32(paths.size());
  for (const std::string& path : paths) out += U32(path.size()) + path + U32(0);
  return out + "END.";
}

// A store file holding one key with no values.
std::string OneKeyFile(const std::string& path) {
  return KeysFile({path});
}

// "Key\a\a...": parts levels in all.
std::string KeyOfDepth(std::size_t parts) {
  std::string key = "Key";
  // Starts at 1 because "Key" is the first level: 3 parts give Key\a\a.
  for (std::size_t i = 1; i < parts; ++i) key += "\\a";
  return key;
}

// Permission bits of the file, or -1 if stat fails. stat follows symbolic links, so for a link
// this is the mode of its target.
int ModeOf(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return -1;
  return info.st_mode & 07777;
}

// Each test gets an empty temporary folder and is itself the reporter, so FReports holds what the
// store reported during that test.
class SettingsStoreTest : public ::testing::Test, public zv::ISettingsReporter {
protected:
  void SetUp() override {
    // The folder zarvex-orbita is not created here, so tests can check when and with what rights
    // the store makes it.
    FFile = FTemp.Path() + "/zarvex-orbita/registry";
    FPreviousReporter = zv::InstallSettingsReporter(this);
  }
  // The installed reporter is a pointer to this fixture and would dangle after the test.
  void TearDown() override { zv::InstallSettingsReporter(FPreviousReporter); }
  void ReportProblem(const std::string& message) override { FReports.push_back(message); }

  std::vector<std::string> DamagedCopies() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(FTemp.Path() + "/zarvex-orbita"))
      if (entry.path().filename().string().find("registry.damaged-") == 0) found.push_back(entry.path());
    return found;
  }

  TempFolder FTemp;
  std::string FFile;
  std::vector<std::string> FReports;
  zv::ISettingsReporter* FPreviousReporter = nullptr;
};

TEST_F(SettingsStoreTest, ValuesRoundTripThroughTheFileWithCaseInsensitiveKeysAndNames) {
  {
    TSettingsStore store(FFile);
    store.BeginUpdate();
    store.WriteInteger("Software\\Zarvex Orbita\\5.0\\Fractal", "MaxWidth", -123456);
    // The explicit length keeps all six bytes; without it the string would end at the embedded
    // zero. A line break and a byte that is not UTF-8 must survive as well.
    store.WriteString("Software\\Zarvex Orbita\\5.0\\Fractal", "DefaultFile", std::string("a\0b\r\n\xA9", 6));
    store.WriteBinary("Software\\Zarvex Orbita\\5.0\\Forms\\MainForm", "Placement", std::string("\x00\xFF\x10", 3));
    // Leading, doubled and trailing backslashes are dropped, so this names the same key that is
    // looked up below without them.
    store.CreateKey("\\Software\\\\Zarvex Orbita\\5.0\\Empty\\");
    store.EndUpdate();
  }
  TSettingsStore store(FFile);
  EXPECT_EQ(store.ReadInteger("SOFTWARE\\zarvex orbita\\5.0\\fractal", "maxwidth"), -123456);
  EXPECT_EQ(store.ReadString("Software\\Zarvex Orbita\\5.0\\Fractal", "DEFAULTFILE"), std::string("a\0b\r\n\xA9", 6));
  EXPECT_EQ(store.ReadBinary("Software\\Zarvex Orbita\\5.0\\Forms\\MainForm", "Placement"),
            std::string("\x00\xFF\x10", 3));
  EXPECT_TRUE(store.KeyExists("software\\zarvex orbita\\5.0\\empty"));
  EXPECT_TRUE(store.KeyExists("Software\\Zarvex Orbita"));  // parents exist with their children
  EXPECT_FALSE(store.KeyExists("Software\\Zarvex Orbita\\5.1"));
  // A value of another kind reads as missing, so callers fall back to their default.
  EXPECT_FALSE(store.ReadInteger("Software\\Zarvex Orbita\\5.0\\Fractal", "DefaultFile"));
  EXPECT_FALSE(store.ReadString("Software\\Zarvex Orbita\\5.0\\Fractal", "MaxWidth"));
  // Names come back sorted and in the case they were written with, not in the order of writing:
  // Fractal was written first.
  EXPECT_EQ(store.GetSubKeyNames("software\\zarvex orbita\\5.0"),
            (std::vector<std::string>{"Empty", "Forms", "Fractal"}));
  EXPECT_EQ(store.GetValueNames("Software\\Zarvex Orbita\\5.0\\Fractal"),
            (std::vector<std::string>{"DefaultFile", "MaxWidth"}));
}

TEST_F(SettingsStoreTest, TheFileIsPrivateToTheUser) {
  ::umask(0);
  // With the umask at 0 the system strips no rights, so the private modes must come from the store
  // itself.
  TSettingsStore store(FFile);
  store.WriteString("Server", "Password", "secret");
  ::umask(022);
  EXPECT_EQ(ModeOf(FFile), 0600);
  EXPECT_EQ(ModeOf(FTemp.Path() + "/zarvex-orbita"), 0700);
}

TEST_F(SettingsStoreTest, AFolderThatExistsKeepsItsRights) {
  const std::string folder = FTemp.Path() + "/zarvex-orbita";
  fs::create_directories(folder);
  for (const int mode : {0750, 0555}) {
    ::chmod(folder.c_str(), mode);
    TSettingsStore store(FFile);
    try {
      store.WriteInteger("General", "TabSize", mode);  // a folder the user made read-only refuses the save
    } catch (const zv::ESettingsStoreError&) {
      EXPECT_NE(::geteuid(), 0u) << "permissions do not stop root";
    }
    EXPECT_EQ(ModeOf(folder), mode);
  }
}

TEST_F(SettingsStoreTest, ReadingCreatesNoFileAndNoFolder) {
  TSettingsStore store(FFile);
  EXPECT_FALSE(store.KeyExists("General"));
  EXPECT_FALSE(store.ReadInteger("General", "TabSize"));
  EXPECT_TRUE(store.GetSubKeyNames("").empty());
  EXPECT_FALSE(fs::exists(FTemp.Path() + "/zarvex-orbita"));
}

TEST_F(SettingsStoreTest, DeletingAKeyRemovesItsSubkeysButNotKeysThatShareItsPrefix) {
  TSettingsStore store(FFile);
  store.BeginUpdate();
  store.WriteInteger("S\\Filter", "A", 1);
  store.WriteInteger("S\\Filter\\Deep", "A", 2);
  // Shares the text "S\Filter" but is a sibling, so a delete that compared plain prefixes without
  // the following backslash would remove it too.
  store.WriteInteger("S\\Filter_000", "A", 3);
  store.WriteInteger("S", "Port", 4);
  store.EndUpdate();
  store.DeleteKey("s\\FILTER");
  store.DeleteValue("S", "PORT");
  TSettingsStore reread(FFile);
  EXPECT_FALSE(reread.KeyExists("S\\Filter"));
  EXPECT_FALSE(reread.KeyExists("S\\Filter\\Deep"));
  EXPECT_EQ(reread.ReadInteger("S\\Filter_000", "A"), 3);
  EXPECT_FALSE(reread.ValueExists("S", "Port"));
}

TEST_F(SettingsStoreTest, AnUpdateWritesNothingUntilItsOutermostEnd) {
  TSettingsStore store(FFile);
  store.BeginUpdate();
  store.BeginUpdate();
  store.WriteInteger("K", "A", 1);
  store.EndUpdate();
  EXPECT_EQ(store.ReadInteger("K", "A"), 1);  // the writer sees its own change
  EXPECT_FALSE(fs::exists(FFile));
  store.EndUpdate();
  EXPECT_EQ(TSettingsStore(FFile).ReadInteger("K", "A"), 1);
}

TEST_F(SettingsStoreTest, TwoStoresOnOneFileKeepEachOthersChanges) {
  TSettingsStore first(FFile), second(FFile);
  first.WriteInteger("General", "A", 1);
  EXPECT_EQ(second.ReadInteger("General", "A"), 1);  // a later read sees the other writer
  second.BeginUpdate();
  second.WriteInteger("Server", "Port", 9000);
  first.WriteInteger("General", "B", 2);  // commits while the second store's update is open
  // Must apply only its own change to the file as it is now. Writing back the tree loaded before
  // the other commit would lose B.
  second.EndUpdate();
  TSettingsStore reread(FFile);
  EXPECT_EQ(reread.ReadInteger("General", "A"), 1);
  EXPECT_EQ(reread.ReadInteger("General", "B"), 2);
  EXPECT_EQ(reread.ReadInteger("Server", "Port"), 9000);
}

TEST_F(SettingsStoreTest, ProcessesWritingAtOnceLoseNoWrite) {
  constexpr int kProcesses = 4, kWrites = 40;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child must not run on into the parent's loop or the fixture's cleanup, which would
    // delete the shared folder. Hence the catch of every exception and the _exit.
    if (pid == 0) {
      int status = 0;
      try {
        TSettingsStore store(FFile);
        for (int i = 0; i < kWrites; ++i) store.WriteInteger("P" + std::to_string(p), "V" + std::to_string(i), i);
      } catch (...) {
        status = 1;
      }
      ::_exit(status);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  TSettingsStore store(FFile);
  int present = 0;
  for (int p = 0; p < kProcesses; ++p)
    for (int i = 0; i < kWrites; ++i)
      if (store.ReadInteger("P" + std::to_string(p), "V" + std::to_string(i)) == i) ++present;
  // No two writes share a key and name, so all 4 * 40 = 160 values must be there; a commit based
  // on an old copy of the file would drop some.
  EXPECT_EQ(present, kProcesses * kWrites);
}

TEST_F(SettingsStoreTest, ADamagedFileReadsEmptyIsReportedAndIsSetAsideNeverOverwritten) {
  std::string valid;
  {
    TSettingsStore store(FFile);
    store.WriteString("Key", "Name", "value");
    valid = ReadBytes(FFile);
  }
  struct Case {
    const char* what;
    std::string bytes;
  };
  // Bytes 12 to 15 follow the signature and the key count. FF FF FF 7F reads as 2147483647, far
  // more than the file holds.
  std::string hugeLength = valid;
  hugeLength[12] = '\xFF';  // the first key's path length
  hugeLength[13] = '\xFF';
  hugeLength[14] = '\xFF';
  hugeLength[15] = '\x7F';
  // Truncated keeps only the "E" of the end mark. The oversized key has a path of 4 + 16777196
  // bytes; with 24 bytes around it the file is 16777224 long, 8 past the 16 MiB limit.
  const std::vector<Case> cases = {
      {"foreign text", "[General]\nTabSize=4\n"},
      {"truncated", valid.substr(0, valid.size() - 3)},
      {"trailing bytes", valid + "x"},
      {"length past the end", hugeLength},
      {"empty file", ""},
      {"key nested deeper than 32 levels", OneKeyFile(KeyOfDepth(33))},
      // Far beyond anything the program writes, though well formed.
      {"larger than 16 MiB", OneKeyFile("Key\\" + std::string((16u << 20) - 20, 'x'))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& old : DamagedCopies()) fs::remove(old);
    FReports.clear();
    WriteBytes(FFile, c.bytes);
    TSettingsStore store(FFile);
    EXPECT_FALSE(store.ReadString("Key", "Name"));
    EXPECT_FALSE(store.KeyExists("Key"));
    EXPECT_EQ(ReadBytes(FFile), c.bytes);  // reading leaves it alone
    // Two lookups, one report: the same damage is not reported again for each read.
    EXPECT_EQ(FReports.size(), 1u);
    // The first commit after the damage moves the bad file aside instead of replacing it, and
    // reports that too, which makes two.
    store.WriteInteger("General", "TabSize", 4);
    auto copies = DamagedCopies();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(ReadBytes(copies[0]), c.bytes);
    EXPECT_EQ(FReports.size(), 2u);
    EXPECT_EQ(TSettingsStore(FFile).ReadInteger("General", "TabSize"), 4);
  }
}

// The growth of a child process's peak memory while a store reads the file, and whether the store found
// the key "Probe" there.
struct TReadFigures {
  // Stays at -1 when the child gave no result, which the test tells from a real growth of 0 or
  // more.
  long GrowthBytes = -1;
  bool Loaded = false;
};

// AddressSanitizer's red zones and headers about double what each small allocation costs.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kAllocationOverhead = 2;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr long kAllocationOverhead = 2;
#else
constexpr long kAllocationOverhead = 1;
#endif
#else
constexpr long kAllocationOverhead = 1;
#endif

// Reads in a child because a process's peak memory never falls: in the test process earlier peaks
// would hide the growth. The figures come back through a pipe; a failed pipe or a child that dies
// gives the defaults.
TReadFigures ReadInChild(const std::string& file) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipeFds[0]);
    rusage before {}, after {};
    ::getrusage(RUSAGE_SELF, &before);  // a forked child starts its peak at what it shares
    TReadFigures figures;
    figures.Loaded = TSettingsStore(file).KeyExists("Probe");
    ::getrusage(RUSAGE_SELF, &after);
    // ru_maxrss counts KiB on Linux, hence the 1024. It is a peak, so the store being destroyed by
    // now does not lower it.
    figures.GrowthBytes = (after.ru_maxrss - before.ru_maxrss) * 1024;
    const bool written = ::write(pipeFds[1], &figures, sizeof figures) == static_cast<ssize_t>(sizeof figures);
    ::_exit(written ? 0 : 1);
  }
  ::close(pipeFds[1]);
  TReadFigures figures;
  // The parent's write end is closed by now, so a child that died without writing ends this read
  // with 0 bytes instead of blocking it.
  if (::read(pipeFds[0], &figures, sizeof figures) != static_cast<ssize_t>(sizeof figures)) figures = {};
  ::close(pipeFds[0]);
  ::waitpid(pid, nullptr, 0);
  return figures;
}

// A long key costs its length once, not once per level; millions of tiny keys are read as a damaged file
// rather than held at many times its size.
TEST_F(SettingsStoreTest, ReadingAFileTakesASmallMultipleOfItsSize) {
  struct Case {
    const char* what;
    std::vector<std::string> keys;
    bool loaded;
  };
  std::string longKey = "Probe";
  // 31 parts of 128 KiB below "Probe" make 32 levels, the deepest a key may be, and just under 4
  // MiB of path.
  for (int part = 1; part < 32; ++part) longKey += "\\" + std::string(128 << 10, static_cast<char>('a' + part % 26));
  std::vector<std::string> tinyKeys{"Probe"};
  // Probe counts as one, so the numbers run from 0 to 599998. Probe is in the file, yet must not
  // be found, because the file is refused as a whole.
  for (int i = 0; tinyKeys.size() < 600000; ++i) tinyKeys.push_back(std::to_string(i));
  const std::vector<Case> cases = {
      {"one key of 32 long parts", {longKey}, true},
      {"600,000 tiny keys", tinyKeys, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bytes = KeysFile(c.keys);
    WriteBytes(FFile, bytes);
    const TReadFigures figures = ReadInChild(FFile);
    EXPECT_EQ(figures.Loaded, c.loaded);
    EXPECT_GE(figures.GrowthBytes, 0);
    // A few times the file, beside a fixed room for the largest file the program writes itself.
    EXPECT_LT(figures.GrowthBytes, kAllocationOverhead * (6 * static_cast<long>(bytes.size()) + (40L << 20)))
        << "a file of " << bytes.size() << " bytes took " << figures.GrowthBytes << " bytes";
  }
}

TEST_F(SettingsStoreTest, KeysReachThirtyTwoLevelsAndNoDeeper) {
  WriteBytes(FFile, OneKeyFile(KeyOfDepth(32)));
  TSettingsStore store(FFile);
  EXPECT_TRUE(store.KeyExists(KeyOfDepth(32)));
  EXPECT_TRUE(store.KeyExists(KeyOfDepth(31)));
  EXPECT_TRUE(FReports.empty());
  EXPECT_THROW(store.WriteInteger(KeyOfDepth(33), "A", 1), zv::ESettingsStoreError);
  EXPECT_FALSE(store.KeyExists(KeyOfDepth(33)));
  EXPECT_EQ(ReadBytes(FFile), OneKeyFile(KeyOfDepth(32)));
}

TEST_F(SettingsStoreTest, ALinkedStoreIsReadAndAFifoInItsPlaceNeitherBlocksNorLoads) {
  const std::string elsewhere = FTemp.Path() + "/dotfiles/registry";
  TSettingsStore(elsewhere).WriteInteger("K", "A", 7);
  fs::create_directories(FTemp.Path() + "/zarvex-orbita");
  fs::create_symlink(elsewhere, FFile);
  EXPECT_EQ(TSettingsStore(FFile).ReadInteger("K", "A"), 7);
  EXPECT_TRUE(FReports.empty());

  fs::remove(FFile);
  // Opening a fifo for reading normally waits for a writer, and none comes here, so a store that
  // opened it like a plain file would hang the test.
  ASSERT_EQ(::mkfifo(FFile.c_str(), 0600), 0);
  TSettingsStore store(FFile);
  EXPECT_FALSE(store.KeyExists("K"));
  EXPECT_EQ(FReports.size(), 1u);
  store.WriteInteger("K", "A", 8);
  EXPECT_EQ(DamagedCopies().size(), 1u);
  EXPECT_EQ(TSettingsStore(FFile).ReadInteger("K", "A"), 8);
}

struct TLinkCase {
  const char* Name;
  std::vector<std::pair<std::string, std::string>> Links;  // link and target, in the temporary folder
  const char* Target;  // the file that holds the settings
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in place of the raw
// parameter.
void PrintTo(const TLinkCase& c, std::ostream* out) { *out << c.Name; }

// WithParamInterface adds only the parameter; TestWithParam would bring in a second
// ::testing::Test beside the one in SettingsStoreTest.
class SettingsStoreLinkTest : public SettingsStoreTest, public ::testing::WithParamInterface<TLinkCase> {};

// Writes go to the file the link names, replaced there at once; the link stays a link.
TEST_P(SettingsStoreLinkTest, WritesReachTheLinksTarget) {
  const TLinkCase& c = GetParam();
  fs::create_directories(FTemp.Path() + "/zarvex-orbita");
  fs::create_directories(FTemp.Path() + "/dotfiles");
  // "@" stands for the temporary folder in an absolute link.
  for (const auto& [link, target] : c.Links)
    fs::create_symlink(target[0] == '@' ? FTemp.Path() + target.substr(1) : target, FTemp.Path() + "/" + link);
  const std::string target = FTemp.Path() + "/" + c.Target;
  if (fs::exists(target)) TSettingsStore(target).WriteInteger("K", "A", 1);
  TSettingsStore store(FFile);
  store.WriteInteger("K", "A", 7);
  store.WriteString("K", "B", "x");
  // A rename onto the link's own name would replace the link with a plain file and leave the
  // target old.
  EXPECT_TRUE(fs::is_symlink(FFile));
  EXPECT_EQ(TSettingsStore(target).ReadInteger("K", "A"), 7);
  EXPECT_EQ(TSettingsStore(FFile).ReadString("K", "B"), "x");
  EXPECT_EQ(ModeOf(target), 0600);
  EXPECT_FALSE(fs::exists(target + ".new"));
  EXPECT_FALSE(fs::exists(FFile + ".new"));
}

// A relative target counts from the folder of the link that holds it. In Chain, "../dotfiles/one"
// leads from zarvex-orbita to dotfiles/one, whose "two" means dotfiles/two. In all four cases the
// target does not exist at first, so the first write creates it.
INSTANTIATE_TEST_SUITE_P(
    Links, SettingsStoreLinkTest,
    ::testing::Values(TLinkCase{"Absolute", {{"zarvex-orbita/registry", "@/dotfiles/registry"}}, "dotfiles/registry"},
                      TLinkCase{"Relative", {{"zarvex-orbita/registry", "../dotfiles/registry"}}, "dotfiles/registry"},
                      TLinkCase{"Chain",
                                {{"zarvex-orbita/registry", "../dotfiles/one"}, {"dotfiles/one", "two"}},
                                "dotfiles/two"},
                      TLinkCase{"Dangling", {{"zarvex-orbita/registry", "../dotfiles/missing"}}, "dotfiles/missing"}),
    [](const ::testing::TestParamInfo<TLinkCase>& info) { return std::string(info.param.Name); });

TEST_F(SettingsStoreTest, ALinkLoopRefusesTheSave) {
  fs::create_directories(FTemp.Path() + "/zarvex-orbita");
  fs::create_symlink("loop", FFile);
  fs::create_symlink("registry", FTemp.Path() + "/zarvex-orbita/loop");
  TSettingsStore store(FFile);
  // registry leads to loop and loop back to registry, so there is no final file to write.
  EXPECT_THROW(store.WriteInteger("K", "A", 7), zv::ESettingsStoreError);
  EXPECT_TRUE(fs::is_symlink(FFile));
}

TEST_F(SettingsStoreTest, AFailedSaveRaisesAndLeavesTheOldFileIntact) {
  TSettingsStore store(FFile);
  store.WriteInteger("General", "TabSize", 2);
  const std::string before = ReadBytes(FFile);
  fs::create_directory(FFile + ".new");  // the temporary file cannot be created
  // A folder that is not empty cannot be removed like a leftover temporary file, so the name stays
  // taken.
  fs::create_directory(FFile + ".new/x");
  EXPECT_THROW(store.WriteInteger("General", "TabSize", 8), zv::ESettingsStoreError);
  EXPECT_EQ(ReadBytes(FFile), before);
  EXPECT_EQ(store.ReadInteger("General", "TabSize"), 2);  // the failed change is dropped
  fs::remove_all(FFile + ".new");
  if (::geteuid() != 0) {  // permissions do not stop root
    ::chmod((FTemp.Path() + "/zarvex-orbita").c_str(), 0500);
    EXPECT_THROW(store.WriteInteger("General", "TabSize", 8), zv::ESettingsStoreError);
    ::chmod((FTemp.Path() + "/zarvex-orbita").c_str(), 0700);
    EXPECT_EQ(ReadBytes(FFile), before);
  }
}

// The store never writes a file it would read as damaged: the commit that would is refused, the file keeps
// every other setting, and the next commit goes on from it. A file of exactly the size cap is written and
// read back.
TEST_F(SettingsStoreTest, ACommitPastWhatTheStoreReadsIsRefusedAndTheFileStays) {
  const std::string general = "Software\\Zarvex Orbita\\5.0\\General";
  const std::string server = "Software\\Zarvex Orbita\\5.0\\Server";
  const std::string folders = "Software\\Zarvex Orbita\\5.0\\Folders";
  const std::size_t cap = 16u << 20;
  // A new string value "Notes" in General that brings the file to fileSize bytes: the value adds its kind,
  // its name and length fields (14 bytes) and its text.
  const auto notesTo = [general](std::size_t fileSize) {
    // fileSize is captured by value because the returned function outlives this call. The file's
    // size before is far below fileSize, so the subtraction in the unsigned type does not wrap.
    return [general, fileSize](TSettingsStore& store, std::size_t sizeBefore) {
      store.WriteString(general, "Notes", std::string(fileSize - sizeBefore - 14, 'n'));
    };
  };
  struct Case {
    const char* what;
    // Writes through the store, given the file's size before.
    std::function<void(TSettingsStore& store, std::size_t sizeBefore)> write;
    bool passes;
  };
  // The first value fills the file to 16777199 bytes, so "Priority" with its 17 brings it to
  // exactly 16777216; the second value would end at 16777217.
  const std::vector<Case> cases = {
      // The integer "Priority" written next takes the last 17 bytes.
      {"a value that leaves room up to the cap", notesTo(cap - 17), true},
      {"a value one byte past the cap", notesTo(cap + 1), false},
      // A little past the 302,000 tiny keys whose tree outgrows what a file of their size may hold.
      {"320,000 tiny keys, in one update",
       [](TSettingsStore& store, std::size_t) {
         // One update around all the keys makes a single commit, so the refusal covers them
         // together and none of them stays.
         store.BeginUpdate();
         for (int i = 0; i < 320000; ++i) store.CreateKey(std::to_string(i));
         store.EndUpdate();
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(FTemp.Path() + "/zarvex-orbita");
    FReports.clear();
    TSettingsStore store(FFile);
    store.BeginUpdate();
    store.WriteString(general, "Owner", "Ann Example");
    store.WriteInteger(server, "Port", 8691);
    store.WriteString(folders, "Fractal", "/home/ann/Fractals");
    store.EndUpdate();
    const std::string before = ReadBytes(FFile);
    try {
      c.write(store, before.size());
      EXPECT_TRUE(c.passes) << "the commit was not refused; the file has " << fs::file_size(FFile) << " bytes";
    } catch (const zv::ESettingsStoreError& error) {
      EXPECT_FALSE(c.passes) << error.what();
      EXPECT_NE(std::string(error.what()).find("Could not save the settings to '" + FFile + "'"), std::string::npos)
          << error.what();
      EXPECT_EQ(ReadBytes(FFile), before);
    }
    // The next commit starts from what the file holds: nothing is set aside, no setting is lost.
    store.WriteInteger(server, "Priority", 1);
    if (c.passes) {
      EXPECT_EQ(fs::file_size(FFile), cap);
    }
    TSettingsStore again(FFile);
    EXPECT_EQ(again.ReadString(general, "Owner"), "Ann Example");
    EXPECT_EQ(again.ReadInteger(server, "Port"), 8691);
    EXPECT_EQ(again.ReadString(folders, "Fractal"), "/home/ann/Fractals");
    EXPECT_EQ(again.ReadInteger(server, "Priority"), 1);
    // Present only if the commit was accepted; a refused value must not come back with the commit
    // of Priority.
    EXPECT_EQ(again.ValueExists(general, "Notes"), c.passes);
    EXPECT_TRUE(DamagedCopies().empty());
    EXPECT_TRUE(FReports.empty());
  }
}

TEST(SettingsStoreFileName, FollowsXdgConfigHomeElseHome) {
  const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
  const char* oldHome = std::getenv("HOME");
  // Copied because the later setenv calls may invalidate what getenv returned; the old pointers
  // then serve only as a test for whether the variable was set.
  std::string savedConfig = oldConfig ? oldConfig : "", savedHome = oldHome ? oldHome : "";
  ::setenv("HOME", "/home/u", 1);
  ::setenv("XDG_CONFIG_HOME", "/cfg/", 1);
  // The trailing slash of "/cfg/" must not be doubled.
  EXPECT_EQ(TSettingsStore::DefaultFileName(), "/cfg/zarvex-orbita/registry");
  ::setenv("XDG_CONFIG_HOME", "relative", 1);  // ignored, as the base-directory rules say
  EXPECT_EQ(TSettingsStore::DefaultFileName(), "/home/u/.config/zarvex-orbita/registry");
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(TSettingsStore::DefaultFileName(), "/home/u/.config/zarvex-orbita/registry");
  if (oldConfig) ::setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
  if (oldHome) ::setenv("HOME", savedHome.c_str(), 1);
}

}  // namespace

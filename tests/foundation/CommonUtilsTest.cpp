/*
 * Checks the path, number, checksum, font and version helpers with tables of inputs and expected
 * results, then runs the move, copy, rename and create functions on real files. The file tests
 * share a fixture that builds a small tree holding a link out of it and a link back to its own
 * root. Each works under a temporary folder and reads the disk afterwards, so a refused call must
 * also leave the files as they were. The font test depends on order: the hooks are installed
 * before the font is chosen, and the shared font is reset at the end.
 */
#include "foundation/CommonUtils.h"
#include "foundation/GuiHooks.h"
#include "platform/Stream.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "tests/support/TestSupport.h"

namespace zv {
namespace {

using test::ReadFile;
using test::TempFolder;
using test::WriteFile;
namespace fs = std::filesystem;

TEST(CommonUtils, PathsJoinWithOneDelimiter) {
  // Empty stays empty because a lone delimiter would turn a relative name into one under the root:
  // joining "" and "a.zfr" would give "/a.zfr".
  EXPECT_EQ(AddTrailingDelimiter(""), "");
  EXPECT_EQ(AddTrailingDelimiter("/data"), "/data/");
  EXPECT_EQ(AddTrailingDelimiter("/data/"), "/data/");
  EXPECT_EQ(JoinPath("", "a.zfr"), "a.zfr");
  EXPECT_EQ(JoinPath("/data", "a.zfr"), "/data/a.zfr");
  EXPECT_EQ(JoinPath3("/data", "sub", "a.zfr"), "/data/sub/a.zfr");
  // The name starts after the last delimiter, slash or backslash, and ends before its last dot. So
  // "/dir.v2/name" keeps "name", as its dot lies in the folder part, and "/x/.hidden" leaves
  // nothing before the dot.
  struct Case {
    const char* path;
    const char* base;
  } cases[] = {{"/x/a.b.c", "a.b"}, {"/x/.hidden", ""}, {"/x/plain", "plain"}, {"C:\\Data\\file.zpr", "file"},
               {"/dir.v2/name", "name"}, {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(ExtractBaseName(c.path), c.base) << c.path;
  // The folder part keeps its delimiter; trailing delimiters go, except the root's.
  struct FolderCase {
    const char* path;
    const char* folder;
    const char* plain;
  } folders[] = {{"/x/y/a.zpr", "/x/y/", "/x/y/a.zpr"}, {"/x/y/", "/x/y/", "/x/y"}, {"/x//", "/x//", "/x"},
                 {"a.zpr", "", "a.zpr"},          {"/a.zpr", "/", "/a.zpr"},   {"/", "/", "/"},
                 {"//", "//", "/"},               {"", "", ""}};
  // Stripping takes a whole run of delimiters, "/x//" to "/x", but stops at one character for a
  // root: "//" becomes "/" and not the empty text, which would be a relative path.
  for (const auto& c : folders) {
    EXPECT_EQ(ExtractFilePath(c.path), c.folder) << c.path;
    EXPECT_EQ(WithoutTrailingDelimiter(c.path), c.plain) << c.path;
  }
  const std::string folder = GetProgramFolder();
  // back() needs a non-empty string, so the folder must come back as at least one character.
  EXPECT_EQ(folder.back(), '/');
  EXPECT_TRUE(fs::is_directory(folder));
}

TEST(CommonUtils, ClampsWithCrossedBounds) {
  // The integer clamp behaves as if the minimum is applied first and the maximum last: 5 is raised
  // to 10, then lowered to 7.
  EXPECT_EQ(ClampInt(5, 10, 7), 7) << "crossed: max wins";
  EXPECT_EQ(ClampInt(5, 0, 7), 5);
  EXPECT_EQ(ClampInt(-5, 0, 7), 0);
  // The float clamp differs when the bounds are crossed. A value not below the maximum gives the
  // maximum at once, so 8 gives 7; a smaller one is then raised to the minimum, so 5 gives 10
  // although that exceeds the maximum.
  EXPECT_EQ(ClampFloat(5, 10, 7), 10) << "below both gives min";
  EXPECT_EQ(ClampFloat(8, 10, 7), 7);
  EXPECT_EQ(ClampFloat(12, 10, 7), 7);
  // NaN compares false with any number, so it counts as not below the maximum and cannot pass
  // through the clamp.
  EXPECT_EQ(ClampFloat(std::nan(""), 0, 1), 1) << "NaN gives max";
  EXPECT_EQ(ClampFloat(0.5, 0, 1), 0.5);
  EXPECT_EQ(MaxOfFloats(1, 2), 2);
  EXPECT_EQ(MinOfFloats(1, 2), 1);
  EXPECT_EQ(MaxOfInts(-1, -2), -1);
  EXPECT_EQ(MinOfInts(-1, -2), -2);
}

TEST(CommonUtils, MulDivRoundsHalvesAwayFromZeroWithoutOverflow) {
  const struct {
    // The result is a * b / c, rounded to nearest: 100 * 2 / 3 = 66.67 gives 67, -1 * 1 / 2 = -0.5
    // gives -1, and -3 / -2 = 1.5 gives 2. The square of 3037000500 is just above INT64_MAX, so a
    // 64-bit product would already overflow there.
    int64_t a, b, c, fallback, expected;
  } cases[] = {
      {100, 0, 0, -1, -1},  // no divisor
      {100, 1, 2, -1, 50},
      {100, 1, 3, -1, 33},
      {100, 2, 3, -1, 67},
      {1, 1, 2, -1, 1},
      {-1, 1, 2, 0, -1},
      {1, 1, -2, 0, -1},
      {-3, 1, -2, 0, 2},
      {100, 46, 46, -1, 100},
      {8, 7, 4, 0, 14},
      // Products beyond 64 bits still divide exactly.
      {INT64_MAX, 1000, 1000, 0, INT64_MAX},
      {INT64_MIN, 3, 3, 0, INT64_MIN},
      {int64_t{3037000500}, int64_t{3037000500}, int64_t{3037000500}, 0, int64_t{3037000500}},
      // A quotient beyond 64 bits gives the fallback.
      {INT64_MAX, 2, 1, -7, -7},
      {INT64_MIN, -1, 1, -7, -7},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, MulDiv(c.a, c.b, c.c, c.fallback)) << c.a << " " << c.b << " " << c.c;
}

TEST(CommonUtils, FloatTextUsesDecimalSyntaxOnly) {
  // The whole text must be a number: a space at either end, an exponent without digits or a
  // decimal comma gives the default. So does 1e999, which is too large for a double.
  struct Case {
    const char* text;
    double value;  // NaN: the default
  } cases[] = {
      {"2.5", 2.5},   {"-1e3", -1000}, {"+.5", 0.5},  {"5.", 5},     {"1E+2", 100},    {"0", 0},
      {".", NAN},     {"+", NAN},      {"-.", NAN},   {"nan", NAN},  {"inf", NAN},     {"0x10", NAN},
      {" 1", NAN},    {"1 ", NAN},     {"1e", NAN},   {"1,5", NAN},  {"1e999", NAN},   {"", NAN},
  };
  for (const auto& c : cases) {
    // No row has -7 as its value, so getting it back means the default was used.
    const double got = StrToFloatDefault(c.text, -7);
    // NaN is unequal even to itself, so it can only mark a row here and cannot be compared as an
    // expected value.
    if (std::isnan(c.value))
      EXPECT_EQ(got, -7) << c.text;
    else
      EXPECT_EQ(got, c.value) << c.text;
  }
  EXPECT_EQ(FloatToRoundTripText(2.5), "2.5");
  // 0.1 has no exact binary form. The text is the short one that reads back to the same double,
  // not its long decimal expansion.
  EXPECT_EQ(FloatToRoundTripText(0.1), "0.1");
  EXPECT_EQ(FloatToRoundTripText(-1e-10), "-1e-10");
}

TEST(CommonUtils, Adler32MatchesZlib) {
  // Null data returns the running checksum unchanged, even with a length of 5. An Adler-32 starts
  // at 1, not 0.
  EXPECT_EQ(UpdateAdler32(1, nullptr, 5), 1u);
  EXPECT_EQ(UpdateAdler32(1, "Wikipedia", 9), 0x11E60398u);
  std::string big(100000, '\0');
  // The bytes run from 255 down to 5 and repeat. High values over 100000 bytes make the running
  // sums large, so a modulo step taken too late would overflow and differ from zlib.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(255 - i % 251);
  const uint32_t whole = UpdateAdler32(1, big.data(), big.size());
  EXPECT_EQ(whole, adler32(1, reinterpret_cast<const Bytef*>(big.data()), static_cast<uInt>(big.size())));
  const uint32_t first = UpdateAdler32(1, big.data(), 7000);
  EXPECT_EQ(UpdateAdler32(first, big.data() + 7000, big.size() - 7000), whole) << "continuing a checksum";
}

class FontHooks : public TScreenlessFonts {
public:
  FontHooks(bool segoe, int height) : FSegoe(segoe), FHeight(height) { InstallGuiFonts(this); }
  // The installed pointer is global, so it must be cleared before this object goes; otherwise
  // later font queries would use a dead object.
  ~FontHooks() override { InstallGuiFonts(nullptr); }
  bool IsFontInstalled(const std::string& name) override { return FSegoe && name == "Segoe UI"; }
  int MeasureReferenceTextHeight() override { return FHeight; }

private:
  bool FSegoe;
  int FHeight;
};

TEST(CommonUtils, InterfaceFontAndDpiScaling) {
  EXPECT_EQ(ScaleForDpi(100), 100) << "13 pixels at 96 pixels per inch";
  {
    FontHooks hooks(false, 16);
    const TFontSpec before = UiFont();
    InitUiFont();
    EXPECT_EQ(UiFont(), before) << "without the font the default stays";
    // The scale is the measured height over 13: 100 * 16 / 13 = 123.08, cut to 123. Rounding the
    // negative case down would give -124.
    EXPECT_EQ(ScaleForDpi(100), 123);
    EXPECT_EQ(ScaleForDpi(-100), -123) << "truncates towards zero";
  }
  {
    FontHooks hooks(true, 13);
    // The hooks must be in place first, since this call asks them whether the font is installed.
    InitUiFont();
    EXPECT_EQ(UiFont(), (TFontSpec{"Segoe UI", 9}));
    EXPECT_EQ(ScaleForDpi(100), 100);
  }
  // The interface font outlives the hooks, so it is reset here to keep later tests from seeing
  // this one.
  SetUiFont({});
  EXPECT_EQ(UiFont().Name, "");
}

TEST(CommonUtils, VersionBlockOfTheProgramOnly) {
  EXPECT_EQ(GetVersionInfoText(viProductName), "Zarvex Orbita");
  EXPECT_FALSE(GetVersionInfoText(viProductVersion).empty());
  EXPECT_EQ(GetVersionInfoText(viProductName, "/bin/ls"), "");
  // This path is a link to the running program, so the program is recognised by the file itself
  // and not by its path text.
  EXPECT_EQ(GetVersionInfoText(viProductName, "/proc/self/exe"), "Zarvex Orbita");
  EXPECT_EQ(GetVersionInfoText(7), "");
  EXPECT_EQ(GetVersionInfoText(-1), "");
}

// ---- MoveOrCopyTree

class TreeTest : public ::testing::Test {
protected:
  void SetUp() override {
    fs::create_directories(folder / "src/sub/deep");
    fs::create_directories(folder / "outside");
    WriteFile(folder / "src/a.txt", "A");
    WriteFile(folder / "src/sub/b.txt", "B");
    WriteFile(folder / "src/sub/deep/c.txt", "C");
    WriteFile(folder / "outside/keep.txt", "K");
    // Following this link would copy or move keep.txt, which does not belong to the tree.
    fs::create_directory_symlink(folder / "outside", folder / "src/out");
    // This link leads back to the root of the tree, so a walk that followed it would never end.
    fs::create_directory_symlink(folder / "src", folder / "src/sub/loop");
  }
  TempFolder folder;
};

TEST_F(TreeTest, CopyReproducesLinksWithoutFollowingThem) {
  MoveOrCopyTree(folder / "src", folder / "copy", mcCopy);
  EXPECT_EQ(ReadFile(folder / "copy/a.txt"), "A");
  EXPECT_EQ(ReadFile(folder / "copy/sub/deep/c.txt"), "C");
  EXPECT_TRUE(fs::is_symlink(folder / "copy/out"));
  EXPECT_EQ(fs::read_symlink(folder / "copy/out"), folder / "outside");
  EXPECT_TRUE(fs::is_symlink(folder / "copy/sub/loop"));
  EXPECT_EQ(ReadFile(folder / "src/a.txt"), "A") << "copying keeps the source";
}

TEST_F(TreeTest, MoveTakesLinksAsLinksAndLeavesOutsideFiles) {
  // Flags of 0 mean a move without overwriting; mcCopy is what keeps the source.
  MoveOrCopyTree(folder / "src", folder / "moved", 0);
  EXPECT_FALSE(fs::exists(folder / "src"));
  EXPECT_EQ(ReadFile(folder / "moved/sub/b.txt"), "B");
  EXPECT_TRUE(fs::is_symlink(folder / "moved/out"));
  EXPECT_EQ(ReadFile(folder / "outside/keep.txt"), "K");
}

TEST_F(TreeTest, NeverIntoItself) {
  // Refused with an error, not skipped as if it had worked.
  try {
    MoveOrCopyTree(folder / "src", folder / "src/sub/inner", 0);
    ADD_FAILURE() << "a folder moved into itself";
  } catch (const EFileMoveError& error) {
    EXPECT_EQ(error.Message(), "Cannot move the folder '" + (folder / "src") + "' into itself.");
  }
  // The refusal must come before any target folder is made, or an empty one would be left inside
  // the source.
  EXPECT_FALSE(fs::exists(folder / "src/sub/inner"));
  EXPECT_EQ(ReadFile(folder / "src/a.txt"), "A");
  // A trailing delimiter does not make it another folder, and copying into itself is refused just
  // like moving.
  EXPECT_THROW(MoveOrCopyTree(folder / "src", folder / "src/", mcCopy), EFileMoveError);
  // Through a link that leads back inside the source.
  fs::create_directory_symlink(folder / "src/sub", folder / "linked");
  // "linked" points to src/sub, so the target is really src/sub/x. Comparing the path texts alone
  // would miss that.
  EXPECT_THROW(MoveOrCopyTree(folder / "src", folder / "linked/x", 0), EFileMoveError);
  EXPECT_FALSE(fs::exists(folder / "src/sub/x"));
  EXPECT_TRUE(fs::exists(folder / "src/a.txt"));
  // A sibling whose name starts the same is not inside.
  fs::create_directory(folder / "src2");
  // "src2" begins with "src", so a plain prefix test would refuse this. The match has to end at a
  // delimiter.
  MoveOrCopyTree(folder / "src", folder / "src2/x", mcCopy);
  EXPECT_EQ(ReadFile(folder / "src2/x/a.txt"), "A");
}

TEST_F(TreeTest, ExistingFilesAndOverwrite) {
  WriteFile(folder / "target.txt", "old");
  MoveOrCopyTree(folder / "src/a.txt", folder / "target.txt", mcCopy);
  EXPECT_EQ(ReadFile(folder / "target.txt"), "old") << "without overwrite an existing file is skipped";
  MoveOrCopyTree(folder / "src/a.txt", folder / "target.txt", mcCopy | mcOverwrite);
  EXPECT_EQ(ReadFile(folder / "target.txt"), "A");
  chmod((folder / "target.txt").c_str(), 0444);
  if (access((folder / "target.txt").c_str(), W_OK) != 0) {  // root may write anyway
    EXPECT_THROW(MoveOrCopyTree(folder / "src/sub/b.txt", folder / "target.txt", mcCopy | mcOverwrite), EFileMoveError);
    EXPECT_EQ(ReadFile(folder / "target.txt"), "A");
  }
  WriteFile(folder / "other.txt", "other");
  try {
    // A copy onto an existing file is skipped quietly, but a move raises, since the caller would
    // otherwise believe the source had gone. The source must survive, as it is moved again below.
    MoveOrCopyTree(folder / "src/sub/b.txt", folder / "other.txt", 0);
    ADD_FAILURE() << "a move onto an existing file without overwrite succeeded";
  } catch (const EFileMoveError& error) {
    EXPECT_EQ(error.Message(), "Could not move '" + (folder / "src/sub/b.txt") + "' to '" + (folder / "other.txt") +
                                   "'. A file or folder of that name already exists.");
  }
  MoveOrCopyTree(folder / "src/sub/b.txt", folder / "other.txt", mcOverwrite);
  EXPECT_EQ(ReadFile(folder / "other.txt"), "B");
  EXPECT_FALSE(fs::exists(folder / "src/sub/b.txt"));
  // This scan comes last so that it also covers the skipped and refused calls above.
  for (const auto& entry : fs::directory_iterator(folder.Path()))
    EXPECT_EQ(entry.path().string().find(".zvtmp"), std::string::npos) << "temporary left: " << entry.path();
}

TEST_F(TreeTest, FolderThatCannotBeCreatedRaises) {
  WriteFile(folder / "blocker", "file in the way");
  try {
    MoveOrCopyTree(folder / "src", folder / "blocker", mcCopy);
    ADD_FAILURE();
  } catch (const EFileMoveError& error) {
    EXPECT_EQ(error.Message(),
              "Could not create the folder '" + (folder / "blocker/") + "'. A file or folder of that name already exists.");
  }
  // A missing source raises and does not pass as an empty tree.
  EXPECT_THROW(MoveOrCopyTree(folder / "missing", folder / "x", mcCopy), EFileMoveError);
}

TEST_F(TreeTest, RenameNeverReplaces) {
  WriteFile(folder / "Docs", "upper");
  WriteFile(folder / "docs", "lower");
  // Names that differ only in case are two files on Linux: neither replaces the other.
  try {
    // A plain POSIX rename would silently replace the existing file.
    RenameNoReplace(folder / "Docs", folder / "docs");
    ADD_FAILURE() << "the rename replaced a file";
  } catch (const EFileMoveError& error) {
    EXPECT_EQ(error.Message(), "Could not rename '" + (folder / "Docs") + "' to '" + (folder / "docs") +
                                   "'. A file or folder of that name already exists.");
  }
  EXPECT_EQ(ReadFile(folder / "Docs"), "upper");
  EXPECT_EQ(ReadFile(folder / "docs"), "lower");
  // Nor onto a folder or a link.
  EXPECT_THROW(RenameNoReplace(folder / "Docs", folder / "src"), EFileMoveError);
  fs::create_symlink(folder / "nowhere", folder / "dangling");
  // The link's target does not exist, so a check that follows links would call the name free. The
  // link itself has to count as taken.
  EXPECT_THROW(RenameNoReplace(folder / "Docs", folder / "dangling"), EFileMoveError);
  EXPECT_TRUE(fs::is_symlink(folder / "dangling"));
  RenameNoReplace(folder / "Docs", folder / "Notes");
  EXPECT_EQ(ReadFile(folder / "Notes"), "upper");
  EXPECT_FALSE(fs::exists(folder / "Docs"));
}

TEST_F(TreeTest, NewFilesAreMadeExclusively) {
  EXPECT_TRUE(CreateNewFile(folder / "new.zpr"));
  EXPECT_EQ(ReadFile(folder / "new.zpr"), "");
  WriteFile(folder / "new.zpr", "kept");
  EXPECT_FALSE(CreateNewFile(folder / "new.zpr"));
  EXPECT_EQ(ReadFile(folder / "new.zpr"), "kept");
  // A link left under the name is not followed to create its target.
  fs::create_symlink(folder / "outside/made.txt", folder / "trap.zpr");
  // An ordinary create would go through the link and make outside/made.txt. Exclusive creation
  // sees the link as a taken name and returns false.
  EXPECT_FALSE(CreateNewFile(folder / "trap.zpr"));
  EXPECT_FALSE(fs::exists(folder / "outside/made.txt"));
  // False reports a name already taken; a missing folder is a real failure and raises.
  EXPECT_THROW(CreateNewFile(folder / "missing/x.zpr"), EFCreateError);
}

// A tmpfs mounted inside the source for the life of the object; needs root (skipped otherwise).
class InnerMount {
public:
  explicit InnerMount(const std::string& path) : FPath(path) {
    fs::create_directories(path);
    // A failed mount is only remembered, so the test can skip itself and the destructor leaves the
    // plain folder alone.
    FMounted = ::mount("zvtest", path.c_str(), "tmpfs", 0, "size=1m") == 0;
  }
  ~InnerMount() {
    // MNT_DETACH takes the mount out of the tree even while something still uses it. This object
    // is local to the test, so it goes before the fixture's folder does.
    if (FMounted) ::umount2(FPath.c_str(), MNT_DETACH);
  }
  bool Mounted() const { return FMounted; }

private:
  std::string FPath;
  bool FMounted = false;
};

TEST_F(TreeTest, WalksStopAtAMountedFileSystem) {
  InnerMount mount(folder / "src/sub/mnt");
  if (!mount.Mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
  WriteFile(folder / "src/sub/mnt/inside.txt", "mounted");
  EXPECT_EQ(FindMountInside(folder / "src"), folder / "src/sub/mnt");
  EXPECT_EQ(FindMountInside(folder / "outside"), "");
  for (const int flags : {0, mcCopy}) {
    EXPECT_THROW(MoveOrCopyTree(folder / "src", folder / "elsewhere", flags), EFileMoveError) << flags;
    // The mount must be found before the first file is touched, because a walk that met it
    // half-way would leave a split tree.
    EXPECT_FALSE(fs::exists(folder / "elsewhere")) << "nothing was moved or copied";
    EXPECT_EQ(ReadFile(folder / "src/a.txt"), "A");
  }
  EXPECT_EQ(ReadFile(folder / "src/sub/mnt/inside.txt"), "mounted");
}

}  // namespace
}  // namespace zv

/*
 * Pins down the exact results of the foundation helpers, from text, dates and angles to folders,
 * data blocks and processor flags, largely through tables of input and expected output. Helpers
 * that need a desktop run against CursorHooks, which installs itself for the length of a test and
 * records what reaches it. The folder tests share FolderTest, which points HOME at a temporary
 * folder so that the special folders resolve inside it. Some expected values differ from the
 * standard library's, such as the arc tangent of (0, -1), so a helper cannot simply be replaced by
 * its library counterpart.
 */
#include "foundation/GenUtils.h"
#include "foundation/GuiHooks.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <stdlib.h>
#include <zlib.h>

#include <climits>
#include <cstring>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <thread>

#include "foundation/GenDataAlloc.h"
#include "foundation/GenProgram.h"
#include "platform/ProcessorFeatures.h"
#include "tests/support/TestSupport.h"

namespace zv {
namespace {

using test::ReadFile;
using test::TempFolder;
using test::WriteFile;
namespace fs = std::filesystem;
constexpr double pi = std::numbers::pi;

TEST(GenUtils, Crc32MatchesZlib) {
  EXPECT_EQ(UpdateCrc32(0, nullptr, 0), 0u);
  // 0xCBF43926 is the well-known check value of CRC-32 for these nine digits.
  EXPECT_EQ(UpdateCrc32(0, "123456789", 9), 0xCBF43926u);
  std::string big(70000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31 + 7);
  const uint32_t whole = UpdateCrc32(0, big.data(), big.size());
  EXPECT_EQ(whole, crc32(0, reinterpret_cast<const Bytef*>(big.data()), static_cast<uInt>(big.size())));
  // A result can be passed back in as the starting value, so data fed in pieces must give the CRC
  // of the whole.
  EXPECT_EQ(UpdateCrc32(UpdateCrc32(0, big.data(), 1000), big.data() + 1000, big.size() - 1000), whole);
}

TEST(GenUtils, CopyNames) {
  // "Copy of " turns into "Copy (2) of ", and a number in brackets goes up by one. Whatever does
  // not fit that pattern, such as (x), (-1) or a missing bracket, is an ordinary name and gets
  // "Copy of " in front. "Copy (12)" counts as a copy of an empty name, hence the trailing space
  // in its result.
  struct Case {
    const char* name;
    const char* copy;
  } cases[] = {
      {"Fractal", "Copy of Fractal"},
      {"Copy of Fractal", "Copy (2) of Fractal"},
      {"Copy (2) of Fractal", "Copy (3) of Fractal"},
      {"Copy (x) of Fractal", "Copy of Copy (x) of Fractal"},
      {"Copy", "Copy of Copy"},
      {"Copy of", "Copy of Copy of"},
      {"Copy (9) of Mandel", "Copy (10) of Mandel"},
      {"Copy (-1) of Mandel", "Copy of Copy (-1) of Mandel"},
      {"Copy (3 of Mandel", "Copy of Copy (3 of Mandel"},
      {"Copyright notice", "Copy of Copyright notice"},
      {"Copy a picture", "Copy of Copy a picture"},
      {"Copy (12)", "Copy (13) of "},
      {"", "Copy of "},
  };
  for (const auto& c : cases) EXPECT_EQ(MakeCopyName(c.name), c.copy) << c.name;
}

TEST(GenUtils, PluralAndOtherTexts) {
  // The text before the bar is for exactly one, the text after it for other counts. Without a bar
  // the plural is made by adding an s, and 0 takes the plural.
  EXPECT_EQ(PluralText("file|%d files", 1), "file");
  EXPECT_EQ(PluralText("file|%d files", 3), "3 files");
  EXPECT_EQ(PluralText("layer", 0), "layers");
  EXPECT_EQ(PluralText("layer", 1), "layer");
  EXPECT_EQ(StripQuotesAndBraces("a\"b{c}d"), "abcd");
  // Each forbidden character becomes a space of its own, so the name keeps its length.
  EXPECT_EQ(ReplaceInvalidFileNameChars("a\"*/:<>?\\|b"), "a         b");
  EXPECT_EQ(TitleCaseIfUpper("HELLO WORLD"), "Hello world");
  EXPECT_EQ(TitleCaseIfUpper("Hello"), "Hello");
  // Only the first character may stay a capital. Here it is a digit, so all the letters go to
  // lower case.
  EXPECT_EQ(TitleCaseIfUpper("42 ABC"), "42 abc");
  EXPECT_EQ(FlattenWhitespace("a\r\n  b\rc\n\td e"), "a b c d e");
  // Positions count from 1, and 0 means not found, which is also the answer for an empty pattern.
  // The start limits where a match may begin, not where it ends: in "xabyab", 5 still finds the
  // match at 5 to 6, while 4 falls back to the one at 2.
  struct Pos {
    const char* pattern;
    const char* text;
    int start;  // 0: LastPos
    int expected;
  } positions[] = {{"ab", "xabyab", 0, 5}, {"ab", "xabyab", 4, 2}, {"ab", "xabyab", 5, 5},
                   {"q", "xabyab", 0, 0},  {"", "xab", 0, 0},      {"ab", "ab", 1, 1}};
  for (const auto& p : positions)
    EXPECT_EQ(p.start ? LastPosFrom(p.pattern, p.text, p.start) : LastPos(p.pattern, p.text), p.expected)
        << p.pattern << " in " << p.text << " from " << p.start;
}

TEST(GenUtils, SlashEscapesCarryLineBreaks) {
  EXPECT_EQ(EscapeSlashText("a\r\nb/c"), "a/nb//c");
  EXPECT_EQ(EscapeSlashText("a\nb"), "a/nb") << "a lone LF is a line end";
  EXPECT_EQ(EscapeSlashText("a\rb"), "a/nb");
  // A line end is written as /n and a slash as //. The text "a/nb" shows why the slash needs
  // doubling: it becomes "a//nb" and does not come back as a line break.
  for (const char* text : {"one\r\ntwo\r\n", "x//y", "", "/", "a/nb"})
    EXPECT_EQ(UnescapeSlashText(EscapeSlashText(text)), text);
  // Line ends always come back as CR LF, so only texts that used CR LF from the start survive the
  // round trip unchanged.
  EXPECT_EQ(UnescapeSlashText(EscapeSlashText("a\rb\nc")), "a\r\nb\r\nc");
  EXPECT_EQ(UnescapeSlashText("a/xb/"), "ab") << "unknown escapes and a final slash are dropped";
}

TEST(GenUtils, FloatTexts) {
  // Digits after the third decimal are cut, not rounded: 3.14159 gives 3.141 and -2/3 gives
  // -0.666. 1e15 and -1.5e-5 take an exponent, whereas 0.0001 does not and shows as 0.000.
  struct Case {
    double value;
    const char* shortText;
  } cases[] = {{3.14159, "3.141"}, {2.5, "2.5"},     {1.23456E-10, "1.234E-10"}, {100, "100"},
               {1e20, "1E20"},     {-1.5e-5, "-1.5E-5"}, {0.0001, "0.000"},       {1.0 / 3, "0.333"},
               {0, "0"},           {123456.789, "123456.789"}, {1e15, "1E15"}, {-2.0 / 3, "-0.666"}};
  for (const auto& c : cases) EXPECT_EQ(FloatToShortText(c.value), c.shortText) << c.value;
  // 0.1 has no exact binary form; 19 significant digits make the difference visible.
  EXPECT_EQ(FloatToFullText(0.1), "0.1000000000000000056");
  EXPECT_EQ(FloatToFullText(2.5), "2.5");
  EXPECT_EQ(FloatToFullText(NAN), "NAN");
  EXPECT_EQ(FloatToFullText(-INFINITY), "-INF");
  EXPECT_EQ(FloatToGeneralText(123456, 3), "1.23E5");
}

TEST(GenUtils, EnglishDates) {
  const TDateTime july4 = EncodeDate(2008, 7, 4);
  EXPECT_EQ(july4, 39633) << "days since 30 December 1899";
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0);
  EXPECT_EQ(FormatDateNumeric(july4), "7/4/2008");
  EXPECT_EQ(FormatDateLong(july4), "July 4, 2008");
  EXPECT_EQ(FormatDateLong(EncodeDate(1800, 12, 31)), "December 31, 1800");
  EXPECT_EQ(ParseDateLong("july 4, 2008"), july4);
  // Letter case is ignored, and a tab or a repeated comma separates as well as a blank does.
  EXPECT_EQ(ParseDateLong("JULY\t4,, 2008"), july4);
  EXPECT_EQ(ParseDateNumeric("7/4/2008"), july4);
  EXPECT_EQ(ParseDateNumeric("2/29/2008"), EncodeDate(2008, 2, 29));
  // The month must be a full name and come first, and all three parts must be there. The error
  // message quotes the text as it was given.
  for (const char* bad : {"Jul 4, 2008", "July 0, 2008", "July 4", "4 July 2008", ""}) {
    try {
      ParseDateLong(bad);
      ADD_FAILURE() << bad;
    } catch (const EConvertError& error) {
      EXPECT_EQ(error.Message(), std::string("'") + bad + "' is not a valid date");
    }
  }
  try {
    // The text is well formed but the day does not exist, so the error comes from encoding the
    // date and has another message. The numeric parser below reports such a day, 2/29/2007, with
    // its usual message instead.
    ParseDateLong("February 30, 2008");
    ADD_FAILURE();
  } catch (const EConvertError& error) {
    EXPECT_EQ(error.Message(), "Invalid argument to date encode");
  }
  for (const char* bad : {"13/1/2008", "2/29/2007", "7/4", "a/4/2008", "7/4/2008/1", "7/-4/2008", "0/1/2000"}) {
    try {
      ParseDateNumeric(bad);
      ADD_FAILURE() << bad;
    } catch (const EConvertError& error) {
      EXPECT_EQ(error.Message(), std::string("'") + bad + "' is not a valid date");
    }
  }
}

TEST(GenUtils, Angles) {
  // std::atan2 would give +pi here, and 0 for (0, 0).
  EXPECT_DOUBLE_EQ(ArcTan2Float(0, -1), -pi);
  EXPECT_DOUBLE_EQ(ArcTan2Float(1, -1), 3 * pi / 4);
  EXPECT_DOUBLE_EQ(ArcTan2Float(1, 0), pi / 2);
  EXPECT_DOUBLE_EQ(ArcTan2Float(0, 0), -pi / 2);
  // The angle starts at the positive y axis and grows towards positive x, from 0 up to but not
  // including 2 pi. So (1, 1) gives pi / 4, (0, -3) gives pi and (-2, 0) gives 3 pi / 2.
  EXPECT_DOUBLE_EQ(VectorAngle(1, 1), pi / 4);
  EXPECT_DOUBLE_EQ(VectorAngle(-1, 1), 7 * pi / 4);
  EXPECT_DOUBLE_EQ(VectorAngle(0, -3), pi);
  EXPECT_DOUBLE_EQ(VectorAngle(0, 0), 0);
  EXPECT_DOUBLE_EQ(VectorAngle(-2, 0), 3 * pi / 2);
  EXPECT_DOUBLE_EQ(WrapAngle(-2 * pi), 2 * pi) << "the formula's result for -2 pi";
  EXPECT_NEAR(WrapAngle(7), 7 - 2 * pi, 1e-14);
  EXPECT_DOUBLE_EQ(WrapAngle(-1), 2 * pi - 1);
  EXPECT_DOUBLE_EQ(WrapAngle(0), 0);
}

TEST(GenUtils, NumberHelpers) {
  EXPECT_EQ(FloorToInt(-0.5), -1);
  EXPECT_EQ(FloorToInt(2.9999), 2);
  // Values that do not fit an int, and NaN, give INT_MIN.
  EXPECT_EQ(FloorToInt(1e10), INT_MIN);
  EXPECT_EQ(FloorToInt(NAN), INT_MIN);
  // The part is taken towards zero and keeps the sign; a floor would give 0.25.
  EXPECT_DOUBLE_EQ(FracPart(-2.75), -0.75);
  EXPECT_EQ(CompareFloats(1, 2), -1);
  EXPECT_EQ(CompareFloats(NAN, 2), -1) << "unordered counts as less";
  EXPECT_EQ(CompareFloats(2, 1), 1);
  EXPECT_EQ(CompareFloats(2, 2), 0);
  EXPECT_EQ(CompareCardinals(0xFFFFFFFFu, 1), 1);
  // The tolerance is inclusive: a difference of exactly 0.5 is still within 0.5.
  EXPECT_TRUE(SameWithin(1, 1.5, 0.5));
  EXPECT_FALSE(SameWithin(NAN, NAN, 1));
  int k = -1;
  EXPECT_TRUE(IsPowerOf2(1, k));
  EXPECT_EQ(k, 0);
  // k receives the exponent. 2^31 is the highest power accepted, and 2^32 is refused although the
  // argument has 64 bits.
  EXPECT_TRUE(IsPowerOf2(int64_t{1} << 31, k));
  EXPECT_EQ(k, 31);
  EXPECT_FALSE(IsPowerOf2(0, k));
  EXPECT_FALSE(IsPowerOf2(-4, k));
  EXPECT_FALSE(IsPowerOf2(12, k));
  EXPECT_FALSE(IsPowerOf2(int64_t{1} << 32, k));
  EXPECT_EQ(AlignUp(17, 16), 32u);
  EXPECT_EQ(AlignUp(32, 16), 32u);
  // 12 is no power of two, so this needs a real multiple. Masking with ~11 would turn 10 + 11 = 21
  // into 20, not 12.
  EXPECT_EQ(AlignPointer(reinterpret_cast<void*>(10), 12), reinterpret_cast<void*>(12));
  EXPECT_EQ(SwapBytes32(0x11223344u), 0x44332211u);
  // Only the low two bytes change places; the upper half stays as it was.
  EXPECT_EQ(SwapBytes16(0xAABB1122u), 0xAABB2211u);
  EXPECT_EQ(RectArea({1, 2, 11, 7}), 50);
  void* aligned = nullptr;
  void* block = AllocAlignedZeroed(100, aligned);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned) % 16, 0u);
  EXPECT_EQ(std::string(static_cast<char*>(aligned), 100), std::string(100, '\0'));
  // The block returned is what must be freed. The aligned pointer may lie further inside it.
  std::free(block);
}

TEST(GenUtils, FpuControlWordIsMaskedAndRestored) {
  uint16_t saved = 0, current = 0;
  // fnstcw stores the x87 control word, read here directly so that the check does not depend on
  // the functions under test.
  asm volatile("fnstcw %0" : "=m"(current));
  const uint16_t original = current;
  // The old word goes to the caller, who has to hand it back to RestoreFpuControlWord. In 0x137F
  // the low six bits are set, which masks all the x87 exceptions.
  MaskFpuExceptions(saved);
  EXPECT_EQ(saved, original);
  asm volatile("fnstcw %0" : "=m"(current));
  EXPECT_EQ(current, 0x137F);
  RestoreFpuControlWord(saved);
  asm volatile("fnstcw %0" : "=m"(current));
  EXPECT_EQ(current, original);
}

TEST(GenUtils, PathPredicatesAndFixedStrings) {
  EXPECT_TRUE(IsDriveRoot("C:\\"));
  EXPECT_FALSE(IsDriveRoot("C:"));
  EXPECT_FALSE(IsDriveRoot("/"));
  EXPECT_FALSE(IsRelativePath("/etc"));
  EXPECT_FALSE(IsRelativePath("\\share"));
  EXPECT_FALSE(IsRelativePath("C:\\x"));
  // A drive letter without a slash behind it still depends on the current folder of that drive, so
  // it counts as relative.
  EXPECT_TRUE(IsRelativePath("C:x"));
  EXPECT_TRUE(IsRelativePath("a/b"));
  EXPECT_TRUE(IsRelativePath(""));
  EXPECT_EQ(WithShareDenyWrite(fmOpenRead), 0x20u);
  TMemoryStream stream;
  stream.WriteString("QKFR1234");
  // Writing leaves the position at the end, so reading has to start with a move back.
  stream.SetPosition(0);
  EXPECT_EQ(ReadFixedString(stream, 4), "QKFR");
  // Four bytes are left and five are asked for, which raises an error and does not return a
  // shorter text. A length of 0 succeeds even after that.
  EXPECT_THROW(ReadFixedString(stream, 5), EReadError);
  EXPECT_EQ(ReadFixedString(stream, 0), "");
}

// Stands in for the desktop and the window system as long as the object lives. The constructor
// installs it for both roles and the destructor takes it out again, so no later test is left with
// a dangling pointer.
class CursorHooks : public TScreenlessDesktop, public TScreenlessWindows {
public:
  CursorHooks() {
    InstallGuiDesktop(this);
    InstallGuiWindows(this);
  }
  ~CursorHooks() override {
    InstallGuiDesktop(nullptr);
    InstallGuiWindows(nullptr);
  }
  std::vector<std::string> OpenFormCaptions() override { return {"Fractal1", "Fractal2", "Fractal4"}; }
  bool PostToWindow(TPostTarget window, uint32_t message, intptr_t, intptr_t) override {
    Posted.push_back(message);
    return static_cast<bool>(window);
  }
  bool ThemesEnabled() override { return Themed; }
  std::vector<uint32_t> Posted;
  bool Themed = true;
};

TEST(GenUtils, WaitCursorStackOnTheMainThreadOnly) {
  CursorHooks hooks;
  // The value 5 only has to differ from the hourglass, so that its return can be recognised.
  hooks.SetScreenCursor(5);
  EndWaitCursor();
  EXPECT_EQ(hooks.GetScreenCursor(), 5) << "an empty stack changes nothing";
  BeginWaitCursor();
  EXPECT_EQ(hooks.GetScreenCursor(), crHourGlass);
  // The calls nest: the second one must not save the hourglass as the cursor to restore, and only
  // the second EndWaitCursor on this thread brings back 5.
  BeginWaitCursor();
  // The thread ends one wait more than it begins. If its calls counted, the stack would be one
  // short and the check after the join would fail.
  std::thread([] {
    BeginWaitCursor();
    EndWaitCursor();
    EndWaitCursor();
  }).join();
  EXPECT_EQ(hooks.GetScreenCursor(), crHourGlass) << "calls from other threads do nothing";
  EndWaitCursor();
  EXPECT_EQ(hooks.GetScreenCursor(), crHourGlass);
  EndWaitCursor();
  EXPECT_EQ(hooks.GetScreenCursor(), 5);
}

TEST(GenUtils, GuiHelpersGoThroughTheHooks) {
  CursorHooks hooks;
  // Fractal1, 2 and 4 are open, so the lowest free number is 3.
  EXPECT_EQ(MakeUniqueCaption("Fractal"), "Fractal3");
  EXPECT_TRUE(PostToForm(&hooks, 0x400, 1, 2));
  EXPECT_FALSE(PostToForm(nullptr, 0x401, 1, 2));
  // CursorHooks records each message it gets, even for an empty target. The absence of 0x401 shows
  // that PostToForm stops at a null form before calling the hook.
  EXPECT_EQ(hooks.Posted, std::vector<uint32_t>{0x400});
  struct Form : TCaptionTarget {
    std::string Caption;
    int Sets = 0;
    std::string GetCaption() const override { return Caption; }
    void SetCaption(const std::string& caption) override {
      Caption = caption;
      ++Sets;
    }
  } form;
  SetToolFormCaption(form, "Layers", "Mandel.zfr");
  SetToolFormCaption(form, "Layers", "Mandel.zfr");
  EXPECT_EQ(form.Caption, "Layers - Mandel.zfr");
  EXPECT_EQ(form.Sets, 1) << "an unchanged caption is not set again";
  SetToolFormCaption(form, "Layers", "");
  EXPECT_EQ(form.Caption, "Layers");
}

TEST(GenUtils, ProgressBarChunks) {
  // Both ways of drawing fill the same list, so the themed and the classic look are checked alike.
  struct Canvas : TProgressBarCanvas {
    std::vector<TRect> Chunks;
    TRect DrawThemedFrame(const TRect& b) override { return {b.Left + 1, b.Top + 1, b.Right - 1, b.Bottom - 1}; }
    void DrawThemedChunk(const TRect& c) override { Chunks.push_back(c); }
    void DrawSunkenFrame(const TRect&) override {}
    void FillHighlight(const TRect& c) override { Chunks.push_back(c); }
  } canvas;
  CursorHooks hooks;
  const TRect bar{0, 0, 102, 22};
  // The themed frame takes one pixel a side and leaves 100, of which half is 50. Without a canvas
  // the chunks are only counted.
  EXPECT_EQ(DrawProgressBar(nullptr, bar, 0.5), 7) << "themed chunks are 7 wide: 50 div 7";
  EXPECT_EQ(DrawProgressBar(&canvas, bar, 1), 14);
  EXPECT_EQ(canvas.Chunks.front(), (TRect{1, 1, 7, 21}));
  // The last of the 14 chunks starts at 1 + 13 * 7 = 92 and is drawn 6 wide, which leaves a
  // one-pixel gap.
  EXPECT_EQ(canvas.Chunks.back(), (TRect{92, 1, 98, 21}));
  hooks.Themed = false;
  canvas.Chunks.clear();
  // Classic: (22 - 4) * 2 div 3 + 2 = 14 wide, a two-pixel gap.
  EXPECT_EQ(DrawProgressBar(&canvas, bar, 1), 7);
  EXPECT_EQ(canvas.Chunks.front(), (TRect{3, 3, 15, 19}));
  // The seventh chunk starts at 3 + 6 * 14 = 87 and is 12 wide without its gap.
  EXPECT_EQ(canvas.Chunks.back(), (TRect{87, 3, 99, 19})) << "clipped 3 pixels before the right edge";
  // For a height of 2 the formula gives (2 - 4) * 2 div 3 + 2 = 1, with the division rounding
  // towards zero.
  EXPECT_EQ(DrawProgressBar(nullptr, {0, 0, 50, 2}, 1), 48) << "a chunk is at least one pixel wide";
}

// ---- folders

class FolderTest : public ::testing::Test {
protected:
  void SetUp() override {
    const char* old = getenv("HOME");
    // The old values are copied into strings, because setenv and unsetenv may invalidate the
    // pointers that getenv returned.
    FOldHome = old ? old : "";
    setenv("HOME", home.Path().c_str(), 1);
    FOldConfig = getenv("XDG_CONFIG_HOME") ? getenv("XDG_CONFIG_HOME") : "";
    FOldData = getenv("XDG_DATA_HOME") ? getenv("XDG_DATA_HOME") : "";
    // These variables would take precedence over the folders below HOME and lead the tests out of
    // the temporary folder.
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_DATA_HOME");
  }
  void TearDown() override {
    setenv("HOME", FOldHome.c_str(), 1);
    // SetUp removed both variables, so one that was unset or empty before needs nothing here.
    if (!FOldConfig.empty()) setenv("XDG_CONFIG_HOME", FOldConfig.c_str(), 1);
    if (!FOldData.empty()) setenv("XDG_DATA_HOME", FOldData.c_str(), 1);
  }
  TempFolder home;
  std::string FOldHome, FOldConfig, FOldData;
};

TEST_F(FolderTest, AbbreviationsOfTheSpecialFolders) {
  // A final slash is dropped in both directions, also for a folder such as /srv/other that has no
  // abbreviation.
  EXPECT_EQ(AbbreviateFolder(home / "Documents/Fractals/"), "Documents/Fractals");
  EXPECT_EQ(ExpandFolder("Documents/Fractals"), home / "Documents/Fractals");
  EXPECT_EQ(AbbreviateFolder(home / ".local/share/Zarvex Orbita"), "Application Data/Zarvex Orbita");
  EXPECT_EQ(ExpandFolder("Application Data/x/"), home / ".local/share/x");
  EXPECT_EQ(AbbreviateFolder(home / "Desktop"), "Desktop");
  EXPECT_EQ(AbbreviateFolder("/srv/other/"), "/srv/other");
  EXPECT_EQ(ExpandFolder("Documents"), home / "Documents");
  // Whole components in exact case: a file or sibling whose name starts with the folder's is itself.
  EXPECT_EQ(ExpandFolder("Documents.zpr"), "Documents.zpr");
  EXPECT_EQ(ExpandFolder("Desktop2/a.zpr"), "Desktop2/a.zpr");
  EXPECT_EQ(ExpandFolder("documents/a.zpr"), "documents/a.zpr");
  EXPECT_EQ(AbbreviateFolder(home / "Documents2/x"), home / "Documents2/x");
  EXPECT_EQ(AbbreviateFolder(home / "Documents.zpr"), home / "Documents.zpr");
}

TEST_F(FolderTest, TrueCaseAndTreeSearch) {
  fs::create_directories(home / "Formulas/Sub/Deep");
  fs::create_directories(home / "outside");
  WriteFile(home / "Formulas/Sub/Deep/Standard.ZFM", "x");
  WriteFile(home / "outside/hidden.zfm", "y");
  fs::create_directory_symlink(home / "outside", home / "Formulas/link");
  // The link leads back to the root of the search, so a walk that followed links would go round in
  // circles.
  fs::create_directory_symlink(home / "Formulas", home / "Formulas/Sub/loop");
  EXPECT_EQ(GetTrueCaseName(home.Path(), "formulas"), "Formulas");
  EXPECT_EQ(GetTrueCaseName(home.Path(), "Formulas"), "Formulas");
  // A name that is not on the disk comes back as it was given, and no error is raised.
  EXPECT_EQ(GetTrueCaseName(home.Path(), "missing"), "missing");
  EXPECT_EQ(GetTrueCaseName("", "c:"), "C:");
  EXPECT_EQ(GetTrueCasePath(home / "FORMULAS/sub/deep/standard.zfm"), home / "Formulas/Sub/Deep/Standard.ZFM");
  EXPECT_EQ(FindFileInFolderTree(home / "Formulas", "Standard.ZFM"), home / "Formulas/Sub/Deep/Standard.ZFM");
  // The search ignores case, and the path it returns has the spelling on the disk.
  EXPECT_EQ(FindFileInFolderTree(home / "Formulas", "standard.zfm"), home / "Formulas/Sub/Deep/Standard.ZFM");
  EXPECT_EQ(FindFileInFolderTree(home / "Formulas", "hidden.zfm"), "") << "links are not walked into";
  EXPECT_EQ(FindFileInFolderTree(home / "Formulas/link", "hidden.zfm"), home / "Formulas/link/hidden.zfm")
      << "the root itself may be a link";
}

TEST_F(FolderTest, TrueCaseTakesOnlyAUniqueMatch) {
  // Two folders that differ only in case can both exist only on a case-sensitive file system,
  // which this test needs.
  fs::create_directories(home / "Docs");
  fs::create_directories(home / "docs");
  WriteFile(home / "README.ZPR", "r");
  // Exact names are themselves; a spelling that fits two names on disk fits neither.
  EXPECT_EQ(GetTrueCaseName(home.Path(), "Docs"), "Docs");
  EXPECT_EQ(GetTrueCaseName(home.Path(), "docs"), "docs");
  EXPECT_EQ(GetTrueCaseName(home.Path(), "DOCS"), "DOCS");
  EXPECT_EQ(GetTrueCasePath(home / "DOCS/x"), home / "DOCS/x");
  EXPECT_EQ(GetTrueCaseName(home.Path(), "readme.zpr"), "README.ZPR");
  EXPECT_EQ(GetTrueCasePath(home / "README.ZPR"), home / "README.ZPR");
}

TEST_F(FolderTest, DrivesShowLinuxNames) {
  EXPECT_EQ(DriveDisplayName("/"), "File System");
  EXPECT_EQ(DriveDisplayName(home.Path()), "Home");
  EXPECT_EQ(DriveDisplayName(home.Path() + "/"), "Home");
  EXPECT_EQ(DriveDisplayName("/media/ada/USB STICK"), "USB STICK");
  // A volume label takes precedence over the last part of the mount path.
  EXPECT_EQ(DriveDisplayName("/media/ada/sdb1", "Holiday"), "Holiday");
}

TEST_F(FolderTest, DeleteStopsAtAMountedFileSystem) {
  fs::create_directories(home / "tree/mnt");
  WriteFile(home / "tree/a.txt", "a");
  if (::mount("zvtest", (home / "tree/mnt").c_str(), "tmpfs", 0, "size=1m") != 0)
    GTEST_SKIP() << "mounting a tmpfs needs root";
  // Detaches the mount on every way out of the test, a failed assertion included. As a local it
  // goes before the fixture's temporary folder, which can then be removed. After the explicit
  // unmount below, its second call fails without effect and the result is ignored.
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{home / "tree/mnt"};
  WriteFile(home / "tree/mnt/inside.txt", "mounted");
  try {
    DeleteFileOrFolder(home / "tree");
    ADD_FAILURE() << "a folder with a mount inside was deleted";
  } catch (const Exception& error) {
    EXPECT_EQ(error.Message(), "Could not delete '" + (home / "tree/mnt") + "'.");
  }
  EXPECT_EQ(ReadFile(home / "tree/mnt/inside.txt"), "mounted");
  // a.txt lies outside the mount, so its survival shows that the tree is searched for mounts
  // before the first file is deleted.
  EXPECT_EQ(ReadFile(home / "tree/a.txt"), "a") << "nothing of the tree is deleted";
  ::umount2((home / "tree/mnt").c_str(), MNT_DETACH);
  // The same call succeeds once the mount is gone, so the mount was the only obstacle.
  DeleteFileOrFolder(home / "tree");
  EXPECT_FALSE(fs::exists(home / "tree"));
}

TEST_F(FolderTest, DeleteRemovesLinksNotWhatTheyPointTo) {
  fs::create_directories(home / "tree/sub");
  fs::create_directories(home / "outside");
  WriteFile(home / "tree/sub/.hidden", "h");
  WriteFile(home / "outside/keep.txt", "k");
  fs::create_directory_symlink(home / "outside", home / "tree/out");
  // One link leaves the tree and one leads back to its top. Both must be removed as links:
  // following the first would delete keep.txt.
  fs::create_directory_symlink(home / "tree", home / "tree/sub/loop");
  DeleteFileOrFolder(home / "tree");
  EXPECT_FALSE(fs::exists(home / "tree"));
  EXPECT_EQ(ReadFile(home / "outside/keep.txt"), "k");
  try {
    // Deleting something that no longer exists is an error, not a silent success.
    DeleteFileOrFolder(home / "tree");
    ADD_FAILURE();
  } catch (const Exception& error) {
    EXPECT_EQ(error.Message(), "Could not delete '" + (home / "tree") + "'.");
  }
}

TEST(GenUtils, EllipsizedPathKeepsTheFileName) {
  const std::string path = "/home/someone/Documents/Fractals/Spirals/Golden.zfr";
  EXPECT_EQ(EllipsizePath(path, 1000), path);
  // 210 pixels leave room for 30 characters, the dots included. The path gets shorter in front of
  // the last slash, so "/Golden.zfr", 11 characters, stays whole.
  const std::string shortened = EllipsizePath(path, 7 * 30);  // the default measure: 7 pixels a character
  EXPECT_LE(shortened.size(), 30u);
  EXPECT_NE(shortened.find("..."), std::string::npos);
  EXPECT_EQ(shortened.substr(shortened.size() - 11), "/Golden.zfr");
}

// ---- data blocks, program information, processor

TEST(GenDataAlloc, AlignedZeroedTaggedBlocks) {
  // Size 0 allocates nothing and gives null, which FreeData in turn accepts.
  EXPECT_EQ(AllocData(0), nullptr);
  FreeData(nullptr);
  // The sizes include 65536 and the next one up, to cover both sides of that boundary.
  for (const size_t size : {size_t{1}, size_t{65536}, size_t{65537}, size_t{1} << 22}) {
    auto* data = static_cast<uint8_t*>(AllocData(size));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % 16, 0u) << size;
    EXPECT_EQ(DataSize(data), size);
    uint8_t* start;
    // The eight bytes in front of the data hold the address where the whole block starts, and the
    // tag stands there. Code that writes before the data would destroy that pointer.
    std::memcpy(&start, data - 8, 8);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(start), 4), "QKDA");
    // DataBlockSize covers the data together with what precedes it, so the end of the data must
    // not pass the end of the block.
    EXPECT_LE(data + size, start + DataBlockSize(size));
    for (size_t i = 0; i < size; ++i) ASSERT_EQ(data[i], 0) << "byte " << i << " of " << size;
    // The zeros are checked first; then every byte is overwritten, up to the requested size,
    // before the block is freed.
    std::memset(data, 0xAB, size);
    FreeData(data);
  }
}

TEST(GenProgram, InformationFromTheVersionBlock) {
  const TProgramInformation& info = ProgramInformation();
  EXPECT_EQ(info.GetVersion().ToString(), GetVersionInfoText(viProductVersion));
  EXPECT_EQ(info.GetTitle(), "Zarvex Orbita " + info.GetVersion().ToString());
  EXPECT_EQ(info.GetProductName(), "Zarvex Orbita");
  EXPECT_FALSE(info.IsServerMode());
  EXPECT_GT(info.GetBuildDate(), EncodeDate(2008, 7, 4));
  // The switch counts only as the first argument and as a whole word, in upper or lower case.
  EXPECT_TRUE(IsServerModeArgument({"/server"}));
  EXPECT_TRUE(IsServerModeArgument({"/SERVER", "x"}));
  EXPECT_FALSE(IsServerModeArgument({"/serverx"}));
  EXPECT_FALSE(IsServerModeArgument({"x", "/server"}));
  EXPECT_FALSE(IsServerModeArgument({}));
}

TEST(ProcessorFeatures, FeatureByteFromCpuid) {
  // The inputs are the EDX and ECX words of CPUID leaf 1: bit 0 is the FPU, 15 CMOV, 23 MMX, 25
  // SSE and 26 SSE2, and bit 0 of ECX is SSE3. FCMOV needs both the CMOV and the FPU bit, and each
  // SSE level counts only if the one below it is there.
  struct Case {
    uint32_t edx, ecx;
    uint8_t features;
  } cases[] = {
      {0, 0, 0},
      {1u << 15, 0, cfCMOV},
      {1u << 15 | 1u, 0, cfCMOV | cfFCMOV},
      {1u << 23, 0, cfMMX},
      {1u << 26, 1, 0} /* SSE2 without SSE counts for nothing */,
      {1u << 25 | 1u << 26, 1, cfSSE | cfSSE2 | cfSSE3},
      {1u << 25, 1, cfSSE} /* SSE3 needs SSE2 */,
  };
  for (const auto& c : cases) EXPECT_EQ(CpuFeaturesFromCpuid(c.edx, c.ecx), c.features) << std::hex << c.edx;
  EXPECT_EQ(CpuFeatures() & (cfSSE | cfSSE2), cfSSE | cfSSE2) << "every x86-64 processor has SSE2";
  EXPECT_GE(ProcessorCount(), 1);
}

}  // namespace
}  // namespace zv

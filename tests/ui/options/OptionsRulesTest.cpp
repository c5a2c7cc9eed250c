#include "ui/options/OptionsRules.h"

#include <gtest/gtest.h>

#include <cmath>

#include "framework/GenSetup.h"
#include "platform/Exception.h"
#include "ui/base/Wallpaper.h"

namespace zv {
namespace {

TEST(OptionsRules, WholeNumbersAreReadOnlyWithinTheirRange) {
  struct Case {
    const char* text;
    std::int64_t low, high;
    std::optional<std::int64_t> expected;
  } cases[] = {
      {"16", 1, 16, 16},           {" 7 ", 1, 16, 7},        {"17", 1, 16, std::nullopt},
      {"0", 1, 16, std::nullopt},  {"1.5", 1, 16, std::nullopt}, {"", 0, 9, std::nullopt},
      {"-", 0, 9, std::nullopt},   {"+3", 0, 9, 3},          {"99999999999999999999", 0, INT32_MAX, std::nullopt},
      {"2147483647", 1, INT32_MAX, INT32_MAX}, {"12a", 0, 100, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseWholeNumber(c.text, c.low, c.high), c.expected) << '"' << c.text << '"';
}

TEST(OptionsRules, TheZoomDurationIsTakenBetweenATenthAndTenSecondsAsMilliseconds) {
  EXPECT_EQ(DurationMilliseconds("0.05"), std::nullopt);
  EXPECT_EQ(DurationMilliseconds("2.5"), 2500);
  EXPECT_EQ(DurationMilliseconds("0.1"), 100);
  EXPECT_EQ(DurationMilliseconds("10"), 10000);
  EXPECT_EQ(DurationMilliseconds("10.01"), std::nullopt);
  EXPECT_EQ(DurationMilliseconds("nan"), std::nullopt);
  EXPECT_EQ(DurationMilliseconds("1e999"), std::nullopt);
  EXPECT_EQ(DurationText(1000), "1");
  EXPECT_EQ(DurationText(2500), "2.5");
  EXPECT_EQ(DurationText(125), "0.125");
}

TEST(OptionsRules, TheMinimumThreadCountNeverExceedsTheMaximum) {
  TFractalConfiguration fractal;
  StoreThreads(fractal, 8, 4);
  EXPECT_EQ(fractal.MaxThreads, 4);
  EXPECT_EQ(fractal.MinThreads, 4);
  StoreThreads(fractal, 2, 16);
  EXPECT_EQ(fractal.MaxThreads, 16);
  EXPECT_EQ(fractal.MinThreads, 2);
}

TEST(OptionsRules, AnInputDelayOutsideTheChoicesShowsTheFirst) {
  EXPECT_EQ(InputDelayChoices()[static_cast<std::size_t>(InputDelayIndex(750))], "0.5 seconds");
  EXPECT_EQ(InputDelayValue(InputDelayIndex(750)), 500);
  EXPECT_EQ(InputDelayChoices()[static_cast<std::size_t>(InputDelayIndex(-1))], "Off");
  EXPECT_EQ(InputDelayValue(InputDelayIndex(-1)), -1);
  EXPECT_EQ(InputDelayValue(InputDelayIndex(3000)), 3000);
}

TEST(OptionsRules, StartupActionsOutsideTheListSelectNothingAndStoreFour) {
  EXPECT_EQ(StartupActionIndex(4), -1);
  EXPECT_EQ(StartupActionIndex(-3), -1);
  EXPECT_EQ(StartupActionIndex(2), 2);
  EXPECT_EQ(StartupActionValue(-1), 4);
  EXPECT_EQ(StartupActionValue(3), 3);
}

TEST(OptionsRules, ThePreviewCacheNoteCountsThreeBytesAPixel) {
  EXPECT_EQ(PreviewCacheNote(120, 90, 1024), "The maximum size of the preview cache in the system folder is now 32 MB.");
  EXPECT_EQ(PreviewCacheMegabytes(1, 1, 0), 1);
  // 640 x 480 x 3 x 1,000,000 bytes overflow 32 bits many times over.
  EXPECT_EQ(PreviewCacheMegabytes(640, 480, 1000000), 878906);
}

TEST(OptionsRules, ThePublicFolderMustLieInsideTheFormulaFolderByWholeComponents) {
  struct Case {
    const char* formula;
    const char* inner;
    bool inside;
  } cases[] = {
      {"/home/u/Formulas/", "/home/u/Formulas/Public/", true},
      {"/home/u/Formulas", "/home/u/Formulas/Public", true},
      {"/home/u/Formulas/", "/home/u/Formulas/", false},
      {"/home/u/Formulas", "/home/u/Formulas", false},
      {"/home/u/Form", "/home/u/Formulas/Public", false},
      {"/home/u/Formulas", "/home/u/formulas/Public", false},
      {"/home/u/Formulas", "", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PublicFolderInsideFormulaFolder(c.formula, c.inner), c.inside) << c.formula << " / " << c.inner;
}

TEST(OptionsRules, AFolderPageBreakingThePublicRuleStoresNothing) {
  TFolderConfiguration folders;
  folders.SetFolder(fkFormula, "/data/Formulas");
  folders.SetFolder(fkFormulaPublic, "/data/Formulas/Public");
  TFolderPageValues values = ReadFolderPage(folders);
  values.Folders[fkParameter] = "/data/Parameters";
  values.Folders[fkFormulaPublic] = "/data/Formulas";
  values.Remember[1] = false;
  try {
    ApplyFolderPage(folders, values);
    FAIL() << "the page was applied";
  } catch (const Exception& error) {
    EXPECT_STREQ(error.what(), "The Public formulas folder must be located in the main formula library");
  }
  EXPECT_EQ(folders.GetFolder(fkParameter), "");
  EXPECT_EQ(folders.GetFolder(fkFormulaPublic), "/data/Formulas/Public/");
  EXPECT_TRUE(folders.RememberFractalFolder);

  values.Folders[fkFormulaPublic] = "/data/Formulas/Public";
  values.SearchPaths = "/x; /y/";
  ApplyFolderPage(folders, values);
  EXPECT_EQ(folders.GetFolder(fkParameter), "/data/Parameters/");
  EXPECT_EQ(folders.GetSearchPathsText(), "/x/; /y/");
  EXPECT_FALSE(folders.RememberFractalFolder);
}

TEST(OptionsRules, ATintedWallpaperTakesTheWorkspaceColourAtFullValue) {
  const TColorRef workspace = 0x00402010;  // red 0x10, green 0x20, blue 0x40
  const TColorRef tint = WallpaperTintColor(workspace);
  EXPECT_EQ(tint >> 16 & 0xFF, 255u) << "the brightest channel is at full value";
  std::uint8_t pixels[] = {255, 255, 255, 0, 0, 0, 30, 60, 90};
  TintRgbPixels(pixels, 3, tint);
  EXPECT_EQ(pixels[0], tint & 0xFF);
  EXPECT_EQ(pixels[1], tint >> 8 & 0xFF);
  EXPECT_EQ(pixels[2], tint >> 16 & 0xFF);
  EXPECT_EQ(pixels[3] | pixels[4] | pixels[5], 0);
  // Grey level 60 of 255 times each channel, rounded.
  EXPECT_EQ(pixels[8], std::lround(255.0 * 60 / 255));
  EXPECT_EQ(pixels[6], std::lround((tint & 0xFF) * 60 / 255.0));
}

}  // namespace
}  // namespace zv

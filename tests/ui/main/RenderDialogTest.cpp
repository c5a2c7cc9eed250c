// The rules of the render dialog: sizes in units, anti-aliasing and motion blur choices, tiles, the
// 2 GB limit and the destination checks.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTimer>

#include "document/FracFile.h"
#include "document/FracMain.h"
#include "document/FracParReaders.h"
#include "framework/GenSetup.h"
#include "document/FracRender.h"
#include "document/InteractiveFractal.h"
#include "foundation/anim/AnimController.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/main/MainTestSupport.h"
#include "ui/main/RenderDialog.h"

namespace zv {
namespace {

using enum TExportFileFormat;

// Each row is text as typed, with the resolution in pixels per inch whatever the unit: 10 cm at
// 300 gives 10 / 2.54 * 300 = 1181.1, so 1181 pixels. Refusal looks at the result as well as the
// text: 1000 inches at 300 would be 300000 pixels. A "nan" parses as a number in many parsers and
// compares false with every bound, so a range check has to be written to turn it down.
TEST(RenderDialogTest, SizesAndResolutionsConvertBetweenUnits) {
  struct Case {
    const char* text;
    int unit;
    double resolution;
    bool valid;
    // Compared only for valid rows; the zeros of the refused rows are filler and say nothing about
    // the output argument after a refusal.
    int32_t pixels;
  } cases[] = {
      {"10", ruCm, 300, true, 1181},    {"2", ruInch, 150, true, 300},   {"640", ruPixels, 300, true, 640},
      {" 800 ", ruPixels, 300, true, 800}, {"0", ruPixels, 300, false, 0}, {"100001", ruPixels, 300, false, 0},
      {"12.5", ruPixels, 300, false, 0}, {"abc", ruPixels, 300, false, 0}, {"1000", ruInch, 300, false, 0},
      {"nan", ruCm, 300, false, 0},
  };
  for (const Case& c : cases) {
    int32_t pixels = 0;
    EXPECT_EQ(RenderSizeToPixels(c.text, c.unit, c.resolution, pixels), c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(pixels, c.pixels) << c.text;
    }
  }
  double perInch = 0;
  // 100 pixels per cm * 2.54 = 254 per inch, the form in which the size conversion takes its
  // resolution.
  ASSERT_TRUE(RenderResolutionToPerInch("100", ruPerCm, perInch));
  EXPECT_DOUBLE_EQ(perInch, 254);
  EXPECT_EQ(RenderPixelsToText(1181, ruPixels, 300), "1181");
  // Both ends of the range are refused, and the upper one after conversion: 4000 per cm is 10160
  // per inch.
  EXPECT_FALSE(RenderResolutionToPerInch("0.5", ruPerInch, perInch));
  EXPECT_FALSE(RenderResolutionToPerInch("4000", ruPerCm, perInch));
}

// Choices 0 to 3 are fixed presets that ignore the custom values passed along; only choice 4 hands
// them through. The custom depth of 3 and threshold of 0.7 occur in no preset, so a leak would
// show.
TEST(RenderDialogTest, ChoicesGiveTheJobValues) {
  const TRenderAntiAliasing custom{3, 0, 0.7};
  struct Case {
    int choice;
    TRenderAntiAliasing expected;
  } cases[] = {{0, {0, 0, 0.0}}, {1, {1, 0, 0.3}}, {2, {1, 1, 0.1}}, {3, {1, 1, 0.0}}, {4, {3, 0, 0.7}}};
  for (const Case& c : cases) {
    const TRenderAntiAliasing got = RenderAntiAliasing(c.choice, custom);
    EXPECT_EQ(got.Depth, c.expected.Depth) << c.choice;
    EXPECT_EQ(got.Subdivision, c.expected.Subdivision) << c.choice;
    EXPECT_DOUBLE_EQ(got.Threshold, c.expected.Threshold) << c.choice;
  }
  EXPECT_DOUBLE_EQ(RenderMotionBlur(0, 300), 0);
  EXPECT_DOUBLE_EQ(RenderMotionBlur(1, 300), 0.25);
  EXPECT_DOUBLE_EQ(RenderMotionBlur(3, 300), 1.0);
  // The custom blur is a percentage: 300 becomes 3.0 here, while the same 300 has no effect on
  // choices 0, 1 and 3.
  EXPECT_DOUBLE_EQ(RenderMotionBlur(4, 300), 3.0);
}

// Tiles come row by row: the letter is the column, the digit the row, and the leading space is
// part of the suffix. Index 3 is therefore A2, the first tile of the second row.
TEST(RenderDialogTest, TilesSplitRowsThenColumns) {
  const std::vector<TRenderTile> tiles = SplitRenderTiles(1000, 600, 3, 2);
  ASSERT_EQ(tiles.size(), 6u);
  const char* const names[] = {" A1", " B1", " C1", " A2", " B2", " C2"};
  for (size_t i = 0; i < tiles.size(); ++i) EXPECT_EQ(tiles[i].Suffix, names[i]);
  // 1000 does not divide by 3, so the spare pixel goes to the last column: 333 + 333 + 334 = 1000.
  // Right and Bottom are exclusive, which lets neighbouring tiles meet without a gap or overlap.
  EXPECT_EQ(tiles[0].Right - tiles[0].Left, 333);
  EXPECT_EQ(tiles[1].Right - tiles[1].Left, 333);
  EXPECT_EQ(tiles[2].Right - tiles[2].Left, 334);
  EXPECT_EQ(tiles[5].Bottom, 600);
  EXPECT_EQ(tiles[3].Top, 300);
  EXPECT_EQ(RenderTilesInfo(1, 1), "1 tile, numbered A1");
  EXPECT_EQ(RenderTilesInfo(3, 2), "6 tiles, numbered from A1 to C2");
}

TEST(RenderDialogTest, TheTwoGigabyteLimitIsCheckedIn64Bits) {
  // 50000 * 50000 is 2.5 billion, already past the signed 32-bit maximum of 2147483647 before any
  // bytes per pixel are counted, so the product needs 64 bits.
  EXPECT_FALSE(RenderSizeFits(50000, 50000, 1, 1));
  // The limit applies to each tile, not the whole picture: 2 x 2 leaves 625 million pixels a tile,
  // still too many, and 3 x 3 about 278 million, which fits.
  EXPECT_FALSE(RenderSizeFits(50000, 50000, 2, 2));
  EXPECT_TRUE(RenderSizeFits(50000, 50000, 3, 3));
  EXPECT_TRUE(RenderSizeFits(640, 480, 1, 1));
}

TEST(RenderDialogTest, DestinationNamesAndChecks) {
  // An extension belonging to the chosen format is kept in any case or spelling. One of another
  // format is not replaced: the right one is appended, giving "pic.gif.jpg".
  EXPECT_EQ(RenderDestinationName("/a/pic.JPEG", ExportFormatIndex(efJPEG)), "/a/pic.JPEG");
  EXPECT_EQ(RenderDestinationName("/a/pic.gif", ExportFormatIndex(efJPEG)), "/a/pic.gif.jpg");
  EXPECT_EQ(RenderDestinationName("/a/pic", ExportFormatIndex(efPNG)), "/a/pic.png");

  test::TempFolder dir;
  const std::string folder = dir.Path();
  EXPECT_FALSE(RenderDestinationMayExist(folder + "/pic.png"));
  // A single numbered frame is enough to make "pic.png" count as existing, because an animation
  // writes numbered files and never the plain name. The extension must still match, so the .tif
  // name stays free.
  std::ofstream(folder + "/pic-00003.png") << "frame";
  EXPECT_TRUE(RenderDestinationMayExist(folder + "/pic.png"));
  EXPECT_FALSE(RenderDestinationMayExist(folder + "/pic.tif"));

  EXPECT_TRUE(RenderDestinationValid(folder + "/new.png"));
  // Checking a new name must leave no empty file behind, or a cancelled dialog would litter the
  // folder and later checks would find the name taken.
  EXPECT_FALSE(std::filesystem::exists(folder + "/new.png"));
  EXPECT_FALSE(RenderDestinationValid("relative.png"));
  EXPECT_FALSE(RenderDestinationValid(folder + "/missing/new.png"));
  // A path ending in a slash names a folder but no file.
  EXPECT_FALSE(RenderDestinationValid(folder + "/"));
  // An existing file that cannot be read is valid and keeps its bytes.
  const std::string writeOnly = folder + "/kept.png";
  std::ofstream(writeOnly) << "kept bytes";
  ::chmod(writeOnly.c_str(), 0200);
  EXPECT_TRUE(RenderDestinationValid(writeOnly));
  ::chmod(writeOnly.c_str(), 0600);
  // Read back only after the mode is 0600 again, since the owner could not open the file for
  // reading before. The text proves that the validity check did not truncate it.
  std::ifstream kept(writeOnly);
  std::string text;
  std::getline(kept, text);
  EXPECT_EQ(text, "kept bytes");
  // The folders of this path do not exist, so the free space has to be found without requiring the
  // path itself.
  EXPECT_GT(FreeDiskSpace(folder + "/not/yet/made"), 0);
}

// The dialog's boxes into the job: the aspect ratio follows a typed width, "Quick" gives its own values
// whatever the custom boxes hold, and the frame range sets the frames and the frame mode.
TEST(RenderDialogTest, TheJobTakesTheDialogsValues) {
  test::EnsureApplication();
  // The numbers are first frame 1, last frame 50, current frame 7 and aspect ratio 2.0; the
  // expected ranges and heights below follow from them.
  TRenderForm form(1, 50, 7, 2.0, "My Title", "parameters", "source.zfr");
  form.ShowValues();
  const auto box = [&form](const char* name) { return form.findChild<QComboBox*>(QLatin1String(name)); };
  box("WidthInput")->setEditText(QStringLiteral("1000"));
  box("AntiAliasingInput")->setCurrentIndex(1);
  box("FrameRangeInput")->setCurrentIndex(0);
  TRenderJobHeader job;
  form.BuildJob(job);
  EXPECT_EQ(job.ImageWidth, 1000);
  EXPECT_EQ(job.ImageHeight, 500);
  EXPECT_EQ(job.PortionRight, 1000);
  EXPECT_EQ(job.PortionBottom, 500);
  EXPECT_EQ(job.AADepth, 1);
  EXPECT_EQ(job.AASubdivision, 0);
  EXPECT_DOUBLE_EQ(job.AAThreshold, 0.3);
  EXPECT_EQ(job.RangeFirst, 7);
  EXPECT_EQ(job.RangeLast, 7);
  // Compared as a whole, so an extra flag fails too. The second BuildJob reuses this job and must
  // replace jfCurrentFrame with jfAllFrames instead of adding to it.
  EXPECT_EQ(job.Flags, jfWriteLog | jfKeepAspect | jfCurrentFrame);
  EXPECT_DOUBLE_EQ(job.MotionBlur, 0.5);
  EXPECT_EQ(job.ParameterText, "parameters");
  EXPECT_EQ(job.SourceFileName, "source.zfr");
  EXPECT_FALSE(job.ParameterFileJob);

  box("FrameRangeInput")->setCurrentIndex(1);
  box("MotionBlurInput")->setCurrentIndex(0);
  // The unit is chosen before the width is typed, so that "10" is read as centimetres.
  box("UnitInput")->setCurrentIndex(ruCm);
  box("WidthInput")->setEditText(QStringLiteral("10"));
  form.BuildJob(job);
  EXPECT_EQ(job.RangeFirst, 1);
  EXPECT_EQ(job.RangeLast, 50);
  EXPECT_EQ(job.Flags, jfWriteLog | jfKeepAspect | jfAllFrames);
  EXPECT_DOUBLE_EQ(job.MotionBlur, 0);
  EXPECT_EQ(job.ImageWidth, 1181);
  // Half of 1181 is 590.5, and 5 cm at 300 per inch is 590.55; either way the height rounds up to
  // 591.
  EXPECT_EQ(job.ImageHeight, 591);
}

// A movie is one file: the file number offset has nothing to number and the one name is shown; a
// still format writes a file per frame, numbered from the offset.
TEST(RenderDialogTest, AMovieIsOneFileAndAStillFormatOneFilePerFrame) {
  test::EnsureApplication();
  TRenderForm form(1, 3, 1, 2.0, "Zoom", "parameters", "source.zfr");
  form.ShowValues();
  const auto box = [&form](const char* name) { return form.findChild<QComboBox*>(QLatin1String(name)); };
  QSpinBox* offset = form.findChild<QSpinBox*>(QStringLiteral("OffsetInput"));
  QLabel* names = form.findChild<QLabel*>(QStringLiteral("FileNamesLabel"));
  ASSERT_TRUE(offset && names);
  box("FrameRangeInput")->setCurrentIndex(1);
  // The typed name ends in .png, but each case expects the extension of its own format, so
  // choosing a format has to change the name shown.
  form.findChild<QLineEdit*>(QStringLiteral("DestinationFileInput"))->setText(QStringLiteral("/tmp/zoom.png"));
  // The offset is added to the frame number: frames 1 to 3 become 00011 to 00013. The movie case
  // comes first, so the still cases also show that the offset survives being disabled.
  offset->setValue(10);
  const struct {
    int32_t Format;
    bool Numbered;
    const char* Names;
  } cases[] = {{ExportFormatIndex(efAVI), false, "zoom.avi"},
               {ExportFormatIndex(efPNG), true, "zoom-00011.png, zoom-00012.png, zoom-00013.png"},
               {ExportFormatIndex(efTIFF), true, "zoom-00011.tif, zoom-00012.tif, zoom-00013.tif"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(ExportFormat(c.Format).Name);
    box("FormatInput")->setCurrentIndex(c.Format);
    EXPECT_EQ(offset->isEnabled(), c.Numbered);
    EXPECT_EQ(names->text().toStdString(), c.Names);
  }
}

// A render job of an animated document renders its frames: the parameter text keeps the keys also
// when the window is not in animate mode (it used to hold only the current values, one frame).
TEST(RenderDialogTest, AnAnimatedDocumentGivesTheJobItsKeysOutsideAnimateMode) {
  test::EnsureApplication();
  test::TempFolder folder;
  test::WriteFile(folder / "Builtin.zfm", "Mandelbrot {\r\nBUILTIN:\r\n  TYPE=1\r\n}\r\n");
  const std::string set = folder / "anim.zpr";
  test::WriteFile(set, "Zoom {\nfractal:\n  title=\"Zoom\" width=64 height=48 layers=1 frames=3\nlayer:\n"
                       "  caption=\"L\" opacity=100\nmapping:\n  center=-0.5/0 magn=\"1@#0LL3@#320\"\nformula:\n"
                       "  filename=\"Builtin.zfm\" entry=\"Mandelbrot\" maxiter=64 percheck=0\n}\n");
  const std::string savedFormulaFolder = ConfigManager().Folder->GetFolder(fkFormula);
  // Set before loading, because the parameter set names its formula file without a folder. The
  // setting is shared by the whole process, hence the saved value put back at the end.
  ConfigManager().Folder->SetFolder(fkFormula, folder.Path());
  TInteractiveFractal document;
  auto reader = TInteractiveParReader::CreateFromFile(set, "Zoom");
  document.LoadFromParReader(*reader, lfImageSize);
  ASSERT_TRUE(document.IsAnimated());
  // The document must be animated and yet out of animate mode here; in animate mode the final
  // check would not cover this case.
  ASSERT_FALSE(document.GetAnimationController().GetAnimationMode());
  // The set's magn value contains "@#", so finding it in the text shows that the keys were written
  // and not just the current value.
  EXPECT_NE(RenderParameterText(document).find("@#"), std::string::npos) << RenderParameterText(document);
  ConfigManager().Folder->SetFolder(fkFormula, savedFormulaFolder);
}

// A fractal file dropped on the render list (or chosen by Add Fractal), and a parameter set of a file,
// propose a size of the fractal's own shape: the ratio comes from the size stored with it, not a square.
TEST(RenderDialogTest, AFractalFileOrSetProposesASizeOfItsOwnAspectRatio) {
  test::EnsureApplication();
  test::TempFolder folder;
  const std::string text =
      "Wide {\nfractal:\n  title=\"Wide\" width=64 height=48 layers=1\nlayer:\n  caption=\"A\"\n}\n";
  const std::string fractalFile = folder / "wide.zfr";
  {
    TCustomFractal fractal(fpPreview);
    TParReader reader;
    reader.LoadText(text);
    fractal.LoadFromParReader(reader, lfImageSize);
    fractal.StopLayers();
    // The fractal file is made from the same text as the parameter file below, so both sources
    // store 64 x 48 and share the same expectations.
    TFractalWriter(fractal, fractalFile).Execute();
  }
  const std::string parameterFile = folder / "wide.zpr";
  test::WriteFile(parameterFile, text);
  const struct {
    const char* source;
    std::function<void()> open;
  } cases[] = {
      {"fractal file", [&] { RenderFractalFile(fractalFile); }},
      {"parameter set", [&] { RenderParameterEntry("Wide", parameterFile); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    int width = 0, height = 0, typedHeight = 0;
    bool keeps = false;
    // The open call blocks in a modal dialog, so the test has to act from inside that dialog's
    // event loop. The timer keeps firing until a render form is the active modal widget, then
    // stops so that it answers once.
    QTimer answer;
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, [&] {
      auto* form = qobject_cast<TRenderForm*>(QApplication::activeModalWidget());
      if (!form) return;
      answer.stop();
      width = form->ImageWidth();
      height = form->ImageHeight();
      keeps = form->findChild<QCheckBox*>(QStringLiteral("OriginalAspectCheck"))->isChecked();
      // Typed after the proposed size was recorded, to see that the height follows: 1000 * 48 / 64
      // = 750.
      form->findChild<QComboBox*>(QStringLiteral("WidthInput"))->setEditText(QStringLiteral("1000"));
      typedHeight = form->ImageHeight();
      // Ends the modal loop, letting the open call return without submitting a job.
      form->reject();
    });
    answer.start();
    c.open();
    // Also fails when no dialog was answered, as keeps starts out false.
    ASSERT_TRUE(keeps);
    // Without this, a size of 0 x 0 would satisfy the ratio check.
    ASSERT_GT(height, 0);
    // The proposed width is not fixed by the test, only its shape: a width of 640 would need a
    // height of 480, and a square would fail.
    EXPECT_EQ(std::lround(width * 48.0 / 64.0), height) << width << " x " << height;
    EXPECT_EQ(typedHeight, 750);
  }
}

}  // namespace
}  // namespace zv

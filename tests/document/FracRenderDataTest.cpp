// The render data files: directory entries written in any order, the resume scan over band and
// post-processed files, backups and their restore.
#include "document/FracRenderData.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace zv {
namespace {

class RenderData : public testing::Test {
protected:
  void SetUp() override {
    FFolder = testing::TempDir() + "zdr-" + std::to_string(::getpid()) + "/";
    std::filesystem::remove_all(FFolder);
    std::filesystem::create_directories(FFolder);
  }
  void TearDown() override { std::filesystem::remove_all(FFolder); }

  std::string Name(int32_t id, int32_t index) const { return RenderDataFileNameIndex(FFolder, id, index); }

  // A job of 3 bands of 10 rows over frames 2 .. 4.
  TRenderJobHeader Header(bool postProcessing = false) const {
    TRenderJobHeader h;
    h.RenderedWidth = 8;
    h.RenderedHeight = 30;
    h.RowsPerBand = 10;
    h.BandCount = 3;
    h.FirstFrame = 2;
    h.LastFrame = 4;
    h.NeedsPostProcessing = postProcessing;
    h.JobName = "Night";
    h.OutputPath = "/tmp/night.png";
    h.ParameterText = "Entry {\n}\n";
    h.SourceFileName = "night.zpr";
    return h;
  }

  void WriteHeader(int32_t id, const TRenderJobHeader& h) { SaveJobHeaderFile(Name(id, rfJobHeader), h); }

  // Writes the band entry of frame index entry: complete (kind 2) or interrupted; the band file carries
  // the settings of the job's header.
  void WriteBand(int32_t id, int32_t band, int32_t entry, int32_t kind, double elapsed = 1) {
    const std::string name = Name(id, rfBand + band);
    const bool exists = std::filesystem::exists(name);
    TRenderJobHeader header;
    LoadJobHeaderFile(Name(id, rfJobHeader), header);
    const TJobSettingsDigest digest = JobSettingsDigest(header);
    auto file = OpenDirectoryFile(name, BandDirectory, 3,
                                  exists ? TDirectoryMode::dmReadWrite : TDirectoryMode::dmCreate, entry, &digest);
    if (kind == bkComplete) {
      TBandImageSource source;
      source.Width = 8;
      source.Height = 10;
      source.MergedRow = [](int32_t, TFloatColor* pixels) {
        for (int i = 0; i < 8; ++i) pixels[i] = {0.25f, 0.5f, 0.75f, 1};
      };
      WriteCompleteBandEntry(*file, 0, elapsed, source);
    } else {
      WriteInterruptedBandEntry(*file, 1, kind == bkInterruptedAA, elapsed,
                                [](TStream& s) { s.WriteString(std::string(50, 's')); });
    }
  }

  std::string FFolder;
  // Settings of band files whose job header does not matter.
  const TJobSettingsDigest FDigest{1, 2, 3};
};

TEST_F(RenderData, FileNamesCarryIdAndIndexInUpperCaseHex) {
  EXPECT_EQ(RenderDataFileNameIndex("/s/", 0xab, rfJobHeader), "/s/00AB-FFFFF.zdr");
  EXPECT_EQ(RenderDataFileNameIndex("/s/", 0xFFFF, rfPostProcessed + 10), "/s/FFFF-C000A.zdr");
}

TEST_F(RenderData, JobHeaderRoundTrips) {
  TRenderJobHeader h = Header(true);
  h.MotionBlur = 0.5;
  h.Export.FQuality = 77;
  WriteHeader(3, h);
  EXPECT_EQ(std::filesystem::file_size(Name(3, rfJobHeader)),
            140u + 5 + 14 + 10 + 9 + 4 * 5 + 2 + 4);
  TRenderJobHeader r;
  LoadJobHeaderFile(Name(3, rfJobHeader), r);
  EXPECT_EQ(r.JobName, "Night");
  EXPECT_EQ(r.ParameterText, h.ParameterText);
  EXPECT_EQ(r.SourceFileName, "night.zpr");
  EXPECT_EQ(r.BandCount, 3);
  EXPECT_TRUE(r.NeedsPostProcessing);
  EXPECT_EQ(r.MotionBlur, 0.5);
  EXPECT_EQ(r.Export.FQuality, 77);
}

TEST_F(RenderData, LaterEntriesAppendAndLargerRewritesNeverOverlap) {
  const std::string name = Name(1, rfBand);
  {
    auto file = OpenDirectoryFile(name, BandDirectory, 3, TDirectoryMode::dmCreate, 0, &FDigest);
    EXPECT_EQ(file->GetPosition(), 12 + 24 + 16);
    file->WriteString("first-entry");
  }
  {
    auto file = OpenDirectoryFile(name, BandDirectory, 3, TDirectoryMode::dmReadWrite, 1);
    EXPECT_EQ(file->GetPosition(), 52 + 11);
    file->WriteString("second");
  }
  // Entry 0 is not the last one in the file: a rewrite goes to the end, entry 1 stays intact.
  {
    auto file = OpenDirectoryFile(name, BandDirectory, 3, TDirectoryMode::dmReadWrite, 0);
    EXPECT_EQ(file->GetPosition(), 52 + 11 + 6);
    file->WriteString("a much longer first entry");
  }
  auto reader = OpenDirectoryFile(name, BandDirectory, 3, TDirectoryMode::dmRead, 1);
  std::string text(6, '\0');
  reader->ReadBuffer(text.data(), 6);
  EXPECT_EQ(text, "second");
  EXPECT_THROW(OpenDirectoryFile(name, BandDirectory, 3, TDirectoryMode::dmRead, 2), ERenderError);
  try {
    OpenDirectoryFile(name, BandDirectory, 4, TDirectoryMode::dmRead, 1);
    FAIL();
  } catch (const ERenderError& e) {
    EXPECT_STREQ(e.what(), "Invalid directory header");
  }
}

TEST_F(RenderData, ResumeScanFindsTheFirstUnfinishedBand) {
  struct Case {
    const char* name;
    std::vector<std::vector<int32_t>> bands;  // per band file, the kinds of its entries in order
    int32_t point, band, frame;
  };
  const std::vector<Case> cases = {
      {"nothing written", {}, 1, 0, 2},
      {"first band of the first frame", {{2}}, 1, 1, 2},
      {"interrupted in the second band", {{2}, {0}}, 1, 1, 2},
      {"interrupted in its anti-aliasing pass", {{2}, {1}}, 1, 1, 2},
      {"first frame done", {{2}, {2}, {2}}, 1, 0, 3},
      {"second frame half way", {{2, 2}, {2, 2}, {2}}, 1, 2, 3},
      {"all frames done: only saving", {{2, 2, 2}, {2, 2, 2}, {2, 2, 2}}, 2, 0, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(FFolder);
    std::filesystem::create_directories(FFolder);
    WriteHeader(7, Header());
    for (size_t b = 0; b < c.bands.size(); ++b)
      for (size_t e = 0; e < c.bands[b].size(); ++e)
        WriteBand(7, static_cast<int32_t>(b), static_cast<int32_t>(e), c.bands[b][e]);
    const TRenderResumeState s = FindResumePoint(FFolder, 7);
    EXPECT_EQ(s.ResumePoint, c.point);
    EXPECT_EQ(s.Band, c.band);
    EXPECT_EQ(s.Frame, c.frame);
    EXPECT_FALSE(s.PostProcessing);
  }
}

// Bands carry the settings of the header they were calculated with: a header changed since starts the
// bands again, unless only what the image writers use changed.
TEST_F(RenderData, BandsOfOtherSettingsStartAgain) {
  struct Case {
    const char* name;
    void (*change)(TRenderJobHeader&);
    bool restarts;
  };
  const Case cases[] = {
      {"anti-aliasing depth", [](TRenderJobHeader& h) { h.AADepth = 2; }, true},
      {"anti-aliasing threshold", [](TRenderJobHeader& h) { h.AAThreshold = 0.5; }, true},
      {"magnification in the parameter text", [](TRenderJobHeader& h) { h.ParameterText = "Entry {\nmagn=2\n}\n"; },
       true},
      {"parameter set", [](TRenderJobHeader& h) { h.EntryIndex = 1; }, true},
      {"flags", [](TRenderJobHeader& h) { h.Flags = 128; }, true},
      {"transparency", [](TRenderJobHeader& h) { h.Export.FSaveTransparency = true; }, true},
      {"job name", [](TRenderJobHeader& h) { h.JobName = "Day"; }, false},
      {"output path", [](TRenderJobHeader& h) { h.OutputPath = "/tmp/day.png"; }, false},
      {"resolution", [](TRenderJobHeader& h) { h.Resolution = 72; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(FFolder);
    std::filesystem::create_directories(FFolder);
    WriteHeader(3, Header(true));
    // The first frame done, the second half way; band 1 is written again under the changed header, so
    // the bands before and behind it decide.
    WriteBand(3, 0, 0, bkComplete);
    WriteBand(3, 0, 1, bkComplete);
    WriteBand(3, 1, 0, bkComplete);
    WriteBand(3, 2, 0, bkComplete, 5);
    TRenderJobHeader changed = Header(true);
    c.change(changed);
    WriteHeader(3, changed);
    std::filesystem::remove(Name(3, rfBand + 1));
    WriteBand(3, 1, 0, bkComplete);
    const TRenderResumeState s = FindResumePoint(FFolder, 3);
    EXPECT_EQ(s.SettingsChanged, c.restarts);
    EXPECT_EQ(s.ResumePoint, 1);
    EXPECT_EQ(s.Band, c.restarts ? 0 : 1);
    EXPECT_EQ(s.Frame, c.restarts ? 2 : 3);
    EXPECT_EQ(s.Elapsed, c.restarts ? 0 : 5);
    EXPECT_FALSE(s.PostProcessing);
  }
}

// A band file without a settings digest (version 2, written before bands carried one, or a current file
// whose version field was set to 2) holds nothing that says what its pixels were calculated with: whatever
// the header says, that band is calculated again from the first frame, and neither the scan nor the engine
// reads or extends the file.
TEST_F(RenderData, BandFilesWithoutSettingsAreCalculatedAgain) {
  struct Case {
    const char* name;
    // Per band file: 'c' current, 'w' written as version 2, 'v' current with its version field set to 2;
    // each with a complete entry for every frame.
    std::string bands;
    bool settingsChanged;  // the header's anti-aliasing changed after the bands were written
  };
  const Case cases[] = {
      {"version 2 as written, same settings", "www", false},
      {"version 2 as written, settings changed since", "www", true},
      {"version field set to 2, settings changed since", "vvv", true},
      {"version field set to 2 behind a current band", "cvc", false},
      {"version 2 as written behind current bands", "ccw", false},
  };
  const TDirectoryKind unmarked{"ZVRB", 2, 2, 0};
  TBandImageSource source;
  source.Width = 8;
  source.Height = 10;
  source.MergedRow = [](int32_t, TFloatColor* pixels) {
    for (int i = 0; i < 8; ++i) pixels[i] = {1, 1, 1, 1};
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(FFolder);
    std::filesystem::create_directories(FFolder);
    TRenderJobHeader h = Header(true);
    WriteHeader(6, h);
    for (int32_t b = 0; b < 3; ++b)
      for (int32_t entry = 0; entry < 3; ++entry) {
        if (c.bands[b] != 'w') {
          WriteBand(6, b, entry, bkComplete);
          continue;
        }
        auto file = OpenDirectoryFile(Name(6, rfBand + b), unmarked, 3,
                                      entry == 0 ? TDirectoryMode::dmCreate : TDirectoryMode::dmReadWrite, entry);
        WriteCompleteBandEntry(*file, 0, 1, source);
      }
    for (int32_t b = 0; b < 3; ++b)
      if (c.bands[b] == 'v') {
        TFileStream file(Name(6, rfBand + b), fmOpenReadWrite);
        file.SetPosition(4);
        file.WriteInt32(2);
      }
    if (c.settingsChanged) {
      h.AADepth = 3;
      WriteHeader(6, h);
    }
    const int32_t unchecked = static_cast<int32_t>(c.bands.find_first_not_of('c'));
    const TRenderResumeState s = FindResumePoint(FFolder, 6);
    EXPECT_EQ(s.ResumePoint, 1);
    EXPECT_EQ(s.Band, unchecked);
    EXPECT_EQ(s.Frame, 2);
    EXPECT_FALSE(s.PostProcessing);
    for (const TDirectoryMode mode : {TDirectoryMode::dmRead, TDirectoryMode::dmReadWrite}) {
      try {
        OpenDirectoryFile(Name(6, rfBand + unchecked), BandDirectory, 3, mode, 1);
        ADD_FAILURE() << "the band file without settings was opened";
      } catch (const ERenderError& e) {
        EXPECT_STREQ(e.what(), "Invalid directory header");
      }
    }
  }
  // Band files of the current version always say what they were calculated with.
  EXPECT_THROW(OpenDirectoryFile(Name(7, rfBand), BandDirectory, 3, TDirectoryMode::dmCreate, 0), ERenderError);
}

TEST_F(RenderData, AnEntryCutShortIsNoResumePoint) {
  WriteHeader(2, Header());
  WriteBand(2, 0, 0, bkComplete);
  WriteBand(2, 1, 0, bkComplete);
  // The size field is written last: a crash before it leaves size 0.
  {
    TFileStream file(Name(2, rfBand + 1), fmOpenReadWrite);
    file.SetPosition(12 + 24 + 16);
    file.WriteInt32(0);
  }
  const TRenderResumeState s = FindResumePoint(FFolder, 2);
  EXPECT_EQ(s.Band, 1);
  EXPECT_EQ(s.Frame, 2);
}

TEST_F(RenderData, PostProcessingResumesAtTheSmallestItem) {
  WriteHeader(4, Header(true));
  for (int32_t b = 0; b < 3; ++b) WriteBand(4, b, 0, bkComplete, 9);
  for (int32_t b = 0; b < 3; ++b) {
    const int32_t items = b == 1 ? 1 : 2;
    for (int32_t i = 0; i < items; ++i) {
      const std::string name = Name(4, rfPostProcessed + b);
      auto file = OpenDirectoryFile(name, PostProcessedDirectory, 3,
                                    i == 0 ? TDirectoryMode::dmCreate : TDirectoryMode::dmReadWrite, i);
      file->WriteInt32(12 + 4);
      const double elapsed = 11 + i;
      file->WriteBuffer(&elapsed, 8);
      file->WriteInt32(0);
    }
  }
  TRenderResumeState s = FindResumePoint(FFolder, 4);
  EXPECT_TRUE(s.PostProcessing);
  EXPECT_EQ(s.ResumePoint, 1);
  EXPECT_EQ(s.Band, 2);
  EXPECT_EQ(s.Frame, 2);
  EXPECT_EQ(s.Item, 1);
  EXPECT_EQ(s.Elapsed, 12);
  DeletePostProcessedBands(FFolder, 4, 3);
  s = FindResumePoint(FFolder, 4);
  EXPECT_TRUE(s.PostProcessing);
  EXPECT_EQ(s.Item, 0);
  EXPECT_EQ(s.Elapsed, 9);
}

TEST_F(RenderData, OldHeaderVersionIsNotRestored) {
  WriteHeader(5, Header());
  {
    TFileStream file(Name(5, rfJobHeader), fmOpenReadWrite);
    file.SetPosition(4);
    file.WriteInt32(4);
  }
  EXPECT_THROW(FindResumePoint(FFolder, 5), ERenderError);
  EXPECT_THROW(FindResumePoint(FFolder, 6), ERenderError);
}

TEST_F(RenderData, BackupHoldsHeaderBandsAndLayerBandsAndRestoresUnderANewId) {
  WriteHeader(1, Header());
  for (int32_t b = 0; b < 3; ++b) WriteBand(1, b, 0, bkComplete);
  // Layer band files for two of the bands; post-processed and whole-layer files stay out.
  for (int32_t b : {0, 2}) OpenDirectoryFile(Name(1, rfLayerBand + b), LayerBandDirectory, 2, TDirectoryMode::dmCreate, 0);
  OpenDirectoryFile(Name(1, rfPostProcessed), PostProcessedDirectory, 2, TDirectoryMode::dmCreate, 0);
  OpenDirectoryFile(Name(1, rfWholeLayer), PostProcessedDirectory, 1, TDirectoryMode::dmCreate, 0);
  const std::string backup = FFolder + "job.zrj";
  WriteRenderBackup(FFolder, 1, backup);
  {
    TFileStream file(backup, fmOpenRead);
    file.SetPosition(8);
    EXPECT_EQ(file.ReadInt32(), 1 + 3 + 2);
  }
  EXPECT_EQ(FreeRenderJobId(FFolder, {0}), 2);
  RestoreRenderBackup(FFolder, 9, backup);
  for (int32_t index : {rfJobHeader, rfBand, rfBand + 1, rfBand + 2, rfLayerBand, rfLayerBand + 2})
    EXPECT_EQ(std::filesystem::file_size(Name(9, index)), std::filesystem::file_size(Name(1, index))) << index;
  EXPECT_FALSE(std::filesystem::exists(Name(9, rfPostProcessed)));
  EXPECT_EQ(FindResumePoint(FFolder, 9).Frame, 3);
  DeleteRenderDataFiles(FFolder, 1);
  EXPECT_FALSE(std::filesystem::exists(Name(1, rfJobHeader)));
  EXPECT_TRUE(std::filesystem::exists(Name(9, rfJobHeader)));
  EXPECT_TRUE(std::filesystem::exists(backup));
}

TEST_F(RenderData, DamagedBackupLeavesNoFiles) {
  WriteHeader(1, Header());
  const std::string backup = FFolder + "job.zrj";
  WriteRenderBackup(FFolder, 1, backup);
  std::filesystem::resize_file(backup, std::filesystem::file_size(backup) - 3);
  try {
    RestoreRenderBackup(FFolder, 8, backup);
    FAIL();
  } catch (const ERenderError& e) {
    EXPECT_STREQ(e.what(), "Could not read backup job");
  }
  EXPECT_FALSE(std::filesystem::exists(Name(8, rfJobHeader)));
}

// A damaged header, or one from a backup made elsewhere, must not size files, loops or buffers by
// what it claims: every field outside what a job can have is the reader's error.
TEST_F(RenderData, JobHeaderFieldsOutOfRangeAreRefused) {
  struct Case {
    const char* name;
    int32_t offset;
    bool isDouble;
    double value;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<Case> cases = {
      {"negative entry index", 8, false, -1},
      {"rendered width 0 with bands", 12, false, 0},
      {"rendered width above the largest side", 12, false, 100001},
      {"rows per band 0", 20, false, 0},
      {"rows per band above the height", 20, false, 31},
      {"bands that do not cover the height", 24, false, 4},
      {"negative band count", 24, false, -1},
      {"first frame 0", 28, false, 0},
      {"last frame before the first", 32, false, 1},
      {"last frame overflowing the frame counter", 32, false, 2147483647},
      {"post-processing flag 2", 36, false, 2},
      {"post-processing share NaN", 40, true, nan},
      {"post-processing share above 1", 40, true, 2},
      {"anti-aliasing depth 513100682", 48, false, 513100682},
      {"negative anti-aliasing depth", 48, false, -1},
      {"subdivision index 2", 52, false, 2},
      {"threshold NaN", 56, true, nan},
      {"threshold above 3", 56, true, 4},
      {"format index 7", 72, false, 7},
      {"format index -1", 72, false, -1},
      {"image height without a width", 76, false, 100},
      {"parameter-file flag 2", 80, false, 2},
      {"negative motion blur", 84, true, -0.5},
      {"infinite motion blur", 84, true, std::numeric_limits<double>::infinity()},
      {"flags above a byte", 92, false, 256},
      {"frame range from 0", 100, false, 0},
      {"frame range to 16777216", 104, false, 16777216},
      {"resolution 0", 108, true, 0},
      {"resolution NaN", 108, true, nan},
      {"portion without an image size", 132, false, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteHeader(3, Header());
    {
      TFileStream file(Name(3, rfJobHeader), fmOpenReadWrite);
      file.SetPosition(c.offset);
      if (c.isDouble)
        file.WriteBuffer(&c.value, 8);
      else
        file.WriteInt32(static_cast<int32_t>(c.value));
    }
    TRenderJobHeader r;
    try {
      LoadJobHeaderFile(Name(3, rfJobHeader), r);
      ADD_FAILURE() << "read";
    } catch (const ERenderError& e) {
      EXPECT_STREQ(e.what(), "Invalid job header file");
    }
  }
  // What a job can have still reads: a portion of a sized image, a fresh job without geometry.
  TRenderJobHeader h = Header();
  h.ImageWidth = 200;
  h.ImageHeight = 100;
  h.PortionLeft = 5, h.PortionTop = 3, h.PortionRight = 105, h.PortionBottom = 60;
  h.AADepth = 4;
  h.RangeFirst = 3, h.RangeLast = 1000000;
  WriteHeader(3, h);
  TRenderJobHeader r;
  EXPECT_NO_THROW(LoadJobHeaderFile(Name(3, rfJobHeader), r));
  EXPECT_EQ(r.PortionBottom, 60);
  WriteHeader(3, TRenderJobHeader());
  EXPECT_NO_THROW(LoadJobHeaderFile(Name(3, rfJobHeader), r));
  // Every format of the export table, the last one too, is a job's.
  for (int32_t format = 0; format < ExportFormatCount; ++format) {
    h.FormatIndex = format;
    WriteHeader(3, h);
    EXPECT_NO_THROW(LoadJobHeaderFile(Name(3, rfJobHeader), r)) << ExportFormat(format).Name;
    EXPECT_EQ(r.FormatIndex, format);
  }
}

// A backup is checked whole before any file of it is written: a header out of range, a band file
// the header has no band for, or a band file twice.
TEST_F(RenderData, BackupIsCheckedBeforeAnythingIsWritten) {
  WriteHeader(1, Header());
  for (int32_t b = 0; b < 3; ++b) WriteBand(1, b, 0, bkComplete);
  const std::string backup = FFolder + "job.zrj";
  WriteRenderBackup(FFolder, 1, backup);
  // Records: the job header's bytes start at 24; the band records follow it.
  const int64_t headerSize = static_cast<int64_t>(std::filesystem::file_size(Name(1, rfJobHeader)));
  const int64_t band0 = 24 + headerSize;
  const int64_t band1 = band0 + 12 + static_cast<int64_t>(std::filesystem::file_size(Name(1, rfBand)));
  struct Case {
    const char* name;
    int64_t offset;
    int32_t value;
  };
  const std::vector<Case> cases = {
      {"last frame 16777216", 24 + 32, 16777216},
      {"anti-aliasing depth 513100682", 24 + 48, 513100682},
      {"a band the job does not have", band0, rfBand + 3},
      {"a band twice", band1, rfBand},
      {"a whole-layer file", band0, rfWholeLayer},
      {"no job header first", 12, rfBand + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string damaged = FFolder + "damaged.zrj";
    std::filesystem::copy_file(backup, damaged, std::filesystem::copy_options::overwrite_existing);
    {
      TFileStream file(damaged, fmOpenReadWrite);
      file.SetPosition(c.offset);
      file.WriteInt32(c.value);
    }
    try {
      RestoreRenderBackup(FFolder, 8, damaged);
      ADD_FAILURE() << "restored";
    } catch (const ERenderError& e) {
      EXPECT_STREQ(e.what(), "Could not read backup job");
    }
    for (int32_t index : {rfJobHeader, rfBand, rfBand + 1, rfBand + 2})
      EXPECT_FALSE(std::filesystem::exists(Name(8, index))) << index;
  }
  RestoreRenderBackup(FFolder, 8, backup);
  EXPECT_EQ(FindResumePoint(FFolder, 8).Frame, 3);
}

// The dither counts columns and rows in the whole image: a part of the image written as a band of
// its own gives the bytes the whole image has there.
TEST_F(RenderData, DitherOfAPortionMatchesTheWholeImage) {
  const auto write = [&](int32_t index, int32_t left, int32_t top, int32_t width, int32_t height) {
    TBandImageSource source;
    source.Width = width;
    source.Height = height;
    source.Left = left;
    source.Top = top;
    source.MergedRow = [=](int32_t row, TFloatColor* pixels) {
      for (int32_t x = 0; x < width; ++x) {
        // Levels between two bytes, so that the threshold decides.
        const float v = static_cast<float>(16 * (40 + left + x + top + row) + 7) / 4080;
        pixels[x] = {v, v, v, 1};
      }
    };
    {
      auto file = OpenDirectoryFile(Name(index, rfBand), BandDirectory, 1, TDirectoryMode::dmCreate, 0, &FDigest);
      WriteCompleteBandEntry(*file, 0, 1, source);
    }
    auto file = OpenDirectoryFile(Name(index, rfBand), BandDirectory, 1, TDirectoryMode::dmRead, 0);
    return ReadBandImage(*file, file->GetPosition(), -1, width, height, 3);
  };
  const std::vector<uint8_t> whole = write(1, 0, 0, 12, 9);
  const std::vector<uint8_t> part = write(2, 5, 3, 6, 5);
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 6; ++x)
      EXPECT_EQ(part[static_cast<size_t>((y * 6 + x) * 3)], whole[static_cast<size_t>(((y + 3) * 12 + x + 5) * 3)])
          << x << "," << y;
}

// The last sample rows a band keeps for the next one: given back bit for bit behind the images, the
// images still read as before, an entry without them says so, and damage is the reader's error.
TEST_F(RenderData, BandEntryKeepsTheLastSampleRows) {
  const int32_t rowBytes = 9 * 16;
  std::vector<std::vector<uint8_t>> rows(3);
  rows[0].assign(rowBytes, 0x7F);
  rows[2].resize(rowBytes);
  for (int32_t i = 0; i < rowBytes; ++i) rows[2][static_cast<size_t>(i)] = static_cast<uint8_t>(i * 7);
  TBandImageSource source;
  source.Width = 8;
  source.Height = 10;
  source.LayerCount = 1;
  source.MergedRow = [](int32_t, TFloatColor* pixels) {
    for (int i = 0; i < 8; ++i) pixels[i] = {1, 1, 1, 1};
  };
  source.LayerRow = [](int32_t, int32_t, TFloatColor* pixels) {
    for (int i = 0; i < 8; ++i) pixels[i] = {0, 0, 0, 1};
  };
  for (const bool kept : {true, false}) {
    SCOPED_TRACE(kept);
    const std::string name = Name(1, rfBand);
    source.SampleRows = kept ? &rows : nullptr;
    {
      auto file = OpenDirectoryFile(name, BandDirectory, 3, TDirectoryMode::dmCreate, 0, &FDigest);
      WriteCompleteBandEntry(*file, 0, 1, source);
    }
    auto file = OpenDirectoryFile(name, BandDirectory, 3, TDirectoryMode::dmRead, 0);
    const int64_t start = file->GetPosition();
    EXPECT_EQ(ReadBandImage(*file, start, -1, 8, 10, 3), std::vector<uint8_t>(8 * 10 * 3, 255));
    const std::vector<uint8_t> layer = ReadBandImage(*file, start, 0, 8, 10, 4);
    EXPECT_EQ(layer[0], 0);
    EXPECT_EQ(layer[3], 255);
    std::vector<std::vector<uint8_t>> got;
    EXPECT_EQ(ReadBandSampleRows(*file, start, 1, 3, rowBytes, got), kept);
    if (kept) {
      EXPECT_EQ(got, rows);
      // Rows of another width or another item count do not belong to this document.
      EXPECT_THROW(ReadBandSampleRows(*file, start, 1, 3, rowBytes + 16, got), ERenderError);
      EXPECT_THROW(ReadBandSampleRows(*file, start, 1, 2, rowBytes, got), ERenderError);
    }
  }
  // A flagged row cut off by the entry's end.
  {
    auto file = OpenDirectoryFile(Name(2, rfBand), BandDirectory, 3, TDirectoryMode::dmCreate, 0, &FDigest);
    const int64_t start = file->GetPosition();
    source.SampleRows = &rows;
    WriteCompleteBandEntry(*file, 0, 1, source);
    const int64_t end = file->GetPosition();
    file->SetPosition(start);
    file->WriteInt32(static_cast<int32_t>(end - start - 10));
  }
  auto file = OpenDirectoryFile(Name(2, rfBand), BandDirectory, 3, TDirectoryMode::dmRead, 0);
  std::vector<std::vector<uint8_t>> got;
  EXPECT_THROW(ReadBandSampleRows(*file, file->GetPosition(), 1, 3, rowBytes, got), ERenderError);
}

}  // namespace
}  // namespace zv

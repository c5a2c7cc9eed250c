// A render job of several parameter sets, interrupted at many moments, some of them while it loads
// an entry and swaps its document, resumes each time and ends with every image.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "document/FracRender.h"
#include "tests/support/FormulaFolderHooks.h"

namespace zv {
namespace {

using enum TExportFileFormat;

void WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary);
  file << text;
}

std::string Entry(const std::string& title, const std::string& center) {
  return title + " {\r\nfractal:\r\n  title=\"" + title +
         "\" width=24 height=16 layers=1\r\nlayer:\r\n  caption=\"Only\" opacity=100\r\nmapping:\r\n  center=" +
         center + " magn=1\r\nformula:\r\n  filename=\"Builtin.zfm\" entry=\"Mandelbrot\" maxiter=60\r\n}\r\n";
}

TEST(RenderJob, InterruptedAtManyMomentsItResumesAndWritesEveryImage) {
  const std::filesystem::path folder = testing::TempDir() + "zrj-" + std::to_string(::getpid());
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder / "sys");
  std::filesystem::create_directories(folder / "out");
  WriteFile(folder / "Builtin.zfm", "Mandelbrot {\r\nBUILTIN:\r\n  TYPE=1\r\n}\r\n");
  const char* titles[] = {"First", "Second", "Third", "Fourth", "Fifth"};
  std::string parameters;
  for (int i = 0; i < 5; ++i) parameters += Entry(titles[i], "-0." + std::to_string(5 + i) + "/0");
  WriteFile(folder / "set.par", parameters);
  test::FormulaFolderHooks hooks(folder.string());

  const std::string system = (folder / "sys").string() + "/";
  TRenderJob job(system, FreeRenderJobId(system, {}));
  TRenderJobHeader& d = job.Definition;
  d.Flags = jfWriteLog;
  d.ImageWidth = d.ImageHeight = 0;
  d.FormatIndex = ExportFormatIndex(efPNG);
  d.ParameterText = parameters;
  d.SourceFileName = (folder / "set.par").string();
  d.JobName = "set";
  d.OutputPath = (folder / "out").string();
  d.ParameterFileJob = true;
  d.Export.FQuality = 90;
  job.Submit();

  // Moments from at once to a few milliseconds in: the worker is loading an entry, calculating, or saving.
  for (int round = 0; round < 60 && job.GetState() != rsFinished; ++round) {
    job.Start();
    std::this_thread::sleep_for(std::chrono::microseconds(round * 97 % 4000));
    job.Interrupt();
  }
  job.Start();
  job.WaitForEnd();
  ASSERT_EQ(job.GetState(), rsFinished);
  for (const char* title : titles)
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "out" / (std::string(title) + ".png"))) << title;
  std::filesystem::remove_all(folder);
}

// A job of one parameter set in its own folder, with the built-in formula file.
struct TJobFolder {
  std::filesystem::path Folder = testing::TempDir() + "zrj1-" + std::to_string(::getpid());
  std::string System;
  std::unique_ptr<test::FormulaFolderHooks> Hooks;
  std::unique_ptr<TRenderJob> Job;

  TJobFolder() {
    std::filesystem::remove_all(Folder);
    std::filesystem::create_directories(Folder / "sys");
    std::filesystem::create_directories(Folder / "out");
    WriteFile(Folder / "Builtin.zfm", "Mandelbrot {\r\nBUILTIN:\r\n  TYPE=1\r\n}\r\n");
    Hooks = std::make_unique<test::FormulaFolderHooks>(Folder.string());
    System = (Folder / "sys").string() + "/";
    Job = std::make_unique<TRenderJob>(System, FreeRenderJobId(System, {}));
    TRenderJobHeader& d = Job->Definition;
    d.Flags = jfWriteLog;
    d.FormatIndex = ExportFormatIndex(efPNG);
    d.ParameterText = Entry("Only", "-0.5/0");
    d.SourceFileName = (Folder / "one.par").string();
    d.JobName = "one";
    d.OutputPath = (Folder / "out").string();
    d.ParameterFileJob = true;
  }
  ~TJobFolder() {
    Job.reset();
    std::filesystem::remove_all(Folder);
  }
  std::string LastLogLine() const {
    std::ifstream log(Job->GetLogFileName(), std::ios::binary);
    std::string line, last;
    while (std::getline(log, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) last = line;
    }
    return last;
  }
};

TEST(RenderJob, ProgressWhileLoadingIsTheLoadPercent) {
  TJobFolder f;
  std::vector<int32_t> seen;
  f.Job->OnLoadProgress = [&](int32_t percent) {
    if (f.Job->GetState() == rsLoading) seen.push_back(f.Job->GetProgress() - percent);
  };
  f.Job->Submit();
  f.Job->Start();
  f.Job->WaitForEnd();
  ASSERT_EQ(f.Job->GetState(), rsFinished);
  ASSERT_FALSE(seen.empty());
  // The job shows what the reader reports, up to its 100 at the end of the load.
  EXPECT_EQ(seen, std::vector<int32_t>(seen.size(), 0));
  EXPECT_FALSE(f.Job->EndedWithError());
}

TEST(RenderJob, AnErrorThatEndsTheJobNamesItsStepAndMessage) {
  TJobFolder f;
  // A resume whose header went after the job was restored: the resume scan fails.
  TRenderJobHeader& d = f.Job->Definition;
  d.RenderedWidth = 24, d.RenderedHeight = 16, d.RowsPerBand = 16, d.BandCount = 1;
  f.Job->Submit();
  ASSERT_TRUE(f.Job->RestoreFromDisk());
  ASSERT_EQ(f.Job->GetResumePoint(), 1);
  std::filesystem::remove(RenderDataFileNameIndex(f.System, f.Job->GetJobId(), rfJobHeader));
  f.Job->Start();
  f.Job->WaitForEnd();
  EXPECT_EQ(f.Job->GetState(), rsFinished);
  EXPECT_TRUE(f.Job->EndedWithError());
  const std::string last = f.LastLogLine();
  const std::string expected = "Error loading one (Job header file not found).";
  ASSERT_GE(last.size(), expected.size()) << last;
  EXPECT_EQ(last.substr(last.size() - expected.size()), expected) << last;
}

// A header damaged within each field's range: frames the parameter set (a still) does not have, or kinds
// of range that contradict each other. Fresh and resumed, the job ends with an error and writes nothing.
TEST(RenderJob, FramesThatDisagreeWithTheParameterSetEndTheJob) {
  struct TCase {
    const char* what;
    int32_t flags, first, last;
  };
  const TCase cases[] = {
      {"range past the last frame", 0, 1, 100000},
      {"range starting past the last frame", 0, 2, 2},
      {"current frame with a range", jfCurrentFrame, 1, 3},
      {"current frame and all frames", jfCurrentFrame | jfAllFrames, 1, 1},
  };
  for (const TCase& c : cases) {
    for (const bool resumed : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (resumed ? ", resumed" : ""));
      TJobFolder f;
      TRenderJobHeader& d = f.Job->Definition;
      if (resumed) {
        f.Job->Submit();
        // As if the disk had changed the stored header of a job that was under way.
        const std::string header = RenderDataFileNameIndex(f.System, f.Job->GetJobId(), rfJobHeader);
        TRenderJobHeader stored;
        LoadJobHeaderFile(header, stored);
        stored.RenderedWidth = 24, stored.RenderedHeight = 16, stored.RowsPerBand = 16, stored.BandCount = 1;
        stored.Flags |= c.flags, stored.RangeFirst = c.first, stored.RangeLast = c.last;
        SaveJobHeaderFile(header, stored);
        ASSERT_TRUE(f.Job->RestoreFromDisk());
      } else {
        d.Flags |= c.flags, d.RangeFirst = c.first, d.RangeLast = c.last;
        f.Job->Submit();
      }
      f.Job->Start();
      f.Job->WaitForEnd();
      EXPECT_EQ(f.Job->GetState(), rsFinished);
      EXPECT_TRUE(f.Job->EndedWithError());
      EXPECT_NE(f.LastLogLine().find("(Invalid job header file)."), std::string::npos) << f.LastLogLine();
      // The log alone: no image.
      for (const auto& item : std::filesystem::directory_iterator(f.Folder / "out"))
        EXPECT_EQ(item.path().string(), f.Job->GetLogFileName());
    }
  }
}

// A 48 x 32 view of points inside the set, so that each takes its whole iteration count: a pass of a while.
std::string SlowEntry(int maxIter) {
  return "Slow {\r\nfractal:\r\n  title=\"Slow\" width=48 height=32 layers=1\r\nlayer:\r\n  caption=\"Only\" "
         "opacity=100\r\nmapping:\r\n  center=-0.1/0 magn=8\r\nformula:\r\n  filename=\"Builtin.zfm\" "
         "entry=\"Mandelbrot\" maxiter=" + std::to_string(maxIter) + " percheck=0\r\n}\r\n";
}

// A pause inside a layer's pass: the window shows the share calculated so far, not the band as done.
TEST(RenderJob, PausedInsideAPassItsProgressIsWhatWasCalculated) {
  TJobFolder f;
  TRenderJobHeader& d = f.Job->Definition;
  d.ParameterText = SlowEntry(400000);
  f.Job->Submit();
  f.Job->Start();
  int64_t before = 0;
  while ((before = f.Job->GetWorkDone()) == 0 && f.Job->GetState() != rsFinished)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  f.Job->Interrupt();
  const int64_t after = f.Job->GetWorkDone(), total = f.Job->GetWorkTotal();
  ASSERT_NE(f.Job->GetState(), rsFinished);
  f.Job->Start();
  f.Job->WaitForEnd();
  std::ifstream log(f.Job->GetLogFileName(), std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  // Only a pass that the pause cut short is resumed inside its band; one that had ended is all done.
  if (text.find("Resuming band 1 at layer 1.") == std::string::npos) GTEST_SKIP() << "the pass ended before the pause";
  EXPECT_GE(after, before);
  EXPECT_LT(after, total) << "paused at " << 100.0 * static_cast<double>(before) / static_cast<double>(total) << "%";
  EXPECT_EQ(f.Job->GetState(), rsFinished);
}

// A job restored from its files (a backup, or the queue at the next start) shows the bands its files
// hold and the time they took, not nothing.
TEST(RenderJob, ARestoredJobShowsTheWorkItsFilesHold) {
  TJobFolder f;
  TRenderJobHeader& d = f.Job->Definition;
  d.ParameterText = SlowEntry(100000);
  // Bands of 8 rows: four of them.
  f.Job->BandSamples = 49 * 8;
  std::atomic<bool> saved{false};
  f.Job->OnBandSaved = [&saved](int32_t) { saved = true; };
  f.Job->Submit();
  f.Job->Start();
  while (!saved && f.Job->GetState() != rsFinished) std::this_thread::sleep_for(std::chrono::microseconds(200));
  f.Job->Interrupt();
  if (f.Job->GetState() == rsFinished) GTEST_SKIP() << "the job ended before the pause";
  const int64_t paused = f.Job->GetWorkDone(), total = f.Job->GetWorkTotal();
  const double elapsed = f.Job->GetElapsedDays();
  ASSERT_GT(paused, 0);

  TRenderJob restored(f.System, f.Job->GetJobId());
  ASSERT_TRUE(restored.RestoreFromDisk());
  ASSERT_EQ(restored.GetResumePoint(), 1);
  EXPECT_EQ(restored.GetWorkTotal(), total);
  EXPECT_GT(restored.GetWorkDone(), 0);
  EXPECT_LE(restored.GetWorkDone(), paused);
  EXPECT_GT(restored.GetProgress(), 0);
  // The time of the bands saved: up to the last band that was saved.
  EXPECT_GT(restored.GetElapsedDays(), 0);
  EXPECT_LE(restored.GetElapsedDays(), elapsed);
}

// Files whose header a cut clean-up removed first belong to no job: a restore of the id removes them.
TEST(RenderJob, RestoringAnIdWithoutHeaderRemovesItsLeftovers) {
  TJobFolder f;
  const int32_t id = f.Job->GetJobId();
  WriteFile(RenderDataFileNameIndex(f.System, id, rfBand), "band");
  WriteFile(RenderDataFileNameIndex(f.System, id, rfLayerBand + 1), "layer");
  EXPECT_FALSE(f.Job->RestoreFromDisk());
  EXPECT_TRUE(std::filesystem::is_empty(f.System));
}

}  // namespace
}  // namespace zv

// A render job of several parameter sets, interrupted at many moments, some of them while it loads
// an entry and swaps its document, resumes each time and ends with every image.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "document/FracRender.h"
#include "tests/support/FormulaFolderHooks.h"

namespace zv {
namespace {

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
  d.FormatIndex = efPNG;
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

}  // namespace
}  // namespace zv

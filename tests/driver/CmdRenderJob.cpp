// render-job FILE OUTDIR --system DIR [--size W H] [--flags N] [--layers] [--aa N [--aa-threshold T] [--aa-3x3]] [--frames A B] [--blur AMOUNT] [--format F]
//   [--pause-after-band N | --kill-after-band N | --kill-in-aa N] [--formulas DIR]: renders every
//   parameter set of FILE into OUTDIR (named by title) through a render job whose data files live in DIR,
//   and prints the job's log. --pause-after-band pauses the job once N bands are written, prints
//   "progress PERCENT" and starts it again; --pause-in-band and --pause-in-aa do the same some way into the
//   first pass or the anti-aliasing pass of band N; --kill-after-band kills the process once N bands are written, --kill-in-aa during the
//   first anti-aliasing pass of band N, --kill-after-layer-bands between the layer bands and the band
//   entry of the Nth band, --kill-in-post when the Nth item's post-processing begins, so that --resume
//   can continue it. --post-progress prints "post-item ITEM PERCENT" as each item's post-processing
//   begins. --single makes a single-fractal job whose output file is OUTDIR (a file name); an
//   image that job flag 2 opens is printed "open FILE".
// render-job --resume DIR ID [--formulas DIR]: resumes job ID from its data files and prints its log.
// Both print "job ID" first, and exit 1 when the job ended with an error. --portion L T R B renders
// that part of the image; --kill-in-save kills the process when the image is written, before it
// replaces its target. --band-samples N gives bands of N / width rows (small ones for tests).
// --server HOST:PORT [--password P] lends the job's strips to that render server as the program's
// connections do, and prints "strips N" (the strips the servers delivered) before the log; --server
// may be given more than once, each server with a connection of its own (one password for all).
// --work prints "work POINTS ITERATIONS" (the points the process calculated) before the log.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "document/FracRender.h"
#include "foundation/GenClasses.h"
#include "tests/driver/Driver.h"
#include "tests/driver/DriverLayer.h"
#include "tests/driver/DriverNetwork.h"

namespace zv::driver {
namespace {

std::string Folder(std::string path) {
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

void PrintLog(const TRenderJob& job) {
  std::ifstream log(job.GetLogFileName(), std::ios::binary);
  std::stringstream text;
  text << log.rdbuf();
  std::string all = text.str();
  std::string out;
  for (char c : all)
    if (c != '\r') out += c;
  std::fputs(out.c_str(), stdout);
}

// --kill-in-save: the output folder, whose temporary files the kill waits for (the job header's are
// written through the same safe stream).
std::string KillInSaveFolder;

// Waits until the pass that began when the job had done begun of its work has calculated some of
// its own, or the job ended. The count may first fall, as the pass's layer starts its statistics
// again: the pass is under way once the count rises above the lowest seen.
void WaitIntoThePass(TRenderJob& job, int64_t begun) {
  for (int64_t lowest = begun;; std::this_thread::sleep_for(std::chrono::microseconds(200))) {
    const int64_t done = job.GetWorkDone();
    if (done > lowest || job.GetState() == rsFinished) return;
    lowest = std::min(lowest, done);
  }
}

void KillBeforeReplace(const std::string& tempName) {
  if (!KillInSaveFolder.empty() && tempName.rfind(KillInSaveFolder, 0) == 0) ::kill(::getpid(), SIGKILL);
}

// Job flag 2: what would open, printed.
class TPrintingOpener final : public IRenderResultOpener {
public:
  void OpenResult(const std::string& fileName) override { std::printf("open %s\n", fileName.c_str()); }
};

int Run(const Arguments& arguments) {
  TPrintingOpener opener;
  TScopedHook<IRenderResultOpener> opening(InstallRenderResultOpener, opener);
  TLayerOptions options;
  Arguments args = ParseLayerOptions(arguments, options);
  const bool work = TakeWorkOption(args);
  const auto hooks = ApplyLayerOptions(options);
  if (args.size() == 3 && args[0] == "--resume") {
    TRenderJob job(Folder(args[1]), ParseLayerNumber(args[2], 0, 0xFFFF));
    if (!job.RestoreFromDisk()) throw ERenderError("Could not restore the job");
    std::printf("job %d\n", job.GetJobId());
    job.Start();
    job.WaitForEnd();
    PrintLog(job);
    return job.EndedWithError() ? 1 : 0;
  }
  if (args.size() < 2) throw UsageError{};
  std::string system;
  TRenderJobHeader d;
  d.Flags = jfWriteLog;
  d.ImageWidth = d.ImageHeight = 0;
  d.FormatIndex = ExportFormatIndex(TExportFileFormat::efPNG);
  bool single = false;
  int32_t bandSamples = RenderBandSamples;
  bool postProgress = false;
  std::vector<std::string> servers;
  std::string password;
  int32_t pauseAfter = 0, killAfter = 0, killInAA = 0, killBetween = 0, killInPost = 0, pauseInBand = 0, pauseInAA = 0;
  for (size_t i = 2; i < args.size(); ++i) {
    const std::string& option = args[i];
    const auto next = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw UsageError{option + " needs a value"};
      return args[++i];
    };
    if (option == "--system") {
      system = Folder(next());
    } else if (option == "--size") {
      d.ImageWidth = ParseLayerNumber(next(), 1, MaxDocumentSide);
      d.ImageHeight = ParseLayerNumber(next(), 1, MaxDocumentSide);
    } else if (option == "--portion") {
      d.PortionLeft = ParseLayerNumber(next(), 0, MaxDocumentSide);
      d.PortionTop = ParseLayerNumber(next(), 0, MaxDocumentSide);
      d.PortionRight = ParseLayerNumber(next(), 0, MaxDocumentSide);
      d.PortionBottom = ParseLayerNumber(next(), 0, MaxDocumentSide);
    } else if (option == "--server") {
      servers.push_back(next());
    } else if (option == "--password") {
      password = next();
    } else if (option == "--band-samples") {
      bandSamples = ParseLayerNumber(next(), 1, RenderBandSamples);
    } else if (option == "--single") {
      single = true;
    } else if (option == "--layers") {
      d.Export.FSaveLayers = true;
    } else if (option == "--flags") {
      d.Flags |= ParseLayerNumber(next(), 0, 255);
    } else if (option == "--aa") {
      d.AADepth = ParseLayerNumber(next(), 0, 4);
    } else if (option == "--aa-threshold") {
      d.AAThreshold = std::stod(next());
      if (!(d.AAThreshold >= 0 && d.AAThreshold <= 3)) throw UsageError{"--aa-threshold lies in 0..3"};
    } else if (option == "--aa-3x3") {
      d.AASubdivision = 1;
    } else if (option == "--frames") {
      d.RangeFirst = ParseLayerNumber(next(), 1, 1 << 20);
      d.RangeLast = ParseLayerNumber(next(), d.RangeFirst, 1 << 20);
    } else if (option == "--blur") {
      d.MotionBlur = std::stod(next());
    } else if (option == "--format") {
      d.FormatIndex = ExportFormatOfFileName("x." + next());
      if (d.FormatIndex < 0) throw UsageError{"unknown format"};
    } else if (option == "--pause-after-band") {
      pauseAfter = ParseLayerNumber(next(), 1, 1 << 20);
    } else if (option == "--pause-in-band") {
      pauseInBand = ParseLayerNumber(next(), 1, 1 << 20);
    } else if (option == "--pause-in-aa") {
      pauseInAA = ParseLayerNumber(next(), 1, 1 << 20);
    } else if (option == "--kill-after-band") {
      killAfter = ParseLayerNumber(next(), 1, 1 << 20);
    } else if (option == "--kill-after-layer-bands") {
      killBetween = ParseLayerNumber(next(), 1, 1 << 20);
    } else if (option == "--post-progress") {
      postProgress = true;
    } else if (option == "--kill-in-post") {
      killInPost = ParseLayerNumber(next(), 1, 1 << 20);
    } else if (option == "--kill-in-save") {
      KillInSaveFolder = Folder(args[1]);
      TSafeFileStream::BeforeReplace = KillBeforeReplace;
    } else if (option == "--kill-in-aa") {
      killInAA = ParseLayerNumber(next(), 1, 1 << 20);
    } else {
      throw UsageError{"unknown option " + option};
    }
  }
  if (system.empty()) throw UsageError{"--system is required"};
  std::ifstream input(args[0], std::ios::binary);
  if (!input) throw ERenderError("Cannot read " + args[0]);
  std::stringstream text;
  text << input.rdbuf();
  d.ParameterText = text.str();
  d.SourceFileName = args[0];
  d.JobName = std::filesystem::path(args[0]).stem().string();
  d.OutputPath = args[1];
  d.ParameterFileJob = !single;
  d.Export.FQuality = 90;
  d.Export.AdjustToFormat(d.FormatIndex);  // a format without layers drops --layers
  TRenderJob job(system, FreeRenderJobId(system, {}));
  // After the job, so that the connections end before the job goes on every path.
  std::vector<std::unique_ptr<TDriverServerClient>> connections;
  for (const std::string& server : servers) connections.push_back(std::make_unique<TDriverServerClient>(server, password));
  job.BandSamples = bandSamples;
  job.Definition = d;
  job.Submit();
  std::printf("job %d\n", job.GetJobId());
  std::fflush(stdout);
  std::mutex lock;
  std::condition_variable paused;
  int32_t saved = 0;
  job.OnBandSaved = [&](int32_t) {
    std::lock_guard guard(lock);
    ++saved;
    if (killAfter > 0 && saved == killAfter) ::kill(::getpid(), SIGKILL);
    paused.notify_all();
  };
  int32_t layerBands = 0;
  job.OnLayerBandsSaved = [&](int32_t) {
    if (killBetween > 0 && ++layerBands == killBetween) ::kill(::getpid(), SIGKILL);
  };
  int32_t postItems = 0;
  job.OnPostProcessItem = [&](int32_t item) {
    if (postProgress) {
      std::printf("post-item %d %d\n", item, job.GetProgress());
      std::fflush(stdout);
    }
    if (killInPost > 0 && ++postItems == killInPost) ::kill(::getpid(), SIGKILL);
  };
  std::thread killer;  // ends the process, so it is joined only to keep the job alive for it
  bool passBegun = false;
  job.OnPassStarted = [&](int32_t band, bool second) {
    if (band + 1 == (second ? pauseInAA : pauseInBand)) {
      std::lock_guard guard(lock);
      passBegun = true;
      paused.notify_all();
    }
    if (second && killInAA > 0 && band + 1 == killInAA && !killer.joinable()) {
      // Some way into the pass, not at its start; a fixed wait outlasted the band on a quick machine.
      killer = std::thread([&job, begun = job.GetWorkDone()] {
        WaitIntoThePass(job, begun);
        ::kill(::getpid(), SIGKILL);
      });
    }
  };
  job.Start();
  if (pauseAfter > 0 || pauseInBand > 0 || pauseInAA > 0) {
    {
      std::unique_lock guard(lock);
      // The job may end first; its end notifies nobody, so the wait looks again now and then.
      while (!(saved >= pauseAfter && (passBegun || pauseAfter > 0)) && job.GetState() != rsFinished)
        paused.wait_for(guard, std::chrono::milliseconds(20));
    }
    // Some way into the pass, not at its start: once it has calculated more. A fixed wait outlasted
    // the whole pass on a quick machine, and the pause fell into the next one.
    if (passBegun) WaitIntoThePass(job, job.GetWorkDone());
    job.Interrupt();
    std::printf("progress %d\n", job.GetProgress());
    job.Start();
  }
  job.WaitForEnd();
  if (killer.joinable()) killer.join();
  if (!connections.empty()) {
    int32_t strips = 0;
    for (const auto& connection : connections) {
      connection->End();
      strips += connection->Client().StripsDone();
    }
    std::printf("strips %d\n", strips);
  }
  if (work) PrintCalculatedWork();
  PrintLog(job);
  return job.EndedWithError() ? 1 : 0;
}

const Registration registration("render-job",
                                "render-job FILE OUTDIR --system DIR [--single] [--size W H] [--portion L T R B] [--flags N] [--layers] [--aa N [--aa-threshold T] [--aa-3x3]] [--frames A B] "
                                "[--blur AMOUNT] [--format F] [--band-samples N] [--server HOST:PORT [--password P]] [--post-progress] [--pause-after-band N | --pause-in-band N | --pause-in-aa N | --kill-after-band N | "
                                "--kill-in-aa N | --kill-after-layer-bands N | --kill-in-post N | --kill-in-save] [--formulas DIR] [--work] | render-job --resume DIR ID [--formulas DIR]",
                                Run);

}  // namespace
}  // namespace zv::driver

// render-queue SYSTEMDIR [--formulas DIR]: a render queue over the user's settings, driven by one
// command a line on standard input; the queue restores the saved jobs when it starts. Commands:
//   submit FILE OUTDIR W H   queue a job rendering every parameter set of FILE; prints "submitted ID"
//   list                     "job INDEX ID STATE" per job, then "end"
//   status I                 "status I HELD ERROR": whether job I waits for the user (0 or 1), and the
//                            error line its last run ended with (empty when none)
//   wait                     until no job runs
//   start I | pause I | delete I | move A B | backup I FILE | restore FILE
//   attempts                 "attempts N": the crash guard's count read at start-up
//   kill                     the process dies at once (SIGKILL)
// Finish sounds print "sound FILE".
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "document/FracRenderManager.h"
#include "framework/GenSetup.h"
#include "tests/driver/Driver.h"
#include "tests/driver/DriverLayer.h"

namespace zv::driver {
namespace {

int Run(const Arguments& arguments) {
  TLayerOptions options;
  const Arguments args = ParseLayerOptions(arguments, options);
  if (args.size() != 1) throw UsageError{};
  const auto hooks = ApplyLayerOptions(options);
  std::string system = args[0];
  if (system.back() != '/') system += '/';
  TConfigManager config;
  config.LoadAll();
  TRenderManager manager(system, config);
  manager.OnPlaySound = [](const std::string& file) { std::printf("sound %s\n", file.c_str()); };
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    try {
      if (command == "submit") {
        std::string file, out;
        int32_t width = 0, height = 0;
        words >> file >> out >> width >> height;
        std::ifstream input(file, std::ios::binary);
        std::stringstream text;
        text << input.rdbuf();
        auto job = std::make_unique<TRenderJob>(system, 0);
        TRenderJobHeader& d = job->Definition;
        d.Flags = jfWriteLog;
        d.ParameterText = text.str();
        d.SourceFileName = file;
        d.JobName = std::filesystem::path(file).stem().string();
        d.OutputPath = out;
        d.ParameterFileJob = true;
        d.FormatIndex = ExportFormatIndex(TExportFileFormat::efPNG);
        d.ImageWidth = width;
        d.ImageHeight = height;
        TRenderJob* submitted = manager.SubmitJob(std::move(job));
        std::printf("submitted %d\n", submitted->GetJobId());
      } else if (command == "list") {
        for (int32_t i = 0; i < manager.GetJobCount(); ++i)
          if (TRenderJob* job = manager.GetJob(i)) std::printf("job %d %d %d\n", i, job->GetJobId(), job->GetState());
        std::printf("end\n");
      } else if (command == "status") {
        int32_t index = -1;
        words >> index;
        manager.VisitJobs([index](int32_t i, TRenderJobKey, TRenderJob& job) {
          if (i == index) std::printf("status %d %d %s\n", i, job.WaitsForUser() ? 1 : 0, job.GetErrorText().c_str());
        });
      } else if (command == "wait") {
        manager.WaitUntilIdle();
      } else if (command == "start" || command == "pause" || command == "delete") {
        int32_t index = -1;
        words >> index;
        if (command == "start") manager.StartJob(index);
        if (command == "pause") manager.PauseJob(index);
        if (command == "delete") manager.DeleteJob(index);
      } else if (command == "move") {
        int32_t from = -1, to = -1;
        words >> from >> to;
        manager.MoveJob(from, to);
      } else if (command == "backup") {
        int32_t index = -1;
        std::string file;
        words >> index >> file;
        manager.BackupJob(index, file);
      } else if (command == "restore") {
        std::string file;
        words >> file;
        std::printf("restored %d\n", manager.RestoreJob(file)->GetJobId());
      } else if (command == "attempts") {
        std::printf("attempts %d\n", manager.GetLoadAttempts());
      } else if (command == "kill") {
        std::fflush(stdout);
        ::kill(::getpid(), SIGKILL);
      } else if (!command.empty()) {
        std::printf("error: unknown command %s\n", command.c_str());
      }
    } catch (const Exception& e) {
      std::printf("error: %s\n", e.what());
    }
    std::fflush(stdout);
  }
  return 0;
}

const Registration registration("render-queue", "render-queue SYSTEMDIR [--formulas DIR] < COMMANDS", Run);

}  // namespace
}  // namespace zv::driver

// A render job of 2000 x 1500 with 2 x 2 anti-aliasing ("Quick", and without a threshold) on 8 threads, beside the displayed document
// calculated at 4000 x 3000 (about the same number of samples), each run as `zvdriver render-job` and
// `zvdriver doc-render` processes. The job's bands, data files, anti-aliasing pass and read-back should
// cost little beside the calculation. Run pinned, e.g. taskset -c 0-7 RenderJob --benchmark_repetitions=3.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace {

const char* FormulaText = "Mandelbrot {\r\nBUILTIN:\r\n  TYPE=1\r\n}\r\n";
const char* DocumentText =
    "Bench {\nfractal:\n  width=2000 height=1500 layers=1\nlayer:\n  caption=\"L\" opacity=100\nmapping:\n"
    "  center=-0.745/0.11 magn=40\nformula:\n  filename=\"Builtin.zfm\" entry=\"Mandelbrot\" maxiter=400 "
    "percheck=0\n}\n";

struct TFolder {
  std::filesystem::path Path;
  TFolder() {
    Path = std::filesystem::temp_directory_path() / ("zv-bench-render-" + std::to_string(::getpid()));
    std::filesystem::create_directories(Path / "sys");
    std::filesystem::create_directories(Path / "out");
    std::ofstream(Path / "Builtin.zfm", std::ios::binary) << FormulaText;
    std::ofstream(Path / "bench.par", std::ios::binary) << DocumentText;
  }
  ~TFolder() {
    std::error_code error;
    std::filesystem::remove_all(Path, error);
  }
};

TFolder& Folder() {
  static TFolder folder;
  return folder;
}

void RunDriver(std::vector<std::string> args) {
  args.insert(args.begin(), ZV_DRIVER_PATH);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (error != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("zvdriver failed");
}

void RunJob(const std::string& threshold) {
  const std::string dir = Folder().Path.string();
  RunDriver({"render-job", dir + "/bench.par", dir + "/out", "--system", dir + "/sys", "--size", "2000", "1500",
             "--aa", "1", "--aa-threshold", threshold, "--threads", "8", "--formulas", dir});
}

// The render dialog's 2 x 2 choice ("Quick": depth 1, 2 x 2, threshold 0.3).
void BM_RenderJob2000x1500AA2x2(benchmark::State& state) {
  for (auto _ : state) RunJob("0.3");
}

// Threshold 0 subdivides every cell: three more samples per pixel, none of them guessed, where the
// displayed document guesses most of the inside. The dialog offers this only as a custom setting.
void BM_RenderJob2000x1500AA2x2NonAdaptive(benchmark::State& state) {
  for (auto _ : state) RunJob("0");
}

void BM_DocRender4000x3000(benchmark::State& state) {
  TFolder& folder = Folder();
  const std::string dir = folder.Path.string();
  for (auto _ : state)
    RunDriver({"doc-render", dir + "/bench.par", "Bench", "4000", "3000", dir + "/out/doc.png", "--threads", "8",
               "--formulas", dir});
}

BENCHMARK(BM_DocRender4000x3000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_RenderJob2000x1500AA2x2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_RenderJob2000x1500AA2x2NonAdaptive)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();

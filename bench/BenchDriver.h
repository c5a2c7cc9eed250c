#pragma once
// Helpers of the benchmarks that run the test driver. RunDriver runs it (ZV_DRIVER_PATH) as a process with its standard output discarded; throws when
// it cannot start or does not exit 0. Benchmarks time whole driver runs as their reference. The Work
// forms keep the output and read the "work POINTS ITERATIONS" line that both sides of a pair print, so
// that a pair shows it did the same work.
#include <fcntl.h>
#include <errno.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

// Runs the program of args[0] to its end, its standard output kept in output or, without one,
// discarded; throws failure when it cannot start or does not exit 0.
inline void RunProgram(std::vector<std::string> args, const char* failure, std::string* output) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  int pipeEnds[2] = {-1, -1};
  if (output != nullptr && pipe2(pipeEnds, O_CLOEXEC) != 0) throw std::runtime_error(failure);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (output != nullptr)
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
  else
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (output != nullptr) {
    close(pipeEnds[1]);
    char buffer[4096];
    for (ssize_t got; error == 0 && (got = read(pipeEnds[0], buffer, sizeof buffer)) != 0;) {
      if (got > 0)
        output->append(buffer, static_cast<size_t>(got));
      else if (errno != EINTR)
        break;
    }
    close(pipeEnds[0]);
  }
  int status = 0;
  if (error != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error(failure);
}

inline void RunQuietly(std::vector<std::string> args, const char* failure) {
  RunProgram(std::move(args), failure, nullptr);
}

inline std::string RunCapturing(std::vector<std::string> args, const char* failure) {
  std::string output;
  RunProgram(std::move(args), failure, &output);
  return output;
}

// The points calculated and their iterations, as a "work" line gives them.
struct TWork {
  long long Points = -1, Iterations = -1;
};

inline TWork ParseWork(const std::string& output) {
  TWork work;
  const size_t at = output.rfind("work ");
  if (at == std::string::npos || (at > 0 && output[at - 1] != '\n') ||
      std::sscanf(output.c_str() + at, "work %lld %lld", &work.Points, &work.Iterations) != 2)
    throw std::runtime_error("no work line in the output");
  return work;
}

inline void RunDriver(std::vector<std::string> args) {
  args.insert(args.begin(), ZV_DRIVER_PATH);
  RunQuietly(std::move(args), "zvdriver failed");
}

// The driver with "--work" added; the work it reports.
inline TWork RunDriverWork(std::vector<std::string> args) {
  args.insert(args.begin(), ZV_DRIVER_PATH);
  args.push_back("--work");
  return ParseWork(RunCapturing(std::move(args), "zvdriver failed"));
}

inline std::string SelfPath() {
  std::vector<char> path(4096);
  const ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (length <= 0) throw std::runtime_error("no /proc/self/exe");
  return std::string(path.data(), static_cast<size_t>(length));
}

// This benchmark started again as its own C reference ("--reference" and args), a process of its own
// as the program's side is.
inline void RunReference(std::vector<std::string> args) {
  args.insert(args.begin(), {SelfPath(), "--reference"});
  RunQuietly(std::move(args), "the reference failed");
}

// The reference, which prints its "work" line.
inline TWork RunReferenceWork(std::vector<std::string> args) {
  args.insert(args.begin(), {SelfPath(), "--reference"});
  return ParseWork(RunCapturing(std::move(args), "the reference failed"));
}

// The work of the last run as the benchmark's counters "points" and "iterations".
template <typename State>
void ShowWork(State& state, const TWork& work) {
  state.counters["points"] = static_cast<double>(work.Points);
  state.counters["iterations"] = static_cast<double>(work.Iterations);
}

// The processor time of the child processes that ended, in seconds.
struct TChildCpu {
  double User, System;
};

inline TChildCpu ChildCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return {seconds(usage.ru_utime), seconds(usage.ru_stime)};
}

// A private folder under the temporary folder (mode 0700) with "out" and the built-in Mandelbrot
// formula file "Builtin.zfm" beside one document; removed with everything in it.
struct TBenchFolder {
  std::filesystem::path Path;
  TBenchFolder(const std::string& name, const std::string& document, const std::string& documentText) {
    Path = std::filesystem::temp_directory_path() / ("zv-bench-" + name + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(Path / "out");
    std::filesystem::permissions(Path, std::filesystem::perms::owner_all);
    std::ofstream(Path / "Builtin.zfm", std::ios::binary) << "Mandelbrot {\r\nBUILTIN:\r\n  TYPE=1\r\n}\r\n";
    std::ofstream(Path / document, std::ios::binary) << documentText;
  }
  ~TBenchFolder() {
    std::error_code error;
    std::filesystem::remove_all(Path, error);
  }
  TBenchFolder(const TBenchFolder&) = delete;
  TBenchFolder& operator=(const TBenchFolder&) = delete;
};

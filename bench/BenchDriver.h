#pragma once
// Helpers of the benchmarks that run the test driver. RunDriver runs it (ZV_DRIVER_PATH) as a process with its standard output discarded; throws when
// it cannot start or does not exit 0. Benchmarks time whole driver runs as their reference.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

// Runs the program of args[0] to its end, its standard output discarded; throws failure when it cannot
// start or does not exit 0.
inline void RunQuietly(std::vector<std::string> args, const char* failure) {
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
    throw std::runtime_error(failure);
}

inline void RunDriver(std::vector<std::string> args) {
  args.insert(args.begin(), ZV_DRIVER_PATH);
  RunQuietly(std::move(args), "zvdriver failed");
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

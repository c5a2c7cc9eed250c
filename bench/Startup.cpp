// Start-up to the main window: Zv5 beside an empty maximized QMainWindow (this program started with
// "--reference"), each a process of its own, alternately, on one private Xvfb display (a free one,
// found by -displayfd) that openbox manages, with a home, settings and runtime folder of the bench's
// own. A start is timed from spawning the process until it reports its main window exposed and
// painted (ZV_STARTUP_REPORT_FD, ui/main/MainStartupReport.h); the program then ends by itself,
// untimed. The first start of each is untimed, so that both find their files in the page cache and
// Zv5 its settings written.
// Counters (means over an iteration's starts; a repetition's aggregates give the spread):
//   zv5_ms, empty_ms   launch to the main window exposed
//   splash_ms          Zv5's launch to its splash exposed
//   ratio              zv5_ms / empty_ms (goal: at most 1.3)
//   splash_ratio       splash_ms / empty_ms
// Run pinned (the display, the window manager and both programs share the CPUs given), e.g.
//   taskset -c 2-5 build/default/bench/Startup
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QMainWindow>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchDriver.h"
#include "ui/main/MainStartupReport.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The descriptor the programs report on, in the child.
constexpr int ReportFd = 9;
constexpr auto Deadline = std::chrono::seconds(30);

// A child process: its arguments, its environment, where its standard output and error go, and
// optionally a descriptor of ours it gets as childFd.
pid_t Spawn(std::vector<std::string> args, const std::vector<std::string>& environment, const std::string& log,
            int passFd = -1, int childFd = -1) {
  std::vector<char*> argv, envp;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = environment;
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  if (passFd >= 0) posix_spawn_file_actions_adddup2(&actions, passFd, childFd);
  pid_t pid = 0;
  const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::runtime_error("could not start " + args[0] + ": " + std::strerror(error));
  return pid;
}

int WaitExit(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Reads from fd until the text read so far ends a line equal to `until` (or any line when empty);
// returns the text. Throws at end of file or the deadline.
std::string ReadUntil(int fd, const std::string& until, std::string text = {}) {
  const auto deadline = Clock::now() + Deadline;
  const auto done = [&] {
    if (until.empty()) return text.find('\n') != std::string::npos;
    return text.find(until + "\n") != std::string::npos;
  };
  while (!done()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) throw std::runtime_error("no report in time");
    char buffer[256];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) throw std::runtime_error("the program ended before it reported \"" + until + "\"");
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

// The private display with its window manager and the programs' own user folders; ended (by process
// id) and removed with the bench.
class TSession {
public:
  TSession() {
    Folder = fs::temp_directory_path() / ("zv-bench-startup-" + std::to_string(::getpid()));
    for (const char* sub : {"home", "config", "data", "cache", "run"}) fs::create_directories(Folder / sub);
    fs::permissions(Folder, fs::perms::owner_all);
    fs::permissions(Folder / "run", fs::perms::owner_all);
    Log = (Folder / "programs.log").string();
    int display[2];
    if (::pipe2(display, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    FXvfb = Spawn({"Xvfb", "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset"},
                  Environment(), Log, display[1], 3);
    ::close(display[1]);
    std::string number = ReadUntil(display[0], "");
    ::close(display[0]);
    Display = ":" + number.substr(0, number.find('\n'));
    FOpenbox = Spawn({"openbox", "--sm-disable"}, Environment(), Log);
    // Programs start only once openbox has finished starting (it sets the work area last): a window
    // mapped before can stay unmanaged.
    const auto deadline = Clock::now() + Deadline;
    while (!WindowManagerRuns()) {
      if (Clock::now() > deadline) throw std::runtime_error("openbox did not start; see " + Log);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // No Welcome dialog and no question about file associations over the main window.
    for (const char* key : {"StartupWelcome", "CheckAssocAtStartup"})
      if (WaitExit(Spawn({ZV_DRIVER_PATH, "config-set", "General", key, "0"}, Environment(), Log)) != 0)
        throw std::runtime_error("zvdriver config-set failed");
  }

  ~TSession() {
    for (pid_t pid : {FOpenbox, FXvfb})
      if (pid > 0) {
        ::kill(pid, SIGTERM);
        WaitExit(pid);
      }
    std::error_code error;
    fs::remove_all(Folder, error);
  }

  TSession(const TSession&) = delete;
  TSession& operator=(const TSession&) = delete;

  // The environment of every program of the session: ours without the user's display and folders.
  std::vector<std::string> Environment(const std::vector<std::string>& extra = {}) const {
    static const std::vector<std::string> replaced{"DISPLAY=",         "WAYLAND_DISPLAY=", "HOME=",
                                                   "XDG_CONFIG_HOME=", "XDG_DATA_HOME=",   "XDG_CACHE_HOME=",
                                                   "XDG_RUNTIME_DIR=", "QT_QPA_PLATFORM=", "ZV_STARTUP_REPORT_FD="};
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry) {
      const std::string text = *entry;
      bool keep = true;
      for (const std::string& prefix : replaced) keep = keep && text.rfind(prefix, 0) != 0;
      if (keep) env.push_back(text);
    }
    const std::string root = Folder.string();
    env.insert(env.end(), {"HOME=" + root + "/home", "XDG_CONFIG_HOME=" + root + "/config",
                           "XDG_DATA_HOME=" + root + "/data", "XDG_CACHE_HOME=" + root + "/cache",
                           "XDG_RUNTIME_DIR=" + root + "/run", "QT_QPA_PLATFORM=xcb"});
    if (!Display.empty()) env.push_back("DISPLAY=" + Display);
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
  }

  struct TStart {
    double Splash = 0, Main = 0;  // milliseconds from launch
  };

  // Starts the program until it reports its main window; waits for it to end, untimed.
  TStart Start(const std::vector<std::string>& args) const {
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    const auto begin = Clock::now();
    const pid_t pid = Spawn(args, Environment({"ZV_STARTUP_REPORT_FD=" + std::to_string(ReportFd)}), Log, report[1], ReportFd);
    ::close(report[1]);
    TStart start;
    const auto since = [&] { return std::chrono::duration<double, std::milli>(Clock::now() - begin).count(); };
    try {
      std::string text = ReadUntil(report[0], "");
      start.Splash = since();
      if (text.find("main\n") == std::string::npos) text = ReadUntil(report[0], "main", text);
      start.Main = since();
      if (text.rfind("main\n", 0) == 0) start.Splash = 0;  // no splash shown
    } catch (...) {
      ::kill(pid, SIGKILL);
      WaitExit(pid);
      ::close(report[0]);
      throw std::runtime_error(args[0] + " gave no report; see " + Log);
    }
    ::close(report[0]);
    if (WaitExit(pid) != 0) throw std::runtime_error(args[0] + " did not end cleanly; see " + Log);
    return start;
  }

  fs::path Folder;
  std::string Log, Display;

private:
  bool WindowManagerRuns() const {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return false;
    const pid_t pid = Spawn({"xprop", "-root", "_NET_WORKAREA"}, Environment(), Log, out[1], 1);
    ::close(out[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    ::close(out[0]);
    WaitExit(pid);
    return text.find('=') != std::string::npos;
  }

  pid_t FXvfb = -1, FOpenbox = -1;
};

TSession& Session() {
  static TSession session;
  return session;
}

void BM_StartToMainWindow(benchmark::State& state) {
  TSession& session = Session();
  const std::vector<std::string> zv5{ZV5_PATH}, empty{SelfPath(), "--reference"};
  static const bool warm = [&] {
    session.Start(zv5);
    session.Start(empty);
    return true;
  }();
  (void)warm;
  double zvSum = 0, splashSum = 0, emptySum = 0;
  for (auto _ : state) {
    const TSession::TStart reference = session.Start(empty);
    const TSession::TStart ours = session.Start(zv5);
    state.SetIterationTime(ours.Main / 1000);
    zvSum += ours.Main;
    splashSum += ours.Splash;
    emptySum += reference.Main;
  }
  using benchmark::Counter;
  state.counters["zv5_ms"] = Counter(zvSum, Counter::kAvgIterations);
  state.counters["splash_ms"] = Counter(splashSum, Counter::kAvgIterations);
  state.counters["empty_ms"] = Counter(emptySum, Counter::kAvgIterations);
  state.counters["ratio"] = zvSum / emptySum;
  state.counters["splash_ratio"] = splashSum / emptySum;
}

BENCHMARK(BM_StartToMainWindow)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(8)->Repetitions(5);

// The reference: a Qt Widgets program that opens one maximized, empty QMainWindow and reports it as
// Zv5 reports its own.
int ReferenceMain(int argc, char** argv) {
  QApplication application(argc, argv);
  QMainWindow window;
  window.setWindowTitle(QStringLiteral("Empty Main Window"));
  window.showMaximized();
  zv::ReportWhenExposed(window, "main", [] { QCoreApplication::exit(0); });
  return QApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--reference") == 0) return ReferenceMain(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

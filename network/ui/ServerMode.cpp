/*
 * Runs the render server, either without a display or behind its window. Both entry points check
 * the options first, then turn SIGTERM and SIGINT into a byte in a pipe, so that stopping is done
 * by the ordinary wait and not inside a signal handler. The run without a window merges the
 * options into the loaded settings and waits in poll; the other passes them to the form and lets
 * the Qt event loop watch the same pipe. The socket for later starts is watched beside the pipe in
 * both.
 */
#include "network/ui/ServerMode.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>

#include "foundation/CommonClasses.h"
#include "foundation/LogFileLimit.h"
#include "framework/AdvMessageHook.h"
#include "framework/GenSetup.h"
#include "framework/controls/GuiHooksQt.h"
#include "network/NetServer.h"
#include "network/ui/ServerForms.h"
#include "network/ServerSettings.h"

namespace zv {
namespace {

// Read end, then write end; -1 until CatchStopSignals makes them. Global because a signal handler
// is given no other way to reach them.
int gStopPipe[2] = {-1, -1};

// write is async-signal-safe, and errno is put back because the signal may land between a failed
// call and the test of its errno. The result can be ignored: if the pipe is full, a byte is
// already waiting, and one is enough to stop.
extern "C" void OnStopSignal(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(gStopPipe[1], &byte, 1);
  errno = saved;
}

// SIGTERM and SIGINT end the server as its Exit command does; false when the pipe cannot be made.
bool CatchStopSignals() {
  // A second call keeps the pipe it finds. O_NONBLOCK keeps the handler from hanging on a full
  // pipe. The pipe must exist before the handlers are installed below.
  if (gStopPipe[0] < 0 && ::pipe2(gStopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::perror("Zv5: pipe");
    return false;
  }
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
  return true;
}

// The whole text must be a number in range: an empty text, "80x" and a number too large for 32
// bits are refused, and value then stays as it was.
bool ParseOption(const std::string& text, int32_t minimum, int32_t maximum, int32_t& value) {
  int32_t parsed = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (error != std::errc() || end != text.data() + text.size() || parsed < minimum || parsed > maximum) return false;
  value = parsed;
  return true;
}

// --port N (0: a free one) overrides the configured port for this run.
bool ParseLimits(const std::vector<std::string>& arguments, TServerLimits& limits) {
  for (size_t i = 2; i < arguments.size(); ++i) {
    const std::string& option = arguments[i];
    const bool port = option == "--port";
    const bool known = port || option == "--handshake-timeout" || option == "--max-connections";
    // An unknown name also lands on MaxConnections here, but the test of known below comes before
    // the parse, so nothing is written for it.
    int32_t& target = port ? limits.Port
                      : option == "--handshake-timeout" ? limits.HandshakeTimeoutMs
                                                         : limits.MaxConnections;
    // The order matters: the ++i that takes the value runs only once the name is known and a value
    // follows. option still refers to the name afterwards, so the message shows that and not the
    // value.
    if (!known || i + 1 >= arguments.size() ||
        !ParseOption(arguments[++i], port ? 0 : 1, port ? 65535 : INT32_MAX, target)) {
      std::fprintf(stderr, "Zv5: unknown server option '%s'\n", option.c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

int RunServerMode(const std::vector<std::string>& arguments, const TServerHandOff& handOff) {
  TServerLimits limits;
  if (!ParseLimits(arguments, limits)) return 1;
  TServerStartSettings start = LoadServerSettings();
  TServerSettings& settings = start.Settings;
  if (limits.HandshakeTimeoutMs > 0) settings.HandshakeTimeoutMs = limits.HandshakeTimeoutMs;
  if (limits.MaxConnections > 0) settings.MaxConnections = limits.MaxConnections;
  // Port 0 is a real choice, so "not given" is -1 here, while it is 0 for the two limits above.
  if (limits.Port >= 0) start.Port = static_cast<uint16_t>(limits.Port);

  std::unique_ptr<TLogFile> logFile;
  if (start.LogEnabled && !start.LogFileName.empty()) {
    logFile = std::make_unique<TLogFile>(start.LogFileName);
    logFile->FTimeStampMode = 1;
    SetLogFileSizeLimit(start.LogFileName, ServerLogFileLimit);
    logFile->AddBlankLine();
  }
  std::mutex logLock;
  // The lock keeps a line whole when several threads log. The lambda holds references to logFile
  // and logLock, which are declared before the manager and so outlive it.
  const auto log = [&](const std::string& line) {
    std::lock_guard lock(logLock);
    if (logFile) logFile->Add(line);
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
  };
  if (!CatchStopSignals()) return 1;

  TServerManager manager(settings);
  manager.OnLog = log;
  try {
    manager.Start(start.Port);
  } catch (const std::exception& error) {
    log("Server: Cannot listen on port " + std::to_string(start.Port) + ": " + error.what());
    return 1;
  }
  manager.Log("Server", "Server started");
  // Asked of the manager after Start, because with port 0 the number is not known before.
  manager.Log("Server", "Listening on port " + std::to_string(manager.GetPort()));

  // A later start is answered (it ends with 0); without a window there is nothing to show.
  pollfd waits[2] = {{gStopPipe[0], POLLIN, 0}, {handOff.Socket, POLLIN, 0}};
  const nfds_t count = handOff.Socket >= 0 && handOff.Accept ? 2 : 1;
  for (;;) {
    if (::poll(waits, count, -1) < 0) {
      // A stop signal can interrupt poll itself; its byte is in the pipe by then, so the next
      // round returns at once and leaves the loop.
      if (errno == EINTR) continue;
      break;
    }
    if (waits[0].revents != 0) break;
    if (count > 1 && waits[1].revents != 0) handOff.Accept();
  }
  manager.Stop();
  manager.Log("Server", "Server stopped");
  manager.OnLog = nullptr;
  return 0;
}

int RunServerWindow(const std::vector<std::string>& arguments, const TServerHandOff& handOff) {
  TServerLimits limits;
  if (!ParseLimits(arguments, limits)) return 1;
  // The application's title (its tray icon's window, untitled messages). As a display name it would also
  // be appended to every dialog's caption ("Options — Zarvex Orbita Server").
  QApplication::setApplicationName(QStringLiteral("Zarvex Orbita Server"));
  // Otherwise closing a dialog while the main window is hidden in the tray could end the program.
  QApplication::setQuitOnLastWindowClosed(false);
  if (!CatchStopSignals()) return 1;
  std::unique_ptr<TServerForm> form;
  try {
    form = std::make_unique<TServerForm>(limits);
  } catch (const std::exception& error) {
    const std::string text = "Zarvex Orbita Server cannot start: " + std::string(error.what());
    std::fprintf(stderr, "Zv5: %s\n", text.c_str());
    AdvMessageDlg(text, mtError, MsgDlgButtons({mbOK}), 0);
    return 1;
  }
  // The window's Exit and its close box end the program; hiding it to the tray does not.
  struct TCloseWatch : QObject {
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Close) QCoreApplication::quit();
      // Returning false lets the event go on to the form, which still handles its own closing.
      return false;
    }
  } closeWatch;
  form->installEventFilter(&closeWatch);
  // A signal that comes before exec is not lost: its byte stays in the pipe until the event loop
  // starts and the notifier sees it.
  QSocketNotifier stop(gStopPipe[0], QSocketNotifier::Read);
  QObject::connect(&stop, &QSocketNotifier::activated, [] { QCoreApplication::quit(); });
  std::unique_ptr<QSocketNotifier> handOffs;
  if (handOff.Socket >= 0 && handOff.Accept) {
    handOffs = std::make_unique<QSocketNotifier>(handOff.Socket, QSocketNotifier::Read);
    // With the form as context the connection ends when the form is destroyed, so the lambda
    // cannot run on a form that is gone.
    QObject::connect(handOffs.get(), &QSocketNotifier::activated, form.get(), [&] {
      if (handOff.Accept()) form->ShowForSecondInstance();
    });
  }
  form->show();
  // A settings file set aside is told over the server's window too, not only on standard error.
  ShowSettingsProblems(*form);
  const int status = QApplication::exec();
  // The window is destroyed before the configuration is written, so nothing its destructor does
  // comes after the save.
  form.reset();
  ConfigManager().SaveAllAtExit();
  return status;
}

}  // namespace zv

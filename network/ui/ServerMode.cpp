#include "network/ui/ServerMode.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <memory>
#include <mutex>

#include "foundation/CommonClasses.h"
#include "foundation/CommonThreads.h"
#include "framework/GenSetup.h"
#include "network/NetServer.h"

namespace zv {
namespace {

int gStopPipe[2] = {-1, -1};

extern "C" void OnStopSignal(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(gStopPipe[1], &byte, 1);
  errno = saved;
}

bool ParseOption(const std::string& text, int32_t minimum, int32_t& value) {
  int32_t parsed = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (error != std::errc() || end != text.data() + text.size() || parsed < minimum) return false;
  value = parsed;
  return true;
}

// Reads the Server section into the manager's settings; the password is copied and never written
// anywhere else.
TServerSettings LoadSettings(uint16_t& port, bool& logEnabled, std::string& logFileName) {
  TServerConfiguration& configuration = *ConfigManager().Server;
  TLocker<TServerConfiguration> lock(configuration);
  TServerSettings settings;
  settings.FilterEnabled = configuration.FilterEnabled;
  for (int i = 0; i < configuration.Filters.Count(); ++i) {
    const TNetworkAddressFilter& filter = configuration.Filters.GetFilter(i);
    settings.Filters.emplace_back(filter.From().GetValue(), filter.To().GetValue());
  }
  settings.PasswordRequired = configuration.PasswordRequired;
  settings.Password = configuration.Password;
  settings.Priority = std::clamp<int>(configuration.Priority, tpIdle, tpNormal);
  port = static_cast<uint16_t>(configuration.Port);
  logEnabled = configuration.LogEnabled;
  logFileName = configuration.LogFileName;
  return settings;
}

}  // namespace

int RunServerMode(const std::vector<std::string>& arguments) {
  uint16_t port = 0;
  bool logEnabled = true;
  std::string logFileName;
  TServerSettings settings = LoadSettings(port, logEnabled, logFileName);
  for (size_t i = 2; i < arguments.size(); ++i) {
    const std::string& option = arguments[i];
    const bool known = option == "--handshake-timeout" || option == "--max-connections";
    int32_t& target = option == "--handshake-timeout" ? settings.HandshakeTimeoutMs : settings.MaxConnections;
    if (!known || i + 1 >= arguments.size() || !ParseOption(arguments[++i], 1, target)) {
      std::fprintf(stderr, "Zv5: unknown server option '%s'\n", option.c_str());
      return 1;
    }
  }

  std::unique_ptr<TLogFile> logFile;
  if (logEnabled && !logFileName.empty()) {
    logFile = std::make_unique<TLogFile>(logFileName);
    logFile->FTimeStampMode = 1;
    logFile->AddBlankLine();
  }
  std::mutex logLock;
  const auto log = [&](const std::string& line) {
    std::lock_guard lock(logLock);
    if (logFile) logFile->Add(line);
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
  };

  if (::pipe2(gStopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::perror("Zv5: pipe");
    return 1;
  }
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);

  TServerManager manager(settings);
  manager.OnLog = log;
  try {
    manager.Start(port);
  } catch (const std::exception& error) {
    log("Server: Cannot listen on port " + std::to_string(port) + ": " + error.what());
    return 1;
  }
  manager.Log("Server", "Server started");
  manager.Log("Server", "Listening on port " + std::to_string(manager.GetPort()));

  pollfd wait{gStopPipe[0], POLLIN, 0};
  while (::poll(&wait, 1, -1) < 0 && errno == EINTR) {
  }
  manager.Stop();
  manager.Log("Server", "Server stopped");
  manager.OnLog = nullptr;
  return 0;
}

}  // namespace zv

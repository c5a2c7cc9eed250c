// net-serve PORT [--password P] [--handshake-timeout MS] [--max-connections N] [--max-per-address N]
// [--message-rate BYTES_PER_S --message-grace MS] [--image-budget BYTES] [--strip-yield MS] [--hold-back MS]
// [--snapshot-waits-for-end]: the render server's core without the program around it (for sanitizer
// runs): serves on PORT (0: a free one), writes its log lines to standard error and ends on SIGTERM or
// SIGINT. --message-rate and --message-grace set the rate below which a message that has begun ends its
// connection (tests make it quick). --strip-yield sets how long a strip must have calculated before it
// gives way to a newcomer of a full server, --hold-back how long an address that made room takes no slot
// of a full server. With --snapshot-waits-for-end a status request with data lets the running strip end
// instead of stopping it, so that the strip is found complete inside the snapshot.
#include <signal.h>

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "network/NetServer.h"
#include "tests/driver/Driver.h"
#include "tests/driver/DriverLayer.h"

namespace zv::driver {
namespace {

int RunNetServe(const Arguments& args) {
  if (args.empty()) throw UsageError{};
  TServerSettings settings;
  const int32_t port = ParseLayerNumber(args[0], 0, 65535);
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--snapshot-waits-for-end") {
      TServerEngine::SetSnapshotWaitsForEnd(true);
      continue;
    }
    if (i + 1 >= args.size()) throw UsageError{args[i] + " needs a value"};
    const std::string& value = args[++i];
    if (args[i - 1] == "--password") {
      settings.PasswordRequired = true;
      settings.Password = value;
    } else if (args[i - 1] == "--handshake-timeout") {
      settings.HandshakeTimeoutMs = ParseLayerNumber(value, 1, 3600000);
    } else if (args[i - 1] == "--max-connections") {
      settings.MaxConnections = ParseLayerNumber(value, 1, 100000);
    } else if (args[i - 1] == "--max-per-address") {
      settings.MaxConnectionsPerAddress = ParseLayerNumber(value, 1, 100000);
    } else if (args[i - 1] == "--message-rate") {
      settings.MinimumMessageRate = ParseLayerNumber(value, 0, INT32_MAX);
    } else if (args[i - 1] == "--message-grace") {
      settings.MessageGraceMs = ParseLayerNumber(value, 0, 3600000);
    } else if (args[i - 1] == "--image-budget") {
      settings.ImageBudget = ParseLayerNumber(value, 0, INT32_MAX);
    } else if (args[i - 1] == "--strip-yield") {
      settings.StripYieldMs = ParseLayerNumber(value, 0, INT32_MAX);
    } else if (args[i - 1] == "--hold-back") {
      settings.HoldBackMs = ParseLayerNumber(value, 0, INT32_MAX);
    } else {
      throw UsageError{};
    }
  }
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  // Blocked before any thread starts, so every thread leaves the signals to the wait below.
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  std::mutex lock;
  TServerManager manager(settings);
  manager.OnLog = [&lock](const std::string& line) {
    std::lock_guard guard(lock);
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
  };
  manager.Start(static_cast<uint16_t>(port));
  manager.Log("Server", "Listening on port " + std::to_string(manager.GetPort()));
  int signal = 0;
  sigwait(&stop, &signal);
  manager.Stop();
  manager.Log("Server", "Server stopped");
  return 0;
}

const Registration registration("net-serve",
                                "net-serve PORT [--password P] [--handshake-timeout MS] [--max-connections N] "
                                "[--max-per-address N] [--message-rate BYTES_PER_S --message-grace MS] [--image-budget BYTES] "
                                "[--strip-yield MS] [--hold-back MS] [--snapshot-waits-for-end]",
                                RunNetServe);

}  // namespace
}  // namespace zv::driver

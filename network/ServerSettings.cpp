/*
 * Copies the server section of the configuration into a plain value under its lock, bringing the
 * priority and port into range, so callers work with a result no other thread changes. It also
 * puts the local date and time in front of log lines.
 */
#include "network/ServerSettings.h"

#include <algorithm>
#include <ctime>

#include "foundation/CommonClasses.h"
#include "foundation/CommonThreads.h"
#include "foundation/ThreadPriority.h"
#include "framework/GenSetup.h"

namespace zv {

TServerStartSettings LoadServerSettings() {
  TServerConfiguration& configuration = *ConfigManager().Server;
  TLocker<TServerConfiguration> lock(configuration);
  TServerStartSettings result;
  TServerSettings& settings = result.Settings;
  settings.FilterEnabled = configuration.FilterEnabled;
  for (int i = 0; i < configuration.Filters.Count(); ++i) {
    const TNetworkAddressFilter& filter = configuration.Filters.GetFilter(i);
    settings.Filters.emplace_back(filter.From().GetValue(), filter.To().GetValue());
  }
  settings.PasswordRequired = configuration.PasswordRequired;
  settings.Password = configuration.Password;
  settings.Priority = std::clamp<int>(configuration.Priority, tpIdle, tpNormal);
  // The clamp comes before the narrowing: 70000 becomes 65535, where a bare cast to 16 bits would
  // give 4464.
  result.Port = static_cast<uint16_t>(std::clamp(configuration.Port, 1, 65535));
  result.LogEnabled = configuration.LogEnabled;
  result.LogFileName = configuration.LogFileName;
  return result;
}

std::string StampedServerLogLine(const std::string& line) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // Fills the caller's own struct, because lines may be stamped on several threads at once.
  localtime_r(&now, &local);
  char stamp[64];
  // The fixed form of the log file's stamps, the same in every locale.
  std::snprintf(stamp, sizeof stamp, "%d/%d/%04d %d:%02d:%02d", local.tm_mon + 1, local.tm_mday,
                local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
  return std::string(stamp) + ": " + line;
}

}  // namespace zv

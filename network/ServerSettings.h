#pragma once
// The server section of the settings as the render server uses it.
#include <cstdint>
#include <string>

#include "network/NetServer.h"

namespace zv {

struct TServerStartSettings {
  TServerSettings Settings;  // the password is copied and never written anywhere else
  uint16_t Port = 8691;
  bool LogEnabled = true;
  std::string LogFileName;
};

// Reads the Server section under its lock.
TServerStartSettings LoadServerSettings();

// A log line as the server window and its file keep it: "date time: line", the form of a
// time-stamped log file, so the file reads alike whatever server mode wrote it.
std::string StampedServerLogLine(const std::string& line);

}  // namespace zv

#pragma once
// Zv5 /server: the render server without a window. It serves clients until SIGTERM or SIGINT, logging
// to its log file and to standard error.
#include <string>
#include <vector>

namespace zv {

// arguments[0] is the program, then "/server" and the options "--handshake-timeout MS" and
// "--max-connections N" (for test set-ups; the settings give everything else). Returns the exit
// status: 0 after a clean stop, 1 when the server cannot start (its port is taken).
int RunServerMode(const std::vector<std::string>& arguments);

}  // namespace zv

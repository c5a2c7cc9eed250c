#pragma once
// Zv5 /server: the render server. On a desktop it runs its window; without a display it serves
// clients until SIGTERM or SIGINT, logging to its log file and to standard error.
#include <functional>
#include <string>
#include <vector>

namespace zv {

// What a later start of the server hands over: the socket it arrives on and the call that accepts it.
struct TServerHandOff {
  int Socket = -1;
  std::function<bool()> Accept;
};

// arguments[0] is the program, then "/server" and the options "--handshake-timeout MS",
// "--max-connections N" and "--port N" (0: a free one; for test set-ups; the settings give everything
// else). Returns the exit
// status: 0 after a clean stop, 1 when the server cannot start (its port is taken).
int RunServerMode(const std::vector<std::string>& arguments, const TServerHandOff& handOff = {});
// The same with the server window; the application object exists. A later start shows the window.
int RunServerWindow(const std::vector<std::string>& arguments, const TServerHandOff& handOff = {});

}  // namespace zv

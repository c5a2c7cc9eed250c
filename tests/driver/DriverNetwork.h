#pragma once
// The render-server client of the commands that lend strips to a server (--server HOST:PORT
// [--password P]): connected before the calculation starts, and ended on every path out of the
// command, so that its thread never outlives the registry it is registered with.
#include <string>

#include "network/NetClient.h"
#include "platform/Objects.h"

namespace zv::driver {

class TDriverServerClient {
public:
  // server: HOST:PORT. Raises ENetworkError when the server cannot be reached or refuses the handshake;
  // one that is busy is asked again after the client's wait, while the calculation goes on here.
  TDriverServerClient(const std::string& server, const std::string& password,
                      const TNetworkClientTimings& timings = {});
  ~TDriverServerClient() { End(); }
  TDriverServerClient(const TDriverServerClient&) = delete;
  TDriverServerClient& operator=(const TDriverServerClient&) = delete;

  // Ends the connection's thread and waits for it.
  void End() { FClient->Terminate(); }
  TNetworkClientThread& Client() { return *FClient; }

private:
  TIntfRef<TNetworkClientThread> FClient;
};

}  // namespace zv::driver

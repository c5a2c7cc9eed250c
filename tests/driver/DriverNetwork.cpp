#include "tests/driver/DriverNetwork.h"

#include "tests/driver/Driver.h"
#include "tests/driver/DriverLayer.h"

namespace zv::driver {

TDriverServerClient::TDriverServerClient(const std::string& server, const std::string& password,
                                         const TNetworkClientTimings& timings) {
  const size_t colon = server.rfind(':');
  if (colon == std::string::npos || colon == 0) throw UsageError{"--server takes HOST:PORT"};
  const int32_t port = ParseLayerNumber(server.substr(colon + 1), 1, 65535);
  FClient = TIntfRef<TNetworkClientThread>(
      new TNetworkClientThread(server.substr(0, colon), static_cast<uint16_t>(port), password, timings));
  FClient->Start();
  // A busy server is asked again after the client's wait; the calculation goes on here meanwhile.
  if (!FClient->WaitConnected() && !FClient->ToldToWait()) {
    const std::string error = FClient->GetError();
    FClient->Terminate();
    throw ENetworkError(error);
  }
}

}  // namespace zv::driver

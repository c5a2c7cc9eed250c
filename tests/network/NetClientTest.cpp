// The client thread against the real server core in this process: an idle connection is kept alive
// past the server's idle limit, and a lost server is connected to again once it is back.
#include "network/NetClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "network/NetServer.h"

namespace zv {
namespace {

// Waits until the condition holds, up to a generous limit for a loaded machine.
bool WaitFor(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::unique_ptr<TServerManager> StartServer(uint16_t port, int32_t idleTimeoutMs) {
  TServerSettings settings;
  settings.IdleTimeoutMs = idleTimeoutMs;
  auto server = std::make_unique<TServerManager>(settings);
  server->Start(port);
  return server;
}

TEST(NetworkClient, AnIdleConnectionSendsKeepAliveOnlyAfterSilence) {
  // The server drops a peer silent for 600 ms; the client looks every 50 ms and speaks after 300.
  auto server = StartServer(0, 600);
  TNetworkClientTimings timings;
  timings.IdleCheckMs = 50;
  timings.KeepAliveMs = 300;
  TIntfRef<TNetworkClientThread> client(new TNetworkClientThread("127.0.0.1", server->GetPort(), "", timings));
  client->Start();
  ASSERT_TRUE(client->WaitConnected()) << client->GetError();
  const auto connected = std::chrono::steady_clock::now();
  ASSERT_TRUE(WaitFor([&] { return client->KeepAlivesSent() > 0; }));
  EXPECT_GE(std::chrono::steady_clock::now() - connected, std::chrono::milliseconds(300))
      << "KEEP before the silence was long enough";
  // Three idle limits later the first connection still stands.
  std::this_thread::sleep_for(std::chrono::milliseconds(1800));
  EXPECT_EQ(client->Connections(), 1);
  EXPECT_EQ(client->GetState(), ncsConnected);
  EXPECT_EQ(server->ConnectionCount(), 1);
  EXPECT_GE(client->KeepAlivesSent(), 3);
  client->Terminate();
}

TEST(NetworkClient, ALostServerIsConnectedToAgain) {
  auto server = StartServer(0, 300000);
  const uint16_t port = server->GetPort();
  TNetworkClientTimings timings;
  timings.IdleCheckMs = 20;
  timings.RetryMs = 300;
  TIntfRef<TNetworkClientThread> client(new TNetworkClientThread("127.0.0.1", port, "", timings));
  client->Start();
  ASSERT_TRUE(client->WaitConnected()) << client->GetError();
  server.reset();  // stops: every connection ends
  ASSERT_TRUE(WaitFor([&] { return client->GetState() == ncsNotConnected && !client->GetError().empty(); }));
  EXPECT_EQ(client->GetError(), "Connection lost.");
  server = StartServer(port, 300000);
  ASSERT_TRUE(WaitFor([&] { return client->Connections() == 2 && client->GetState() == ncsConnected; }));
  EXPECT_EQ(client->GetError(), "");
  client->Terminate();
  EXPECT_EQ(client->GetState(), ncsNotConnected);
}

}  // namespace
}  // namespace zv

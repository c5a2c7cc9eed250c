// The client thread against the real server core in this process: an idle connection is kept alive
// past the server's idle limit, a lost server is connected to again once it is back, and servers that
// go while a layer calculates leave the image a local calculation gives (a case for the thread
// sanitizer too). Scripted servers of the tests' own play those that never answer, or too slowly.
#include "network/NetClient.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/FracLayer.h"
#include "engine/FracLayerSettings.h"
#include "foundation/anim/AnimController.h"
#include "foundation/GenZlib.h"
#include "network/NetProtocol.h"
#include "network/NetServer.h"
#include "platform/ByteOrder.h"
#include "platform/Socket.h"
#include "tests/support/FixedPolicy.h"
#include "tests/support/FormulaFolderHooks.h"
#include "tests/support/StripLayer.h"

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
  // Timed from before the start: the client's silence begins after it, while the test may see the
  // connection only later on a busy machine.
  const auto started = std::chrono::steady_clock::now();
  client->Start();
  ASSERT_TRUE(client->WaitConnected()) << client->GetError();
  ASSERT_TRUE(WaitFor([&] { return client->KeepAlivesSent() > 0; }));
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(300))
      << "KEEP before the silence was long enough";
  // The client reads each keep-alive's answer before it sends the next: four of them, 300 ms of silence
  // apart, keep the first connection well past the server's idle limit. A lost one ends the wait at once.
  ASSERT_TRUE(WaitFor([&] {
    return client->KeepAlivesSent() >= 4 || client->GetState() != ncsConnected || client->Connections() != 1;
  }));
  EXPECT_EQ(client->Connections(), 1);
  EXPECT_EQ(client->GetState(), ncsConnected);
  EXPECT_EQ(server->ConnectionCount(), 1);
  EXPECT_GE(client->KeepAlivesSent(), 4);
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
  // Every connection ends; the server keeps its port, which another test could take if it let it go.
  server->CloseConnections();
  ASSERT_TRUE(WaitFor([&] { return client->GetState() == ncsNotConnected && !client->GetError().empty(); }));
  EXPECT_EQ(client->GetError(), "Connection lost.");
  ASSERT_TRUE(WaitFor([&] { return client->Connections() == 2 && client->GetState() == ncsConnected; }));
  EXPECT_EQ(client->GetError(), "");
  EXPECT_EQ(client->GetLastFailure(), "Connection lost.") << "the reason went with the new connection";
  client->Terminate();
  EXPECT_EQ(client->GetState(), ncsNotConnected);
}

// A layer of the built-in Mandelbrot set, drawn in passes so that any split of the work gives the
// same bytes.
class TLayerCase {
public:
  explicit TLayerCase(int32_t width = 160, int32_t height = 120, int32_t maxIterations = 3000)
      : FWidth(width), FHeight(height), FMaxIterations(maxIterations), FFolder(std::filesystem::temp_directory_path() / ("zv-netclient-" + std::to_string(getpid()))),
        FHooks((std::filesystem::create_directories(FFolder), FFolder.string())) {
    std::ofstream(FFolder / "Builtin.zfm") << "Mandelbrot {\r\nBUILTIN:\r\n  TYPE=1\r\n}\r\n";
  }
  ~TLayerCase() { std::filesystem::remove_all(FFolder); }

  // Calculates the layer; during runs calls during() with a test of whether it still calculates,
  // then waits for the end. Gives the image bytes.
  std::string Calculate(const std::function<void(const std::function<bool()>& calculating)>& during) {
    TUpdateRectList updates;
    TLayer layer(&FContainer, 0, &FPolicy, &updates);
    layer.BeginUpdate();
    TParReader reader;
    reader.LoadText(R"(Case {
layer:
  method=multipass
mapping:
  center=-0.7454/0.1130 magn=150
formula:
  filename="Builtin.zfm" entry="Mandelbrot" maxiter=)" + std::to_string(FMaxIterations) + R"( percheck=0
}
)");
    layer.SetSize(FWidth, FHeight);
    layer.ReadItem(reader, nullptr);
    layer.EndUpdate();
    during([&] { return layer.GetCalculationState() == lsCalculating; });
    while (layer.GetCalculationState() == lsCalculating) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_TRUE(layer.IsComplete());
    layer.Stop();
    TMemoryStream bytes;
    layer.GetImage().WriteRect(bytes, {0, 0, FWidth, FHeight});
    return bytes.ToString();
  }

private:
  const int32_t FWidth;
  const int32_t FHeight;
  const int32_t FMaxIterations;
  std::filesystem::path FFolder;
  test::FormulaFolderHooks FHooks;
  TAnimationController FController;
  TAnimationContainer FContainer{TIntfRef<IAnimationController>(&FController)};
  test::TFixedPolicy FPolicy;
};

// A server of the test's own on a free loopback port: it takes every strip the client sends and answers
// each status request as the case says; one connection after another, until it goes.
class TScriptedServer {
public:
  // Answers one RQST for the oldest strip out (an empty rectangle when none is).
  using TAnswer = std::function<void(TSocket& socket, TNetworkConnection& connection, const TRect& strip)>;

  explicit TScriptedServer(TAnswer answer) : FAnswer(std::move(answer)), FThread([this] { Run(); }) {}
  ~TScriptedServer() {
    {
      std::lock_guard lock(FLock);
      FEnding = true;
      if (FSocket) FSocket->Shutdown();
    }
    FThread.join();
  }
  uint16_t Port() const { return FListener.GetPort(); }

  std::atomic<int32_t> Strips{0};
  std::atomic<int32_t> StripsOfFirstConnection{0};
  std::atomic<int32_t> Requests{0};
  std::atomic<int32_t> Connections{0};  // accepted so far; the one being served is the latest

private:
  void Run() {
    for (;;) {
      std::unique_ptr<TSocket> socket = FListener.Accept(50);
      {
        std::lock_guard lock(FLock);
        if (FEnding) return;
        FSocket = socket.get();
      }
      if (socket) Serve(*socket, ++Connections == 1);
      std::lock_guard lock(FLock);
      FSocket = nullptr;
    }
  }
  void Serve(TSocket& socket, bool first) {
    TNetworkConnection connection(&socket);
    std::deque<TRect> out;
    TRect last{};
    try {
      for (;;) {
        const TNetworkMessage message = connection.ReadMessage(-2, -1);
        const std::string tag = MessageTag(message);
        if (tag == "CONN") connection.SetHandshakeDone(true);
        if (tag == "PARM") last = TParameterRecord::Decode(message.data() + 8).Rect;
        if (tag == "CALC") {
          out.push_back(last);
          ++Strips;
          if (first) ++StripsOfFirstConnection;
        }
        if (tag == "STOP" && !out.empty()) out.pop_front();
        if (tag != "RQST") {
          connection.SendGood();
          continue;
        }
        ++Requests;
        FAnswer(socket, connection, out.empty() ? TRect{} : out.front());
      }
    } catch (const std::exception&) {
      // the client went, or the server is going
    }
  }

  TServerSocket FListener{0x7F000001, 0};
  TAnswer FAnswer;
  std::mutex FLock;
  bool FEnding = false;        // guarded by FLock
  TSocket* FSocket = nullptr;  // the connection served now; guarded by FLock
  std::thread FThread;         // last: it starts once the rest is made
};

// A STAT header announcing a message of the length, without the rest.
void SendStatusHeader(TSocket& socket, int32_t length, bool finished) {
  uint8_t header[24];
  std::memcpy(header, "STAT", 4);
  PutInt32LE(header + 4, length);
  PutInt32LE(header + 8, 1000);
  PutInt32LE(header + 12, 0);
  PutInt32LE(header + 16, finished ? -1 : 0);
  PutInt32LE(header + 20, length - 24);
  socket.WriteAll(header, sizeof header, 5000);
}

// Says nothing more until the client or the test ends the connection.
void StaySilent(TSocket& socket) {
  while (!socket.IsShutDown() && !socket.Readable(50)) {
  }
}

TEST(NetworkClient, ServersThatGoWhileALayerCalculatesLeaveTheLocalImage) {
  TLayerCase layer;
  SetLayerThreadCount(2);
  const std::string local = layer.Calculate([](const auto&) {});
  auto server = StartServer(0, 300000);
  const uint16_t port = server->GetPort();
  TNetworkClientTimings timings;
  timings.PollMs = 20;
  timings.StatusEvery = 1;
  timings.DataEvery = 2;  // rows so far every other poll
  timings.RetryMs = 20;
  std::vector<TIntfRef<TNetworkClientThread>> clients;
  for (int i = 0; i < 2; ++i) {
    clients.emplace_back(new TNetworkClientThread("127.0.0.1", port, "", timings));
    clients.back()->Start();
    ASSERT_TRUE(clients.back()->WaitConnected());
  }
  const auto calculating = [&] {
    for (auto& client : clients)
      if (client->GetState() == ncsCalculating) return true;
    return false;
  };
  for (int round = 0; round < 3; ++round) {
    const std::string image = layer.Calculate([&](const auto&) {
      // The server drops its clients while it holds strips, and takes them again while the layer still
      // calculates (on its own port: one let go could be taken by another test).
      if (!WaitFor(calculating)) return;
      server->CloseConnections();
    });
    EXPECT_EQ(image, local) << "round " << round;
  }
  for (auto& client : clients) client->Terminate();
}

// A server that takes strips and never ends one: the strips come back only when the layer takes them
// back. The client must notice that within its wait for the server's CALL, not at the wait's end (a
// minute here): the layer's calculation ends when its strips are back.
TEST(NetworkClient, AStripTakenBackIsHandedBackWithoutWaitingOutThePoll) {
  TLayerCase layer(64, 48, 1000);
  SetLayerThreadCount(1);
  const std::string local = layer.Calculate([](const auto&) {});
  TScriptedServer server([](TSocket&, TNetworkConnection& connection, const TRect&) {
    connection.SendStatus(false, nullptr, 0, 1.0);
  });
  TNetworkClientTimings timings;
  timings.PollMs = 60000;
  TIntfRef<TNetworkClientThread> client(new TNetworkClientThread("127.0.0.1", server.Port(), "", timings));
  client->Start();
  ASSERT_TRUE(client->WaitConnected()) << client->GetError();
  const auto started = std::chrono::steady_clock::now();
  std::string image;
  for (int round = 0; round < 2; ++round) image = layer.Calculate([](const auto&) {});
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20)) << "the strips came back late";
  EXPECT_GE(server.Strips.load(), 2) << "no strip was lent";
  EXPECT_EQ(image, local);
  client->Terminate();
}

// Servers that are late with a status: silent after a STAT's header or without one, or trickling a
// STAT. Once the local thread has nothing else left it calculates their strips itself, and the layer
// ends in about the time it takes alone, well before the client's read time-out (a minute): the strips
// are taken back from the connection while it still waits. A trickled message ends the connection
// (the client asks for a minimum rate, here a kilobyte a second after 0.2 s), and its status says so.
TEST(NetworkClient, ALateServerHoldsNeitherTheLayerNorItsConnection) {
  struct TLateCase {
    const char* Name;
    TScriptedServer::TAnswer Answer;
    const char* Failure;  // what the connection's status says, when it ends
  };
  const TLateCase cases[] = {
      {"silent after a STAT header",
       [](TSocket& socket, TNetworkConnection&, const TRect&) {
         SendStatusHeader(socket, 124, true);
         StaySilent(socket);
       },
       nullptr},
      {"silent without an answer", [](TSocket& socket, TNetworkConnection&, const TRect&) { StaySilent(socket); },
       nullptr},
      {"trickling a STAT",
       [](TSocket& socket, TNetworkConnection&, const TRect&) {
         std::vector<uint8_t> message(24 + 2000, 0x5A);
         std::memcpy(message.data(), "STAT", 4);
         PutInt32LE(message.data() + 4, static_cast<int32_t>(message.size()));
         PutInt32LE(message.data() + 16, -1);
         PutInt32LE(message.data() + 20, 2000);
         for (const uint8_t byte : message) {
           socket.WriteAll(&byte, 1, 5000);
           std::this_thread::sleep_for(std::chrono::milliseconds(20));
         }
       },
       "The server answered too slowly."},
  };
  TLayerCase layer(160, 120, 6000);
  SetLayerThreadCount(1);
  const std::string local = layer.Calculate([](const auto&) {});
  for (const TLateCase& late : cases) {
    SCOPED_TRACE(late.Name);
    TScriptedServer server(late.Answer);
    TNetworkClientTimings timings;
    timings.PollMs = 20;
    timings.StatusEvery = 1;
    timings.MinimumRate = 1000;
    timings.RateGraceMs = 200;
    timings.RetryMs = 60000;  // one connection
    TIntfRef<TNetworkClientThread> client(new TNetworkClientThread("127.0.0.1", server.Port(), "", timings));
    client->Start();
    ASSERT_TRUE(client->WaitConnected()) << client->GetError();
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(layer.Calculate([](const auto&) {}), local);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20))
        << "the layer waited for its server";
    EXPECT_GE(server.Requests.load(), 1) << "the layer ended before its strips were asked for";
    if (late.Failure != nullptr) {
      EXPECT_TRUE(WaitFor([&] { return client->GetLastFailure() == late.Failure; })) << client->GetLastFailure();
      EXPECT_EQ(client->GetError(), late.Failure);
    }
    client->Terminate();
  }
}

// A server whose results do not fit their strips (here not even zlib streams) costs three strips, which
// are calculated here; then it is given up for the retry wait, with a line in the connection's status
// that stays readable once it is connected again. Connected again with nothing to lend, it is kept. A
// loaded machine may still calculate when the retry wait is over: the second connection then only says
// its strips are still calculating, and they are taken back.
TEST(NetworkClient, AServerWhoseResultsDoNotFitIsGivenUpForTheRetryWait) {
  TLayerCase layer(160, 120, 6000);
  SetLayerThreadCount(1);
  const std::string local = layer.Calculate([](const auto&) {});
  TScriptedServer server([&server](TSocket&, TNetworkConnection& connection, const TRect&) {
    const char junk[] = "not a zlib stream";
    if (server.Connections.load() == 1)
      connection.SendStatus(true, junk, sizeof junk, 1.0);
    else
      connection.SendStatus(false, nullptr, 0, 1.0);
  });
  TNetworkClientTimings timings;
  timings.PollMs = 20;
  timings.StatusEvery = 1;
  timings.IdleCheckMs = 20;
  timings.KeepAliveMs = 0;  // every idle check speaks, so that the checks can be counted
  timings.RetryMs = 500;
  TIntfRef<TNetworkClientThread> client(new TNetworkClientThread("127.0.0.1", server.Port(), "", timings));
  client->Start();
  ASSERT_TRUE(client->WaitConnected()) << client->GetError();
  EXPECT_EQ(layer.Calculate([](const auto&) {}), local);
  const char* const dropped = "The server sent results that do not fit its strips.";
  ASSERT_TRUE(WaitFor([&] { return client->GetLastFailure() == dropped; })) << client->GetLastFailure();
  EXPECT_EQ(client->StripsDropped(), 3);
  EXPECT_EQ(client->StripsDone(), 0);
  EXPECT_LE(server.StripsOfFirstConnection.load(), 4) << "strips went on to the server after the third was dropped";
  ASSERT_TRUE(WaitFor([&] { return client->Connections() == 2 && client->GetState() == ncsConnected; }));
  // A dozen idle checks on the second connection, and it is still the one; one given up ends the wait.
  const int32_t checked = client->KeepAlivesSent();
  EXPECT_TRUE(WaitFor([&] {
    return client->KeepAlivesSent() >= checked + 12 || client->Connections() != 2 || client->GetState() != ncsConnected;
  }));
  EXPECT_EQ(client->Connections(), 2);
  EXPECT_EQ(client->GetState(), ncsConnected) << client->GetError();
  EXPECT_EQ(client->GetLastFailure(), dropped);
  client->Terminate();
}

// When the local threads run short and the strips are halved, a strip out on a server comes back with
// what the server has done of it, and is cut like the others. Polls that never end and no rows asked
// for meanwhile: a result that is not a finished strip can come only from such a halving. Whether a
// round's halving finds the server in the middle of a strip is a matter of timing (the server finishes
// several strips a round, and the last ones are small): an idle machine needs one to three rounds, a
// loaded one took up to twelve and once found none in twenty. Each round is a fresh chance.
TEST(NetworkClient, AHalvingBringsBackTheServersProgress) {
  TLayerCase layer(160, 120, 6000);
  SetLayerThreadCount(2);
  const std::string local = layer.Calculate([](const auto&) {});
  auto server = StartServer(0, 300000);
  TNetworkClientTimings timings;
  timings.PollMs = 60000;
  TIntfRef<TNetworkClientThread> client(new TNetworkClientThread("127.0.0.1", server->GetPort(), "", timings));
  client->Start();
  ASSERT_TRUE(client->WaitConnected()) << client->GetError();
  for (int round = 0; round < 100 && client->SnapshotsApplied() == 0; ++round)
    EXPECT_EQ(layer.Calculate([](const auto&) {}), local) << "round " << round;
  EXPECT_GT(client->SnapshotsApplied(), 0);
  client->Terminate();
}

// Two servers, each with two strips out (one calculating, one queued), and idle between calculations:
// each calculation they are woken for gives the local image.
TEST(NetworkClient, TwoStripsOutOnTwoServersGiveTheLocalImage) {
  TLayerCase layer;
  SetLayerThreadCount(2);
  const std::string local = layer.Calculate([](const auto&) {});
  auto server = StartServer(0, 300000);
  TNetworkClientTimings timings;
  ASSERT_EQ(timings.StripsOut, 2);
  timings.PollMs = 20;
  timings.StatusEvery = 1;
  timings.DataEvery = 2;
  std::vector<TIntfRef<TNetworkClientThread>> clients;
  for (int i = 0; i < 2; ++i) {
    clients.emplace_back(new TNetworkClientThread("127.0.0.1", server->GetPort(), "", timings));
    clients.back()->Start();
    ASSERT_TRUE(clients.back()->WaitConnected());
  }
  // Strips sent: a server that is not woken for a calculation sends none before its 10 s check.
  const auto sent = [&] {
    int64_t bytes = 0;
    for (auto& client : clients) bytes += client->BytesSent();
    return bytes;
  };
  for (int round = 0; round < 8; ++round) {
    const int64_t before = sent();
    EXPECT_EQ(layer.Calculate([](const auto&) {}), local) << "round " << round;
    EXPECT_GT(sent(), before) << "round " << round << ": the idle servers were not woken";
  }
  int32_t results = 0;
  for (auto& client : clients) results += client->StripsDone() + client->SnapshotsApplied();
  EXPECT_GT(results, 0);
  for (auto& client : clients) client->Terminate();
}

// The server ends the connection while the client has two strips out on it, a hundred times: the
// server's connection threads end each time, the client hands both strips back, connects again, and
// the layer ends with the image of an uninterrupted calculation.
TEST(NetworkClient, ADisconnectDuringTwoStripsLeavesTheUninterruptedImage) {
  TLayerCase layer(64, 48, 1000);
  SetLayerThreadCount(1);
  const std::string local = layer.Calculate([](const auto&) {});
  auto server = StartServer(0, 300000);
  TNetworkClientTimings timings;
  timings.PollMs = 20;
  timings.RetryMs = 5;
  TIntfRef<TNetworkClientThread> client(new TNetworkClientThread("127.0.0.1", server->GetPort(), "", timings));
  client->Start();
  int32_t caught = 0;
  for (int round = 0; round < 100; ++round) {
    ASSERT_TRUE(WaitFor([&] { return client->GetState() >= ncsConnected; }));
    const std::string image = layer.Calculate([&](const std::function<bool()>& calculating) {
      while (client->StripsOutNow() < 2 && calculating()) std::this_thread::yield();
      if (client->StripsOutNow() < 2) return;
      ++caught;
      server->CloseConnections();
    });
    ASSERT_EQ(image, local) << "round " << round;
  }
  EXPECT_GE(caught, 50) << "too few rounds had two strips out when the connection ended";
  client->Terminate();
}

// A server that refuses a strip (here it has no room for any layer image) costs the strip, which is
// calculated here, not the connection.
TEST(NetworkClient, ARefusedStripGoesBackAndTheConnectionStays) {
  TLayerCase layer;
  SetLayerThreadCount(1);
  const std::string local = layer.Calculate([](const auto&) {});
  TServerSettings settings;
  settings.ImageBudget = 1024;
  TServerManager server(settings);
  server.Start(0);
  TIntfRef<TNetworkClientThread> client(new TNetworkClientThread("127.0.0.1", server.GetPort(), ""));
  client->Start();
  ASSERT_TRUE(client->WaitConnected()) << client->GetError();
  for (int round = 0; round < 5 && client->StripsRefused() == 0; ++round)
    EXPECT_EQ(layer.Calculate([](const auto&) {}), local) << "round " << round;
  EXPECT_GE(client->StripsRefused(), 1) << "no strip was lent";
  EXPECT_EQ(client->StripsDone(), 0);
  EXPECT_GE(client->GetState(), ncsConnected) << client->GetError();
  EXPECT_EQ(client->Connections(), 1);
  client->Terminate();
}

// A strip taken back in its anti-aliasing pass and lent again carries the pass's results so far. At the
// image's last column and row (a render job's band, or a strip split from one), at every depth and
// subdivision a render job offers, the server takes it and sends it back finished, on one connection.
TEST(NetworkClient, AStripResumedInItsAntiAliasingPassAtTheImagesEdgeIsTaken) {
  constexpr int32_t width = 24, height = 16;
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("zv-netaa-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "Builtin.zfm") << "Mandelbrot {\r\nBUILTIN:\r\n  TYPE=1\r\n}\r\n";
  test::FormulaFolderHooks hooks(folder.string());
  TAnimationController controller;
  TAnimationContainer container{TIntfRef<IAnimationController>(&controller)};
  test::TFixedPolicy policy;
  TUpdateRectList updates;
  TLayer layer(&container, 0, &policy, &updates);
  // Inside an update the layer calculates nothing itself: the test makes its strips.
  test::LoadStripLayer(layer, width, height, "center=-0.7454/0.1130 magn=150", 200, true);
  auto server = StartServer(0, 300000);
  std::unique_ptr<TSocket> socket = TSocket::Connect(0x7F000001, server->GetPort(), 5000);
  TNetworkConnection connection(socket.get());
  connection.SendConnect();
  ASSERT_EQ(connection.ReadReply(), neNoError);
  connection.SetHandshakeDone(true);
  const TRect edge{width - 5, height - 3, width, height};
  for (int32_t depth = 1; depth <= 4; ++depth) {
    for (const bool byThree : {false, true}) {
      const std::string name = "depth " + std::to_string(depth) + (byThree ? " 3x3" : " 2x2");
      std::unique_ptr<TCompute> strip = layer.CreateCompute();
      strip->SetRect(edge);
      strip->Settings().PassOn = true;
      strip->Settings().Depth = depth;
      strip->Settings().SubdivideByThree = byThree;
      strip->SetState(ssInterrupted);
      strip->SetResumePoint(0, edge.Left + 1, edge.Top);
      TStripRequest request = PrepareStripRequest(layer, *strip);
      ASSERT_TRUE(request.Section.Resumable) << name;
      const std::string packed = ZlibCompress(request.Text);
      request.Record.CacheFlag = 0;
      uint8_t record[40];
      request.Record.Encode(record);
      connection.SendParameters(record, packed.data(), static_cast<int32_t>(packed.size()));
      ASSERT_EQ(connection.ReadReply(), neNoError) << name << ": the parameters were refused";
      connection.SendCalc(request.Resume.data(), static_cast<int32_t>(request.Resume.size()));
      ASSERT_EQ(connection.ReadReply(), neNoError) << name << ": the strip was refused";
      // As a client polls: the rows once the strip's CALL came (a snapshot would interrupt it).
      bool called = false;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!called && std::chrono::steady_clock::now() < deadline) called = connection.WaitForCall(250);
      ASSERT_TRUE(called) << name << ": the strip did not finish";
      connection.SendRequest(1);
      double rate = 0;
      int32_t size = 0;
      bool finished = false;
      std::vector<uint8_t> data;
      ASSERT_EQ(connection.ReadStatus(rate, finished, size, data), neNoError) << name;
      EXPECT_TRUE(finished) << name;
      EXPECT_GT(size, 0) << name << ": no rows came back";
      connection.SendStop(false);
    }
  }
  socket->Shutdown();
  layer.EndUpdate();
  layer.Stop();
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace zv

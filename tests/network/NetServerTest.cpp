// The render server core in this process against peers of loopback addresses of their own: what the
// server holds for some peers gives way to a newcomer while those peers go on using it (a case for the
// thread sanitizer too).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/GenNetwork.h"
#include "foundation/GenZlib.h"
#include "network/NetProtocol.h"
#include "network/NetServer.h"
#include "platform/Socket.h"

namespace zv {
namespace {

// The parameter text of one index layer of the Mandelbrot set, centred inside it.
std::string LayerText(int32_t side, int32_t maxiter) {
  const std::string size = std::to_string(side);
  return "parameters {\r\nnetwork:\r\n  virtualwidth=" + size + " virtualheight=" + size + " frames=1 rate=1 width=" +
         size + " height=" + size +
         " method=multipass format=index aa_enabled=no precision=double decimals=16 resumable=no opaque=no\r\n"
         "layer:\r\n  caption=\"One\" method=multipass\r\nmapping:\r\n  center=-0.2/0 magn=1\r\nformula:\r\n"
         "  filename=\"Builtin.zfm\" entry=\"Mandelbrot\" maxiter=" +
         std::to_string(maxiter) + " percheck=0\r\n}\r\nBuiltin.zfm::Mandelbrot {\r\nBUILTIN:\r\n  TYPE=1\r\n}\r\n";
}

std::string Compressed(const std::string& text) {
  TMemoryStream block;
  {
    TCompressionStream deflate(block, zlDefault);
    deflate.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
    deflate.Finish();
  }
  return block.ToString();
}

// A client of the server from the loopback address 127.0.0.source; its handshake must get the expected
// answer (-1: the server closed the connection unanswered).
struct TPeer {
  std::unique_ptr<TSocket> Socket;
  TNetworkConnection Connection;

  TPeer(uint16_t port, uint8_t source, int32_t expected = 0) {
    const int handle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(0x7F000000u | source);
    sockaddr_in server = local;
    server.sin_addr.s_addr = htonl(0x7F000001u);
    server.sin_port = htons(port);
    if (::bind(handle, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(handle, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0)
      ADD_FAILURE() << "cannot connect from 127.0.0." << int{source};
    Socket = std::make_unique<TSocket>(handle);
    Connection.SetConnection(Socket.get());
    Connection.SetHandshakeDone(true);
    Connection.SendConnect();
    int32_t code = -1;
    try {
      code = Connection.ReadReply();
    } catch (const std::exception&) {
    }
    EXPECT_EQ(code, expected) << "the handshake of 127.0.0." << int{source};
  }

  // Whether the server ends the connection (within a few seconds); a reply that comes first is read.
  bool Ended() {
    try {
      for (int i = 0; i < 4 && Socket->Readable(5000); ++i) Connection.ReadReply();
    } catch (const std::exception&) {
      return true;
    }
    return false;
  }

  // PARM for a strip of the layer, with its text; the reply code.
  int32_t Parameters(const std::string& text, const TRect& strip) {
    TParameterRecord record;
    record.Frame = 1;
    record.Rect = strip;
    record.TextLength = static_cast<int32_t>(text.size());
    record.Crc = ParameterTextCrc(text);
    uint8_t bytes[40];
    record.Encode(bytes);
    const std::string data = Compressed(text);
    Connection.SendParameters(bytes, data.data(), static_cast<int32_t>(data.size()));
    return Connection.ReadReply();
  }

  // PARM and CALC of a strip of 64 x 64 pixels in the middle of a layer of the side.
  int32_t Calculate(int32_t side, int32_t maxiter) {
    const int32_t middle = side / 2;
    const int32_t code = Parameters(LayerText(side, maxiter), {middle - 32, middle - 32, middle + 32, middle + 32});
    if (code != 0) return code;
    Connection.SendCalc(nullptr, 0);
    return Connection.ReadReply();
  }

  // PARM and CALC of a strip that runs until it is stopped: 64 x 64 pixels in the set's interior.
  int32_t CalculateForever() { return Calculate(700, 2000000000); }

  // Asks for the strip's rows until it finishes; false when a request fails first.
  bool CalculateToEnd(int32_t side, int32_t maxiter) {
    if (Calculate(side, maxiter) != 0) return false;
    bool finished = false;
    while (!finished)
      if (Status(true, finished) != 0) return false;
    return true;
  }

  // A keep-alive answered.
  bool Alive() {
    try {
      Connection.SendKeepAlive();
      return Connection.ReadReply() == 0;
    } catch (const std::exception&) {
      return false;
    }
  }

  // RQST; the status code (0 for a STAT) and whether the strip finished.
  int32_t Status(bool withData, bool& finished) {
    Connection.SendRequest(withData ? 1 : 0);
    double rate = 0;
    int32_t size = 0;
    std::vector<uint8_t> data;
    return Connection.ReadStatus(rate, finished, size, data);
  }
};

// Two addresses each hold two layers of about a mebibyte whose strips run in the set's interior and
// whose clients ask for the rows so far all the time; a third holds a small idle layer that takes what
// is left of the 4 MiB. A newcomer's strip is served: one of the running strips stops and fails, and
// its client hears so at its next request.
TEST(RenderServer, RunningStripsGiveWayToANewcomerWhileTheirClientsAskForRows) {
  TServerSettings settings;
  settings.ImageBudget = 4 << 20;
  TServerManager server(settings);
  server.Start(0, 0x7F000001);
  std::vector<std::unique_ptr<TPeer>> hostile;
  for (const uint8_t source : {2, 2, 3, 3}) {
    hostile.push_back(std::make_unique<TPeer>(server.GetPort(), source));
    ASSERT_EQ(hostile.back()->Calculate(700, 2000000000), 0);
  }
  TPeer idle(server.GetPort(), 4);
  ASSERT_EQ(idle.Parameters(LayerText(358, 100), {0, 0, 8, 8}), 0);

  std::atomic<int> failed{0};
  std::atomic<bool> done{false};
  std::vector<std::thread> polls;
  for (auto& peer : hostile)
    polls.emplace_back([&, client = peer.get()] {
      while (!done.load()) {
        bool finished = false;
        const int32_t code = client->Status(true, finished);
        if (code == neCalculationError) ++failed;
        if (code != 0 || finished) return;
      }
    });

  TPeer newcomer(server.GetPort(), 9);
  EXPECT_EQ(newcomer.Calculate(64, 100), 0) << "the newcomer was not served";
  bool finished = false;
  while (!finished && newcomer.Status(true, finished) == 0) {
  }
  EXPECT_TRUE(finished) << "the newcomer's strip failed";
  done = true;
  for (auto& poll : polls) poll.join();
  EXPECT_EQ(failed.load(), 1) << "one strip made room";
  server.Stop();
}

// Peers of two addresses each hold a PARM open, its last bytes never sent, and between them the whole
// budget; a newcomer's PARM ends the connection of one of them.
TEST(RenderServer, MessagesHeldOpenGiveWayToANewcomer) {
  TServerSettings settings;
  settings.ImageBudget = 1 << 20;
  TServerManager server(settings);
  server.Start(0, 0x7F000001);
  const int32_t length = (256 << 10) - 64;
  std::string head(static_cast<size_t>(length) - 100, 'x');
  std::memcpy(head.data(), "PARM", 4);
  std::memcpy(head.data() + 4, &length, 4);
  std::vector<std::unique_ptr<TPeer>> hostile;
  for (const uint8_t source : {2, 2, 3, 3}) {
    hostile.push_back(std::make_unique<TPeer>(server.GetPort(), source));
    hostile.back()->Socket->WriteAll(head.data(), head.size(), 5000);
  }
  // Every byte sent is taken in before the newcomer comes.
  for (auto& peer : hostile) {
    int unsent = 1;
    for (int i = 0; i < 2000 && unsent > 0; ++i) {
      ::ioctl(peer->Socket->GetHandle(), TIOCOUTQ, &unsent);
      if (unsent > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  TPeer newcomer(server.GetPort(), 9);
  EXPECT_EQ(newcomer.Parameters(LayerText(64, 100), {0, 0, 64, 8}), 0) << "the newcomer was not served";
  // The one that gave way was closed before the newcomer's reply; the others wait for their last bytes.
  int ended = 0;
  for (auto& peer : hostile) {
    if (!peer->Socket->Readable(100)) continue;
    char byte;
    EXPECT_ANY_THROW(peer->Socket->ReadExact(&byte, 1, 1000));
    ++ended;
  }
  EXPECT_EQ(ended, 1);
  server.Stop();
}

// Every slot of a full server is held by a peer of an address of its own that had a strip calculated a
// moment ago and calculates nothing now, as peers that connect again and again are young: a newcomer is
// served, the peer that has been idle longest gives way, and its address is answered that the server is
// busy until the hold-back ends. A newcomer whose strip calculates keeps its slot when the next newcomer
// comes.
TEST(RenderServer, YoungIdlePeersGiveWayToNewcomersAndTheirAddressesWait) {
  TServerSettings settings;
  settings.MaxConnections = 4;
  settings.HoldBackMs = 600000;
  TServerManager server(settings);
  server.Start(0, 0x7F000001);
  std::vector<std::unique_ptr<TPeer>> crowd;
  for (const uint8_t source : {2, 3, 4, 5}) crowd.push_back(std::make_unique<TPeer>(server.GetPort(), source));
  for (auto& peer : crowd) {
    ASSERT_TRUE(peer->CalculateToEnd(64, 100));
    peer->Connection.SendStop();
  }

  TPeer newcomer(server.GetPort(), 9);
  EXPECT_EQ(newcomer.CalculateForever(), 0) << "the newcomer was not served";
  EXPECT_TRUE(crowd[0]->Ended()) << "the peer idle longest did not give way";
  for (size_t i = 1; i < crowd.size(); ++i) EXPECT_TRUE(crowd[i]->Alive()) << "peer " << i << " lost its slot";
  TPeer heldBack(server.GetPort(), 2, neServerBusy);
  EXPECT_TRUE(heldBack.Ended()) << "a peer told to wait keeps no connection";

  TPeer next(server.GetPort(), 10);
  EXPECT_TRUE(next.CalculateToEnd(64, 100)) << "the next newcomer was not served";
  EXPECT_TRUE(crowd[1]->Ended()) << "the peer idle longest did not give way";
  bool finished = true;
  EXPECT_EQ(newcomer.Status(false, finished), 0) << "the calculating newcomer lost its strip";
  EXPECT_FALSE(finished);
  server.Stop();
}

// Every address holds one slot and calculates one strip that never ends. A newcomer waits (answered
// that the server is busy) until the strips have run long enough; then the strip that has calculated
// longest gives way: its next request hears that it failed, its connection ends, and its address waits.
TEST(RenderServer, TheLongestStripGivesWayOnceItHasRunAWhile) {
  TServerSettings settings;
  settings.MaxConnections = 3;
  settings.StripYieldMs = 3600000;
  settings.HoldBackMs = 600000;
  TServerManager server(settings);
  std::vector<std::string> log;
  std::mutex logLock;
  server.OnLog = [&](const std::string& line) {
    std::lock_guard lock(logLock);
    log.push_back(line);
  };
  server.Start(0, 0x7F000001);
  std::vector<std::unique_ptr<TPeer>> crowd;
  for (const uint8_t source : {2, 3, 4}) {
    crowd.push_back(std::make_unique<TPeer>(server.GetPort(), source));
    ASSERT_EQ(crowd.back()->CalculateForever(), 0);
  }
  {
    TPeer early(server.GetPort(), 9, neServerBusy);
    EXPECT_TRUE(early.Ended());
  }

  settings.StripYieldMs = 0;
  server.SetSettings(settings);
  TPeer newcomer(server.GetPort(), 9);
  EXPECT_TRUE(newcomer.CalculateToEnd(64, 100)) << "the newcomer was not served";
  bool finished = false;
  EXPECT_EQ(crowd[0]->Status(true, finished), neCalculationError) << "the longest strip did not give way";
  EXPECT_TRUE(crowd[0]->Ended());
  for (size_t i = 1; i < crowd.size(); ++i) {
    EXPECT_EQ(crowd[i]->Status(false, finished), 0) << "strip " << i << " gave way too";
    EXPECT_FALSE(finished);
  }
  TPeer heldBack(server.GetPort(), 2, neServerBusy);
  server.Stop();
  std::lock_guard lock(logLock);
  EXPECT_NE(std::find_if(log.begin(), log.end(),
                         [](const std::string& line) {
                           return line.find("127.0.0.2") != std::string::npos &&
                                  line.find("Ended to make room for another peer") != std::string::npos;
                         }),
            log.end());
}

}  // namespace
}  // namespace zv

// The render server core in this process against peers of loopback addresses of their own: what the
// server holds for some peers gives way to a newcomer while those peers go on using it (a case for the
// thread sanitizer too).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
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

// A client of the server from the loopback address 127.0.0.source.
struct TPeer {
  std::unique_ptr<TSocket> Socket;
  TNetworkConnection Connection;

  TPeer(uint16_t port, uint8_t source) {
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
    EXPECT_EQ(Connection.ReadReply(), 0);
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

}  // namespace
}  // namespace zv

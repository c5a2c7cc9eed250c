/*
 * Runs the socket classes over real loopback connections inside one process. Most tests build a
 * Pair, which holds a listening server and both ends of one connection, then act on one end and
 * watch the other, with time limits in milliseconds. Errors are compared by their Winsock numbers,
 * whatever errno the system gave. Threads started by a test use its locals by reference and are
 * joined before these go.
 */
#include "platform/Socket.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace zv {
namespace {

constexpr uint32_t Loopback = 0x7F000001;

// Members are initialised in the order declared, and that order must stay: Client needs the port
// of Server, and Peer accepts the connection Client has made. One thread is enough, because the
// system completes a connection to a listening socket before Accept is called.
struct Pair {
  // Port 0 lets the system choose a free port, so tests running side by side do not collide.
  TServerSocket Server{Loopback, 0};
  std::unique_ptr<TSocket> Client = TSocket::Connect(Loopback, Server.GetPort(), 5000);
  std::unique_ptr<TSocket> Peer = Server.Accept(5000);
};

TEST(SocketTest, BytesTravelBothWaysAndPeerIsKnown) {
  Pair pair;
  // Accept answers null when its time runs out, so the pointer is checked before use.
  ASSERT_TRUE(pair.Peer);
  pair.Client->WriteAll("hello", 5, 1000);
  char got[5];
  pair.Peer->ReadExact(got, 5, 1000);
  EXPECT_EQ(std::string(got, 5), "hello");
  pair.Peer->WriteAll("ok", 2, 1000);
  pair.Client->ReadExact(got, 2, 1000);
  EXPECT_EQ(std::string(got, 2), "ok");
  EXPECT_EQ(pair.Peer->PeerAddress(), Loopback);
  EXPECT_EQ(pair.Client->PeerPort(), pair.Server.GetPort());
}

TEST(SocketTest, ReadsAssembleDataThatArrivesInPieces) {
  Pair pair;
  std::thread writer([&] {
    for (char c : std::string("abcdef")) {
      pair.Peer->WriteAll(&c, 1, 1000);
      // The pause makes the bytes tend to arrive one at a time, so ReadExact has to go on
      // collecting until it has all six.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  char got[6];
  pair.Client->ReadExact(got, 6, 2000);
  writer.join();
  EXPECT_EQ(std::string(got, 6), "abcdef");
}

TEST(SocketTest, WaitsEndAfterTheirTimeOut) {
  Pair pair;
  EXPECT_FALSE(pair.Client->Readable(20));
  char byte;
  try {
    pair.Client->ReadExact(&byte, 1, 20);
    FAIL() << "a read without data must time out";
  } catch (const ESocketError& error) {
    EXPECT_EQ(error.Code(), 10060);
  }
  // Unlike ReadExact, Accept reports a time-out by its result and not by an exception.
  EXPECT_EQ(pair.Server.Accept(20), nullptr);
}

// A wake handle set by another thread ends a wait that would run for a minute, without data; once
// reset it no longer does, and data still ends a wait that has one.
TEST(SocketTest, AWakeHandleEndsAWaitAtOnce) {
  Pair pair;
  TWakeHandle wake;
  const auto started = std::chrono::steady_clock::now();
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    wake.Set();
  });
  EXPECT_FALSE(pair.Client->Readable(60000, wake.GetHandle()));
  setter.join();
  // The limit lies far above the setter's 20 ms, for a busy machine, and far below the 60 s that
  // an unbroken wait would take.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_FALSE(pair.Client->Readable(0, wake.GetHandle())) << "still set";
  wake.Reset();
  wake.Reset();  // resetting a clear handle does not block
  const auto again = std::chrono::steady_clock::now();
  EXPECT_FALSE(pair.Client->Readable(30, wake.GetHandle()));
  // Asking for 25 ms of the 30 leaves room for timer rounding.
  EXPECT_GE(std::chrono::steady_clock::now() - again, std::chrono::milliseconds(25)) << "a reset handle ends no wait";
  pair.Peer->WriteAll("x", 1, 1000);
  EXPECT_TRUE(pair.Client->Readable(5000, wake.GetHandle()));
}

TEST(SocketTest, PeerThatClosesGivesClosedConnectionOnRead) {
  Pair pair;
  pair.Peer->WriteAll("x", 1, 1000);
  pair.Peer.reset();
  EXPECT_TRUE(pair.Client->Readable(1000));
  // One byte was sent before the close and two are asked for, so the read meets the end of the
  // stream halfway.
  char got[2];
  EXPECT_THROW(pair.Client->ReadExact(got, 2, 1000), EConnectionClosed);
}

// Without MSG_NOSIGNAL the process would die of SIGPIPE here instead of seeing an exception.
TEST(SocketTest, WritingToAClosedPeerRaisesInsteadOfSignalling) {
  Pair pair;
  pair.Peer.reset();
  std::vector<char> block(1 << 16, 'x');
  try {
    // The first writes may succeed, as the system takes data before it learns that the peer is
    // gone. 200 blocks of 65536 bytes, 12.5 MiB in all, give the error time to show.
    for (int i = 0; i < 200; ++i) pair.Client->WriteAll(block.data(), block.size(), 1000);
    FAIL() << "writes to a closed peer must fail";
  } catch (const ESocketError& error) {
    // ECONNRESET and EPIPE both become 10054, so it does not matter which of them ends the loop.
    EXPECT_EQ(error.Code(), 10054);
  }
}

TEST(SocketTest, ShutDownSocketRefusesFurtherUse) {
  Pair pair;
  pair.Client->Shutdown();
  EXPECT_TRUE(pair.Client->IsShutDown());
  EXPECT_THROW(pair.Client->WriteAll("x", 1, 100), ESocketError);
  char byte;
  // The other end sees the shutdown as a closed connection, although the Client object still
  // exists.
  EXPECT_THROW(pair.Peer->ReadExact(&byte, 1, 1000), EConnectionClosed);
}

TEST(SocketTest, ConnectingToAClosedPortIsRefusedInTheProgramsOwnSentence) {
  uint16_t port;
  {
    // The server is bound only to learn a port number; leaving the block closes it, so nothing
    // listens there when the connect follows.
    TServerSocket server(Loopback, 0);
    port = server.GetPort();
  }
  try {
    TSocket::Connect(Loopback, port, 2000);
    FAIL() << "connect must fail";
  } catch (const ESocketError& error) {
    EXPECT_EQ(error.Code(), 10061);
    // Whatever else this program links: the sentence needs no start-up of a higher layer.
    EXPECT_STREQ(error.what(), "Connection refused.");
  }
}

TEST(SocketTest, ErrorCodesFollowWinsockNumbering) {
  // EIO stands for the codes without a Winsock number here: it comes back unchanged.
  const struct {
    int Errno;
    int Code;
  } cases[] = {{EINTR, 10004},       {EWOULDBLOCK, 10035}, {EADDRINUSE, 10048}, {ECONNRESET, 10054},
               {EPIPE, 10054},       {ETIMEDOUT, 10060},   {ECONNREFUSED, 10061}, {EHOSTUNREACH, 10065},
               {ENOTEMPTY, 10066},   {EIO, EIO}};
  for (const auto& c : cases) EXPECT_EQ(SocketErrorCode(c.Errno), c.Code) << "errno " << c.Errno;
}

TEST(SocketTest, HostNamesResolveThroughTheSystem) {
  EXPECT_EQ(AddressOfHost("localhost"), Loopback);
  EXPECT_EQ(AddressOfHost("127.0.0.1"), Loopback);
  EXPECT_FALSE(LocalHostName().empty());
  EXPECT_FALSE(HostNameOfAddress(Loopback).empty());
  // Documentation range without reverse entries: the dotted text stands in for the name.
  EXPECT_EQ(AddressToText(0xC0000201), "192.0.2.1");
  try {
    AddressOfHost("");
    FAIL() << "an empty host name must not resolve";
  } catch (const ESocketError& error) {
    EXPECT_EQ(error.Code(), WsaHostNotFound);
  }
}

}  // namespace
}  // namespace zv

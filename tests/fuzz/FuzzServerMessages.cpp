// A hostile peer's messages into one connection of the render server, past the framing: the handshake,
// parameter texts (inflated, checked, cached, loaded into layers), strips queued, stopped and polled,
// in any order. The strips' calculation is a stub that ends at once, so that each input costs what
// the message handling costs. Every input must end with the connection closed, never a crash, a
// sanitizer report or an allocation beyond what the bytes that arrived allow.
//
// The first byte picks the set-up: bit 0 sends a good CONN ahead of the input, so that most inputs
// start connected; bit 1 asks for a password (wrong guesses are answered without the delay). The
// rest is the byte stream the peer sends; the server's replies are read and dropped.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "engine/FracCompute.h"
#include "foundation/GenNetwork.h"
#include "network/NetServer.h"
#include "platform/ByteOrder.h"

namespace {

void FinishAtOnce(zv::TCompute&) {}

// Writes the input and reads until the server closes its end.
void Peer(int handle, std::vector<uint8_t> input) {
  size_t sent = 0;
  bool writing = true;
  uint8_t sink[4096];
  for (;;) {
    pollfd wait{handle, static_cast<short>(POLLIN | (writing ? POLLOUT : 0)), 0};
    if (::poll(&wait, 1, 10000) <= 0) return;
    if (writing && (wait.revents & POLLOUT)) {
      const ssize_t put = ::send(handle, input.data() + sent, input.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (put > 0) sent += static_cast<size_t>(put);
      if (put < 0 || sent == input.size()) {
        ::shutdown(handle, SHUT_WR);
        writing = false;
      }
    }
    if (wait.revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t got = ::recv(handle, sink, sizeof(sink), MSG_DONTWAIT);
      if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) return;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  std::vector<uint8_t> input;
  if (mode & 1) {
    uint8_t conn[24];
    std::memcpy(conn, "CONN", 4);
    zv::PutInt32LE(conn + 4, 24);
    std::memcpy(conn + 8, "ZUDERUVI", 8);
    zv::PutInt32LE(conn + 16, 1);
    zv::PutInt32LE(conn + 20, zv::NetworkProtocolVersion);
    input.assign(conn, conn + sizeof(conn));
  }
  input.insert(input.end(), data + 1, data + size);

  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return 0;
  zv::TServerEngine::SetCalculationStub(&FinishAtOnce);
  zv::TServerSettings settings;
  settings.FilterEnabled = true;  // the pair has no IPv4 address: accept every one
  settings.Filters.emplace_back(0u, 0xFFFFFFFFu);
  settings.PasswordRequired = (mode & 2) != 0;
  settings.Password = "Sesame-7";
  settings.RefusalDelayMs = 0;
  settings.HandshakeTimeoutMs = 2000;
  settings.IdleTimeoutMs = 2000;
  settings.ImageBudget = int64_t{256} << 20;
  settings.TextBudget = int64_t{16} << 20;
  std::thread peer(Peer, ends[1], std::move(input));
  {
    zv::TServerManager manager(settings);
    auto connection = std::make_unique<zv::TServerConnection>(manager, std::make_unique<zv::TSocket>(ends[0]));
    connection->ServeConnection();
    connection.reset();
  }
  peer.join();
  ::close(ends[1]);
  return 0;
}

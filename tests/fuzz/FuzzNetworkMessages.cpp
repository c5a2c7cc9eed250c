// Framed messages from a hostile peer: every read ends in a value or an exception, never a crash
// or an allocation beyond the cap.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "foundation/GenNetwork.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return 0;
  // The first byte picks the reader and whether the handshake is done; the rest is what arrives.
  const uint8_t mode = data[0];
  const size_t sent = size - 1 < 65536 ? size - 1 : 65536;
  if (sent > 0 && ::send(ends[1], data + 1, sent, MSG_NOSIGNAL | MSG_DONTWAIT) < 0) {
    ::close(ends[1]);
    ::close(ends[0]);
    return 0;
  }
  ::close(ends[1]);
  zv::TSocket socket(ends[0]);
  zv::TNetworkConnection connection(&socket);
  connection.SetHandshakeDone((mode & 1) != 0);
  connection.SetReadTimeout(100);
  try {
    for (int i = 0; i < 64; ++i) {
      switch ((mode >> 1) % 4) {
        case 0: connection.ReadReply(); break;
        case 1: {
          double time;
          bool flag;
          int32_t count;
          std::vector<uint8_t> bytes;
          connection.ReadStatus(time, flag, count, bytes);
          break;
        }
        case 2: connection.WaitForCall(0); break;
        default: connection.ReadMessage(-2, mode & 0x80 ? 32 : -1); break;
      }
    }
  } catch (const zv::Exception&) {
  }
  return 0;
}

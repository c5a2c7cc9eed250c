/*
 * Wraps Linux TCP descriptors in objects that close them, and sends the waits of connecting,
 * accepting, reading and writing through PollFor. Connect and Accept both end by handing a
 * connected descriptor to a TSocket, which owns it from then on. A failed call's errno passes
 * through SocketErrorCode to a numeric code, through SocketErrorText to a sentence, and leaves as
 * an ESocketError. Another thread can end a wait in two ways: Shutdown ends the connection for
 * good, while a TWakeHandle ends a Readable call and stays set until Reset.
 */
#include "platform/Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace zv {
namespace {

// Call this directly after the failed call, since a later library call may overwrite errno.
[[noreturn]] void RaiseErrno() { RaiseSocketError(SocketErrorCode(errno)); }

// Takes address and port in host byte order and swaps them here, so callers never handle network
// order.
sockaddr_in MakeAddress(uint32_t address, uint16_t port) {
  sockaddr_in result{};
  result.sin_family = AF_INET;
  result.sin_port = htons(port);
  result.sin_addr.s_addr = htonl(address);
  return result;
}

// Waits for the events within timeoutMs, restarting after signals with the time that is left.
// Returns the revents, or 0 when the time ran out or the wake handle (not -1) became readable.
short PollFor(int handle, short events, int timeoutMs, int wakeHandle = -1) {
  using Clock = std::chrono::steady_clock;
  // A steady clock keeps the deadline right when the system time is changed. With a negative
  // timeout the deadline is not used.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    int wait = timeoutMs;
    if (timeoutMs >= 0) {
      // The wait is worked out anew on each pass: with 1000 ms asked and a signal after 300 ms,
      // the next poll gets about 700 ms, so repeated signals cannot stretch the total.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      wait = left < 0 ? 0 : static_cast<int>(left);
    }
    pollfd items[2] = {{handle, events, 0}, {wakeHandle, POLLIN, 0}};
    const int ready = ::poll(items, wakeHandle < 0 ? 1 : 2, wait);
    // When only the wake handle fired, the socket's revents are 0, which callers see as a
    // time-out. When both fired, the socket's events win.
    if (ready > 0) return items[0].revents;
    if (ready == 0) return 0;
    if (errno != EINTR) RaiseErrno();
  }
}

int NewSocket() {
  const int handle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (handle < 0) RaiseErrno();
  return handle;
}

}  // namespace

int SocketErrorCode(int error) {
  switch (error) {
    case EINTR: return 10004;
    case EBADF: return 10009;
    case EACCES: return 10013;
    case EFAULT: return 10014;
    case EINVAL: return 10022;
    case EMFILE: return 10024;
    // EAGAIN has the same value on Linux, so it is covered here and a label of its own would not
    // compile.
    case EWOULDBLOCK: return 10035;
    case EINPROGRESS: return 10036;
    case EALREADY: return 10037;
    case ENOTSOCK: return 10038;
    case EDESTADDRREQ: return 10039;
    case EMSGSIZE: return 10040;
    case EPROTOTYPE: return 10041;
    case ENOPROTOOPT: return 10042;
    case EPROTONOSUPPORT: return 10043;
    case ESOCKTNOSUPPORT: return 10044;
    case EOPNOTSUPP: return 10045;
    case EPFNOSUPPORT: return 10046;
    case EAFNOSUPPORT: return 10047;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    case ENETDOWN: return 10050;
    case ENETUNREACH: return 10051;
    case ENETRESET: return 10052;
    case ECONNABORTED: return 10053;
    // A write to a peer that has gone is what Winsock reports as a reset.
    case EPIPE:
    case ECONNRESET: return 10054;
    case ENOBUFS: return 10055;
    case EISCONN: return 10056;
    case ENOTCONN: return 10057;
    case ESHUTDOWN: return 10058;
    case ETOOMANYREFS: return 10059;
    case ETIMEDOUT: return 10060;
    case ECONNREFUSED: return 10061;
    case ELOOP: return 10062;
    case ENAMETOOLONG: return 10063;
    case EHOSTDOWN: return 10064;
    case EHOSTUNREACH: return 10065;
    case ENOTEMPTY: return 10066;
    default: return error;
  }
}

std::string SocketErrorText(int code) {
  switch (code) {
    case 10004: return "Interrupted system call.";
    case 10009: return "Bad file number.";
    case 10013: return "Access denied.";
    case 10014: return "Bad address.";
    case 10022: return "Invalid argument.";
    case 10024: return "Too many open files.";
    case 10035: return "Operation would block. ";
    case 10036: return "Operation now in progress.";
    case 10037: return "Operation already in progress.";
    case 10038: return "Socket operation on non-socket.";
    case 10039: return "Destination address required.";
    case 10040: return "Message too long.";
    case 10041: return "Protocol wrong type for socket.";
    case 10042: return "Bad protocol option.";
    case 10043: return "Protocol not supported.";
    case 10044: return "Socket type not supported.";
    case 10045: return "Operation not supported on socket.";
    case 10046: return "Protocol family not supported.";
    case 10047: return "Address family not supported by protocol family.";
    case 10048: return "Address already in use.";
    case 10049: return "Cannot assign requested address.";
    case 10050: return "Network is down.";
    case 10051: return "Network is unreachable.";
    case 10052: return "Net dropped connection or reset.";
    case 10053: return "Software caused connection abort.";
    case 10054: return "Connection reset by peer.";
    case 10055: return "No buffer space available.";
    case 10056: return "Socket is already connected.";
    case 10057: return "Socket is not connected.";
    case 10058: return "Cannot send or receive after socket is closed.";
    case 10059: return "Too many references, cannot splice.";
    case 10060: return "Connection timed out.";
    case 10061: return "Connection refused.";
    case 10062: return "Too many levels of symbolic links.";
    case 10063: return "File name too long.";
    case 10064: return "Host is down.";
    case 10065: return "No route to host.";
    case 10066: return "Directory not empty";
    // No errno leads to this code; AddressOfHost raises it when a name look-up fails.
    case 11001: return "Host not found.";
    default: return "Socket error " + std::to_string(code) + ".";
  }
}

void RaiseSocketError(int code) { throw ESocketError(code, SocketErrorText(code)); }

std::string AddressToText(uint32_t address) {
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
         std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

// ---- TSocket

TSocket::TSocket(int handle) : FHandle(handle) {
  // If the peer cannot be asked for, its address and port stay 0 and construction goes on.
  sockaddr_in peer{};
  socklen_t size = sizeof(peer);
  if (::getpeername(FHandle, reinterpret_cast<sockaddr*>(&peer), &size) == 0 && peer.sin_family == AF_INET) {
    FPeerAddress = ntohl(peer.sin_addr.s_addr);
    FPeerPort = ntohs(peer.sin_port);
  }
  // Messages are small and answered at once; waiting to fill segments only adds latency.
  const int on = 1;
  ::setsockopt(FHandle, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
}

TSocket::~TSocket() {
  if (FHandle >= 0) ::close(FHandle);
}

std::unique_ptr<TSocket> TSocket::Connect(uint32_t address, uint16_t port, int timeoutMs) {
  const int handle = NewSocket();
  try {
    // In non-blocking mode connect returns at once with EINPROGRESS, so the poll below sets the
    // time limit. The old flags are put back on success, because the later reads and writes expect
    // a blocking socket.
    const int flags = ::fcntl(handle, F_GETFL);
    ::fcntl(handle, F_SETFL, flags | O_NONBLOCK);
    const sockaddr_in target = MakeAddress(address, port);
    if (::connect(handle, reinterpret_cast<const sockaddr*>(&target), sizeof(target)) != 0) {
      if (errno != EINPROGRESS) RaiseErrno();
      if (PollFor(handle, POLLOUT, timeoutMs) == 0) RaiseSocketError(SocketErrorCode(ETIMEDOUT));
      // A failed attempt also makes the socket poll as ready, so readiness alone does not prove a
      // connection. SO_ERROR holds the outcome: 0 when connected, otherwise an errno such as
      // ECONNREFUSED, raised as 10061.
      int error = 0;
      socklen_t size = sizeof(error);
      ::getsockopt(handle, SOL_SOCKET, SO_ERROR, &error, &size);
      if (error != 0) RaiseSocketError(SocketErrorCode(error));
    }
    ::fcntl(handle, F_SETFL, flags);
  } catch (...) {
    ::close(handle);
    throw;
  }
  return std::make_unique<TSocket>(handle);
}

bool TSocket::Readable(int timeoutMs, int wakeHandle) {
  // A socket that was shut down polls as readable at once, so without this test a caller looping
  // on Readable would be told to read from it.
  if (FShutDown) return false;
  // An error or hang-up also gives non-zero revents and so returns true; the read that follows
  // then reports what happened.
  return PollFor(FHandle, POLLIN, timeoutMs, wakeHandle) != 0;
}

// Non-blocking mode lets Reset return when nothing was set, and Set return when the counter is
// full.
TWakeHandle::TWakeHandle() : FHandle(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (FHandle < 0) RaiseErrno();
}

TWakeHandle::~TWakeHandle() { ::close(FHandle); }

// The handle stays readable after this until Reset, so a Set that comes before the wait begins is
// not lost.
void TWakeHandle::Set() {
  const uint64_t one = 1;
  // A full counter is set already; nothing else can fail on a valid eventfd.
  [[maybe_unused]] const ssize_t written = ::write(FHandle, &one, sizeof(one));
}

// One read takes the whole counter back to zero, so a single Reset undoes any number of earlier
// Sets.
void TWakeHandle::Reset() {
  uint64_t count = 0;
  [[maybe_unused]] const ssize_t read = ::read(FHandle, &count, sizeof(count));
}

// TCP may deliver a message in pieces, so the loop goes on until count is used up: 10 bytes
// arriving as 4 and 6 take two passes. Each pass gets the full timeout again, so the whole read
// may last longer than timeoutMs. A count of 0 returns without touching the socket.
void TSocket::ReadExact(void* buffer, size_t count, int timeoutMs) {
  auto* target = static_cast<uint8_t*>(buffer);
  while (count > 0) {
    if (FShutDown) RaiseSocketError(SocketErrorCode(ESHUTDOWN));
    if (PollFor(FHandle, POLLIN, timeoutMs) == 0) RaiseSocketError(SocketErrorCode(ETIMEDOUT));
    const ssize_t got = ::recv(FHandle, target, count, 0);
    // Zero bytes mean the end of the stream, even halfway through a message; the bytes already
    // stored stay in the buffer. A Shutdown from another thread during the wait also ends here.
    if (got == 0) throw EConnectionClosed();
    if (got < 0) {
      // Readiness can be gone by the time of the call, so both cases go back to waiting.
      if (errno == EINTR || errno == EAGAIN) continue;
      RaiseErrno();
    }
    target += got;
    count -= static_cast<size_t>(got);
  }
}

void TSocket::WriteAll(const void* buffer, size_t count, int timeoutMs) {
  const auto* source = static_cast<const uint8_t*>(buffer);
  while (count > 0) {
    if (FShutDown) RaiseSocketError(SocketErrorCode(ESHUTDOWN));
    const short events = PollFor(FHandle, POLLOUT, timeoutMs);
    if (events == 0) RaiseSocketError(SocketErrorCode(ETIMEDOUT));
    // MSG_NOSIGNAL turns the signal for a vanished peer into EPIPE, which is raised as 10054.
    const ssize_t sent = ::send(FHandle, source, count, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      RaiseErrno();
    }
    // The kernel may take only part of the data: if 600 of 1000 bytes went out, the next pass
    // sends the remaining 400.
    source += sent;
    count -= static_cast<size_t>(sent);
  }
}

void TSocket::Shutdown() {
  // The exchange lets only the first caller go on, so repeated calls are harmless. The flag is set
  // before the descriptor is shut down, so a thread woken by the shutdown can already see it.
  if (FShutDown.exchange(true)) return;
  ::shutdown(FHandle, SHUT_RDWR);
}

// FShutDown stays false, so ReadExact can still receive the peer's answer afterwards.
void TSocket::ShutdownSend() { ::shutdown(FHandle, SHUT_WR); }

bool TSocket::DiscardArrived() {
  uint8_t buffer[512];
  // A bounded amount per call: a peer that floods the socket cannot hold the caller.
  for (int i = 0; i < 32; ++i) {
    const ssize_t got = ::recv(FHandle, buffer, sizeof(buffer), MSG_DONTWAIT);
    if (got == 0) return false;
    // An empty queue or an interrupting signal means the connection still stands; other errors
    // count as its end.
    if (got < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
  }
  // Reached after 32 full rounds, at most 16384 bytes; more may be waiting, so a caller may call
  // again.
  return true;
}

uint32_t TSocket::LocalAddress() const {
  sockaddr_in local{};
  socklen_t size = sizeof(local);
  // Gives 0, the same as the unbound address, when the system cannot tell.
  if (::getsockname(FHandle, reinterpret_cast<sockaddr*>(&local), &size) != 0) return 0;
  return ntohl(local.sin_addr.s_addr);
}

// ---- TServerSocket

TServerSocket::TServerSocket(uint32_t address, uint16_t port) {
  FHandle = NewSocket();
  const int on = 1;
  ::setsockopt(FHandle, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  const sockaddr_in local = MakeAddress(address, port);
  sockaddr_in bound{};
  socklen_t size = sizeof(bound);
  // The steps must run in this order, and the first failure skips the rest. Asking for the bound
  // address last reveals the port the system chose when port is 0.
  if (::bind(FHandle, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0 || ::listen(FHandle, 128) != 0 ||
      ::getsockname(FHandle, reinterpret_cast<sockaddr*>(&bound), &size) != 0) {
    // Saved first because close may change errno.
    const int error = errno;
    ::close(FHandle);
    FHandle = -1;
    RaiseSocketError(SocketErrorCode(error));
  }
  FPort = ntohs(bound.sin_port);
}

TServerSocket::~TServerSocket() {
  if (FHandle >= 0) ::close(FHandle);
}

std::unique_ptr<TSocket> TServerSocket::Accept(int timeoutMs) {
  for (;;) {
    if (PollFor(FHandle, POLLIN, timeoutMs) == 0) return nullptr;
    const int handle = ::accept4(FHandle, nullptr, nullptr, SOCK_CLOEXEC);
    if (handle >= 0) return std::make_unique<TSocket>(handle);
    // A connection that was reset before we took it is no failure of the server.
    if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED) {
      // A caller that only polls gets its answer after one try. Otherwise the loop waits again,
      // with the full timeoutMs.
      if (timeoutMs == 0) return nullptr;
      continue;
    }
    RaiseErrno();
  }
}

// ---- host names

std::string LocalHostName() {
  // One byte is held back from the call, so a name cut to fit still ends in a zero.
  char name[256] = {};
  if (::gethostname(name, sizeof(name) - 1) != 0) RaiseErrno();
  return name;
}

std::string HostNameOfAddress(uint32_t address) {
  const sockaddr_in source = MakeAddress(address, 0);
  char host[NI_MAXHOST] = {};
  // NI_NAMEREQD makes a missing name an error, which leads to the dotted text below.
  if (::getnameinfo(reinterpret_cast<const sockaddr*>(&source), sizeof(source), host, sizeof(host), nullptr, 0,
                    NI_NAMEREQD) != 0)
    return AddressToText(address);
  return host;
}

uint32_t AddressOfHost(const std::string& hostName) {
  addrinfo hints{};
  // Asking for IPv4 alone is what makes the cast to sockaddr_in below valid.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // An empty name is refused before any look-up and gives the same error as an unknown one.
  if (hostName.empty() || ::getaddrinfo(hostName.c_str(), nullptr, &hints, &found) != 0 || !found)
    RaiseSocketError(WsaHostNotFound);
  // The first address found is used, and it is copied out before the list that holds it is freed.
  const uint32_t address = ntohl(reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
  ::freeaddrinfo(found);
  return address;
}

}  // namespace zv

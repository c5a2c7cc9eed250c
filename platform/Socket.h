#pragma once
// TCP sockets for the render client and server: blocking IPv4 sockets whose waits are bounded by
// poll time-outs. Writes never raise SIGPIPE; a peer that goes away is an exception instead.
// Failures carry Winsock-style codes (10000 + the BSD error number, 11001 for an unknown host) so
// that one table of sentences serves every platform.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/Exception.h"

namespace zv {

// A socket call failed; Code() is the Winsock-style code, the message its sentence.
class ESocketError : public Exception {
public:
  ESocketError(int code, const std::string& message) : Exception(message), FCode(code) {}
  int Code() const { return FCode; }

private:
  int FCode;
};

// The peer closed the connection, or a wait for data ran out: callers treat both alike.
class EConnectionClosed : public Exception {
public:
  EConnectionClosed() : Exception("Connection closed gracefully.") {}
  explicit EConnectionClosed(const std::string& message) : Exception(message) {}
};

constexpr int WsaHostNotFound = 11001;

// The Winsock-style code of an errno value (10000 + its BSD number); other values give 10000 + errno.
int SocketErrorCode(int error);

// The program's sentence for a Winsock-style code, as the network layer reports it.
std::string SocketErrorText(int code);
// Raises ESocketError for a Winsock-style code.
[[noreturn]] void RaiseSocketError(int code);

// Addresses are IPv4 in host byte order (127.0.0.1 is 0x7F000001).
std::string AddressToText(uint32_t address);

// An event another thread sets to end a socket wait at once (an eventfd).
class TWakeHandle {
public:
  TWakeHandle();
  ~TWakeHandle();
  TWakeHandle(const TWakeHandle&) = delete;
  TWakeHandle& operator=(const TWakeHandle&) = delete;
  void Set();
  void Reset();
  int GetHandle() const { return FHandle; }

private:
  int FHandle;
};

class TSocket {
public:
  // Takes ownership of a connected descriptor.
  explicit TSocket(int handle);
  ~TSocket();
  TSocket(const TSocket&) = delete;
  TSocket& operator=(const TSocket&) = delete;

  // Connects within timeoutMs (-1: the system's own limit); raises ESocketError.
  static std::unique_ptr<TSocket> Connect(uint32_t address, uint16_t port, int timeoutMs);

  // Waits up to timeoutMs (-1 without limit) until data or the peer's close can be read; a wake
  // handle (not -1) that becomes readable ends the wait early, with false.
  bool Readable(int timeoutMs, int wakeHandle = -1);
  // Reads exactly count bytes, each wait bounded by timeoutMs. A peer that closes first raises
  // EConnectionClosed; a wait that runs out raises ESocketError 10060.
  void ReadExact(void* buffer, size_t count, int timeoutMs);
  // Writes all bytes, each wait bounded by timeoutMs; a closed peer raises ESocketError, never SIGPIPE.
  void WriteAll(const void* buffer, size_t count, int timeoutMs);
  // Ends both directions; later reads and writes fail. The descriptor stays until destruction. Any
  // thread may call it while another reads or writes.
  void Shutdown();
  bool IsShutDown() const { return FShutDown; }
  // Ends the sending direction alone: the peer reads what was sent, then the end of the stream.
  void ShutdownSend();
  // Reads and drops what has arrived, without waiting; false once the peer has ended its side or the
  // connection failed. Dropping what a peer sent before closing lets the close end the stream gently,
  // so that the peer still reads the last reply.
  bool DiscardArrived();

  uint32_t PeerAddress() const { return FPeerAddress; }
  uint16_t PeerPort() const { return FPeerPort; }
  uint32_t LocalAddress() const;
  int GetHandle() const { return FHandle; }

private:
  int FHandle;
  std::atomic<bool> FShutDown{false};
  uint32_t FPeerAddress = 0;
  uint16_t FPeerPort = 0;
};

class TServerSocket {
public:
  // Listens on address:port; port 0 takes a free port (see GetPort). Raises ESocketError.
  TServerSocket(uint32_t address, uint16_t port);
  ~TServerSocket();
  TServerSocket(const TServerSocket&) = delete;
  TServerSocket& operator=(const TServerSocket&) = delete;

  // The next connection, or nullptr when none arrived within timeoutMs (-1 without limit).
  std::unique_ptr<TSocket> Accept(int timeoutMs);
  uint16_t GetPort() const { return FPort; }

private:
  int FHandle = -1;
  uint16_t FPort = 0;
};

// Host names. HostNameOfAddress gives the name of an address, or its dotted text when the reverse
// look-up finds none; AddressOfHost raises ESocketError 11001 for a name without an IPv4 address.
std::string LocalHostName();
std::string HostNameOfAddress(uint32_t address);
uint32_t AddressOfHost(const std::string& hostName);

}  // namespace zv

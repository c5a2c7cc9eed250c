#pragma once
// What the render client and server share: IPv4 addresses and the ranges a server accepts, the
// challenge digest, and the framed messages on a TCP connection.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/CommonClasses.h"
#include "platform/Exception.h"
#include "platform/Socket.h"

namespace zv {

class ENetworkError : public Exception {
public:
  using Exception::Exception;
};

// A peer broke the framing (a length above the cap or below its tag's size, a short FAIL or
// STAT). Carries failure code 1; the connection is shut down before it is raised.
class ENetworkProtocolError : public ENetworkError {
public:
  ENetworkProtocolError();
  int32_t Code() const;
};

// A message's bytes came slower than the connection's minimum rate; the connection is shut down
// before it is raised.
class ENetworkSlowMessage : public ENetworkError {
public:
  ENetworkSlowMessage();
};

// ---- failure codes of FAIL replies

constexpr int32_t neNoError = 0;
constexpr int32_t neProtocolError = 1;
constexpr int32_t neVersionNotSupported = 2;
constexpr int32_t neAddressNotAccepted = 3;
constexpr int32_t neInvalidPassword = 4;
// The server holds as many clients as it serves: the client asks again after its usual wait.
constexpr int32_t neServerBusy = 8;

std::string NetworkErrorText(int32_t code);

// ---- addresses and filters

class TNetworkAddress : public TObject {
public:
  TNetworkAddress() = default;
  explicit TNetworkAddress(uint32_t hostOrder) { SetValue(hostOrder); }

  void Assign(const TNetworkAddress& other) { FAddress = other.FAddress; }
  uint8_t GetOctet(int i) const { return FAddress.at(static_cast<size_t>(i)); }
  std::string GetText() const;
  // Dotted text with the short, octal and hexadecimal forms of the classic address parser; the
  // broadcast address and anything else the parser refuses raise ENetworkError.
  void SetText(const std::string& text);

  uint32_t GetValue() const;  // host byte order
  void SetValue(uint32_t hostOrder);

private:
  std::array<uint8_t, 4> FAddress{127, 0, 0, 1};  // network order: first octet first
};

class TStructuredSerializer;

class TNetworkAddressFilter : public TObject {
public:
  bool Matches(const TNetworkAddress& address) const;
  bool IsRange() const;
  std::string GetText() const;
  void Assign(const TNetworkAddressFilter& other);
  // The settings "AddressFrom" and "AddressTo"; an invalid stored text raises ENetworkError.
  void Serialize(TStructuredSerializer& serializer);

  TNetworkAddress& From() { return FFrom; }
  TNetworkAddress& To() { return FTo; }
  const TNetworkAddress& From() const { return FFrom; }
  const TNetworkAddress& To() const { return FTo; }

private:
  TNetworkAddress FFrom;
  TNetworkAddress FTo;
};

class TNetworkAddressFilterList : public TObject {
public:
  bool Accepts(const TNetworkAddress& address) const;
  TNetworkAddressFilter& Add();
  void Assign(const TNetworkAddressFilterList& other);
  void Clear() { FFilters.clear(); }
  void Delete(int i);
  int Count() const { return static_cast<int>(FFilters.size()); }
  TNetworkAddressFilter& GetFilter(int i) const { return *FFilters.at(static_cast<size_t>(i)); }
  // The list setting "Filter", one item per filter.
  void Serialize(TStructuredSerializer& serializer);

private:
  std::vector<std::unique_ptr<TNetworkAddressFilter>> FFilters;
};

// ---- the challenge digest

using TDigestBytes = std::array<uint8_t, 16>;

class TNetworkDigest : public TObject {
public:
  // Fills the value from the system's random source; raises ENetworkError when it fails (there is
  // deliberately no weaker fallback: a guessable nonce would let an old AUTH be replayed).
  void Randomize();
  // HMAC-MD5 of the value keyed with the password's bytes, the key cut to 64 bytes as peers expect.
  void HashWithPassword(const std::string& password);
  // Compares in constant time.
  bool Matches(const TDigestBytes& other) const;

  TDigestBytes& Value() { return FValue; }
  const TDigestBytes& Value() const { return FValue; }

private:
  TDigestBytes FValue{};
};

// HMAC-MD5 with the key cut to its first 64 bytes (zero-padded when shorter), not hashed.
TDigestBytes NetworkHmacMd5(const std::string& key, const void* data, size_t size);

// Test seam: the function Randomize fills bytes with (getrandom semantics: bytes or -1).
using TRandomSource = long (*)(void* buffer, unsigned long count, unsigned flags);
void SetNetworkRandomSource(TRandomSource source);  // nullptr restores getrandom

// ---- framed messages

// A whole message as received: the 8-byte header (tag, total length) followed by the payload.
using TNetworkMessage = std::vector<uint8_t>;

constexpr int32_t NetworkProtocolVersion = 8;
constexpr int NetworkReadTimeoutMs = 60000;
// Read caps: until the handshake has succeeded only its small messages can arrive.
constexpr int64_t NetworkHandshakeMessageCap = 64;
constexpr int64_t NetworkMessageCap = int64_t{1} << 30;
// The longest parameter text a client may send, and so the longest PARM: its record and the text's
// zlib stream, which never grows by more than a little over a thousandth.
constexpr int32_t NetworkParameterTextCap = 64 << 20;
constexpr int64_t NetworkParameterMessageCap = 48 + NetworkParameterTextCap + (NetworkParameterTextCap >> 10) + 1024;
// The longest message of the tag, header included: what its content can need (a KEEP has none; a
// PARM a parameter text; a CALC or STAT the rows of a strip). An unknown tag carries nothing.
int64_t NetworkTagCap(const uint8_t* tag);

std::string MessageTag(const TNetworkMessage& message);
// Whether ReadMessage refused the message: it holds less than its header says.
bool MessageRefused(const TNetworkMessage& message);
int32_t MessageLength(const TNetworkMessage& message);
int32_t MessageReplyCode(const TNetworkMessage& message);

class TNetworkConnection : public TLockedObject {
public:
  // The socket is the owner's; the connection only reads and writes it.
  explicit TNetworkConnection(TSocket* connection = nullptr) : FConnection(connection) {}

  void SetConnection(TSocket* connection) { FConnection = connection; }
  TSocket* GetConnection() const { return FConnection; }
  // Lifts the read cap from the handshake's to the working one; the owner calls it once the
  // CONN, RQAU, AUTH exchange has succeeded.
  void SetHandshakeDone(bool done) { FHandshakeDone = done; }
  bool IsHandshakeDone() const { return FHandshakeDone; }

  void WriteMessage(void* header, int32_t headerSize, const void* data, int32_t dataSize);
  void SendGood();
  void SendFail(int32_t code);
  void SendConnect();
  void SendAuthRequest(const TDigestBytes& nonce);
  void SendAuth(const TDigestBytes& digest);
  void SendParameters(const void* record40, const void* data, int32_t size);
  void SendCalc(const void* data, int32_t size);
  void SendRequest(int32_t argument);
  void SendStatus(bool flag, const void* data, int32_t size, double time);
  // Sends STOP and reads the reply; then consumes one pending call, unless told that the stopped
  // strip's own call was taken already (a pending one then belongs to the strip queued behind it).
  void SendStop(bool dropPendingCall = true);
  void SendKeepAlive();
  void SendCall();

  void ReadBytes(void* buffer, int64_t count);
  // waitMs: -2 no wait first, -1 wait without limit. maximumLength: -1 none.
  TNetworkMessage ReadMessage(int waitMs, int64_t maximumLength);
  int32_t ReadReply();
  int32_t ReadStatus(double& time, bool& flag, int32_t& size, std::vector<uint8_t>& data);
  bool WaitForCall(int waitMs, int wakeHandle = -1);

  int32_t GetPendingCalls();
  uint32_t GetLastActivity() const { return FLastActivity; }
  // Since the last message read or written.
  uint32_t MillisecondsSinceActivity() const;
  // Bounds each wait of ReadBytes and of writes; tests shorten it.
  void SetReadTimeout(int ms) { FReadTimeoutMs = ms; }
  // Once its header is read, a message must arrive whole within graceMs plus its length at
  // bytesPerSecond, or ReadMessage ends the connection: a peer cannot hold a long frame open by
  // trickling it. 0 bytes a second (the default) sets no such limit.
  void SetMinimumRate(int64_t bytesPerSecond, int graceMs) {
    FMinimumRate = bytesPerSecond;
    FRateGraceMs = graceMs;
  }
  // The owner's narrower cap for a tag, asked as its header arrives (a server knows what the strip it
  // holds can need); -1 leaves the tag's own. Set before the reads begin.
  void SetTagCaps(std::function<int64_t(const uint8_t* tag)> caps) { FTagCaps = std::move(caps); }
  // The owner's count of a message's bytes, asked once its header has passed the caps (a server counts
  // what its peers hold against its memory). False refuses the message: its bytes are read and dropped,
  // and ReadMessage returns its header alone, whose length field still says how long it was. Set before
  // the reads begin.
  void SetMessageAdmission(std::function<bool(const uint8_t* header, int64_t length)> admit) {
    FAdmission = std::move(admit);
  }

private:
  [[noreturn]] void ProtocolError();
  void StampActivity();

  int32_t FPendingCalls = 0;  // guarded by the object's lock
  // One reader and one writer may work at once: a server's engine thread sends CALL while the
  // connection's thread waits for the next message, and neither waits on the other's socket I/O.
  std::mutex FReadLock;
  std::mutex FWriteLock;
  TSocket* FConnection;
  std::atomic<uint32_t> FLastActivity{0};
  std::atomic<bool> FHandshakeDone{false};
  int FReadTimeoutMs = NetworkReadTimeoutMs;
  int64_t FMinimumRate = 0;  // set before the reads begin
  int FRateGraceMs = 0;
  std::function<int64_t(const uint8_t* tag)> FTagCaps;
  std::function<bool(const uint8_t* header, int64_t length)> FAdmission;
};

[[noreturn]] void RaiseMessageTimeout();

// ---- the socket layer's sentences and host names

class TNetworkStack {
public:
  static std::string SocketErrorText(int code);
  // The host name of an address, or its dotted text when unknown.
  static std::string HostNameOf(const TNetworkAddress& address);
  static std::string LocalHostName();
  // Raises ESocketError "Host not found." for an unknown name.
  static TNetworkAddress AddressOf(const std::string& hostName);
};

}  // namespace zv

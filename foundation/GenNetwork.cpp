/*
 * Builds, sends, receives and checks the tagged frames that travel over a TCP socket, and holds
 * the address filters and the keyed digest used around them. Each Send method fills a header on
 * its stack and passes it to WriteMessage, which adds the length and writes under the write lock.
 * Incoming frames pass through ReadMessage, which checks tag and length against the table and the
 * caps before it takes the payload. ReadReply and ReadStatus build on it and count the CALL
 * messages that arrive in between; WaitForCall later uses up that count. The handshake must be
 * marked done before longer messages get through.
 */
#include "foundation/GenNetwork.h"

#include "platform/SettingsStore.h"

#include <string.h>
#include <sys/ioctl.h>
#include <sys/random.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>

#include "foundation/GenProgram.h"
#include "foundation/Md5.h"
#include "foundation/Serializers.h"
#include "platform/ByteOrder.h"

namespace zv {
namespace {

// Copies the four letters without their terminator. Bytes 4 to 7 stay unset until WriteMessage
// puts the length there.
void PutTag(uint8_t* target, const char* tag) { std::memcpy(target, tag, 4); }

// The shortest and the longest message of each tag; anything shorter is a broken frame, anything
// longer is refused before its bytes are read.
struct TTagSize {
  char Tag[5];
  // Both limits count the 8-byte header, as the length field on the wire does. A FAIL is 12: the
  // header and a 4-byte code.
  int64_t Minimum;
  int64_t Maximum;
};

constexpr TTagSize TagSizes[] = {
    {"GOOD", 8, 8},   {"FAIL", 12, 12}, {"CONN", 24, NetworkHandshakeMessageCap},
    {"RQAU", 24, NetworkHandshakeMessageCap}, {"AUTH", 24, NetworkHandshakeMessageCap},
    {"PARM", 48, NetworkParameterMessageCap}, {"CALC", 8, NetworkMessageCap}, {"RQST", 12, 12},
    {"STAT", 24, NetworkMessageCap}, {"STOP", 8, 8}, {"KEEP", 8, 8}, {"CALL", 8, 8}};

// The caller must supply four readable bytes. The result points into the constant table and is
// null for an unknown tag.
const TTagSize* SizeOfTag(const uint8_t* tag) {
  for (const auto& size : TagSizes)
    if (std::memcmp(tag, size.Tag, 4) == 0) return &size;
  return nullptr;
}

// An unknown tag has 8 as its minimum here and as its maximum in NetworkTagCap, so it passes only
// as a bare header.
int64_t MinimumLength(const uint8_t* tag) {
  const TTagSize* size = SizeOfTag(tag);
  return size ? size->Minimum : 8;
}

bool HasTag(const TNetworkMessage& message, const char* tag) {
  return message.size() >= 8 && std::memcmp(message.data(), tag, 4) == 0;
}

// Null stands for SystemRandom. It is atomic because it may be replaced while another thread draws
// a nonce.
std::atomic<TRandomSource> RandomSource{nullptr};

long SystemRandom(void* buffer, unsigned long count, unsigned flags) { return ::getrandom(buffer, count, flags); }

// Gives the digest of the two pieces as if they were joined, so the HMAC needs no buffer for pad
// and data together. The target must have room for 16 bytes.
void Md5(const uint8_t* first, size_t firstSize, const uint8_t* second, size_t secondSize, uint8_t* digest) {
  TMd5 md5;
  md5.Update(first, firstSize);
  md5.Update(second, secondSize);
  const std::array<uint8_t, 16> result = md5.Final();
  std::memcpy(digest, result.data(), result.size());
}

// Parses one number of a dotted address: 0x hexadecimal, a leading 0 octal, else decimal.
bool ParseAddressPart(const std::string& text, size_t& pos, uint64_t& value) {
  // "31", "037" and "0x1F" all give 31. The position is left on the first character that is not a
  // digit, which the caller checks.
  int base = 10;
  if (pos < text.size() && text[pos] == '0') {
    base = 8;
    if (pos + 1 < text.size() && (text[pos + 1] == 'x' || text[pos + 1] == 'X')) {
      base = 16;
      // The prefix is not counted as digits, so "0x" alone fails at the end. A plain "0" passes,
      // since its zero is read again as an octal digit.
      pos += 2;
    }
  }
  value = 0;
  size_t digits = 0;
  for (; pos < text.size(); ++pos, ++digits) {
    const char c = text[pos];
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      break;
    // An 8 or 9 after a leading zero lands here, so "09" is refused rather than read as decimal.
    if (digit >= base) return false;
    value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    // Checked after every digit, so the 64-bit value cannot overflow however long the text is.
    if (value > 0xFFFFFFFFu) return false;
  }
  return digits > 0;
}

// The result is written only on success. A trailing dot fails too, because another number must
// follow it.
bool ParseAddress(const std::string& text, uint32_t& result) {
  uint64_t parts[4];
  int count = 0;
  size_t pos = 0;
  for (;;) {
    // The count is tested first, so a fifth number is refused before it could be stored past the
    // end of the array.
    if (count == 4 || !ParseAddressPart(text, pos, parts[count])) return false;
    ++count;
    if (pos == text.size()) break;
    if (text[pos] != '.') return false;
    ++pos;
  }
  // The last number fills every byte the text leaves out: "10.1" is 10.0.0.1.
  uint64_t value = parts[count - 1];
  // The last number may fill the bytes the earlier ones leave free: up to 0xFFFFFFFF when alone,
  // 0xFFFFFF after one number, 255 after three.
  const uint64_t lastLimit = 0xFFFFFFFFull >> (8 * (count - 1));
  if (value > lastLimit) return false;
  for (int i = 0; i < count - 1; ++i) {
    if (parts[i] > 255) return false;
    // The first number goes to the top byte. For "10.1" the value starts as 1 and becomes
    // 0x0A000001.
    value |= parts[i] << (8 * (3 - i));
  }
  // The classic parser's failure value doubles as the broadcast address, which it therefore refuses.
  if (value == 0xFFFFFFFFu) return false;
  result = static_cast<uint32_t>(value);
  return true;
}

// The most that is read in one step, and so the most by which the message buffer runs ahead of the
// bytes received.
constexpr int64_t ReadPiece = int64_t{1} << 20;

// The count wraps after about 49.7 days, so two ticks may only be subtracted, never compared for
// order.
uint32_t TickCount() {
  return static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

}  // namespace

ENetworkProtocolError::ENetworkProtocolError() : ENetworkError(NetworkErrorText(neProtocolError)) {}

int32_t ENetworkProtocolError::Code() const { return neProtocolError; }

ENetworkSlowMessage::ENetworkSlowMessage() : ENetworkError("Message arrived too slowly") {}

int64_t NetworkTagCap(const uint8_t* tag) {
  const TTagSize* size = SizeOfTag(tag);
  return size ? size->Maximum : 8;
}

std::string NetworkErrorText(int32_t code) {
  switch (code) {
    case neNoError: return "No error.";
    case neProtocolError: return "Internal protocol error.";
    case neVersionNotSupported: return "This version of Zarvex Orbita is not supported by the server.";
    case neAddressNotAccepted: return "The IP address of this computer is not accepted by the server.";
    case neInvalidPassword: return "Invalid password.";
    case neServerBusy: return "The server is busy with other clients.";
    default: return "Unknown error.";
  }
}

// ---- TNetworkAddress

std::string TNetworkAddress::GetText() const { return AddressToText(GetValue()); }

// The text is parsed into a local first, so a refused text leaves the old address in place.
void TNetworkAddress::SetText(const std::string& text) {
  uint32_t value = 0;
  if (!ParseAddress(text, value)) throw ENetworkError("'" + text + "' is not a valid IP address.");
  SetValue(value);
}

uint32_t TNetworkAddress::GetValue() const {
  return (uint32_t{FAddress[0]} << 24) | (uint32_t{FAddress[1]} << 16) | (uint32_t{FAddress[2]} << 8) | FAddress[3];
}

void TNetworkAddress::SetValue(uint32_t hostOrder) {
  for (int i = 0; i < 4; ++i) FAddress[static_cast<size_t>(i)] = static_cast<uint8_t>(hostOrder >> (24 - 8 * i));
}

// ---- TNetworkAddressFilter

bool TNetworkAddressFilter::Matches(const TNetworkAddress& address) const {
  for (int i = 0; i < 4; ++i)
    if (address.GetOctet(i) < FFrom.GetOctet(i) || address.GetOctet(i) > FTo.GetOctet(i)) return false;
  return true;
}

bool TNetworkAddressFilter::IsRange() const {
  for (int i = 0; i < 4; ++i)
    if (FFrom.GetOctet(i) < FTo.GetOctet(i)) return true;
  return false;
}

std::string TNetworkAddressFilter::GetText() const {
  return IsRange() ? FFrom.GetText() + " - " + FTo.GetText() : FFrom.GetText();
}

void TNetworkAddressFilter::Assign(const TNetworkAddressFilter& other) {
  FFrom.Assign(other.FFrom);
  FTo.Assign(other.FTo);
}

// Both texts go through the parser. FFrom is set before the second text is parsed, so a bad
// "AddressTo" leaves the filter half changed; the list drops such a filter whole.
void TNetworkAddressFilter::Serialize(TStructuredSerializer& serializer) {
  std::string text;
  serializer.SerializeStringValue("AddressFrom", FFrom.GetText(), FFrom.GetText(), text);
  FFrom.SetText(text);
  serializer.SerializeStringValue("AddressTo", FTo.GetText(), FTo.GetText(), text);
  FTo.SetText(text);
}

// ---- TNetworkAddressFilterList

void TNetworkAddressFilterList::Serialize(TStructuredSerializer& serializer) {
  SerializeItemList(serializer, "Filter",
                    {[this] { Clear(); },
                     [this](TStructuredSerializer& item) {
                       // A stored filter that no longer parses is dropped, so a damaged store narrows
                       // what the server accepts instead of stopping the program from loading its settings.
                       Add();
                       // The filter is added before it is read, so the one to remove on failure is
                       // the last. Errors of other kinds are not caught and leave the load.
                       try {
                         FFilters.back()->Serialize(item);
                       } catch (const ENetworkError& error) {
                         FFilters.pop_back();
                         TSettingsStore::ReportProblem(error.Message());
                       }
                     },
                     [this] { return Count(); },
                     [this](TStructuredSerializer& item, std::int32_t index) { GetFilter(index).Serialize(item); }});
}

// One matching filter is enough, and an empty list accepts nobody.
bool TNetworkAddressFilterList::Accepts(const TNetworkAddress& address) const {
  for (const auto& filter : FFilters)
    if (filter->Matches(address)) return true;
  return false;
}

TNetworkAddressFilter& TNetworkAddressFilterList::Add() {
  FFilters.push_back(std::make_unique<TNetworkAddressFilter>());
  return *FFilters.back();
}

void TNetworkAddressFilterList::Assign(const TNetworkAddressFilterList& other) {
  // Without this test, assigning a list to itself would clear the filters it is about to copy.
  if (&other == this) return;
  Clear();
  for (const auto& filter : other.FFilters) Add().Assign(*filter);
}

void TNetworkAddressFilterList::Delete(int i) {
  // Raises for an index outside the list, negative ones included, before erase could be given a
  // bad iterator.
  GetFilter(i);  // range check
  FFilters.erase(FFilters.begin() + i);
}

// ---- TNetworkDigest

void SetNetworkRandomSource(TRandomSource source) { RandomSource = source; }

void TNetworkDigest::Randomize() {
  const TRandomSource source = RandomSource.load() ? RandomSource.load() : &SystemRandom;
  size_t filled = 0;
  while (filled < FValue.size()) {
    // The source may deliver fewer bytes than asked, so the loop asks again for the remainder.
    const long got = source(FValue.data() + filled, FValue.size() - filled, 0);
    if (got < 0 && errno == EINTR) continue;
    // Zero bytes count as a failure as well; otherwise the loop would never end.
    if (got <= 0) throw ENetworkError("The system's random source is not available.");
    filled += static_cast<size_t>(got);
  }
}

TDigestBytes NetworkHmacMd5(const std::string& key, const void* data, size_t size) {
  // The zeros serve as the padding of a key shorter than 64 bytes.
  uint8_t block[64] = {};
  std::memcpy(block, key.data(), std::min<size_t>(key.size(), sizeof(block)));
  uint8_t pad[64];
  uint8_t inner[16];
  TDigestBytes result;
  for (size_t i = 0; i < 64; ++i) pad[i] = block[i] ^ 0x36;
  // The first pass hashes the key mixed with 0x36 and then the data. The second hashes the key
  // mixed with 0x5C and then that first digest.
  Md5(pad, sizeof(pad), static_cast<const uint8_t*>(data), size, inner);
  for (size_t i = 0; i < 64; ++i) pad[i] = block[i] ^ 0x5C;
  Md5(pad, sizeof(pad), inner, sizeof(inner), result.data());
  // Both buffers hold the password or a simple transform of it. A plain memset before the return
  // could be optimised away.
  explicit_bzero(block, sizeof(block));
  explicit_bzero(pad, sizeof(pad));
  return result;
}

// Replaces the nonce by its digest, so a second call would hash the digest again. Keep a copy of
// the nonce if it is still needed.
void TNetworkDigest::HashWithPassword(const std::string& password) {
  FValue = NetworkHmacMd5(password, FValue.data(), FValue.size());
}

bool TNetworkDigest::Matches(const TDigestBytes& other) const {
  // In time that does not depend on where the digests differ.
  uint8_t difference = 0;
  // Differing bits are gathered over all 16 bytes, with no early exit.
  for (size_t i = 0; i < FValue.size(); ++i) difference |= FValue[i] ^ other[i];
  return difference == 0;
}

// ---- messages

std::string MessageTag(const TNetworkMessage& message) {
  return message.size() >= 4 ? std::string(reinterpret_cast<const char*>(message.data()), 4) : std::string();
}

// This is the length the header states, which for a refused message is more than the bytes held.
// Without a whole header it is 0.
int32_t MessageLength(const TNetworkMessage& message) { return message.size() >= 8 ? GetInt32LE(&message[4]) : 0; }

// A refused message of stated length 1000 holds 8 bytes, and 8 < 1000. A bare 8-byte message never
// counts as refused, since it had no payload to drop.
bool MessageRefused(const TNetworkMessage& message) {
  return message.size() >= 8 && static_cast<int64_t>(message.size()) < MessageLength(message);
}

// Any tag other than GOOD or FAIL, and a FAIL without its code, counts as a protocol error.
int32_t MessageReplyCode(const TNetworkMessage& message) {
  if (HasTag(message, "GOOD")) return neNoError;
  if (HasTag(message, "FAIL") && message.size() >= 12) return GetInt32LE(&message[8]);
  return neProtocolError;
}

// A timeout is raised as a closed connection, so callers such as WaitForCall handle both in one
// place.
void RaiseMessageTimeout() { throw EConnectionClosed("Timed out waiting for message"); }

// ---- TNetworkConnection

int32_t TNetworkConnection::GetPendingCalls() {
  TLocker<TNetworkConnection> lock(*this);
  return FPendingCalls;
}

void TNetworkConnection::StampActivity() { FLastActivity = TickCount(); }

// Unsigned subtraction stays right across the wrap: from 0xFFFFFFF0 to 0x10 is 32 milliseconds.
uint32_t TNetworkConnection::MillisecondsSinceActivity() const { return TickCount() - FLastActivity; }

void TNetworkConnection::ProtocolError() {
  // After a bad header the start of the next frame is unknown, so the connection cannot be used
  // further.
  if (FConnection) FConnection->Shutdown();
  throw ENetworkProtocolError();
}

// The header must be writable and at least 8 bytes long, with its tag already set. The lock covers
// header and data together, so frames of two senders cannot mix.
void TNetworkConnection::WriteMessage(void* header, int32_t headerSize, const void* data, int32_t dataSize) {
  std::lock_guard lock(FWriteLock);
  if (!FConnection) RaiseSocketError(10057);
  // The length counts only data that is really sent, so the frame always matches its bytes.
  const int32_t sent = data && dataSize > 0 ? dataSize : 0;
  auto* bytes = static_cast<uint8_t*>(header);
  PutInt32LE(bytes + 4, headerSize + sent);
  FConnection->WriteAll(bytes, static_cast<size_t>(headerSize), FReadTimeoutMs);
  if (sent > 0) FConnection->WriteAll(data, static_cast<size_t>(sent), FReadTimeoutMs);
  // Reached only when everything was written; a failed write leaves the old time.
  StampActivity();
}

void TNetworkConnection::SendGood() {
  uint8_t header[8];
  PutTag(header, "GOOD");
  WriteMessage(header, sizeof(header), nullptr, 0);
}

void TNetworkConnection::SendFail(int32_t code) {
  uint8_t header[12];
  PutTag(header, "FAIL");
  PutInt32LE(header + 8, code);
  WriteMessage(header, sizeof(header), nullptr, 0);
}

void TNetworkConnection::SendConnect() {
  uint8_t header[24];
  PutTag(header, "CONN");
  // Eight bytes without the terminator, filling offsets 8 to 15 ahead of the two version numbers.
  std::memcpy(header + 8, "ZUDERUVI", 8);
  PutInt32LE(header + 16, ProgramInformation().GetVersion().FMajor);
  PutInt32LE(header + 20, NetworkProtocolVersion);
  WriteMessage(header, sizeof(header), nullptr, 0);
}

void TNetworkConnection::SendAuthRequest(const TDigestBytes& nonce) {
  uint8_t header[24];
  PutTag(header, "RQAU");
  std::memcpy(header + 8, nonce.data(), 16);
  WriteMessage(header, sizeof(header), nullptr, 0);
}

void TNetworkConnection::SendAuth(const TDigestBytes& digest) {
  uint8_t header[24];
  PutTag(header, "AUTH");
  std::memcpy(header + 8, digest.data(), 16);
  WriteMessage(header, sizeof(header), nullptr, 0);
}

// The record must have 40 readable bytes. With the 8-byte header it makes the 48 that the table
// sets as the minimum of PARM.
void TNetworkConnection::SendParameters(const void* record40, const void* data, int32_t size) {
  uint8_t header[48];
  PutTag(header, "PARM");
  std::memcpy(header + 8, record40, 40);
  WriteMessage(header, sizeof(header), data, size);
}

void TNetworkConnection::SendCalc(const void* data, int32_t size) {
  uint8_t header[8];
  PutTag(header, "CALC");
  WriteMessage(header, sizeof(header), data, size);
}

void TNetworkConnection::SendRequest(int32_t argument) {
  uint8_t header[12];
  PutTag(header, "RQST");
  // Only the argument 1 sends -1; every other value sends 0.
  PutInt32LE(header + 8, argument == 1 ? -1 : 0);
  WriteMessage(header, sizeof(header), nullptr, 0);
}

void TNetworkConnection::SendStatus(bool flag, const void* data, int32_t size, double time) {
  uint8_t header[24];
  PutTag(header, "STAT");
  // The time travels as whole seconds and milliseconds: 2.5 becomes 2 and 500, which ReadStatus
  // joins again. Anything finer than a millisecond is lost.
  const double seconds = std::trunc(time);
  PutInt32LE(header + 8, static_cast<int32_t>(seconds));
  PutInt32LE(header + 12, static_cast<int32_t>(std::trunc((time - seconds) * 1000.0)));
  PutInt32LE(header + 16, flag ? -1 : 0);
  // Follows the same rule as WriteMessage, so this field agrees with the payload that is really
  // sent.
  PutInt32LE(header + 20, data && size > 0 ? size : 0);
  WriteMessage(header, sizeof(header), data, size);
}

void TNetworkConnection::SendStop(bool dropPendingCall) {
  uint8_t header[8];
  PutTag(header, "STOP");
  WriteMessage(header, sizeof(header), nullptr, 0);
  // Waits for the answer so that it is not taken for the reply to a later message. CALLs met on
  // the way are counted.
  ReadReply();
  if (!dropPendingCall) return;
  TLocker<TNetworkConnection> lock(*this);
  // A CALL that crossed the STOP has just been counted by ReadReply. With none pending before, the
  // count goes from 0 to 1 and back to 0 here.
  if (FPendingCalls > 0) --FPendingCalls;
}

void TNetworkConnection::SendKeepAlive() {
  uint8_t header[8];
  PutTag(header, "KEEP");
  WriteMessage(header, sizeof(header), nullptr, 0);
}

void TNetworkConnection::SendCall() {
  uint8_t header[8];
  PutTag(header, "CALL");
  WriteMessage(header, sizeof(header), nullptr, 0);
}

void TNetworkConnection::ReadBytes(void* buffer, int64_t count) {
  if (!FConnection) RaiseMessageTimeout();
  try {
    FConnection->ReadExact(buffer, static_cast<size_t>(count), FReadTimeoutMs);
  } catch (const ESocketError& error) {
    // Turns the socket's 10060 into the message timeout; other socket errors pass on unchanged.
    if (error.Code() == 10060) RaiseMessageTimeout();
    throw;
  }
}

TNetworkMessage TNetworkConnection::ReadMessage(int waitMs, int64_t maximumLength) {
  // This wait comes before the read lock is taken. With -2 it is skipped, and the read timeout
  // alone bounds the wait for the first byte.
  if (waitMs != -2 && (!FConnection || !FConnection->Readable(waitMs))) RaiseMessageTimeout();
  std::lock_guard lock(FReadLock);
  uint8_t header[8];
  // The first byte is read alone so that the deadline starts with the frame. A peer that is merely
  // idle is thus not treated as slow.
  ReadBytes(header, 1);
  // Once a frame has begun, its header comes at the minimum rate too: a peer must not hold the
  // connection by trickling the eight bytes that announce a frame.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(FRateGraceMs);
  // How much of the rest to read next: what has arrived, so that no wait runs past the frame's deadline.
  const auto nextPiece = [&](int64_t left) {
    int64_t piece = std::min<int64_t>(left, ReadPiece);
    if (FMinimumRate <= 0) return piece;
    const auto remaining =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    // Notes which limit runs out first. With 5000 ms to the deadline and a read timeout of 60000,
    // silence for 5000 means a slow message; with 90000 left, silence for 60000 is an ordinary
    // timeout.
    const bool deadlineFirst = remaining <= FReadTimeoutMs;
    if (remaining <= 0 || !FConnection->Readable(static_cast<int>(deadlineFirst ? remaining : FReadTimeoutMs))) {
      // A socket shut down during the wait is reported as closed, not as slow.
      if (FConnection->IsShutDown() || !deadlineFirst) RaiseMessageTimeout();
      FConnection->Shutdown();
      throw ENetworkSlowMessage();
    }
    int available = 0;
    // Asks how many bytes have already arrived, so that the following read does not block waiting
    // for more.
    if (::ioctl(FConnection->GetHandle(), FIONREAD, &available) == 0 && available > 0)
      return std::min<int64_t>(piece, available);
    return int64_t{1};  // a closed peer: the read says so
  };
  for (int64_t have = 1; have < static_cast<int64_t>(sizeof(header));) {
    const int64_t piece = nextPiece(static_cast<int64_t>(sizeof(header)) - have);
    ReadBytes(header + have, piece);
    have += piece;
  }
  // Every length is checked before anything is allocated: a hostile peer must not make us reserve
  // memory, and a clamped length would leave the rest of its frame to be misread as the next one.
  const int64_t length = GetInt32LE(header + 4);
  // Each further cap can only lower this one. A PARM before the handshake is done gets 64,
  // although its tag allows far more.
  int64_t cap = std::min(NetworkTagCap(header), FHandshakeDone ? NetworkMessageCap : NetworkHandshakeMessageCap);
  if (maximumLength >= 0 && maximumLength < cap) cap = maximumLength;
  if (FTagCaps) {
    const int64_t own = FTagCaps(header);
    if (own >= 0 && own < cap) cap = own;
  }
  // A negative length fails the minimum test, so the sizes computed below cannot go negative.
  if (length < MinimumLength(header) || length > cap) ProtocolError();
  const bool admitted = !FAdmission || FAdmission(header, length);
  // Payload time is added to the grace already running. At 10000 bytes a second, a length of
  // 1000008 adds 100000 ms. The product fits 64 bits, as the length is capped at 2^30.
  if (FMinimumRate > 0) deadline += std::chrono::milliseconds((length - 8) * 1000 / FMinimumRate);
  TNetworkMessage message(header, header + sizeof(header));
  if (!admitted) {
    // Read through without keeping: the peer hears of the refusal in the reply, in step.
    std::vector<uint8_t> scratch(static_cast<size_t>(std::min<int64_t>(length - 8, 64 << 10)));
    for (int64_t left = length - 8; left > 0;) {
      // Without a minimum rate nextPiece may return up to 1 MiB, more than the scratch buffer
      // holds.
      const int64_t piece = std::min<int64_t>(nextPiece(left), static_cast<int64_t>(scratch.size()));
      ReadBytes(scratch.data(), piece);
      left -= piece;
    }
    StampActivity();
    return message;
  }
  // The buffer grows with the bytes that really arrive, so a length the peer never sends costs
  // nothing, and never beyond the length, so a frame costs no more than its bytes.
  while (static_cast<int64_t>(message.size()) < length) {
    const size_t have = message.size();
    const int64_t piece = nextPiece(length - static_cast<int64_t>(have));
    // Capacity doubles, or grows to what this piece needs, but stops at the length. With capacity
    // 8 and a first piece of 1000 it becomes 1008, then 2016 for the next 1000.
    if (have + static_cast<size_t>(piece) > message.capacity())
      message.reserve(static_cast<size_t>(
          std::min<int64_t>(length, std::max<int64_t>(2 * static_cast<int64_t>(message.capacity()), have + piece))));
    message.resize(have + static_cast<size_t>(piece));
    ReadBytes(message.data() + have, piece);
  }
  StampActivity();
  return message;
}

// The peer may send CALL at any time, also ahead of the reply. Such calls are counted for
// WaitForCall and the reading goes on.
int32_t TNetworkConnection::ReadReply() {
  for (;;) {
    const TNetworkMessage message = ReadMessage(-2, -1);
    if (HasTag(message, "CALL")) {
      TLocker<TNetworkConnection> lock(*this);
      // The object's lock ends with this block, so it is not held during the next read.
      ++FPendingCalls;
      continue;
    }
    return MessageReplyCode(message);
  }
}

// The output arguments are written only when a STAT arrives. A FAIL returns its code and leaves
// them as they were.
int32_t TNetworkConnection::ReadStatus(double& time, bool& flag, int32_t& size, std::vector<uint8_t>& data) {
  for (;;) {
    const TNetworkMessage message = ReadMessage(-2, -1);
    if (HasTag(message, "CALL")) {
      TLocker<TNetworkConnection> lock(*this);
      ++FPendingCalls;
      continue;
    }
    if (HasTag(message, "FAIL")) return MessageReplyCode(message);
    if (!HasTag(message, "STAT")) return neProtocolError;
    time = GetInt32LE(&message[8]) + GetInt32LE(&message[12]) / 1000.0;
    flag = GetInt32LE(&message[16]) != 0;
    // The stated size is cut to the payload present: a STAT of 84 bytes that claims 100 yields 60.
    size = std::min<int32_t>(GetInt32LE(&message[20]), static_cast<int32_t>(message.size()) - 24);
    data.clear();
    if (size > 0) data.assign(message.begin() + 24, message.begin() + 24 + size);
    return neNoError;
  }
}

bool TNetworkConnection::WaitForCall(int waitMs, int wakeHandle) {
  {
    TLocker<TNetworkConnection> lock(*this);
    // A call counted during an earlier read is used up first, without touching the socket.
    if (FPendingCalls >= 1) {
      --FPendingCalls;
      return true;
    }
  }
  try {
    if (wakeHandle >= 0) {
      if (!FConnection || !FConnection->Readable(waitMs, wakeHandle)) return false;
      // Readable has already done the waiting, so ReadMessage must not wait a second time.
      waitMs = -2;
    }
    // One message is consumed whatever it is; any tag but CALL gives false.
    return HasTag(ReadMessage(waitMs, -1), "CALL");
  } catch (const EConnectionClosed&) {
    // Timeouts and closed connections mean no call came. A framing error or a slow message is not
    // caught here and reaches the caller.
    return false;
  }
}

// ---- TNetworkStack

std::string TNetworkStack::SocketErrorText(int code) { return zv::SocketErrorText(code); }

std::string TNetworkStack::HostNameOf(const TNetworkAddress& address) { return HostNameOfAddress(address.GetValue()); }

std::string TNetworkStack::LocalHostName() { return zv::LocalHostName(); }

TNetworkAddress TNetworkStack::AddressOf(const std::string& hostName) {
  return TNetworkAddress(AddressOfHost(hostName));
}

}  // namespace zv

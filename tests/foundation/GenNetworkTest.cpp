/*
 * Checks addresses and filters, the password digest, error texts and the message protocol, the
 * last over real loopback sockets. A message is a four-character tag, a 32-bit length with the
 * lowest byte first that counts the eight header bytes too, and a payload. Frame builds such
 * bytes, and Link joins the TNetworkConnection under test to a plain peer socket that sends and
 * reads them raw. Tests mostly queue the peer's bytes first and then call the connection, so one
 * thread is enough; a second one comes in where timing matters or the data may exceed what the
 * sockets buffer.
 */
#include "foundation/GenNetwork.h"

#include "foundation/GenProgram.h"
#include "foundation/Serializers.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>


namespace zv {
namespace {

constexpr uint32_t Loopback = 0x7F000001;

// Lowest byte first, whatever the machine's own order. The cast to unsigned makes the shift of a
// negative value well defined: -7 gives F9 FF FF FF.
std::string Int32(int32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[static_cast<size_t>(i)] = static_cast<char>(static_cast<uint32_t>(value) >> (8 * i));
  return bytes;
}

// The length is taken as given and not derived from the payload, so a test can announce a size
// that is wrong or never follows. A true one is 8 plus the payload: 12 for a FAIL with its
// four-byte code. The tag must have at least four characters.
std::string Frame(const char* tag, int32_t length, const std::string& payload = "") {
  return std::string(tag, 4) + Int32(length) + payload;
}

std::string Hex(const TDigestBytes& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (const uint8_t b : bytes) (text += digits[b >> 4]) += digits[b & 15];
  return text;
}

// ---- addresses and filters

TEST(NetworkAddressTest, ParsesTheClassicForms) {
  const struct {
    const char* Text;
    const char* Normal;
  } cases[] = {
      {"192.168.0.1", "192.168.0.1"}, {"10.1", "10.0.0.1"},          {"010.0.0.1", "8.0.0.1"},
      {"0x7f.1", "127.0.0.1"},        {"0X0A.0.0.1", "10.0.0.1"},     {"1.2.65535", "1.2.255.255"},
      {"1.16777215", "1.255.255.255"}, {"4294967294", "255.255.255.254"}, {"0", "0.0.0.0"},
      {"0.0.0.0", "0.0.0.0"},
  };
  for (const auto& c : cases) {
    TNetworkAddress address;
    address.SetText(c.Text);
    EXPECT_EQ(address.GetText(), c.Normal) << c.Text;
  }
}

TEST(NetworkAddressTest, RefusedTextRaisesAndLeavesTheAddress) {
  // The edges matter here: 65536 is one too many for two octets, 4294967296 for four, and 08 fails
  // because 8 is no octal digit. The all-ones address is refused although 4294967294, one below
  // it, is taken.
  const char* refused[] = {"255.255.255.255", "1.2.3.4.5", "",        "1..2",     "1.2.3.",  ".1.2.3",
                           "256.1.1.1",       "08.1.1.1",  "1.2.3.4 ", " 1.2.3.4", "host",    "0x",
                           "1.2.65536",       "4294967296", "1.2.3.-4", "1,2,3,4"};
  for (const char* text : refused) {
    TNetworkAddress address;
    address.SetText("10.0.0.7");
    try {
      address.SetText(text);
      ADD_FAILURE() << "'" << text << "' was accepted";
    } catch (const ENetworkError& error) {
      EXPECT_EQ(error.Message(), std::string("'") + text + "' is not a valid IP address.");
    }
    EXPECT_EQ(address.GetText(), "10.0.0.7") << text;
  }
}

TEST(NetworkAddressTest, StartsAtLoopbackAndGivesOctetsInOrder) {
  TNetworkAddress address;
  EXPECT_EQ(address.GetText(), "127.0.0.1");
  address.SetText("1.2.3.4");
  EXPECT_EQ(address.GetOctet(0), 1);
  EXPECT_EQ(address.GetOctet(3), 4);
  TNetworkAddress copy;
  copy.Assign(address);
  EXPECT_EQ(copy.GetValue(), 0x01020304u);
}

TNetworkAddressFilter MakeFilter(const char* from, const char* to) {
  TNetworkAddressFilter filter;
  filter.From().SetText(from);
  filter.To().SetText(to);
  return filter;
}

TEST(NetworkAddressFilterTest, ComparesOctetByOctet) {
  const TNetworkAddressFilter filter = MakeFilter("192.168.0.1", "192.168.255.20");
  const struct {
    const char* Address;
    bool Matches;
  } cases[] = {{"192.168.7.20", true}, {"192.168.7.21", false}, {"192.168.0.1", true},
               {"192.168.255.20", true}, {"192.168.7.0", false}, {"192.169.0.5", false}};
  for (const auto& c : cases) {
    TNetworkAddress address;
    address.SetText(c.Address);
    EXPECT_EQ(filter.Matches(address), c.Matches) << c.Address;
  }
  EXPECT_TRUE(filter.IsRange());
  EXPECT_EQ(filter.GetText(), "192.168.0.1 - 192.168.255.20");
}

TEST(NetworkAddressFilterTest, SingleAddressAndReversedBoundsAreNoRange) {
  const TNetworkAddressFilter single = MakeFilter("10.0.0.5", "10.0.0.5");
  EXPECT_FALSE(single.IsRange());
  EXPECT_EQ(single.GetText(), "10.0.0.5");
  // From is above To in each octet, so no address can match, and the text shows the From address
  // alone.
  const TNetworkAddressFilter reversed = MakeFilter("10.9.9.9", "9.8.8.8");
  EXPECT_FALSE(reversed.IsRange());
  EXPECT_EQ(reversed.GetText(), "10.9.9.9");
  TNetworkAddress inside;
  inside.SetText("9.9.9.9");
  EXPECT_FALSE(reversed.Matches(inside));
  TNetworkAddressFilter copy;
  copy.Assign(MakeFilter("1.0.0.0", "1.0.0.9"));
  EXPECT_EQ(copy.GetText(), "1.0.0.0 - 1.0.0.9");
}

TEST(NetworkAddressFilterListTest, AcceptsWhenAnyFilterMatches) {
  TNetworkAddressFilterList list;
  TNetworkAddress address;
  EXPECT_FALSE(list.Accepts(address)) << "an empty list accepts nothing";
  EXPECT_EQ(list.Add().GetText(), "127.0.0.1");
  EXPECT_TRUE(list.Accepts(address));
  list.Add().Assign(MakeFilter("10.0.0.0", "10.0.0.255"));
  address.SetText("10.0.0.77");
  EXPECT_TRUE(list.Accepts(address));

  TNetworkAddressFilterList copy;
  copy.Add();
  copy.Add();
  copy.Add();
  copy.Assign(list);
  ASSERT_EQ(copy.Count(), 2);
  EXPECT_EQ(copy.GetFilter(1).GetText(), "10.0.0.0 - 10.0.0.255");
  copy.Delete(0);
  ASSERT_EQ(copy.Count(), 1);
  EXPECT_TRUE(copy.Accepts(address));
  EXPECT_THROW(copy.Delete(5), std::out_of_range);
  copy.Clear();
  EXPECT_FALSE(copy.Accepts(address));
}

// Settings in memory: values by name, each list a row of nested settings.
class TMemorySettings : public TStructuredSerializer {
public:
  explicit TMemorySettings(bool writing) : Writing(writing) {}
  // Writing stores the value and then reads it back, so result equals value. Reading ignores value
  // and gives defaultValue for a name that is not stored.
  void SerializeStringValue(const std::string& name, const std::string& value, const std::string& defaultValue,
                            std::string& result) override {
    if (Writing) Values[name] = value;
    const auto found = Values.find(name);
    result = found == Values.end() ? defaultValue : found->second;
  }
  void SerializeList(const std::string& name, const TListCallback& callback) override {
    auto& items = Lists[name];
    int32_t count = 0;
    if (Writing) {
      // The callback sets count here through its reference, and the loop below depends on it: each
      // item needs a nested serializer before its own callback runs.
      callback(soWriteBegin, nullptr, count, 0);
      items.clear();
      for (int32_t i = 0; i < count; ++i) {
        items.push_back(std::make_unique<TMemorySettings>(true));
        callback(soWriteItem, items.back().get(), count, i);
      }
      return;
    }
    callback(soReadBegin, nullptr, count, 0);
    for (int32_t i = 0; i < static_cast<int32_t>(items.size()); ++i) {
      // The nested settings were created for writing. Left so, they would overwrite their stored
      // texts with those of the new filter.
      items[static_cast<size_t>(i)]->Writing = false;
      callback(soReadItem, items[static_cast<size_t>(i)].get(), count, i);
    }
  }

  bool Writing;
  std::map<std::string, std::string> Values;
  std::map<std::string, std::vector<std::unique_ptr<TMemorySettings>>> Lists;
};

TEST(NetworkAddressFilterListTest, StoresItsFiltersAsTheFilterList) {
  TNetworkAddressFilterList list;
  list.Add();
  list.Add().Assign(MakeFilter("10.0.0.1", "10.0.0.99"));
  TMemorySettings settings(true);
  list.Serialize(settings);
  ASSERT_EQ(settings.Lists["Filter"].size(), 2u);
  EXPECT_EQ(settings.Lists["Filter"][1]->Values["AddressFrom"], "10.0.0.1");
  EXPECT_EQ(settings.Lists["Filter"][1]->Values["AddressTo"], "10.0.0.99");

  settings.Writing = false;
  settings.Lists["Filter"][0]->Values["AddressTo"] = "127.2";  // stored texts go through the address parser
  TNetworkAddressFilterList read;
  // Filters already in the list must be gone after reading, so these three and the two stored ones
  // end as 2.
  read.Add();
  read.Add();
  read.Add();
  read.Serialize(settings);
  ASSERT_EQ(read.Count(), 2);
  EXPECT_EQ(read.GetFilter(0).GetText(), "127.0.0.1 - 127.0.0.2");
  EXPECT_EQ(read.GetFilter(1).GetText(), "10.0.0.1 - 10.0.0.99");

  // A missing value keeps the current text; a damaged one raises from the filter, and the list
  // drops that filter rather than failing the whole settings load.
  settings.Lists["Filter"][0]->Values.erase("AddressFrom");
  settings.Lists["Filter"][1]->Values["AddressFrom"] = "10.0.0.300";
  try {
    TNetworkAddressFilter damaged;
    // This nested item already reads, because read.Serialize above went through it; a fresh one
    // would write.
    damaged.Serialize(*settings.Lists["Filter"][1]);
    FAIL() << "a damaged address must raise";
  } catch (const ENetworkError& error) {
    EXPECT_EQ(error.Message(), "'10.0.0.300' is not a valid IP address.");
  }
  read.Serialize(settings);
  ASSERT_EQ(read.Count(), 1);
  EXPECT_EQ(read.GetFilter(0).GetText(), "127.0.0.1 - 127.0.0.2");

  read.Serialize(DefaultReader());
  EXPECT_EQ(read.Count(), 0) << "the default is an empty list";
}

// ---- digest

TEST(NetworkDigestTest, HmacMatchesRfc2202UpToTheKeyCut) {
  const struct {
    std::string Key;
    std::string Data;
    const char* Digest;
  } cases[] = {
      {std::string(16, '\x0b'), "Hi There", "9294727a3638bb1c13f48ef8158bfc9d"},
      {"Jefe", "what do ya want for nothing?", "750c783e6ab0b503eaa86e310a5db738"},
      {std::string(16, '\xaa'), std::string(50, '\xdd'), "56be34521d144c88dbb8c733f0e8b3f6"},
      {std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17"
                   "\x18\x19",
                   25),
       std::string(50, '\xcd'), "697eaf0aca3a3aea3a75164746ffaa79"},
      {std::string(16, '\x0c'), "Test With Truncation", "56461ef2342edc00f9bab995690efd4c"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Hex(NetworkHmacMd5(c.Key, c.Data.data(), c.Data.size())), c.Digest) << c.Data;
  // Keys above 64 bytes are cut, not hashed as the standard does, so RFC case 6 differs.
  const std::string longKey(80, '\xaa');
  const std::string data = "Test Using Larger Than Block-Size Key - Hash Key First";
  EXPECT_NE(Hex(NetworkHmacMd5(longKey, data.data(), data.size())), "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd");
  EXPECT_EQ(NetworkHmacMd5(longKey, data.data(), data.size()), NetworkHmacMd5(longKey.substr(0, 64), data.data(), data.size()));
}

TEST(NetworkDigestTest, PasswordHashKeepsOnlyTheFirst64Bytes) {
  const std::string password70(70, 'p');
  TNetworkDigest a, b, empty;
  for (size_t i = 0; i < 16; ++i) a.Value()[i] = b.Value()[i] = empty.Value()[i] = static_cast<uint8_t>(i * 7);
  // HashWithPassword replaces the value with its hash, so the nonce is copied first for the
  // comparison with HMAC-MD5 further down, where the password is the key and the nonce the data.
  const TDigestBytes nonce = a.Value();
  a.HashWithPassword(password70);
  b.HashWithPassword(password70.substr(0, 64));
  EXPECT_EQ(a.Value(), b.Value());
  empty.HashWithPassword("");
  EXPECT_EQ(empty.Value(), NetworkHmacMd5(std::string(), nonce.data(), 16));
  EXPECT_NE(empty.Value(), a.Value());
}

TEST(NetworkDigestTest, MatchesComparesEveryByte) {
  TNetworkDigest digest;
  for (size_t i = 0; i < 16; ++i) digest.Value()[i] = static_cast<uint8_t>(i + 1);
  TDigestBytes other = digest.Value();
  EXPECT_TRUE(digest.Matches(other));
  // One bit changes in the first byte here, and the top bit of the last byte below, so a
  // comparison that skips either end would miss one of them.
  other[0] ^= 1;
  EXPECT_FALSE(digest.Matches(other));
  other = digest.Value();
  other[15] ^= 0x80;
  EXPECT_FALSE(digest.Matches(other));
}

// Resets the source on leaving the test, by an exception too. The replacement is set through a
// free function and would otherwise stay in force for later tests.
struct RandomSourceGuard {
  ~RandomSourceGuard() { SetNetworkRandomSource(nullptr); }
};

TEST(NetworkDigestTest, RandomizeUsesTheSystemSourceWithoutFallback) {
  RandomSourceGuard guard;
  TNetworkDigest first, second;
  std::srand(1);
  first.Randomize();
  std::srand(1);
  second.Randomize();
  EXPECT_NE(first.Value(), second.Value()) << "the same pseudo-random seed must not repeat a nonce";

  // The source follows the getrandom convention: it returns the number of bytes given, or -1 with
  // the reason in errno. ENOSYS means the call does not exist, and even then Randomize must throw
  // and not turn to another source.
  SetNetworkRandomSource([](void*, unsigned long, unsigned) -> long {
    errno = ENOSYS;
    return -1;
  });
  TNetworkDigest failed;
  EXPECT_THROW(failed.Randomize(), ENetworkError);

  // A source that hands out a few bytes at a time still fills all 16.
  SetNetworkRandomSource([](void* buffer, unsigned long count, unsigned) -> long {
    // At most 3 bytes a call, so 16 bytes take six calls, five of 3 and one of 1.
    const unsigned long n = count < 3 ? count : 3;
    std::memset(buffer, 0xA5, n);
    return static_cast<long>(n);
  });
  failed.Randomize();
  for (const uint8_t b : failed.Value()) EXPECT_EQ(b, 0xA5);
}

// These numbers are what a FAIL message carries. 5 and -1 lie just outside the known range on
// either side and share one text.
TEST(NetworkErrorTextTest, GivesTheSentenceOfEachCode) {
  EXPECT_EQ(NetworkErrorText(0), "No error.");
  EXPECT_EQ(NetworkErrorText(1), "Internal protocol error.");
  EXPECT_EQ(NetworkErrorText(2), "This version of Zarvex Orbita is not supported by the server.");
  EXPECT_EQ(NetworkErrorText(3), "The IP address of this computer is not accepted by the server.");
  EXPECT_EQ(NetworkErrorText(4), "Invalid password.");
  EXPECT_EQ(NetworkErrorText(5), "Unknown error.");
  EXPECT_EQ(NetworkErrorText(-1), "Unknown error.");
}

// The codes are Winsock numbers. The texts are compared exactly, so the space after "Operation
// would block." and the missing full stop after "Directory not empty" belong to them.
TEST(NetworkStackTest, SocketErrorsReadAsSentences) {
  EXPECT_EQ(TNetworkStack::SocketErrorText(10035), "Operation would block. ");
  EXPECT_EQ(TNetworkStack::SocketErrorText(10054), "Connection reset by peer.");
  EXPECT_EQ(TNetworkStack::SocketErrorText(10061), "Connection refused.");
  EXPECT_EQ(TNetworkStack::SocketErrorText(10066), "Directory not empty");
  EXPECT_EQ(TNetworkStack::SocketErrorText(11001), "Host not found.");
  EXPECT_EQ(TNetworkStack::SocketErrorText(12345), "Socket error 12345.");
  // The socket layer uses the same sentences.
  try {
    RaiseSocketError(10060);
  } catch (const ESocketError& error) {
    EXPECT_EQ(error.Message(), "Connection timed out.");
  }
}

TEST(NetworkStackTest, LooksUpHostNames) {
  EXPECT_EQ(TNetworkStack::AddressOf("localhost").GetText(), "127.0.0.1");
  EXPECT_FALSE(TNetworkStack::LocalHostName().empty());
  TNetworkAddress loopback;
  EXPECT_FALSE(TNetworkStack::HostNameOf(loopback).empty());
  try {
    TNetworkStack::AddressOf("");
    FAIL() << "an empty name has no address";
  } catch (const ESocketError& error) {
    EXPECT_EQ(error.Message(), "Host not found.");
  }
}

// ---- framed messages over a loopback connection

struct Link {
  // The order of the members matters. The server listens first, on a port the system picks because
  // 0 is asked for; then the client connects to that port and Accept yields the other end. The
  // connection comes last because it works on the raw pointer of Socket, and it is destroyed
  // first, while the socket still exists.
  TServerSocket Server{Loopback, 0};
  std::unique_ptr<TSocket> Socket = TSocket::Connect(Loopback, Server.GetPort(), 5000);
  std::unique_ptr<TSocket> Peer = Server.Accept(5000);
  TNetworkConnection Connection{Socket.get()};

  // Tests of the smaller limits before the handshake pass false. The read time-out bounds how long
  // a missing byte can hold up a test.
  explicit Link(bool handshakeDone = true) {
    Connection.SetHandshakeDone(handshakeDone);
    Connection.SetReadTimeout(2000);
  }
  void PeerSends(const std::string& bytes) { Peer->WriteAll(bytes.data(), bytes.size(), 1000); }
  std::string PeerReceives(size_t count) {
    std::string bytes(count, '\0');
    Peer->ReadExact(bytes.data(), count, 1000);
    return bytes;
  }
  bool PeerSeesClose() {
    char byte;
    try {
      Peer->ReadExact(&byte, 1, 1000);
      return false;
    } catch (const EConnectionClosed&) {
      return true;
    }
  }
};

TEST(NetworkConnectionTest, EveryMessageHasTheBytesOfItsTable) {
  Link link;
  TNetworkConnection& c = link.Connection;
  TDigestBytes bytes16;
  for (size_t i = 0; i < 16; ++i) bytes16[i] = static_cast<uint8_t>(0xF0 + i);
  const std::string raw16(reinterpret_cast<const char*>(bytes16.data()), 16);
  std::string record(40, '\0');
  for (size_t i = 0; i < 40; ++i) record[i] = static_cast<char>(i);

  const int32_t major = ProgramInformation().GetVersion().FMajor;
  // Lengths add up from the fields: PARM is 8 + 40 + 3 = 51, STAT is 8 + 4 * 4 + 4 = 28. A time of
  // 12.3456 goes out as 12 seconds and 345 milliseconds, truncated, and a true flag as -1. A null
  // pointer with size 5 sends an empty CALC, and a request of 2 goes out as 0, like a request of
  // 0.
  const struct {
    std::function<void()> Send;
    std::string Expected;
  } cases[] = {
      {[&] { c.SendGood(); }, Frame("GOOD", 8)},
      {[&] { c.SendFail(4); }, Frame("FAIL", 12, Int32(4))},
      {[&] { c.SendFail(-7); }, Frame("FAIL", 12, Int32(-7))},
      {[&] { c.SendConnect(); }, Frame("CONN", 24, "ZUDERUVI" + Int32(major) + Int32(8))},
      {[&] { c.SendAuthRequest(bytes16); }, Frame("RQAU", 24, raw16)},
      {[&] { c.SendAuth(bytes16); }, Frame("AUTH", 24, raw16)},
      {[&] { c.SendParameters(record.data(), "abc", 3); }, Frame("PARM", 51, record + "abc")},
      {[&] { c.SendParameters(record.data(), nullptr, 0); }, Frame("PARM", 48, record)},
      {[&] { c.SendCalc("xyz!", 4); }, Frame("CALC", 12, "xyz!")},
      {[&] { c.SendCalc(nullptr, 0); }, Frame("CALC", 8)},
      {[&] { c.SendCalc(nullptr, 5); }, Frame("CALC", 8)},
      {[&] { c.SendRequest(1); }, Frame("RQST", 12, Int32(-1))},
      {[&] { c.SendRequest(0); }, Frame("RQST", 12, Int32(0))},
      {[&] { c.SendRequest(2); }, Frame("RQST", 12, Int32(0))},
      {[&] { c.SendStatus(true, "data", 4, 12.3456); }, Frame("STAT", 28, Int32(12) + Int32(345) + Int32(-1) + Int32(4) + "data")},
      {[&] { c.SendStatus(false, nullptr, 0, 0.5); }, Frame("STAT", 24, Int32(0) + Int32(500) + Int32(0) + Int32(0))},
      {[&] { c.SendKeepAlive(); }, Frame("KEEP", 8)},
      {[&] { c.SendCall(); }, Frame("CALL", 8)},
  };
  // All cases share one connection, so a frame that is too long or too short would shift what the
  // next case reads; the last one is covered by the check after the loop.
  for (const auto& item : cases) {
    item.Send();
    EXPECT_EQ(link.PeerReceives(item.Expected.size()), item.Expected) << item.Expected.substr(0, 4);
  }
  EXPECT_FALSE(link.Peer->Readable(0)) << "no message may carry extra bytes";
  EXPECT_NE(c.GetLastActivity(), 0u);
}

TEST(NetworkConnectionTest, StopWaitsForTheReplyAndConsumesAPendingCall) {
  Link link;
  // The replies wait in the socket before SendStop runs. It sends STOP, meets the CALL on its way
  // to GOOD and by default leaves no call pending; with false below, the same CALL stays counted.
  link.PeerSends(Frame("CALL", 8) + Frame("GOOD", 8));
  link.Connection.SendStop();
  EXPECT_EQ(link.PeerReceives(8), Frame("STOP", 8));
  EXPECT_EQ(link.Connection.GetPendingCalls(), 0);
  // A stopped strip whose own CALL was taken leaves the next strip's CALL pending.
  link.PeerSends(Frame("CALL", 8) + Frame("GOOD", 8));
  link.Connection.SendStop(false);
  EXPECT_EQ(link.PeerReceives(8), Frame("STOP", 8));
  EXPECT_EQ(link.Connection.GetPendingCalls(), 1);
}

// What the reader makes of each received frame, before and after the handshake.
TEST(NetworkConnectionTest, FramesAreCheckedAgainstTagSizeAndCap) {
  // Code 1 is a message that is well formed but no reply, such as a CALC or the unknown ABCD. The
  // limits are tried at their edges: before the handshake a CALC of 64 bytes passes and one of 65
  // does not, while a FAIL needs exactly 12.
  const struct {
    bool HandshakeDone;
    std::string Received;
    int Code;  // the reply code, or -1 for a protocol error
  } cases[] = {
      {false, Frame("GOOD", 8), 0},
      {true, Frame("GOOD", 8), 0},
      {false, Frame("GOOD", 4), -1},
      {true, Frame("CALC", 7), -1},
      {true, Frame("KEEP", 0), -1},
      {true, Frame("STOP", -8), -1},
      {true, Frame("FAIL", 8), -1},
      {true, Frame("FAIL", 11, "abc"), -1},
      {true, Frame("FAIL", 12, Int32(3)), 3},
      {false, Frame("FAIL", 12, Int32(4)), 4},
      {true, Frame("CONN", 23, std::string(15, 'c')), -1},
      {true, Frame("PARM", 47, std::string(39, 'p')), -1},
      {true, Frame("RQST", 11, "abc"), -1},
      {false, Frame("RQAU", 0x7FFFFFFF), -1},
      {false, Frame("CALC", 65, std::string(57, 'x')), -1},
      {false, Frame("CALC", 64, std::string(56, 'x')), 1},
      {true, Frame("CALC", (1 << 30) + 1), -1},
      {true, Frame("ABCD", 8), 1},
      // Each tag only as long as its content can be, refused at the header: a KEEP, STOP, CALL or
      // unknown tag carries nothing, a GOOD, FAIL or RQST its fixed fields.
      {true, Frame("KEEP", (1 << 30) - 16), -1},
      {true, Frame("KEEP", 9, "k"), -1},
      {true, Frame("STOP", 12, "abcd"), -1},
      {true, Frame("CALL", 4096), -1},
      {true, Frame("ABCD", 9, "x"), -1},
      {true, Frame("GOOD", 12, Int32(0)), -1},
      {true, Frame("FAIL", 16, Int32(3) + Int32(0)), -1},
      {true, Frame("RQST", 16), -1},
      {true, Frame("CONN", 64, std::string(56, 'c')), 1},
      {true, Frame("AUTH", 65), -1},
      {true, Frame("PARM", static_cast<int32_t>(NetworkParameterMessageCap) + 1), -1},
  };
  for (const auto& c : cases) {
    // A refused message closes the connection, so each case needs a new pair of sockets.
    Link link(c.HandshakeDone);
    // Many cases send a header alone, with a length whose payload never follows. The refusal must
    // come from the header: a reader waiting for the rest would time out and raise a different
    // error.
    link.PeerSends(c.Received);
    const std::string name = c.Received.substr(0, 4) + " " + std::to_string(MessageLength(TNetworkMessage(
                                                                  c.Received.begin(), c.Received.begin() + 8)));
    if (c.Code >= 0) {
      EXPECT_EQ(link.Connection.ReadReply(), c.Code) << name;
      continue;
    }
    try {
      link.Connection.ReadReply();
      ADD_FAILURE() << name << " was accepted";
    } catch (const ENetworkProtocolError& error) {
      EXPECT_EQ(error.Message(), "Internal protocol error.") << name;
      EXPECT_EQ(error.Code(), 1);
    }
    EXPECT_TRUE(link.PeerSeesClose()) << name << ": the connection must be closed";
  }
}

// Once it has begun a message must come whole, its header too, within the grace plus its length at the
// minimum rate: a peer that trickles its bytes, each well within the read time-out, is ended all the
// same, also when it trickles only the eight bytes that announce the message.
TEST(NetworkConnectionTest, AMessageSlowerThanTheMinimumRateEndsTheConnection) {
  const std::string whole = Frame("CALC", 300, std::string(292, 'x'));
  struct TTrickle {
    const char* Name;
    size_t Trickled;  // the bytes sent one by one after the first
    int GapMs;        // between two of them
  };
  // Trickled so, the body takes 290 * 30 ms = 8.7 s and the rest of the header 7 * 150 ms = 1.05
  // s. Each gap is still far below the 2 s read time-out, so that limit cannot be what ends the
  // message.
  const TTrickle cases[] = {{"the body trickled", whole.size() - 10, 30}, {"the header trickled", 7, 150}};
  for (const TTrickle& trickled : cases) {
    SCOPED_TRACE(trickled.Name);
    Link link;
    link.Connection.SetMinimumRate(1000, 100);  // a 300-byte message: whole within 0.4 s
    link.PeerSends(whole);
    EXPECT_EQ(link.Connection.ReadMessage(1000, -1).size(), 300u) << "a message sent at once";

    link.PeerSends(whole.substr(0, 1));
    // The thread uses link by reference and must be joined before link ends. Its writes can fail
    // once the reader has closed, and an exception leaving a thread would end the program, hence
    // the catch inside.
    std::thread trickle([&] {
      try {
        for (size_t i = 1; i <= trickled.Trickled; ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(trickled.GapMs));
          link.PeerSends(whole.substr(i, 1));
        }
        // After the trickle the remainder goes out at once, so a reader that waited would get a
        // whole message and fail the test rather than time out.
        link.PeerSends(whole.substr(1 + trickled.Trickled));
      } catch (const std::exception&) {
        // the reader ended the connection
      }
    });
    try {
      link.Connection.ReadMessage(1000, -1);
      ADD_FAILURE() << "the trickled message was taken";
    } catch (const ENetworkSlowMessage& error) {
      EXPECT_EQ(error.Message(), "Message arrived too slowly");
    } catch (const std::exception& error) {
      ADD_FAILURE() << "the trickled message ended with: " << error.what();
    }
    trickle.join();
    EXPECT_TRUE(link.PeerSeesClose());
  }
}

// The owner counts each message before its bytes are read: one it refuses is read through and dropped,
// and comes as its header alone, so that the next message is read in step; one it takes costs no more
// than its bytes.
TEST(NetworkConnectionTest, TheOwnerCountsEachMessageAtItsHeader) {
  Link link;
  std::vector<int64_t> asked;
  link.Connection.SetMessageAdmission([&](const uint8_t* header, int64_t length) {
    asked.push_back(length);
    return std::memcmp(header, "PARM", 4) != 0;
  });
  const int32_t refused = 48 + (200 << 10);
  const int32_t taken = 3 << 20;
  // The frames total over 3 MB, more than the sockets may hold unread, so sending them from the
  // reading thread could stall until the write time-out.
  std::thread peer([&] {
    link.PeerSends(Frame("PARM", refused, std::string(refused - 8, 'p')) + Frame("KEEP", 8) +
                   Frame("CALC", taken, std::string(taken - 8, 'c')));
  });
  const TNetworkMessage dropped = link.Connection.ReadMessage(1000, -1);
  EXPECT_TRUE(MessageRefused(dropped));
  EXPECT_EQ(dropped.size(), 8u);
  EXPECT_EQ(MessageTag(dropped), "PARM");
  EXPECT_EQ(MessageLength(dropped), refused);
  const TNetworkMessage next = link.Connection.ReadMessage(1000, -1);
  EXPECT_EQ(MessageTag(next), "KEEP") << "the stream lost step";
  EXPECT_FALSE(MessageRefused(next));
  const TNetworkMessage whole = link.Connection.ReadMessage(1000, -1);
  peer.join();
  EXPECT_EQ(whole.size(), static_cast<size_t>(taken));
  EXPECT_EQ(whole.capacity(), static_cast<size_t>(taken)) << "the buffer outgrew its message";
  EXPECT_EQ(asked, (std::vector<int64_t>{refused, 8, taken}));
}

TEST(NetworkConnectionTest, CallerMaximumRefusesLongerMessages) {
  Link link;
  link.PeerSends(Frame("CALC", 20, std::string(12, 'x')));
  // The maximum counts the header too: a length of 20 is over 16, while 8 + 8 = 16 below just
  // fits.
  EXPECT_THROW(link.Connection.ReadMessage(1000, 16), ENetworkProtocolError);
  Link other;
  other.PeerSends(Frame("CALC", 16, std::string(8, 'x')));
  const TNetworkMessage message = other.Connection.ReadMessage(1000, 16);
  EXPECT_EQ(MessageTag(message), "CALC");
  EXPECT_EQ(message.size(), 16u);
}

TEST(NetworkConnectionTest, StatusCarriesTimeFlagAndData) {
  // The fields are seconds, milliseconds, flag and data size, so 12 and 345 make 12.345. A
  // non-zero flag is true, 1 as well as -1. A size of 1000 with two bytes present gives those two,
  // and -5 gives none.
  const struct {
    std::string Received;
    double Time;
    bool Flag;
    std::string Data;
  } cases[] = {
      {Frame("STAT", 29, Int32(12) + Int32(345) + Int32(-1) + Int32(5) + "hello"), 12.345, true, "hello"},
      {Frame("STAT", 24, Int32(3) + Int32(0) + Int32(0) + Int32(0)), 3.0, false, ""},
      // The data size field cannot reach past the message.
      {Frame("STAT", 26, Int32(1) + Int32(1) + Int32(1) + Int32(1000) + "ab"), 1.001, true, "ab"},
      {Frame("STAT", 26, Int32(1) + Int32(1) + Int32(0) + Int32(-5) + "ab"), 1.001, false, ""},
  };
  for (const auto& c : cases) {
    Link link;
    // The CALL in front must be set aside and counted, not taken for the status.
    link.PeerSends(Frame("CALL", 8) + c.Received);
    double time = 0;
    bool flag = false;
    int32_t size = 0;
    std::vector<uint8_t> data;
    ASSERT_EQ(link.Connection.ReadStatus(time, flag, size, data), 0);
    EXPECT_DOUBLE_EQ(time, c.Time);
    EXPECT_EQ(flag, c.Flag);
    EXPECT_EQ(std::string(data.begin(), data.end()), c.Data);
    EXPECT_EQ(link.Connection.GetPendingCalls(), 1);
  }
  Link failing;
  // Three outcomes in a row: FAIL returns its own code 9, GOOD is no status and returns 1, and a
  // STAT of 23 bytes raises, being one short of its 8 + 16 fixed bytes.
  failing.PeerSends(Frame("FAIL", 12, Int32(9)) + Frame("GOOD", 8) + Frame("STAT", 23, std::string(15, 's')));
  double time;
  bool flag;
  int32_t size;
  std::vector<uint8_t> data;
  EXPECT_EQ(failing.Connection.ReadStatus(time, flag, size, data), 9);
  EXPECT_EQ(failing.Connection.ReadStatus(time, flag, size, data), 1);
  EXPECT_THROW(failing.Connection.ReadStatus(time, flag, size, data), ENetworkProtocolError);
}

TEST(NetworkConnectionTest, CallsReceivedWhileWaitingForAReplyArePending) {
  Link link;
  link.PeerSends(Frame("CALL", 8) + Frame("CALL", 8) + Frame("GOOD", 8));
  EXPECT_EQ(link.Connection.ReadReply(), 0);
  EXPECT_EQ(link.Connection.GetPendingCalls(), 2);
  EXPECT_TRUE(link.Connection.WaitForCall(0));
  EXPECT_TRUE(link.Connection.WaitForCall(0));
  EXPECT_EQ(link.Connection.GetPendingCalls(), 0);
  EXPECT_FALSE(link.Connection.WaitForCall(20)) << "nothing more arrives";
  link.PeerSends(Frame("KEEP", 8) + Frame("CALL", 8));
  // False means that no CALL came, not that time ran out: this wait ends at the KEEP, and the next
  // one finds the CALL behind it.
  EXPECT_FALSE(link.Connection.WaitForCall(1000));
  EXPECT_TRUE(link.Connection.WaitForCall(1000));
  link.Peer.reset();
  EXPECT_FALSE(link.Connection.WaitForCall(1000)) << "a closed peer ends the wait";
}

TEST(NetworkConnectionTest, SilenceAndTruncationEndAsClosedConnection) {
  Link link;
  try {
    // The 20 ms limit how long to wait for a message to begin; the read time-out set below applies
    // once a header has come.
    link.Connection.ReadMessage(20, -1);
    FAIL() << "no message arrived";
  } catch (const EConnectionClosed& error) {
    EXPECT_EQ(error.Message(), "Timed out waiting for message");
  }
  // A header whose payload never comes: the read time-out ends the wait.
  link.Connection.SetReadTimeout(50);
  link.PeerSends(Frame("CALC", 100, "part"));
  try {
    link.Connection.ReadMessage(1000, -1);
    FAIL() << "the payload never came";
  } catch (const EConnectionClosed& error) {
    EXPECT_EQ(error.Message(), "Timed out waiting for message");
  }
  Link closing;
  closing.PeerSends(Frame("CALC", 100, "part"));
  closing.Peer.reset();
  EXPECT_THROW(closing.Connection.ReadMessage(1000, -1), EConnectionClosed);
  // Without a socket, reading raises EConnectionClosed and sending raises ESocketError.
  TNetworkConnection unbound;
  EXPECT_THROW(unbound.ReadMessage(10, -1), EConnectionClosed);
  EXPECT_THROW(unbound.SendGood(), ESocketError);
}

TEST(NetworkConnectionTest, WritingToAClosedPeerRaises) {
  Link link;
  link.Peer.reset();
  std::vector<uint8_t> block(1 << 20, 7);
  // The first sends after the peer has gone may still succeed, as the system buffers them. Up to
  // 64 blocks of 1 MiB give the failure time to reach a later one.
  const auto sendMany = [&] {
    for (int i = 0; i < 64; ++i) link.Connection.SendCalc(block.data(), static_cast<int32_t>(block.size()));
  };
  EXPECT_THROW(sendMany(), ESocketError);
}

TEST(NetworkConnectionTest, MessagesFromTwoThreadsNeverInterleave) {
  Link link;
  std::vector<uint8_t> block(200000, 'b');
  std::thread keepAlive([&] {
    for (int i = 0; i < 50; ++i) link.Connection.SendKeepAlive();
  });
  // Reading has to run alongside, or the million bytes of CALC payload could fill the sockets and
  // block the senders.
  std::thread reader([&] {
    // One round per message, 50 KEEP and 5 CALC in whatever order they come. A KEEP inside a CALC
    // payload would spoil that payload or the next tag.
    for (int i = 0; i < 50 + 5; ++i) {
      const std::string header = link.PeerReceives(8);
      const std::string tag = header.substr(0, 4);
      ASSERT_TRUE(tag == "KEEP" || tag == "CALC") << tag;
      if (tag == "CALC") {
        EXPECT_EQ(link.PeerReceives(block.size()), std::string(block.size(), 'b'));
      }
    }
  });
  for (int i = 0; i < 5; ++i) link.Connection.SendCalc(block.data(), static_cast<int32_t>(block.size()));
  keepAlive.join();
  reader.join();
}

TEST(NetworkMessageTest, ReplyCodeOfEachTag) {
  const auto message = [](const std::string& bytes) { return TNetworkMessage(bytes.begin(), bytes.end()); };
  EXPECT_EQ(MessageReplyCode(message(Frame("GOOD", 8))), 0);
  EXPECT_EQ(MessageReplyCode(message(Frame("FAIL", 12, Int32(17)))), 17);
  // A FAIL too short to hold its number, a tag that is no reply and a message without even a tag
  // all give 1, the code of the protocol error.
  EXPECT_EQ(MessageReplyCode(message(Frame("FAIL", 8))), 1);
  EXPECT_EQ(MessageReplyCode(message(Frame("STAT", 8))), 1);
  EXPECT_EQ(MessageReplyCode(TNetworkMessage()), 1);
}

}  // namespace
}  // namespace zv

/*
 * Checks the protocol's encoding and the server's rules without a network connection: records,
 * entry names, parameter text, section limits, accepted addresses, log lines and the byte budget.
 * The log tests collect what a manager that is not started hands to OnLog, and count the lines
 * right after the calls. The budget tests let several TBudgetAccount objects, each tied to an
 * address number, draw on one TServerBudget. TTestHoldings stands behind an account and returns
 * its pieces when another account's reservation needs room. The order of the reservations matters
 * there, because it decides which connection counts as least recently active.
 */
#include "network/NetProtocol.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/FracMapping.h"
#include "foundation/GenZlib.h"
#include "network/NetServer.h"

namespace zv {
namespace {

TEST(ParameterRecord, TravelsAsFortyLittleEndianBytes) {
  TParameterRecord record;
  // The values tell byte order and sign apart: 0x01020304 must put 0x04 first at offset 8, and -1
  // must fill its bytes with 0xFF from offset 4.
  record.Frame = 3;
  record.OffsetX = -1;
  record.OffsetY = 0x01020304;
  record.Rect = {1, 2, 300, 400};
  record.CacheFlag = 1;
  record.TextLength = 1234;
  record.Crc = 0xDEADBEEF;
  uint8_t bytes[40];
  record.Encode(bytes);
  EXPECT_EQ(bytes[0], 3);
  EXPECT_EQ(bytes[4], 0xFF);
  EXPECT_EQ(bytes[8], 0x04);
  // The checksum takes the last four of the 40 bytes, lowest byte first, so 0xEF of 0xDEADBEEF
  // stands at offset 36.
  EXPECT_EQ(bytes[36], 0xEF);
  const TParameterRecord back = TParameterRecord::Decode(bytes);
  EXPECT_EQ(back.Rect, record.Rect);
  EXPECT_EQ(back.OffsetX, -1);
  EXPECT_EQ(back.OffsetY, 0x01020304);
  EXPECT_EQ(back.Crc, 0xDEADBEEFu);
  EXPECT_EQ(back.TextLength, 1234);
}

// A blank in the file name travels as an asterisk and comes back as a blank. The class marker
// between file and entry is what tells a class from a formula of the same name.
TEST(NetworkEntryNames, BlanksAndClassesRoundTrip) {
  struct Case {
    std::string File, Entry;
    bool IsClass;
    std::string Name;
  };
  const Case cases[] = {
      {"My Formulas.zfm", "Point", true, "My*Formulas.zfm::class::Point"},
      {"/home/a b/Builtin.zfm", "Mandel", false, "/home/a*b/Builtin.zfm::Mandel"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MakeNetworkEntryName(c.File, c.Entry, c.IsClass), c.Name);
    std::string file, entry;
    // Starts as the opposite of the expected value, so the check below passes only if the split
    // sets it in both directions.
    bool isClass = !c.IsClass;
    ASSERT_TRUE(SplitNetworkEntryName(c.Name, file, entry, isClass)) << c.Name;
    EXPECT_EQ(file, c.File);
    EXPECT_EQ(entry, c.Entry);
    EXPECT_EQ(isClass, c.IsClass);
  }
  std::string file, entry;
  bool isClass = false;
  // In order: no separator at all, an empty file, an empty entry, and a class marker with no entry
  // after it.
  for (const char* bad : {"parameters", "::x", "x::", "x::class::"})
    EXPECT_FALSE(SplitNetworkEntryName(bad, file, entry, isClass)) << bad;
}

// The sender states the length and the checksum of the unpacked text, and both must match exactly.
// The text here has 17 bytes, so stated lengths of 16 and 18 are refused although the packed data
// is intact.
TEST(InflateParameterText, TakesOnlyTheExactTextWithItsChecksum) {
  const std::string text = "parameters {\r\n}\r\n";
  const std::string packed = ZlibCompress(text);
  const uint32_t crc = ParameterTextCrc(text);
  const auto size = static_cast<int32_t>(text.size());
  EXPECT_EQ(InflateParameterText(packed.data(), packed.size(), size, crc), text);
  struct Case {
    const char* Name;
    std::string Data;
    int32_t Length;
    uint32_t Crc;
  };
  // Each row spoils one thing and leaves the rest valid. The cut removes 3 bytes, which leaves the
  // 4-byte checksum at the end of a zlib stream incomplete even though the text before it is
  // whole. The extra byte shows that the stream must also use up all the data given.
  const Case cases[] = {
      {"checksum", packed, size, crc ^ 1},
      {"shorter length", packed, size - 1, crc},
      {"longer length", packed, size + 1, crc},
      {"zero length", packed, 0, crc},
      {"negative length", packed, -1, crc},
      {"above the cap", packed, MaxParameterTextLength + 1, crc},
      {"bytes after the stream", packed + "x", size, crc},
      {"cut short", packed.substr(0, packed.size() - 3), size, crc},
      {"not zlib", "plain text here", size, crc},
  };
  for (const Case& c : cases)
    EXPECT_THROW(InflateParameterText(c.Data.data(), c.Data.size(), c.Length, c.Crc), ENetworkError) << c.Name;
}

TEST(NetworkSection, RefusesSizesAndCountsOutOfRange) {
  // Builds a section that passes the check, so that each case below fails for its own change
  // alone. The virtual size equals the real one.
  const auto valid = [] {
    TNetworkSection section;
    section.Width = section.VirtualWidth = 640;
    section.Height = section.VirtualHeight = 480;
    return section;
  };
  TNetworkSection ok = valid();
  EXPECT_NO_THROW(ok.Check());
  struct Case {
    const char* Name;
    void (*Change)(TNetworkSection&);
  };
  // The case with too many pixels makes 100000 x 100000 = 10,000,000,000, a product that does not
  // fit in 32 bits. It changes the virtual size too, to keep the two sizes equal.
  const Case cases[] = {
      {"width 0", [](TNetworkSection& s) { s.Width = 0; }},
      {"height above the side limit", [](TNetworkSection& s) { s.Height = MaxNetworkImageSide + 1; }},
      {"too many pixels", [](TNetworkSection& s) { s.Width = s.Height = s.VirtualWidth = s.VirtualHeight = 100000; }},
      {"frames 0", [](TNetworkSection& s) { s.Frames = 0; }},
      {"rate 0", [](TNetworkSection& s) { s.Rate = 0; }},
      {"virtual width 0", [](TNetworkSection& s) { s.VirtualWidth = 0; }},
  };
  for (const Case& c : cases) {
    TNetworkSection section = valid();
    c.Change(section);
    EXPECT_THROW(section.Check(), ENetworkError) << c.Name;
  }
  // Decimals are clamped to what a layer could ask for itself, as its own precision choice is.
  for (const auto& [sent, kept] : {std::pair{99999, MaximumPrecisionDigits}, std::pair{-5, MinimumPrecisionDigits},
                                   std::pair{40, 40}}) {
    TNetworkSection decimals = valid();
    decimals.Decimals = sent;
    // Check writes to the section here: decimals out of range are corrected and do not throw,
    // unlike the sizes and counts above. 40 lies within the range and stays.
    decimals.Check();
    EXPECT_EQ(decimals.Decimals, kept) << sent;
  }
}

TEST(ServerAddresses, WithoutPasswordOrFilterOnlyPrivateNetworksAreServed) {
  // Addresses are numbers with the first octet in the top byte, so 0xC0A80105 begins with the
  // octets 192 and 168.
  const uint32_t loopback = 0x7F000001, lan = 0xC0A80105, publicAddress = 0x08080808;
  TServerSettings none;
  TServerSettings password;
  password.PasswordRequired = true;
  TServerSettings filter;
  filter.FilterEnabled = true;
  // A range from first to last address, here the 256 addresses that share the upper three bytes of
  // lan.
  filter.Filters = {{0xC0A80100, 0xC0A801FF}};
  struct Case {
    const char* Name;
    const TServerSettings* Settings;
    uint32_t Address;
    bool Accepted;
  };
  // A required password opens the server to every address in the table. A filter replaces the rule
  // for private networks instead of adding to it: loopback is refused because it lies outside the
  // range.
  const Case cases[] = {
      {"none, loopback", &none, loopback, true},          {"none, private", &none, lan, true},
      {"none, public", &none, publicAddress, false},      {"password, loopback", &password, loopback, true},
      {"password, private", &password, lan, true},        {"password, public", &password, publicAddress, true},
      {"filter, loopback", &filter, loopback, false},     {"filter, private", &filter, lan, true},
      {"filter, public", &filter, publicAddress, false},
  };
  for (const Case& c : cases) EXPECT_EQ(ServerAcceptsAddress(*c.Settings, c.Address), c.Accepted) << c.Name;
  // Values inside the private blocks, several at their edge: 0xAC1F is the last upper half of the
  // block that starts at 0xAC10, and 0xC0A8FFFF is the last address of its block. The next line
  // takes the neighbours just outside, such as 0xAC20 and 0xAC0F.
  for (const uint32_t address : {0x0A000001u, 0xAC1F0001u, 0xC0A8FFFFu, 0x7FFFFFFFu}) EXPECT_TRUE(IsPrivateAddress(address));
  for (const uint32_t address : {0xAC200001u, 0xAC0F0001u, 0xC0A90001u, 0x0B000001u}) EXPECT_FALSE(IsPrivateAddress(address));
}

TEST(ServerLog, ClientTextIsCleanedAndCut) {
  // A line break becomes a blank, so a client can't start a log line of its own. The escape
  // character and each byte outside ASCII become a question mark, which is why the two-byte letter
  // gives two.
  EXPECT_EQ(CleanLogText("a\nb\x1b[31m\xC3\xA9"), "a b?[31m??");
  // The run of line breaks and blanks in the middle shrinks to one blank, and the break at the end
  // disappears.
  EXPECT_EQ(CleanLogText("Error in line 3:\r\n\r\n  near \"x\"\r\n"), "Error in line 3: near \"x\"") << "line breaks";
  const std::string longText(500, 'x');
  // The limit counts the text that is kept, and the dots come on top: 500 characters become 203.
  EXPECT_EQ(CleanLogText(longText), std::string(200, 'x') + "...");
}

TEST(ServerLog, LinesEndWithOneFullStop) {
  TServerManager manager{TServerSettings{}};
  std::vector<std::string> lines;
  manager.OnLog = [&](const std::string& line) { lines.push_back(line); };
  // This text brings its own full stop and the next one does not; both lines must end with exactly
  // one.
  manager.Log("Server", "Connection closed gracefully.");
  manager.Log("1.2.3.4:5", "Connected");
  EXPECT_EQ(lines, (std::vector<std::string>{"Server: Connection closed gracefully.", "1.2.3.4:5: Connected."}));
}

TEST(ServerLog, LinesOfPeersThatDoNotConnectComeAtABoundedRate) {
  TServerManager manager{TServerSettings{}};
  std::vector<std::string> lines;
  manager.OnLog = [&](const std::string& line) { lines.push_back(line); };
  for (int i = 0; i < 1000; ++i) manager.LogUnconnected("10.0.0.1:5", "IP address rejected");
  manager.LogUnconnected("10.0.0.1:6", "Handshake timed out");
  // The last line belongs to the handshake text, so it is not part of the burst.
  const size_t burst = lines.size() - 1;
  EXPECT_GE(burst, 5u) << "the first ones are written";
  EXPECT_LE(burst, 12u);
  EXPECT_EQ(lines.back(), "10.0.0.1:6: Handshake timed out.") << "another text has a rate of its own";
  // Lines of connected clients are never left out; the count of those left out comes once the rate
  // allows.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  manager.Log("10.0.0.2:6", "Connected");
  // Three lines follow the burst: the handshake line, the count of lines left out, and this
  // connection. The count is written ahead of the line that triggers it, so with a burst of 10 it
  // stands at index 11 and reports 990.
  ASSERT_EQ(lines.size(), burst + 3);
  EXPECT_EQ(lines[burst + 1], "Server: " + std::to_string(1000 - burst) + " more \"IP address rejected\" lines were left out.");
  EXPECT_EQ(lines.back(), "10.0.0.2:6: Connected.");
}

// A peer that connects and goes again and again: the lines of its address come at a bounded rate,
// and those of a peer of another address are written all the same.
TEST(ServerLog, ConnectionLinesAreLimitedPerAddress) {
  TServerManager manager{TServerSettings{}};
  std::vector<std::string> lines;
  manager.OnLog = [&](const std::string& line) { lines.push_back(line); };
  const uint32_t looping = 0x0A000002, other = 0x0A000003;  // 10.0.0.2 and 10.0.0.3
  // The port changes with every round while the address stays the same, so 3000 lines draw on one
  // allowance. A limit per address and port would let them all through.
  for (int i = 0; i < 1000; ++i)
    for (const char* text : {"Incoming connection", "Connected", "Disconnected"})
      manager.LogConnection("10.0.0.2:" + std::to_string(1000 + i), looping, text);
  const size_t burst = lines.size();
  EXPECT_GE(burst, 20u) << "the first ones are written";
  EXPECT_LE(burst, 32u);
  manager.LogConnection("10.0.0.3:7", other, "Connected");
  ASSERT_EQ(lines.size(), burst + 1);
  EXPECT_EQ(lines.back(), "10.0.0.3:7: Connected.") << "another address has a rate of its own";
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  // The line of one address brings out the count held for another. With a burst of 30, index 30
  // holds the earlier line of the other address and index 31 reports 2970 lines left out.
  manager.LogConnection("10.0.0.3:7", other, "Disconnected");
  ASSERT_EQ(lines.size(), burst + 3);
  EXPECT_EQ(lines[burst + 1],
            "Server: " + std::to_string(3000 - burst) + " more connection lines from 10.0.0.2 were left out.");
}

TEST(ServerBudget, ReservesOnlyWhatFits) {
  TServerBudget budget(100);
  EXPECT_TRUE(budget.Reserve(60));
  // 60 + 41 exceeds the budget by one. The refusal must leave the count untouched, or the 40 that
  // fill it exactly would not fit next.
  EXPECT_FALSE(budget.Reserve(41));
  EXPECT_TRUE(budget.Reserve(40));
  budget.Release(60);
  EXPECT_EQ(budget.Used(), 40);
}

// With a budget of 400 a connection may hold 100 and all connections of one address together 200.
// No holder is attached here, so nothing can give way and the refusals come from the limits alone.
TEST(ServerBudget, AConnectionHoldsAQuarterAndTheConnectionsOfAnAddressHalf) {
  TServerBudget budget(400);
  TBudgetAccount a(budget, 1), b(budget, 1), c(budget, 1), d(budget, 2);
  EXPECT_FALSE(a.Reserve(101));
  EXPECT_TRUE(a.Reserve(100));
  EXPECT_FALSE(a.Reserve(1)) << "a connection's quarter";
  EXPECT_TRUE(b.Reserve(100));
  EXPECT_FALSE(c.Reserve(1)) << "the address's half";
  EXPECT_TRUE(d.Reserve(100));
  a.Release(50);
  // Releasing 50 brings address 1 down to 150, so another of its connections can take them. The
  // total stays 50 + 100 + 50 + 100 = 300.
  EXPECT_TRUE(c.Reserve(50));
  EXPECT_EQ(budget.Used(), 300);
  {
    TBudgetAccount e(budget, 3);
    EXPECT_TRUE(e.Reserve(100));
    // The account e fills the budget to 400. It gives its 100 back when the block ends, without a
    // call to Release.
    EXPECT_FALSE(budget.Reserve(1)) << "the whole budget";
  }
  EXPECT_EQ(budget.Used(), 300) << "an account gives back what it holds when it goes";
}

// Holdings of a connection that give themselves back when asked, unless they are in use and not forced.
class TTestHoldings final : public IBudgetHolder {
public:
  // The account must outlive its holdings, because the destructor detaches from it. The tests
  // declare the accounts first, so they are destroyed last.
  explicit TTestHoldings(TBudgetAccount& account) : FAccount(account) { FAccount.Attach(*this); }
  ~TTestHoldings() { FAccount.Detach(*this); }
  // Notes a piece only once the account has granted it, so the pieces listed are those still
  // reserved through this object.
  bool Take(int64_t bytes) {
    if (!FAccount.Reserve(bytes)) return false;
    FHeld.push_back(bytes);
    return true;
  }
  // Gives back one piece per call, the oldest first, and returns its size; zero means nothing was
  // given. The bytes are released before the return, and the counter shows whether the piece was
  // in use.
  int64_t GiveWay(bool force) override {
    if ((Busy && !force) || FHeld.empty()) return 0;
    const int64_t bytes = FHeld.front();
    FHeld.erase(FHeld.begin());
    FAccount.Release(bytes);
    ++(Busy ? Forced : GaveWay);
    return bytes;
  }
  // Set by a test to mark the pieces as in use; only a forced call then takes one.
  bool Busy = false;
  int GaveWay = 0;
  int Forced = 0;  // given way while in use

private:
  TBudgetAccount& FAccount;
  std::vector<int64_t> FHeld;
};

TEST(ServerBudget, AddressesAboveTheirShareGiveWayToANewcomer) {
  // Two connections each of two addresses hold the whole budget in pieces of 50.
  TServerBudget budget(400);
  TBudgetAccount a1(budget, 1), a2(budget, 1), b1(budget, 2), b2(budget, 2), c(budget, 3), c2(budget, 3),
      d(budget, 4);
  TTestHoldings ha1(a1), ha2(a2), hb1(b1), hb2(b2);
  // The order of the loop sets the order of activity: a1, b1, a2, b2. Each connection ends at its
  // quarter of 100 and each address at its half of 200.
  for (TTestHoldings* holdings : {&ha1, &hb1, &ha2, &hb2})
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(holdings->Take(50));
  ASSERT_EQ(budget.Used(), 400);

  // Address 4 holds nothing yet and does not count, so the share is 400 / 3 = 133. One piece of 50
  // is too little for 60, so a1 gives two, which leaves 400 - 100 + 60 = 360.
  EXPECT_TRUE(c.Reserve(60)) << "a newcomer within its share (a third) is served";
  EXPECT_EQ(ha1.GaveWay, 2) << "the least recently active connection gives way first, as much as needed";
  EXPECT_EQ(hb1.GaveWay + ha2.GaveWay + hb2.GaveWay, 0);
  EXPECT_EQ(budget.Used(), 360);

  EXPECT_FALSE(c2.Reserve(80)) << "beyond its address's share (140 of 133) nobody gives way";
  EXPECT_EQ(hb1.GaveWay + ha2.GaveWay + hb2.GaveWay, 0);
  // Takes exactly the 40 still free, so nobody has to give way. The budget is full again, with 100
  // at address 1, 200 at address 2 and 100 at address 3.
  ASSERT_TRUE(c2.Reserve(40));

  // With four addresses the share is 100: only address 2 is above it.
  hb1.Busy = true;
  EXPECT_TRUE(d.Reserve(50)) << "a connection in use is passed over";
  EXPECT_EQ(hb2.GaveWay, 1);
  EXPECT_EQ(ha2.GaveWay, 0) << "an address within its share keeps what it holds";
  hb2.Busy = true;
  // Address 2 still holds 150 against a share of 100, all of it in use. One forced piece of 50
  // makes room for the 30, which gives 400 - 50 + 30 = 380.
  EXPECT_TRUE(d.Reserve(30)) << "nothing idle is left above the shares: what is in use gives way";
  EXPECT_EQ(hb1.Forced + hb2.Forced, 1) << "address 2, holding the most, gave way";
  EXPECT_EQ(ha1.GaveWay + ha2.GaveWay, 2) << "an address within its share keeps what it holds";
  EXPECT_EQ(budget.Used(), 380);
}

TEST(ServerBudget, TheAddressHoldingTheMostGivesWayEvenWhatIsInUse) {
  // Everything above the shares is in use: address 1 holds 200, address 2 220, address 3 30 (idle).
  TServerBudget budget(450);
  TBudgetAccount a1(budget, 1), a2(budget, 1), b1(budget, 2), b2(budget, 2), b3(budget, 2), c(budget, 3),
      d(budget, 4);
  TTestHoldings ha1(a1), ha2(a2), hb1(b1), hb2(b2), hb3(b3), hc(c);
  // Each connection holds a single piece, so one call to GiveWay frees all it has. The sum is 200
  // + 220 + 30 = 450, the whole budget.
  for (auto [holdings, bytes] : {std::pair{&ha1, 100}, {&ha2, 100}, {&hb1, 100}, {&hb2, 100}, {&hb3, 20}}) {
    ASSERT_TRUE(holdings->Take(bytes));
    holdings->Busy = true;
  }
  ASSERT_TRUE(hc.Take(30));

  EXPECT_TRUE(d.Reserve(60)) << "a newcomer within its share (112 of four addresses) is served";
  EXPECT_EQ(hb1.Forced, 1) << "of the address holding the most, the least recently active connection";
  EXPECT_EQ(ha1.Forced + ha2.Forced + hb2.Forced + hb3.Forced, 0);
  // After the first step 410 are used and address 2 is down to 120, so address 1 with 200 now
  // holds the most. Only 10 more bytes are needed, but a1 gives its whole piece of 100.
  EXPECT_TRUE(d.Reserve(50));
  EXPECT_EQ(ha1.Forced, 1) << "then address 1 holds the most";
  EXPECT_EQ(hc.GaveWay, 0) << "an address below its share keeps what it holds";
  // d holds 110 and would reach 170, above a connection's quarter of 112, so it is refused
  // although 90 bytes are free.
  EXPECT_FALSE(d.Reserve(60)) << "beyond the newcomer's share nobody gives way";
  EXPECT_EQ(budget.Used(), 360);
}

TEST(ServerBudget, AnAddressAboveItsShareMakesNobodyGiveWay) {
  TServerBudget budget(400);
  TBudgetAccount a(budget, 1), a2(budget, 1), b(budget, 2), b2(budget, 2), b3(budget, 2), x(budget, 3);
  TTestHoldings ha(a), ha2(a2), hb(b), hb2(b2), hb3(b3), hx(x);
  // Fills the budget exactly: 200 for address 1, 150 for address 2 and 50 for address 3. All of it
  // is idle, so only the share of the asking address can stop the next request.
  ASSERT_TRUE(ha.Take(100) && ha2.Take(100) && hb.Take(100) && hb2.Take(50) && hx.Take(50));
  EXPECT_FALSE(hb3.Take(10)) << "address 2 would hold 160 of its share of 133";
  EXPECT_EQ(ha.GaveWay + ha2.GaveWay, 0) << "address 1, above its share, kept what it holds";
  EXPECT_EQ(hb.GaveWay + hb2.GaveWay, 0);
}

}  // namespace
}  // namespace zv

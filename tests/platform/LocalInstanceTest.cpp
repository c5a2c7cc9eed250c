/*
 * Checks how a second start of the program hands its arguments to the one already running. The
 * first start for a given folder and name listens on a socket; a later one connects, sends its
 * arguments as one frame and waits for an acknowledgement. The listener checks the peer's user id
 * before it takes any arguments, and a refused or ignored peer ends with srNotAnswered. The frame
 * format is also tested alone, over socket pairs, with malformed headers and bodies.
 */
#include "platform/LocalInstance.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/Exception.h"

namespace zv {
namespace {

// Gives each test a folder of its own, so the sockets of one test, or of a running program, do not
// meet those of another.
class LocalInstanceTest : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so the pattern must be a writable array and not
    // a string literal.
    char pattern[] = "/tmp/zv-instance-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    FFolder = pattern;
  }
  void TearDown() override { std::system(("rm -rf '" + FFolder + "'").c_str()); }

  // Waits until the listener has a connection to accept.
  static bool WaitForPeer(int listener) {
    pollfd waiting{listener, POLLIN, 0};
    return ::poll(&waiting, 1, 5000) == 1;
  }

  std::string FFolder;
};

TEST_F(LocalInstanceTest, SecondStartHandsItsArgumentsToTheFirst) {
  TLocalInstance first(FFolder, "Zarvex_Orbita_Private_Mutex_50");
  ASSERT_EQ(first.Start({"/opt/zv/Zv5"}), TLocalInstance::srFirst);
  ASSERT_GE(first.ListeningSocket(), 0);
  struct stat info;
  ASSERT_EQ(::stat(first.SocketPath().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u) << "the socket must be private to its user";

  const std::vector<std::string> sent = {"/opt/zv/Zv5", "/home/a/one file.zfr", "", "/home/a/b.zfr"};
  // Start returns only once the first instance has answered or the wait runs out, so it runs on
  // its own thread while this one accepts.
  auto second = std::async(std::launch::async, [&] {
    TLocalInstance instance(FFolder, "Zarvex_Orbita_Private_Mutex_50");
    return instance.Start(sent);
  });
  ASSERT_TRUE(WaitForPeer(first.ListeningSocket()));
  std::vector<std::string> received;
  ASSERT_TRUE(first.AcceptHandOff(received)) << first.LastRefusal();
  EXPECT_EQ(received, sent);
  EXPECT_EQ(second.get(), TLocalInstance::srHandedOff);
}

TEST_F(LocalInstanceTest, OtherModesAndVersionsDoNotMeet) {
  TLocalInstance interactive(FFolder, "Zarvex_Orbita_Private_Mutex_50");
  TLocalInstance server(FFolder, "Zarvex_Orbita_Server_Private_Mutex_50");
  TLocalInstance beta(FFolder, "Zarvex_Orbita_Private_Mutex_50b3");
  EXPECT_EQ(interactive.Start({}), TLocalInstance::srFirst);
  EXPECT_EQ(server.Start({}), TLocalInstance::srFirst);
  EXPECT_EQ(beta.Start({}), TLocalInstance::srFirst);
}

TEST_F(LocalInstanceTest, PeerOfAnotherUserIsRefusedAndNothingIsRead) {
  TLocalInstance first(FFolder, "Zv");
  ASSERT_EQ(first.Start({}), TLocalInstance::srFirst);
  // The peer runs as this user, so the instance is told to expect someone else.
  first.SetExpectedUser(::getuid() + 1);
  auto second = std::async(std::launch::async, [&] {
    TLocalInstance instance(FFolder, "Zv");
    return instance.Start({"Zv5", "/tmp/x.zfr"});
  });
  ASSERT_TRUE(WaitForPeer(first.ListeningSocket()));
  std::vector<std::string> received;
  // The frame is well formed, so the user id is the only ground for refusal; the arguments must
  // not reach the caller.
  EXPECT_FALSE(first.AcceptHandOff(received));
  EXPECT_EQ(first.LastRefusal(), "peer of another user");
  EXPECT_TRUE(received.empty());
  EXPECT_EQ(second.get(), TLocalInstance::srNotAnswered) << "a refused peer is never acknowledged";

  // The first instance keeps listening: the next peer of the right user gets through.
  first.SetExpectedUser(::getuid());
  auto third = std::async(std::launch::async, [&] {
    TLocalInstance instance(FFolder, "Zv");
    return instance.Start({"Zv5"});
  });
  ASSERT_TRUE(WaitForPeer(first.ListeningSocket()));
  EXPECT_TRUE(first.AcceptHandOff(received)) << first.LastRefusal();
  EXPECT_EQ(third.get(), TLocalInstance::srHandedOff);
}

TEST(PeerHasUserTest, ComparesTheConnectedProcessUserId) {
  int pair[2];
  // Both ends belong to this process, so the peer's user id is this process's own.
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  EXPECT_TRUE(PeerHasUser(pair[0], ::getuid()));
  EXPECT_FALSE(PeerHasUser(pair[0], ::getuid() + 1));
  ::close(pair[0]);
  ::close(pair[1]);
  EXPECT_FALSE(PeerHasUser(-1, ::getuid())) << "a socket without credentials is refused";
}

struct FrameCase {
  const char* name;
  std::string bytes;
  const char* reason;  // nullptr: accepted
};

// Builds a 12-byte header by hand: four magic bytes, then version and length as little-endian
// 32-bit words. Version 1 and length 10 give 01 00 00 00 0A 00 00 00 after the magic.
std::string Header(const char* magic, std::uint32_t version, std::uint32_t length) {
  std::string out(magic, 4);
  for (std::uint32_t word : {version, length})
    for (int i = 0; i < 4; ++i) out += static_cast<char>((word >> (8 * i)) & 0xFF);
  return out;
}

class FrameTest : public ::testing::TestWithParam<FrameCase> {};

TEST_P(FrameTest, ReadsOnlyWellFormedFrames) {
  const FrameCase& c = GetParam();
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  // The frame fits the socket buffer, so it can be written in full before anyone reads; shutting
  // down the write side afterwards gives the reader an end of stream where a frame is cut short.
  ASSERT_EQ(::write(pair[1], c.bytes.data(), c.bytes.size()), static_cast<ssize_t>(c.bytes.size()));
  ::shutdown(pair[1], SHUT_WR);
  if (c.reason) {
    try {
      ReadInstanceFrame(pair[0], 200);
      ADD_FAILURE() << "accepted a frame that is " << c.reason;
    } catch (const Exception& error) {
      EXPECT_STREQ(error.what(), c.reason);
    }
  } else {
    EXPECT_EQ(ReadInstanceFrame(pair[0], 200), (std::vector<std::string>{"a", "b c"}));
  }
  ::close(pair[0]);
  ::close(pair[1]);
}

// Each bad frame breaks one rule. Oversize announces 65537 bytes and sends none, so the length
// must be refused from the header; CutShort announces 10 and sends 3; Unterminated sends all 3
// announced bytes, but no terminator after "abc".
INSTANTIATE_TEST_SUITE_P(
    Frames, FrameTest,
    ::testing::Values(FrameCase{"Good", EncodeInstanceFrame({"a", "b c"}), nullptr},
                      FrameCase{"WrongMagic", Header("ZVSX", 1, 0), "wrong magic"},
                      FrameCase{"LaterVersion", Header("ZVSI", 2, 0), "unknown frame version"},
                      FrameCase{"Oversize", Header("ZVSI", 1, 64 * 1024 + 1), "frame too long"},
                      FrameCase{"CutShort", Header("ZVSI", 1, 10) + "abc", "frame cut short"},
                      FrameCase{"ShortHeader", std::string("ZVSI\1", 5), "no complete frame header"},
                      FrameCase{"Unterminated", Header("ZVSI", 1, 3) + "abc", "unterminated argument"}),
    [](const ::testing::TestParamInfo<FrameCase>& info) { return std::string(info.param.name); });

TEST(EncodeInstanceFrameTest, RefusesAListPastTheCap) {
  // One byte goes to the argument's terminator: 65535 characters make exactly 65536 bytes, the
  // cap, and 65536 characters make one too many.
  EXPECT_NO_THROW(EncodeInstanceFrame({std::string(64 * 1024 - 1, 'x')}));
  EXPECT_THROW(EncodeInstanceFrame({std::string(64 * 1024, 'x')}), Exception);
}

TEST_F(LocalInstanceTest, StaleSocketOfADeadInstanceIsReplaced) {
  // A process that took the lock and listened, then died without cleaning up.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Never deleted, and _exit runs no destructors, so the socket file stays behind as after a
    // crash.
    auto* instance = new TLocalInstance(FFolder, "Zv");
    instance->Start({});
    ::_exit(instance->ListeningSocket() >= 0 ? 0 : 1);
  }
  int status = 0;
  // The child must have ended before the next start, or that start would meet a live instance.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(::access((FFolder + "/Zv.sock").c_str(), F_OK), 0) << "the dead process left its socket";

  TLocalInstance next(FFolder, "Zv");
  EXPECT_EQ(next.Start({"Zv5"}), TLocalInstance::srFirst);
  EXPECT_GE(next.ListeningSocket(), 0);
}

TEST_F(LocalInstanceTest, SilentFirstInstanceLeavesTheSecondUnanswered) {
  TLocalInstance first(FFolder, "Zv");
  ASSERT_EQ(first.Start({}), TLocalInstance::srFirst);
  // Nobody accepts: the connection waits in the backlog until the second gives up.
  TLocalInstance second(FFolder, "Zv");
  EXPECT_EQ(second.Start({"Zv5"}), TLocalInstance::srNotAnswered);
}

}  // namespace
}  // namespace zv

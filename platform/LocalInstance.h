#pragma once
// One running instance per user, mode and version: a lock file held with flock for the life of the
// process, and a Unix local socket beside it on which the running instance takes the command lines
// of later starts. Both live in $XDG_RUNTIME_DIR (else in a private folder of the user's own), so
// only the same user reaches them; the running instance checks the peer's user id all the same.
//
// A hand-off is one frame: the magic "ZVSI", the frame version, the payload length (at most 64 KiB,
// little-endian 32-bit words) and the arguments, each ended by a NUL byte. The running instance
// answers "ZVOK" once it has read the frame.
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace zv {

constexpr std::uint32_t InstanceFrameVersion = 1;
constexpr std::size_t InstanceMaxPayload = 64 * 1024;
// How long the running instance waits for a peer's frame, and a second start for its answer.
constexpr int InstanceReadTimeoutMs = 2000;
constexpr int InstanceAnswerTimeoutMs = 5000;
// How long a second start retries to connect while the first instance is still starting.
constexpr int InstanceConnectRetryMs = 2000;

// The folder for the lock and the socket: $XDG_RUNTIME_DIR when set, else "/tmp/zarvex-orbita-<uid>",
// created with mode 0700 and refused unless it is a real folder of this user with no access for others.
// Raises EOSError when no such folder can be had.
std::string InstanceFolder();

// The frame that carries the arguments; raises Exception when they exceed the payload cap.
std::string EncodeInstanceFrame(const std::vector<std::string>& arguments);

// Whether the process at the other end of a connected local socket runs as the given user.
bool PeerHasUser(int socket, uid_t user);

// Reads one frame from a connected socket within the time-out and checks it: the magic, the version,
// the length against the cap, and a payload that ends with a NUL byte. Raises Exception with a short
// reason when the peer sends anything else or falls silent.
std::vector<std::string> ReadInstanceFrame(int socket, int timeoutMs = InstanceReadTimeoutMs);

class TLocalInstance {
public:
  enum TStartResult { srFirst, srHandedOff, srNotAnswered };

  // baseName gives "<baseName>.lock" and "<baseName>.sock" in the folder.
  TLocalInstance(std::string folder, std::string baseName);
  ~TLocalInstance();
  TLocalInstance(const TLocalInstance&) = delete;
  TLocalInstance& operator=(const TLocalInstance&) = delete;

  // Takes the lock and listens (srFirst); when another process holds the lock, sends it the arguments
  // and waits for its answer (srHandedOff), or gives up (srNotAnswered). A failure to make the lock or
  // the socket counts as a first instance without a listening socket.
  TStartResult Start(const std::vector<std::string>& arguments);

  // The listening socket of the first instance (non-blocking), or -1.
  int ListeningSocket() const { return FListen; }
  // Accepts one waiting connection, checks its user and reads its frame, then answers it. Returns
  // false (and closes the connection) for a refused peer or a bad frame; true with the arguments.
  bool AcceptHandOff(std::vector<std::string>& arguments);
  // Why the last AcceptHandOff refused, for the log.
  const std::string& LastRefusal() const { return FLastRefusal; }

  const std::string& LockPath() const { return FLockPath; }
  const std::string& SocketPath() const { return FSocketPath; }

  // The user a peer must run as; tests set another to see a refusal.
  void SetExpectedUser(uid_t user) { FExpectedUser = user; }

private:
  bool Listen();
  TStartResult HandOff(const std::vector<std::string>& arguments);

  std::string FLockPath;
  std::string FSocketPath;
  int FLock = -1;
  int FListen = -1;
  uid_t FExpectedUser;
  std::string FLastRefusal;
};

}  // namespace zv

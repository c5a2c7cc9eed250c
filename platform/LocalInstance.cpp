/*
 * Lets a later start of the program pass its command line to the one already running. An exclusive
 * flock on a lock file decides who is first: the holder listens on a Unix socket beside it, and a
 * later process connects, sends one frame of arguments and waits for a short answer. Start chooses
 * between Listen and HandOff, and AcceptHandOff serves one connection on the first instance's
 * side. The lock lasts as long as the FLock descriptor is open, and holding it is what entitles a
 * process to remove or replace the socket name.
 */
#include "platform/LocalInstance.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "platform/Exception.h"
#include "platform/FileDescriptor.h"
#include "platform/UserFolders.h"

namespace zv {

namespace {

constexpr char FrameMagic[4] = {'Z', 'V', 'S', 'I'};
constexpr char AnswerMagic[4] = {'Z', 'V', 'O', 'K'};
// Four bytes each of magic, version and payload length, at offsets 0, 4 and 8.
constexpr std::size_t HeaderSize = 12;

using Clock = std::chrono::steady_clock;

// Least significant byte first on any machine: 258 is written as 02 01 00 00.
void PutWord(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::uint32_t GetWord(const char* data) {
  std::uint32_t value = 0;
  // Through unsigned char, since a negative char would spread its sign over the higher bytes.
  for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(static_cast<unsigned char>(data[i])) << (8 * i);
  return value;
}

int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // Never negative, because poll takes a negative timeout as "wait forever".
  return left > 0 ? static_cast<int>(left) : 0;
}

// Reads exactly size bytes before the deadline; false when the peer closes or falls silent.
bool ReadExactly(int socket, char* data, std::size_t size, Clock::time_point deadline) {
  std::size_t done = 0;
  while (done < size) {
    pollfd waiting{socket, POLLIN, 0};
    // The time left is worked out anew each round, so a peer that sends a byte now and then cannot
    // stretch the deadline.
    const int ready = ::poll(&waiting, 1, RemainingMs(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    const ssize_t got = ::recv(socket, data + done, size - done, 0);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

bool SendAll(int socket, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    // With MSG_NOSIGNAL a peer that has closed gives an error here instead of a SIGPIPE that could
    // end the process. One send may take only part of the data, hence the loop.
    const ssize_t sent = ::send(socket, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    done += static_cast<std::size_t>(sent);
  }
  return true;
}

bool FillAddress(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof(address));
  address.sun_family = AF_UNIX;
  // The terminating zero needs room too; a longer path is refused rather than cut to a different
  // name.
  if (path.size() >= sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

}  // namespace

std::string InstanceFolder() {
  const std::string runtime = XdgRuntimeDir();
  if (!runtime.empty()) return runtime;
  const uid_t user = ::getuid();
  const std::string folder = "/tmp/zarvex-orbita-" + std::to_string(user);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    throw EOSError("Could not create '" + folder + "': " + std::strerror(errno));
  // Another user may have made the name first: only a real folder of ours, closed to others, will do.
  struct stat info;
  // lstat does not follow a link, so a link to a folder fails S_ISDIR. The mask 077 covers group
  // and others: mode 0700 passes, 0750 does not.
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != user ||
      (info.st_mode & 077) != 0)
    throw EOSError("'" + folder + "' is not a private folder of this user");
  return folder;
}

std::string EncodeInstanceFrame(const std::vector<std::string>& arguments) {
  std::string payload;
  for (const std::string& argument : arguments) {
    payload += argument;
    // Each argument ends with a zero, so empty ones survive: "a" and "" make three bytes, and no
    // arguments make a payload of length 0. An argument with a zero inside would arrive as two.
    payload += '\0';
  }
  if (payload.size() > InstanceMaxPayload) throw Exception("The command line is too long to pass on");
  std::string frame(FrameMagic, sizeof(FrameMagic));
  PutWord(frame, InstanceFrameVersion);
  PutWord(frame, static_cast<std::uint32_t>(payload.size()));
  return frame + payload;
}

// The kernel supplies these credentials for the connected peer; nothing the peer sends can change
// them.
bool PeerHasUser(int socket, uid_t user) {
  ucred credentials{};
  socklen_t size = sizeof(credentials);
  if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof(credentials))
    return false;
  return credentials.uid == user;
}

std::vector<std::string> ReadInstanceFrame(int socket, int timeoutMs) {
  // One deadline covers the header and the payload together.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  char header[HeaderSize];
  if (!ReadExactly(socket, header, HeaderSize, deadline)) throw Exception("no complete frame header");
  if (std::memcmp(header, FrameMagic, sizeof(FrameMagic)) != 0) throw Exception("wrong magic");
  if (GetWord(header + 4) != InstanceFrameVersion) throw Exception("unknown frame version");
  const std::uint32_t length = GetWord(header + 8);
  // Checked before the string is allocated, so the length in the header cannot demand more memory
  // than the limit.
  if (length > InstanceMaxPayload) throw Exception("frame too long");
  std::string payload(length, '\0');
  if (!ReadExactly(socket, payload.data(), length, deadline)) throw Exception("frame cut short");
  std::vector<std::string> arguments;
  if (length == 0) return arguments;
  // Ensures that find succeeds in every round below. For "a", zero, zero the rounds start at 0 and
  // 2, give "a" and "", and stop at 3.
  if (payload.back() != '\0') throw Exception("unterminated argument");
  std::size_t start = 0;
  while (start < payload.size()) {
    const std::size_t end = payload.find('\0', start);
    arguments.push_back(payload.substr(start, end - start));
    start = end + 1;
  }
  return arguments;
}

TLocalInstance::TLocalInstance(std::string folder, std::string baseName)
    : FLockPath(folder + "/" + baseName + ".lock"),
      FSocketPath(folder + "/" + baseName + ".sock"),
      FExpectedUser(::getuid()) {}

TLocalInstance::~TLocalInstance() {
  if (FListen >= 0) {
    ::close(FListen);
    // Still holding the lock, so the socket is ours to remove.
    ::unlink(FSocketPath.c_str());
  }
  // Closing releases the lock, so it comes after the unlink; the other way round, a new first
  // instance could bind its socket and have it removed here.
  if (FLock >= 0) ::close(FLock);
}

TLocalInstance::TStartResult TLocalInstance::Start(const std::vector<std::string>& arguments) {
  // Close-on-exec matters for the lock: a child program that inherited the descriptor would keep
  // it held after this process ends.
  FLock = ::open(FLockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (FLock < 0) return srFirst;
  if (::flock(FLock, LOCK_EX | LOCK_NB) == 0) {
    // The result is not used: without a socket this process still runs as the first, and later
    // starts get srNotAnswered once their retries run out.
    Listen();
    return srFirst;
  }
  // Any failure but "held by another" means that locking does not work here; the program then
  // starts as the first, without listening.
  if (errno != EWOULDBLOCK) {
    ::close(FLock);
    FLock = -1;
    return srFirst;
  }
  return HandOff(arguments);
}

bool TLocalInstance::Listen() {
  sockaddr_un address;
  if (!FillAddress(FSocketPath, address)) return false;
  // A socket left by a crashed instance: whoever holds the lock owns the name.
  ::unlink(FSocketPath.c_str());
  // Non-blocking, so that AcceptHandOff returns at once when no connection is waiting.
  TFileDescriptor listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (listener.Get() < 0) return false;
  if (::bind(listener.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) return false;
  ::chmod(FSocketPath.c_str(), 0600);
  // Comes after the chmod, so nobody can connect before the socket has its private mode.
  if (::listen(listener.Get(), 16) != 0) return false;
  // Set only when every step worked; on the earlier returns the descriptor closes itself and
  // FListen is unchanged.
  FListen = listener.Release();
  return true;
}

TLocalInstance::TStartResult TLocalInstance::HandOff(const std::vector<std::string>& arguments) {
  // Raises an exception for an oversized command line before any connection is made.
  const std::string frame = EncodeInstanceFrame(arguments);
  sockaddr_un address;
  if (!FillAddress(FSocketPath, address)) return srNotAnswered;
  // The first instance may hold the lock but not listen yet; or it may just have ended, and then
  // this process becomes the first.
  const auto connectDeadline = Clock::now() + std::chrono::milliseconds(InstanceConnectRetryMs);
  TFileDescriptor connection;
  for (;;) {
    // A new socket for each try, as the state of one whose connect failed is not specified.
    TFileDescriptor attempt(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (attempt.Get() < 0) return srNotAnswered;
    if (::connect(attempt.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
      connection.Reset(attempt.Release());
      break;
    }
    // Succeeds once the former holder has gone; the lock is then taken on the same FLock, as in
    // Start.
    if (::flock(FLock, LOCK_EX | LOCK_NB) == 0) {
      Listen();
      return srFirst;
    }
    if (Clock::now() >= connectDeadline) return srNotAnswered;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!SendAll(connection.Get(), frame)) return srNotAnswered;
  char answer[sizeof(AnswerMagic)];
  const auto answerDeadline = Clock::now() + std::chrono::milliseconds(InstanceAnswerTimeoutMs);
  // connect succeeds as soon as the connection is queued, even if nobody accepts it; only the
  // answer shows that the frame was read.
  if (!ReadExactly(connection.Get(), answer, sizeof(answer), answerDeadline)) return srNotAnswered;
  return std::memcmp(answer, AnswerMagic, sizeof(answer)) == 0 ? srHandedOff : srNotAnswered;
}

bool TLocalInstance::AcceptHandOff(std::vector<std::string>& arguments) {
  FLastRefusal.clear();
  // Not listening leaves the refusal text empty, unlike the failures below.
  if (FListen < 0) return false;
  TFileDescriptor connection(::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC));
  if (connection.Get() < 0) {
    FLastRefusal = "nothing to accept";
    return false;
  }
  if (!PeerHasUser(connection.Get(), FExpectedUser)) {
    FLastRefusal = "peer of another user";
    return false;
  }
  try {
    // Blocks the caller until the frame is complete or its time runs out. On an exception the
    // caller's arguments stay as they were.
    arguments = ReadInstanceFrame(connection.Get());
  } catch (const Exception& error) {
    FLastRefusal = error.what();
    return false;
  }
  // A failed answer is ignored: the arguments have arrived and are returned even if the sender no
  // longer waits.
  SendAll(connection.Get(), std::string(AnswerMagic, sizeof(AnswerMagic)));
  return true;
}

}  // namespace zv

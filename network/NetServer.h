#pragma once
// The render server: one connection per client on its own thread, speaking the server's side of the
// protocol, and the manager that accepts clients, keeps the list of connections and writes the log.
// Locks: manager before connection; a connection's lock guards its state, engines and queue and is
// never held across socket I/O; the engines' finish takes only the connection's lock.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/GenNetwork.h"
#include "network/NetServerEngine.h"

namespace zv {

struct TServerSettings {
  bool FilterEnabled = false;
  std::vector<std::pair<uint32_t, uint32_t>> Filters;  // address ranges, host byte order
  bool PasswordRequired = false;
  std::string Password;  // never logged
  int32_t MaxConnections = 64;
  int32_t HandshakeTimeoutMs = 10000;
  int32_t IdleTimeoutMs = 300000;
  // Everything the server holds for its peers: messages being received, parameter texts, layer images
  // and their formulas' storage.
  int64_t ImageBudget = int64_t{4} << 30;
  // Within it, parameter texts of all connections, counted as inflated, from before they are inflated.
  int64_t TextBudget = int64_t{128} << 20;
  // Peers of one address that may be connected without having passed the handshake.
  int32_t MaxUnauthenticatedPerAddress = 8;
  // Peers of one address that may be connected at all: a quarter of the slots.
  int32_t MaxConnectionsPerAddress = 16;
  // A message must arrive whole within the grace plus its length at this rate once its header came.
  int64_t MinimumMessageRate = 64 << 10;  // bytes per second
  int32_t MessageGraceMs = 10000;
  // A wrong password is answered this long after the address's previous refusal at the earliest.
  int32_t RefusalDelayMs = 1000;
  // A full server whose every slot calculates, none of an address holding more than the newcomer's
  // would after it: the strip that has calculated longest gives way once it has run this long.
  int32_t StripYieldMs = 60000;
  // An address whose peer was ended to make room takes no slot of a full server for this long, so that
  // it cannot win the slot back ahead of a newcomer.
  int32_t HoldBackMs = 10000;
  int Priority = 2;  // of the calculation threads: 0 idle, 1 lowest, 2 below normal, 3 normal
};

// The server's log file rolls over to one older file beyond this size.
constexpr int64_t ServerLogFileLimit = int64_t{16} << 20;

// Loopback and private-network IPv4 addresses (127/8, 10/8, 172.16/12, 192.168/16).
bool IsPrivateAddress(uint32_t address);
// Whether the settings let a peer of this address speak to the server at all.
bool ServerAcceptsAddress(const TServerSettings& settings, uint32_t address);
// Client text as it may reach the log: printable ASCII, line breaks as one blank, at most 200
// characters.
std::string CleanLogText(const std::string& text);

// Connection states.
constexpr uint8_t csNotConnected = 0;
constexpr uint8_t csAuthenticating = 1;
constexpr uint8_t csConnected = 2;
constexpr uint8_t csCalculating = 3;

class TServerManager;

// A connection counts the message it receives in its share of the server's memory, and gives way (ends)
// when forced to while one is arriving.
class TServerConnection final : private IBudgetHolder {
public:
  TServerConnection(TServerManager& manager, std::unique_ptr<TSocket> socket);
  ~TServerConnection();

  // The peer thread's loop; returns when the peer goes or the server stops.
  void ServeConnection();
  // Ends the connection from another thread: its socket is shut down, so the loop returns. reason:
  // the log line saying why, if any.
  void Close(const char* reason = nullptr);

  const std::string& GetCaption() const { return FCaption; }
  uint32_t GetAddress() const { return FAddress; }
  uint8_t GetState() const { return FState.load(); }
  // Waiting to answer a wrong password: the peer's slot is not taken from it meanwhile.
  bool IsAnswering() const { return FAnswering.load(); }
  // How long the strip of this peer that started first has been calculating (snapshots included); -1
  // while none calculates.
  int64_t CalculatingMs();
  // Gives its slot to a newcomer: its strips stop and fail, its next request is answered FAIL 6 and
  // the connection ends, at the latest when YieldOverdue says so. Never waits on the peer.
  void Yield();
  bool YieldOverdue() const;
  // Tells a peer that has not passed the handshake that it must wait for a slot (FAIL 8), and ends the
  // server's side of the stream; false when the peer passed the handshake meanwhile. Never waits on the
  // peer.
  bool TellToWait();
  double GetRate();
  std::chrono::steady_clock::time_point GetConnectTime() const { return FConnectTime; }
  // When the peer last asked for work (a keep-alive is none), or a strip of it ended; at first, when it
  // passed the handshake.
  std::chrono::steady_clock::time_point GetLastWork() const {
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(FLastWork.load()));
  }
  // Whether it has asked for a strip since it passed the handshake.
  bool HasAskedForWork() const { return FAskedForWork.load(); }
  // Whether it holds a strip: one waiting for its CALC, calculating, or ended and not yet fetched.
  bool HoldsStrips();

private:
  using TEngines = std::deque<std::unique_ptr<TServerEngine>>;

  // The longest CALC the strip waiting for one can need.
  int64_t CalcCap();
  // The message just received and handled gives its bytes back.
  void ReleaseMessage();
  int64_t GiveWay(bool force) override;
  void NoteWork();
  void HandleMessage(const TNetworkMessage& message);
  void HandleConnect(const TNetworkMessage& message);
  void HandleAuth(const TNetworkMessage& message);
  void HandleParameters(const TNetworkMessage& message);
  void HandleCalc(const TNetworkMessage& message);
  void HandleStatusRequest(const TNetworkMessage& message);
  void HandleStop();
  void CalculationFinished(TServerEngine& engine);
  void HandshakeDone();
  void SetState(uint8_t state);
  void Log(const std::string& text);
  // Its coming and going, and every line once it connected: limited per address.
  void LogConnection(const std::string& text);
  // A line the peer can cause again and again: a few, then the count of those left out.
  void LogRepeated(const std::string& text);
  // Stops and frees the engines after the lock that took them is released.
  static void FreeEngines(TEngines engines);

  TServerManager& FManager;
  std::unique_ptr<TSocket> FSocket;
  TNetworkConnection FConnection;
  TNetworkDigest FDigest;
  std::string FCaption;
  const uint32_t FAddress;
  std::chrono::steady_clock::time_point FConnectTime;
  std::atomic<uint8_t> FState{csNotConnected};
  std::atomic<bool> FAnswering{false};
  std::atomic<bool> FYielding{false};
  // Orders the handshake's answers with TellToWait, so that a peer hears one or the other.
  std::mutex FHandshakeLock;
  std::atomic<bool> FToldToWait{false};  // written under FHandshakeLock
  std::atomic<std::chrono::steady_clock::rep> FYieldedAt{0};
  std::atomic<std::chrono::steady_clock::rep> FLastWork;
  std::atomic<bool> FAskedForWork{false};
  std::atomic<const char*> FEndReason{nullptr};
  bool FConnectedOnce = false;  // the peer thread's alone
  bool FClosing = false;  // set by the handlers on the peer thread: end the loop after the reply
  // This connection's shares of the server's budgets; they outlive the texts and layers they count.
  TBudgetAccount FTextAccount;
  TBudgetAccount FMemoryAccount;
  TParameterCache FCache;  // the peer thread's alone
  // The bytes of the message being received or handled, counted in FMemoryAccount; while it is still
  // arriving, a give-way may end the connection.
  std::atomic<int64_t> FMessageHeld{0};
  std::atomic<bool> FReceiving{false};

  std::mutex FLock;
  TEngines FEngines;                    // guarded by FLock; oldest first
  std::deque<TServerEngine*> FQueue;    // guarded by FLock; engines waiting to start
  double FLastRate = 0;                 // guarded by FLock
};

class TServerManager {
public:
  explicit TServerManager(const TServerSettings& settings);
  ~TServerManager();

  // Listens on the port (0: a free one) of the address (0: every address); raises ESocketError when it
  // is taken.
  void Start(uint16_t port, uint32_t address = 0);
  // Ends every connection and waits for their threads.
  void Stop();
  // Ends every connection and waits for their threads; the server goes on listening.
  void CloseConnections() { ReapPeers(true); }
  uint16_t GetPort() const { return FPort; }

  // Called with each log line, from any thread.
  std::function<void(const std::string&)> OnLog;
  // Called from any thread when a connection comes, goes or changes its state; set before Start.
  std::function<void()> OnChange;
  void Changed() {
    if (OnChange) OnChange();
  }
  // "caption: text." (a text's own full stop is not doubled).
  void Log(const std::string& caption, const std::string& text);

  // The same for a peer that has not connected: such lines come at a bounded rate per text, and
  // those left out are counted in a later line.
  void LogUnconnected(const std::string& caption, const std::string& text);
  // The same for the lines about a peer's coming and going and those of a connected peer: limited per
  // address, so that peers that connect and go again and again cannot crowd others' lines out; those of
  // a peer that has not connected also per text, as LogUnconnected.
  void LogConnection(const std::string& caption, uint32_t address, const std::string& text, bool connected = true);
  // The same for the lines a connected peer can cause again and again (its requests' errors): limited
  // per connection and per address, whatever their texts.
  void LogRepeated(const std::string& caption, uint32_t address, const std::string& text);
  // Waits until a wrong password from this address may be answered: a refusal per delay and address,
  // whatever connections the guesses come on. Returns early when the server stops.
  void WaitBeforeRefusal(uint32_t address);

  TServerSettings Settings();
  // New settings apply to the next peer and the next step of each connection; the port only to the
  // next Start.
  void SetSettings(const TServerSettings& settings);
  TServerBudget& Budget() { return FBudget; }
  TServerBudget& TextBudget() { return FTextBudget; }

  // Captions, states and rates of the connections, sorted by caption (for the window and tests).
  struct TConnectionInfo {
    std::string Caption;
    uint8_t State;
    double Rate;
    std::chrono::steady_clock::time_point ConnectTime;
  };
  std::vector<TConnectionInfo> Connections();
  int32_t ConnectionCount();

private:
  struct TPeer {
    std::unique_ptr<TServerConnection> Connection;
    std::thread Thread;
    std::atomic<bool> Done{false};
    bool Closed = false;  // guarded by FLock: ended by the server, no longer holds a slot
  };
  void AcceptLoop();
  // Answers a newcomer that must wait (FAIL 8, then the end of the stream) without a thread of its own:
  // what it sends is read and dropped until it goes or the refusal has lingered long enough.
  void Refuse(std::unique_ptr<TSocket> socket);
  void SweepRefusals(bool all);
  // Whether a new peer of the address gets a slot; may end an older peer to make room: one that has not
  // passed the handshake; else, of the addresses holding more slots than the newcomer's, one that
  // calculates nothing (of the address holding the most, the longest idle), then one that calculates
  // while its address holds two more than the newcomer's; else the strip that has calculated longest,
  // once it has run long enough. An address held back gets no slot of a full server. Under FLock.
  bool AdmitLocked(uint32_t address, const TServerSettings& settings);
  // Ends the peers whose handshake ran past its deadline, whatever they are sending, and those that
  // yielded their slot and asked nothing since. Under FLock.
  void EndOverduePeersLocked(const TServerSettings& settings);
  void EndPeerLocked(TPeer& peer, const char* reason = nullptr);
  // The address of a peer that made room for a newcomer of a full server is held back. Under FLock.
  void HoldBackLocked(uint32_t address, std::chrono::steady_clock::time_point now, const TServerSettings& settings);
  bool HeldBackLocked(uint32_t address, std::chrono::steady_clock::time_point now);
  // Gives the memory freed by peers that went back to the system, at most once a second.
  void TrimMemory(bool peersWent);
  // Refills the buckets and writes the count of lines left out of each, once its rate allows. Under
  // FLogLock.
  void FlushLeftOutLocked();
  // Whether the key's bucket (made full when new) lets one more line through; counts it left out when
  // not. what: the lines, as the count of those left out names them. Under FLogLock.
  bool TakeLogTokenLocked(const std::string& key, double burst, double rate, const std::string& what);
  // Joins and frees the peers whose threads have ended; never under FLock. The number freed.
  size_t ReapPeers(bool all);

  std::mutex FConfigLock;
  TServerSettings FSettings;  // guarded by FConfigLock
  TServerBudget FBudget;
  TServerBudget FTextBudget;
  std::unique_ptr<TServerSocket> FListener;
  uint16_t FPort = 0;
  std::thread FAcceptThread;
  std::atomic<bool> FStopping{false};
  std::mutex FLock;
  std::vector<std::unique_ptr<TPeer>> FPeers;  // guarded by FLock
  // Addresses whose peer made room for a newcomer, until when they are held back.
  std::map<uint32_t, std::chrono::steady_clock::time_point> FHeldBack;  // guarded by FLock
  struct TRefusal {
    std::unique_ptr<TSocket> Socket;
    std::chrono::steady_clock::time_point Until;
  };
  std::deque<TRefusal> FRefusals;  // the accept thread's alone; the oldest first
  std::chrono::steady_clock::time_point FLastSweep{};  // the accept thread's alone
  bool FTrimPending = false;  // the accept thread's alone
  std::chrono::steady_clock::time_point FLastTrim{};
  std::mutex FLogLock;
  // Lines of unconnected peers per text, and of connected peers per connection and per address: a
  // bucket that fills at a fixed rate, and the lines left out.
  struct TLogBucket {
    double Tokens;
    std::chrono::steady_clock::time_point Refilled;
    int64_t LeftOut = 0;
    double Burst;
    double Rate;
    std::string What;
  };
  std::map<std::string, TLogBucket> FLogBuckets;  // guarded by FLogLock
  std::mutex FRefusalLock;
  std::condition_variable FRefusalWake;
  std::map<uint32_t, std::chrono::steady_clock::time_point> FNextRefusal;  // guarded by FRefusalLock
};

}  // namespace zv

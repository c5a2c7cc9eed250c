#pragma once
// The client's side: one thread per render server that connects, authenticates, and then borrows
// strips of local calculations through the network registry, has the server calculate them and
// writes the results back into the strip as a local calculation thread would. A strip the server
// cannot deliver (an error, a dropped connection, a result that does not fit) goes back to the
// local engine, which calculates it itself.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "engine/FracThreads.h"
#include "foundation/GenNetwork.h"

namespace zv {

class TCompute;

// Client connection states.
constexpr uint8_t ncsNotConnected = 0;
constexpr uint8_t ncsConnecting = 1;
constexpr uint8_t ncsConnected = 2;
constexpr uint8_t ncsCalculating = 3;

// The client's waits, and how many strips it keeps out on the server; tests change them.
struct TNetworkClientTimings {
  // 2 keeps one strip queued on the server while another calculates, so that the server does not
  // wait for the client between strips; 1 sends the next strip only once the last is back.
  int32_t StripsOut = 2;
  int32_t PollMs = 250;          // one wait for CALL while a strip is out
  int32_t StatusEvery = 10;      // waits without CALL between status requests
  int32_t DataEvery = 40;        // waits without CALL between requests for the rows so far
  int32_t IdleCheckMs = 10000;   // without a strip: how often the connection is looked at, unless woken
  int32_t KeepAliveMs = 60000;   // KEEP after this long without traffic
  int32_t RetryMs = 10000;       // between attempts to connect
  // Each message of the server must arrive whole within RateGraceMs plus its length at MinimumRate
  // bytes a second once its header is in, or the connection ends: a server cannot hold a strip by
  // trickling its answers.
  int64_t MinimumRate = 64 << 10;
  int32_t RateGraceMs = 10000;
};

// What a result block from a server did to its strip.
enum class TStripResult {
  Unfit,     // not this strip's result (wrong size, a broken stream or record, impossible counts): nothing applied
  Applied,   // the rows so far, applied
  Finished,  // the whole strip, applied
  Passed,    // nothing to apply: the strip is done here already, or holds newer rows than the block
};

// Applies a server's zlib result block to the strip, as a local thread would have left it: only a
// block of exactly the size this side's own writers give for the strip, with the strip's own
// rectangle, is taken. The caller holds the strip's access.
TStripResult ApplyStripResult(TCompute& strip, bool antiAliasing, const uint8_t* data, size_t size);
// The longest STAT a server may send for the strip: its header and the zlib stream of that exact
// result, stored blocks and all. A longer one ends the connection before any of it is read.
int64_t StripStatusCap(TCompute& strip, bool antiAliasing);
// The client's side of the handshake on a new connection: CONN, and AUTH with the password when the
// server asks for it. The server's answer as a failure code (no error when connected).
int32_t ClientHandshake(TNetworkConnection& connection, const std::string& password);

class TNetworkClientThread : public TWithInterfaces<TInterfacedObject, ICalculateNetworkConnection> {
public:
  TNetworkClientThread(std::string host, uint16_t port, std::string password,
                       const TNetworkClientTimings& timings = {});
  ~TNetworkClientThread() override;

  void WakeUp() override;

  // Starts the thread; it connects, lends strips, and after a lost connection connects again, until
  // Terminate.
  void Start();
  void Terminate();
  // Tells the thread to end and returns at once; the thread ends by itself (a connect under way
  // ends at its time-out at the latest). Ended says when it has.
  void Stop();
  bool Ended() const { return FEnded.load(); }

  // The owner's callback, called on the thread whenever the state or the error text changes and once
  // more when the thread ends. Setting it waits until a running call is over, so once it is cleared
  // the owner may go.
  void SetOwnerCallback(std::function<void()> callback);
  // Waits until the first handshake ended; true when it connected.
  bool WaitConnected();
  // The server answered the last handshake that it is busy: the thread asks again after its whole
  // wait, and the calculations go on here meanwhile.
  bool ToldToWait() const { return FToldToWait.load(); }

  uint8_t GetState() const { return FState.load(); }
  // The last failure's text; "" while connected.
  std::string GetError();
  // Why the last connection that was made ended, and when, kept after the connection is made again,
  // so that the reason can still be read once it is back; "" before any connection was lost.
  std::string GetLastFailure();
  std::chrono::system_clock::time_point GetLastFailureTime();
  double GetRate() const { return FRate.load(); }
  // When the current connection was made; the epoch while not connected.
  std::chrono::system_clock::time_point GetConnectTime() const {
    return std::chrono::system_clock::time_point(std::chrono::system_clock::duration(FConnectTime.load()));
  }
  int32_t StripsDone() const { return FStripsDone.load(); }
  // Strips the server could not take (they were calculated here).
  int32_t StripsRefused() const { return FStripsRefused.load(); }
  // Strips whose result did not fit them, or that the server called finished without one (they were
  // calculated here).
  int32_t StripsDropped() const { return FStripsDropped.load(); }
  // Strips out on the server now.
  int32_t StripsOutNow() const { return FStripsOutNow.load(); }
  int32_t SnapshotsApplied() const { return FSnapshots.load(); }
  int32_t Connections() const { return FConnections.load(); }
  int32_t KeepAlivesSent() const { return FKeepAlives.load(); }
  int64_t PixelsDone() const { return FPixelsDone.load(); }
  int64_t BytesSent() const { return FBytesSent.load(); }
  int64_t BytesReceived() const { return FBytesReceived.load(); }

protected:
  void* FindInterface(const TGuid& iid) override {
    return iid == ICalculateNetworkConnection::IID ? static_cast<ICalculateNetworkConnection*>(this) : nullptr;
  }

private:
  class TJob;
  struct TOutstanding;
  void Execute();
  void Connect();
  // Lends strips while connected; returns when the connection is lost or the thread ends.
  void Serve();
  // Sends strips until StripsOut are out on the server (one calculating, one queued); the server's
  // code when it refused one (the strip is back with its engine then), else no error.
  int32_t FillJobs();
  // Polls the oldest strip until it is finished or given up, then stops it on the server; true when
  // the server's result for it was dropped.
  bool RunFirstJob();
  // Ends the connection with the text after strips lost in a row, and keeps it ended for the whole
  // wait before the next attempt, whatever calculations start meanwhile.
  void GiveUp(const std::string& text);
  // Without a strip: waits until the registry says work may have come, and keeps the connection
  // alive meanwhile.
  void Idle();
  // Waits up to a poll for the server's CALL; false on the time-out or once the strip is taken back.
  bool WaitForCall(const TJob& job);
  // RQST and its STAT, once more with the rows when the strip finished without them; counts the rate
  // and the bytes. Gives the server's code: no error or a calculation error; any other raises.
  int32_t RequestStatus(bool wantData, bool& finished, std::vector<uint8_t>& data);
  TStripResult ApplyResult(TOutstanding& job, const std::vector<uint8_t>& data);
  // The binding still holds a strip that is not done.
  static bool StripWanted(ICalculateNetworkBinding& binding);
  void Disconnect(const std::string& text);
  void SetError(const std::string& text);
  void SetState(uint8_t state);
  void NotifyOwner();
  bool Terminated();
  // Waits on the wake-up event (or, not wakeable, for the whole time); false when the thread was told
  // to end.
  bool WaitForWake(int32_t ms, bool wakeable = true);

  std::string FHost;
  uint16_t FPort;
  std::string FPassword;  // never logged
  const TNetworkClientTimings FTimings;
  std::unique_ptr<TSocket> FSocket;  // set under FLock; the thread's own I/O uses it without
  std::unique_ptr<TNetworkConnection> FConnection;  // one per connection: no pending CALL outlives it
  std::thread FThread;
  std::chrono::steady_clock::time_point FLastCheck;  // of the idle connection
  std::deque<std::unique_ptr<TOutstanding>> FJobs;  // the thread's alone; the oldest first
  int32_t FRefusedInARow = 0;  // the thread's alone: strips refused since the last one delivered
  int32_t FDroppedInARow = 0;  // the thread's alone: results dropped since the last strip delivered
  bool FGaveUp = false;        // the thread's alone: the last connection was given up
  int64_t FStatusCap = 24;     // the thread's alone: the longest STAT the strip polled now allows
  std::atomic<uint8_t> FState{ncsNotConnected};
  std::atomic<std::chrono::system_clock::rep> FConnectTime{0};
  std::atomic<bool> FEnded{false};
  std::atomic<bool> FToldToWait{false};
  std::mutex FOwnerLock;
  std::function<void()> FOwnerCallback;  // guarded by FOwnerLock
  std::atomic<double> FRate{0};
  std::atomic<int32_t> FStripsDone{0};
  std::atomic<int32_t> FStripsRefused{0};
  std::atomic<int32_t> FStripsDropped{0};
  std::atomic<int32_t> FStripsOutNow{0};  // FJobs' size, for other threads
  std::atomic<int32_t> FSnapshots{0};
  std::atomic<int32_t> FConnections{0};
  std::atomic<int32_t> FKeepAlives{0};
  std::atomic<int64_t> FPixelsDone{0};
  std::atomic<int64_t> FBytesSent{0};
  std::atomic<int64_t> FBytesReceived{0};

  TWakeHandle FCancelWake;  // set when a job is cancelled, to end the wait for the server at once
  std::mutex FLock;
  std::condition_variable FWake;
  bool FWoken = false;        // guarded by FLock
  std::chrono::steady_clock::time_point FLendAfter{};  // guarded by FLock: no strip lent before
  bool FTerminated = false;   // guarded by FLock
  bool FHandshakeEnded = false;  // guarded by FLock
  std::string FError;         // guarded by FLock
  std::string FLastFailure;   // guarded by FLock
  std::chrono::system_clock::time_point FLastFailureTime{};  // guarded by FLock
};

}  // namespace zv

#pragma once
// The client's side: one thread per render server that connects, authenticates, and then borrows
// strips of local calculations through the network registry, has the server calculate them and
// writes the results back into the strip as a local calculation thread would. A strip the server
// cannot deliver (an error, a dropped connection, a result that does not fit) goes back to the
// local engine, which calculates it itself.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "engine/FracThreads.h"
#include "foundation/GenNetwork.h"

namespace zv {

// Client connection states.
constexpr uint8_t ncsNotConnected = 0;
constexpr uint8_t ncsConnecting = 1;
constexpr uint8_t ncsConnected = 2;
constexpr uint8_t ncsCalculating = 3;

class TNetworkClientThread : public TInterfacedObject, public ICalculateNetworkConnection {
public:
  TNetworkClientThread(std::string host, uint16_t port, std::string password);
  ~TNetworkClientThread() override;

  int32_t QueryInterface(const TGuid& iid, void** object) override { return TInterfacedObject::QueryInterface(iid, object); }
  int32_t _AddRef() override { return TInterfacedObject::_AddRef(); }
  int32_t _Release() override { return TInterfacedObject::_Release(); }
  void WakeUp() override;

  // Starts the thread; it connects, then lends strips until Terminate.
  void Start();
  void Terminate();
  // Waits until the handshake ended; true when connected.
  bool WaitConnected();

  uint8_t GetState() const { return FState.load(); }
  std::string GetError();
  double GetRate() const { return FRate.load(); }
  int32_t StripsDone() const { return FStripsDone.load(); }
  int64_t PixelsDone() const { return FPixelsDone.load(); }
  int64_t BytesSent() const { return FBytesSent.load(); }
  int64_t BytesReceived() const { return FBytesReceived.load(); }

protected:
  void* FindInterface(const TGuid& iid) override {
    return iid == ICalculateNetworkConnection::IID ? static_cast<ICalculateNetworkConnection*>(this) : nullptr;
  }

private:
  class TJob;
  void Execute();
  void Handshake();
  // One lent strip from PARM to STOP; false when the connection is no longer usable.
  bool RunStrip(TJob& job, ICalculateNetworkBinding& binding);
  bool ApplyResult(ICalculateNetworkBinding& binding, const std::vector<uint8_t>& data, bool antiAliasing);
  void Fail(const std::string& text);
  bool Terminated();

  std::string FHost;
  uint16_t FPort;
  std::string FPassword;  // never logged
  std::unique_ptr<TSocket> FSocket;  // set under FLock; the thread's own I/O uses it without
  TNetworkConnection FConnection;
  std::thread FThread;
  std::atomic<uint8_t> FState{ncsNotConnected};
  std::atomic<double> FRate{0};
  std::atomic<int32_t> FStripsDone{0};
  std::atomic<int64_t> FPixelsDone{0};
  std::atomic<int64_t> FBytesSent{0};
  std::atomic<int64_t> FBytesReceived{0};

  std::mutex FLock;
  std::condition_variable FWake;
  bool FWoken = false;        // guarded by FLock
  bool FTerminated = false;   // guarded by FLock
  bool FHandshakeEnded = false;  // guarded by FLock
  std::string FError;         // guarded by FLock
};

}  // namespace zv

#include "network/NetClient.h"

#include <chrono>
#include <cstring>

#include "engine/FracAntiAliasing.h"
#include "engine/FracCompute.h"
#include "engine/FracEngine.h"
#include "engine/FracMapping.h"
#include "engine/FracResume.h"
#include "engine/FracUpdateRects.h"
#include "foundation/anim/AnimGeneral.h"
#include "foundation/GenZlib.h"
#include "network/NetProtocol.h"

namespace zv {

class TNetworkClientThread::TJob final : public TInterfacedObject, public ICalculateNetworkJob {
public:
  explicit TJob(TNetworkClientThread& owner) : FOwner(owner) {}
  int32_t QueryInterface(const TGuid& iid, void** object) override { return TInterfacedObject::QueryInterface(iid, object); }
  int32_t _AddRef() override { return TInterfacedObject::_AddRef(); }
  int32_t _Release() override { return TInterfacedObject::_Release(); }
  // Never waits: the strip goes back at the next poll.
  void Cancel() override { FCancelled = true; }
  TIntfRef<ICalculateNetworkConnection> GetConnection() override {
    return TIntfRef<ICalculateNetworkConnection>(&FOwner);
  }
  bool Cancelled() const { return FCancelled.load(); }

protected:
  void* FindInterface(const TGuid& iid) override {
    return iid == ICalculateNetworkJob::IID ? static_cast<ICalculateNetworkJob*>(this) : nullptr;
  }

private:
  TNetworkClientThread& FOwner;
  std::atomic<bool> FCancelled{false};
};

namespace {

// Holds one access to the lent strip for a scope.
class TStripAccess {
public:
  explicit TStripAccess(ICalculateNetworkBinding& binding) : FBinding(binding) { FBinding.BeginStripAccess(); }
  ~TStripAccess() { FBinding.EndStripAccess(); }
  TStripAccess(const TStripAccess&) = delete;
  TStripAccess& operator=(const TStripAccess&) = delete;

private:
  ICalculateNetworkBinding& FBinding;
};

// What the server must send back for the strip: sizes taken from this side's own writers.
struct TResultLayout {
  int64_t StatisticsSize;
  int64_t StripSize;
  int64_t RowsSize;
};

TResultLayout LayoutOf(TCompute& strip, bool antiAliasing) {
  TMemoryStream statistics, record, rows;
  strip.Statistics().WriteResumeState(statistics);
  strip.WriteResumeState(record);
  if (antiAliasing) strip.Image().WriteAARect(rows, strip.Rect());
  else strip.Image().WriteRect(rows, strip.Rect());
  return {statistics.GetSize(), record.GetSize(), rows.GetSize()};
}

struct TStripRequest {
  TParameterRecord Record;
  std::string Text;
  std::string Resume;
  bool AntiAliasing = false;
};

}  // namespace

TNetworkClientThread::TNetworkClientThread(std::string host, uint16_t port, std::string password)
    : FHost(std::move(host)), FPort(port), FPassword(std::move(password)) {}

TNetworkClientThread::~TNetworkClientThread() { Terminate(); }

void TNetworkClientThread::WakeUp() {
  std::lock_guard lock(FLock);
  FWoken = true;
  FWake.notify_all();
}

void TNetworkClientThread::Start() { FThread = std::thread([this] { Execute(); }); }

void TNetworkClientThread::Terminate() {
  {
    std::lock_guard lock(FLock);
    FTerminated = true;
    FWake.notify_all();
    if (FSocket) FSocket->Shutdown();
  }
  if (FThread.joinable()) FThread.join();
}

bool TNetworkClientThread::Terminated() {
  std::lock_guard lock(FLock);
  return FTerminated;
}

bool TNetworkClientThread::WaitConnected() {
  std::unique_lock lock(FLock);
  FWake.wait(lock, [&] { return FHandshakeEnded; });
  return FError.empty();
}

std::string TNetworkClientThread::GetError() {
  std::lock_guard lock(FLock);
  return FError;
}

void TNetworkClientThread::Fail(const std::string& text) {
  std::lock_guard lock(FLock);
  if (FError.empty()) FError = text;
}

void TNetworkClientThread::Handshake() {
  FState = ncsConnecting;
  std::unique_ptr<TSocket> socket = TSocket::Connect(AddressOfHost(FHost), FPort, 10000);
  {
    std::lock_guard lock(FLock);
    FSocket = std::move(socket);
    // A terminate that came while connecting ends the connection at once.
    if (FTerminated) FSocket->Shutdown();
  }
  FConnection.SetConnection(FSocket.get());
  FConnection.SendConnect();
  const TNetworkMessage reply = FConnection.ReadMessage(-2, -1);
  int32_t code = MessageReplyCode(reply);
  if (MessageTag(reply) == "RQAU") {
    TNetworkDigest digest;
    std::memcpy(digest.Value().data(), reply.data() + 8, digest.Value().size());
    digest.HashWithPassword(FPassword);
    FConnection.SendAuth(digest.Value());
    code = FConnection.ReadReply();
  }
  if (code != neNoError) throw ENetworkError(NetworkErrorText(code));
  FConnection.SetHandshakeDone(true);
  FState = ncsConnected;
}

void TNetworkClientThread::Execute() {
  try {
    Handshake();
  } catch (const std::exception& error) {
    Fail(error.what());
  }
  {
    std::lock_guard lock(FLock);
    FHandshakeEnded = true;
    FWake.notify_all();
  }
  if (FState.load() != ncsConnected) {
    FState = ncsNotConnected;
    return;
  }
  CalculateNetworkManager().Register(this);
  while (!Terminated()) {
    TIntfRef<TJob> job(new TJob(*this));
    TIntfRef<ICalculateNetworkBinding> binding = CalculateNetworkManager().GetWork(job.Get());
    if (binding) {
      FState = ncsCalculating;
      const bool usable = RunStrip(*job, *binding);
      binding->Release();
      FState = ncsConnected;
      if (!usable) break;
      continue;
    }
    std::unique_lock lock(FLock);
    FWake.wait_for(lock, std::chrono::milliseconds(20), [&] { return FTerminated || FWoken; });
    FWoken = false;
  }
  CalculateNetworkManager().Unregister(this);
  {
    std::lock_guard lock(FLock);
    FSocket->Shutdown();
  }
  FState = ncsNotConnected;
}

bool TNetworkClientThread::RunStrip(TJob& job, ICalculateNetworkBinding& binding) {
  TStripRequest request;
  {
    TStripAccess access(binding);
    TCompute* strip = binding.GetCompute();
    auto* layer = dynamic_cast<TLayerEngine*>(binding.GetOwner());
    if (strip == nullptr || layer == nullptr || strip->State() == ssDone) return true;
    TLayerImage& image = strip->Image();
    TNetworkSection section;
    const TIntfRef<IAnimationController> controller = layer->GetController();
    section.Frames = controller ? controller->GetFrameCount() : 1;
    section.Rate = controller ? controller->GetTimePerFrame() : 1;
    section.Width = layer->GetWidth();
    section.Height = layer->GetHeight();
    section.VirtualWidth = layer->GetMapping().ImageWidth();
    section.VirtualHeight = layer->GetMapping().ImageHeight();
    section.Method = strip->DrawingMethod();
    section.Format = image.GetFormat();
    const TAntiAliasingSettings& aa = strip->Settings();
    section.AAEnabled = aa.PassOn;
    section.AADepth = aa.Depth;
    section.AASubdivisions = aa.SubdivideByThree ? 3 : 2;
    section.AAThreshold = aa.Threshold;
    section.Precision = layer->GetFloatConfiguration().FloatType();
    section.Decimals = layer->GetFloatConfiguration().Precision();
    section.Resumable = strip->State() == ssInterrupted;
    section.Opaque = strip->IsOpaque();
    request.AntiAliasing = section.AAEnabled;
    request.Text = WriteNetworkParameters(*layer, section);
    request.Resume = WriteResumeData(*strip, section.AAEnabled, section.Resumable, image.GetWidth(), image.GetHeight());
    TParameterRecord& record = request.Record;
    record.Frame = controller ? controller->GetCurrentFrame() : 0;
    record.OffsetX = layer->GetMapping().XOffset();
    record.OffsetY = layer->GetMapping().YOffset();
    record.Rect = strip->Rect();
    record.CacheFlag = 1;
    record.TextLength = static_cast<int32_t>(request.Text.size());
    record.Crc = ParameterTextCrc(request.Text);
  }
  try {
    uint8_t bytes[40];
    request.Record.Encode(bytes);
    FConnection.SendParameters(bytes, nullptr, 0);
    FBytesSent += 48;
    int32_t code = FConnection.ReadReply();
    if (code == neNotCached) {
      const std::string packed = ZlibCompress(request.Text);
      request.Record.CacheFlag = 0;
      request.Record.Encode(bytes);
      FConnection.SendParameters(bytes, packed.data(), static_cast<int32_t>(packed.size()));
      FBytesSent += 48 + static_cast<int64_t>(packed.size());
      code = FConnection.ReadReply();
    }
    if (code == neNoError) {
      FConnection.SendCalc(request.Resume.data(), static_cast<int32_t>(request.Resume.size()));
      FBytesSent += 8 + static_cast<int64_t>(request.Resume.size());
      code = FConnection.ReadReply();
    }
    if (code != neNoError) {
      Fail("Internal server error.");
      return false;
    }
    bool finished = false;
    for (int32_t waits = 1; !finished && !job.Cancelled() && !Terminated(); ++waits) {
      const bool called = FConnection.WaitForCall(250);
      if (!called && waits % 10 != 0) continue;
      const bool wantData = called || waits % 40 == 0;
      FConnection.SendRequest(wantData ? 1 : 0);
      double rate = 0;
      int32_t size = 0;
      std::vector<uint8_t> data;
      if (FConnection.ReadStatus(rate, finished, size, data) != neNoError) break;
      if (finished && data.empty()) {
        FConnection.SendRequest(1);
        if (FConnection.ReadStatus(rate, finished, size, data) != neNoError) break;
      }
      FRate = rate;
      FBytesReceived += 24 + static_cast<int64_t>(data.size());
      if (!data.empty() && !ApplyResult(binding, data, request.AntiAliasing)) break;
    }
    FConnection.SendStop();
    return true;
  } catch (const std::exception& error) {
    // The strip goes back to the local engine as it was; this connection is done.
    Fail(error.what());
    return false;
  }
}

bool TNetworkClientThread::ApplyResult(ICalculateNetworkBinding& binding, const std::vector<uint8_t>& data,
                                       bool antiAliasing) {
  TStripAccess access(binding);
  TCompute* strip = binding.GetCompute();
  if (strip == nullptr || strip->State() == ssDone) return true;
  const TRect rect = strip->Rect();
  const TResultLayout layout = LayoutOf(*strip, antiAliasing);
  std::string block;
  try {
    block = InflateExact(data.data(), data.size(), layout.StatisticsSize + layout.StripSize + layout.RowsSize);
  } catch (const ENetworkError&) {
    return false;  // a result that does not fit the strip is dropped; the strip is calculated here
  }
  TMemoryStream stream;
  stream.WriteString(block);
  // The strip record must describe exactly this strip, finished, before anything is applied.
  stream.Seek(layout.StatisticsSize, TSeekOrigin::soBeginning);
  try {
    const TStripRecord record = ReadStripRecord(stream, rect);
    if (!(record.Rect == rect) || record.State != ssDone) return false;
  } catch (const std::exception&) {
    return false;
  }
  stream.Seek(0, TSeekOrigin::soBeginning);
  if (!strip->Statistics().ReadResumeState(stream)) return true;
  strip->ReadResumeState(stream, rect);
  if (antiAliasing) strip->Image().ReadAARect(stream, rect);
  else strip->Image().ReadRect(stream, rect);
  if (auto* layer = dynamic_cast<TLayerEngine*>(binding.GetOwner())) layer->GetUpdateList().Add(rect);
  ++FStripsDone;
  FPixelsDone += int64_t{rect.Width()} * rect.Height();
  return true;
}

}  // namespace zv

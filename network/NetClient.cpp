#include "network/NetClient.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>

#include "engine/FracAntiAliasing.h"
#include "engine/FracCompute.h"
#include "engine/FracEngine.h"
#include "engine/FracMapping.h"
#include "engine/FracResume.h"
#include "engine/FracUpdateRects.h"
#include "foundation/CommonClasses.h"
#include "foundation/CommonThreads.h"
#include "foundation/ThreadPriority.h"
#include "foundation/anim/AnimGeneral.h"
#include "foundation/GenZlib.h"
#include "network/NetProtocol.h"
#include "network/NetServerEngine.h"

namespace zv {

class TNetworkClientThread::TJob final : public TWithInterfaces<TInterfacedObject, ICalculateNetworkJob> {
public:
  explicit TJob(TNetworkClientThread& owner) : FOwner(owner) {}
  // Never waits: the thread's wait for the server ends, and the strip goes back.
  void Cancel() override {
    FCancelled = true;
    FOwner.FCancelWake.Set();
  }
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

int64_t ResultSize(const TResultLayout& layout) { return layout.StatisticsSize + layout.StripSize + layout.RowsSize; }

// What the server would refuse is not lent: it is calculated here, and the connection stays.
void CheckLendable(TStripRequest& request) {
  TNetworkSection& section = request.Section;
  section.Check();
  TServerLayer::CheckRecord(request.Record, section);
  if (section.AAEnabled && section.Format != ifFloat)
    throw ENetworkError("Anti-aliasing strips are lent only from images of float colours");
}

// Strips refused, or results dropped, one after another, none delivered between them, before the
// server counts as failing and is given up for a while.
constexpr int32_t LossesBeforeGivingUp = 3;

bool ConnectionLost(const std::exception& error) { return dynamic_cast<const EConnectionClosed*>(&error) != nullptr; }

std::string FailureText(const std::exception& error) {
  if (ConnectionLost(error)) return "Connection lost.";
  if (dynamic_cast<const ENetworkSlowMessage*>(&error) != nullptr) return "The server answered too slowly.";
  return error.what();
}

// A server message that broke off the strip it answered: one too long for the strip's result, or
// one that came too slowly.
bool BrokenAnswer(const std::exception& error) {
  return dynamic_cast<const ENetworkProtocolError*>(&error) != nullptr ||
         dynamic_cast<const ENetworkSlowMessage*>(&error) != nullptr;
}

const char* const DroppedResultsText = "The server sent results that do not fit its strips.";

}  // namespace

// One strip out on the server.
struct TNetworkClientThread::TOutstanding {
  TIntfRef<TJob> Job;
  TIntfRef<ICalculateNetworkBinding> Binding;
  bool AntiAliasing = false;
  int64_t StatusCap = 24;  // the longest STAT its result allows
};

int64_t StripStatusCap(TCompute& strip, bool antiAliasing) {
  const int64_t size = ResultSize(LayoutOf(strip, antiAliasing));
  // Deflate never grows a block by more than its stored blocks' headers: a few bytes in 16 KiB.
  return 24 + size + (size >> 10) + 1024;
}

TStripResult ApplyStripResult(TCompute& strip, bool antiAliasing, const uint8_t* data, size_t size) {
  if (strip.State() == ssDone) return TStripResult::Passed;
  const TRect rect = strip.Rect();
  const TResultLayout layout = LayoutOf(strip, antiAliasing);
  std::string block;
  try {
    block = InflateExact(data, size, ResultSize(layout));
  } catch (const ENetworkError&) {
    return TStripResult::Unfit;
  }
  TMemoryStream stream;
  stream.WriteString(block);
  // The strip record must describe exactly this strip, ended or interrupted at a point inside it,
  // before anything is applied.
  stream.Seek(layout.StatisticsSize, TSeekOrigin::soBeginning);
  bool done = false;
  try {
    const TStripRecord record = ReadStripRecord(stream, rect);
    if (!(record.Rect == rect) || (record.State != ssDone && record.State != ssInterrupted)) return TStripResult::Unfit;
    done = record.State == ssDone;
  } catch (const std::exception&) {
    return TStripResult::Unfit;
  }
  stream.Seek(0, TSeekOrigin::soBeginning);
  // The statistics are checked whole before any of them is taken (counts that cannot be raise).
  try {
    // Rows older than what the strip holds (a local thread got further) are left out.
    if (!strip.Statistics().ReadResumeState(stream)) return TStripResult::Passed;
  } catch (const EResumeStateError&) {
    return TStripResult::Unfit;
  }
  strip.ReadResumeState(stream, rect);
  if (antiAliasing) strip.Image().ReadAARect(stream, rect);
  else strip.Image().ReadRect(stream, rect);
  return done ? TStripResult::Finished : TStripResult::Applied;
}

int32_t ClientHandshake(TNetworkConnection& connection, const std::string& password) {
  connection.SendConnect();
  const TNetworkMessage reply = connection.ReadMessage(-2, -1);
  if (MessageTag(reply) != "RQAU") return MessageReplyCode(reply);
  // An RQAU is never shorter than its nonce: the framing refuses it.
  TNetworkDigest digest;
  std::memcpy(digest.Value().data(), reply.data() + 8, digest.Value().size());
  digest.HashWithPassword(password);
  connection.SendAuth(digest.Value());
  return connection.ReadReply();
}

TNetworkClientThread::TNetworkClientThread(std::string host, uint16_t port, std::string password,
                                           const TNetworkClientTimings& timings)
    : FHost(std::move(host)), FPort(port), FPassword(std::move(password)), FTimings(timings) {}

TNetworkClientThread::~TNetworkClientThread() { Terminate(); }

void TNetworkClientThread::WakeUp() {
  std::lock_guard lock(FLock);
  FWoken = true;
  FLendAfter = {};
  FWake.notify_all();
}

void TNetworkClientThread::Start() {
  FThread = std::thread([this] {
    Execute();
    NotifyOwner();
    FEnded = true;
  });
}

void TNetworkClientThread::Stop() {
  std::lock_guard lock(FLock);
  FTerminated = true;
  FWake.notify_all();
  if (FSocket) FSocket->Shutdown();
}

void TNetworkClientThread::SetOwnerCallback(std::function<void()> callback) {
  std::lock_guard lock(FOwnerLock);
  FOwnerCallback = std::move(callback);
}

void TNetworkClientThread::NotifyOwner() {
  std::lock_guard lock(FOwnerLock);
  if (FOwnerCallback) FOwnerCallback();
}

void TNetworkClientThread::SetState(uint8_t state) {
  if (state == ncsConnected && FState.load() < ncsConnected)
    FConnectTime = std::chrono::system_clock::now().time_since_epoch().count();
  else if (state < ncsConnected)
    FConnectTime = 0;
  if (FState.exchange(state) != state) NotifyOwner();
}

void TNetworkClientThread::Terminate() {
  Stop();
  if (FThread.joinable()) FThread.join();
}

bool TNetworkClientThread::Terminated() {
  std::lock_guard lock(FLock);
  return FTerminated;
}

bool TNetworkClientThread::WaitForWake(int32_t ms, bool wakeable) {
  std::unique_lock lock(FLock);
  FWake.wait_for(lock, std::chrono::milliseconds(ms), [&] { return FTerminated || (wakeable && FWoken); });
  FWoken = false;
  return !FTerminated;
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

std::string TNetworkClientThread::GetLastFailure() {
  std::lock_guard lock(FLock);
  return FLastFailure;
}

std::chrono::system_clock::time_point TNetworkClientThread::GetLastFailureTime() {
  std::lock_guard lock(FLock);
  return FLastFailureTime;
}

void TNetworkClientThread::SetError(const std::string& text) {
  {
    std::lock_guard lock(FLock);
    if (FError == text) return;
    FError = text;
  }
  NotifyOwner();
}

void TNetworkClientThread::Execute() {
  // Lending strips must not slow the program's own threads.
  SetCurrentThreadPriority(tpLower);
  while (!Terminated()) {
    Connect();
    if (FState.load() == ncsConnected) Serve();
    if (!WaitForWake(FTimings.RetryMs, !std::exchange(FGaveUp, false))) break;
  }
  SetState(ncsNotConnected);
}

void TNetworkClientThread::Connect() {
  SetState(ncsConnecting);
  FToldToWait = false;
  try {
    std::unique_ptr<TSocket> socket = TSocket::Connect(AddressOfHost(FHost), FPort, 10000);
    {
      std::lock_guard lock(FLock);
      FSocket = std::move(socket);
      // A terminate that came while connecting ends the connection at once.
      if (FTerminated) FSocket->Shutdown();
    }
    FConnection = std::make_unique<TNetworkConnection>(FSocket.get());
    FConnection->SetMinimumRate(FTimings.MinimumRate, FTimings.RateGraceMs);
    // A STAT holds no more than the result of the strip it answers, whose size this side knows.
    FStatusCap = 24;
    FConnection->SetTagCaps([this](const uint8_t* tag) { return std::memcmp(tag, "STAT", 4) == 0 ? FStatusCap : -1; });
    const int32_t code = ClientHandshake(*FConnection, FPassword);
    FToldToWait = code == neServerBusy;
    // A busy server is asked again only after the whole wait, whatever calculations start meanwhile.
    FGaveUp = FGaveUp || code == neServerBusy;
    if (code != neNoError) throw ENetworkError(NetworkErrorText(code));
    FConnection->SetHandshakeDone(true);
    SetError("");
    ++FConnections;
    FLastCheck = std::chrono::steady_clock::now();
    SetState(ncsConnected);
  } catch (const std::exception& error) {
    SetError(FailureText(error));
    std::lock_guard lock(FLock);
    if (FSocket) FSocket->Shutdown();
    SetState(ncsNotConnected);
  }
  std::lock_guard lock(FLock);
  FHandshakeEnded = true;
  FWake.notify_all();
}

void TNetworkClientThread::Serve() {
  CalculateNetworkManager().Register(this);
  try {
    while (!Terminated()) {
      const int32_t refused = FillJobs();
      if (refused == neParameterError || refused == neCalculationError) {
        // The server could not take that strip; it went back and is calculated here. The connection
        // stays, and lends nothing more for a while unless a calculation starts, so that a server
        // that refuses every strip costs one exchange, not one per strip. One that refuses strip
        // after strip is shown as failing.
        ++FStripsRefused;
        if (++FRefusedInARow >= LossesBeforeGivingUp) {
          GiveUp("Internal server error.");
          return;
        }
        std::lock_guard lock(FLock);
        FLendAfter = std::chrono::steady_clock::now() + std::chrono::milliseconds(FTimings.RetryMs);
      } else if (refused != neNoError) {
        Disconnect("Internal server error.");
        return;
      }
      if (Terminated()) break;
      if (FJobs.empty()) {
        Idle();
      } else if (RunFirstJob() && FDroppedInARow >= LossesBeforeGivingUp) {
        GiveUp(DroppedResultsText);
        return;
      }
    }
    Disconnect("");
  } catch (const std::exception& error) {
    // An answer that broke off its strip is a result lost too.
    const bool brokeAStrip = !FJobs.empty() && BrokenAnswer(error);
    // A thread told to end closes its socket itself: that is no failure of the server.
    Disconnect(Terminated() ? "" : FailureText(error));
    if (brokeAStrip) {
      ++FStripsDropped;
      FGaveUp = ++FDroppedInARow >= LossesBeforeGivingUp;
    }
  }
}

void TNetworkClientThread::GiveUp(const std::string& text) {
  Disconnect(text);
  FGaveUp = true;
}

void TNetworkClientThread::Disconnect(const std::string& text) {
  CalculateNetworkManager().Unregister(this);
  {
    std::lock_guard lock(FLock);
    FSocket->Shutdown();
  }
  // The strips go back to their engines as they are, with whatever results arrived.
  for (auto& job : FJobs) job->Binding->Release();
  FJobs.clear();
  FStripsOutNow = 0;
  if (!text.empty()) {
    std::lock_guard lock(FLock);
    FLastFailure = text;
    FLastFailureTime = std::chrono::system_clock::now();
  }
  SetError(text);
  SetState(ncsNotConnected);
}

int32_t TNetworkClientThread::FillJobs() {
  {
    std::lock_guard lock(FLock);
    if (std::chrono::steady_clock::now() < FLendAfter) return neNoError;
  }
  while (static_cast<int32_t>(FJobs.size()) < std::clamp(FTimings.StripsOut, 1, 2) && !Terminated()) {
    auto job = std::make_unique<TOutstanding>();
    job->Job = TIntfRef<TJob>(new TJob(*this));
    job->Binding = CalculateNetworkManager().GetWork(job->Job.Get());
    if (!job->Binding) return neNoError;
    // Listed as soon as it is lent, so that whatever fails from here on (the request, the
    // connection) hands the strip back when the connection ends: an engine waits for every strip it
    // lent.
    TOutstanding& listed = *FJobs.emplace_back(std::move(job));
    FStripsOutNow = static_cast<int32_t>(FJobs.size());
    TStripRequest request;
    bool wanted = true;
    {
      ICalculateNetworkBinding& binding = *listed.Binding;
      TStripAccess access(binding);
      TCompute* strip = binding.GetCompute();
      auto* layer = dynamic_cast<TLayerEngine*>(binding.GetOwner());
      wanted = strip != nullptr && layer != nullptr && strip->State() != ssDone;
      if (wanted) {
        try {
          request = PrepareStripRequest(*layer, *strip);
          CheckLendable(request);
          listed.AntiAliasing = request.Section.AAEnabled;
          listed.StatusCap = StripStatusCap(*strip, listed.AntiAliasing);
        } catch (const std::exception&) {
          // A strip this side cannot describe goes back undone, which keeps it from this server: it
          // is calculated here, and the connection stays.
          wanted = false;
        }
      }
      if (!wanted) binding.Release();
    }
    if (!wanted) {
      FJobs.pop_back();
      FStripsOutNow = static_cast<int32_t>(FJobs.size());
      return neNoError;
    }
    uint8_t bytes[40];
    request.Record.Encode(bytes);
    FConnection->SendParameters(bytes, nullptr, 0);
    FBytesSent += 48;
    int32_t code = FConnection->ReadReply();
    if (code == neNotCached) {
      const std::string packed = ZlibCompress(request.Text);
      request.Record.CacheFlag = 0;
      request.Record.Encode(bytes);
      FConnection->SendParameters(bytes, packed.data(), static_cast<int32_t>(packed.size()));
      FBytesSent += 48 + static_cast<int64_t>(packed.size());
      code = FConnection->ReadReply();
    }
    if (code == neNoError) {
      FConnection->SendCalc(request.Resume.data(), static_cast<int32_t>(request.Resume.size()));
      FBytesSent += 8 + static_cast<int64_t>(request.Resume.size());
      code = FConnection->ReadReply();
    }
    if (code != neNoError) {
      // The refused strip goes back to its engine as it is.
      FJobs.back()->Binding->Release();
      FJobs.pop_back();
      FStripsOutNow = static_cast<int32_t>(FJobs.size());
      return code;
    }
  }
  return neNoError;
}

void TNetworkClientThread::Idle() {
  SetState(ncsConnected);
  // The registry wakes the thread when a calculation starts; otherwise it looks at the connection
  // when the check is due.
  {
    std::unique_lock lock(FLock);
    const auto check = FLastCheck + std::chrono::milliseconds(FTimings.IdleCheckMs);
    // A pause after a refused strip ends earlier: lending goes on then.
    const bool paused = FLendAfter > std::chrono::steady_clock::now();
    FWake.wait_until(lock, paused ? std::min(check, FLendAfter) : check, [&] { return FTerminated || FWoken; });
    if (std::exchange(FWoken, false) || FTerminated) return;
    if (std::chrono::steady_clock::now() < check) return;
  }
  FLastCheck = std::chrono::steady_clock::now();
  // Nothing is due from the server now: a readable socket is a closed one, and reading raises.
  if (FSocket->Readable(0)) FConnection->ReadMessage(-2, -1);
  if (FConnection->MillisecondsSinceActivity() > static_cast<uint32_t>(FTimings.KeepAliveMs)) {
    FConnection->SendKeepAlive();
    ++FKeepAlives;
    if (FConnection->ReadReply() != neNoError) throw ENetworkError("Connection lost.");
  }
}

bool TNetworkClientThread::RunFirstJob() {
  SetState(ncsCalculating);
  TOutstanding& job = *FJobs.front();
  // The STATs read from here on answer this strip.
  FStatusCap = job.StatusCap;
  bool finished = false;
  bool stop = true;
  bool ownCall = false;  // this strip's CALL was taken while polling it
  bool polled = false;
  bool dropped = false;  // the server's answer for the strip did not fit it
  for (int32_t waits = 1; !finished && !job.Job->Cancelled() && !Terminated(); ++waits) {
    polled = true;
    const bool called = WaitForCall(*job.Job);
    ownCall = ownCall || called;
    if (!called && waits % FTimings.StatusEvery != 0) continue;
    const bool wantData = called || waits % FTimings.DataEvery == 0;
    std::vector<uint8_t> data;
    if (RequestStatus(wantData, finished, data) == neCalculationError) {
      // The server dropped the strip that failed there: a STOP now would drop the next one.
      stop = false;
      break;
    }
    std::optional<TStripResult> result;
    if (!data.empty()) result = ApplyResult(job, data);
    // A strip the server calls finished must come with its whole result; the rows so far of one it
    // still calculates may be left out.
    const bool whole = result == TStripResult::Finished || result == TStripResult::Passed;
    if (result == TStripResult::Unfit || (finished && !whole)) {
      dropped = true;
      break;
    }
    finished = finished || result == TStripResult::Finished;
  }
  if (dropped) {
    ++FStripsDropped;
    ++FDroppedInARow;
  }
  // A strip its engine wants back to cut it finer comes back with what the server has done of it.
  // One taken back for a stop has left its engine already.
  if (stop && polled && !finished && !dropped && job.Job->Cancelled() && !Terminated() && StripWanted(*job.Binding)) {
    std::vector<uint8_t> data;
    if (RequestStatus(true, finished, data) == neCalculationError) stop = false;
    else if (!data.empty()) ApplyResult(job, data);
  }
  job.Binding->Release();
  FJobs.pop_front();
  FStripsOutNow = static_cast<int32_t>(FJobs.size());
  FStatusCap = 24;
  // A CALL that came while this strip's status or STOP was read is the queued strip's: it must stay
  // pending, or that strip waits for the next status request although its rows are ready.
  if (stop) FConnection->SendStop(!ownCall);
  SetState(ncsConnected);
  return dropped;
}

int32_t TNetworkClientThread::RequestStatus(bool wantData, bool& finished, std::vector<uint8_t>& data) {
  double rate = 0;
  int32_t size = 0;
  FConnection->SendRequest(wantData ? 1 : 0);  // 1: with the rows
  int32_t code = FConnection->ReadStatus(rate, finished, size, data);
  if (code == neNoError && finished && data.empty()) {
    FConnection->SendRequest(1);
    code = FConnection->ReadStatus(rate, finished, size, data);
  }
  if (code == neCalculationError) return code;
  if (code != neNoError) throw ENetworkError(NetworkErrorText(code));
  FRate = rate;
  FBytesReceived += 24 + static_cast<int64_t>(data.size());
  return code;
}

bool TNetworkClientThread::WaitForCall(const TJob& job) {
  // A strip its engine takes back goes back at once, not after the rest of the wait: the cancel
  // sets the wake handle. It is reset before the flag is read, so no cancel is missed.
  FCancelWake.Reset();
  if (job.Cancelled() || Terminated()) return false;
  return FConnection->WaitForCall(FTimings.PollMs, FCancelWake.GetHandle());
}

bool TNetworkClientThread::StripWanted(ICalculateNetworkBinding& binding) {
  TStripAccess access(binding);
  const TCompute* strip = binding.GetCompute();
  return strip != nullptr && strip->State() != ssDone;
}

TStripResult TNetworkClientThread::ApplyResult(TOutstanding& job, const std::vector<uint8_t>& data) {
  ICalculateNetworkBinding& binding = *job.Binding;
  TStripAccess access(binding);
  TCompute* strip = binding.GetCompute();
  // A strip taken back meanwhile is its engine's again: whatever came is not wanted.
  if (strip == nullptr) return TStripResult::Passed;
  // A result that does not fit the strip is dropped; the strip is calculated here.
  const TStripResult result = ApplyStripResult(*strip, job.AntiAliasing, data.data(), data.size());
  if (result != TStripResult::Applied && result != TStripResult::Finished) return result;
  const TRect rect = strip->Rect();
  if (auto* layer = dynamic_cast<TLayerEngine*>(binding.GetOwner())) layer->GetUpdateList().Add(rect);
  if (result == TStripResult::Finished) {
    FRefusedInARow = 0;
    FDroppedInARow = 0;
    ++FStripsDone;
    FPixelsDone += int64_t{rect.Width()} * rect.Height();
  } else {
    ++FSnapshots;
  }
  return result;
}

}  // namespace zv

#include "engine/FracStripEngine.h"

#include <algorithm>

#include "engine/FracAntiAliasing.h"
#include "engine/FracCompute.h"
#include "engine/FracStatistics.h"
#include "engine/FracThreadPool.h"
#include "foundation/CommonThreads.h"

namespace zv {

namespace {

// Strips the engine cuts for each thread and render server it may use.
constexpr int32_t StripsPerWorker = 8;

constexpr int32_t StripStep = 16;
constexpr int32_t FineStripStep = 4;

// How long a halving waits for the strips out on servers to come back with their progress, before
// it takes them back as they are.
constexpr int64_t HalvingWaitMs = 100;

// The least work left, by the estimate, for which halving the strips pays.
constexpr int64_t SplitMarginMicroseconds = 200;

}  // namespace

TCalculateEngine::TCalculateEngine(ICalculateEngineOwner& owner, TLayerStatistics& statistics)
    : FOwner(owner), FStatistics(statistics) {
  TIntfRef<ICalculatePolicy> policy = owner.GetPolicy();
  TIntfRef<ICalculatePolicyManager> existing;
  if (policy) existing = policy->GetManager();
  TCalculateManager* manager = existing ? dynamic_cast<TCalculateManager*>(existing.Get()) : nullptr;
  if (manager == nullptr) {
    manager = new TCalculateManager(policy.Get());
    TIntfRef<ICalculatePolicyManager> made(manager);
    if (policy) policy->SetManager(made.Get());
    FManager = TIntfRef<ICalculateManager>(manager);
  } else {
    FManager = TIntfRef<ICalculateManager>(manager);
  }
  FManagerObject = manager;
}

TCalculateEngine::~TCalculateEngine() {
  Stop();
  WaitIdle();
}

void TCalculateEngine::Lock() {
  for (;;) {
    EnterLock();
    if (FLockDepth > 1 || FStripUnderAccess.load() == nullptr) return;
    --FLockDepth;
    FMutex.unlock();
    WaitAccessEnded();
  }
}

void TCalculateEngine::Unlock() {
  bool deliver = false;
  bool complete = true;
  const uint64_t calculation = FCalculation;
  std::vector<TIntfRef<TCalculateNetworkBinding>> cancelled;
  std::vector<TIntfRef<TCalculateNetworkBinding>> takenBack;
  if (--FLockDepth == 0) {
    cancelled.swap(FCancelPending);
    takenBack.swap(FTakeBackPending);
    if (FFinishPending) {
      FFinishPending = false;
      deliver = true;
      complete = FFinishComplete;
      std::lock_guard guard(FActiveLock);
      ++FDelivering;
    }
  }
  FMutex.unlock();
  // A job may hand its strip back inside Cancel, which takes the engine lock again.
  for (size_t i = cancelled.size(); i-- > 0;) cancelled[i]->Cancel();
  for (size_t i = takenBack.size(); i-- > 0;) takenBack[i]->TakeBack();
  if (!deliver) return;
  if (!InsideCalculateManager()) {
    DeliverFinish(calculation, complete);
    return;
  }
  CountActive(1);  // the engine stays until the finish is delivered
  std::thread([this, calculation, complete] {
    DeliverFinish(calculation, complete);
    CountActive(-1);
  }).detach();
}

namespace {

// The thread that delivers a finish, while it does.
thread_local const void* DeliveringEngine = nullptr;

}  // namespace

void TCalculateEngine::DeliverFinish(uint64_t calculation, bool complete) {
  struct TDelivered {
    TCalculateEngine& Engine;
    const void* Outer = std::exchange(DeliveringEngine, &Engine);
    ~TDelivered() {
      DeliveringEngine = Outer;
      std::lock_guard guard(Engine.FActiveLock);
      --Engine.FDelivering;
      Engine.FIdle.notify_all();
    }
  } delivered{*this};
  FManager->RemoveEngine(this);
  FOwner.CalculationFinished(calculation, complete);
}

void TCalculateEngine::WaitDelivered() {
  if (DeliveringEngine == this) return;
  std::unique_lock guard(FActiveLock);
  FIdle.wait(guard, [&] { return FDelivering == 0; });
}

void TCalculateEngine::CountActive(int32_t delta) {
  std::lock_guard guard(FActiveLock);
  FActive += delta;
  if (FActive == 0) FIdle.notify_all();
}

void TCalculateEngine::WaitIdle() {
  std::unique_lock guard(FActiveLock);
  FIdle.wait(guard, [&] { return FActive == 0; });
}

// Without strips (an engine that has not been given a thread yet) nothing is done.
bool TCalculateEngine::AllDone() const {
  return !FStrips.empty() && std::all_of(FStrips.begin(), FStrips.end(), [](const TStrip& s) { return s.Compute->State() == ssDone; });
}

// Every strip is done or failed: nothing more can be calculated in this calculation.
bool TCalculateEngine::NothingLeft() const {
  return std::all_of(FStrips.begin(), FStrips.end(),
                     [](const TStrip& s) { return s.Failed || s.Compute->State() == ssDone; });
}

bool TCalculateEngine::IsComplete() {
  EnterLock();
  const bool complete = AllDone();
  Unlock();
  return complete;
}

// ---- start and stop

void TCalculateEngine::Start(const TRect& areaA, const TRect& areaB, uint8_t flags, uint64_t calculation) {
  EnterLock();
  FCalculation = calculation;
  FAreaA = areaA;
  FAreaB = areaB;
  FFlags = flags;
  FStripCount = 0;
  ++FLayout;
  FThreadQuota = 0;
  FCalculating = true;
  FFinishComplete = true;
  for (TStrip& strip : FStrips) {
    strip.Failed = false;
    strip.FailedOn.clear();
  }
  Unlock();
  FManager->AddEngine(this);
  FreeRetiredStrips();
  // Strips that were all done already (a finished calculation started again) hand nothing out,
  // so no thread would ever report the finish.
  EnterLock();
  if (FCalculating && FThreadBindings.empty() && FNetworkBindings.empty() && AllDone()) {
    FCalculating = false;
    FFinishPending = true;
  }
  Unlock();
}

bool TCalculateEngine::Stop() {
  FManager->RemoveEngine(this);
  const bool interrupted = StopStrips();
  EnterLock();
  FCalculating = false;
  Unlock();
  WaitDelivered();
  return interrupted;
}

bool TCalculateEngine::StopStrips(bool halving, bool hold) {
  EnterLock();
  if (!FThreadBindings.empty() || !FNetworkBindings.empty()) {
    FStopping = true;
    for (size_t i = FThreadBindings.size(); i-- > 0;) StopThreadBinding(*FThreadBindings[i]);
    // A server may never answer (a formula that loops for ever, a lost connection): its strips are
    // taken back rather than waited for.
    const std::vector<TIntfRef<TCalculateNetworkBinding>> lent = FNetworkBindings;
    const uint64_t layout = FLayout;
    Unlock();
    // A halving asks the servers for their strips with what they have done of them, for a while;
    // a stop takes them back at once.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(HalvingWaitMs);
    for (size_t i = lent.size(); i-- > 0;) {
      if (halving) lent[i]->Cancel();
      else lent[i]->TakeBack();
    }
    // The threads hand their strips back within a point's stop latency. The event is reset only
    // under the lock while strips are out, and set under it whenever the last comes back, so no end
    // is missed, and a second stop that waits meanwhile is let through as well.
    bool tookBack = !halving;
    for (;;) {
      EnterLock();
      // A halving overtaken by a new calculation waits no longer; its cut will not happen.
      const bool waiting =
          (!FThreadBindings.empty() || !FNetworkBindings.empty()) && !(halving && FLayout != layout);
      if (waiting) FStoppedEvent.ResetEvent();
      Unlock();
      if (!waiting) break;
      if (!tookBack && std::chrono::steady_clock::now() >= deadline) {
        // Its own strips only; one that came back meanwhile is released already, and left so.
        for (size_t i = lent.size(); i-- > 0;) lent[i]->TakeBack();
        tookBack = true;
      }
      if (halving) {
        // In short waits after the deadline too: the layout may change.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        FStoppedEvent.WaitFor(static_cast<uint32_t>(std::max<int64_t>(left.count(), 0) + 1));
      } else {
        FStoppedEvent.WaitForever();
      }
    }
    EnterLock();
  }
  FStopping = hold;
  const bool interrupted = !AllDone();
  Unlock();
  return interrupted;
}

void TCalculateEngine::StopThreadBinding(TCalculateBinding& binding) {
  binding.Thread->RequestStop();
  binding.Thread->Prioritize(tpHigher);
}

void TCalculateEngine::CancelNetworkBindings(size_t keep) {
  const std::vector<const ICalculateNetworkConnection*> servers = LendingConnections();
  for (const auto& binding : FNetworkBindings) {
    const auto rank = std::find(servers.begin(), servers.end(), binding->Connection()) - servers.begin();
    if (static_cast<size_t>(rank) < keep) continue;
    binding->MarkCancelled();
    FCancelPending.push_back(binding);
  }
}

void TCalculateEngine::TakeBackNetworkBindings() {
  for (const auto& binding : FNetworkBindings) {
    if (std::any_of(FTakeBackPending.begin(), FTakeBackPending.end(),
                    [&](const auto& pending) { return pending.Get() == binding.Get(); }))
      continue;
    binding->MarkCancelled();
    FTakeBackPending.push_back(binding);
  }
}

std::vector<const ICalculateNetworkConnection*> TCalculateEngine::LendingConnections() const {
  std::vector<const ICalculateNetworkConnection*> servers;
  for (const auto& binding : FNetworkBindings)
    if (std::find(servers.begin(), servers.end(), binding->Connection()) == servers.end())
      servers.push_back(binding->Connection());
  return servers;
}

void TCalculateEngine::ClearStrips() {
  EnterLock();
  const bool bound = !FThreadBindings.empty() || !FNetworkBindings.empty();
  Unlock();
  if (bound) Stop();
  std::vector<TStrip> retired;  // those retired before: freed on return, outside the lock
  EnterLock();
  retired.swap(FRetiredStrips);
  FRetiredStrips = std::move(FStrips);
  FStrips.clear();
  FStripCount = 0;
  FStripWidth = 0;
  ++FLayout;
  FClearedAt = std::chrono::steady_clock::now();
  FFresh = true;
  Unlock();
}

void TCalculateEngine::FreeRetiredStrips() {
  EnterLock();
  std::vector<TStrip> retired = std::move(FRetiredStrips);
  FRetiredStrips.clear();
  Unlock();
}

// ---- quotas and strips

void TCalculateEngine::SetQuota(int32_t threads, int32_t servers) {
  // A halving may change the count meanwhile, outside the manager's lock.
  EnterLock();
  const bool single = FStripCount <= 1 && (FFlags & cfNotReady) != 0;
  const bool localOnly = (FFlags & cfLocalOnly) != 0;
  Unlock();
  if (single) {
    threads = 1;
    servers = 0;
  }
  // A layer that reads what render servers lack (an image, the calculation's purpose) stays local for
  // the whole calculation, not only while its first strips are made.
  if (localOnly) servers = 0;
  // Eight strips for each thread and server: a strip through the heavy middle of a view can take
  // many times the work of one at its edge, and the others are handed out meanwhile; the last
  // strips, at the edges, are short, so the threads end close together. A layer that is not ready
  // stays one strip.
  MakeStrips(single ? 1 : StripsPerWorker * (threads + servers));
  TIntfRef<ICalculatePolicy> policy = FOwner.GetPolicy();
  const bool high = !policy || policy->IsHighPriority();
  EnterLock();
  for (size_t i = 0; i < FThreadBindings.size(); ++i) {
    if (static_cast<int32_t>(i) < threads)
      FThreadBindings[i]->Thread->Prioritize(high ? tpLower : tpLowest);
    else
      StopThreadBinding(*FThreadBindings[i]);
  }
  CancelNetworkBindings(static_cast<size_t>(std::max(servers, 0)));
  FThreadQuota = threads;
  FServerQuota = servers;
  Unlock();
}

void TCalculateEngine::MakeStrips(int32_t requested) {
  EnterLock();
  const int32_t count = FStripCount;
  // Fewer strips replace all strips; only while none has begun, or work (even a finished
  // calculation) would be thrown away.
  const bool young = FFresh && MicrosecondsSinceCleared() < 100000 &&
                     std::all_of(FStrips.begin(), FStrips.end(),
                                 [](const TStrip& s) { return s.Compute->State() == ssNotStarted; });
  const bool wanted = requested > count || (young && requested >= 0 && requested < count) ||
                      (requested == -1 && count > 0);
  const uint64_t layout = FLayout;
  Unlock();
  if (!wanted) return;
  StopStrips(requested == -1, true);
  TScopedLock lock(*this);
  FStopping = false;  // the strips are cut before the lock is left
  // A halving runs outside the manager's lock: a stop, a new calculation or another cut may have
  // come while it waited, and a strip may be out again. Then it leaves the strips as they are.
  if (requested == -1 && (FLayout != layout || FStripCount != count || !FThreadBindings.empty() ||
                          !FNetworkBindings.empty()))
    return;
  int32_t width;
  if (requested == -1) {
    width = FStripWidth / 2;
    requested = 2 * count;
  } else {
    if (requested < count) {
      requested = std::max(requested, 1);
      FStrips.clear();
    }
    width = std::max(FAreaA.Width(), FAreaB.Width()) / std::max(requested, 1);
  }
  // New boundaries fall on old ones.
  if (!FStrips.empty() && FStripWidth > 0) width = FStripWidth / (FStripWidth / (std::max(width, 0) + 1) + 1);
  // The first strip tells how narrow this calculation's strips may be.
  std::unique_ptr<TCompute> first = FStrips.empty() ? FOwner.CreateCompute() : nullptr;
  const int32_t step = StripStepOf(first ? *first : *FStrips.front().Compute);
  width = width <= 0 ? step : ((width - 1) / step + 1) * step;
  if (FStrips.empty()) {
    CutArea(FAreaA, width, first);
    if (FStrips.empty()) {
      // Area A always yields a strip, even an empty one, so that the calculation can finish.
      FStrips.push_back({std::move(first)});
      FStrips.back().Compute->SetRect(FAreaA);
    }
    if (!IsRectEmpty(FAreaB)) CutArea(FAreaB, width, first);
  } else if (width < FStripWidth) {
    SplitStrips(width);
  }
  FStripCount = requested;
  FStripWidth = width;
  SortStrips();
}

void TCalculateEngine::CutArea(const TRect& area, int32_t width, std::unique_ptr<TCompute>& first) {
  for (int32_t x = area.Left; x < area.Right; x += width) {
    std::unique_ptr<TCompute> strip = first ? std::move(first) : FOwner.CreateCompute();
    strip->SetRect({x, area.Top, std::min(x + width, area.Right), area.Bottom});
    FStrips.push_back({std::move(strip)});
    if (area.Right - x <= width) break;
  }
}

// Cuts every strip that is not done into pieces of the width from its left edge; the pieces
// carry on where the strip stopped.
void TCalculateEngine::SplitStrips(int32_t width) {
  std::vector<TStrip> pieces;
  for (TStrip& entry : FStrips) {
    TCompute& strip = *entry.Compute;
    const TRect r = strip.Rect();
    const uint8_t state = strip.State();
    const bool interrupted = state == ssInterrupted;
    // An interrupted anti-aliasing pass resumes by blocks whose width depends on the strip's
    // own width; it is not cut, so its resume point stays exact.
    if (state == ssDone || (interrupted && strip.Settings().PassOn) || r.Width() <= width) {
      pieces.push_back(std::move(entry));
      continue;
    }
    const int32_t pass = strip.Pass();
    const int32_t rx = strip.ResumeColumn();
    const int32_t ry = strip.ResumeRow();
    const int32_t level = MultiPassStartLevel(strip.Image().GetHeight());
    int32_t step = 1;
    if (strip.DrawingMethod() != dmLinear && !strip.Settings().PassOn)
      step = pass >= level ? 1 << level : 1 << (std::max(pass, 0) + 1);
    // A begun multi-pass strip is cut only between its blocks: each piece's earlier passes must be
    // points the strip has calculated already.
    const int32_t cut = interrupted ? ((width - 1) / step + 1) * step : width;
    if (r.Width() <= cut) {
      pieces.push_back(std::move(entry));
      continue;
    }
    for (int32_t x = r.Left; x < r.Right; x += cut) {
      const TRect piece{x, r.Top, std::min(x + cut, r.Right), r.Bottom};
      const bool keeper = interrupted ? (rx >= piece.Left && rx < piece.Right) : x == r.Left;
      std::unique_ptr<TCompute> compute;
      if (keeper) {
        compute = std::move(entry.Compute);
      } else {
        compute = FOwner.CreateCompute();
        compute->Settings().Assign(strip.Settings());
        compute->SetOpaque(strip.IsOpaque());
      }
      TCompute& target = *compute;
      target.SetRect(piece);
      target.SetState(state);
      if (interrupted && !keeper) {
        target.SetInterrupted(true);
        if (rx >= piece.Right) {
          // Row ry is done here already.
          if (ry + step < piece.Bottom)
            target.SetResumePoint(pass, piece.Left, ry + step);
          else if (pass > 0)
            target.SetResumePoint(pass - 1, piece.Left, piece.Top);
          else
            target.SetState(ssDone);
        } else {
          target.SetResumePoint(pass, piece.Left, ry);
        }
      } else if (!keeper) {
        target.SetResumePoint(pass, piece.Left, piece.Top);
      }
      pieces.push_back({std::move(compute), entry.Failed, entry.FailedOn});
      if (r.Right - x <= cut) break;
    }
  }
  FStrips = std::move(pieces);
}

void TCalculateEngine::SortStrips() {
  if (FStrips.empty()) return;
  const TLayerImage& image = FStrips.front().Compute->Image();
  const int64_t cx = image.GetCentreColumn();
  const int64_t cy = image.GetCentreRow();
  auto distance = [&](const TStrip& s) {
    const TRect& r = s.Compute->Rect();
    const int64_t dx = (static_cast<int64_t>(r.Left) + r.Right) / 2 - cx;
    const int64_t dy = (static_cast<int64_t>(r.Top) + r.Bottom) / 2 - cy;
    return dx * dx + dy * dy;
  };
  std::stable_sort(FStrips.begin(), FStrips.end(),
                   [&](const TStrip& a, const TStrip& b) { return distance(a) < distance(b); });
}

// Strips are cut in steps of 16 columns; those of a Linear or MultiPass calculation in steps of 4:
// every point of those is calculated whatever the strips, so their image does not change, and the
// last heavy strips are shared out finer. Guessing compares neighbours, which a strip's edge
// hides, and an anti-aliasing pass resumes by blocks as wide as its strip: those stay at 16.
int32_t TCalculateEngine::StripStepOf(TCompute& strip) {
  return strip.DrawingMethod() == dmGuessing || strip.Settings().PassOn ? StripStep : FineStripStep;
}

// ---- handing out

// A server holds one image per layer: a strip it has already would be calculated there twice at once,
// the second copy's resume rows written over the first's progress.
bool TCalculateEngine::LentTo(const TCompute& strip, const ICalculateNetworkConnection* connection) const {
  return std::any_of(FNetworkBindings.begin(), FNetworkBindings.end(),
                     [&](const auto& b) { return b->Strip() == &strip && b->Connection() == connection; });
}

int32_t TCalculateEngine::PickStrip(const ICalculateNetworkConnection* connection, bool forNetwork) {
  constexpr int32_t Free = 200000;
  int32_t best = -1;
  int32_t bestScore = -2;
  for (size_t i = 0; i < FStrips.size(); ++i) {
    const TStrip& entry = FStrips[i];
    const uint8_t state = entry.Compute->State();
    int32_t score;
    if (state == ssDone || entry.Failed ||
        (forNetwork && (std::find(entry.FailedOn.begin(), entry.FailedOn.end(), connection) != entry.FailedOn.end() ||
                        LentTo(*entry.Compute, connection)))) {
      score = -2;
    } else if (state == ssRunning) {
      score = forNetwork ? -1 : -2;
    } else {
      score = Free;
      // A strip a render server works on is worth less; least when it waits second in line on
      // a server that is busy with an earlier strip.
      for (size_t b = FNetworkBindings.size(); b-- > 0;) {
        if (FNetworkBindings[b]->Strip() != entry.Compute.get()) continue;
        score = static_cast<int32_t>(b);
        for (size_t e = 0; e < b; ++e)
          if (FNetworkBindings[e]->Connection() == FNetworkBindings[b]->Connection()) {
            score += 100000;
            break;
          }
        break;
      }
    }
    if (score >= Free) return static_cast<int32_t>(i);
    if (score > bestScore) {
      bestScore = score;
      best = static_cast<int32_t>(i);
    }
  }
  return best;
}

// When the threads run short of strips while others still run, halving the strips lets the idle
// ones help, unless the work left is too small for what a halving costs: every running strip stops,
// hands itself back and prepares again. That cost is a fraction of a millisecond, and a layer may
// take only a few milliseconds in all, so the estimate is kept in microseconds.
bool TCalculateEngine::SplitWanted() {
  if (FStrips.empty() || FStripWidth <= StripStepOf(*FStrips.front().Compute)) return false;
  const int64_t elapsed = MicrosecondsSinceCleared();
  const int64_t total = FStatistics.GetTotalPixels();
  const int64_t done = FStatistics.GetPixelsDone();
  const int64_t remaining = elapsed * (total - done) / std::max<int64_t>(done, 1);
  int64_t running = 0;
  int64_t preparation = 0;
  for (const TStrip& entry : FStrips) {
    if (entry.Compute->State() == ssRunning) ++running;
    if (entry.Compute->State() == ssDone) preparation = entry.Compute->PreparationTime();
  }
  return running > 0 && remaining / 2 > (running + 1) * preparation * 1000 + SplitMarginMicroseconds;
}

TCalculateBinding* TCalculateEngine::GetThreadWork(TCalculateThread& thread, bool& more, bool& halve) {
  halve = false;
  Lock();
  if (FStopping || static_cast<int32_t>(FThreadBindings.size()) >= FThreadQuota) {
    Unlock();
    return nullptr;
  }
  const int32_t index = PickStrip(nullptr, false);
  if (index >= 0) {
    TCompute& strip = *FStrips[static_cast<size_t>(index)].Compute;
    TCalculateBinding* binding =
        FThreadBindings.emplace_back(new TCalculateBinding{this, &thread, &strip, false}).get();
    CountActive(1);
    strip.SetInterrupted(strip.State() == ssInterrupted);
    strip.SetState(ssRunning);
    more = ThreadWorkLeft();
    Unlock();
    return binding;
  }
  halve = !FHalving && SplitWanted();
  if (halve) {
    FHalving = true;
    CountActive(1);
  }
  Unlock();
  return nullptr;
}

void TCalculateEngine::Halve() {
  // Whatever happens (making strips can run out of memory), the next halving may come and the
  // engine may go.
  struct TEnd {
    TCalculateEngine& Engine;
    ~TEnd() {
      Engine.EnterLock();
      Engine.FHalving = false;
      Engine.Unlock();
      Engine.FManagerObject->NewWork();
      Engine.CountActive(-1);
    }
  } end{*this};
  MakeStrips(-1);
}

bool TCalculateEngine::ThreadWorkLeft() {
  return !FStopping && static_cast<int32_t>(FThreadBindings.size()) < FThreadQuota && PickStrip(nullptr, false) >= 0;
}

bool TCalculateEngine::HasThreadWork() {
  EnterLock();
  const bool has = ThreadWorkLeft();
  Unlock();
  return has;
}

TIntfRef<ICalculateNetworkBinding> TCalculateEngine::GetNetworkWork(ICalculateNetworkJob* job) {
  TIntfRef<ICalculateNetworkConnection> connection;
  if (job != nullptr) connection = job->GetConnection();
  Lock();
  if (FStopping) {
    Unlock();
    return {};
  }
  // The quota counts servers, not strips: a server keeps a second strip queued behind its first.
  if (static_cast<int32_t>(LendingConnections().size()) >= FServerQuota &&
      std::none_of(FNetworkBindings.begin(), FNetworkBindings.end(),
                   [&](const auto& b) { return b->Connection() == connection.Get(); })) {
    Unlock();
    return {};
  }
  const int32_t index = PickStrip(connection.Get(), true);
  if (index < 0) {
    Unlock();
    return {};
  }
  TIntfRef<TCalculateNetworkBinding> binding(
      new TCalculateNetworkBinding(*this, job, FStrips[static_cast<size_t>(index)].Compute.get()));
  FNetworkBindings.push_back(binding);
  CountActive(1);
  Unlock();
  return TIntfRef<ICalculateNetworkBinding>(binding.Get());
}

// ---- handing back

void TCalculateEngine::AfterLastThreadBinding() {
  // The server holds no engine lock while it accesses its strip, and hands it back without one.
  WaitAccessEnded();
  // Strips still out on servers once the threads have nothing left are not waited for: a server that
  // is late (silent, trickling, stuck in a read) would hold the finish for as long as it likes. The
  // threads have calculated those strips themselves by now, or they failed here too.
  if (AllDone()) {
    if (!FNetworkBindings.empty())
      TakeBackNetworkBindings();
    else if (FCalculating) {
      FCalculating = false;
      FFinishComplete = true;
      FFinishPending = true;
    }
  } else if (FCalculating && !FStopping && NothingLeft()) {
    // Only failed strips are left: the calculation ends interrupted, once the servers handed back
    // what they hold.
    if (!FNetworkBindings.empty()) {
      TakeBackNetworkBindings();
    } else {
      FCalculating = false;
      FFinishComplete = false;
      FFinishPending = true;
    }
  }
  if (FThreadBindings.empty() && FNetworkBindings.empty()) FStoppedEvent.SetEvent();
}

void TCalculateEngine::ReleaseThreadBinding(TCalculateBinding& binding) {
  EnterLock();
  TCompute* strip = binding.Strip;
  strip->SetState(strip->IsInterrupted() ? ssInterrupted : ssDone);
  // A stop that came after the run had ended (a halving, a server's access) must not end the
  // strip's next run at once, which would count as a failure.
  strip->ClearStop();
  if (binding.Failed)
    for (TStrip& entry : FStrips)
      if (entry.Compute.get() == strip) entry.Failed = true;
  if (FStripUnderAccess.load() == strip) FAccessEvent.SetEvent();
  // The binding is freed here: the thread that borrowed it does not touch it again.
  std::erase_if(FThreadBindings, [&](const auto& b) { return b.get() == &binding; });
  if (FThreadBindings.empty()) AfterLastThreadBinding();
  Unlock();
  CountActive(-1);
}

void TCalculateEngine::ReleaseNetworkBinding(TCalculateNetworkBinding* binding) {
  EnterLock();
  auto found = std::find_if(FNetworkBindings.begin(), FNetworkBindings.end(),
                            [&](const auto& b) { return b.Get() == binding; });
  const bool known = found != FNetworkBindings.end();
  TIntfRef<TCalculateNetworkBinding> keep;
  if (known) {
    keep = *found;
    FNetworkBindings.erase(found);
    TCompute* strip = binding->Strip();
    if (!binding->WasCancelled() && strip->State() != ssDone && binding->Connection() != nullptr)
      for (TStrip& entry : FStrips)
        if (entry.Compute.get() == strip) entry.FailedOn.push_back(binding->Connection());
    if (FThreadBindings.empty()) AfterLastThreadBinding();
  }
  Unlock();
  if (known) CountActive(-1);
}

void TCalculateEngine::BeginStripAccess(TCompute* strip) {
  Lock();
  FStripUnderAccess.store(strip);
  auto running = std::find_if(FThreadBindings.begin(), FThreadBindings.end(),
                              [&](const auto& b) { return b->Strip == strip; });
  if (running == FThreadBindings.end()) {
    Unlock();
    return;
  }
  StopThreadBinding(**running);
  Unlock();
  FAccessEvent.WaitForever();
}

void TCalculateEngine::EndStripAccess() {
  {
    std::lock_guard guard(FAccessLock);
    FStripUnderAccess.store(nullptr);
  }
  FAccessEnded.notify_all();
}

void TCalculateEngine::WaitAccessEnded() {
  std::unique_lock guard(FAccessLock);
  FAccessEnded.wait(guard, [&] { return FStripUnderAccess.load() == nullptr; });
}

// ---- resume state

TStripRecord TCalculateEngine::StripRecord(const TCompute& strip) const {
  return TStripRecord{strip.Rect(), strip.State(), strip.Pass(), strip.ResumeColumn(), strip.ResumeRow()};
}

TEngineRecord TCalculateEngine::Record() {
  EnterLock();
  TEngineRecord record;
  record.StripWidth = FStripWidth;
  for (const TStrip& entry : FStrips) record.Strips.push_back(StripRecord(*entry.Compute));
  Unlock();
  return record;
}

void TCalculateEngine::WriteResumeState(TStream& stream) { WriteEngineRecord(stream, Record()); }

void TCalculateEngine::ReadResumeState(TStream& stream, const TRect& bounds) {
  LoadRecord(ReadEngineRecord(stream, bounds));
}

void TCalculateEngine::LoadRecord(const TEngineRecord& record) {
  // The strips are made first, so that a failure leaves the engine as it was.
  std::vector<TStrip> strips;
  for (const TStripRecord& r : record.Strips) {
    std::unique_ptr<TCompute> strip = FOwner.CreateCompute();
    strip->SetRect(r.Rect);
    // A strip saved while a thread ran it was never handed back: it starts again.
    const uint8_t state = r.State == ssRunning ? ssNotStarted : r.State;
    strip->SetState(state);
    strip->SetResumePoint(state == ssNotStarted ? -1 : r.Pass, state == ssNotStarted ? r.Rect.Left : r.ResumeColumn,
                          state == ssNotStarted ? r.Rect.Top : r.ResumeRow);
    strip->SetInterrupted(state == ssInterrupted);
    strips.push_back({std::move(strip)});
  }
  ClearStrips();
  EnterLock();
  FStrips = std::move(strips);
  FStripWidth = record.StripWidth;
  FFresh = false;
  Unlock();
  FreeRetiredStrips();
}

TIntfRef<ICalculateEngine> CreateCalculateEngine(ICalculateEngineOwner& owner, TLayerStatistics& statistics) {
  return TIntfRef<ICalculateEngine>(new TCalculateEngine(owner, statistics));
}

}  // namespace zv

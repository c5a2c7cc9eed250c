/*
 * Calculates image areas in upright strips on worker threads, and keeps the strips so that a
 * stopped calculation can go on later. Start makes strips only if there are none, then starts
 * threads that take strips, run them and give them back until none is open. While they run, one
 * mutex guards the handing out of strips, the stop flag, the running count and the list of
 * failures. The thread that gives back the last strip reports the end to the owner; strips given
 * back after a stop lead to no report.
 */
#include "engine/FracLayerCalculation.h"

#include <algorithm>

#include "engine/FracEngine.h"
#include "engine/FracLayerSettings.h"

namespace zv {

// ---- strips and threads

TIntfRef<ICalculateEngine> CreateLayerCalculateEngine(ICalculateEngineOwner& owner, TLayerStatistics&) {
  return TIntfRef<ICalculateEngine>(new TLayerCalculation(owner));
}

TLayerCalculation::TLayerCalculation(ICalculateEngineOwner& owner) : FOwner(owner) {}

TLayerCalculation::~TLayerCalculation() {
  Stop();
  JoinThreads();
}

void* TLayerCalculation::FindInterface(const TGuid& iid) {
  if (iid == ICalculateEngine::IID) return static_cast<ICalculateEngine*>(this);
  return nullptr;
}

// Threads hold plain pointers to the strips, so they must end before the strips go. This only
// waits; Stop is what asks them to end early.
void TLayerCalculation::ClearStrips() {
  JoinThreads();
  FStrips.clear();
  FFailed.clear();
  FStripWidth = 0;
}

bool TLayerCalculation::IsComplete() {
  // An empty list would satisfy all_of, so having no strips is ruled out first.
  return !FStrips.empty() &&
         std::all_of(FStrips.begin(), FStrips.end(), [](const auto& strip) { return strip->State() == ssDone; });
}

int32_t TLayerCalculation::ThreadCount(uint8_t flags) {
  if ((flags & cfNotReady) != 0) return 1;
  const TIntfRef<ICalculatePolicy> policy = FOwner.GetPolicy();
  if (!policy || !policy->IsParallel()) return 1;
  return LayerThreadCount();
}

void TLayerCalculation::MakeStrips(const TRect& areaA, const TRect& areaB, int32_t count) {
  const int32_t widest = std::max(areaA.Right - areaA.Left, areaB.Right - areaB.Left);
  int32_t width = std::max(widest / std::max(count, 1), 1);
  // Rounds up to a multiple of 16. An area 1000 wide for 8 threads gives 125, which becomes 128:
  // seven full strips and a last one of 104.
  width = std::max(((width - 1) / 16 + 1) * 16, 16);
  FStripWidth = width;
  bool first = true;
  int32_t centreX = 0, centreY = 0;
  for (const TRect& area : {areaA, areaB}) {
    const bool empty = area.Right <= area.Left || area.Bottom <= area.Top;
    if (empty && !first) continue;
    int32_t x = area.Left;
    // The first area gets a strip even when it is empty, so the list does not stay empty; an empty
    // second area was skipped above.
    do {
      auto strip = FOwner.CreateCompute();
      strip->SetRect({x, area.Top, std::max(std::min(x + width, area.Right), x), area.Bottom});
      centreX = strip->Image().GetCentreColumn();
      centreY = strip->Image().GetCentreRow();
      FStrips.push_back(std::move(strip));
      x += width;
    } while (x < area.Right);
    first = false;
  }
  // Nearest the image centre first.
  auto distance = [&](const TCompute& strip) {
    // Distances are taken from a strip's midpoint, in 64 bits so that the squares do not overflow.
    // Columns 0 to 128 with the centre at 500 give dx = 64 - 500 = -436.
    const int64_t dx = (static_cast<int64_t>(strip.Rect().Left) + strip.Rect().Right) / 2 - centreX;
    const int64_t dy = (static_cast<int64_t>(strip.Rect().Top) + strip.Rect().Bottom) / 2 - centreY;
    return dx * dx + dy * dy;
  };
  std::stable_sort(FStrips.begin(), FStrips.end(),
                   [&](const auto& a, const auto& b) { return distance(*a) < distance(*b); });
}

void TLayerCalculation::Start(const TRect& areaA, const TRect& areaB, uint8_t flags) {
  JoinThreads();
  const int32_t threads = ThreadCount(flags);
  // Strips left from a stopped run or a loaded record are used as they are, and the areas are then
  // ignored.
  if (FStrips.empty()) MakeStrips(areaA, areaB, (flags & cfNotReady) != 0 ? 1 : threads);
  FFailed.clear();
  {
    std::lock_guard<std::mutex> lock(FLock);
    FStopping = false;
    FRunning = 0;
  }
  const auto waiting = static_cast<int32_t>(
      std::count_if(FStrips.begin(), FStrips.end(), [](const auto& strip) { return strip->State() != ssDone; }));
  if (waiting == 0) {
    // With nothing left to do the owner hears of the end on the calling thread, before Start
    // returns.
    FOwner.CalculationFinished(true);
    return;
  }
  for (int32_t i = 0; i < std::min(threads, waiting); ++i) FThreads.emplace_back([this] { ThreadBody(); });
}

// Hands out the first open strip, which is the one nearest the centre after MakeStrips. Testing
// the stop flag and marking the strip under one lock means that no two threads get the same strip
// and none starts after a stop.
TCompute* TLayerCalculation::TakeStrip() {
  std::lock_guard<std::mutex> lock(FLock);
  if (FStopping) return nullptr;
  for (const auto& strip : FStrips) {
    if (strip->State() != ssNotStarted && strip->State() != ssInterrupted) continue;
    // A strip that failed is left out for the rest of this run; Start clears the list, so the next
    // run tries it again.
    if (std::find(FFailed.begin(), FFailed.end(), strip.get()) != FFailed.end()) continue;
    strip->SetInterrupted(strip->State() == ssInterrupted);
    strip->SetState(ssRunning);
    ++FRunning;
    return strip.get();
  }
  return nullptr;
}

// Returns true for just one thread of a run: the one that leaves nothing running and nothing open.
// Failed strips do not count as open, or the run would not end.
bool TLayerCalculation::ReleaseStrip(TCompute* strip, bool failed) {
  std::lock_guard<std::mutex> lock(FLock);
  strip->SetState(strip->IsInterrupted() ? ssInterrupted : ssDone);
  if (failed) FFailed.push_back(strip);
  --FRunning;
  if (FRunning > 0 || FStopping) return false;
  return std::none_of(FStrips.begin(), FStrips.end(), [&](const auto& s) {
    const bool open = s->State() == ssNotStarted || s->State() == ssInterrupted;
    return open && std::find(FFailed.begin(), FFailed.end(), s.get()) == FFailed.end();
  });
}

void TLayerCalculation::ThreadBody() {
  while (TCompute* strip = TakeStrip()) {
    bool failed = false;
    try {
      strip->Run();
      // Out of memory and the like end a run early without a stop.
      failed = strip->IsInterrupted() && !strip->IsStopped();
    } catch (...) {
      // Makes ReleaseStrip record the strip as interrupted instead of done.
      strip->SetInterrupted(true);
      failed = true;
    }
    if (ReleaseStrip(strip, failed)) {
      bool complete;
      {
        std::lock_guard<std::mutex> lock(FLock);
        complete = FFailed.empty();
      }
      FOwner.CalculationFinished(complete);
      return;
    }
  }
}

bool TLayerCalculation::Stop() {
  {
    std::lock_guard<std::mutex> lock(FLock);
    FStopping = true;
    for (const auto& strip : FStrips) {
      if (strip->State() == ssRunning) strip->Stop();
    }
  }
  // Joined after the lock is released, because a thread needs that lock to give back its strip.
  // The result is true when unfinished strips remain.
  JoinThreads();
  return !IsComplete() && !FStrips.empty();
}

void TLayerCalculation::JoinThreads() {
  for (std::thread& thread : FThreads) {
    if (thread.get_id() == std::this_thread::get_id()) {
      // The finishing thread starts the layer again from its end handler.
      thread.detach();
    } else if (thread.joinable()) {
      thread.join();
    }
  }
  // Destroying a thread object that is still joinable would end the program, so each was joined or
  // detached above.
  FThreads.clear();
}

TEngineRecord TLayerCalculation::Record() {
  TEngineRecord record;
  record.StripWidth = FStripWidth;
  for (const auto& strip : FStrips) {
    // A record outlives the threads, so a running strip is written as interrupted and is taken up
    // again after loading.
    const uint8_t state = strip->State() == ssRunning ? ssInterrupted : strip->State();
    record.Strips.push_back({strip->Rect(), state, strip->Pass(), strip->ResumeColumn(), strip->ResumeRow()});
  }
  return record;
}

void TLayerCalculation::LoadRecord(const TEngineRecord& record) {
  // Old strips go first, then each saved one is rebuilt with its state and resume point, ready for
  // Start to continue.
  ClearStrips();
  FStripWidth = record.StripWidth;
  for (const TStripRecord& saved : record.Strips) {
    auto strip = FOwner.CreateCompute();
    strip->SetRect(saved.Rect);
    strip->SetState(saved.State);
    strip->SetResumePoint(saved.Pass, saved.ResumeColumn, saved.ResumeRow);
    FStrips.push_back(std::move(strip));
  }
}

void TLayerCalculation::ReadResumeState(TStream& stream, const TRect& bounds) {
  LoadRecord(ReadEngineRecord(stream, bounds));
}

void TLayerCalculation::WriteResumeState(TStream& stream) { WriteEngineRecord(stream, Record()); }

}  // namespace zv

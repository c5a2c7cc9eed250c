// The live preview of a zoom drag on a 1024 x 720 fractal window's document (one calculated layer):
// mouse moves arrive every 1, 2, 8 or 16 milliseconds for one second each, as `TInteractiveFractal.DragTo`
// hands them to the display thread, and the counter frames_per_s counts the full-size preview frames
// the display thread finished (the window repaints once for each). Beside it, the reference: the same
// moves handed over the way a change of view is made otherwise, by pausing the display thread,
// setting its corners and invalidating, which gives up the frame in hand. BM_FrameTime is one preview
// frame from the new corners to its report, the ceiling of the rate. The window needs 30 frames a
// second. Run pinned, e.g. taskset -c 2-5 DragPreview --benchmark_repetitions=5.
//
// BM_CurveNodeDrag: a node of the layer's gradient dragged on the red curve of a gradient editor at
// the same intervals; each move changes the gradient, which recolours the calculated image without
// calculating it again. frames_per_s counts the full-size frames; recalculations counts the moves
// after which the document was calculating (0: every frame was a recolouring).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/FracUpdate.h"
#include "foundation/entries/CompPersistent.h"
#include "document/FractalGeometry.h"
#include "document/InteractiveFractal.h"
#include "engine/FracLayer.h"
#include "ui/gradient/core/Curve.h"

namespace {

using namespace zv;
using TClock = std::chrono::steady_clock;

constexpr int32_t Width = 1024;
constexpr int32_t Height = 720;

const char* DocumentText =
    "Bench {\nfractal:\n  width=1024 height=720 layers=1\nlayer:\n  caption=\"Background\" opacity=100\n}\n";

// The document, calculated, with a count of the full-size frames the display thread reported.
struct TBenchDocument {
  TInteractiveFractal Fractal;
  std::mutex Lock;
  std::condition_variable Changed;
  long Frames = 0;

  TBenchDocument() {
    auto reader = TParReader::CreateFromText(DocumentText);
    Fractal.LoadFromParReader(*reader, lfImageSize);
    Fractal.OnDisplayUpdate = [this](TFractal* sender, const TRect& rect) { Updated(sender, rect); };
    WaitIdle();
  }
  void Updated(TFractal*, const TRect& rect) {
    if (rect.Left != 0 || rect.Top != 0 || rect.Right != Width || rect.Bottom != Height) return;
    std::lock_guard lock(Lock);
    ++Frames;
    Changed.notify_all();
  }
  long FrameCount() {
    std::lock_guard lock(Lock);
    return Frames;
  }
  void WaitIdle() {
    while (!Fractal.IsComplete() || !Fractal.GetUpdateManager()->IsIdle())
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
};

TBenchDocument& Document() {
  static TBenchDocument document;
  return document;
}

// The pointer of the drag at a move: up and down, so the factor stays between 1/e and e.
void PointerAt(int move, int32_t& x, int32_t& y) {
  const int phase = move % 200;
  x = Width / 2 + (move % 7);
  y = Height / 2 + (phase < 100 ? -phase : phase - 200);
}

// One second of moves at the interval, each handed over by `hand`; reports frames per second.
template <class F>
void Drag(benchmark::State& state, F hand) {
  TBenchDocument& document = Document();
  const auto interval = std::chrono::microseconds(state.range(0));
  double frames = 0, seconds = 0;
  for (auto _ : state) {
    document.Fractal.BeginDrag(dkZoomDrag, Width / 2, Height / 2);
    const long before = document.FrameCount();
    const TClock::time_point start = TClock::now();
    TClock::time_point next = start;
    for (int move = 1; TClock::now() - start < std::chrono::seconds(1); ++move) {
      int32_t x, y;
      PointerAt(move, x, y);
      hand(document, x, y);
      next += interval;
      std::this_thread::sleep_until(next);
    }
    seconds += std::chrono::duration<double>(TClock::now() - start).count();
    frames += static_cast<double>(document.FrameCount() - before);
    state.PauseTiming();
    document.Fractal.CancelDrag();
    document.WaitIdle();
    state.ResumeTiming();
  }
  state.counters["frames_per_s"] = frames / seconds;
}

void BM_DragPreview(benchmark::State& state) {
  Drag(state, [](TBenchDocument& document, int32_t x, int32_t y) { document.Fractal.DragTo(x, y, 0); });
}

// The reference: each move pauses the display thread, which gives up the frame it is drawing.
void BM_DragPreviewByPause(benchmark::State& state) {
  TViewDragState drag;
  BeginDragState(drag, dkZoomDrag, Width, Height, Width / 2, Height / 2);
  Drag(state, [&drag](TBenchDocument& document, int32_t x, int32_t y) {
    TAnimatedCorners corners;
    DragCorners(drag, Width, Height, x, y, 0, corners);
    TUpdateManager& manager = *document.Fractal.GetUpdateManager();
    manager.BeginPause();
    manager.GetCorners().Assign(corners);
    manager.EndPause();
    manager.InvalidateAll();
  });
}

// One preview frame: new corners, then the wait for the display thread's report.
void BM_FrameTime(benchmark::State& state) {
  TBenchDocument& document = Document();
  document.Fractal.BeginDrag(dkZoomDrag, Width / 2, Height / 2);
  int move = 0;
  for (auto _ : state) {
    int32_t x, y;
    PointerAt(++move, x, y);
    std::unique_lock lock(document.Lock);
    const long before = document.Frames;
    lock.unlock();
    document.Fractal.DragTo(x, y, 0);
    lock.lock();
    document.Changed.wait(lock, [&] { return document.Frames > before; });
  }
  document.Fractal.CancelDrag();
  document.WaitIdle();
  state.counters["frames_per_s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_CurveNodeDrag(benchmark::State& state) {
  TBenchDocument& document = Document();
  auto* layer = dynamic_cast<TLayer*>(document.Fractal.GetActiveEngine());
  if (!layer) {
    state.SkipWithError("the document has no layer");
    return;
  }
  TGradient& gradient = layer->GetGradient();
  // A curve as wide as the editor at its usual size: 400 columns for the 400 positions.
  TCurveModel curve(ccRed);
  curve.SetSize(426, 100);
  curve.SetGradient(&gradient);
  const auto interval = std::chrono::microseconds(state.range(0));
  double frames = 0, seconds = 0, recalculations = 0;
  for (auto _ : state) {
    const TPoint handle = curve.HandleCentre(0);
    curve.Press(handle, 0);
    const long before = document.FrameCount();
    const TClock::time_point start = TClock::now();
    TClock::time_point next = start;
    for (int move = 1; TClock::now() - start < std::chrono::seconds(1); ++move) {
      // Up and down across the curve, and along it.
      const int phase = move % 100;
      const TPoint at{handle.X + (move % 40), 2 + (phase < 50 ? phase : 100 - phase) * 2};
      curve.Move(at, 0, true, 0);
      if (!document.Fractal.IsComplete()) ++recalculations;
      next += interval;
      std::this_thread::sleep_until(next);
    }
    seconds += std::chrono::duration<double>(TClock::now() - start).count();
    frames += static_cast<double>(document.FrameCount() - before);
    state.PauseTiming();
    curve.RightPress();
    document.WaitIdle();
    state.ResumeTiming();
  }
  state.counters["frames_per_s"] = frames / seconds;
  state.counters["recalculations"] = recalculations;
}

BENCHMARK(BM_CurveNodeDrag)->Arg(1000)->Arg(2000)->Arg(8000)->Arg(16000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DragPreview)->Arg(1000)->Arg(2000)->Arg(8000)->Arg(16000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DragPreviewByPause)->Arg(1000)->Arg(2000)->Arg(8000)->Arg(16000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameTime)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

/*
 * Builds strips over one shared set of image, mapping, colourings and statistics, and records what
 * they ask of the formula. A strip made by the fixture calls RunPixel for each point, which logs
 * the call, runs the test's hook and leaves iteration count, index and optional colour in the
 * context. Tests set the formula's fields and hook before running, then compare its counters and
 * the image's pixels.
 */
#pragma once
// A layer in miniature for the strip tests: mapping, colourings, image, statistics and update
// list, and a small Mandelbrot formula in C++ behind the strip's formula interface that counts
// the points it is asked for and lets a test act at a chosen call (stop the strip, fail).
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "compiler/CompGeneral.h"
#include "engine/FracAntiAliasing.h"
#include "engine/FracColoring.h"
#include "engine/FracCompute.h"
#include "engine/FracMapping.h"
#include "foundation/anim/AnimController.h"
#include "foundation/bigfloat/HugeMath.h"

namespace zv::test {

class TTestMandelbrot : public TComputeFormula {
public:
  TFloatConfiguration& FloatConfiguration() override { return Configuration; }
  void PrepareCompute(TRunTimeContext& context) override {
    context.Common.MaxIter = MaxIter;
    context.Common.PeriodicityMode = Periodicity;
    ++Prepared;
  }
  void RunGlobal(TRunTimeContext&) override {}
  void FreeComputeData(TRunTimeContext&) override { ++Freed; }

  void RunPixel(TRunTimeContext& context) override {
    // Calls are numbered from 1, across all strips that share the formula.
    const int32_t call = ++Total;
    {
      std::lock_guard<std::mutex> lock(Lock);
      ++Calls[{context.Common.PixelX, context.Common.PixelY}];
      Order.emplace_back(context.Common.PixelX, context.Common.PixelY);
    }
    // Called after Lock is released, so the hook may take it to read Calls or Order; its own call
    // is already logged there.
    if (OnPixel) OnPixel(call, context);
    long double location[2];
    ReadLocation(context, location);
    const double cr = static_cast<double>(location[0]);
    const double ci = static_cast<double>(location[1]);
    double zr = 0, zi = 0;
    int32_t n = 0;
    while (n < MaxIter) {
      // Tested before each iteration, so a stop set by the hook leaves this point with a count of
      // 0.
      if (context.Common.Stop.load(std::memory_order_relaxed) != 0) break;  // left incomplete
      const double t = zr * zr - zi * zi + cr;
      zi = 2 * zr * zi + ci;
      zr = t;
      ++n;
      // The escaping iteration is counted: for c = 2, z goes 2, 6, and since 4 is not above 4 the
      // loop ends at n = 2. A point that never escapes ends at MaxIter.
      if (zr * zr + zi * zi > 4) break;
    }
    context.Common.NumIter = n;
    switch (context.FloatType) {
      case ftExtended: context.Vars.Extended.Index = n * 0.01L; break;
      case ftArbitrary: context.Vars.Huge.Index->SetExtended(n * 0.01L); break;
      default: context.Vars.Double.Index = n * 0.01; break;
    }
    if (DirectColor) {
      float* color = context.Common.Color;
      // The remainders repeat together only after 105 counts, so with the default limit of 60
      // every count has its own colour; n = 8 gives 1/7, 3/5, 2/3.
      color[0] = static_cast<float>(n % 7) / 7;
      color[1] = static_cast<float>(n % 5) / 5;
      color[2] = static_cast<float>(n % 3) / 3;
      color[3] = 1;
    }
  }

  // The location the mapping gave the point, at the context's precision.
  static void ReadLocation(const TRunTimeContext& context, long double location[2]) {
    for (int i = 0; i < 2; ++i) {
      switch (context.FloatType) {
        case ftExtended: location[i] = context.Vars.Extended.Pixel[i]; break;
        case ftArbitrary: location[i] = context.Vars.Huge.Pixel[i]->GetExtended(); break;
        default: location[i] = context.Vars.Double.Pixel[i]; break;
      }
    }
  }
  // The point's position in the image, which is fractional for a subsample.
  static void ReadScreenPixel(const TRunTimeContext& context, long double position[2]) {
    for (int i = 0; i < 2; ++i) {
      switch (context.FloatType) {
        case ftExtended: position[i] = context.Vars.Extended.ScreenPixel[i]; break;
        case ftArbitrary: position[i] = context.Vars.Huge.ScreenPixel[i]->GetExtended(); break;
        default: position[i] = context.Vars.Double.ScreenPixel[i]; break;
      }
    }
  }

  // Takes no lock, so it belongs between runs. Prepared and Freed keep their values.
  void ResetCounts() {
    Total = 0;
    Calls.clear();
    Order.clear();
  }
  // The result is 1 when no pixel was asked for twice and 0 before the first call. Subsamples that
  // share a pixel add up under it.
  int32_t MostCallsOfOnePixel() const {
    int32_t most = 0;
    for (const auto& [pixel, count] : Calls) most = std::max(most, count);
    return most;
  }

  TFloatConfiguration Configuration;
  int32_t MaxIter = 60;
  uint8_t Periodicity = pmOff;
  bool DirectColor = false;
  std::function<void(int32_t call, TRunTimeContext& context)> OnPixel;
  std::atomic<int32_t> Total{0};
  std::atomic<int32_t> Prepared{0};
  std::atomic<int32_t> Freed{0};
  std::mutex Lock;
  std::map<std::pair<int32_t, int32_t>, int32_t> Calls;  // guarded by Lock
  std::vector<std::pair<int32_t, int32_t>> Order;        // guarded by Lock
};

struct TComputeFixture {
  TComputeFixture(int32_t width, int32_t height, uint8_t format = ifIndex) {
    StartColoringRoutines();
    Mapping.SetImageSize(width, height);
    Image.SetFormat(format);
    Image.SetSize(width, height);
    // Takes the iteration limit as it stands at construction; a test that changes MaxIter later
    // does not alter this call.
    Statistics.Reset(width * height, Formula.MaxIter);
  }

  std::unique_ptr<TCompute> Strip(uint8_t method, const TRect& rect) {
    auto strip = CreateCompute(method, Mapping, Formula, Inside, Outside, Image, Updates, Statistics);
    strip->SetRect(rect);
    return strip;
  }
  TRect Whole() const { return {0, 0, Image.GetWidth(), Image.GetHeight()}; }

  // Copies the image as one block from its first pixel, padding included if there is some. An
  // empty image has no first pixel to address, hence the test.
  std::vector<uint8_t> Pixels() const {
    std::vector<uint8_t> bytes(static_cast<size_t>(Image.PixelBytes()));
    if (!bytes.empty()) std::memcpy(bytes.data(), Image.PixelAddress(0, 0), bytes.size());
    return bytes;
  }
  // A result pixel lies between four corner samples, so there is one fewer each way: a 21 x 15
  // image gives 20 x 14 = 280, row by row.
  std::vector<TFloatColor> AAPixels() const {
    std::vector<TFloatColor> pixels;
    for (int32_t y = 0; y + 1 < Image.GetHeight(); ++y)
      for (int32_t x = 0; x + 1 < Image.GetWidth(); ++x) pixels.push_back(Image.GetAAPixel(x, y));
    return pixels;
  }

  // Runs the strip again while it stops early, as the scheduler hands an interrupted strip out.
  static int32_t RunToEnd(TCompute& strip) {
    int32_t runs = 0;
    // The bound keeps a strip that is interrupted for ever from hanging the test. A result of 1
    // means that the first run was enough.
    do {
      strip.Run();
      ++runs;
    } while (strip.IsInterrupted() && runs < 100000);
    return runs;
  }

  // The order of declaration matters: the container is built on the controller, and the mapping
  // and colourings on the container and configuration.
  TAnimationController Controller;
  TAnimationContainer Container{TIntfRef<IAnimationController>(&Controller)};
  TFloatConfiguration Configuration;
  TMapping Mapping{&Container};
  TInsideColoring Inside{&Container, Configuration};
  TOutsideColoring Outside{&Container, Configuration};
  TTestMandelbrot Formula;
  TLayerImage Image;
  TUpdateRectList Updates;
  TLayerStatistics Statistics;
};

// Compares bits, with no tolerance: 0 and -0 differ, and a NaN equals its own copy.
inline bool SameColor(const TFloatColor& a, const TFloatColor& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace zv::test

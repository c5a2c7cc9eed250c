// The fractal formula slot behind a strip: a strip calculates a built-in Mandelbrot or Julia layer
// through the slot, and every point gets the count and final z that the built-in routine gives when
// run directly on the same location.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "engine/FracColoring.h"
#include "engine/FracCompute.h"
#include "engine/FracFormula.h"
#include "engine/FracMapping.h"
#include "foundation/anim/AnimController.h"
#include "foundation/bigfloat/HugeMath.h"

namespace zv {
namespace {

struct TCase {
  const char* Name;
  uint8_t FloatType;
  int32_t BuiltIn;
  TBuiltInValues Values;
};

const TCase Cases[] = {
    {"MandelbrotDouble", ftDouble, biMandelbrot, {"", "", "4"}},
    {"MandelbrotExtended", ftExtended, biMandelbrot, {"", "", "4"}},
    {"MandelbrotArbitrary", ftArbitrary, biMandelbrot, {"", "", "4"}},
    {"MandelbrotStartDouble", ftDouble, biMandelbrot, {"0.125", "-0.25", "16"}},
    {"JuliaDouble", ftDouble, biJulia, {"-0.12", "0.75", "4"}},
    {"JuliaExtended", ftExtended, biJulia, {"-0.12", "0.75", "4"}},
    {"JuliaArbitrary", ftArbitrary, biJulia, {"-0.12", "0.75", "4"}},
};

// A layer in miniature around a formula slot: mapping, colourings, image and statistics.
struct TSlotLayer {
  TSlotLayer(const TCase& c, int32_t width, int32_t height) {
    StartColoringRoutines();
    Formula.FloatConfiguration().SetFloatType(c.FloatType);
    Formula.FloatConfiguration().SetPrecision(30);
    Formula.SelectBuiltIn(c.BuiltIn, c.Values);
    Inside.FloatConfiguration().SetFloatType(c.FloatType);
    Outside.FloatConfiguration().SetFloatType(c.FloatType);
    Mapping.SetFloatType(c.FloatType, 30);
    Mapping.SetImageSize(width, height);
    // The view: the Mandelbrot set's main body, or the Julia set, with inside and outside points.
    Mapping.Center().SetReal(c.BuiltIn == biMandelbrot ? -0.6L : 0.0L);
    Mapping.Magnification().SetValue(c.BuiltIn == biMandelbrot ? 1.2L : 1.5L);
    Image.SetFormat(ifIndex);
    Image.SetSize(width, height);
    Statistics.Reset(width * height, Formula.MaxIter().GetValue());
  }

  TAnimationController Controller;
  TAnimationContainer Container{TIntfRef<IAnimationController>(&Controller)};
  TFloatConfiguration Configuration;
  TMapping Mapping{&Container};
  TInsideColoring Inside{&Container, Configuration};
  TOutsideColoring Outside{&Container, Configuration};
  TFormula Formula{&Container, Configuration};
  TLayerImage Image;
  TUpdateRectList Updates;
  TLayerStatistics Statistics;
};

// The built-in routine run on its own context, with the location given.
class TDirectLoop {
public:
  TDirectLoop(const TCase& c, int32_t maxIter) : FFormula(BuiltInManager().Items(c.BuiltIn)) {
    FConfiguration.SetFloatType(c.FloatType);
    FConfiguration.SetPrecision(30);
    Context = CreateRunTimeContext(FConfiguration);
    FNumbers = std::make_unique<THugeWorkingValues>(*Context);
    void* const empty = const_cast<void*>(EmptyRoutine());
    Context->Common.InsideInit = Context->Common.OutsideInit = empty;
    Context->Common.InsideFinal = Context->Common.OutsideFinal = empty;
    Context->Common.MaxIter = maxIter;
    PreparePeriodicity(*Context, pmOff, maxIter);
    FFormula.PrepareData(*Context, c.Values);
  }
  ~TDirectLoop() {
    FFormula.FreeData(*Context);
    FNumbers.reset();
    FreeRunTimeContext(Context);
  }
  TDirectLoop(const TDirectLoop&) = delete;
  TDirectLoop& operator=(const TDirectLoop&) = delete;

  // Copies the location the strip's mapping gave, runs, and returns the count.
  int32_t Run(const TRunTimeContext& strip) {
    switch (Context->FloatType) {
      case ftExtended:
        std::copy_n(strip.Vars.Extended.Pixel, 2, Context->Vars.Extended.Pixel);
        break;
      case ftArbitrary:
        for (int i = 0; i < 2; ++i) Context->Vars.Huge.Pixel[i]->Assign(*strip.Vars.Huge.Pixel[i]);
        break;
      default:
        std::copy_n(strip.Vars.Double.Pixel, 2, Context->Vars.Double.Pixel);
        break;
    }
    PreparePixelPeriodicity(*Context);
    FFormula.Run(*Context);
    return Context->Common.NumIter;
  }

  TRunTimeContext* Context = nullptr;

private:
  const TBuiltInFormula& FFormula;
  TFloatConfiguration FConfiguration;
  std::unique_ptr<THugeWorkingValues> FNumbers;
};

long double ZPart(const TRunTimeContext& context, int part) {
  switch (context.FloatType) {
    case ftExtended: return context.Vars.Extended.Z[part];
    case ftArbitrary: return context.Vars.Huge.Z[part]->GetExtended();
    default: return context.Vars.Double.Z[part];
  }
}

void PrintTo(const TCase& c, std::ostream* out) { *out << c.Name; }

class FormulaSlotStripTest : public testing::TestWithParam<TCase> {};

INSTANTIATE_TEST_SUITE_P(BuiltIns, FormulaSlotStripTest, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<TCase>& info) { return std::string(info.param.Name); });

// Point by point through the strip, periodicity off: the strip's count and z are the direct loop's.
// Then a whole run of the strip counts the same inside pixels and extremes.
TEST_P(FormulaSlotStripTest, StripCountsEqualTheDirectLoop) {
  constexpr int32_t Width = 24, Height = 16, MaxIter = 150;
  TSlotLayer layer(GetParam(), Width, Height);
  layer.Formula.MaxIter().SetValue(MaxIter);
  layer.Formula.Periodicity().SetValue(pmOff);
  layer.Statistics.Reset(Width * Height, MaxIter);
  TDirectLoop direct(GetParam(), MaxIter);

  // Point by point: prepare the strip's run as Run does, through a run of an empty rectangle first.
  auto strip = CreateCompute(dmLinear, layer.Mapping, layer.Formula, layer.Inside, layer.Outside, layer.Image,
                             layer.Updates, layer.Statistics);
  strip->SetRect({0, 0, Width, Height});
  int32_t inside = 0, smallest = MaxIter, largest = 0;
  std::vector<int32_t> expected;
  {
    TRunTimeContext& context = strip->Context();
    layer.Mapping.PrepareCompute(context);
    layer.Formula.PrepareCompute(context);
    layer.Inside.AllocateComputeData(context);
    layer.Outside.AllocateComputeData(context);
    PreparePeriodicity(context, context.Common.PeriodicityMode, context.Common.MaxIter);
    EXPECT_EQ(context.Common.MaxIter, MaxIter);
    for (int32_t y = 0; y < Height; ++y) {
      for (int32_t x = 0; x < Width; ++x) {
        strip->ComputePoint(x, y, 1);
        const int32_t count = context.Common.NumIter;
        const int32_t want = direct.Run(context);
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        ASSERT_EQ(count, want);
        ASSERT_EQ(ZPart(context, 0), ZPart(*direct.Context, 0));
        ASSERT_EQ(ZPart(context, 1), ZPart(*direct.Context, 1));
        expected.push_back(count);
        if (count >= MaxIter) {
          ++inside;
        } else {
          smallest = std::min(smallest, count);
          largest = std::max(largest, count);
        }
      }
    }
    layer.Inside.FreeComputeData(context);
    layer.Outside.FreeComputeData(context);
    layer.Formula.FreeComputeData(context);
    layer.Mapping.FinishCompute(context);
    EXPECT_EQ(context.Common.FormulaData, nullptr);
  }
  // The view has both kinds of point.
  EXPECT_GT(inside, 0);
  EXPECT_LT(inside, Width * Height);

  // The whole strip, counted afresh.
  layer.Statistics.Reset(Width * Height, MaxIter);
  strip = CreateCompute(dmLinear, layer.Mapping, layer.Formula, layer.Inside, layer.Outside, layer.Image,
                        layer.Updates, layer.Statistics);
  strip->SetRect({0, 0, Width, Height});
  strip->Run();
  EXPECT_FALSE(strip->IsInterrupted());
  const TLayerStatisticsRecord record = layer.Statistics.Record();
  EXPECT_EQ(record.PixelsDone, Width * Height);
  EXPECT_EQ(record.InsidePixels, inside);
  EXPECT_EQ(record.Largest, largest);
  EXPECT_EQ(record.Smallest, smallest);
  // The run's rows take their points' float type and mapper once, point by point takes them for each
  // point: every count lands in the same bin.
  THistogram bins{};
  for (const int32_t count : expected)
    if (count < MaxIter) ++bins[HistogramBinOf(count, HistogramShift(MaxIter))];
  EXPECT_EQ(record.Histogram, bins);
  EXPECT_EQ(strip->Context().Common.FormulaData, nullptr);
}

// Periodicity checking changes no count on a view whose inside points become periodic well within
// maxiter, and the strip's hint makes it check there.
TEST_P(FormulaSlotStripTest, PeriodicityKeepsTheCounts) {
  constexpr int32_t Width = 20, Height = 12, MaxIter = 3000;
  std::vector<TLayerStatisticsRecord> records;
  for (const int32_t mode : {pmOff, pmNormal}) {
    TSlotLayer layer(GetParam(), Width, Height);
    // Inside colourings switch periodicity off; this layer's inside is a solid colour.
    layer.Inside.Transfer().SetValue(tfNone);
    layer.Formula.MaxIter().SetValue(MaxIter);
    layer.Formula.Periodicity().SetValue(mode);
    layer.Statistics.Reset(Width * Height, MaxIter);
    auto strip = CreateCompute(dmLinear, layer.Mapping, layer.Formula, layer.Inside, layer.Outside, layer.Image,
                               layer.Updates, layer.Statistics);
    strip->SetRect({0, 0, Width, Height});
    strip->Run();
    records.push_back(layer.Statistics.Record());
  }
  EXPECT_GT(records[0].InsidePixels, 0);
  EXPECT_EQ(records[0].InsidePixels, records[1].InsidePixels);
  EXPECT_EQ(records[0].Histogram, records[1].Histogram);
  EXPECT_EQ(records[0].Smallest, records[1].Smallest);
  EXPECT_EQ(records[0].Largest, records[1].Largest);
}

}  // namespace
}  // namespace zv

#include "engine/FracColoring.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "compiler/CompExecutable.h"
#include "foundation/bigfloat/HugeMath.h"

namespace zv {
namespace {

TX86Operand Field(int32_t offset) { return MakeBaseOperand(r15, offset); }

// Runs the routine in the context's outside FINAL slot the way the formula loop calls a callable part,
// then stores the x87 control word it left into the context's #y field.
class TPartRunner {
public:
  explicit TPartRunner(uint8_t floatType, int32_t digits = 30) {
    FConfiguration.SetFloatType(floatType);
    FConfiguration.SetPrecision(digits);
    Context = CreateRunTimeContext(FConfiguration);
    if (floatType == ftArbitrary) {
      for (auto* number : {&Index, &Re, &Im}) *number = std::make_unique<THugeFloatMath>(digits);
      Context->Vars.Huge.Index = Index.get();
      Context->Vars.Huge.Pixel[0] = Re.get();
      Context->Vars.Huge.Pixel[1] = Im.get();
    }
    FCode = std::make_unique<TExecutableCodeAssembler>(FConfiguration);
    FCode->EmitEntry();
    TX86Assembler& a = FCode->Assembler();
    a.SubRegImm(w64, rSP, 8);
    a.CallMem(Field(ctx::OutsideFinal));
    a.AddRegImm(w64, rSP, 8);
    a.FnstcwMem(Field(ctx::PixelY));
    FCode->EmitExit();
  }
  ~TPartRunner() { FreeRunTimeContext(Context); }

  void Run(const void* routine) {
    Context->Common.OutsideFinal = const_cast<void*>(routine);
    Context->Common.PixelY = 0;
    RunAssembledCode(*FCode, Context);
  }
  long double IndexValue() const {
    switch (FConfiguration.FloatType()) {
      case ftDouble:
        return Context->Vars.Double.Index;
      case ftExtended:
        return Context->Vars.Extended.Index;
      default:
        return Index->GetExtended();
    }
  }
  void SetLocation(const char* re, const char* im) {
    switch (FConfiguration.FloatType()) {
      case ftDouble:
        Context->Vars.Double.Pixel[0] = static_cast<double>(std::stold(re));
        Context->Vars.Double.Pixel[1] = static_cast<double>(std::stold(im));
        break;
      case ftExtended:
        Context->Vars.Extended.Pixel[0] = std::stold(re);
        Context->Vars.Extended.Pixel[1] = std::stold(im);
        break;
      default:
        Re->Parse(re);
        Im->Parse(im);
        break;
    }
  }
  int32_t ControlWordLeft() const { return Context->Common.PixelY & 0xFFFF; }

  TRunTimeContext* Context = nullptr;
  std::unique_ptr<THugeFloatMath> Index, Re, Im;

private:
  TFloatConfiguration FConfiguration;
  std::unique_ptr<TExecutableCodeAssembler> FCode;
};

const char* FloatTypeName(uint8_t floatType) {
  return floatType == ftDouble ? "Double" : floatType == ftExtended ? "Extended" : "Arbitrary";
}

class ColoringIndex : public testing::TestWithParam<uint8_t> {};

TEST_P(ColoringIndex, TwoHundredFiftyIterationsGiveTwoAndAHalf) {
  TPartRunner runner(GetParam());
  runner.Context->Common.NumIter = 250;
  runner.Run(BuiltInIndexRoutine(ikIterations, GetParam()));
  // 0.01 is a single: 250 x 0.01f is 2.4999999441..., exact in every float type.
  EXPECT_NEAR(static_cast<double>(runner.IndexValue()), 2.5, 1e-7);
  if (GetParam() != ftArbitrary) {
    EXPECT_EQ(runner.IndexValue(), 250 * static_cast<long double>(0.01f));
  }
  EXPECT_EQ(runner.ControlWordLeft(), 0x137F);
}

struct TCheckerCase {
  const char* Re;
  const char* Im;
  double Index;
};

TEST_P(ColoringIndex, CheckerboardIsTheParityOfQuarterCells) {
  const TCheckerCase cases[] = {
      {"0.1", "0.3", 0.5},    // floor(0.4) + floor(1.2) = 1
      {"0.1", "0.1", 0},      // 0 + 0
      {"-0.1", "0.1", 0.5},   // -1 + 0
      {"-0.3", "-0.3", 0},    // -2 + -2
      {"0.25", "0", 0.5},     // exactly on a cell edge: floor(1) = 1
      {"-0.25", "0", 0.5},    // floor(-1) = -1
      {"1e6", "0.3", 0.5},    // 4000000 + 1
  };
  TPartRunner runner(GetParam());
  for (const TCheckerCase& c : cases) {
    runner.SetLocation(c.Re, c.Im);
    runner.Run(BuiltInIndexRoutine(ikCheckerboard, GetParam()));
    EXPECT_EQ(static_cast<double>(runner.IndexValue()), c.Index) << c.Re << " + " << c.Im << "i";
    EXPECT_EQ(runner.ControlWordLeft(), 0x137F) << "rounding down ends with the routine";
  }
}

TEST_P(ColoringIndex, RampIsTheColumnOverTheWidth) {
  TPartRunner runner(GetParam());
  runner.Context->Common.PixelX = 200;
  runner.Context->Common.ImageWidth = 800;
  runner.Run(BuiltInIndexRoutine(ikRamp, GetParam()));
  EXPECT_EQ(static_cast<double>(runner.IndexValue()), 0.25);
  runner.Context->Common.PixelX = 1;
  runner.Context->Common.ImageWidth = 3;
  runner.Run(BuiltInIndexRoutine(ikRamp, GetParam()));
  EXPECT_NEAR(static_cast<double>(runner.IndexValue()), 1.0 / 3, 1e-15);
}

INSTANTIATE_TEST_SUITE_P(FloatTypes, ColoringIndex, testing::Values(ftDouble, ftExtended, ftArbitrary),
                         [](const testing::TestParamInfo<uint8_t>& info) {
                           return std::string(FloatTypeName(info.param));
                         });

TEST(ColoringRoutines, TheEmptyRoutineOnlyReturns) {
  TPartRunner runner(ftDouble);
  runner.Context->Vars.Double.Index = 7;
  runner.Run(EmptyRoutine());
  EXPECT_EQ(runner.Context->Vars.Double.Index, 7);
  EXPECT_EQ(runner.ControlWordLeft(), 0x137F);
}

TEST(ColoringRoutines, ALoopCallIsItsFrameAndItsCode) {
  // PUSH R14; SUB RSP,8; MOV R14,[R15+disp32]; MOV RBP,R14 and ADD RSP,8; POP R14; MOV RBP,R14.
  for (const int32_t offset : {ctx::InsideData, ctx::OutsideData}) {
    EXPECT_EQ(LoopFrameSize(offset), 25) << offset;
    EXPECT_EQ(LoopCallSize(offset, false, 100), 0);
    EXPECT_EQ(LoopCallSize(offset, true, 100), 125);
  }
}

}  // namespace
}  // namespace zv

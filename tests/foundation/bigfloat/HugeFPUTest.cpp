/*
 * Drives the register stack of THugeProcessor, whose values are pushed onto and popped from ST(0)
 * as on an x87 unit. Fixed cases pin down the top index, operand order, null pointers and register
 * moves. A table then runs stack routines beside the same operations on plain THugeFloatMath
 * values and demands equal results. The remaining tests compare the allocation counter around a
 * warmed-up run and, in debug builds, expect the bounds assertions to end the process.
 */
#include "foundation/bigfloat/HugeFPU.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

namespace zv {
namespace {

THugeFloatMath Number(int32_t digits, const char* text) {
  THugeFloatMath value(digits);
  value.Parse(text);
  return value;
}

TEST(HugeFPUTest, StackEdgeCases) {
  THugeProcessor p(30);
  p.ClearStack();
  // Top() counts down from 8, the empty stack: two pushes bring it to 6 and the popping
  // subtraction back to 7.
  EXPECT_EQ(p.Top(), 8);
  p.PushInteger(2);
  p.PushInteger(3);
  // Computes ST(0) - ST(1) = 3 - 2 = 1 into ST(1), which becomes ST(0) after the pop. The plain
  // order would give -1.
  p.ReverseSubtractToRegisterPop(1);
  EXPECT_EQ(p.Top(), 7);
  EXPECT_EQ(p.TopToText(), "1");

  p.ClearStack();
  p.PushInteger(-1);  // x
  p.PushInteger(1);   // y
  // y is ST(0) and x is ST(1), so x must be pushed first. atan2(1, -1) is 3 pi / 4; swapped
  // operands would give -pi / 4.
  p.ArcTan2Pop();
  EXPECT_EQ(p.Top(), 7);
  EXPECT_EQ(p.TopToText(), "2.35619449019234492884698253746");

  p.ClearStack();
  THugeFloatMath twoTo31(30);
  // The magnitude of INT32_MIN is 2^31, one more than an int32_t can hold, which makes it the
  // smallest positive integer out of range.
  twoTo31.SetInteger(INT32_MIN);
  twoTo31.Abs();
  p.PushValue(&twoTo31);
  uint64_t rounded = p.RoundTopToInt();
  // Out of range, the low half saturates at 2^31 - 1 and the high half becomes 1. The low half
  // alone cannot be told from a genuine 2147483647.
  EXPECT_EQ(static_cast<uint32_t>(rounded), 0x7FFFFFFFu);
  EXPECT_EQ(rounded >> 32, 1u);
  THugeFloatMath minusPoint9 = Number(30, "-0.9");
  p.PushValue(&minusPoint9);
  // Truncation goes towards zero and leaves the high half 0; rounding would give -1 here.
  EXPECT_EQ(p.TruncTopToInt(), 0u);

  p.ClearStack();
  // A null source still takes a slot, which reads as zero, and a null target below still pops.
  // Hence one slot remains in use and Top() is 7.
  p.PushValue(nullptr);
  EXPECT_EQ(p.TestTop(), 0);
  p.PushInteger(5);
  p.PopToValue(nullptr);
  EXPECT_EQ(p.Top(), 7);
  THugeFloatMath out(30);
  p.PushInteger(9);
  // StoreTop copies without popping, so Top() stays at 6.
  p.StoreTop(&out);
  EXPECT_EQ(p.Top(), 6);
  EXPECT_EQ(out.CompareInteger(9), 0);
}

TEST(HugeFPUTest, MovesExchangesAndRotations) {
  THugeProcessor p(20);
  p.ClearStack();
  for (int32_t i = 1; i <= 8; ++i) p.PushInteger(i);  // ST(0) = 8 ... ST(7) = 1
  // ST(3) holds 8 - 3 = 5, so ST(0) and ST(3) trade 8 and 5.
  p.Exchange(3);
  EXPECT_EQ(p.Register(0).CompareInteger(5), 0);
  EXPECT_EQ(p.Register(3).CompareInteger(8), 0);
  // The index counts before the pop: 5 overwrites the 6 in ST(2), which is ST(1) afterwards.
  p.PopToRegister(2);  // ST(2) := 5, pop
  EXPECT_EQ(p.Register(1).CompareInteger(5), 0);
  // After the pop seven values are left, so the 1 sits in ST(6) and its copy fills the eighth
  // slot.
  p.PushRegister(6);  // the 1 at the bottom
  EXPECT_EQ(p.Register(0).CompareInteger(1), 0);
  p.RotateRegisters(1);   // slots move towards the top: ST(0) now holds what ST(1) held
  EXPECT_EQ(p.Register(0).CompareInteger(7), 0);
  p.RotateRegisters(-1);
  EXPECT_EQ(p.Register(0).CompareInteger(1), 0);
  // Eight steps are a full turn of the eight slots and change nothing.
  p.RotateRegisters(8);
  EXPECT_EQ(p.Register(0).CompareInteger(1), 0);
}

// Each stack routine against the same operation done directly on plain numbers.
TEST(HugeFPUTest, RoutinesMatchTheDirectOperations) {
  // The fixed seed repeats the same factors and signs on every run.
  std::mt19937 generator(7);
  for (int32_t digits : {20, 300}) {
    THugeProcessor p(digits);
    for (int round = 0; round < 4; ++round) {
      THugeFloatMath a(digits), b(digits);
      a.SetRandom();
      b.SetRandom();
      a.MulInteger(1 + generator() % 5);
      b.MulInteger(1 + generator() % 7);
      if (generator() & 1) b.Negate();
      // The popping routines leave their result in the old ST(1), so their direct forms compute in
      // y and then copy it to x, where the comparison looks.
      struct Binary {
        const char* name;
        std::function<void(THugeProcessor&)> onStack;  // ST(0) = a, ST(1) = b
        std::function<void(THugeFloatMath&, THugeFloatMath&)> direct;  // result in the first
      } binaries[] = {
          {"AddRegister", [](THugeProcessor& q) { q.AddRegister(1); }, [](auto& x, auto& y) { x.Add(y); }},
          {"ReverseSubtractRegister", [](THugeProcessor& q) { q.ReverseSubtractRegister(1); },
           [](auto& x, auto& y) { x.ReverseSubtract(y); }},
          {"MultiplyRegister", [](THugeProcessor& q) { q.MultiplyRegister(1); }, [](auto& x, auto& y) { x.Multiply(y); }},
          {"DivideRegister", [](THugeProcessor& q) { q.DivideRegister(1); }, [](auto& x, auto& y) { x.Divide(y); }},
          {"SubtractToRegisterPop", [](THugeProcessor& q) { q.SubtractToRegisterPop(1); },
           [](auto& x, auto& y) { y.Subtract(x); x.Assign(y); }},
          {"DivideToRegisterPop", [](THugeProcessor& q) { q.DivideToRegisterPop(1); },
           [](auto& x, auto& y) { y.Divide(x); x.Assign(y); }},
          {"ReverseDivideToRegisterPop", [](THugeProcessor& q) { q.ReverseDivideToRegisterPop(1); },
           [](auto& x, auto& y) { y.ReverseDivide(x); x.Assign(y); }},
          {"ArcTan2Pop", [](THugeProcessor& q) { q.ArcTan2Pop(); }, [](auto& x, auto& y) { x.ArcTan2(y); }},
          {"SqrtTop", [](THugeProcessor& q) { q.SqrtTop(); }, [](auto& x, auto&) { x.Sqrt(); }},
          {"SinTop", [](THugeProcessor& q) { q.SinTop(); }, [](auto& x, auto&) { x.Sin(); }},
          {"CosTop", [](THugeProcessor& q) { q.CosTop(); }, [](auto& x, auto&) { x.Cos(); }},
          {"ArcTanTop", [](THugeProcessor& q) { q.ArcTanTop(); }, [](auto& x, auto&) { x.ArcTan(); }},
          {"ArcSinTop", [](THugeProcessor& q) { q.ArcSinTop(); }, [](auto& x, auto&) { x.ArcSin(); }},
          {"ArcCosTop", [](THugeProcessor& q) { q.ArcCosTop(); }, [](auto& x, auto&) { x.ArcCos(); }},
          {"LnTop", [](THugeProcessor& q) { q.LnTop(); }, [](auto& x, auto&) { x.Ln(); }},
          {"ExpTop", [](THugeProcessor& q) { q.ExpTop(); }, [](auto& x, auto&) { x.Exp(); }},
          {"SquareTop", [](THugeProcessor& q) { q.SquareTop(); }, [](auto& x, auto&) { x.Square(); }},
          {"ReciprocalTop", [](THugeProcessor& q) { q.ReciprocalTop(); }, [](auto& x, auto&) { x.Reciprocal(); }},
          {"HalveTop", [](THugeProcessor& q) { q.HalveTop(); }, [](auto& x, auto&) { x.Halve(); }},
      };
      for (const Binary& op : binaries) {
        if (digits > 100 && (std::string(op.name) == "ArcSinTop" || std::string(op.name) == "ArcCosTop")) continue;
        THugeFloatMath x(a), y(b);
        // Arcsine and arccosine are defined on [-1, 1]. Dividing by eight turns the factor of up
        // to 5 applied to a into at most 5/8; the stack operand below needs the same division.
        if (std::string(op.name) == "ArcSinTop" || std::string(op.name) == "ArcCosTop") x.DivInteger(8);
        op.direct(x, y);
        p.ClearStack();
        THugeFloatMath sa(a), sb(b);
        if (std::string(op.name) == "ArcSinTop" || std::string(op.name) == "ArcCosTop") sa.DivInteger(8);
        // b goes first so that a ends up in ST(0), as the table expects.
        p.PushValue(&sb);
        p.PushValue(&sa);
        op.onStack(p);
        EXPECT_TRUE(p.Register(0).Equals(x))
            << op.name << " at " << digits << ": " << p.TopToText() << " vs " << x.ToString();
        // A routine must hand back the temporaries it borrowed, or later calls would find fewer of
        // them.
        EXPECT_EQ(p.TemporariesInUse(), 0) << op.name;
      }
    }
  }
}

TEST(HugeFPUTest, RoutinesRunWithoutAllocating) {
  THugeProcessor p(100);
  THugeFloatMath a(100), b(100);
  a.Parse("0.6180339887498948482045868343656381177203091798057628621354486227");
  b.Parse("-1.41421356237309504880168872420969807856967187537694807317667973799");
  auto work = [&] {
    p.ClearStack();
    p.PushValue(&b);
    p.PushValue(&a);
    p.AddRegister(1);
    p.MultiplyRegister(1);
    p.DivideRegister(1);
    // The top is (a + b) * b / b, about -0.796, here. Squaring first keeps the square root
    // defined, just as the exponential keeps the logarithm's argument positive.
    p.SquareTop();
    p.SqrtTop();
    p.SinTop();
    p.CosTop();
    p.ArcTanTop();
    p.ExpTop();
    p.LnTop();
    p.PushValue(&a);
    p.ArcSinTop();
    p.ArcTan2Pop();
    p.Pop();
  };
  work();  // constants requested at reduced working sizes come from the thread's cache afterwards
  int64_t before = THugeFloatBase::AllocationCount();
  work();
  EXPECT_EQ(THugeFloatBase::AllocationCount(), before);
}

#ifndef NDEBUG
TEST(HugeFPUDeathTest, DebugBuildsAssertTheStackBounds) {
  // The threadsafe style runs the test binary again for the child process instead of continuing
  // from a bare fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        THugeProcessor p(20);
        p.ClearStack();
        p.Pop();
      },
      "empty stack");
  // Eight pushes fill the stack; the ninth must trip the assertion.
  EXPECT_DEATH(
      {
        THugeProcessor p(20);
        p.ClearStack();
        for (int i = 0; i < 9; ++i) p.PushZero();
      },
      "full stack");
}
#endif

}  // namespace
}  // namespace zv

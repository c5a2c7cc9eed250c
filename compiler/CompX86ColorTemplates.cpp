#include "compiler/CompX86ColorTemplates.h"

#include "compiler/CompRoutineShims.h"
#include "compiler/CompRunTimeContext.h"
#include "compiler/CompX86Classes.h"

namespace zv {

namespace {

using B = TTemplateBuilder;

constexpr int32_t SingleOneBits = 0x3F800000;
constexpr int32_t SingleHalfBits = 0x3F000000;

TX86Operand C1(int32_t channel) { return B::Stack(4 * channel); }
TX86Operand C2(int32_t channel) { return B::Stack(ColorSize + 4 * channel); }
TX86Operand One() { return B::Context(ctx::SingleOne); }
TX86Operand Half() { return B::Context(ctx::SingleHalf); }

void DropColor(TX86Assembler& a) { a.AddRegImm(w64, rSP, ColorSize); }

// C2 := C1 (1 - t) + C2 t over the channels, with t in ST(0), which stays.
void BlendChannels(TX86Assembler& a, int32_t channels) {
  a.Fld1();
  a.FsubReg(1);  // [1 - t, t]
  for (int32_t c = 0; c < channels; ++c) {
    a.FldMem32(C1(c));
    a.FmulReg(1);
    a.FldMem32(C2(c));
    a.FmulReg(3);
    a.FaddpReg(1);
    a.FstpMem32(C2(c));
  }
  a.FstpReg(0);
}

// Red, green and blue: [] -> [1 - channel] of the colour operand.
void LoadComplement(TX86Assembler& a, const TX86Operand& channel) {
  a.FldMem32(channel);
  a.FsubrMem32(One());
}

// The overlay family: 2 C1 C2 where the deciding channel is not above 0.5 (its bits, as a signed
// integer, are not above those of 0.5, so negative values count as not above), else
// 1 - (1 - C1) (k - C2) with k = 1 scaled by 2, or k = 1.5 for soft light.
enum TLightMode { lmOverlay, lmHardLight, lmSoftLight };

void LightChannels(TX86Assembler& a, TLightMode mode) {
  for (int32_t c = 0; c < 3; ++c) {
    const TX86Label above = a.NewLabel(), store = a.NewLabel();
    a.MovRegMem(w32, r8, mode == lmOverlay ? C1(c) : C2(c));
    a.CmpRegImm(w32, r8, SingleHalfBits);
    a.Jcc(ccGreater, above);
    if (mode == lmSoftLight) {
      a.FldMem32(C2(c));
      a.FaddMem32(Half());
      a.FmulMem32(C1(c));  // (C2 + 0.5) C1
    } else {
      a.FldMem32(C1(c));
      a.FmulMem32(C2(c));
      a.FaddReg(0);        // 2 C1 C2
    }
    a.Jmp(store);
    a.Bind(above);
    LoadComplement(a, C1(c));
    LoadComplement(a, C2(c));
    if (mode == lmSoftLight) a.FaddMem32(Half());  // 1.5 - C2
    a.FmulpReg(1);
    if (mode != lmSoftLight) a.FaddReg(0);
    a.FsubrMem32(One());
    a.Bind(store);
    a.FstpMem32(C2(c));
  }
}

// Darken and lighten: C1 is compared with C2 (FCOM and the status word) and copied over it where it wins.
void SelectChannels(TX86Assembler& a, bool darken) {
  for (int32_t c = 0; c < 3; ++c) {
    const TX86Label keep = a.NewLabel();
    a.FldMem32(C1(c));
    a.FcompMem32(C2(c));
    a.FnstswAx();
    if (darken) {
      // C0: below, or unordered.
      a.TestRegImm(w32, rAX, 0x0100);
      a.Jcc(ccEqual, keep);
    } else {
      // C3, C2 and C0 clear: above.
      a.TestRegImm(w32, rAX, 0x4500);
      a.Jcc(ccNotEqual, keep);
    }
    a.MovRegMem(w32, r8, C1(c));
    a.MovMemReg(w32, C2(c), r8);
    a.Bind(keep);
  }
}

// The result's bits: the stored single as an integer, compared with a limit and replaced where above.
void LimitChannels(TX86Assembler& a, bool addition) {
  for (int32_t c = 0; c < 3; ++c) {
    a.FldMem32(C1(c));
    if (addition) a.FaddMem32(C2(c));
    else a.FsubMem32(C2(c));
    a.FstpMem32(C2(c));
    a.MovRegMem(w32, r8, C2(c));
    if (addition) {
      // Above 1.0; negative patterns are negative integers and stay.
      a.MovRegImm(w32, r9, SingleOneBits);
      a.CmpRegReg(w32, r8, r9);
      a.CmovRegReg(w32, r8, r9, ccGreater);
    } else {
      // Negative, but not -0.0: unsigned above 0x80000000.
      a.XorRegReg(w32, r9, r9);
      a.CmpRegImm(w32, r8, static_cast<int32_t>(0x80000000u));
      a.CmovRegReg(w32, r8, r9, ccAbove);
    }
    a.MovMemReg(w32, C2(c), r8);
  }
}

// The HSL routines call C++ with the addresses of their slots: 16 bytes below the colour.
void HslQuery(B& b, const void* shim, int32_t resultSlot) {
  TX86Assembler& a = b.A;
  a.SubRegImm(w64, rSP, 16);
  a.LeaRegMem(w64, rDI, B::Stack(16));
  a.MovRegReg(w64, rSI, rSP);
  a.LeaRegMem(w64, rDX, B::Stack(4));
  b.OutCall(shim);
  a.FldMem32(B::Stack(resultSlot));
  a.AddRegImm(w64, rSP, 16 + ColorSize);
}

}  // namespace

void BuildColorTemplates(TTemplateBuilder& b) {
  TX86Assembler& a = b.A;
  b.Begin(rtPushColorBlack, 0);
  a.SubRegImm(w64, rSP, ColorSize);
  a.MovMemImm(w64, B::Stack(0), 0);
  a.MovMemImm(w32, B::Stack(8), 0);
  a.MovMemImm(w32, B::Stack(12), SingleOneBits);
  b.End();

  for (const int32_t id : {rtColorAdd, rtColorSubtract}) {
    b.Begin(id, 1);
    for (int32_t c = 0; c < 4; ++c) {
      a.FldMem32(C1(c));
      if (id == rtColorAdd) a.FaddMem32(C2(c));
      else a.FsubMem32(C2(c));
      a.FstpMem32(C2(c));
    }
    DropColor(a);
    b.End();
  }

  // The colour stays where it is; X is popped.
  for (const int32_t id : {rtColorTimesFloat, rtColorDivFloat}) {
    b.Begin(id, 1);
    if (id == rtColorDivFloat) a.FdivrMem32(One());
    for (int32_t c = 0; c < 4; ++c) {
      a.FldMem32(C1(c));
      a.FmulReg(1);
      a.FstpMem32(C1(c));
    }
    a.FstpReg(0);
    b.End();
  }

  // Arguments from ST(0) on: red or hue, green or saturation, blue or lightness, alpha.
  for (const int32_t id : {rtRgb, rtRgba}) {
    b.Begin(id, 0);
    a.SubRegImm(w64, rSP, ColorSize);
    for (int32_t c = 0; c < 3; ++c) a.FstpMem32(C1(c));
    if (id == rtRgba) a.FstpMem32(C1(3));
    else a.MovMemImm(w32, C1(3), SingleOneBits);
    b.End();
  }
  for (const int32_t id : {rtHsl, rtHsla}) {
    b.Begin(id, 0);
    a.SubRegImm(w64, rSP, 16 + ColorSize);
    for (int32_t c = 0; c < 3; ++c) a.FstpMem32(B::Stack(4 * c));
    if (id == rtHsla) a.FstpMem32(B::Stack(16 + 12));
    else a.MovMemImm(w32, B::Stack(16 + 12), SingleOneBits);
    a.MovRegReg(w64, rDI, rSP);
    a.LeaRegMem(w64, rSI, B::Stack(16));
    b.OutCall(RoutineAddress(&zv_rtHslToRgb));
    a.AddRegImm(w64, rSP, 16);
    b.End();
  }

  const struct {
    int32_t Id;
    int32_t Channel;
  } channels[] = {{rtColorRed, 0}, {rtColorGreen, 1}, {rtColorBlue, 2}, {rtColorAlpha, 3}};
  for (const auto& channel : channels) {
    b.Begin(channel.Id, 0);
    a.FldMem32(C1(channel.Channel));
    DropColor(a);
    b.End();
  }

  b.Begin(rtColorHue, 0);
  HslQuery(b, RoutineAddress(&zv_rtRgbToHue), 0);
  b.End();
  b.Begin(rtColorSat, 0);
  HslQuery(b, RoutineAddress(&zv_rtRgbToSatLight), 0);
  b.End();
  b.Begin(rtColorLum, 0);
  HslQuery(b, RoutineAddress(&zv_rtRgbToSatLight), 4);
  b.End();

  // The index as a single in XMM0, the mapper and the address of the colour to fill in RDI and RSI.
  const struct {
    int32_t Id;
    int32_t Mapper;
  } gradients[] = {{rtGradientInside, ctx::InsideMapper}, {rtGradientOutside, ctx::OutsideMapper}};
  for (const auto& gradient : gradients) {
    b.Begin(gradient.Id, 0);
    a.SubRegImm(w64, rSP, ColorSize);
    a.FstpMem32(B::Stack(0));
    a.MovssRegMem(xmm0, B::Stack(0));
    a.MovRegMem(w64, rDI, B::Context(gradient.Mapper));
    a.MovRegReg(w64, rSI, rSP);
    b.OutCall(RoutineAddress(&zv_rtGradientColor));
    b.End();
  }

  b.Begin(rtColorBlend, 3);
  BlendChannels(a, 4);
  a.FstpReg(0);
  DropColor(a);
  b.End();

  // Alpha composition of C2 over C1 with opacity X: a = X alpha2; alpha = alpha1 + a - alpha1 a, stored as
  // the result's alpha; e = a / alpha (0 where the stored alpha is 0) blends red, green and blue.
  b.Begin(rtColorCompose, 3);
  {
    const TX86Label transparent = a.NewLabel(), blend = a.NewLabel();
    a.FmulMem32(C2(3));  // [a]
    a.FldMem32(C1(3));   // [alpha1, a]
    a.FldReg(0);
    a.FaddReg(2);        // [alpha1 + a, alpha1, a]
    a.FxchReg(1);
    a.FmulReg(2);
    a.FsubpReg(1);       // [alpha, a]
    a.FstpMem32(C2(3));
    a.MovRegMem(w32, r8, C2(3));
    a.AddRegReg(w32, r8, r8);
    a.Jcc(ccEqual, transparent);
    a.FdivMem32(C2(3));  // [e]
    a.Jmp(blend);
    a.Bind(transparent);
    a.FstpReg(0);
    a.Fldz();
    a.Bind(blend);
    BlendChannels(a, 3);
    a.FstpReg(0);
    DropColor(a);
  }
  b.End();

  // The merge modes work on red, green and blue and keep C2's alpha.
  b.Begin(rtMergeNormal, 0);
  DropColor(a);
  b.End();

  b.Begin(rtMergeMultiply, 1);
  for (int32_t c = 0; c < 3; ++c) {
    a.FldMem32(C1(c));
    a.FmulMem32(C2(c));
    a.FstpMem32(C2(c));
  }
  DropColor(a);
  b.End();

  b.Begin(rtMergeScreen, 2);
  for (int32_t c = 0; c < 3; ++c) {
    LoadComplement(a, C1(c));
    LoadComplement(a, C2(c));
    a.FmulpReg(1);
    a.FsubrMem32(One());
    a.FstpMem32(C2(c));
  }
  DropColor(a);
  b.End();

  const struct {
    int32_t Id;
    TLightMode Mode;
  } lights[] = {{rtMergeOverlay, lmOverlay}, {rtMergeSoftLight, lmSoftLight}, {rtMergeHardLight, lmHardLight}};
  for (const auto& light : lights) {
    b.Begin(light.Id, 2);
    LightChannels(a, light.Mode);
    DropColor(a);
    b.End();
  }

  for (const int32_t id : {rtMergeDarken, rtMergeLighten}) {
    b.Begin(id, 1);
    SelectChannels(a, id == rtMergeDarken);
    DropColor(a);
    b.End();
  }

  b.Begin(rtMergeDifference, 1);
  for (int32_t c = 0; c < 3; ++c) {
    a.FldMem32(C1(c));
    a.FsubMem32(C2(c));
    a.Fabs();
    a.FstpMem32(C2(c));
  }
  DropColor(a);
  b.End();

  const struct {
    int32_t Id;
    const void* Shim;
  } hslMerges[] = {{rtMergeHue, RoutineAddress(&zv_rtMergeHue)},
                   {rtMergeSaturation, RoutineAddress(&zv_rtMergeSaturation)},
                   {rtMergeColor, RoutineAddress(&zv_rtMergeColor)},
                   {rtMergeLuminance, RoutineAddress(&zv_rtMergeLuminance)},
                   {rtMergeHslAddition, RoutineAddress(&zv_rtMergeHslAddition)}};
  for (const auto& merge : hslMerges) {
    b.Begin(merge.Id, 0);
    a.MovRegReg(w64, rDI, rSP);
    a.LeaRegMem(w64, rSI, B::Stack(ColorSize));
    b.OutCall(merge.Shim);
    DropColor(a);
    b.End();
  }

  for (const int32_t id : {rtMergeAddition, rtMergeSubtraction}) {
    b.Begin(id, 1);
    LimitChannels(a, id == rtMergeAddition);
    DropColor(a);
    b.End();
  }

  // One channel of C2 stays, the other two come from C1.
  const struct {
    int32_t Id;
    int32_t Kept;
  } channelMerges[] = {{rtMergeRed, 0}, {rtMergeGreen, 1}, {rtMergeBlue, 2}};
  for (const auto& merge : channelMerges) {
    b.Begin(merge.Id, 0);
    for (int32_t c = 0; c < 3; ++c) {
      if (c == merge.Kept) continue;
      a.MovRegMem(w32, r8, C1(c));
      a.MovMemReg(w32, C2(c), r8);
    }
    DropColor(a);
    b.End();
  }
}

}  // namespace zv

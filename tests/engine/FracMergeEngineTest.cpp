/*
 * Builds small layer trees, merges one row of them and compares the pixels with arithmetic worked
 * out in the test itself. The layer added first lies on top, so the last call in a test usually
 * supplies the backdrop. The colour rows are shared constants, while each fixture test gets its
 * own document and engine. The parameterised part at the end has no such arithmetic: it merges the
 * same trees with the 8-bit and the float engine and lets the two results check each other.
 */
#include "engine/FracMergeEngine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/engine/MergeTestSupport.h"

namespace zv {
namespace {

using test::AddGroup;
using test::AddLayer;
using test::AlphaOf;
using test::Argb;
using test::BlueOf;
using test::GreenOf;
using test::Product;
using test::RedOf;
using test::TLayerOptions;
using test::TRowMergeEngine;
using test::TTestDocument;

// A row of colours with white, black and greys among them.
const std::vector<TPackedColor> Opaque = {Argb(255, 255, 255, 255), Argb(255, 0, 0, 0), Argb(255, 128, 128, 128),
                                          Argb(255, 200, 30, 90), Argb(255, 10, 250, 128), Argb(255, 77, 66, 55)};
// Pixel by pixel the partner of Opaque: white meets black in the first column and black meets
// white in the second, so a swapped top and backdrop shows up at once.
const std::vector<TPackedColor> Other = {Argb(255, 0, 0, 0), Argb(255, 255, 255, 255), Argb(255, 60, 200, 10),
                                         Argb(255, 128, 128, 128), Argb(255, 1, 2, 254), Argb(255, 99, 180, 200)};
// The alphas run from 0 through 1, 128, 200 and 254 to 255, which covers both ends and their
// neighbours. The first pixel has a colour although its alpha is 0, so a test can tell whether
// hidden colour is kept or dropped.
const std::vector<TPackedColor> Clear = {Argb(0, 255, 255, 255), Argb(1, 0, 0, 0), Argb(128, 128, 128, 128),
                                         Argb(200, 200, 30, 90), Argb(254, 10, 250, 128), Argb(255, 77, 66, 55)};
// Must equal the length of the three rows above, because tests index them up to Width and compare
// whole vectors.
constexpr int32_t Width = 6;

// Per channel f (top, below) of two rows, alpha from the third argument.
std::vector<TPackedColor> Combine(const std::vector<TPackedColor>& top, const std::vector<TPackedColor>& below,
                                  uint32_t alpha, const std::function<uint32_t(uint32_t, uint32_t)>& f) {
  // The loop runs over top and uses the same index in below, so below must be at least as long.
  // The alphas of both rows are ignored; the result takes the one passed in.
  std::vector<TPackedColor> out;
  for (size_t i = 0; i < top.size(); ++i)
    out.push_back(Argb(alpha, f(RedOf(top[i]), RedOf(below[i])), f(GreenOf(top[i]), GreenOf(below[i])),
                       f(BlueOf(top[i]), BlueOf(below[i]))));
  return out;
}

std::vector<TPackedColor> WithAlpha(std::vector<TPackedColor> row, uint32_t alpha) {
  // The shift binds tighter than the bar, so this clears the top byte and then puts alpha there.
  // The row is taken by value, which leaves the shared constants unchanged.
  for (TPackedColor& c : row) c = (c & 0xFFFFFF) | alpha << 24;
  return row;
}

class MergeEngine : public ::testing::Test {
protected:
  TTestDocument Document;
  TRowMergeEngine Engine;
};

TEST_F(MergeEngine, AnEmptyListGivesTransparentBlack) {
  EXPECT_EQ(std::vector<TPackedColor>(Width, 0), Engine.Row(Document.Layers, Width));
}

TEST_F(MergeEngine, HiddenLayersAreLeftOut) {
  // Mode 2 multiplies, so merging this layer by mistake would turn the white first pixel below it
  // black.
  AddLayer(Document, Document.Layers, Other, {.Mode = 2, .Visible = false});
  AddLayer(Document, Document.Layers, Opaque);
  EXPECT_EQ(Opaque, Engine.Row(Document.Layers, Width));
}

TEST_F(MergeEngine, OneOpaqueLayerAtFullOpacityIsCopiedUnchanged) {
  AddLayer(Document, Document.Layers, Opaque);
  EXPECT_EQ(Opaque, Engine.Row(Document.Layers, Width));
}

TEST_F(MergeEngine, AnOpaqueLayerComesOutOpaqueWhateverItsPixelsSay) {
  // Transparent is not set here, so the alphas in the row must be ignored: the first pixel, white
  // with alpha 0, comes out as opaque white.
  AddLayer(Document, Document.Layers, Clear);
  EXPECT_EQ(WithAlpha(Clear, 255), Engine.Row(Document.Layers, Width));
}

TEST_F(MergeEngine, OpacityZeroLeavesTheLayerBelow) {
  for (int mode = 0; mode < 20; ++mode)
    for (bool transparent : {false, true}) {
      // A fresh document for each combination keeps layers from piling up, while the fixture's
      // engine is reused, so this also shows that nothing from one merge leaks into the next.
      TTestDocument document;
      AddLayer(document, document.Layers, transparent ? Clear : Other, {.Opacity = 0, .Mode = mode, .Transparent = transparent});
      AddLayer(document, document.Layers, Opaque);
      EXPECT_EQ(Opaque, Engine.Row(document.Layers, Width)) << "mode " << mode << " transparent " << transparent;
    }
}

TEST_F(MergeEngine, OpacityMixesAnOpaqueLayerWithTheOneBelow) {
  AddLayer(Document, Document.Layers, Other, {.Opacity = 37});
  AddLayer(Document, Document.Layers, Opaque);
  // Opacity is a percentage scaled to 0..255 with the fraction cut off: 9435 / 100 gives 94, which
  // leaves a weight of 161 for the layer below.
  const uint32_t v = 37 * 255 / 100;
  EXPECT_EQ(Combine(Other, Opaque, 255, [&](uint32_t s, uint32_t d) { return Product(255 - v, d) + Product(v, s); }),
            Engine.Row(Document.Layers, Width));
}

TEST_F(MergeEngine, MultiplyOverATransparentBackdropShowsTheLayersOwnColour) {
  AddLayer(Document, Document.Layers, Other, {.Mode = 2});
  // The backdrop keeps its colours under alpha 0. In the second pixel a white layer lies over
  // hidden black: multiplying would give black, but white is expected because a backdrop without
  // alpha has no say.
  AddLayer(Document, Document.Layers, WithAlpha(Opaque, 0), {.Transparent = true});
  EXPECT_EQ(Other, Engine.Row(Document.Layers, Width));
}

TEST_F(MergeEngine, MultiplyOverAnOpaqueBackdropMultiplies) {
  AddLayer(Document, Document.Layers, Other, {.Mode = 2});
  AddLayer(Document, Document.Layers, Opaque);
  EXPECT_EQ(Combine(Other, Opaque, 255, Product), Engine.Row(Document.Layers, Width));
}

TEST_F(MergeEngine, ATransparentLayerKeepsItsAlphaInAPlainMerge) {
  AddLayer(Document, Document.Layers, Clear, {.Transparent = true});
  // The whole pixel must survive, even the white under alpha 0 in the first column.
  EXPECT_EQ(Clear, Engine.Row(Document.Layers, Width));
}

TEST_F(MergeEngine, OverWhiteAndOverTheCheckerboard) {
  // The last argument is the number of image rows; 16 of them keep row 8, which is merged below,
  // inside the layer.
  AddLayer(Document, Document.Layers, Clear, {.Transparent = true}, 16);
  const auto over = [&](uint32_t background) {
    std::vector<TPackedColor> out;
    for (TPackedColor c : Clear) {
      // The background changes only the colours; the result keeps the layer's own alpha. An alpha
      // of 128 weighs the layer with 128 and the background with 127.
      const uint32_t a = AlphaOf(c);
      const auto blend = [&](uint32_t s) { return Product(255 - a, background) + Product(a, s); };
      out.push_back(Argb(a, blend(RedOf(c)), blend(GreenOf(c)), blend(BlueOf(c))));
    }
    return out;
  };
  EXPECT_EQ(over(255), Engine.Row(Document.Layers, Width, mtOverWhite));
  // Six pixels fit within one square of eight, so a single background value serves the whole row.
  EXPECT_EQ(over(255), Engine.Row(Document.Layers, Width, mtOverChecker)) << "row 0 begins with a white square";
  EXPECT_EQ(over(192), Engine.Row(Document.Layers, Width, mtOverChecker, 0, 8)) << "row 8 with a grey one";
}

TEST_F(MergeEngine, APassThroughGroupMergesItsChildrenOntoWhatLiesBelow) {
  // The reference is the same stack without a group. Both child layers blend with what is below
  // them, so merging them apart from Opaque would give other pixels.
  TTestDocument flat;
  AddLayer(flat, flat.Layers, Other, {.Opacity = 60, .Mode = 2});
  AddLayer(flat, flat.Layers, Clear, {.Mode = 3});
  AddLayer(flat, flat.Layers, Opaque);

  TLayerGroup& group = AddGroup(Document, Document.Layers, {.Mode = mmPassThrough});
  AddLayer(Document, group.GetItems(), Other, {.Opacity = 60, .Mode = 2});
  AddLayer(Document, group.GetItems(), Clear, {.Mode = 3});
  AddLayer(Document, Document.Layers, Opaque);
  EXPECT_EQ(Engine.Row(flat.Layers, Width), Engine.Row(Document.Layers, Width));
}

TEST_F(MergeEngine, AGroupOfItsOwnMergesItsChildrenBeforeTheGroupMeetsTheLayersBelow) {
  // Alone in its group, the multiplying layer has nothing to multiply with.
  TLayerGroup& group = AddGroup(Document, Document.Layers, {.Opacity = 50, .Mode = mmNormal});
  // The second pixel tells the two group kinds apart: white multiplied onto black would stay
  // black, but merged alone first it remains white and then mixes with black at the group's
  // opacity.
  AddLayer(Document, group.GetItems(), Other, {.Mode = 2});
  AddLayer(Document, Document.Layers, Opaque);
  // 12750 / 100 is cut to 127, so the layers below weigh 128.
  const uint32_t v = 50 * 255 / 100;
  EXPECT_EQ(Combine(Other, Opaque, 255, [&](uint32_t s, uint32_t d) { return Product(255 - v, d) + Product(v, s); }),
            Engine.Row(Document.Layers, Width));
}

TEST_F(MergeEngine, AMaskMultipliesTheAlphaOfTheLayerAboveIt) {
  AddLayer(Document, Document.Layers, Other);
  // The mask is added after the layer it masks and so lies under it. Only its alpha enters the
  // expected values, not its colours.
  AddLayer(Document, Document.Layers, Clear, {.Transparent = true, .Mask = mkMask});
  AddLayer(Document, Document.Layers, Opaque);
  std::vector<TPackedColor> expected;
  for (int i = 0; i < Width; ++i) {
    // Other is opaque at full opacity, so the mask's alpha alone is its weight: with 0 the first
    // pixel shows Opaque, with 255 the last one shows Other.
    const uint32_t m = AlphaOf(Clear[i]);
    const auto blend = [&](uint32_t s, uint32_t d) { return Product(255 - m, d) + Product(m, s); };
    expected.push_back(Argb(255, blend(RedOf(Other[i]), RedOf(Opaque[i])), blend(GreenOf(Other[i]), GreenOf(Opaque[i])),
                            blend(BlueOf(Other[i]), BlueOf(Opaque[i]))));
  }
  EXPECT_EQ(expected, Engine.Row(Document.Layers, Width));
}

TEST_F(MergeEngine, AMaskOnlyMaskShowsAloneAsGreyWhenAskedFor) {
  AddLayer(Document, Document.Layers, Other);
  AddLayer(Document, Document.Layers, Clear, {.Transparent = true, .Mask = mkMaskOnly});
  AddLayer(Document, Document.Layers, Opaque);
  std::vector<TPackedColor> grey;
  // Neither the layer above the mask nor the one below it contributes: alpha 200 becomes opaque
  // grey 200.
  for (TPackedColor c : Clear) grey.push_back(Argb(255, AlphaOf(c), AlphaOf(c), AlphaOf(c)));
  EXPECT_EQ(grey, Engine.Row(Document.Layers, Width, mtPlain, mfShowMaskOnly));
  // Without the flag it masks like any mask.
  TTestDocument masked;
  AddLayer(masked, masked.Layers, Other);
  AddLayer(masked, masked.Layers, Clear, {.Transparent = true, .Mask = mkMask});
  AddLayer(masked, masked.Layers, Opaque);
  EXPECT_EQ(Engine.Row(masked.Layers, Width), Engine.Row(Document.Layers, Width));
}

TEST_F(MergeEngine, LinesArePooledPerLevelOfNesting) {
  TLayerGroup& group = AddGroup(Document, Document.Layers, {.Mode = mmNormal});
  AddLayer(Document, group.GetItems(), Other);
  AddLayer(Document, Document.Layers, Opaque);
  Engine.Row(Document.Layers, Width);
  // Six lines serve two levels, the document's own list and the group inside it. Later merges of
  // the same tree must reuse them, whatever the merge type or row.
  EXPECT_EQ(6, Engine.GetBuffersAllocated());
  for (int i = 0; i < 10; ++i) Engine.Row(Document.Layers, Width, mtOverChecker, 0, i);
  EXPECT_EQ(6, Engine.GetBuffersAllocated());
  Engine.SetLineWidth(Width + 1);
  EXPECT_EQ(0, Engine.GetBuffersAllocated()) << "a new width frees the pool";
  EXPECT_EQ(Width + 1, Engine.GetLineWidth());
}

TEST_F(MergeEngine, AWiderMergeWidensTheLines) {
  // Starts with lines narrower than the merge. The engine has to raise its width from 2 to 6 by
  // itself, so callers need not set it beforehand.
  Engine.SetLineWidth(2);
  AddLayer(Document, Document.Layers, Opaque);
  EXPECT_EQ(Opaque, Engine.Row(Document.Layers, Width));
  EXPECT_EQ(Width, Engine.GetLineWidth());
}

TEST_F(MergeEngine, RowsBeyondALayersImageShowItsUncomputedColour) {
  AddLayer(Document, Document.Layers, Opaque, {}, 1);
  // No colour table: the not-calculated colour is transparent black, made opaque by the plain merge.
  EXPECT_EQ(std::vector<TPackedColor>(3, Argb(255, 0, 0, 0)), Engine.Row(Document.Layers, 3, mtPlain, 0, 5));
  // The last argument is the first column: output pixel i shows layer column 3 + i. Index 0 is
  // column 3 of the image, while index 5 is column 8, past its six columns.
  const std::vector<TPackedColor> shifted = Engine.Row(Document.Layers, Width, mtPlain, 0, 0, 3);
  EXPECT_EQ(Opaque[3], shifted[0]);
  EXPECT_EQ(Argb(255, 0, 0, 0), shifted[5]);
}

// ---- the float engine against the 8-bit one

// The float engine reads the same colours as floats.
struct TTree {
  // Becomes part of the test's name, so it must be unique in the suite and made of letters and
  // digits.
  std::string Name;
  std::function<void(TTestDocument&)> Build;
  // Goes to both engines alike; trees that leave it out merge with no flags.
  uint32_t Flags = 0;
};
// GoogleTest finds this by argument lookup; without it a failing case would be shown as raw bytes.
void PrintTo(const TTree& c, std::ostream* out) { *out << c.Name; }

class FloatMerge : public ::testing::TestWithParam<TTree> {};

TEST_P(FloatMerge, AgreesWithTheEightBitMergeWithinRounding) {
  TTestDocument document;
  GetParam().Build(document);
  TRowMergeEngine bytes;
  TRenderMergeEngine floats;
  for (int32_t type : {mtPlain, mtOverWhite, mtOverChecker}) {
    const std::vector<TPackedColor> expected = bytes.Row(document.Layers, Width, type, GetParam().Flags);
    // The arguments come in another order than in Row: flags before type, width after both. The
    // result is a pointer, not a copy, and is read before the next merge.
    const TFloatColor* actual = floats.MergeRow(document.Layers, 0, GetParam().Flags, type, Width, 0);
    for (int i = 0; i < Width; ++i) {
      const TPackedColor got = FloatColorToPacked(actual[i]);
      // All four bytes are compared, alpha included. The casts to int matter, since an unsigned
      // difference would wrap when the float result is the larger. A gap of 2 is allowed because
      // the 8-bit arithmetic rounds its products and the float one keeps fractions.
      for (int shift = 0; shift < 32; shift += 8)
        EXPECT_LE(std::abs(static_cast<int>(expected[i] >> shift & 0xFF) - static_cast<int>(got >> shift & 0xFF)), 2)
            << "type " << type << " pixel " << i << " byte " << shift / 8;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Trees, FloatMerge,
    ::testing::Values(
        TTree{"Empty", [](TTestDocument&) {}},
        TTree{"Mix", [](TTestDocument& d) {
                AddLayer(d, d.Layers, Other, {.Opacity = 37, .Mode = 5});
                AddLayer(d, d.Layers, Opaque);
              }},
        TTree{"TransparentStack", [](TTestDocument& d) {
                AddLayer(d, d.Layers, Clear, {.Opacity = 37, .Mode = 10, .Transparent = true});
                AddLayer(d, d.Layers, Other, {.Opacity = 70, .Mode = 3});
                // The lowest layer is partly transparent as well, so the blending above it never
                // starts from a fully opaque backdrop.
                AddLayer(d, d.Layers, Clear, {.Opacity = 50, .Transparent = true});
              }},
        TTree{"PassThroughGroup", [](TTestDocument& d) {
                // Adds a group opacity, which the pass-through test above leaves at its default.
                TLayerGroup& g = AddGroup(d, d.Layers, {.Opacity = 80, .Mode = mmPassThrough});
                AddLayer(d, g.GetItems(), Clear, {.Mode = 4, .Transparent = true});
                AddLayer(d, g.GetItems(), Other, {.Opacity = 37, .Mode = 16});
                AddLayer(d, d.Layers, Opaque);
              }},
        TTree{"MaskedLayer", [](TTestDocument& d) {
                AddLayer(d, d.Layers, Other, {.Mode = 9});
                AddLayer(d, d.Layers, Clear, {.Transparent = true, .Mask = mkMask});
                AddLayer(d, d.Layers, Opaque, {.Opacity = 37});
              }},
        TTree{"MaskOnly",
              [](TTestDocument& d) {
                // The only tree with a flag, so here both engines must show the mask itself
                // instead of applying it.
                AddLayer(d, d.Layers, Other, {.Opacity = 37});
                AddLayer(d, d.Layers, Clear, {.Transparent = true, .Mask = mkMaskOnly});
                AddLayer(d, d.Layers, Clear, {.Transparent = true});
              },
              mfShowMaskOnly}),
    [](const auto& info) { return info.param.Name; });

}  // namespace
}  // namespace zv

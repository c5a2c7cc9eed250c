#pragma once
// Layers with pixels for the merge and display tests: colour images filled from rows of packed
// colours, an 8-bit merge engine that reads them, and the product of two channel values as the
// merge formulas round it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/FracMergeEngine.h"
#include "tests/engine/LayerTestSupport.h"

namespace zv::test {

constexpr TPackedColor Argb(uint32_t alpha, uint32_t red, uint32_t green, uint32_t blue) {
  return alpha << 24 | red << 16 | green << 8 | blue;
}
constexpr uint32_t AlphaOf(TPackedColor c) { return c >> 24; }
constexpr uint32_t RedOf(TPackedColor c) { return c >> 16 & 0xFF; }
constexpr uint32_t GreenOf(TPackedColor c) { return c >> 8 & 0xFF; }
constexpr uint32_t BlueOf(TPackedColor c) { return c & 0xFF; }

// a x b / 255 rounded to the nearest integer.
constexpr uint32_t Product(uint32_t a, uint32_t b) { return (a * b + 127) / 255; }

// Every row of the image holds the given pixels (format 1).
inline void FillImage(TLayerEngine& layer, const std::vector<TPackedColor>& row, int32_t height) {
  TLayerImage& image = layer.GetImage();
  image.SetFormat(ifColor);
  image.SetSize(static_cast<int32_t>(row.size()), height);
  for (int32_t y = 0; y < height; ++y)
    for (size_t x = 0; x < row.size(); ++x) image.SetColor(static_cast<int32_t>(x), y, PackedToFloatColor(row[x]));
}

struct TLayerOptions {
  int32_t Opacity = 100;
  int32_t Mode = mmNormal;
  bool Transparent = false;
  uint8_t Mask = mkNone;
  bool Visible = true;
};

inline void SetOrdinal(IAnimatedObject* value, int32_t ordinal) { QueryIntf<IOrdinalValue>(value)->SetValue(ordinal); }

inline void ApplyOptions(TLayerItem& item, const TLayerOptions& options) {
  SetOrdinal(item.GetOpacityValue(), options.Opacity);
  SetOrdinal(item.GetMergeModeValue(), options.Mode);
  item.SetMask(options.Mask);
  item.SetVisible(options.Visible);
}

// A layer of one row (repeated over `height` rows) added at the end of a list, below the others.
inline TTestLayer& AddLayer(TTestDocument& document, TLayerItemList& list, const std::vector<TPackedColor>& row,
                            const TLayerOptions& options = {}, int32_t height = 1) {
  auto layer = document.NewLayer();
  layer->Transparent = options.Transparent;
  FillImage(*layer, row, height);
  TTestLayer& added = *layer;
  list.Add(std::move(layer));
  ApplyOptions(added, options);
  return added;
}

inline TLayerGroup& AddGroup(TTestDocument& document, TLayerItemList& list, const TLayerOptions& options) {
  auto group = document.NewGroup();
  TLayerGroup& added = *group;
  list.Add(std::move(group));
  ApplyOptions(added, options);
  return added;
}

// The 8-bit engine reading the layers' rows as the display does without a transformation.
class TRowMergeEngine : public TFractalMergeEngine {
public:
  TRowMergeEngine() {
    OnGetLine = [this](TFractalMergeEngine* engine, TLayerEngine& layer, uint32_t flags, TPackedColor* buffer,
                       int32_t count, int32_t row, int32_t x) { ReadRow(engine, layer, flags, buffer, count, row, x); };
  }

  std::vector<TPackedColor> Row(TLayerItemList& list, int32_t count, int32_t type = mtPlain, uint32_t flags = 0,
                                int32_t row = 0, int32_t x = 0) {
    const TPackedColor* line = MergeRow(list, x, flags, type, count, row);
    return std::vector<TPackedColor>(line, line + count);
  }

private:
  void ReadRow(TFractalMergeEngine*, TLayerEngine& layer, uint32_t, TPackedColor* buffer, int32_t count, int32_t row,
               int32_t x) {
    layer.GetImage().ReadPackedRow(x, row, buffer, count);
  }
};

}  // namespace zv::test

#include "document/FracExporter.h"

#include <cstring>
#include <vector>

#include "engine/FracEngine.h"
#include "engine/FracLayerItems.h"

namespace zv {

TExportLayerInfo ExportLayerInfoOf(const TLayerItem& item) {
  TExportLayerInfo info;
  info.Name = item.GetCaption();
  info.MergeMode = static_cast<uint8_t>(item.GetMergeMode());
  info.Opacity = static_cast<uint8_t>(item.GetOpacity());
  info.Visible = item.IsVisible();
  const bool group = dynamic_cast<const TLayerEngine*>(&item) == nullptr;
  info.Transparent = item.IsTransparent() || group || item.HasTransparentMask();
  return info;
}

int32_t ExportLayerCount(const TLayerItemRefList& list) { return list.MainCount(); }

void ReadExportLayerLine(const TLayerItemRefList& list, int32_t index, int32_t y, int32_t width, uint8_t* buffer) {
  const int at = list.MainIndex(index);
  if (at < 0) throw EExportError("No layer " + std::to_string(index));
  auto* layer = dynamic_cast<TLayerEngine*>(list.Items(at));
  auto* pixels = reinterpret_cast<TPackedColor*>(buffer);  // B, G, R, A in memory
  if (!layer) {
    std::memset(buffer, 0, static_cast<size_t>(width) * 4);
    return;
  }
  layer->GetImage().ReadPackedRow(0, y, pixels, width);
  if (!layer->IsTransparent())
    for (int32_t x = 0; x < width; ++x) pixels[x] |= 0xFF000000u;
  std::vector<TPackedColor> mask;
  for (int m = at + 1; m < list.Count() && list.IsMask(m); ++m) {
    auto* maskLayer = dynamic_cast<TLayerEngine*>(list.Items(m));
    if (!maskLayer || !maskLayer->IsTransparent()) continue;
    mask.resize(static_cast<size_t>(width));
    maskLayer->GetImage().ReadPackedRow(0, y, mask.data(), width);
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t alpha = (PackedAlpha(pixels[x]) * PackedAlpha(mask[x]) + 127) / 255;
      pixels[x] = (pixels[x] & 0x00FFFFFFu) | alpha << 24;
    }
  }
}

}  // namespace zv

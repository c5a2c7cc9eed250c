/*
 * Merges one row of a layer list from the bottom up. Merge finds the base item and works towards
 * index 0: GetItem fetches an item's pixels, the merge mode, opacity and masks are applied to
 * them, and the line is laid over the result so far. A group is fetched by a nested Merge on the
 * same engine, which takes three more lines from the shared pool, so the line width must be
 * settled before the outermost merge takes its own. The typed engines supply the pixel operations
 * and the source of a layer's row.
 */
#include "engine/FracMergeEngine.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/FracImage.h"
#include "engine/FracLayerGroups.h"
#include "engine/FracMerge.h"
#include "engine/FracMergeFloat.h"
#include "foundation/GenDataAlloc.h"

namespace zv {

// The three lines of one merge: the result so far, the current item and a temporary. They go back
// to the pool however the merge ends; the result's memory stays as it is until the pool hands it
// out again.
class TMergeEngine::TLines {
public:
  explicit TLines(TMergeEngine& engine) : FEngine(engine) {
    Result = engine.NewBuffer();
    Item = engine.NewBuffer();
    Temp = engine.NewBuffer();
  }
  ~TLines() {
    FEngine.ReleaseBuffer(Result);
    FEngine.ReleaseBuffer(Item);
    FEngine.ReleaseBuffer(Temp);
  }
  TLines(const TLines&) = delete;
  TLines& operator=(const TLines&) = delete;

  void* Result;
  void* Item;
  void* Temp;

private:
  TMergeEngine& FEngine;
};

TMergeEngine::TMergeEngine(int32_t bytesPerPixel) : FBytesPerPixel(bytesPerPixel) {}

TMergeEngine::~TMergeEngine() { FreePool(); }

void TMergeEngine::FreePool() {
  for (void* buffer : FPool) FreeData(buffer);
  FAllocated -= static_cast<int32_t>(FPool.size());
  FPool.clear();
}

void TMergeEngine::SetLineWidth(int32_t width) {
  width = std::max(width, 0);
  if (width == FLineWidth) return;
  // All pooled lines share one width; a line still out at the old width would later return to the
  // pool with the wrong size.
  if (FInUse > 0) throw Exception("The merge engine's lines are in use");
  FreePool();
  FLineWidth = width;
}

void* TMergeEngine::NewBuffer() {
  void* buffer;
  if (!FPool.empty()) {
    buffer = FPool.back();
    FPool.pop_back();
  } else {
    // A width of 0 still gets one pixel. A reused line keeps its old contents, so callers fill it
    // before reading.
    buffer = AllocData(static_cast<size_t>(std::max(FLineWidth, 1)) * FBytesPerPixel);
    ++FAllocated;
  }
  ++FInUse;
  return buffer;
}

void TMergeEngine::ReleaseBuffer(void* buffer) {
  FPool.push_back(buffer);
  --FInUse;
}

void TMergeEngine::GetItem(TLayerItem& item, int32_t x, uint32_t flags, void* line, const void* backdrop,
                           bool passThrough, int32_t count, int32_t row) {
  if (auto* group = dynamic_cast<TLayerGroup*>(&item)) {
    if (!group->IsEditable()) flags &= ~mfEditable;
    const void* merged = Merge(group->GetItems(), x, flags, passThrough ? mtOntoBackdrop : mtPlain, backdrop, count, row);
    // The nested merge has already given its line back to the pool, so the pixels must be copied
    // before the next NewBuffer.
    std::memcpy(line, merged, static_cast<size_t>(count) * FBytesPerPixel);
  } else if (auto* layer = dynamic_cast<TLayerEngine*>(&item)) {
    GetLine(*layer, x, flags, line, count, row);
  } else {
    Fill(line, 0, count);
  }
}

void* TMergeEngine::Merge(TLayerItemList& list, int32_t x, uint32_t flags, int32_t type, const void* backdrop,
                          int32_t count, int32_t row) {
  count = std::max(count, 0);
  // A nested merge gets the outer count, which already fits, so only an outermost merge widens the
  // lines; SetLineWidth throws while any are in use.
  if (count > FLineWidth) SetLineWidth(count);
  TLines lines(*this);
  void*& a = lines.Result;
  void*& l = lines.Item;
  void*& t = lines.Temp;

  // The base: items below the first one that covers everything are never seen. Without one the
  // merge keeps transparency, unless the bottom item is plainly opaque.
  int b = list.FindOpaqueBase();
  bool transparency = false;
  if (b < 0) {
    b = list.LastVisibleMain();
    transparency = true;
    if (b >= 0) {
      TLayerItem& bottom = *list.Items(b);
      if (!bottom.IsTransparent() && bottom.HasMask() == mkNone && !bottom.HasTransparentMask() &&
          (b != list.Count() - 1 || bottom.GetOpacity() == 100))
        transparency = false;
    }
  }
  // When another main item follows the base in the list, the base is drawn at full strength
  // whatever its opacity, except in the mask-only display, which does not consult this.
  const bool lastMain = b >= 0 && list.NextMain(b) < 0;
  bool started = false;
  // A pass-through group starts from the backdrop, so its items' modes act on what lies beneath
  // the group, and the result contains the backdrop too.
  if (type == mtOntoBackdrop) {
    std::memcpy(a, backdrop, static_cast<size_t>(count) * FBytesPerPixel);
    transparency = true;
    started = true;
    type = mtPlain;
  }

  for (int i = b; i >= 0; --i) {
    TLayerItem& item = *list.Items(i);
    if (!item.IsVisible() || list.IsMask(i)) continue;
    const int32_t opacity = std::clamp(item.GetOpacity(), 0, 100);
    // Rounds down: opacity 50 gives 127, while 100 gives exactly 255.
    const auto v = static_cast<uint8_t>(opacity * 255 / 100);

    int maskOnly = -1;
    if (flags & mfShowMaskOnly)
      for (int m = list.NextMask(i); m >= 0; m = list.NextMask(m))
        if (list.Items(m)->HasMask() == mkMaskOnly) {
          maskOnly = m;
          break;
        }
    // The first mask-only mask stands in for its item as grey: the item's own pixels, mode and
    // other masks are skipped, but its opacity still counts.
    if (maskOnly >= 0) {
      GetItem(*list.Items(maskOnly), x, flags, l, nullptr, false, count, row);
      MaskToGrey(l, count);
      if (opacity < 100) {
        if (transparency) {
          FillAlpha(l, v, count);
          if (started) Composite(a, l, count);
        } else if (started) {
          // Nothing lies below the first item to mix with.
          Mix(a, l, v, count);
        }
      }
      started = true;
      std::swap(a, l);
      continue;
    }

    // Must precede GetItem: a pass-through group takes this line as its backdrop and composites by
    // its alpha, which earlier items may have left below full.
    if (started && !transparency) FillAlpha(a, 255, count);
    const int32_t mode = item.GetMergeMode();
    GetItem(item, x, flags, l, a, mode == mmPassThrough && started, count, row);
    bool hasAlpha = false;
    if (transparency) {
      if (started && mode != mmNormal) {
        // The mode counts only as far as the backdrop is opaque.
        std::memcpy(t, l, static_cast<size_t>(count) * FBytesPerPixel);
        ApplyMode(a, l, mode, count);
        // t holds the item as it was before the mode. With Multiply, item 200 on backdrop 100
        // gives 78; at backdrop alpha 128 the 8-bit engine adds 100 from the original and 39 from
        // the mode, giving 139.
        BlendOverBy(t, l, a, count);
      }
      const bool above = i < b || lastMain;
      if (item.IsTransparent()) {
        if (v < 255 && above) ScaleAlpha(l, v, count);
        hasAlpha = true;
      } else {
        FillAlpha(l, above ? v : 255, count);
        hasAlpha = v < 255 && above;
      }
    } else if (started) {
      ApplyMode(a, l, mode, count);
      if (v < 255) Mix(a, l, v, count);
      hasAlpha = item.IsTransparent();
    } else if (type == mtPlain) {
      FillAlpha(l, 255, count);
    }

    for (int m = list.NextMask(i); m >= 0; m = list.NextMask(m)) {
      TLayerItem& mask = *list.Items(m);
      if (!mask.IsTransparent()) continue;
      GetItem(mask, x, flags, t, nullptr, false, count, row);
      // Masks multiply into the alpha already in the line, so an item without alpha first needs it
      // full. Later masks skip this, which lets their effects accumulate.
      if (!transparency && !hasAlpha) FillAlpha(l, 255, count);
      MultiplyAlpha(l, t, count);
      hasAlpha = true;
    }

    // Without alpha there is nothing to blend: the item covers everything, or Mix has already
    // worked the result into it.
    if (started && hasAlpha) {
      if (transparency)
        Composite(a, l, count);
      else
        BlendOver(a, l, count);
    }
    started = true;
    std::swap(a, l);
  }

  if (!started) Fill(a, 0, count);
  if (transparency && type == mtOverChecker) {
    // The spare line holds the background and the result is the top operand, so the background
    // shows through where the result's alpha is low.
    FillBackground(l, x, (flags & mfSmallChecker) != 0, count, row);
    BlendOver(l, a, count);
  } else if (transparency && type == mtOverWhite) {
    Fill(l, 0xFFFFFFFFu, count);
    BlendOver(l, a, count);
  } else if (!transparency && type == mtPlain) {
    FillAlpha(a, 255, count);
  }
  return a;
}

// ---- the typed engines

template <class TPixel>
void TTypedMergeEngine<TPixel>::MultiplyAlpha(void* top, const void* mask, int32_t count) {
  // The zv:: prefix is needed: the member of the same name would otherwise hide the namespace
  // functions, whose overload follows TPixel.
  zv::MultiplyAlpha(static_cast<TPixel*>(top), static_cast<const TPixel*>(mask), count);
}

template <class TPixel>
void TTypedMergeEngine<TPixel>::BlendOver(const void* below, void* top, int32_t count) {
  zv::BlendOver(static_cast<const TPixel*>(below), static_cast<TPixel*>(top), count);
}

template <class TPixel>
void TTypedMergeEngine<TPixel>::BlendOverBy(const void* original, void* top, const void* weight, int32_t count) {
  zv::BlendOverBy(static_cast<const TPixel*>(original), static_cast<TPixel*>(top), static_cast<const TPixel*>(weight),
                  count);
}

template <class TPixel>
void TTypedMergeEngine<TPixel>::Composite(const void* below, void* top, int32_t count) {
  zv::Composite(static_cast<const TPixel*>(below), static_cast<TPixel*>(top), count);
}

template <class TPixel>
void TTypedMergeEngine<TPixel>::ScaleAlpha(void* top, uint8_t value, int32_t count) {
  zv::ScaleAlpha(static_cast<TPixel*>(top), value, count);
}

template <class TPixel>
void TTypedMergeEngine<TPixel>::Mix(const void* below, void* top, uint8_t value, int32_t count) {
  zv::Mix(static_cast<const TPixel*>(below), static_cast<TPixel*>(top), value, count);
}

template <class TPixel>
void TTypedMergeEngine<TPixel>::MaskToGrey(void* top, int32_t count) {
  zv::MaskToGrey(static_cast<TPixel*>(top), count);
}

template <class TPixel>
void TTypedMergeEngine<TPixel>::FillBackground(void* top, int32_t x, bool small, int32_t count, int32_t row) {
  zv::FillBackground(static_cast<TPixel*>(top), x, small, count, row);
}

template <class TPixel>
void TTypedMergeEngine<TPixel>::ApplyMode(const void* below, void* top, int32_t mode, int32_t count) {
  zv::ApplyMode(static_cast<const TPixel*>(below), static_cast<TPixel*>(top), mode, count);
}

template <class TPixel>
void TTypedMergeEngine<TPixel>::FillAlpha(void* top, uint8_t value, int32_t count) {
  zv::FillAlpha(static_cast<TPixel*>(top), value, count);
}

template <class TPixel>
void TTypedMergeEngine<TPixel>::Fill(void* top, TPackedColor color, int32_t count) {
  zv::Fill(static_cast<TPixel*>(top), color, count);
}

// The member bodies are in this unit, so both engines are instantiated here to match the header's
// extern declarations.
template class TTypedMergeEngine<TPackedColor>;
template class TTypedMergeEngine<TFloatColor>;

void TFractalMergeEngine::GetLine(TLayerEngine& layer, int32_t x, uint32_t flags, void* top, int32_t count,
                                  int32_t row) {
  auto* pixels = static_cast<TPackedColor*>(top);
  if (OnGetLine)
    OnGetLine(this, layer, flags, pixels, count, row, x);
  else
    zv::Fill(pixels, 0, count);
}

// The flags are not used: the image is read the same way whether or not the item is editable.
void TRenderMergeEngine::GetLine(TLayerEngine& layer, int32_t x, uint32_t, void* top, int32_t count, int32_t row) {
  layer.GetImage().ReadFloatRow(x, row, static_cast<TFloatColor*>(top), count);
}

}  // namespace zv

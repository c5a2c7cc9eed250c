#pragma once
// Merges the layer tree of a document into one row of pixels at a time: groups (pass-through or
// merged on their own), masks and mask-only display, opacity, transparency and the twenty merge
// modes. The algorithm is written once in TMergeEngine; its pixel operations are virtual slots, filled
// by the 8-bit engine of the display and the float engine of rendering.
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/FracEngine.h"
#include "engine/FracLayerItems.h"
#include "foundation/GenColor.h"

namespace zv {

// Merge flags: show mask-only masks alone, small checker squares, the item lies in editable groups
// only (given to GetLine).
constexpr uint32_t mfShowMaskOnly = 1;
constexpr uint32_t mfSmallChecker = 2;
constexpr uint32_t mfEditable = 4;

// Merge types: plain (opaque unless the result keeps transparency), over white, over the
// checkerboard, and a pass-through group's merge onto the backdrop handed in.
constexpr int32_t mtPlain = 0;
constexpr int32_t mtOverWhite = 1;
constexpr int32_t mtOverChecker = 2;
constexpr int32_t mtOntoBackdrop = 3;

// Not thread-safe: one engine per thread that merges.
class TMergeEngine : public TObject {
public:
  explicit TMergeEngine(int32_t bytesPerPixel);
  ~TMergeEngine() override;
  TMergeEngine(const TMergeEngine&) = delete;
  TMergeEngine& operator=(const TMergeEngine&) = delete;

  // Merges count pixels of row `row` from column x of every visible item of the list. The result
  // lies in a pool buffer that stays valid until the engine's next merge; for mtOntoBackdrop the
  // backdrop holds count pixels on entry. A count above the line width widens the lines first.
  void* Merge(TLayerItemList& list, int32_t x, uint32_t flags, int32_t type, const void* backdrop, int32_t count,
              int32_t row);

  // Pooled lines of this many pixels; a new width frees the pool.
  void SetLineWidth(int32_t width);
  int32_t GetLineWidth() const { return FLineWidth; }
  int32_t GetBytesPerPixel() const { return FBytesPerPixel; }
  // Lines made so far, pooled or in use.
  int32_t GetBuffersAllocated() const { return FAllocated; }

  // Lines of the pool, each given back once.
  void* NewBuffer();
  void ReleaseBuffer(void* buffer);

protected:
  virtual void MultiplyAlpha(void* top, const void* mask, int32_t count) = 0;
  virtual void BlendOver(const void* below, void* top, int32_t count) = 0;
  virtual void BlendOverBy(const void* original, void* top, const void* weight, int32_t count) = 0;
  virtual void Composite(const void* below, void* top, int32_t count) = 0;
  virtual void ScaleAlpha(void* top, uint8_t value, int32_t count) = 0;
  virtual void Mix(const void* below, void* top, uint8_t value, int32_t count) = 0;
  virtual void MaskToGrey(void* top, int32_t count) = 0;
  virtual void GetLine(TLayerEngine& layer, int32_t x, uint32_t flags, void* top, int32_t count, int32_t row) = 0;
  virtual void FillBackground(void* top, int32_t x, bool small, int32_t count, int32_t row) = 0;
  virtual void ApplyMode(const void* below, void* top, int32_t mode, int32_t count) = 0;
  virtual void FillAlpha(void* top, uint8_t value, int32_t count) = 0;
  virtual void Fill(void* top, TPackedColor color, int32_t count) = 0;

private:
  class TLines;
  // The item's own pixels into the line: a group's merged list, or a layer's row.
  void GetItem(TLayerItem& item, int32_t x, uint32_t flags, void* line, const void* backdrop, bool passThrough,
               int32_t count, int32_t row);
  void FreePool();

  int32_t FBytesPerPixel;
  int32_t FLineWidth = 0;
  std::vector<void*> FPool;  // free lines
  int32_t FInUse = 0;
  int32_t FAllocated = 0;
};

// The pixel operations of one pixel type, forwarded to the overloads of FracMerge or FracMergeFloat.
template <class TPixel>
class TTypedMergeEngine : public TMergeEngine {
public:
  TTypedMergeEngine() : TMergeEngine(sizeof(TPixel)) {}

  TPixel* MergeRow(TLayerItemList& list, int32_t x, uint32_t flags, int32_t type, int32_t count, int32_t row) {
    return static_cast<TPixel*>(Merge(list, x, flags, type, nullptr, count, row));
  }

protected:
  void MultiplyAlpha(void* top, const void* mask, int32_t count) override;
  void BlendOver(const void* below, void* top, int32_t count) override;
  void BlendOverBy(const void* original, void* top, const void* weight, int32_t count) override;
  void Composite(const void* below, void* top, int32_t count) override;
  void ScaleAlpha(void* top, uint8_t value, int32_t count) override;
  void Mix(const void* below, void* top, uint8_t value, int32_t count) override;
  void MaskToGrey(void* top, int32_t count) override;
  void FillBackground(void* top, int32_t x, bool small, int32_t count, int32_t row) override;
  void ApplyMode(const void* below, void* top, int32_t mode, int32_t count) override;
  void FillAlpha(void* top, uint8_t value, int32_t count) override;
  void Fill(void* top, TPackedColor color, int32_t count) override;
};

class TFractalMergeEngine;
// (engine, layer, flags, buffer, count, row, x): the owner fills the buffer with the layer's pixels.
using TMergeGetLineEvent = std::function<void(TFractalMergeEngine* engine, TLayerEngine& layer, uint32_t flags, TPackedColor* buffer,
                                              int32_t count, int32_t row, int32_t x)>;

// The display's engine on TPackedColor pixels; its owner supplies the layers' rows. Without a
// handler every layer is transparent black.
class TFractalMergeEngine : public TTypedMergeEngine<TPackedColor> {
public:
  TMergeGetLineEvent OnGetLine;

protected:
  void GetLine(TLayerEngine& layer, int32_t x, uint32_t flags, void* top, int32_t count, int32_t row) override;
};

// Rendering's engine on TFloatColor pixels; it reads the layer images itself.
class TRenderMergeEngine : public TTypedMergeEngine<TFloatColor> {
protected:
  void GetLine(TLayerEngine& layer, int32_t x, uint32_t flags, void* top, int32_t count, int32_t row) override;
};

extern template class TTypedMergeEngine<TPackedColor>;
extern template class TTypedMergeEngine<TFloatColor>;

}  // namespace zv

#pragma once
// The calculating part of a layer item: the layer's image and statistics, and the operations that
// the layer model asks of a calculated layer. The calculation itself builds on this class.
#include "engine/FracImage.h"
#include "engine/FracLayerItems.h"
#include "engine/FracStatistics.h"

namespace zv {

class TLayerEngine : public TLayerItem {
public:
  TLayerImage& GetImage() { return FImage; }
  const TLayerImage& GetImage() const { return FImage; }
  TLayerStatistics& GetStatistics() { return FStatistics; }
  const TLayerStatistics& GetStatistics() const { return FStatistics; }

  // Takes the resume state and the pixels of a layer whose image has this layer's size.
  virtual void CopyLayerData(TLayerEngine& source) = 0;
  // The layer is in a colour change or its gradient is previewing.
  virtual bool IsPreviewing() const = 0;

protected:
  explicit TLayerEngine(TAnimationContainer* container) : TLayerItem(container, mmNormal) {}

private:
  TLayerImage FImage;
  TLayerStatistics FStatistics;
};

}  // namespace zv

#pragma once
// A calculated layer: the calculating part with its gradient, whose lookup table turns the image's
// colour codes into colours (the gradient's entries, then the inside, outside and uncalculated
// colours and one solid colour per transformation), its transparency and mask mode, batched colour
// changes, and its "layer" section of parameter text.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "engine/FracEngine.h"
#include "engine/FracGradient.h"
#include "foundation/GenClasses.h"

namespace zv {

class TLayer;

// A layer's thumbnail: its colours, or for a mask the grey levels of its alpha.
class TLayerPreviewBitmap : public TPreviewBitmap {
public:
  explicit TLayerPreviewBitmap(TLayer& layer) : FLayer(layer) {}

protected:
  TPackedColor GetPixel(int x, int y) override;
  void GetSourceSize(int& width, int& height) override;

private:
  TLayer& FLayer;
};

class TLayer : public TLayerEngine {
public:
  TLayer(TAnimationContainer* container, uint8_t purpose = 0, ICalculatePolicy* policy = nullptr,
         TUpdateRectList* updateList = nullptr);
  ~TLayer() override;

  TGradient& GetGradient() { return *FGradient; }

  // ---- colours
  // Entries 51200, 51201 and 51203 + i from the inside, outside and transformation solid colours.
  void UpdateColorTable();
  // Entry 51202: the Fractal setting BackgroundColor with alpha 0.
  void UpdateUncomputedColor();
  // What a calculation that starts colours with: the solid colours in the table, and the image's
  // float colours from the gradient as it is now. A layer whose strips run without the layer's own
  // calculation (a render server's) calls it once its parameters are in place.
  void PrepareColors();
  void BeginColorChange();
  // Leaving the last level with apply and a pending caption recolours the layer in one undo step.
  void EndColorChange(bool apply);
  bool InColorChange() const { return FColorChangeNesting > 0; }

  // ---- transparency and masks
  uint8_t HasMask() const override { return FMaskKind; }
  void SetMask(uint8_t kind) override;
  bool IsTransparent() const override { return FTransparent; }
  bool IsOpaque() const { return !FTransparent; }
  void SetTransparent(bool transparent);

  bool IsPreviewing() const override { return InColorChange() || FGradient->IsEditing(); }
  bool PreviewOutdated() const { return GetCalculationState() == lsCalculating || !FPreviewFresh; }
  // The thumbnail, refreshed while calculating or when stale, unless a colour change is open or
  // the gradient previews (then it stays as it is).
  const TPreviewBitmap& Preview();

  // ---- location
  // Centre, magnification, angle, stretch and skew from the formula's default location, in one
  // mapping change "Reset Location". Each value takes its text as an edit of it would.
  void ResetLocation();

  // ---- switch
  // This layer as a switch from `source` makes it: the switch formula of source's formula with source's
  // drawing method, maximum iterations and periodicity, source's colourings and gradient as the switch
  // options ask (soUseColoring, soUseGradient), at the formula's own location. The formula's parameters
  // are the caller's to carry over (TFormula::ApplySwitch). Call it inside an update of this layer.
  void OpenSwitch(TLayer& source, std::int32_t options);

  // ---- state
  // The resume state and the pixels; a running calculation is stopped around the write.
  void SaveState(TStream& stream);
  void LoadState(TStream& stream);
  void CopyLayerData(TLayerEngine& source) override;

  // ---- the item
  void SizeChanged() override;
  void Changed(uint32_t flags, const std::string& caption) override;
  void ReadItem(TParReader& reader, const TLayerReadProgress& progress) override;
  void WriteItem(TParWriter& writer, uint32_t flags) override;
  std::unique_ptr<TCompute> CreateCompute() override;

protected:
  void StateChanged() override;
  void ResetCalculation() override;
  void SolidColorChanged(TObject* sender) override;
  void UpdateTransparency() override;

private:
  void GradientChanged(TObject*);
  void GradientTableChanged(TGradient*, int phase);
  void GradientTransparencyChanged(TObject*);
  // Points the image at the gradient's current table.
  void PublishColorTable();
  void BuildInterpolator();

  std::unique_ptr<TGradient> FGradient;
  uint8_t FMaskKind = mkNone;
  TLayerPreviewBitmap FPreview{*this};
  std::string FPendingColorCaption;
  int32_t FColorChangeNesting = 0;
  bool FPreviewFresh = false;
  bool FTransparent = false;
  // The image's colour table and the gradient table it points into. A few retired ones stay alive
  // for a colour looked up without the image's lock; a row converted under it keeps its table.
  struct TTableHolder {
    TGradientTableRef Table;
    TColorTable View;
  };
  std::deque<std::unique_ptr<TTableHolder>> FTables;
};

}  // namespace zv

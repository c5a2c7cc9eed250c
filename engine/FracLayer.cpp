/*
 * Connects the gradient and the solid colours of a calculated layer to its image, and stores and
 * reads the layer as a binary state or as parameter text. Colour changes arrive as callbacks that
 * publish a fresh colour table, and a repaint or a recalculation follows where the pixels need it.
 * An index image holds codes, so a new table is enough to recolour it. BeginColorChange and
 * EndColorChange bracket a series of edits so that it is reported as one change. Loading a state
 * and reading parameters both stop the calculation before replacing what its threads use.
 */
#include "engine/FracLayer.h"

#include <algorithm>
#include <vector>

#include "engine/FracColorMapping.h"
#include "foundation/anim/AnimGeneral.h"
#include "engine/FracColoring.h"
#include "engine/FracFormula.h"
#include "engine/FracLayerSettings.h"
#include "engine/FracMapping.h"
#include "framework/GenSetup.h"
#include "platform/Stream.h"

namespace zv {

namespace {

// Retired colour tables kept for a thread that looked one up without the image's lock (a single
// colour, as a pixel is stored) and may still be using it.
constexpr size_t RetiredTables = 8;

// The id is drawn at the first call and shared by the gradient changes of every layer from then
// on.
int32_t GradientChangeId() {
  static const int32_t id = NewChangeId();
  return id;
}

// Replaces the top byte and keeps the lower 24 bits: 0x80112233 with alpha 0 becomes 0x00112233.
// An alpha outside 0..255 is clamped, so 300 gives 255.
TPackedColor WithAlpha(TPackedColor color, int32_t alpha) {
  return (color & 0x00FFFFFFu) | (static_cast<TPackedColor>(std::clamp(alpha, 0, 255)) << 24);
}

}  // namespace

// Coordinates are those of the full image, as GetSourceSize reports it, not of the thumbnail. A
// mask pixel of alpha 128 becomes an opaque grey of level 128.
TPackedColor TLayerPreviewBitmap::GetPixel(int x, int y) {
  const TPackedColor color = FLayer.GetImage().GetPackedPixel(x, y);
  return FLayer.HasMask() != mkNone ? PackGray(PackedAlpha(color), 255) : color;
}

void TLayerPreviewBitmap::GetSourceSize(int& width, int& height) {
  width = FLayer.GetImage().GetWidth();
  height = FLayer.GetImage().GetHeight();
}

TLayer::TLayer(TAnimationContainer* container, uint8_t purpose, ICalculatePolicy* policy, TUpdateRectList* updateList)
    : TLayerEngine(container, purpose, policy, updateList), FGradient(std::make_unique<TGradient>(this)) {
  FGradient->OnChange = [this](TObject* sender) { GradientChanged(sender); };
  FGradient->OnTableChanged = [this](TGradient* gradient, int phase) { GradientTableChanged(gradient, phase); };
  FGradient->OnTransparencyChanged = [this](TObject* sender) { GradientTransparencyChanged(sender); };
  // The two calls fill different special entries: this one the not-calculated colour, the next the
  // solid colours. Both publish, so the image has a table before the constructor returns.
  UpdateUncomputedColor();
  UpdateColorTable();
}

// The threads end first because they read the gradient and the tables. The handlers capture this
// object and are cleared before its members go. The image's pointer leads into FTables, so it is
// reset under the lock that row readers hold.
TLayer::~TLayer() {
  Stop();
  FGradient->OnChange = {};
  FGradient->OnTableChanged = {};
  FGradient->OnTransparencyChanged = {};
  TLocker<TLayerImage> lock(GetImage());
  GetImage().SetColorTable(nullptr);
}

// ---- colours

void TLayer::PublishColorTable() {
  // The holder keeps a reference to the gradient's table beside the view into its entries, so both
  // live equally long. It is built before the lock is taken, to keep row readers waiting as
  // briefly as possible.
  auto holder = std::make_unique<TTableHolder>();
  holder->Table = FGradient->Table();
  holder->View = {holder->Table->Entries, GradientTableSize};
  std::vector<std::unique_ptr<TTableHolder>> freed;  // freed outside the image's lock
  {
    // A row is converted with one table under the image's lock, however many tables are published
    // meanwhile: a table is retired for good only under that lock.
    TLocker<TLayerImage> lock(GetImage());
    GetImage().SetColorTable(&holder->View);
    FTables.push_back(std::move(holder));
    // The deque holds the current table at the back and up to eight retired ones before it. The
    // tenth publication therefore drops the first table, and the one just set cannot be dropped.
    while (FTables.size() > RetiredTables + 1) {
      freed.push_back(std::move(FTables.front()));
      FTables.pop_front();
    }
  }
}

// Copies the solid colours into the gradient's special entries and publishes the result.
// Transformation i takes entry 51203 + i, so two transformations fill 51203 and 51204. The
// not-calculated entry is left to UpdateUncomputedColor.
void TLayer::UpdateColorTable() {
  std::vector<TPackedColor> colors;
  TTransformList& transforms = GetMapping().Transforms();
  FGradient->SetSpecialColor(ciInsideSolid, GetInside().SolidColor().GetColor());
  FGradient->SetSpecialColor(ciOutsideSolid, GetOutside().SolidColor().GetColor());
  for (int32_t i = 0; i < transforms.Count(); ++i) colors.push_back(transforms.Items(i)->SolidColor().GetColor());
  if (!colors.empty()) FGradient->SetSpecialColors(ciTransformSolid, colors.data(), static_cast<int32_t>(colors.size()));
  PublishColorTable();
}

void TLayer::UpdateUncomputedColor() {
  FGradient->SetSpecialColor(ciUncomputed, WithAlpha(LayerBackgroundColor(), 0));
  PublishColorTable();
}

// Levels nest, and only the outermost one forgets the caption left by an earlier change.
void TLayer::BeginColorChange() {
  if (FColorChangeNesting++ == 0) FPendingColorCaption.clear();
}

void TLayer::EndColorChange(bool apply) {
  // An end without a matching begin is ignored, so the count cannot fall below zero.
  if (FColorChangeNesting == 0) return;
  // The level is closed before the other tests, so a cancelled change also counts down. With two
  // levels open, the first end goes from 2 to 1 and returns; the second reaches 0 and goes on if
  // it applies and a colour did change.
  if (--FColorChangeNesting > 0 || !apply || FPendingColorCaption.empty()) return;
  const std::string caption = std::move(FPendingColorCaption);
  FPendingColorCaption.clear();
  TUpdateBatch batch(*this);
  SignalChange(0, caption);
  if (GetImage().GetFormat() == ifColor) {
    SetClearOnStart(false);
    ScheduleRecalculation();
  } else {
    InvalidateAll();
  }
  batch.Commit(caption);
}

void TLayer::SolidColorChanged(TObject* sender) {
  FPreviewFresh = false;
  UpdateColorTable();
  std::string caption = "Transformation Solid Color";
  if (sender == &GetInside()) caption = "Inside Solid Color";
  else if (sender == &GetOutside()) caption = "Outside Solid Color";
  // While a colour change is open the caption is only remembered, and a later colour replaces it.
  // EndColorChange then reports the last one.
  if (InColorChange()) FPendingColorCaption = caption;
  else SignalChange(0, caption);
  InsideUpdate(*this, [&] {
    UpdateTransparency();
    if (GetImage().GetFormat() == ifIndex) {
      // The table was published above, so a repaint suffices. Pixels that hold colours need a new
      // calculation, which an open colour change puts off.
      InvalidateAll();  // the table recolours it
    } else if (!InColorChange()) {
      SetClearOnStart(false);
      ScheduleRecalculation();
    }
  });
}

// The new table is published before the repaint, which would otherwise show the old colours. For
// an image that stores colours, the recalculation is held back while the gradient is being edited.
void TLayer::GradientChanged(TObject*) {
  FPreviewFresh = false;
  PublishColorTable();
  if (GetImage().GetFormat() == ifIndex) {
    InvalidateAll();
  } else if (!FGradient->IsEditing()) {
    SetClearOnStart(false);
    ScheduleRecalculation();
  }
}

// Phase 0 only shows the new table; any other phase reports the change under the shared gradient
// id.
void TLayer::GradientTableChanged(TGradient*, int phase) {
  if (phase == 0) {
    PublishColorTable();
  } else {
    SignalChange(GradientChangeId(), "Gradient");
  }
}

void TLayer::GradientTransparencyChanged(TObject*) { UpdateTransparency(); }

const TPreviewBitmap& TLayer::Preview() {
  if (PreviewOutdated() && !IsPreviewing()) {
    FPreview.Render();
    // A thumbnail drawn during a calculation is not marked fresh, so the next call draws it again
    // and it follows the progress. The first one drawn after the end is kept.
    if (GetCalculationState() != lsCalculating) FPreviewFresh = true;
  }
  return FPreview;
}

// ---- transparency and masks

void TLayer::UpdateTransparency() {
  // The layer is opaque only if nothing can yield an alpha below 255. One transformation colour of
  // alpha 254 is enough to make it transparent, and the loop stops there. Direct colouring counts
  // as transparent whatever the solid colours are.
  bool opaque = !FGradient->HasTransparency() && !GetInside().IsDirectColoring() &&
                !GetOutside().IsDirectColoring() && PackedAlpha(GetInside().SolidColor().GetColor()) == 255 &&
                PackedAlpha(GetOutside().SolidColor().GetColor()) == 255;
  TTransformList& transforms = GetMapping().Transforms();
  for (int32_t i = 0; opaque && i < transforms.Count(); ++i)
    opaque = PackedAlpha(transforms.Items(i)->SolidColor().GetColor()) == 255;
  SetTransparent(!opaque);
}

void TLayer::SetTransparent(bool transparent) {
  if (transparent == FTransparent) return;
  FTransparent = transparent;
  if (FMaskKind == mkMaskOnly) FMaskKind = mkMask;
  InvalidateAll();
  // During a colour change the layer is not marked here; EndColorChange reports the whole change
  // if it is applied.
  if (!InColorChange()) MarkChanged();
}

void TLayer::SetMask(uint8_t kind) {
  if (kind == FMaskKind) return;
  const bool wasMask = FMaskKind != mkNone;
  FMaskKind = kind;
  // A mask works with alpha, so it forces transparency on. Removing the mask does not work it out
  // again: a caller that needs the value from the colours calls UpdateTransparency afterwards, as
  // ReadItem does.
  if (FMaskKind != mkNone) FTransparent = true;
  InvalidateAll();
  // Going from one mask kind to another only marks the layer as changed. Adding or removing a mask
  // is reported with a caption.
  if (wasMask && FMaskKind != mkNone) MarkChanged();
  else SignalChange(0, "Layer Mask");
}

// ---- calculation

std::unique_ptr<TCompute> TLayer::CreateCompute() {
  auto strip = TLayerEngine::CreateCompute();
  // The strip gets the transparency as it stands now; a later change of FTransparent is not passed
  // on to it here.
  strip->SetOpaque(!FTransparent);
  return strip;
}

void TLayer::StateChanged() {
  TLayerEngine::StateChanged();
  // A calculation that starts colours with the current gradient.
  BuildInterpolator();
}

// The interpolator is complete before the image gets it. The image destroys the previous one at
// once, unlike the retired colour tables, so no thread may still be evaluating with it.
void TLayer::BuildInterpolator() {
  auto interpolator = std::make_unique<TGradientInterpolator>();
  interpolator->Build(*FGradient);
  GetImage().SetInterpolator(std::move(interpolator));
}

void TLayer::PrepareColors() {
  UpdateColorTable();
  BuildInterpolator();
}

void TLayer::ResetCalculation() {
  TLayerEngine::ResetCalculation();
  UpdateColorTable();
}

void TLayer::SizeChanged() {
  TLayerEngine::SizeChanged();
  int32_t width = 0, height = 0;
  // A layer of 800 x 600 gets a thumbnail of 36 x 27.
  LayerPreviewSize(GetWidth(), GetHeight(), width, height);
  FPreview.SetSize(width, height);
  FPreviewFresh = false;
}

void TLayer::Changed(uint32_t flags, const std::string& caption) {
  FPreviewFresh = false;
  // The table goes out before the base class handles the change, so that whatever it starts finds
  // the new colours.
  UpdateColorTable();
  TLayerEngine::Changed(flags, caption);
}

void TLayer::OpenSwitch(TLayer& source, std::int32_t options) {
  TFormula& from = source.GetFormula();
  TFormula& to = GetFormula();
  // The formula is opened first; the values below are then set on the opened formula and have the
  // last word. ResetLocation comes at the end because it reads the location settings of that
  // formula.
  to.OpenFormula(from.FileName(), from.SwitchType());
  DrawingMethod().SetValue(source.DrawingMethod().GetValue());
  to.MaxIter().SetValue(from.MaxIter().GetValue());
  to.Periodicity().SetValue(from.Periodicity().GetValue());
  if (options & soUseColoring) {
    GetInside().CopyFrom(source.GetInside());
    GetOutside().CopyFrom(source.GetOutside());
  }
  if (options & soUseGradient) GetGradient().CopyFrom(source.GetGradient());
  ResetLocation();
}

void TLayer::ResetLocation() {
  TFormulaLocationSettings& location = GetFormula().LocationSettings();
  TMapping& mapping = GetMapping();
  // One change: the calculation stops before the first value and starts once, at the end.
  InsideUpdate(mapping, [&] {
    // The centre is one text with the real and imaginary parts parted by a slash, such as
    // "-0.5/0".
    mapping.CenterObject()->SetValueText(location.Center.GetRealText() + "/" + location.Center.GetImagText());
    mapping.MagnificationObject()->SetValueText(location.Magnification.GetText());
    mapping.AngleObject()->SetValueText(location.Angle.GetText());
    mapping.StretchObject()->SetValueText(location.Stretch.GetText());
    mapping.SkewObject()->SetValueText(location.Skew.GetText());
    mapping.NotifyUndoableChange("Reset Location");
  });
}

// ---- state

void TLayer::SaveState(TStream& stream) {
  // Noted before Stop, which ends the run, so that only a layer that was calculating goes on
  // afterwards.
  const bool running = IsRunning();
  if (running) Stop();
  // LoadState reads in this same order. The raw pixels carry no header, so the image must already
  // have the right size and format when they are read back.
  WriteResumeState(stream);
  GetImage().WriteToStream(stream);
  SetUnsavedPixels(false);
  if (running) Resume();
}

void TLayer::LoadState(TStream& stream) {
  Stop();
  // The pixels are in place before a resumed calculation writes to them.
  InsideUpdate(*this, [&] {
    ReadResumeState(stream);
    GetImage().ReadFromStream(stream);
    SetUnsavedPixels(false);
  });
}

void TLayer::CopyLayerData(TLayerEngine& source) {
  auto* layer = dynamic_cast<TLayer*>(&source);
  // The pixel stream does not say its size, so layers of different sizes are left alone, as is a
  // source that is no TLayer.
  if (layer == nullptr || source.GetImage().GetWidth() != GetImage().GetWidth() ||
      source.GetImage().GetHeight() != GetImage().GetHeight())
    return;
  TMemoryStream stream;
  // Saving stops a running source and resumes it afterwards. It leaves the stream at its end,
  // hence the return to 0 before loading.
  layer->SaveState(stream);
  stream.SetPosition(0);
  LoadState(stream);
}

// ---- the "layer" section

void TLayer::ReadItem(TParReader& reader, const TLayerReadProgress& progress) {
  // Reads in three steps: the layer's own keys up to an empty name, then the sub-sections, then
  // the values that had to wait for those. Both an unlabelled section and one labelled "layer" are
  // accepted.
  const std::string label = ReadSectionLabel(reader);
  if (!label.empty() && label != "layer") reader.Error();
  if (progress) progress(0);
  // Reading replaces the formula, the mapping with its transformations and the colourings that the
  // calculation threads run: a calculation still going (one started before the load) must end first.
  Stop();
  ResetPendingValues();
  TPackedColor inSolid = OpaqueBlackColor, outSolid = OpaqueBlackColor, mapSolid = OpaqueBlackColor;
  std::string method, precision = "0";
  bool transparent = false;
  uint8_t mask = mkNone;
  std::string name;
  InsideUpdate(*this, [&] {
    for (reader.ReadToken(name); !name.empty(); reader.ReadToken(name)) {
      if (name == "method") {
        method = reader.ValueAsLowerText();
      } else if (name == "transparent" || name == "alpha") {
        transparent = reader.ValueAsBoolean();
      } else if (name == "mask") {
        const std::string value = reader.ValueAsLowerText();
        if (value == "no") mask = mkNone;
        else if (value == "yes") mask = mkMask;
        else if (value == "maskonly") mask = mkMaskOnly;
        else reader.Error();
      } else if (name == "precision") {
        precision = reader.GetValue();
      } else if (name == "insolid" || name == "outsolid" || name == "mapsolid") {
        TPackedColor& color = name == "insolid" ? inSolid : name == "outsolid" ? outSolid : mapSolid;
        // The colour key keeps the alpha read so far and the alpha key keeps the colour, so the
        // two may come in either order. With "inalpha" 128 first, black becomes 0x80000000, and
        // "insolid" then replaces only the lower 24 bits.
        color = WithAlpha(reader.ValueAsColor(), PackedAlpha(color));
      } else if (name == "inalpha" || name == "outalpha" || name == "mapalpha") {
        TPackedColor& color = name == "inalpha" ? inSolid : name == "outalpha" ? outSolid : mapSolid;
        const int32_t alpha = reader.ValueAsInteger();
        // Text out of range is an error here; WithAlpha alone would silently clamp 256 to 255.
        if (alpha < 0 || alpha > 255) reader.Error();
        color = WithAlpha(color, alpha);
      } else {
        ReadCommonKey(reader, name);
      }
    }
    // The sub-sections in any order; the first other label ends the layer.
    for (;;) {
      const std::string section = reader.GetLabel();
      if (section == "mapping") {
        // The figure belongs to the section, not to its place in the text, so progress may step
        // back when sections come in another order.
        if (progress) progress(10);
        GetMapping().ReadFromPar(reader, mapSolid);
      } else if (section == "formula") {
        if (progress) progress(30);
        GetFormula().ReadSection(reader, true);
      } else if (section == "inside") {
        if (progress) progress(50);
        GetInside().LoadFromParWithSolid(reader, inSolid, true);
      } else if (section == "outside") {
        if (progress) progress(70);
        GetOutside().LoadFromParWithSolid(reader, outSolid, true);
      } else if (section == "gradient" || section == "opacity" || section == "alpha") {
        if (progress) progress(90);
        // An undo state of the document brings back a state of the gradient: its own steps stay.
        FGradient->ReadFromPar(reader, grClearHistory | grFollowHistory);
      } else {
        break;
      }
    }
    ApplyPendingValues(reader);
    if (!reader.TryReadAnimated(ExtraPrecisionObject(), precision)) reader.Error();
    // A missing or unknown method gives guessing, which is why WriteItem writes no key for it.
    DrawingMethod().SetValue(method == "multipass" ? dmMultiPass : method == "linear" ? dmLinear : dmGuessing);
    // Whether a layer is transparent follows from its colours; "transparent" is kept for older text.
    static_cast<void>(transparent);
    SetMask(mask);
    // Only without a mask do the colours decide: opaque colours would switch off the transparency
    // that SetMask has just forced on.
    if (mask == mkNone) UpdateTransparency();
  });
  if (progress) progress(100);
}

void TLayer::WriteItem(TParWriter& writer, uint32_t flags) {
  writer.WriteLabel("layer");
  WriteCommonKeys(writer, flags);
  const int32_t method = DrawingMethod().GetValue();
  if (method == dmMultiPass) writer.WriteText("method", "multipass");
  else if (method == dmLinear) writer.WriteText("method", "linear");
  if (FTransparent) writer.WriteBoolean("transparent", true);
  // The mask-only mode is written as such only for a full state; otherwise it becomes a plain
  // "yes".
  if (FMaskKind == mkMask || (FMaskKind == mkMaskOnly && (flags & wfFullState) == 0))
    writer.WriteText("mask", "yes");
  else if (FMaskKind == mkMaskOnly)
    writer.WriteText("mask", "maskonly");
  writer.WriteOrdinalValueDefault("precision", ExtraPrecisionObject(), 0);
  // The two lowest flag bits move to where the section expects them: 1, 2 and 3 become 4, 8 and 12
  // for the mapping, and 2, 4 and 6 for the formula and the colourings.
  GetMapping().WriteToPar(writer, (flags & 3) * 4);
  GetFormula().WriteSection(writer, (flags & 3) * 2);
  GetInside().WriteSection(writer, (flags & 3) * 2);
  GetOutside().WriteSection(writer, (flags & 3) * 2);
  FGradient->WriteToPar(writer, gwColor | gwOpacity | gwActive | gwSelected);
}

}  // namespace zv

/*
 * Drives an export from the document's side. Export collects the image's description, has
 * CreateExportImage build the writer for the format and runs it, handing itself over as the
 * provider of rows, layers and frames. Merged rows come from the update manager, while layer
 * descriptions and single layer rows come from the flat list. The run shares FWriter, which
 * GetLine reads for progress, and FNextFrame, which BeginFrame advances. SetFrames and
 * SetFrameRate take effect only when called before Export.
 */
#include "document/FracExporter.h"

#include <cstring>
#include <vector>

#include "document/FracMain.h"
#include "engine/FracEngine.h"
#include "engine/FracLayerItems.h"
#include "engine/FracProgress.h"
#include "engine/FracUpdate.h"

namespace zv {

// The document is held by reference, so it must outlive the exporter.
TFractalExporter::TFractalExporter(TFractal& document, int32_t formatIndex, std::string fileName)
    : FDocument(document), FFormatIndex(formatIndex), FFileName(std::move(fileName)) {
  ExportFormat(formatIndex);  // refuses an unknown format now
}

TFractalExporter::~TFractalExporter() = default;

// Both ends are inclusive: with 100 frames, 1 to 100 passes, while 0 to 5 and 5 to 4 raise. A
// refused range leaves the earlier settings untouched.
void TFractalExporter::SetFrames(int32_t first, int32_t last) {
  const int32_t count = FDocument.GetAnimationController().GetFrameCount();
  if (first < 1 || last < first || last > count)
    throw EExportError("Frames " + std::to_string(first) + " to " + std::to_string(last) + " are not within 1 to " +
                       std::to_string(count));
  FAnimation = true;
  FFirstFrame = first;
  FLastFrame = last;
}

void TFractalExporter::Export(const TExportSettings& settings) {
  TAnimationController& controller = FDocument.GetAnimationController();
  TExportImageInfo info;
  info.Width = FDocument.GetWidth();
  info.Height = FDocument.GetHeight();
  info.LayerCount = ExportLayerCount(FDocument.GetFlatList());
  info.Resolution = static_cast<double>(FDocument.Resolution().GetValue());
  info.Gamma = static_cast<double>(FDocument.Gamma().GetValue());
  info.Title = FDocument.GetTitle();
  // Only the first credit is used; without credits, author and date keep their defaults.
  if (FDocument.GetCreditCount() > 0) {
    info.Author = FDocument.GetCredit(0).Name;
    info.Date = FDocument.GetCredit(0).Date;
  }
  info.Comments = FDocument.GetComments();
  info.FirstFrame = FFirstFrame;
  info.LastFrame = FLastFrame;
  info.FrameRate = FFrameRate > 0 ? FFrameRate : controller.GetFrameRate();
  // Starting over here lets a second Export on the same object begin at the first frame again.
  FNextFrame = FFirstFrame;

  ProgressManager().BeginTask("Exporting " + std::string(ExportFormat(FFormatIndex).Name) + " image");
  // Must be read before the writer runs, because BeginFrame moves the controller.
  const int32_t shownFrame = controller.GetCurrentFrame();
  try {
    FWriter = CreateExportImage(*this, FFileName, FFormatIndex, info, settings);
    FWriter->Run();
  } catch (...) {
    EndExport(shownFrame);
    throw;
  }
  EndExport(shownFrame);
}

// Moving the frame back recalculates, which may raise: so this is no destructor.
void TFractalExporter::EndExport(int32_t shownFrame) {
  FWriter.reset();
  ProgressManager().EndTask();
  // Without SetFrames the controller was never moved, so there is no frame to restore and no
  // recalculation to pay for.
  if (FAnimation) FDocument.GetAnimationController().SetCurrentFrame(shownFrame);
}

void TFractalExporter::GetLine(int32_t y, uint8_t* buffer, bool withAlpha) {
  // MergeLine's last argument has the opposite sense of withAlpha, hence the negation.
  FDocument.GetUpdateManager()->MergeLine(y, buffer, !withAlpha);
  if (FWriter) ProgressManager().SetProgress(static_cast<int32_t>(FWriter->FProgress * 100));
}

// Writers count layers from the bottom; the flat list holds the top item first.
int32_t TFractalExporter::ListLayerIndex(int32_t index) const {
  // With three layers, the writer's 0 becomes list index 2 and its 2 becomes 0.
  return ExportLayerCount(FDocument.GetFlatList()) - 1 - index;
}

TExportLayerInfo TFractalExporter::GetLayer(int32_t index) {
  const TLayerItemRefList& list = FDocument.GetFlatList();
  // MainIndex turns a count that skips masks into a position in the whole flat list; a negative
  // result means there is no such layer.
  const int at = list.MainIndex(ListLayerIndex(index));
  if (at < 0) throw EExportError("No layer " + std::to_string(index));
  return ExportLayerInfoOf(*list.Items(at));
}

void TFractalExporter::GetLayerLine(int32_t index, int32_t y, uint8_t* buffer) {
  ReadExportLayerLine(FDocument.GetFlatList(), ListLayerIndex(index), y, FDocument.GetWidth(), buffer);
}

void TFractalExporter::BeginFrame(const std::string&) {
  if (!FAnimation) return;  // the image as it is on screen
  // Each call takes the next frame: a range from 5 shows 5, 6, 7. The file name plays no part in
  // the choice.
  const int32_t frame = FNextFrame++;
  FDocument.GetAnimationController().SetCurrentFrame(frame);
  if (OnFrame) OnFrame(frame);
}

TExportLayerInfo ExportLayerInfoOf(const TLayerItem& item) {
  TExportLayerInfo info;
  info.Name = item.GetCaption();
  info.MergeMode = static_cast<uint8_t>(item.GetMergeMode());
  info.Opacity = static_cast<uint8_t>(item.GetOpacity());
  info.Visible = item.IsVisible();
  // Whatever is not a TLayerEngine counts as a group. ReadExportLayerLine gives zeros for it, so
  // it has to be described as transparent.
  const bool group = dynamic_cast<const TLayerEngine*>(&item) == nullptr;
  info.Transparent = item.IsTransparent() || group || item.HasTransparentMask();
  return info;
}

int32_t ExportLayerCount(const TLayerItemRefList& list) { return list.MainCount(); }

void ReadExportLayerLine(const TLayerItemRefList& list, int32_t index, int32_t y, int32_t width, uint8_t* buffer) {
  const int at = list.MainIndex(index);
  if (at < 0) throw EExportError("No layer " + std::to_string(index));
  auto* layer = dynamic_cast<TLayerEngine*>(list.Items(at));
  // The buffer must hold width * 4 bytes and be aligned for TPackedColor.
  auto* pixels = reinterpret_cast<TPackedColor*>(buffer);  // B, G, R, A in memory
  if (!layer) {
    std::memset(buffer, 0, static_cast<size_t>(width) * 4);
    return;
  }
  layer->GetImage().ReadPackedRow(0, y, pixels, width);
  if (!layer->IsTransparent())
    for (int32_t x = 0; x < width; ++x) pixels[x] |= 0xFF000000u;
  std::vector<TPackedColor> mask;
  // An item's masks follow it directly in the flat list, so the first item that is not a mask ends
  // the search.
  for (int m = at + 1; m < list.Count() && list.IsMask(m); ++m) {
    auto* maskLayer = dynamic_cast<TLayerEngine*>(list.Items(m));
    if (!maskLayer || !maskLayer->IsTransparent()) continue;
    mask.resize(static_cast<size_t>(width));
    maskLayer->GetImage().ReadPackedRow(0, y, mask.data(), width);
    for (int32_t x = 0; x < width; ++x) {
      // Adding 127 rounds the product to the nearest value: 128 and 128 give 16511 / 255 = 64, and
      // 255 leaves the other alpha unchanged.
      const uint32_t alpha = (PackedAlpha(pixels[x]) * PackedAlpha(mask[x]) + 127) / 255;
      pixels[x] = (pixels[x] & 0x00FFFFFFu) | alpha << 24;
    }
  }
}

}  // namespace zv

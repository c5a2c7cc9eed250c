#pragma once
// What the document's exporter needs of its layers: the description a layered file stores of each
// item, and each item's own rows. The document's provider answers GetLayer and GetLayerLine
// through these over its flat layer list; its merged rows come from the update manager.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "document/FracExport.h"

namespace zv {

class TFractal;
class TLayerItem;
class TLayerItemRefList;

// Writes a document's image, or frames of its animation, in one format. Merged rows come as the
// display shows them; the layers of a layered file are the document's items that are not masks.
class TFractalExporter : public TOwnedObject, public IExportImageProvider {
public:
  TFractalExporter(TFractal& document, int32_t formatIndex, std::string fileName);
  ~TFractalExporter();

  // Writes frames first .. last (from 1) of the animation controller instead of the image as it is;
  // the controller returns to its frame afterwards. The frame rate is the controller's unless set.
  void SetFrames(int32_t first, int32_t last);
  void SetFrameRate(double framesPerSecond) { FFrameRate = framesPerSecond; }
  // Called once the controller has moved to a frame, before its rows are read: returns when the
  // document's calculation of that frame has ended.
  std::function<void(int32_t frame)> OnFrame;

  // A progress task for the time of the export; the writer's errors pass through.
  void Export(const TExportSettings& settings);

  void GetLine(int32_t y, uint8_t* buffer, bool withAlpha) override;
  TExportLayerInfo GetLayer(int32_t index) override;
  void GetLayerLine(int32_t index, int32_t y, uint8_t* buffer) override;
  void BeginFrame(const std::string& fileName) override;

private:
  int32_t ListLayerIndex(int32_t index) const;
  // The writer goes, the task ends and the shown frame comes back, however the export ended.
  void EndExport(int32_t shownFrame);

  TFractal& FDocument;
  int32_t FFormatIndex;
  std::string FFileName;
  std::unique_ptr<TExportImage> FWriter;
  bool FAnimation = false;
  int32_t FFirstFrame = 1;
  int32_t FLastFrame = 1;
  int32_t FNextFrame = 1;
  double FFrameRate = 0;  // 0: the controller's
};

// Caption, merge mode, opacity, visibility, and transparent when the item is transparent, is a
// group, or has a transparent mask.
TExportLayerInfo ExportLayerInfoOf(const TLayerItem& item);
// The number of items that are not masks: the layers of a layered file.
int32_t ExportLayerCount(const TLayerItemRefList& list);
// Row y of the index-th item that is not a mask, alone, as width B, G, R, A pixels: its own colour
// (a group gives transparent black), alpha 255 unless the layer is transparent, multiplied by the
// alpha of each transparent mask that follows it.
void ReadExportLayerLine(const TLayerItemRefList& list, int32_t index, int32_t y, int32_t width, uint8_t* buffer);

}  // namespace zv

/*
 * Estimates the megabytes a render takes from its pixels, channels and image count, then sets them
 * beside the free space of two folders. Folder readings are cached by path, so later estimates
 * reuse them until Forget clears the cache.
 */
#include "ui/main/render/RenderSpace.h"

#include <algorithm>

#include "ui/main/render/RenderSettings.h"

namespace zv {

TRenderSpaceEstimate TRenderSpace::Estimate(const TRenderSettings& values, const TRenderSource& source,
                                            int32_t images, const std::string& destinationFolder,
                                            const std::string& systemFolder) {
  const int32_t capabilities = ExportFormat(values.FormatIndex).Capabilities;
  double factor = (capabilities & ecTransparency) && values.Export.FSaveTransparency ? 4 : 3;
  factor *= images;
  // A parameter file's sets count as animated unless only stills are rendered.
  const bool frames = source.Animated() && !(source.ParameterFileMode && values.FileType == rfOnlyStills);
  if (frames && values.FrameRange == 1) factor *= source.FrameCount;
  // Both end frames are rendered: 10 to 19 multiplies by 10.
  if (frames && values.FrameRange == 2) factor *= values.EndFrame - values.BeginFrame + 1;
  double width = values.ImageWidth, height = values.ImageHeight;
  if (values.PortionRendered()) {
    // Portion holds left, top, right and bottom; a right edge before the left gives 0, not a
    // negative width.
    width = std::clamp(values.Portion[2] - values.Portion[0], 0, MaxRenderSide);
    height = std::clamp(values.Portion[3] - values.Portion[1], 0, MaxRenderSide);
  }
  TRenderSpaceEstimate space;
  // Dividing by 1048576 gives MB: one 1000 x 1000 image with factor 3 needs about 1.72.
  space.Needed = width * 0.6 * (height / 1048576 * factor);
  const TFolderSpace& destination = FolderSpace(destinationFolder);
  const TFolderSpace& system = FolderSpace(systemFolder);
  space.Destination = destination.Free >= 0 ? destination.Free / 1048576.0 : -1;
  space.System = system.Free >= 0 ? system.Free / 1048576.0 : -1;
  // Folders on one device draw on the same free space, so each gets half: 100 MB becomes 50 and
  // 50.
  if (space.Destination >= 0 && space.System >= 0 && destination.Device == system.Device) {
    space.Destination /= 2;
    space.System /= 2;
  }
  return space;
}

const TFolderSpace& TRenderSpace::FolderSpace(const std::string& path) {
  auto found = FFolders.find(path);
  if (found != FFolders.end()) return found->second;
  return FFolders.emplace(path, path.empty() ? TFolderSpace{} : ReadFolderSpace(path)).first->second;
}

}  // namespace zv

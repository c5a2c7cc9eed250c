#pragma once
// The disk space a render needs, against what the destination and the system folder have free.
#include <cstdint>
#include <map>
#include <string>

#include "ui/main/render/RenderRules.h"

namespace zv {

struct TRenderSettings;
struct TRenderSource;

// In MB; -1: unknown.
struct TRenderSpaceEstimate {
  double Needed = 0, Destination = -1, System = -1;
  bool Short() const { return Destination >= 0 && Needed >= 0 && (Needed > Destination || Needed > System); }
};

class TRenderSpace {
public:
  // images: 1, or the ticked sets of a parameter file; the folders where the images and the job's data go.
  TRenderSpaceEstimate Estimate(const TRenderSettings& values, const TRenderSource& source, int32_t images,
                                const std::string& destinationFolder, const std::string& systemFolder);
  // The free space is read afresh next time.
  void Forget() { FFolders.clear(); }

private:
  // Asked after every keystroke in the destination: the file system is asked once per folder typed.
  const TFolderSpace& FolderSpace(const std::string& path);
  std::map<std::string, TFolderSpace> FFolders;
};

}  // namespace zv

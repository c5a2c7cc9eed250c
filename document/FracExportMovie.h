#pragma once
// AVI movies through FFmpeg's AVI muxer: raw bottom-up BGR frames, or one of the encoders the muxer
// accepts, each known by its four-character code.
#include <cstdint>
#include <string>
#include <vector>

#include "document/FracExport.h"

namespace zv {

struct TVideoCompressor {
  int32_t Code;  // four-character code, 0 for "(Uncompressed)"
  std::string Description;
};

// "(Uncompressed)" first, then every encoder present that the AVI muxer stores.
const std::vector<TVideoCompressor>& VideoCompressors();
// The code's four characters ("MJPG"), "" for 0.
std::string FourCCText(int32_t code);
// Four characters as a code; "" gives 0. Raises EExportError for another length.
int32_t FourCCCode(const std::string& text);

class TExportAVIMovie : public TExportImage {
public:
  using TExportImage::TExportImage;
  void Execute() override;
};

}  // namespace zv

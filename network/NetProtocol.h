#pragma once
// The messages of the render protocol above the framing: the parameter record of PARM, the parameter
// text that describes one layer (its "network" section, the layer's own sections and the formula
// entries it uses), and the zlib blocks of CALC and STAT. Both the client and the server build and
// check them here, so each side reads exactly what the other writes.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/GenNetwork.h"
#include "platform/Geometry.h"

namespace zv {

class TLayerEngine;
class TParReader;
class TParWriter;
class TCompute;

// Failure codes of the strip exchange.
constexpr int32_t neParameterError = 5;
constexpr int32_t neCalculationError = 6;
constexpr int32_t neNotCached = 7;

// What a client may ask of a server, checked before anything is allocated.
constexpr int32_t MaxParameterTextLength = NetworkParameterTextCap;
constexpr int32_t MaxNetworkImageSide = 100000;
constexpr int64_t MaxNetworkImagePixels = int64_t{1} << 29;

// The 40 bytes of PARM after its header.
struct TParameterRecord {
  int32_t Frame = 0;
  int32_t OffsetX = 0;
  int32_t OffsetY = 0;
  TRect Rect{};
  int32_t CacheFlag = 0;
  int32_t TextLength = 0;
  uint32_t Crc = 0;

  void Encode(uint8_t* bytes40) const;
  static TParameterRecord Decode(const uint8_t* bytes40);
};

// The "network" section: what the layer's own sections do not say.
struct TNetworkSection {
  int32_t VirtualWidth = 0;
  int32_t VirtualHeight = 0;
  int32_t Frames = 1;
  int32_t Rate = 1;
  int32_t Width = 0;
  int32_t Height = 0;
  uint8_t Method = 0;  // 0 guessing, 1 multipass, 2 linear
  uint8_t Format = 0;  // 0 index, 1 color, 2 floatcolor
  bool AAEnabled = false;
  int32_t AADepth = 1;
  int32_t AASubdivisions = 2;  // 2 or 3
  long double AAThreshold = 0;
  uint8_t Precision = 0;  // 0 double, 1 extended, 2 arbitrary
  int32_t Decimals = 0;
  bool Resumable = false;
  bool Opaque = false;

  void Write(TParWriter& writer) const;
  // Reads the section's tokens up to the next label; raises ENetworkError for a value out of range.
  void Read(TParReader& reader);
  // Sizes and counts inside the limits above, decimals clamped.
  void Check();
};

// The name a formula entry travels under: file name with blanks as "*", "::", "class::" for a class.
std::string MakeNetworkEntryName(const std::string& fileName, const std::string& entryName, bool isClass);
// The reverse; false for a name without "::" or with an empty part.
bool SplitNetworkEntryName(const std::string& name, std::string& fileName, std::string& entryName, bool& isClass);

// The whole parameter text of a layer as a client sends it: the "parameters" entry, then each formula
// entry the layer uses once.
std::string WriteNetworkParameters(TLayerEngine& layer, const TNetworkSection& section);

uint32_t ParameterTextCrc(const std::string& text);
// Inflates a block that must hold exactly expectedLength bytes with that CRC-32 and nothing after
// its zlib stream; otherwise ENetworkError. Memory grows with the bytes inflated, never beyond the
// expected length.
std::string InflateExact(const void* data, size_t size, int64_t expectedLength);
std::string InflateParameterText(const void* data, size_t size, int32_t expectedLength, uint32_t crc);

// The strip's rectangle grown by one to the right and bottom, as anti-aliasing reads it, clipped to
// the image.
TRect AntiAliasingSourceRect(const TRect& strip, int32_t width, int32_t height);

// The CALC block of a strip (empty when there is nothing to send): the grown rows under
// anti-aliasing, then for a resumable strip its statistics, its state and its rows.
std::string WriteResumeData(TCompute& strip, bool antiAliasing, bool resumable, int32_t width, int32_t height);
// The STAT block: statistics, strip state and rows of the strip.
std::string WriteResultData(TCompute& strip, bool antiAliasing);

// What a server needs for one strip of the layer: the record of its PARM (asking the cache first), the
// "network" section, the parameter text and the CALC block.
struct TStripRequest {
  TParameterRecord Record;
  TNetworkSection Section;
  std::string Text;
  std::string Resume;
};
TStripRequest PrepareStripRequest(TLayerEngine& layer, TCompute& strip);

}  // namespace zv

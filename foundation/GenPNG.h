#pragma once
// PNG files: a reader of 8-bit RGB and RGBA images for the formula language's Image class, and a
// streaming writer for image export. Both do the chunk work themselves and leave only the
// compression to zlib.
#include <zlib.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/GenClasses.h"
#include "foundation/GenColor.h"
#include "platform/Stream.h"

namespace zv {

// Image data split over consecutive IDAT chunks, shown as one stream. Logical positions run on
// across chunks: each new chunk's data follows the previous chunk's data without a gap.
class TPNGChunkStream : public TStream {
public:
  explicit TPNGChunkStream(TStream& file) : FFile(file) {}

  // Adds the data of the chunk that starts at the file stream's current position.
  void SetChunk(int64_t length);

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;

private:
  int64_t FEnd = 0;
  int64_t FPosition = 0;
  TStream& FFile;
  int64_t FBase = 0;
};

class TPNGReader : public TGenericImageReader {
public:
  // Reads up to the image data. A file that is not an 8-bit, non-interlaced RGB or RGBA PNG, or
  // whose size is out of range, leaves the reader invalid without raising.
  explicit TPNGReader(const std::string& fileName);
  ~TPNGReader() override;

  // One row from the top: width colours. Broken or missing image data raises "Invalid PNG file".
  void ReadLine(TPackedColor* row) override;

  bool HasAlpha() const { return FBytesPerPixel == 4; }
  // What the row buffers hold: they grow with the image data that has inflated, not with the header.
  int64_t RowBufferBytes() const { return static_cast<int64_t>(FRow.size() + FPreviousRow.size()); }

private:
  bool ReadHeader();
  bool ReadChunkHeader();
  void ReadImageData(uint8_t* buffer, int64_t count);
  void Unfilter(uint8_t filter, uint8_t* row, int64_t size);

  int32_t FBytesPerPixel = 3;
  uint32_t FChunkLength = 0;
  char FChunkType[4] = {};
  double FGammaExponent = 1.0;
  uint8_t FGammaTable[256] = {};
  int64_t FNextChunk = 8;
  std::vector<uint8_t> FPreviousRow;
  std::vector<uint8_t> FRow;
  std::unique_ptr<TPNGChunkStream> FChunkStream;
  std::unique_ptr<z_stream> FInflate;
  std::vector<uint8_t> FInput;
};

struct TPNGWriteSettings {
  int32_t Width = 0;
  int32_t Height = 0;
  std::string Author;
  std::string Comment;
  std::string Title;
  double CreationTime = 0;  // days since 30 December 1899
  double Gamma = 2.2;
  double Resolution = 72;  // dots per inch
  bool Alpha = false;
};

class TPNGWriter : public TObject {
public:
  // Writes everything before the image data into the caller's stream, which must be seekable.
  TPNGWriter(TStream& stream, const TPNGWriteSettings& settings);
  // Finishes the file when Finish was not called; failures are dropped here, so callers that
  // must know call Finish themselves.
  ~TPNGWriter() override;

  // One row from the top: width x 3 bytes red, green, blue, or width x 4 with alpha.
  void WriteRow(const uint8_t* row);
  void Finish();

  // Test seam: the largest IDAT chunk the writer makes (1 GiB unless lowered).
  static void SetChunkLimitForTesting(int64_t limit);

private:
  void WriteHeader();
  void WriteChunk(const char* type, const std::string& data);
  void Deflate(int flush);
  void EmitImageData(const uint8_t* data, int64_t count);
  void OpenDataChunk();
  void CloseDataChunk();

  std::unique_ptr<z_stream> FDeflate;
  uint32_t FCrc = 0;
  int64_t FChunkStart = 0;
  int64_t FChunkSize = 0;
  bool FChunkOpen = false;
  bool FFinished = false;
  std::vector<uint8_t> FRow;
  std::vector<uint8_t> FOutput;
  TStream& FStream;
  TPNGWriteSettings FSettings;
};

// The text of a tEXt chunk: CR LF and lone CR become LF, the bytes are read by the display rule
// (UTF-8 when valid, else Windows-1252) and written as Latin-1 with "?" for what it cannot hold.
std::string PngTextFromDisplayText(const std::string& text);

}  // namespace zv

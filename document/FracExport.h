#pragma once
// Export of a document's image: the formats, their settings, the image source a writer pulls rows
// from, and the writer base with its per-frame file sequence. The writers of each format live in
// FracExportImages and FracExportMovie.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/CommonClasses.h"
#include "framework/GenExportFormats.h"
#include "platform/Exception.h"

namespace zv {

class TSettingSerializer;
class TStream;

class EExportError : public Exception {
public:
  using Exception::Exception;
};

// Capability bits of a format: what a format can do is asked of these, never of its index.
constexpr int32_t ecQuality = 1;
constexpr int32_t ecTransparency = 2;
constexpr int32_t ecLayers = 4;
constexpr int32_t ecMovie = 8;

class IExportImageProvider;
class TExportImage;

// One row of the format table; a row names every field, its writer too, or does not compile.
struct TExportFormat {
  using TCreateWriter = std::unique_ptr<TExportImage> (*)(IExportImageProvider& provider,
                                                          const std::string& fileName);

  constexpr TExportFormat(TExportFileFormat format, const char* name, const char* extensions, int32_t capabilities,
                          const char* description, TCreateWriter createWriter)
      : Format(format),
        Name(name),
        Extensions(extensions),
        Capabilities(capabilities),
        Description(description),
        CreateWriter(createWriter) {}

  TExportFileFormat Format;  // the row's own enumerator: rows stand in enumerator order
  const char* Name;          // as messages name it
  const char* Extensions;    // ".bmp" or ".jpg,.jpeg": the first is appended to generated names
  int32_t Capabilities;
  const char* Description;  // as format lists and file filters name it
  TCreateWriter CreateWriter;  // a writer of the format's class, with the settings' defaults
};

// Raises EExportError for an index outside the table.
const TExportFormat& ExportFormat(int32_t index);
inline const TExportFormat& ExportFormat(TExportFileFormat format) { return ExportFormat(ExportFormatIndex(format)); }
// The format whose extensions hold the name's extension (ASCII case ignored), or -1.
int32_t ExportFormatOfFileName(const std::string& fileName);

class TExportSettings : public TObject {
public:
  int32_t FCompressor = 0;  // four-character code, 0 = uncompressed
  TBinaryData FConfiguration;  // the compressor's saved state: its option text
  int32_t FFileNumberOffset = 0;
  int32_t FKeyFrames = 15;
  int32_t FQuality = 100;  // 1 .. 100
  bool FSaveLayers = false;
  bool FSaveTransparency = false;

  void Assign(const TExportSettings& other);
  // A different code clears the configuration.
  void SetCompressor(int32_t code);
  // Clears the options the format cannot write.
  void AdjustToFormat(int32_t formatIndex);
  // "folder/base-00004.ext" (a blank for the "-" when the base name holds one).
  std::string GetSequenceFileName(const std::string& fileName, int32_t frame) const;
  void Serialize(TSettingSerializer& serializer);
  // Raises EExportError "Invalid export settings version" for another version.
  void ReadFromStream(TStream& stream);
  void WriteToStream(TStream& stream) const;

private:
  // Values from a stored form are brought into the ranges the writers rely on.
  void Normalize();
};

// What a writer needs of one layer of a layered file.
struct TExportLayerInfo {
  std::string Name;
  uint8_t MergeMode = 1;  // index of the merge-mode list, 1 = normal
  uint8_t Opacity = 100;  // percent
  bool Visible = true;
  bool Transparent = false;
};

// The image a writer pulls its pixels from: the document on screen or a render job.
class IExportImageProvider {
public:
  // Row y of the merged image: B, G, R, A bytes when withAlpha, else B, G, R.
  virtual void GetLine(int32_t y, uint8_t* buffer, bool withAlpha) = 0;
  // The index-th item that is not a mask, from the bottom.
  virtual TExportLayerInfo GetLayer(int32_t index) = 0;
  // Row y of that item alone: B, G, R, A.
  virtual void GetLayerLine(int32_t index, int32_t y, uint8_t* buffer) = 0;
  // The writer moves on to the next frame; the file name is given when a new file starts.
  virtual void BeginFrame(const std::string& fileName) = 0;

protected:
  ~IExportImageProvider() = default;
};

class TExportImage : public TObject {
public:
  TExportImage(IExportImageProvider& provider, const std::string& fileName);

  std::string FAuthor;
  int32_t FFirstFrame = 1;
  std::string FComments;
  double FDate = 0;  // days since 30 December 1899; today unless set
  int32_t FLastFrame = 1;
  std::string FFileName;
  double FFrameRate = 30;
  double FGamma = 2.5;
  int32_t FHeight = 0;
  int32_t FLayerCount = 1;
  std::atomic<double> FProgress = 0;
  IExportImageProvider& FProvider;
  double FResolution = 300;  // pixels per inch
  TExportSettings FSettings;
  std::string FTitle;
  int32_t FWidth = 0;

  // Execute, then progress 1.
  void Run();
  virtual void Execute() = 0;

protected:
  // Sizes the format cannot store are refused here, before any file is made.
  virtual void CheckSize() const;
  // Bytes of one row: 3 or 4 per pixel.
  size_t RowBytes(int32_t bytesPerPixel) const { return static_cast<size_t>(FWidth) * bytesPerPixel; }
};

// Every still-image format: one file per frame, each written to a temporary file beside its
// target and renamed over it when complete.
class TExportImageSequence : public TExportImage {
public:
  using TExportImage::TExportImage;
  void Execute() override;

protected:
  // Writes one file to the open stream, which is seekable.
  virtual void WriteImage() = 0;
  // Progress of the frame being written: fraction 0 .. 1 of its work.
  void SetFrameProgress(double fraction);

  int32_t FCurrentFrame = 1;
  TStream* FStream = nullptr;  // the open file while WriteImage runs

private:
  void WriteFile(const std::string& fileName);
};

// A writer of the format's class, with the settings' defaults.
std::unique_ptr<TExportImage> CreateExportImage(IExportImageProvider& provider, const std::string& fileName,
                                                int32_t formatIndex);

// What the exporter hands a writer of the document it exports.
struct TExportImageInfo {
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t LayerCount = 1;
  double Resolution = 300;
  double Gamma = 2.5;
  std::string Title;
  std::string Author;
  double Date = 0;  // 0: today
  std::string Comments;
  int32_t FirstFrame = 1;
  int32_t LastFrame = 1;
  double FrameRate = 30;
};

// The format's writer with the image's description and a copy of the settings, ready to run.
std::unique_ptr<TExportImage> CreateExportImage(IExportImageProvider& provider, const std::string& fileName,
                                                int32_t formatIndex, const TExportImageInfo& info,
                                                const TExportSettings& settings);
// Writes one image (or movie) of a provider: the writer above, run.
void ExportImage(IExportImageProvider& provider, const std::string& fileName, int32_t formatIndex,
                 const TExportImageInfo& info, const TExportSettings& settings);

// The PackBits encoding of count bytes, appended to out: runs of 2 to 128 equal bytes as 1 - n and
// the byte, literal runs of 1 to 128 bytes as n - 1 and the bytes.
void PackBits(const uint8_t* data, size_t count, std::vector<uint8_t>& out);

// Now as days since 30 December 1899, local time.
double ExportDateNow();

}  // namespace zv

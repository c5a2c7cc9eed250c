#pragma once
// The files a render job keeps in the System folder so that a paused or crashed job resumes where
// it stopped: the job header file, and directory files holding one entry per frame (band files) or
// per item (layer band, post-processed band and whole-layer files). A job backup (.zrj) packs the
// job header and the band files into one file. Every length, count and offset read from these
// files is checked against the bytes the file holds before anything is allocated.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "document/FracExport.h"
#include "document/FracMain.h"
#include "foundation/GenColor.h"
#include "platform/Exception.h"
#include "platform/Stream.h"

namespace zv {

class ERenderError : public Exception {
public:
  using Exception::Exception;
};

// File indices: the job header, and the bases of the per-band and per-item files.
constexpr int32_t rfJobHeader = 0xFFFFF;
constexpr int32_t rfBand = 0x00000;
constexpr int32_t rfLayerBand = 0x40000;
constexpr int32_t rfWholeLayer = 0x80000;
constexpr int32_t rfPostProcessed = 0xC0000;

// Band entry kinds.
constexpr int32_t bkInterrupted = 0;
constexpr int32_t bkInterruptedAA = 1;
constexpr int32_t bkComplete = 2;

constexpr int32_t JobHeaderVersion = 5;
constexpr int32_t JobHeaderSize = 140;
constexpr int32_t BandEntryHeaderSize = 20;
constexpr int32_t PostProcessedHeaderSize = 12;

// Magic and version of a directory file; the entry count is the third field. Files from version
// Oldest on are read. From version DigestFrom on (0: none) the offset table is followed by the digest
// of the job settings the entries were calculated with.
struct TDirectoryKind {
  char Magic[5];
  int32_t Version;
  int32_t Oldest;
  int32_t DigestFrom;
};
// "ZVRB", 3 with the digest. A file of version 2, written before bands carried one, holds nothing that
// says what its pixels were calculated with: it is not read, and its band is calculated again.
extern const TDirectoryKind BandDirectory;
extern const TDirectoryKind LayerBandDirectory;      // "ZVRL", 1
extern const TDirectoryKind PostProcessedDirectory;  // "ZVRP", 2 (also the whole-layer file)

// "folder" + "%04X-%s.zdr"; the folder ends in a path delimiter.
std::string RenderDataFileName(const std::string& systemFolder, int32_t jobId, const std::string& suffix);
// The suffix is the file index as five upper-case hexadecimal digits.
std::string RenderDataFileNameIndex(const std::string& systemFolder, int32_t jobId, int32_t fileIndex);

// Ranges of a job's fields, as the render dialog offers them (sides and pixels as a document's).
constexpr int32_t MaxRenderAADepth = 4;
constexpr double MaxRenderAAThreshold = 3;
constexpr double MaxRenderMotionBlur = 10;
constexpr double MaxRenderResolution = 10000;
constexpr int32_t MaxRenderFrames = 1000000;  // as many as a document's animation has

// Sample points per band: a band holds this many divided by the rendered width rows (at least one, at
// most the height), 4 MiB of float pixels a layer. Bands much thinner than this leave guessing too few
// rows to guess from, and much larger ones no longer stay in the processor's caches.
constexpr int32_t RenderBandSamples = 1 << 18;

// The job's definition and geometry as the job header file stores them.
struct TRenderJobHeader {
  int32_t EntryIndex = 0;
  int32_t RenderedWidth = 0;
  int32_t RenderedHeight = 0;
  int32_t RowsPerBand = 0;
  int32_t BandCount = 0;
  int32_t FirstFrame = 1;
  int32_t LastFrame = 1;
  bool NeedsPostProcessing = false;
  double PostProcessingShare = 0;
  int32_t AADepth = 0;
  int32_t AASubdivision = 0;
  double AAThreshold = 0;
  int32_t FormatIndex = ExportFormatIndex(DefaultExportFormat);
  int32_t ImageHeight = 0;
  bool ParameterFileJob = false;
  double MotionBlur = 0;
  int32_t Flags = 0;
  int32_t RangeFirst = 1;
  int32_t RangeLast = 1;
  double Resolution = 300;
  int32_t ImageWidth = 0;
  int32_t PortionLeft = 0, PortionTop = 0, PortionRight = 0, PortionBottom = 0;
  std::string JobName;
  std::string OutputPath;
  std::string ParameterText;
  std::string SourceFileName;
  TExportSettings Export;
};

// Raises ERenderError "Invalid job header file" for another magic or version, a length the file
// cannot hold, a file cut short, or any field outside the range a job can have.
void ReadJobHeader(TStream& stream, TRenderJobHeader& header);
void WriteJobHeader(TStream& stream, const TRenderJobHeader& header);
// Written beside the target and renamed over it.
void SaveJobHeaderFile(const std::string& fileName, const TRenderJobHeader& header);
void LoadJobHeaderFile(const std::string& fileName, TRenderJobHeader& header);

// What a band is calculated with: every field of the header except the names and the resolution,
// which only the image writers use, and the parameter text. Bands of other settings never mix.
using TJobSettingsDigest = std::array<uint8_t, 16>;
TJobSettingsDigest JobSettingsDigest(const TRenderJobHeader& header);

// Directory file modes.
enum class TDirectoryMode { dmCreate, dmRead, dmReadWrite };

// Opens a directory file positioned at the data of the entry. Create writes the header, the offsets
// with only this entry's set, and the settings digest where the kind carries one (required then).
// Read and read/write check the header ("Invalid directory header"), and that the offset table and
// every offset lie inside the file; an empty entry fails
// reading ("No data found in directory") and is appended at the end when writing. An entry written
// again is rewritten in place only when it is the last one in the file; otherwise it is appended,
// so that a larger entry never runs into the next one.
std::unique_ptr<TFileStream> OpenDirectoryFile(const std::string& fileName, const TDirectoryKind& kind, int32_t count,
                                               TDirectoryMode mode, int32_t entry,
                                               const TJobSettingsDigest* digest = nullptr);

// The header and offset table of any directory file, checked against the file's size.
struct TDirectoryInfo {
  std::string Magic;
  int32_t Version = 0;
  std::vector<int64_t> Offsets;
  int64_t FileSize = 0;
  bool HasDigest = false;
  TJobSettingsDigest Digest{};
};
TDirectoryInfo ReadDirectoryInfo(TStream& stream);
// The index of the last filled entry of the leading run of filled entries, or -1.
int32_t LastFilledEntry(const TDirectoryInfo& info);

// The fixed part of a band entry.
struct TBandEntryHeader {
  int32_t Size = 0;
  int32_t Item = 0;
  int32_t Kind = 0;
  double Elapsed = 0;
};
// Reads the entry header at the stream's position; true when its size is above 0 and the file holds it.
bool ReadBandEntryHeader(TStream& stream, TBandEntryHeader& header);

// 8-bit conversion of a float channel through the 4 x 4 ordered dither; x and y are the pixel's
// column and row in the whole image, so that a portion dithers as the same pixels of the whole. NaN
// gives 0.
uint8_t DitherChannel(float value, int32_t x, int32_t y);
void BuildDitherTable();

// What a complete band entry stores: the merged rows and, with layers, each layer's rows. Each
// callback fills one row of W float pixels; row is counted within the band.
struct TBandImageSource {
  int32_t Width = 0;
  int32_t Height = 0;  // rows of the band
  // The band's first column and row in the whole image (for the dither).
  int32_t Left = 0;
  int32_t Top = 0;
  bool Transparency = false;
  int32_t LayerCount = 0;  // 0 without layers
  std::function<void(int32_t row, TFloatColor* pixels)> MergedRow;
  std::function<void(int32_t layer, int32_t row, TFloatColor* pixels)> LayerRow;
  // The last sample row of each item of the flat list (empty where the band has none), so that the
  // next band starts from these very samples, also after a crash. Null: the entry keeps none.
  const std::vector<std::vector<uint8_t>>* SampleRows = nullptr;
};

// Writes a band entry at the stream's position: size 0 first, the body, then the size. An interrupted
// entry's body is written by writeState.
void WriteCompleteBandEntry(TStream& stream, int32_t item, double elapsed, const TBandImageSource& source);
void WriteInterruptedBandEntry(TStream& stream, int32_t item, bool inAntiAliasing, double elapsed,
                               const std::function<void(TStream&)>& writeState);
// The image with index item (-1 the merged image) of a complete band entry starting at entryStart:
// width x height pixels of bytesPerPixel (3 or 4) bytes, B, G, R[, A].
std::vector<uint8_t> ReadBandImage(TStream& stream, int64_t entryStart, int32_t item, int32_t width, int32_t height,
                                   int32_t bytesPerPixel);

// The last sample rows of a complete band entry: one per item, empty where the band kept none, each
// rowBytes long. False when the entry keeps none (a merge after post-processing, or an entry written
// before they were kept); "Invalid band entry" when they do not fit the entry or the document.
bool ReadBandSampleRows(TStream& stream, int64_t entryStart, int32_t layerCount, int32_t itemCount, int32_t rowBytes,
                        std::vector<std::vector<uint8_t>>& rows);

// Where a job resumes, found from its files.
struct TRenderResumeState {
  TRenderJobHeader Header;
  int32_t ResumePoint = 0;  // 0 none, 1 in calculation, 2 in saving
  int32_t Band = 0;
  int32_t Frame = 1;
  int32_t Item = 0;
  bool PostProcessing = false;
  double Elapsed = 0;
  // A band file was calculated with other settings than the header's: the bands start again (band 0
  // of the first frame), and none of the files may be read.
  bool SettingsChanged = false;
};
// Raises ERenderError when the job header file is missing or unusable.
TRenderResumeState FindResumePoint(const std::string& systemFolder, int32_t jobId);

// Deletes every data file of the job (but its header when keepHeader is set), or the post-processed
// band files 0 .. bandCount - 1.
void DeleteRenderDataFiles(const std::string& systemFolder, int32_t jobId, bool keepHeader = false);
void DeletePostProcessedBands(const std::string& systemFolder, int32_t jobId, int32_t bandCount);

// Job backups: the job header file and every band file with its layer band file. Restore raises
// ERenderError "Could not read backup job" for another magic, version, no records, or a record the
// file cannot hold.
void WriteRenderBackup(const std::string& systemFolder, int32_t jobId, const std::string& fileName);
void RestoreRenderBackup(const std::string& systemFolder, int32_t jobId, const std::string& fileName);

// A job id no job header file uses yet (and not in used); ERenderError when all are taken.
int32_t FreeRenderJobId(const std::string& systemFolder, const std::vector<int32_t>& used);

}  // namespace zv

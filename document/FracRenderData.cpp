/*
 * Keeps a render job on disk as numbered files and works out from them where a stopped render goes
 * on. A job header holds the settings; a band file holds a directory of offsets, one slot per
 * frame, followed by entries with dithered images or the state of an interrupted calculation.
 * Writers fill in an entry's size last, and FindResumePoint relies on that when it picks the band
 * and frame to resume. A digest of the settings ties band files to their header. Backups pack
 * header, bands and layer bands into one file, which is checked whole before a restore writes
 * anything.
 */
#include "document/FracRenderData.h"

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <mutex>

#include "foundation/GenClasses.h"
#include "foundation/GenZlib.h"
#include "foundation/Md5.h"

namespace zv {

const TDirectoryKind BandDirectory{"ZVRB", 3, 3, 3};
const TDirectoryKind LayerBandDirectory{"ZVRL", 1, 1, 0};
const TDirectoryKind PostProcessedDirectory{"ZVRP", 2, 2, 0};

namespace {

constexpr char JobHeaderMagic[] = "ZVRJ";
constexpr char BackupMagic[] = "ZVBJ";
constexpr int32_t BackupVersion = 2;
// 65536 bytes: the piece that ReadBandImage inflates at a time into a buffer on the stack.
constexpr int64_t CopyBlock = 1 << 16;

// These four never return, so the checks that call them need no return value or else branch of
// their own.
[[noreturn]] void InvalidJobHeader() { throw ERenderError("Invalid job header file"); }
[[noreturn]] void InvalidDirectory() { throw ERenderError("Invalid directory header"); }
[[noreturn]] void InvalidBackup() { throw ERenderError("Could not read backup job"); }
[[noreturn]] void InvalidBandEntry() { throw ERenderError("Invalid band entry"); }

// Copies the bytes instead of casting the pointer, because fields such as the doubles at offsets
// 84 and 108 are not aligned to 8. The caller must have made sure that offset + sizeof(T) lies
// inside the buffer.
template <typename T>
T Get(const uint8_t* data, int offset) {
  T value;
  std::memcpy(&value, data + offset, sizeof(T));
  return value;
}

template <typename T>
void Put(uint8_t* data, int offset, T value) {
  std::memcpy(data + offset, &value, sizeof(T));
}

int64_t BytesLeft(TStream& stream) { return stream.GetSize() - stream.GetPosition(); }

// A string of a length read from the file: the length must fit in what the file still holds.
std::string ReadCheckedString(TStream& stream, int32_t length) {
  // Tested before the string is allocated, so a damaged length can neither turn into a huge size
  // nor reserve more than the file could fill.
  if (length < 0 || length > BytesLeft(stream)) InvalidJobHeader();
  std::string text(static_cast<size_t>(length), '\0');
  stream.ReadBuffer(text.data(), length);
  return text;
}

// The ordered dither's thresholds, indexed [x mod 4][y mod 4].
constexpr int32_t DitherMatrix[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
// A channel in sixteenths of a step runs from 0 to 255 * 16 = 4080, which makes 4081 values of k
// for each of the 16 matrix cells.
constexpr int32_t DitherLevels = 4081;
std::array<uint8_t, 16 * DitherLevels> DitherTable;
std::once_flag DitherOnce;

// Splits k into a byte and a remainder of sixteenths, and rounds up in as many of the 16 cells as
// the remainder says. For k = 100 that is 6 remainder 4: the cells with thresholds 0 to 3 give 7
// and the other 12 give 6, on average 6.25 = 100 / 16. The result never passes 255, since k = 4080
// has remainder 0.
void FillDitherTable() {
  for (int32_t x = 0; x < 4; ++x)
    for (int32_t y = 0; y < 4; ++y)
      for (int32_t k = 0; k < DitherLevels; ++k)
        DitherTable[static_cast<size_t>((x * 4 + y) * DitherLevels + k)] =
            static_cast<uint8_t>(k / 16 + ((k % 16) > DitherMatrix[x][y] ? 1 : 0));
}

// The error code overload keeps a failed lookup from throwing: a path that cannot be examined
// counts as missing, and so does a directory.
bool FileExists(const std::string& name) {
  std::error_code error;
  return std::filesystem::is_regular_file(name, error);
}

// A file that is missing or cannot be removed is passed over, so clean-up loops go on to the next
// name.
void RemoveFile(const std::string& name) {
  std::error_code error;
  std::filesystem::remove(name, error);
}

}  // namespace

// Job 26 with suffix "00001" gives "001A-00001.zdr". The folder is put in front as it stands, so
// it has to end in a separator or be empty. The mask keeps the id at four digits, which fit the
// buffer with their terminator; ids that differ only above bit 15 would share their files.
std::string RenderDataFileName(const std::string& systemFolder, int32_t jobId, const std::string& suffix) {
  char id[8];
  std::snprintf(id, sizeof id, "%04X", static_cast<unsigned>(jobId) & 0xFFFFu);
  return systemFolder + id + "-" + suffix + ".zdr";
}

// The index becomes five hex digits, so 31 gives the suffix "0001F". The mask keeps it inside the
// buffer.
std::string RenderDataFileNameIndex(const std::string& systemFolder, int32_t jobId, int32_t fileIndex) {
  char suffix[8];
  std::snprintf(suffix, sizeof suffix, "%05X", static_cast<unsigned>(fileIndex) & 0xFFFFFu);
  return RenderDataFileName(systemFolder, jobId, suffix);
}

// ---- the job header

namespace {

// Takes 64-bit values, so 32-bit arguments of any size are compared without wrapping.
bool Within(int64_t value, int64_t low, int64_t high) { return value >= low && value <= high; }
bool WithinReal(double value, double low, double high) {
  return std::isfinite(value) && value >= low && value <= high;
}

// A size as the render dialog allows it, or 0 x 0 where allowed.
bool ImageSizeInRange(int32_t width, int32_t height, bool emptyAllowed) {
  if (emptyAllowed && width == 0 && height == 0) return true;
  // The sides are tested before the product, which is formed in 64 bits because two allowed sides
  // could overflow 32.
  return Within(width, 1, MaxDocumentSide) && Within(height, 1, MaxDocumentSide) &&
         int64_t{width} * height <= MaxDocumentPixels;
}

// Every field as the render dialog and the engine make it: a file that comes from elsewhere (a backup)
// or was damaged must not size buffers, loops or files by what it claims.
bool JobHeaderInRange(const TRenderJobHeader& h, int32_t postProcessing, int32_t parameterFile, int32_t textLength) {
  // These two are the raw integers from the file. The header's bool fields have already turned any
  // nonzero value into true and could no longer show that a 2 was stored.
  if (!Within(postProcessing, 0, 1) || !Within(parameterFile, 0, 1)) return false;
  // The parameter text cannot hold more entries than it has bytes.
  if (!Within(h.EntryIndex, 0, std::max(textLength, 0))) return false;
  if (!Within(h.AADepth, 0, MaxRenderAADepth) || !Within(h.AASubdivision, 0, 1) ||
      !WithinReal(h.AAThreshold, 0.0, MaxRenderAAThreshold))
    return false;
  if (!Within(h.FormatIndex, 0, ExportFormatCount - 1) || !Within(h.Flags, 0, 255)) return false;
  if (!WithinReal(h.MotionBlur, 0.0, MaxRenderMotionBlur) || !WithinReal(h.Resolution, 1.0, MaxRenderResolution))
    return false;
  // The last frame is bounded below by the first, so a range in order holds at least one frame.
  if (!Within(h.RangeFirst, 1, MaxRenderFrames) || !Within(h.RangeLast, h.RangeFirst, MaxRenderFrames)) return false;
  // 0 x 0 takes the size of each parameter set; a portion lies inside the image, or is all 0 (whole).
  if (!ImageSizeInRange(h.ImageWidth, h.ImageHeight, true)) return false;
  // Right and bottom are exclusive. In an image 800 wide, a portion with left 700 may have its
  // right edge from 701 to 800. A portion needs a stated image size, because 0 x 0 gives no bounds
  // to test it against.
  const bool wholeImage = h.PortionLeft == 0 && h.PortionTop == 0 && h.PortionRight == 0 && h.PortionBottom == 0;
  if (!wholeImage && !(h.ImageWidth > 0 && Within(h.PortionLeft, 0, h.ImageWidth - 1) &&
                       Within(h.PortionRight, h.PortionLeft + 1, h.ImageWidth) &&
                       Within(h.PortionTop, 0, h.ImageHeight - 1) &&
                       Within(h.PortionBottom, h.PortionTop + 1, h.ImageHeight)))
    return false;
  // The geometry of the parameter set in hand: none yet (no bands), or bands that cover the rendered
  // height and hold no more samples than the engine puts in one (the engine starts over from the
  // parameter set when its own geometry differs).
  if (!Within(h.FirstFrame, 1, MaxRenderFrames) || !Within(h.LastFrame, h.FirstFrame, MaxRenderFrames)) return false;
  if (!WithinReal(h.PostProcessingShare, 0.0, 1.0)) return false;
  // Without bands the rest of the geometry must be 0 too, so no half-filled geometry gets through.
  if (h.BandCount == 0) return h.RenderedWidth == 0 && h.RenderedHeight == 0 && h.RowsPerBand == 0;
  // The size test has to stay first: it makes RenderedWidth at least 1 before the division. A row
  // wider than RenderBandSamples still gets a band of one row. The band count is rounded up:
  // height 1080 at 100 rows per band gives (1080 + 99) / 100 = 11, the last band holding 80 rows.
  return ImageSizeInRange(h.RenderedWidth, h.RenderedHeight, false) &&
         Within(h.RowsPerBand, 1, std::min(h.RenderedHeight, std::max(1, RenderBandSamples / h.RenderedWidth))) &&
         h.BandCount == (h.RenderedHeight + h.RowsPerBand - 1) / h.RowsPerBand;
}

}  // namespace

// Reads a block of fixed size, then four strings whose lengths stand in that block, then the
// export settings. The order must match WriteJobHeader. Fields are stored in h as they are read,
// so h is partly overwritten when this throws, and callers must not go on using it.
void ReadJobHeader(TStream& stream, TRenderJobHeader& h) {
  uint8_t d[JobHeaderSize];
  if (BytesLeft(stream) < JobHeaderSize) InvalidJobHeader();
  stream.ReadBuffer(d, JobHeaderSize);
  if (std::memcmp(d, JobHeaderMagic, 4) != 0 || Get<int32_t>(d, 4) != JobHeaderVersion) InvalidJobHeader();
  h.EntryIndex = Get<int32_t>(d, 8);
  h.RenderedWidth = Get<int32_t>(d, 12);
  h.RenderedHeight = Get<int32_t>(d, 16);
  h.RowsPerBand = Get<int32_t>(d, 20);
  h.BandCount = Get<int32_t>(d, 24);
  h.FirstFrame = Get<int32_t>(d, 28);
  h.LastFrame = Get<int32_t>(d, 32);
  h.NeedsPostProcessing = Get<int32_t>(d, 36) != 0;
  h.PostProcessingShare = Get<double>(d, 40);
  h.AADepth = Get<int32_t>(d, 48);
  h.AASubdivision = Get<int32_t>(d, 52);
  h.AAThreshold = Get<double>(d, 56);
  // The string lengths are only kept aside here; ReadCheckedString tests each one against what is
  // left of the stream at the moment its string is read.
  const int32_t nameLength = Get<int32_t>(d, 64);
  const int32_t pathLength = Get<int32_t>(d, 68);
  h.FormatIndex = Get<int32_t>(d, 72);
  h.ImageHeight = Get<int32_t>(d, 76);
  h.ParameterFileJob = Get<int32_t>(d, 80) != 0;
  h.MotionBlur = Get<double>(d, 84);
  h.Flags = Get<int32_t>(d, 92);
  const int32_t textLength = Get<int32_t>(d, 96);
  h.RangeFirst = Get<int32_t>(d, 100);
  h.RangeLast = Get<int32_t>(d, 104);
  h.Resolution = Get<double>(d, 108);
  const int32_t sourceLength = Get<int32_t>(d, 116);
  h.ImageWidth = Get<int32_t>(d, 120);
  h.PortionLeft = Get<int32_t>(d, 124);
  h.PortionTop = Get<int32_t>(d, 128);
  h.PortionRight = Get<int32_t>(d, 132);
  h.PortionBottom = Get<int32_t>(d, 136);
  const int32_t postProcessing = Get<int32_t>(d, 36), parameterFile = Get<int32_t>(d, 80);
  // Ranges are settled before any string is read, so a damaged block is refused without allocating
  // for its texts.
  if (!JobHeaderInRange(h, postProcessing, parameterFile, textLength)) InvalidJobHeader();
  h.JobName = ReadCheckedString(stream, nameLength);
  h.OutputPath = ReadCheckedString(stream, pathLength);
  h.ParameterText = ReadCheckedString(stream, textLength);
  h.SourceFileName = ReadCheckedString(stream, sourceLength);
  // Errors from the export settings are reported like any other damage to the header. A stream
  // error from the reads above leaves this method unchanged, and LoadJobHeaderFile converts it.
  try {
    h.Export.ReadFromStream(stream);
  } catch (const EStreamError&) {
    InvalidJobHeader();
  } catch (const EExportError&) {
    InvalidJobHeader();
  }
}

// Offsets and widths mirror ReadJobHeader and have to change together with it. JobSettingsDigest
// hashes this very output, so a change to the layout or to a value written here also changes the
// digest, and existing band files then count as calculated with other settings.
void WriteJobHeader(TStream& stream, const TRenderJobHeader& h) {
  // Starts from zeros so that the block's content depends on nothing but the fields; stray stack
  // bytes would make the digest of equal settings differ.
  uint8_t d[JobHeaderSize] = {};
  std::memcpy(d, JobHeaderMagic, 4);
  Put<int32_t>(d, 4, JobHeaderVersion);
  Put<int32_t>(d, 8, h.EntryIndex);
  Put<int32_t>(d, 12, h.RenderedWidth);
  Put<int32_t>(d, 16, h.RenderedHeight);
  Put<int32_t>(d, 20, h.RowsPerBand);
  Put<int32_t>(d, 24, h.BandCount);
  Put<int32_t>(d, 28, h.FirstFrame);
  Put<int32_t>(d, 32, h.LastFrame);
  Put<int32_t>(d, 36, h.NeedsPostProcessing ? 1 : 0);
  Put<double>(d, 40, h.PostProcessingShare);
  Put<int32_t>(d, 48, h.AADepth);
  Put<int32_t>(d, 52, h.AASubdivision);
  Put<double>(d, 56, h.AAThreshold);
  Put<int32_t>(d, 64, static_cast<int32_t>(h.JobName.size()));
  Put<int32_t>(d, 68, static_cast<int32_t>(h.OutputPath.size()));
  Put<int32_t>(d, 72, h.FormatIndex);
  Put<int32_t>(d, 76, h.ImageHeight);
  Put<int32_t>(d, 80, h.ParameterFileJob ? 1 : 0);
  Put<double>(d, 84, h.MotionBlur);
  Put<int32_t>(d, 92, h.Flags);
  Put<int32_t>(d, 96, static_cast<int32_t>(h.ParameterText.size()));
  Put<int32_t>(d, 100, h.RangeFirst);
  Put<int32_t>(d, 104, h.RangeLast);
  Put<double>(d, 108, h.Resolution);
  Put<int32_t>(d, 116, static_cast<int32_t>(h.SourceFileName.size()));
  Put<int32_t>(d, 120, h.ImageWidth);
  Put<int32_t>(d, 124, h.PortionLeft);
  Put<int32_t>(d, 128, h.PortionTop);
  Put<int32_t>(d, 132, h.PortionRight);
  Put<int32_t>(d, 136, h.PortionBottom);
  stream.WriteBuffer(d, JobHeaderSize);
  stream.WriteString(h.JobName);
  stream.WriteString(h.OutputPath);
  stream.WriteString(h.ParameterText);
  stream.WriteString(h.SourceFileName);
  h.Export.WriteToStream(stream);
}

// Commit comes after the complete header; an exception while writing skips it.
void SaveJobHeaderFile(const std::string& fileName, const TRenderJobHeader& header) {
  TSafeFileStream stream(fileName, fmCreate);
  WriteJobHeader(stream, header);
  stream.Commit();
}

// The file is opened outside the try block, so a failed open keeps its own exception, while a read
// that fails becomes the invalid header error.
void LoadJobHeaderFile(const std::string& fileName, TRenderJobHeader& header) {
  TFileStream stream(fileName, fmOpenRead);
  try {
    ReadJobHeader(stream, header);
  } catch (const EStreamError&) {
    InvalidJobHeader();
  }
}

// Hashes the written form of the header without the names, paths and resolution, so jobs that
// differ only in those share a digest. Whatever else WriteJobHeader writes counts, including the
// entry index, the band geometry and the export settings. It works on a copy, because the fields
// are blanked first; an emptied string also writes length 0.
TJobSettingsDigest JobSettingsDigest(const TRenderJobHeader& header) {
  TRenderJobHeader settings = header;
  settings.JobName.clear();
  settings.OutputPath.clear();
  settings.SourceFileName.clear();
  settings.Resolution = 0;
  TMemoryStream bytes;
  WriteJobHeader(bytes, settings);
  TMd5 md5;
  md5.Update(bytes.GetMemory(), static_cast<size_t>(bytes.GetSize()));
  return md5.Final();
}

// ---- directory files

namespace {

// A DigestFrom of 0 means that no version of the kind carries a digest.
bool CarriesDigest(const TDirectoryKind& kind, const std::string& magic, int32_t version) {
  return kind.DigestFrom > 0 && magic == kind.Magic && version >= kind.DigestFrom;
}

bool Readable(const TDirectoryKind& kind, const TDirectoryInfo& info) {
  return info.Magic == kind.Magic && info.Version >= kind.Oldest && info.Version <= kind.Version;
}

}  // namespace

// Reads the directory from the start of the file: 4 bytes of magic, version, count, one 8-byte
// offset per entry, and the digest for kinds that carry one. Whether the magic and version are
// acceptable is left to Readable, which callers have to ask before they use the offsets.
TDirectoryInfo ReadDirectoryInfo(TStream& stream) {
  TDirectoryInfo info;
  info.FileSize = stream.GetSize();
  if (info.FileSize < 12) InvalidDirectory();
  stream.SetPosition(0);
  uint8_t head[12];
  stream.ReadBuffer(head, 12);
  info.Magic.assign(reinterpret_cast<const char*>(head), 4);
  info.Version = Get<int32_t>(head, 4);
  const int32_t count = Get<int32_t>(head, 8);
  // Only the band kind is asked, the one of the three kinds whose files carry a digest. A wrong
  // answer would shift the start of the data by the digest's size.
  info.HasDigest = CarriesDigest(BandDirectory, info.Magic, info.Version);
  // The first byte behind the directory, computed in 64 bits: three entries without a digest give
  // 12 + 24 = 36. The next line refuses a negative count, or a directory longer than the file,
  // before the vector is sized by it.
  const int64_t dataStart = 12 + int64_t{8} * count + (info.HasDigest ? int64_t{sizeof info.Digest} : 0);
  if (count < 0 || dataStart > info.FileSize) InvalidDirectory();
  info.Offsets.resize(static_cast<size_t>(count));
  if (count > 0) stream.ReadBuffer(info.Offsets.data(), int64_t{8} * count);
  if (info.HasDigest) stream.ReadBuffer(info.Digest.data(), sizeof info.Digest);
  // Offset 0 marks an empty slot. An offset equal to the file size is allowed: it belongs to an
  // entry that was given its place but has no bytes yet.
  for (const int64_t offset : info.Offsets)
    if (offset != 0 && (offset < dataStart || offset > info.FileSize)) InvalidDirectory();
  return info;
}

// Finds the end of the unbroken run from slot 0, not the highest filled slot: offsets 52, 90, 0,
// 130 give 1. The result is -1 when slot 0 is empty. Frames behind a gap thus do not count as
// done.
int32_t LastFilledEntry(const TDirectoryInfo& info) {
  int32_t last = -1;
  while (last + 1 < static_cast<int32_t>(info.Offsets.size()) && info.Offsets[static_cast<size_t>(last + 1)] != 0)
    ++last;
  return last;
}

std::unique_ptr<TFileStream> OpenDirectoryFile(const std::string& fileName, const TDirectoryKind& kind, int32_t count,
                                               TDirectoryMode mode, int32_t entry, const TJobSettingsDigest* digest) {
  // A count of 0 always fails here, since no entry is below it; the index is therefore valid in
  // all the accesses that follow.
  if (count < 0 || entry < 0 || entry >= count) throw ERenderError("No data found in directory");
  if (mode == TDirectoryMode::dmCreate) {
    // Checked before the file is created, so a missing digest does not leave an empty file or
    // destroy an old one. The digest is written on creation only; opening an existing file does
    // not compare it.
    const bool withDigest = CarriesDigest(kind, kind.Magic, kind.Version);
    if (withDigest && digest == nullptr) throw ERenderError("Band file without settings");
    auto file = std::make_unique<TFileStream>(fileName, fmCreate);
    std::vector<int64_t> offsets(static_cast<size_t>(count), 0);
    const int64_t dataStart = 12 + int64_t{8} * count + (withDigest ? int64_t{sizeof *digest} : 0);
    // The new entry is the first data in the file. Its offset is known before anything is written,
    // and the writes below end exactly there, so the stream is returned without a seek.
    offsets[static_cast<size_t>(entry)] = dataStart;
    file->WriteBuffer(kind.Magic, 4);
    file->WriteInt32(kind.Version);
    file->WriteInt32(count);
    file->WriteBuffer(offsets.data(), int64_t{8} * count);
    if (withDigest) file->WriteBuffer(digest->data(), sizeof *digest);
    return file;
  }
  auto file = std::make_unique<TFileStream>(fileName, mode == TDirectoryMode::dmRead ? fmOpenRead : fmOpenReadWrite);
  TDirectoryInfo info;
  try {
    info = ReadDirectoryInfo(*file);
  } catch (const EStreamError&) {
    InvalidDirectory();
  }
  // A directory of another length belongs to another range of frames, and its slots would mean
  // other frames.
  if (!Readable(kind, info) || static_cast<int32_t>(info.Offsets.size()) != count) InvalidDirectory();
  int64_t offset = info.Offsets[static_cast<size_t>(entry)];
  if (mode == TDirectoryMode::dmRead) {
    // An offset at the end of the file is a slot that was claimed before its entry was written, so
    // there is nothing to read.
    if (offset == 0 || offset >= info.FileSize) throw ERenderError("No data found in directory");
  } else {
    // Last by position in the file, not by slot. With size 500 and offsets 100, 300, 0, rewriting
    // slot 1 cuts the file to 300 and starts there. Slot 0 or 2 goes to the end at 500 instead, so
    // that the entries behind an old one are not overwritten.
    const bool last = offset != 0 && offset == *std::max_element(info.Offsets.begin(), info.Offsets.end());
    if (last) {
      // The last entry of the file may grow: nothing follows it.
      file->SetSize(offset);
    } else {
      // The slot is pointed at the end of the file before the entry exists; slot 2 lies at byte 12
      // + 16 = 28. If writing stops here, the offset equals the file size, which readers treat as
      // no data. The old bytes of a moved entry stay in the file without a slot.
      offset = info.FileSize;
      file->SetPosition(12 + int64_t{8} * entry);
      file->WriteBuffer(&offset, 8);
    }
  }
  file->SetPosition(offset);
  return file;
}

// ---- band entries

bool ReadBandEntryHeader(TStream& stream, TBandEntryHeader& header) {
  // Measured before the header is read, because the entry's size counts its header too.
  const int64_t left = BytesLeft(stream);
  if (left < BandEntryHeaderSize) return false;
  uint8_t d[BandEntryHeaderSize];
  stream.ReadBuffer(d, BandEntryHeaderSize);
  header.Size = Get<int32_t>(d, 0);
  header.Item = Get<int32_t>(d, 4);
  header.Kind = Get<int32_t>(d, 8);
  header.Elapsed = Get<double>(d, 12);
  // False for an entry that was never finished, whose size is still 0, and for one that claims
  // more bytes than the file has. Callers decide whether that is an error or just an unusable
  // entry.
  return header.Size >= BandEntryHeaderSize && header.Size <= left;
}

// Threads may arrive here together: one fills the table and the others wait until it is complete.
void BuildDitherTable() { std::call_once(DitherOnce, FillDitherTable); }

namespace {

// The table is built.
uint8_t DitherBuilt(float value, int32_t x, int32_t y) {
  // NaN fails both comparisons and lands on 0.
  const double scaled = static_cast<double>(value) * 4080.0;
  int32_t k = 0;
  // Clamped before the conversion, because the result is an index into the table. A value of 0.5
  // gives k = 2040, or 127 remainder 8, so half of the cells yield 128 and the others 127.
  if (scaled >= 4080.0)
    k = 4080;
  else if (scaled > 0)
    k = _mm_cvtsd_si32(_mm_set_sd(scaled));  // nearbyint, without a call for every channel
  // The masks repeat the 4 x 4 pattern over the image and keep the cell between 0 and 15 for
  // negative coordinates as well.
  return DitherTable[static_cast<size_t>(((x & 3) * 4 + (y & 3)) * DitherLevels + k)];
}

}  // namespace

// Makes sure of the table on each call. WriteDitheredRows does so once per image and then calls
// DitherBuilt directly, which keeps the once check out of its pixel loop.
uint8_t DitherChannel(float value, int32_t x, int32_t y) {
  BuildDitherTable();
  return DitherBuilt(value, x, y);
}

namespace {

void WriteDitheredRows(TStream& target, int32_t width, int32_t height, int32_t left, int32_t top, int32_t bytesPerPixel,
                       const std::function<void(int32_t, TFloatColor*)>& row) {
  BuildDitherTable();
  // The fastest level: dithered rows come out only about 5% smaller at the default level, which cost
  // a guessing job as much as an eighth of its calculation. Readers take any level.
  TCompressionStream z(target, zlFastest);
  // One row of floats and one of bytes are reused for all rows, so memory does not grow with the
  // height. The callback has to fill the whole row, or values of the row before would be written
  // again.
  std::vector<TFloatColor> pixels(static_cast<size_t>(width));
  std::vector<uint8_t> bytes(static_cast<size_t>(width) * static_cast<size_t>(bytesPerPixel));
  for (int32_t r = 0; r < height; ++r) {
    row(r, pixels.data());
    // The pattern follows image coordinates, not those of the band. A band with top 101 starts in
    // matrix column 1, so the pattern runs on across band borders without a seam.
    const int32_t y = top + r;
    uint8_t* out = bytes.data();
    for (int32_t x = 0; x < width; ++x) {
      const TFloatColor& c = pixels[static_cast<size_t>(x)];
      const int32_t column = left + x;
      // Bytes go out as blue, green, red and, with four per pixel, alpha.
      out[0] = DitherBuilt(c.Blue, column, y);
      out[1] = DitherBuilt(c.Green, column, y);
      out[2] = DitherBuilt(c.Red, column, y);
      if (bytesPerPixel == 4) out[3] = DitherBuilt(c.Alpha, column, y);
      out += bytesPerPixel;
    }
    z.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  }
  // Ends the compressed data, so that the position the caller takes next is where the following
  // part of the entry starts.
  z.Finish();
}

// Item count, row bytes, one flag byte per item (1: its row follows), then the rows of the flagged
// items in item order, raw: the floats must come back bit for bit.
void WriteSampleRows(TStream& stream, const std::vector<std::vector<uint8_t>>& rows) {
  // The longest row sets the common size, and an empty row stands for an item without samples.
  // Rows of 12, 0 and 12 bytes are written as 3, 12, the flags 1 0 1 and then 24 bytes, 35 in all.
  size_t rowBytes = 0;
  for (const auto& row : rows) rowBytes = std::max(rowBytes, row.size());
  stream.WriteInt32(static_cast<int32_t>(rows.size()));
  stream.WriteInt32(static_cast<int32_t>(rowBytes));
  std::vector<uint8_t> flags;
  for (const auto& row : rows) {
    // Throwing here leaves the entry half written, with its size still 0, so later scans do not
    // take it for a finished one.
    if (!row.empty() && row.size() != rowBytes) throw ERenderError("Sample rows of different sizes");
    flags.push_back(row.empty() ? 0 : 1);
  }
  stream.WriteBuffer(flags.data(), static_cast<int64_t>(flags.size()));
  for (const auto& row : rows)
    if (!row.empty()) stream.WriteBuffer(row.data(), static_cast<int64_t>(row.size()));
}

// The field offsets are those ReadBandEntryHeader reads. Callers pass size 0 and leave the real
// one to FinishEntry.
void WriteEntryHeader(TStream& stream, int32_t size, int32_t item, int32_t kind, double elapsed) {
  uint8_t d[BandEntryHeaderSize];
  Put<int32_t>(d, 0, size);
  Put<int32_t>(d, 4, item);
  Put<int32_t>(d, 8, kind);
  Put<double>(d, 12, elapsed);
  stream.WriteBuffer(d, BandEntryHeaderSize);
}

// The entry's size goes in last: a crash before leaves an entry of size 0, which counts as no data.
void FinishEntry(TStream& stream, int64_t start) {
  // Goes back to the size, the first field of the header at start, and then returns to the end so
  // that the stream can be written on. The limit is tested first because the field has only 32
  // bits.
  const int64_t end = stream.GetPosition();
  if (end - start > std::numeric_limits<int32_t>::max()) throw ERenderError("Band entry too large");
  stream.SetPosition(start);
  stream.WriteInt32(static_cast<int32_t>(end - start));
  stream.SetPosition(end);
}

}  // namespace

// Writes the header with size 0, a table of zeros, the merged image, the layers and, if kept, the
// sample rows; then it goes back for the table and last for the size. Offsets can only be known
// afterwards because the length of compressed images cannot be foretold. The stream must be able
// to seek.
void WriteCompleteBandEntry(TStream& stream, int32_t item, double elapsed, const TBandImageSource& source) {
  const int64_t start = stream.GetPosition();
  WriteEntryHeader(stream, 0, item, bkComplete, elapsed);
  // The sample rows, when kept, have the table's last entry: readers of the images never ask for it.
  const int32_t count = 1 + source.LayerCount + (source.SampleRows ? 1 : 0);
  std::vector<uint32_t> table(static_cast<size_t>(count), 0);
  const int64_t tableStart = stream.GetPosition();
  stream.WriteBuffer(table.data(), int64_t{4} * count);
  // The merged image follows the table directly, so its offset is also the table's size. Two
  // layers with sample rows make 4 slots and a first offset of 16, from which readers tell how
  // many slots there are.
  table[0] = static_cast<uint32_t>(4 * count);
  // The merged image has three bytes per pixel unless transparency is kept, the layers have four.
  // The entry does not record this, so a reader must pass the same number to ReadBandImage.
  WriteDitheredRows(stream, source.Width, source.Height, source.Left, source.Top, source.Transparency ? 4 : 3,
                    source.MergedRow);
  for (int32_t q = 0; q < source.LayerCount; ++q) {
    table[static_cast<size_t>(q + 1)] = static_cast<uint32_t>(stream.GetPosition() - tableStart);
    WriteDitheredRows(stream, source.Width, source.Height, source.Left, source.Top, 4,
                      [&](int32_t r, TFloatColor* pixels) { source.LayerRow(q, r, pixels); });
  }
  if (source.SampleRows) {
    table[static_cast<size_t>(count - 1)] = static_cast<uint32_t>(stream.GetPosition() - tableStart);
    WriteSampleRows(stream, *source.SampleRows);
  }
  // The table is completed before FinishEntry stores the size, so an entry with a valid size has
  // valid offsets.
  const int64_t end = stream.GetPosition();
  stream.SetPosition(tableStart);
  stream.WriteBuffer(table.data(), int64_t{4} * count);
  stream.SetPosition(end);
  FinishEntry(stream, start);
}

// The state is whatever writeState puts out, and its length is measured afterwards. The kind tells
// whether calculation or anti-aliasing was stopped; ReadBandTable refuses both kinds, because such
// an entry has no image table.
void WriteInterruptedBandEntry(TStream& stream, int32_t item, bool inAntiAliasing, double elapsed,
                               const std::function<void(TStream&)>& writeState) {
  const int64_t start = stream.GetPosition();
  WriteEntryHeader(stream, 0, item, inAntiAliasing ? bkInterruptedAA : bkInterrupted, elapsed);
  writeState(stream);
  FinishEntry(stream, start);
}

namespace {

// The entry's bytes from its offset table on, and the table's first offset (its size in bytes).
struct TBandTable {
  int64_t Size = 0;
  uint32_t First = 0;
};

// Leaves the stream behind the first table word, so callers seek to their own slot. Size excludes
// the entry header, which makes it the upper limit for the offsets in the table.
TBandTable ReadBandTable(TStream& stream, int64_t entryStart) {
  stream.SetPosition(entryStart);
  TBandEntryHeader header;
  if (!ReadBandEntryHeader(stream, header) || header.Kind != bkComplete) InvalidBandEntry();
  TBandTable table;
  table.Size = header.Size - BandEntryHeaderSize;
  if (table.Size < 4) InvalidBandEntry();
  table.First = stream.ReadUInt32();
  return table;
}

}  // namespace

bool ReadBandSampleRows(TStream& stream, int64_t entryStart, int32_t layerCount, int32_t itemCount, int32_t rowBytes,
                        std::vector<std::vector<uint8_t>>& rows) {
  // Returns false when the entry holds no sample rows, which is a normal case, and throws when it
  // is damaged.
  const auto [tableSize, first] = ReadBandTable(stream, entryStart);
  const int64_t images = int64_t{1} + layerCount;
  // The table's size tells whether rows were kept: with two layers, 12 bytes are the three images
  // alone, and 16 mean a fourth slot for the rows.
  if (first == 4 * images) return false;
  if (first != 4 * (images + 1) || first > tableSize) InvalidBandEntry();
  stream.SetPosition(entryStart + BandEntryHeaderSize + 4 * images);
  const uint32_t offset = stream.ReadUInt32();
  if (offset < first || int64_t{offset} + 8 > tableSize) InvalidBandEntry();
  stream.SetPosition(entryStart + BandEntryHeaderSize + offset);
  const int32_t count = stream.ReadInt32();
  const int32_t bytes = stream.ReadInt32();
  // Counts down what the entry still holds, so a damaged flag cannot make a row run on into the
  // next entry.
  int64_t left = tableSize - offset - 8;
  if (count != itemCount || bytes != rowBytes || rowBytes < 0 || count < 0 || count > left) InvalidBandEntry();
  std::vector<uint8_t> flags(static_cast<size_t>(count));
  stream.ReadBuffer(flags.data(), count);
  left -= count;
  // Earlier content is dropped. Items whose flag is 0 keep an empty row, just as WriteSampleRows
  // was given it.
  rows.assign(static_cast<size_t>(count), {});
  for (int32_t i = 0; i < count; ++i) {
    if (flags[static_cast<size_t>(i)] == 0) continue;
    if (flags[static_cast<size_t>(i)] != 1 || left < rowBytes) InvalidBandEntry();
    rows[static_cast<size_t>(i)].resize(static_cast<size_t>(rowBytes));
    stream.ReadBuffer(rows[static_cast<size_t>(i)].data(), rowBytes);
    left -= rowBytes;
  }
  return true;
}

std::vector<uint8_t> ReadBandImage(TStream& stream, int64_t entryStart, int32_t item, int32_t width, int32_t height,
                                   int32_t bytesPerPixel) {
  const auto [tableSize, first] = ReadBandTable(stream, entryStart);
  // Item -1 is the merged image and 0 the first layer, so the slot is item + 1. With a table of 16
  // bytes, item 1 reads the slot at byte 8, and item 3 is refused because 4 * 4 reaches the end of
  // the table.
  if (first % 4 != 0 || first < 4 || first > tableSize || item < -1 || int64_t{4} * (item + 1) >= first)
    InvalidBandEntry();
  stream.SetPosition(entryStart + BandEntryHeaderSize + int64_t{4} * (item + 1));
  const uint32_t offset = stream.ReadUInt32();
  if (offset < first || offset >= tableSize) InvalidBandEntry();
  stream.SetPosition(entryStart + BandEntryHeaderSize + offset);
  const int64_t expected = int64_t{width} * height * bytesPerPixel;
  if (width < 0 || height < 0 || expected < 0) InvalidBandEntry();
  // The buffer grows with the data that inflates, never to a size read from the file up front.
  std::vector<uint8_t> pixels;
  try {
    TDecompressionStream z(stream, expected);
    uint8_t block[CopyBlock];
    for (;;) {
      const int64_t got = z.Read(block, CopyBlock);
      if (got <= 0) break;
      pixels.insert(pixels.end(), block, block + got);
    }
    z.Finish();
  } catch (const EStreamError&) {
    InvalidBandEntry();
  }
  // An image that inflates to fewer bytes than the caller's size is refused, so the result can be
  // indexed by width and height without further tests.
  if (static_cast<int64_t>(pixels.size()) != expected) InvalidBandEntry();
  return pixels;
}

// ---- the resume scan

namespace {

// Whether a band file was calculated with other settings: it carries a digest, and another one.
// Files that carry none (missing, damaged, or written before bands carried one) are judged by the scan,
// which takes none of them as done.
bool OtherSettings(const std::string& fileName, const TJobSettingsDigest& digest) {
  if (!FileExists(fileName)) return false;
  try {
    TFileStream file(fileName, fmOpenRead);
    const TDirectoryInfo info = ReadDirectoryInfo(file);
    // All three must hold. A file of an unreadable version is not reported as changed, even if its
    // digest differs.
    return Readable(BandDirectory, info) && info.HasDigest && info.Digest != digest;
  } catch (const Exception&) {
    return false;
  }
}

// The last filled entry of a directory file and its entry header; false when the file is unusable.
bool LastEntryOf(const std::string& fileName, const TDirectoryKind& kind, int32_t count, int32_t headerSize,
                 int32_t& last, TBandEntryHeader& header) {
  if (!FileExists(fileName)) return false;
  try {
    TFileStream file(fileName, fmOpenRead);
    const TDirectoryInfo info = ReadDirectoryInfo(file);
    if (!Readable(kind, info)) return false;
    // A negative count skips this test; FindResumePoint passes -1 for post-processed files.
    if (count >= 0 && static_cast<int32_t>(info.Offsets.size()) != count) return false;
    last = LastFilledEntry(info);
    if (last < 0) return false;
    // The header size selects the layout of the entries: band entries are handled here,
    // post-processed ones below.
    if (headerSize == BandEntryHeaderSize) {
      // An entry whose write was cut short (size still 0) leaves the entries before it usable.
      for (; last >= 0; --last) {
        file.SetPosition(info.Offsets[static_cast<size_t>(last)]);
        if (ReadBandEntryHeader(file, header)) return true;
      }
      return false;
    }
    file.SetPosition(info.Offsets[static_cast<size_t>(last)]);
    // A post-processed entry: size and elapsed time.
    const int64_t left = BytesLeft(file);
    // There is no walk back here as for bands: if the last post-processed entry is cut short, the
    // whole file counts as unusable.
    if (left < PostProcessedHeaderSize) return false;
    uint8_t d[PostProcessedHeaderSize];
    file.ReadBuffer(d, PostProcessedHeaderSize);
    header.Size = Get<int32_t>(d, 0);
    header.Elapsed = Get<double>(d, 4);
    header.Kind = bkComplete;
    return header.Size >= PostProcessedHeaderSize && header.Size <= left;
  } catch (const Exception&) {
    return false;
  }
}

}  // namespace

// Compares all bands and returns the earliest work left. It first looks for bands of other
// settings, then takes the lowest next frame over the bands, and finally, if only post-processing
// is open, the item to go on with. A missing or invalid header throws; unusable band files merely
// mean more to calculate again.
TRenderResumeState FindResumePoint(const std::string& systemFolder, int32_t jobId) {
  TRenderResumeState s;
  const std::string headerName = RenderDataFileNameIndex(systemFolder, jobId, rfJobHeader);
  if (!FileExists(headerName)) throw ERenderError("Job header file not found");
  LoadJobHeaderFile(headerName, s.Header);
  const TRenderJobHeader& h = s.Header;
  const int32_t frames = h.LastFrame - h.FirstFrame + 1;
  s.Band = 0;
  s.Frame = h.FirstFrame;
  // A band of other settings than the header's anywhere, also behind an unusable one, and the bands
  // start again: resumed, they would mix rows of both.
  const TJobSettingsDigest digest = JobSettingsDigest(h);
  for (int32_t b = 0; b < h.BandCount && !s.SettingsChanged; ++b)
    s.SettingsChanged = OtherSettings(RenderDataFileNameIndex(systemFolder, jobId, rfBand + b), digest);
  // Assumed at first and then withdrawn by a band that is missing, interrupted or behind the
  // others. After a change of settings the loop below is skipped, and band 0 of the first frame
  // remains the resume point.
  s.PostProcessing = h.BandCount > 0 && h.NeedsPostProcessing && !s.SettingsChanged;
  for (int32_t b = 0; b < h.BandCount && !s.SettingsChanged; ++b) {
    int32_t last = -1;
    TBandEntryHeader entry;
    if (!LastEntryOf(RenderDataFileNameIndex(systemFolder, jobId, rfBand + b), BandDirectory, frames,
                     BandEntryHeaderSize, last, entry)) {
      // Nothing of this band can be used, so the render goes back to it at the first frame. If an
      // earlier band already waits at the first frame, that one stays the resume point. Later
      // bands cannot lower the frame further, so the scan ends.
      if (h.FirstFrame < s.Frame) {
        s.Band = b;
        s.Frame = h.FirstFrame;
      }
      s.PostProcessing = false;
      break;
    }
    // A complete entry moves on to the next frame and an interrupted one is taken up again. With
    // first frame 5 and last = 2, the entry belongs to frame 7, which gives 8 when complete and 7
    // otherwise.
    const int32_t frame = h.FirstFrame + last + (entry.Kind == bkComplete ? 1 : 0);
    if (entry.Kind != bkComplete || frame < s.Frame) s.PostProcessing = false;
    // The strict comparison keeps the first band among equals: next frames 8, 8, 7, 7 give band 2
    // and frame 7.
    if (b == 0 || frame < s.Frame) {
      s.Band = b;
      s.Frame = frame;
    }
    s.Elapsed = entry.Elapsed;
  }
  if (s.PostProcessing) {
    s.Band = h.BandCount - 1;
    // The bands are complete for this frame and Frame already points behind it, so it goes back to
    // the frame whose post-processing is due.
    s.Frame -= 1;
    int32_t item = std::numeric_limits<int32_t>::max();
    double elapsed = 0;
    for (int32_t b = 0; b < h.BandCount && item > 0; ++b) {
      int32_t last = -1;
      TBandEntryHeader entry;
      if (!LastEntryOf(RenderDataFileNameIndex(systemFolder, jobId, rfPostProcessed + b), PostProcessedDirectory, -1,
                       PostProcessedHeaderSize, last, entry)) {
        item = 0;
        break;
      }
      // An item counts only if every band has it: last entries 4 and 2 give 5 and 3 items done, so
      // item 3 is next. A band without a usable file sets this to 0, and Elapsed then stays at the
      // time of the calculation.
      item = std::min(item, last + 1);
      elapsed = std::max(elapsed, entry.Elapsed);
    }
    s.Item = item;
    if (item > 0) s.Elapsed = elapsed;
  }
  // 0 means that no bands were laid out yet, 1 that frames or post-processing are left, and 2 that
  // all is done. For frames 1 to 10 with every band complete, Frame is 11, past LastFrame, which
  // gives 2.
  if (h.BandCount == 0)
    s.ResumePoint = 0;
  else if (h.LastFrame >= s.Frame || s.PostProcessing)
    s.ResumePoint = 1;
  else
    s.ResumePoint = 2;
  return s;
}

// ---- deleting

void DeleteRenderDataFiles(const std::string& systemFolder, int32_t jobId, bool keepHeader) {
  // The name with an empty suffix, such as "001A-.zdr", supplies the prefix, so the format of the
  // id stays in one place.
  const std::string prefix = std::filesystem::path(RenderDataFileName(systemFolder, jobId, "")).filename().string();
  const std::string stem = prefix.substr(0, prefix.size() - 4);  // "XXXX-" without ".zdr"
  std::error_code error;
  const std::filesystem::path folder = systemFolder.empty() ? std::filesystem::path(".") : std::filesystem::path(systemFolder);
  // Names are gathered first and removed later, so the folder does not change while it is being
  // listed. If it cannot be listed, the error code ends the loop without an exception.
  std::vector<std::filesystem::path> names;
  for (const auto& item : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = item.path().filename().string();
    // The length test comes first: it requires at least one character between prefix and
    // extension, and it keeps name.size() - 4 from wrapping for short names.
    if (name.size() > stem.size() + 4 && name.compare(0, stem.size(), stem) == 0 &&
        name.compare(name.size() - 4, 4, ".zdr") == 0)
      names.push_back(item.path());
  }
  // The job header goes first: a crash in between leaves files that no job claims, which the next
  // restore of the id removes, never a job that resumes with bands missing.
  const std::string header = RenderDataFileNameIndex(systemFolder, jobId, rfJobHeader);
  if (!keepHeader) RemoveFile(header);
  const std::filesystem::path headerName = std::filesystem::path(header).filename();
  // The header is skipped here because it is either to be kept or already gone.
  for (const auto& name : names)
    if (name.filename() != headerName) RemoveFile(name.string());
}

// Goes by index, not by listing the folder; bands without a post-processed file are passed over.
void DeletePostProcessedBands(const std::string& systemFolder, int32_t jobId, int32_t bandCount) {
  for (int32_t b = 0; b < bandCount; ++b)
    RemoveFile(RenderDataFileNameIndex(systemFolder, jobId, rfPostProcessed + b));
}

// ---- backups

namespace {

// A record is the file's index, its size in 8 bytes and then its bytes. The count rises only after
// the copy, so it stands for complete records.
void WriteRecord(TStream& target, const std::string& fileName, int32_t index, int32_t& count) {
  TFileStream source(fileName, fmOpenRead);
  const int64_t size = source.GetSize();
  target.WriteInt32(index);
  target.WriteBuffer(&size, 8);
  if (size > 0) target.CopyFrom(source, size);
  ++count;
}

}  // namespace

void WriteRenderBackup(const std::string& systemFolder, int32_t jobId, const std::string& fileName) {
  TSafeFileStream stream(fileName, fmCreate);
  stream.WriteBuffer(BackupMagic, 4);
  stream.WriteInt32(BackupVersion);
  // Holds the place of the record count at byte 8, which is filled in once the files have been
  // counted.
  stream.WriteInt32(0);
  int32_t count = 0;
  const std::string headerName = RenderDataFileNameIndex(systemFolder, jobId, rfJobHeader);
  // The header must be the first record: ReadBackupRecords needs its band count to judge the
  // records that follow.
  if (FileExists(headerName)) WriteRecord(stream, headerName, rfJobHeader, count);
  for (int32_t b = 0; b < rfLayerBand; ++b) {
    const std::string bandName = RenderDataFileNameIndex(systemFolder, jobId, rfBand + b);
    // Bands are taken up to the first missing one. Post-processed files are not part of a backup.
    if (!FileExists(bandName)) break;
    WriteRecord(stream, bandName, rfBand + b, count);
    const std::string layerName = RenderDataFileNameIndex(systemFolder, jobId, rfLayerBand + b);
    if (FileExists(layerName)) WriteRecord(stream, layerName, rfLayerBand + b, count);
  }
  stream.SetPosition(8);
  stream.WriteInt32(count);
  stream.Commit();
}

namespace {

struct TBackupRecord {
  int32_t Index = 0;
  int64_t Position = 0;  // of the record's bytes in the backup
  int64_t Size = 0;
};

// The records of a backup, checked whole before any file is written: one job header, first, whose
// every field is in range; band and layer band files only of its bands, each once; every size inside
// the file.
std::vector<TBackupRecord> ReadBackupRecords(TStream& source) {
  if (source.GetSize() < 12) InvalidBackup();
  char magic[4];
  source.ReadBuffer(magic, 4);
  const int32_t version = source.ReadInt32();
  const int32_t count = source.ReadInt32();
  if (std::memcmp(magic, BackupMagic, 4) != 0 || version != BackupVersion || count <= 0) InvalidBackup();
  std::vector<TBackupRecord> records;
  TRenderJobHeader header;
  std::vector<char> seen;
  for (int32_t r = 0; r < count; ++r) {
    // 12 bytes are the record's index and size, without its data.
    if (BytesLeft(source) < 12) InvalidBackup();
    TBackupRecord record;
    record.Index = source.ReadInt32();
    source.ReadBuffer(&record.Size, 8);
    record.Position = source.GetPosition();
    if (record.Size < 0 || record.Size > BytesLeft(source)) InvalidBackup();
    if (r == 0) {
      if (record.Index != rfJobHeader) InvalidBackup();
      // The header is parsed from a copy of its own bytes, so the lengths in it are checked
      // against the record and not against the whole backup. The copy also leaves the source at
      // the next record.
      TMemoryStream bytes;
      bytes.CopyFrom(source, record.Size);
      bytes.SetPosition(0);
      try {
        ReadJobHeader(bytes, header);
      } catch (const Exception&) {
        InvalidBackup();
      }
      // Two slots per band, first the bands and then the layer bands: with 4 bands, band 1 has
      // slot 1 and layer band 1 has slot 5. The band count has passed the range check, so it can
      // size this vector.
      seen.assign(2 * static_cast<size_t>(header.BandCount), 0);
    } else {
      const bool band = record.Index >= rfBand && record.Index < rfBand + header.BandCount;
      const bool layerBand = record.Index >= rfLayerBand && record.Index < rfLayerBand + header.BandCount;
      if (!band && !layerBand) InvalidBackup();
      const size_t slot = band ? static_cast<size_t>(record.Index - rfBand)
                               : static_cast<size_t>(header.BandCount + record.Index - rfLayerBand);
      // A second record of the same index would overwrite the file restored from the first.
      if (seen[slot]) InvalidBackup();
      seen[slot] = 1;
      source.Seek(record.Size, TSeekOrigin::soCurrent);
    }
    records.push_back(record);
  }
  return records;
}

}  // namespace

// Writes the records under the names of jobId, which may differ from the id they were saved under.
// Files that already have those names are overwritten, and removed again on failure, so the id
// should be a free one, as FreeRenderJobId finds it.
void RestoreRenderBackup(const std::string& systemFolder, int32_t jobId, const std::string& fileName) {
  std::vector<std::string> written;
  try {
    TFileStream source(fileName, fmOpenRead);
    const std::vector<TBackupRecord> records = ReadBackupRecords(source);
    for (const TBackupRecord& record : records) {
      const std::string name = RenderDataFileNameIndex(systemFolder, jobId, record.Index);
      // Noted before the file is created, so that one left half written is removed as well.
      written.push_back(name);
      TFileStream target(name, fmCreate);
      source.SetPosition(record.Position);
      if (record.Size > 0) target.CopyFrom(source, record.Size);
    }
  } catch (const ERenderError&) {
    for (const std::string& name : written) RemoveFile(name);
    throw;
  } catch (const EFOpenError&) {
    InvalidBackup();
  } catch (const EReadError&) {
    // Data that cannot be read is reported as an unreadable backup; other failures, such as a
    // failed write, keep their own exception.
    for (const std::string& name : written) RemoveFile(name);
    InvalidBackup();
  } catch (...) {
    for (const std::string& name : written) RemoveFile(name);
    throw;
  }
}

// Returns the lowest id that is neither in use nor has a header file: with 0 and 1 used and a
// header for 2 on disk, it gives 3. The upper end is what four hex digits hold. Band files without
// a header do not block an id. Nothing is reserved, so the caller has to write the header or note
// the id before asking again.
int32_t FreeRenderJobId(const std::string& systemFolder, const std::vector<int32_t>& used) {
  for (int32_t id = 0; id <= 0xFFFF; ++id) {
    if (std::find(used.begin(), used.end(), id) != used.end()) continue;
    if (!FileExists(RenderDataFileNameIndex(systemFolder, id, rfJobHeader))) return id;
  }
  throw ERenderError("No free render job id");
}

}  // namespace zv

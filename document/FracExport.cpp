/*
 * Looks up export formats in a fixed table, by index or file extension, keeps and stores the
 * export settings, and builds and runs the writers. CreateExportImage takes the factory from the
 * format's row, copies the image description and settings into the new writer and then drops
 * options the format lacks. Run calls Execute, which for still images checks the size and steps
 * FCurrentFrame from the first frame to the last. For each frame WriteFile notifies the provider,
 * opens a file, lends it to the format's WriteImage through FStream and commits it afterwards.
 */
#include "document/FracExport.h"

#include <cmath>
#include <cstdio>
#include <ctime>

#include "document/FracExportImages.h"
#include "document/FracExportMovie.h"
#include "foundation/CommonUtils.h"
#include "foundation/GenClasses.h"
#include "foundation/Serializers.h"
#include "platform/AsciiText.h"
#include "platform/Stream.h"

namespace zv {

namespace {

// Each instance matches TCreateWriter, so a row can hold it as a plain function pointer and the
// table can stay constexpr.
template <class TWriter>
std::unique_ptr<TExportImage> MakeWriter(IExportImageProvider& provider, const std::string& fileName) {
  return std::make_unique<TWriter>(provider, fileName);
}

using enum TExportFileFormat;
// One row per format, in enumerator order: the count bounds the rows, so a format without its row (or a
// row without its writer) does not compile, and the check below keeps each row at its enumerator.
constexpr TExportFormat Formats[ExportFormatCount] = {
    {efBitmap, "bitmap", ".bmp", 0, "Bitmap image", MakeWriter<TExportBitmapImage>},
    {efPhotoshop, "Photoshop", ".psd", ecTransparency | ecLayers, "Photoshop image",
     MakeWriter<TExportPhotoshopImage>},
    {efPNG, "PNG", ".png", ecTransparency, "PNG image", MakeWriter<TExportPNGImage>},
    {efJPEG, "JPEG", ".jpg,.jpeg", ecQuality, "JPEG image", MakeWriter<TExportJPEGImage>},
    {efTarga, "Targa", ".tga", ecTransparency, "Targa image", MakeWriter<TExportTargaImage>},
    {efTIFF, "TIFF", ".tif,.tiff", ecTransparency, "TIFF image", MakeWriter<TExportTIFFImage>},
    {efAVI, "AVI", ".avi", ecQuality | ecMovie, "AVI movie", MakeWriter<TExportAVIMovie>},
};
constexpr bool RowsInEnumeratorOrder() {
  for (int32_t i = 0; i < ExportFormatCount; ++i)
    if (ExportFormatIndex(Formats[i].Format) != i) return false;
  return true;
}
static_assert(RowsInEnumeratorOrder(), "each export format's row stands at its enumerator");

// WriteToStream puts this number first and ReadFromStream refuses any other, so a change to the
// stored fields or their order needs a new number.
constexpr int32_t SettingsVersion = 1;

// Keeps the slash so that the parts can be joined again as they are: "out/a.png" gives "out/", a
// name without a folder gives an empty string.
std::string FolderPart(const std::string& fileName) {
  const size_t slash = fileName.find_last_of('/');
  return slash == std::string::npos ? std::string() : fileName.substr(0, slash + 1);
}

// Searches the bare file name, so a dot in a folder name does not count. The result keeps its dot,
// as the extensions in the table do.
std::string ExtensionPart(const std::string& fileName) {
  const std::string name = ExtractFileName(fileName);
  const size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

}  // namespace

const TExportFormat& ExportFormat(int32_t index) {
  if (index < 0 || index >= ExportFormatCount) throw EExportError("Unknown export format");
  return Formats[index];
}

int32_t ExportFormatOfFileName(const std::string& fileName) {
  const std::string extension = ExtensionPart(fileName);
  if (extension.empty()) return -1;
  for (int32_t i = 0; i < ExportFormatCount; ++i) {
    std::string_view list = Formats[i].Extensions;
    while (!list.empty()) {
      const size_t comma = list.find(',');
      // Without a comma the count is npos and substr takes the whole rest. For "x.jpeg" the list
      // ".jpg,.jpeg" is tried as ".jpg", then as ".jpeg", and then becomes empty, which ends the
      // loop.
      if (SameTextAscii(list.substr(0, comma), extension)) return i;
      list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    }
  }
  return -1;
}

// ---- TExportSettings

void TExportSettings::Assign(const TExportSettings& other) {
  FCompressor = other.FCompressor;
  FConfiguration.Assign(other.FConfiguration);
  FFileNumberOffset = other.FFileNumberOffset;
  FKeyFrames = other.FKeyFrames;
  FQuality = other.FQuality;
  FSaveLayers = other.FSaveLayers;
  FSaveTransparency = other.FSaveTransparency;
}

// The configuration belongs to one compressor, so set the code first and the configuration after
// it; in the other order a changed code would wipe it.
void TExportSettings::SetCompressor(int32_t code) {
  if (code == FCompressor) return;
  FCompressor = code;
  FConfiguration.Clear();
}

// Switches options off but never on, and leaves the quality alone even for formats without
// ecQuality.
void TExportSettings::AdjustToFormat(int32_t formatIndex) {
  const int32_t bits = ExportFormat(formatIndex).Capabilities;
  if (!(bits & ecLayers)) FSaveLayers = false;
  if (!(bits & ecTransparency)) FSaveTransparency = false;
}

std::string TExportSettings::GetSequenceFileName(const std::string& fileName, int32_t frame) const {
  const std::string base = ExtractBaseName(fileName);
  const char* separator = base.find(' ') != std::string::npos ? " " : "-";
  // Added in 64 bits so that a large frame and offset cannot overflow. The precision in the format
  // pads to at least five digits and cuts nothing: frame 3 with offset 10 gives 00013.
  const int64_t number = static_cast<int64_t>(frame) + FFileNumberOffset;
  char text[32];
  std::snprintf(text, sizeof text, "%.5lld", static_cast<long long>(number));
  return FolderPart(fileName) + base + separator + text + ExtensionPart(fileName);
}

void TExportSettings::Serialize(TSettingSerializer& serializer) {
  SerializeInteger(serializer, "Compressor", FCompressor);
  // The text starts out as the current configuration, so if the serializer leaves it unchanged,
  // loading it back below restores the same bytes.
  std::string hex = FConfiguration.SaveToHexText();
  SerializeString(serializer, "Configuration", hex);
  try {
    FConfiguration.LoadFromHexText(hex);
  } catch (const EConvertError&) {
    FConfiguration.Clear();  // a damaged stored value falls back to the compressor's defaults
  }
  SerializeInteger(serializer, "FileNumberOffset", FFileNumberOffset);
  SerializeInteger(serializer, "KeyFrames", FKeyFrames);
  SerializeInteger(serializer, "Quality", FQuality);
  SerializeBoolean(serializer, "SaveLayers", FSaveLayers);
  SerializeBoolean(serializer, "SaveTransparency", FSaveTransparency);
  Normalize();
}

// The fields must be read in exactly the order WriteToStream writes them, with the configuration
// last.
void TExportSettings::ReadFromStream(TStream& stream) {
  if (stream.ReadInt32() != SettingsVersion) throw EExportError("Invalid export settings version");
  FCompressor = stream.ReadInt32();
  FFileNumberOffset = stream.ReadInt32();
  FKeyFrames = stream.ReadInt32();
  FQuality = stream.ReadInt32();
  FSaveLayers = stream.ReadByte() != 0;
  FSaveTransparency = stream.ReadByte() != 0;
  FConfiguration.LoadFromStream(stream);  // checks the length against the bytes left
  Normalize();
}

void TExportSettings::WriteToStream(TStream& stream) const {
  stream.WriteInt32(SettingsVersion);
  stream.WriteInt32(FCompressor);
  stream.WriteInt32(FFileNumberOffset);
  stream.WriteInt32(FKeyFrames);
  stream.WriteInt32(FQuality);
  stream.WriteByte(FSaveLayers ? 1 : 0);
  stream.WriteByte(FSaveTransparency ? 1 : 0);
  FConfiguration.SaveToStream(stream);
}

void TExportSettings::Normalize() {
  FQuality = ClampInt(FQuality, 1, 100);
  if (FKeyFrames < 1) FKeyFrames = 1;  // the movie writer divides by it
}

// ---- TExportImage

TExportImage::TExportImage(IExportImageProvider& provider, const std::string& fileName)
    : FDate(ExportDateNow()), FFileName(fileName), FProvider(provider) {}

// Progress reaches 1 here only if Execute returns; an exception leaves it where the work stopped.
void TExportImage::Run() {
  Execute();
  FProgress = 1;
}

// Formats with limits of their own call this first. A height of at least 1 also lets the writers
// divide by it for their progress.
void TExportImage::CheckSize() const {
  if (FWidth < 1 || FHeight < 1) throw EExportError("Invalid image size");
}

// ---- TExportImageSequence

void TExportImageSequence::Execute() {
  CheckSize();
  FCurrentFrame = FFirstFrame;
  // The plain name is kept only for frame 1 alone without an offset. Frames 1 to 3 give three
  // numbered files, frame 5 alone a numbered one, and a last frame before the first gives no file
  // at all.
  if (FFirstFrame > 1 || FLastFrame > 1 || FSettings.FFileNumberOffset != 0) {
    for (; FCurrentFrame <= FLastFrame; ++FCurrentFrame) WriteFile(FSettings.GetSequenceFileName(FFileName, FCurrentFrame));
  } else {
    WriteFile(FFileName);
  }
}

void TExportImageSequence::WriteFile(const std::string& fileName) {
  // The provider has to stand on the new frame before WriteImage pulls rows from it.
  FProvider.BeginFrame(fileName);
  std::unique_ptr<TSafeFileStream> file;
  try {
    // Opening has a handler of its own so that a bad path is reported differently from a failed
    // write.
    file = std::make_unique<TSafeFileStream>(fileName, fmCreate);
  } catch (const EStreamError&) {
    throw EExportError("Could not create '" + fileName + "'");
  }
  // The temporary file goes with the stream unless it was committed: an abort or a failed write
  // leaves the old target as it was.
  try {
    // Only borrowed: file owns the stream and destroys it on leaving this method, so each way out
    // below resets the pointer.
    FStream = file.get();
    WriteImage();
    // Commit stays inside the try block, so its stream errors are reported as failed writes too.
    file->Commit();
    FStream = nullptr;
  } catch (const EStreamError&) {
    FStream = nullptr;
    throw EExportError("Could not write to '" + fileName + "'. The destination drive may be full");
  } catch (...) {
    // Other exceptions, such as the EExportError for an image too large for its format, keep their
    // own message.
    FStream = nullptr;
    throw;
  }
  SetFrameProgress(1);
}

// Counts the finished frames plus the part of the current one: in frames 1 to 4, half of frame 3
// gives (3 + 0.5 - 1) / 4 = 0.625.
void TExportImageSequence::SetFrameProgress(double fraction) {
  const double frames = static_cast<double>(FLastFrame) - FFirstFrame + 1;
  if (frames <= 0) return;
  FProgress = (FCurrentFrame + fraction - FFirstFrame) / frames;
}

// ---- creation

std::unique_ptr<TExportImage> CreateExportImage(IExportImageProvider& provider, const std::string& fileName,
                                                int32_t formatIndex) {
  return ExportFormat(formatIndex).CreateWriter(provider, fileName);
}

std::unique_ptr<TExportImage> CreateExportImage(IExportImageProvider& provider, const std::string& fileName,
                                                int32_t formatIndex, const TExportImageInfo& info,
                                                const TExportSettings& settings) {
  std::unique_ptr<TExportImage> writer = CreateExportImage(provider, fileName, formatIndex);
  writer->FWidth = info.Width;
  writer->FHeight = info.Height;
  writer->FLayerCount = info.LayerCount;
  writer->FResolution = info.Resolution;
  writer->FGamma = info.Gamma;
  writer->FTitle = info.Title;
  writer->FAuthor = info.Author;
  // A zero date keeps the current time that the constructor has stored.
  if (info.Date != 0) writer->FDate = info.Date;
  writer->FComments = info.Comments;
  writer->FFirstFrame = info.FirstFrame;
  writer->FLastFrame = info.LastFrame;
  writer->FFrameRate = info.FrameRate;
  writer->FSettings.Assign(settings);
  // Must follow Assign, which would bring the dropped options back. The writer's own copy is
  // trimmed; the caller's settings stay as they are.
  writer->FSettings.AdjustToFormat(formatIndex);
  return writer;
}

void ExportImage(IExportImageProvider& provider, const std::string& fileName, int32_t formatIndex,
                 const TExportImageInfo& info, const TExportSettings& settings) {
  CreateExportImage(provider, fileName, formatIndex, info, settings)->Run();
}

// ---- PackBits

void PackBits(const uint8_t* data, size_t count, std::vector<uint8_t>& out) {
  // Example: 7 7 7 1 2 becomes FE 07 for the run of three, then 01 01 02 for two literal bytes. A
  // count of 0 appends nothing.
  size_t i = 0;
  while (i < count) {
    size_t run = 1;
    while (i + run < count && run < 128 && data[i + run] == data[i]) ++run;
    if (run >= 2) {
      // A run of 2 gives 0xFF and one of 128 gives 0x81, so 0x80, which PackBits decoders skip,
      // does not occur.
      out.push_back(static_cast<uint8_t>(1 - static_cast<int>(run)));
      out.push_back(data[i]);
      i += run;
      continue;
    }
    // A literal run ends where two equal bytes begin a run.
    size_t length = 1;
    // Looks one pair ahead: in 1 2 2 the literal stops after the 1 and the 2s become a run. The
    // last byte has no successor and simply joins the literal.
    while (i + length < count && length < 128 &&
           !(i + length + 1 < count && data[i + length] == data[i + length + 1]))
      ++length;
    out.push_back(static_cast<uint8_t>(length - 1));
    out.insert(out.end(), data + i, data + i + length);
    i += length;
  }
}

double ExportDateNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The offset in seconds turns UTC into local time, and 25569 is the number of days from 30
  // December 1899 to 1 January 1970.
  return static_cast<double>(now + local.tm_gmtoff) / 86400.0 + 25569.0;
}

}  // namespace zv

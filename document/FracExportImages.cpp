/*
 * Writes one frame as bitmap, Targa, PNG, JPEG, TIFF or Photoshop file to the stream that the base
 * class has opened in FStream. Each WriteImage pulls rows from FProvider, brings them into the
 * format's channel and row order and reports its progress. PNG and JPEG hand their rows to encoder
 * classes, while the others build their headers in memory. TIFF and Photoshop compress with
 * PackBits and learn the lengths only while writing, so they write placeholder tables first and
 * seek back to fill them in.
 */
#include "document/FracExportImages.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "foundation/GenJPEG.h"
#include "foundation/GenPNG.h"
#include "foundation/GenProgram.h"
#include "foundation/GenUtils.h"
#include "platform/Stream.h"

namespace zv {

namespace {

// Bytes of a header built in memory before it goes to the file in one write.
class THeaderBytes {
public:
  // Keeps the low eight bits, which the wider writers below rely on when they pass shifted values
  // without masking.
  void U8(uint32_t v) { FBytes.push_back(static_cast<uint8_t>(v)); }
  // The comma operator fixes the order of the bytes: LE16(0x1234) appends 34 12, BE16 appends 12
  // 34.
  void LE16(uint32_t v) { U8(v), U8(v >> 8); }
  void LE32(uint32_t v) { LE16(v), LE16(v >> 16); }
  void BE16(uint32_t v) { U8(v >> 8), U8(v); }
  void BE32(uint32_t v) { BE16(v >> 16), BE16(v); }
  void Text(const char* text) { Bytes(text, std::strlen(text)); }
  void Bytes(const void* data, size_t count) {
    const auto* p = static_cast<const uint8_t*>(data);
    FBytes.insert(FBytes.end(), p, p + count);
  }
  void Zeros(size_t count) { FBytes.insert(FBytes.end(), count, 0); }
  size_t Size() const { return FBytes.size(); }
  // Hands over the buffer for callers that patch it later; offsets noted from Size() stay valid in
  // the result.
  std::vector<uint8_t> Take() { return std::move(FBytes); }
  void WriteTo(TStream& stream) {
    stream.WriteBuffer(FBytes.data(), static_cast<int64_t>(FBytes.size()));
    FBytes.clear();
  }

private:
  std::vector<uint8_t> FBytes;
};

// Raised as EExportError, so WriteFile passes it on instead of reporting a full drive.
[[noreturn]] void RaiseTooLarge(const char* format) {
  throw EExportError(std::string("The image is too large for the ") + format + " format");
}

// Swaps B and R of every pixel in place: the providers deliver B, G, R (, A).
void SwapRedBlue(uint8_t* row, int32_t width, int bytesPerPixel) {
  for (int32_t x = 0; x < width; ++x, row += bytesPerPixel) std::swap(row[0], row[2]);
}

// Stores the low 32 bits, most significant byte first, over four bytes that must already exist at
// that offset.
void PatchBE32(std::vector<uint8_t>& bytes, size_t at, uint64_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// There are 39.3701 inches to the metre: 300 pixels per inch give 11811.
int32_t PixelsPerMetre(double resolution) { return static_cast<int32_t>(std::lround(resolution * 39.3701)); }

}  // namespace

// ---- bitmap

void TExportBitmapImage::WriteImage() {
  // Rows are padded to a multiple of 4 bytes: 5 pixels take 15 bytes, and (15 + 3) & ~3 makes 16.
  const uint32_t stride = (3u * static_cast<uint32_t>(FWidth) + 3u) & ~3u;
  const uint64_t imageSize = static_cast<uint64_t>(stride) * static_cast<uint64_t>(FHeight);
  // The size field has 32 bits. 54 is the length of both headers, 14 + 40 bytes, and so also the
  // offset of the pixels written below.
  if (imageSize + 54 > 0xFFFFFFFFu) RaiseTooLarge("bitmap");
  THeaderBytes header;
  header.Text("BM");
  header.LE32(static_cast<uint32_t>(54 + imageSize));
  header.LE32(0);
  header.LE32(54);
  header.LE32(40);
  header.LE32(static_cast<uint32_t>(FWidth));
  // A positive height means that the bottom row comes first, which is why the loop below runs
  // downwards.
  header.LE32(static_cast<uint32_t>(FHeight));
  header.LE16(1);
  header.LE16(24);
  header.LE32(0);
  header.LE32(static_cast<uint32_t>(imageSize));
  header.LE32(static_cast<uint32_t>(PixelsPerMetre(FResolution)));
  header.LE32(static_cast<uint32_t>(PixelsPerMetre(FResolution)));
  header.LE32(0);
  header.LE32(0);
  header.WriteTo(*FStream);
  // The row is as long as the stride and starts as zeros, so the padding after the pixels is
  // written as zeros.
  std::vector<uint8_t> row(stride, 0);
  for (int32_t y = FHeight - 1; y >= 0; --y) {
    FProvider.GetLine(y, row.data(), false);
    FStream->WriteBuffer(row.data(), stride);
    SetFrameProgress(static_cast<double>(FHeight - y) / FHeight);
  }
}

// ---- Targa

void TExportTargaImage::CheckSize() const {
  TExportImageSequence::CheckSize();
  // Width and height go into 16-bit header fields.
  if (FWidth > 65535 || FHeight > 65535) RaiseTooLarge("Targa");
}

void TExportTargaImage::WriteImage() {
  const bool alpha = FSettings.FSaveTransparency;
  THeaderBytes header;
  header.U8(0);  // no image id
  header.U8(0);  // no colour map
  header.U8(2);  // uncompressed true colour
  header.Zeros(5);  // no colour map: its first entry, length and entry size
  header.LE16(0);
  header.LE16(0);
  header.LE16(static_cast<uint32_t>(FWidth));
  header.LE16(static_cast<uint32_t>(FHeight));
  header.U8(alpha ? 32 : 24);
  // The low four bits give the number of alpha bits. The origin bits stay 0, which means bottom
  // left, so the rows follow from the bottom up.
  header.U8(alpha ? 8 : 0);
  header.WriteTo(*FStream);
  const size_t rowBytes = RowBytes(alpha ? 4 : 3);
  std::vector<uint8_t> row(rowBytes);
  for (int32_t y = FHeight - 1; y >= 0; --y) {
    FProvider.GetLine(y, row.data(), alpha);
    FStream->WriteBuffer(row.data(), static_cast<int64_t>(rowBytes));
    SetFrameProgress(static_cast<double>(FHeight - y) / FHeight);
  }
}

// ---- PNG

void TExportPNGImage::WriteImage() {
  TPNGWriteSettings settings;
  settings.Width = FWidth;
  settings.Height = FHeight;
  settings.Author = FAuthor;
  settings.Comment = FComments;
  settings.Title = FTitle;
  settings.CreationTime = FDate;
  settings.Gamma = FGamma;
  settings.Resolution = FResolution;
  settings.Alpha = FSettings.FSaveTransparency;
  const int bytesPerPixel = settings.Alpha ? 4 : 3;
  TPNGWriter writer(*FStream, settings);
  std::vector<uint8_t> row(RowBytes(bytesPerPixel));
  for (int32_t y = 0; y < FHeight; ++y) {
    FProvider.GetLine(y, row.data(), settings.Alpha);
    // PNG stores red first. Swapping in place does no harm because the next GetLine refills the
    // row.
    SwapRedBlue(row.data(), FWidth, bytesPerPixel);
    writer.WriteRow(row.data());
    SetFrameProgress(static_cast<double>(y + 1) / FHeight);
  }
  // Comes after the last row and has to be done before WriteFile commits the file.
  writer.Finish();
}

// ---- JPEG

void TExportJPEGImage::WriteImage() {
  // The library's own limit; refused here so that it is not reported as a full disk.
  if (FWidth > 65500 || FHeight > 65500) RaiseTooLarge("JPEG");
  TJPEGWriter writer(*FStream);
  writer.SetWidth(FWidth);
  writer.SetHeight(FHeight);
  writer.SetQuality(FSettings.FQuality);
  std::vector<uint8_t> row(RowBytes(3));
  for (int32_t y = 0; y < FHeight; ++y) {
    FProvider.GetLine(y, row.data(), false);
    // Rows go in as B, G, R, without the swap that PNG and TIFF do.
    writer.WriteRow(row.data());
    SetFrameProgress(static_cast<double>(y + 1) / FHeight);
  }
}

// ---- TIFF

namespace {

constexpr uint16_t ttShort = 3, ttLong = 4, ttRational = 5, ttAscii = 2;

// Count is in units of the type, not bytes: three shorts have a Count of 3 but 6 bytes in Value,
// too many to stand inline, so they need an Offset. The bytes in Value are already little-endian.
struct TTiffEntry {
  uint16_t Tag;
  uint16_t Type;
  uint32_t Count;
  std::vector<uint8_t> Value;  // the value bytes, inline when 4 or fewer
  uint32_t Offset = 0;         // where a longer value lies
};

std::vector<uint8_t> TiffShorts(std::initializer_list<uint16_t> values) {
  std::vector<uint8_t> bytes;
  for (uint16_t v : values) bytes.insert(bytes.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
  return bytes;
}

// Repeats one value count times; with 0 it reserves the strip tables, four bytes per row.
std::vector<uint8_t> TiffLongs(uint32_t value, size_t count) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < count; ++i)
    for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<uint8_t>(value >> (8 * b)));
  return bytes;
}

// A fraction over 1000, so 72.5 becomes 72500/1000. The numerator is held between 1 and 4000000000
// to stay above zero and fit 32 bits.
std::vector<uint8_t> TiffRational(double resolution) {
  const double scaled = std::round(resolution * 1000);
  const uint32_t numerator = scaled < 1 ? 1 : scaled > 4e9 ? 4000000000u : static_cast<uint32_t>(scaled);
  std::vector<uint8_t> bytes = TiffLongs(numerator, 1);
  const std::vector<uint8_t> denominator = TiffLongs(1000, 1);
  bytes.insert(bytes.end(), denominator.begin(), denominator.end());
  return bytes;
}

// ASCII values end at their first NUL and carry one of their own.
TTiffEntry TiffText(uint16_t tag, const std::string& text) {
  const std::string value = text.substr(0, text.find('\0'));
  TTiffEntry entry{tag, ttAscii, static_cast<uint32_t>(value.size() + 1), {value.begin(), value.end()}};
  entry.Value.push_back(0);
  return entry;
}

std::string TiffDateTime(double date) {
  int year = 1899, month = 12, day = 30;
  DecodeDate(date, year, month, day);
  double fraction = date - std::floor(date);
  int seconds = static_cast<int>(std::lround(fraction * 86400));
  // The last half second of a day rounds up to 86400, which would print as 24:00:00; it is held at
  // 23:59:59.
  if (seconds >= 86400) seconds = 86399;
  char text[32];
  std::snprintf(text, sizeof text, "%04d:%02d:%02d %02d:%02d:%02d", year % 10000, month, day, seconds / 3600,
                seconds / 60 % 60, seconds % 60);
  return text;
}

}  // namespace

void TExportTIFFImage::WriteImage() {
  const bool alpha = FSettings.FSaveTransparency;
  const uint16_t samples = alpha ? 4 : 3;
  const uint32_t height = static_cast<uint32_t>(FHeight);
  const TProgramInformation& program = ProgramInformation();
  // TIFF wants the entries in ascending tag order, and the strip tables are fetched below by their
  // positions 5 and 8, so an entry inserted before them shifts both. With one row per strip (tag
  // 278), each table has one value per image row.
  std::vector<TTiffEntry> entries = {
      {256, ttLong, 1, TiffLongs(static_cast<uint32_t>(FWidth), 1)},
      {257, ttLong, 1, TiffLongs(height, 1)},
      {258, ttShort, samples, alpha ? TiffShorts({8, 8, 8, 8}) : TiffShorts({8, 8, 8})},
      {259, ttShort, 1, TiffShorts({32773})},
      {262, ttShort, 1, TiffShorts({2})},
      {273, ttLong, height, TiffLongs(0, height)},
      {277, ttShort, 1, TiffShorts({samples})},
      {278, ttLong, 1, TiffLongs(1, 1)},
      {279, ttLong, height, TiffLongs(0, height)},
      {282, ttRational, 1, TiffRational(FResolution)},
      {283, ttRational, 1, TiffRational(FResolution)},
      {296, ttShort, 1, TiffShorts({2})},
      TiffText(305, program.GetProductName() + " " + program.GetVersion().ToString()),
      TiffText(306, TiffDateTime(FDate)),
      TiffText(315, FAuthor),
  };
  // Added here because 338 belongs between 315 and 33432. The value 2 marks the extra channel as
  // alpha that is not multiplied into the colours.
  if (alpha) entries.push_back({338, ttShort, 1, TiffShorts({2})});
  entries.push_back(TiffText(33432, FComments));

  // Values longer than 4 bytes follow the directory, each at an even offset.
  uint64_t position = 8 + 2 + 12 * entries.size() + 4;
  // The position starts behind the file header, entry count, entries and closing link: 16 entries
  // without alpha give 8 + 2 + 192 + 4 = 206. The 6 bytes of tag 258 lie there, and the next long
  // value starts at 212.
  for (TTiffEntry& entry : entries) {
    if (entry.Value.size() <= 4) continue;
    entry.Offset = static_cast<uint32_t>(position);
    position += entry.Value.size() + (entry.Value.size() & 1);
  }
  // These references stay valid because nothing is added to entries from here on.
  TTiffEntry& stripOffsets = entries[5];
  TTiffEntry& stripCounts = entries[8];

  std::vector<uint8_t> header;
  auto put = [&](std::vector<uint8_t>& into, uint32_t v, int bytes) {
    for (int b = 0; b < bytes; ++b) into.push_back(static_cast<uint8_t>(v >> (8 * b)));
  };
  // Rebuilds everything before the first strip from entries. Rows change bytes in the strip tables
  // but not their sizes, so the second pass covers exactly the space of the first.
  const auto writeHeader = [&] {
    header.clear();
    header.insert(header.end(), {'I', 'I'});
    put(header, 42, 2);
    put(header, 8, 4);
    put(header, static_cast<uint32_t>(entries.size()), 2);
    for (TTiffEntry& entry : entries) {
      put(header, entry.Tag, 2);
      put(header, entry.Type, 2);
      put(header, entry.Count, 4);
      // The same limit of 4 bytes decides here, in the offset loop above and in the value loop
      // below; the three must agree. An image one row high has its strip tables inline.
      if (entry.Value.size() <= 4) {
        std::vector<uint8_t> inline4 = entry.Value;
        inline4.resize(4, 0);
        header.insert(header.end(), inline4.begin(), inline4.end());
      } else {
        put(header, entry.Offset, 4);
      }
    }
    put(header, 0, 4);
    for (TTiffEntry& entry : entries) {
      if (entry.Value.size() <= 4) continue;
      header.insert(header.end(), entry.Value.begin(), entry.Value.end());
      if (entry.Value.size() & 1) header.push_back(0);
    }
  };
  writeHeader();
  FStream->WriteBuffer(header.data(), static_cast<int64_t>(header.size()));

  std::vector<uint8_t> row(RowBytes(alpha ? 4 : 3));
  std::vector<uint8_t> packed;
  for (uint32_t y = 0; y < height; ++y) {
    FProvider.GetLine(static_cast<int32_t>(y), row.data(), alpha);
    SwapRedBlue(row.data(), FWidth, samples);
    packed.clear();
    PackBits(row.data(), row.size(), packed);
    const uint64_t count = packed.size();
    // Strip offsets are 32-bit, so the end of the strip is checked before it is written.
    if (position + count > 0xFFFFFFFFu) RaiseTooLarge("TIFF");
    // The count leaves out the padding byte but the position includes it: a row packed to 7 bytes
    // is recorded as 7, and the next strip starts 8 bytes further on.
    for (int b = 0; b < 4; ++b) {
      stripOffsets.Value[4 * y + b] = static_cast<uint8_t>(position >> (8 * b));
      stripCounts.Value[4 * y + b] = static_cast<uint8_t>(count >> (8 * b));
    }
    if (count & 1) packed.push_back(0);
    FStream->WriteBuffer(packed.data(), static_cast<int64_t>(packed.size()));
    position += packed.size();
    SetFrameProgress(static_cast<double>(y + 1) / height);
  }
  // The strip tables are known only now: the header goes out again with them.
  writeHeader();
  FStream->SetPosition(0);
  FStream->WriteBuffer(header.data(), static_cast<int64_t>(header.size()));
}

// ---- Photoshop

namespace {

// Keys are exactly four characters, padded with blanks, because Text writes them without a
// terminator. Mode 1 and unknown modes fall to "norm".
const char* PhotoshopBlendKey(uint8_t mergeMode) {
  switch (mergeMode) {
    case 2: return "mul ";
    case 3: return "scrn";
    case 4: return "over";
    case 5: return "sLit";
    case 6: return "hLit";
    case 7: return "dark";
    case 8: return "lite";
    case 9: return "diff";
    case 10: return "hue ";
    case 11: return "sat ";
    case 12: return "colr";
    case 13: return "lum ";
    default: return "norm";
  }
}

// Writes PackBits rows from the source one at a time and fills their byte counts into the table
// (two bytes each, big-endian). Returns the bytes written.
template <class RowSource>
uint64_t WritePackedRows(TStream& stream, int32_t width, int32_t height, uint8_t* table, RowSource&& rowOf) {
  // The row counts have 16 bits. PackBits at worst makes 4 bytes of 3, as for a single byte
  // followed by a pair, so the widest allowed row of 30000 pixels packs to about 40000 bytes and
  // fits.
  std::vector<uint8_t> plane(static_cast<size_t>(width));
  std::vector<uint8_t> packed;
  uint64_t total = 0;
  for (int32_t y = 0; y < height; ++y) {
    rowOf(y, plane.data());
    packed.clear();
    PackBits(plane.data(), plane.size(), packed);
    table[2 * y] = static_cast<uint8_t>(packed.size() >> 8);
    table[2 * y + 1] = static_cast<uint8_t>(packed.size());
    stream.WriteBuffer(packed.data(), static_cast<int64_t>(packed.size()));
    total += packed.size();
  }
  return total;
}

// Writes the table (as written so far) at its place and returns to the end.
void RewriteAt(TStream& stream, int64_t at, const std::vector<uint8_t>& bytes) {
  const int64_t end = stream.GetPosition();
  stream.SetPosition(at);
  stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  stream.SetPosition(end);
}

// The plane of one channel out of B, G, R, A pixels: 0 red, 1 green, 2 blue, -1 alpha.
void ExtractPlane(const uint8_t* pixels, int bytesPerPixel, int16_t channel, int32_t width, uint8_t* plane) {
  // Turns the channel number into its place in B, G, R, A: red 0 is byte 2, blue 2 is byte 0.
  // Alpha needs pixels of four bytes.
  const int at = channel < 0 ? 3 : 2 - channel;
  for (int32_t x = 0; x < width; ++x) plane[x] = pixels[static_cast<size_t>(x) * bytesPerPixel + at];
}

}  // namespace

void TExportPhotoshopImage::CheckSize() const {
  TExportImageSequence::CheckSize();
  if (FWidth > 30000 || FHeight > 30000) RaiseTooLarge("Photoshop");
}

// With layers, the bottom one decides: if it is opaque, nothing shows through the merged image.
// The result sets the channel count, the sign of the layer count and the bottom layer's alpha
// channel, so WriteImage asks once and passes it on.
bool TExportPhotoshopImage::HasTransparency() {
  if (!FSettings.FSaveLayers) return FSettings.FSaveTransparency;
  if (FLayerCount < 1) return false;
  const TExportLayerInfo bottom = FProvider.GetLayer(0);
  return bottom.Opacity < 100 || bottom.Transparent;
}

void TExportPhotoshopImage::WriteImage() {
  const bool transparent = HasTransparency();
  THeaderBytes header;
  header.Text("8BPS");
  header.BE16(1);
  header.Zeros(6);
  header.BE16(transparent ? 4 : 3);
  header.BE32(static_cast<uint32_t>(FHeight));
  header.BE32(static_cast<uint32_t>(FWidth));
  header.BE16(8);
  header.BE16(3);
  header.BE32(0);  // no colour mode data
  // Image resources: resolution info.
  const uint32_t fixed = static_cast<uint32_t>(std::lround(FResolution * 65536));
  // 28 bytes are one resource: signature 4, id 2, name 2, length 4 and 16 of data.
  header.BE32(28);
  header.Text("8BIM");
  header.BE16(1005);
  header.Zeros(2);  // empty name, padded to even
  header.BE32(16);
  // Horizontal, then vertical resolution, as 16.16 fixed point: 300 is stored as 300 * 65536 =
  // 19660800. Unit 1 is pixels per inch.
  for (int i = 0; i < 2; ++i) {
    header.BE32(fixed);
    header.BE16(1);
    header.BE16(1);
  }
  header.WriteTo(*FStream);
  if (FSettings.FSaveLayers && FLayerCount > 0) {
    WriteLayers(transparent);
  } else {
    // A section length of zero stands for no layers; the merged image follows in either case.
    FStream->WriteBuffer("\0\0\0\0", 4);
  }
  WriteMergedImage(transparent);
}

void TExportPhotoshopImage::WriteLayers(bool transparent) {
  const int64_t sectionAt = FStream->GetPosition();
  THeaderBytes records;
  records.BE32(0);  // section length, patched
  records.BE32(0);  // layer info length, patched
  // A negative count tells readers that the first alpha channel of the merged image holds its
  // transparency. Three layers are then stored as FFFD.
  records.BE16(static_cast<uint16_t>(transparent ? -FLayerCount : FLayerCount));
  struct TChannelPlace {
    int32_t Layer;
    int16_t Id;
    size_t LengthAt;  // in the records
  };
  std::vector<TChannelPlace> channels;
  // Layers go from the bottom up, as GetLayer counts them. The channel data below must follow in
  // the order in which the channels are listed here.
  for (int32_t index = 0; index < FLayerCount; ++index) {
    const TExportLayerInfo info = FProvider.GetLayer(index);
    records.BE32(0);
    records.BE32(0);
    records.BE32(static_cast<uint32_t>(FHeight));
    records.BE32(static_cast<uint32_t>(FWidth));
    std::vector<int16_t> ids;
    // Layers above the bottom one get an alpha channel in any case, the bottom one only if it is
    // transparent.
    if (index > 0 || transparent) ids.push_back(-1);
    ids.insert(ids.end(), {0, 1, 2});
    records.BE16(static_cast<uint32_t>(ids.size()));
    for (int16_t id : ids) {
      records.BE16(static_cast<uint16_t>(id));
      // Noted before the placeholder is appended, so that Size() is the offset of the length field
      // itself.
      channels.push_back({index, id, records.Size()});
      records.BE32(0);  // channel data length, patched
    }
    records.Text("8BIM");
    records.Text(PhotoshopBlendKey(info.MergeMode));
    // Percent to 0 .. 255, rounded down: 50 gives 127. The cap at 100 keeps the result within a
    // byte.
    records.U8(static_cast<uint32_t>(std::min<int>(info.Opacity, 100)) * 255 / 100);
    records.U8(0);                     // clipping
    records.U8(info.Visible ? 0 : 2);  // flags
    records.U8(0);                     // filler
    const std::string name = info.Name.substr(0, 255);
    // The length byte and the name together fill a multiple of 4: 5 characters take 8 bytes with 2
    // zeros at the end, 255 take 256 with none.
    const size_t namePadded = (name.size() + 1 + 3) & ~size_t(3);
    records.BE32(static_cast<uint32_t>(4 + 4 + 40 + namePadded));
    records.BE32(0);   // no layer mask
    records.BE32(40);  // blending ranges: grey and each channel, source and destination
    for (int i = 0; i < 10; ++i) records.Bytes("\x00\x00\xff\xff", 4);
    records.U8(static_cast<uint32_t>(name.size()));
    records.Bytes(name.data(), name.size());
    records.Zeros(namePadded - name.size() - 1);
  }
  // The records go out with zero lengths and again once the channel data is known.
  std::vector<uint8_t> head = records.Take();
  FStream->WriteBuffer(head.data(), static_cast<int64_t>(head.size()));

  std::vector<uint8_t> pixels(RowBytes(4));
  std::vector<uint8_t> table(2 * static_cast<size_t>(FHeight));
  uint64_t dataSize = 0;
  // One pass for each layer channel and each merged channel: two layers over an opaque bottom have
  // 3 + 4 channels, plus 3 merged, 10 passes. WriteMergedImage carries on with the same counters,
  // so the progress does not fall back.
  FPasses = static_cast<double>(channels.size()) + (transparent ? 4 : 3);
  FPass = 0;
  for (const TChannelPlace& place : channels) {
    FStream->WriteBuffer("\0\1", 2);  // PackBits
    const int64_t tableAt = FStream->GetPosition();
    // Reserves the space; later channels write the previous channel's counts here, which RewriteAt
    // replaces.
    FStream->WriteBuffer(table.data(), static_cast<int64_t>(table.size()));
    // A channel's length counts its compression field and row table.
    const uint64_t length = 2 + table.size() + WritePackedRows(*FStream, FWidth, FHeight, table.data(), [&](int32_t y, uint8_t* plane) {
      // The source row is fetched anew for each channel, so that one row of pixels is enough
      // memory for a whole layer.
      FProvider.GetLayerLine(place.Layer, y, pixels.data());
      ExtractPlane(pixels.data(), 4, place.Id, FWidth, plane);
      SetFrameProgress((FPass + static_cast<double>(y + 1) / FHeight) / FPasses);
    });
    RewriteAt(*FStream, tableAt, table);
    PatchBE32(head, place.LengthAt, length);
    dataSize += length;
    ++FPass;
  }
  // The two length fields at the start of head, 8 bytes, do not count in the layer info length,
  // which must be even.
  uint64_t infoLength = head.size() - 8 + dataSize;
  if (infoLength & 1) {
    FStream->WriteByte(0);
    ++infoLength;
  }
  FStream->WriteBuffer("\0\0\0\0", 4);  // no global layer mask
  if (infoLength + 8 > 0xFFFFFFFFu) RaiseTooLarge("Photoshop");
  // The section also holds the 4 bytes of the layer info length and the 4 of the empty global
  // mask, hence 8 more.
  PatchBE32(head, 0, infoLength + 8);
  PatchBE32(head, 4, infoLength);
  RewriteAt(*FStream, sectionAt, head);
}

void TExportPhotoshopImage::WriteMergedImage(bool transparent) {
  const int bytesPerPixel = transparent ? 4 : 3;
  // Alpha comes last here, whereas the layers list it first.
  const int16_t ids[] = {0, 1, 2, -1};
  const int count = transparent ? 4 : 3;
  // Zero means that WriteLayers did not run, so the merged channels are all the work there is.
  if (FPasses <= 0) FPasses = count;
  FStream->WriteBuffer("\0\1", 2);
  // One row table for all channels, filled in at the end.
  const int64_t tableAt = FStream->GetPosition();
  std::vector<uint8_t> table(2 * static_cast<size_t>(FHeight) * count, 0);
  FStream->WriteBuffer(table.data(), static_cast<int64_t>(table.size()));
  std::vector<uint8_t> pixels(RowBytes(bytesPerPixel));
  for (int c = 0; c < count; ++c) {
    // Each channel fills its own part of the shared table: channel c starts at 2 * c * FHeight.
    WritePackedRows(*FStream, FWidth, FHeight, table.data() + 2 * static_cast<size_t>(c) * FHeight,
                    [&](int32_t y, uint8_t* plane) {
                      FProvider.GetLine(y, pixels.data(), transparent);
                      ExtractPlane(pixels.data(), bytesPerPixel, ids[c], FWidth, plane);
                      SetFrameProgress((FPass + static_cast<double>(y + 1) / FHeight) / FPasses);
                    });
    ++FPass;
  }
  RewriteAt(*FStream, tableAt, table);
  // The same writer goes on to the next frame, which must count its passes from zero.
  FPass = 0;
  FPasses = 0;
}

}  // namespace zv

/*
 * Builds and parses the data a client and a render server exchange for one strip: a parameter
 * text, a fixed binary record, and zlib blocks with calculation state and pixels. On the sending
 * side PrepareStripRequest fills a TNetworkSection from the layer and strip, writes it at the head
 * of the parameter text, and describes that text by length and checksum in a TParameterRecord. On
 * the receiving side the record is decoded first, because InflateParameterText needs its length
 * and checksum to accept the text. WriteResultData packs a strip's results for the way back. The
 * blocks carry no field names or tags, so writer and reader must agree on the order of their
 * parts. Input that fails a check raises ENetworkError.
 */
#include "network/NetProtocol.h"

#include <algorithm>
#include <cstring>

#include "engine/FracAntiAliasing.h"
#include "engine/FracCompute.h"
#include "engine/FracColoring.h"
#include "engine/FracEngine.h"
#include "engine/FracFormula.h"
#include "engine/FracMapping.h"
#include "engine/FracResume.h"
#include "engine/FracTransforms.h"
#include "foundation/anim/AnimGeneral.h"
#include "engine/FracStatistics.h"
#include "foundation/entries/CompPersistent.h"
#include "foundation/GenUtils.h"
#include "foundation/GenZlib.h"
#include "platform/ByteOrder.h"

namespace zv {
namespace {

// The position in each table is the numeric value of the setting, so reordering changes what a
// received name means. Names must be lower case, since Read compares them with lower-cased text.
// Write caps its index at 2, so a fourth name also needs a higher cap there.
const char* const NetworkMethodNames[] = {"guessing", "multipass", "linear"};
const char* const NetworkFormatNames[] = {"index", "color", "floatcolor"};
const char* const NetworkPrecisionNames[] = {"double", "extended", "arbitrary"};

// A value this side does not know (a newer client's) gets the first, the default.
template <size_t N>
uint8_t IndexOfName(const char* const (&names)[N], const std::string& value) {
  for (size_t i = 0; i < N; ++i)
    if (value == names[i]) return static_cast<uint8_t>(i);
  return 0;
}

// Writes every formula entry a layer uses under its network name, once each.
class TEmbeddedNetworkWriter final : public TEmbeddedEntryWriter {
public:
  using TEmbeddedEntryWriter::TEmbeddedEntryWriter;
  std::string MakeEmbeddedName(const std::string& fileName, const std::string& entryName, bool isClass) override {
    return MakeNetworkEntryName(fileName, entryName, isClass);
  }
};

}  // namespace

// Ten 32-bit little-endian fields, 40 bytes in all, which the caller's buffer must hold. The array
// order is the wire layout and must match the offsets in Decode.
void TParameterRecord::Encode(uint8_t* bytes) const {
  const int32_t fields[] = {Frame, OffsetX, OffsetY, Rect.Left, Rect.Top, Rect.Right, Rect.Bottom,
                            CacheFlag, TextLength, static_cast<int32_t>(Crc)};
  for (size_t i = 0; i < std::size(fields); ++i) PutInt32LE(bytes + 4 * i, fields[i]);
}

// Reads 40 bytes without a length check, so the caller must have them all. Values are taken as
// they come; the text length is checked later, in InflateParameterText.
TParameterRecord TParameterRecord::Decode(const uint8_t* bytes) {
  TParameterRecord record;
  record.Frame = GetInt32LE(bytes);
  record.OffsetX = GetInt32LE(bytes + 4);
  record.OffsetY = GetInt32LE(bytes + 8);
  record.Rect = {GetInt32LE(bytes + 12), GetInt32LE(bytes + 16), GetInt32LE(bytes + 20), GetInt32LE(bytes + 24)};
  record.CacheFlag = GetInt32LE(bytes + 28);
  record.TextLength = GetInt32LE(bytes + 32);
  // The checksum travels as a signed integer; the cast back restores the same 32 bits, so values
  // above 0x7FFFFFFF survive.
  record.Crc = static_cast<uint32_t>(GetInt32LE(bytes + 36));
  return record;
}

void TNetworkSection::Write(TParWriter& writer) const {
  writer.WriteLabel("network");
  writer.WriteInteger("virtualwidth", VirtualWidth);
  writer.WriteInteger("virtualheight", VirtualHeight);
  writer.WriteInteger("frames", Frames);
  writer.WriteInteger("rate", Rate);
  writer.WriteInteger("width", Width);
  writer.WriteInteger("height", Height);
  // The cap keeps an out-of-range value inside the table: 7 is written as "linear", the last name.
  writer.WriteText("method", NetworkMethodNames[std::min<uint8_t>(Method, 2)]);
  writer.WriteText("format", NetworkFormatNames[std::min<uint8_t>(Format, 2)]);
  writer.WriteBoolean("aa_enabled", AAEnabled);
  // The details are left out when anti-aliasing is off, so a reader then keeps the values its
  // section already had.
  if (AAEnabled) {
    writer.WriteInteger("aa_depth", AADepth);
    writer.WriteText("aa_subdivisions", AASubdivisions == 3 ? "3x3" : "2x2");
    writer.WriteFloat("aa_threshold", AAThreshold);
  }
  writer.WriteText("precision", NetworkPrecisionNames[std::min<uint8_t>(Precision, 2)]);
  writer.WriteInteger("decimals", Decimals);
  writer.WriteBoolean("resumable", Resumable);
  writer.WriteBoolean("opaque", Opaque);
}

void TNetworkSection::Read(TParReader& reader) {
  std::string name;
  // An empty name ends the section. Keys may come in any order, a missing one leaves its field
  // unchanged, and an unknown one matches no branch and stores nothing.
  for (reader.ReadToken(name); !name.empty(); reader.ReadToken(name)) {
    if (name == "virtualwidth") VirtualWidth = reader.ValueAsInteger();
    else if (name == "virtualheight") VirtualHeight = reader.ValueAsInteger();
    else if (name == "frames") Frames = reader.ValueAsInteger();
    else if (name == "rate") Rate = reader.ValueAsInteger();
    else if (name == "width") Width = reader.ValueAsInteger();
    else if (name == "height") Height = reader.ValueAsInteger();
    else if (name == "method") Method = IndexOfName(NetworkMethodNames, reader.ValueAsLowerText());
    else if (name == "format") Format = IndexOfName(NetworkFormatNames, reader.ValueAsLowerText());
    else if (name == "aa_enabled") AAEnabled = reader.ValueAsBoolean();
    else if (name == "aa_depth") AADepth = reader.ValueAsInteger();
    else if (name == "aa_subdivisions") AASubdivisions = reader.ValueAsLowerText() == "3x3" ? 3 : 2;
    else if (name == "aa_threshold") AAThreshold = reader.ValueAsFloat();
    else if (name == "precision") Precision = IndexOfName(NetworkPrecisionNames, reader.ValueAsLowerText());
    else if (name == "decimals") Decimals = reader.ValueAsInteger();
    else if (name == "resumable") Resumable = reader.ValueAsBoolean();
    else if (name == "opaque") Opaque = reader.ValueAsBoolean();
  }
  // Runs after the whole section is read, because the size limits concern pairs of fields.
  Check();
}

void TNetworkSection::Check() {
  const auto sideOk = [](int32_t side) { return side >= 1 && side <= MaxNetworkImageSide; };
  // The sides are tested before the product, which is formed in 64 bits: 65536 by 65536 is already
  // 2^32 and would not fit an int32_t.
  if (!sideOk(Width) || !sideOk(Height) || int64_t{Width} * Height > MaxNetworkImagePixels)
    throw ENetworkError("Invalid image size");
  if (!sideOk(VirtualWidth) || !sideOk(VirtualHeight)) throw ENetworkError("Invalid virtual image size");
  if (Frames < 1 || Rate < 1) throw ENetworkError("Invalid animation settings");
  if (AADepth < 0 || AADepth > 16) throw ENetworkError("Invalid anti-aliasing depth");
  // Precision is brought into range rather than refused, unlike the values above.
  Decimals = ClampPrecisionDigits(Decimals);
}

// "my file.frm" with class "Foo" becomes "my*file.frm::class::Foo". Spaces are replaced in the
// file part alone; SplitNetworkEntryName turns them back.
std::string MakeNetworkEntryName(const std::string& fileName, const std::string& entryName, bool isClass) {
  std::string file = fileName;
  std::replace(file.begin(), file.end(), ' ', '*');
  return file + "::" + (isClass ? "class::" : "") + entryName;
}

// Splits at the first "::", so later ones stay in the entry name. Without a separator the outputs
// are untouched; with an empty file or entry part it also returns false, but the outputs have been
// overwritten.
bool SplitNetworkEntryName(const std::string& name, std::string& fileName, std::string& entryName, bool& isClass) {
  const size_t split = name.find("::");
  if (split == std::string::npos) return false;
  fileName = name.substr(0, split);
  entryName = name.substr(split + 2);
  isClass = entryName.rfind("class::", 0) == 0;
  if (isClass) entryName.erase(0, 7);
  std::replace(fileName.begin(), fileName.end(), '*', ' ');
  return !fileName.empty() && !entryName.empty();
}

// The section and the layer share one writer and so form the single entry "parameters". The
// formula entries the layer uses follow in the same text, which lets the receiver work without the
// client's formula files.
std::string WriteNetworkParameters(TLayerEngine& layer, const TNetworkSection& section) {
  TParWriter writer;
  section.Write(writer);
  layer.WriteItem(writer, 0);
  writer.Finish();
  TEntryWriter entries;
  entries.AppendEntry(writer, "parameters", false, ecPlain, {});
  TEmbeddedNetworkWriter embedded(entries, ecPlain);
  TTransformList& transforms = layer.GetMapping().Transforms();
  for (int32_t i = 0; i < transforms.Count(); ++i) transforms.Items(i)->WriteEmbedded(embedded);
  layer.GetFormula().WriteEmbedded(embedded);
  layer.GetInside().WriteEmbedded(embedded);
  layer.GetOutside().WriteEmbedded(embedded);
  return entries.GetText();
}

uint32_t ParameterTextCrc(const std::string& text) { return UpdateCrc32(0, text.data(), text.size()); }

// Succeeds only if the stream yields exactly expectedLength bytes and uses up the whole input.
// Stream errors are turned into ENetworkError, so callers have one type to handle.
std::string InflateExact(const void* data, size_t size, int64_t expectedLength) {
  TMemoryStream source;
  source.WriteBuffer(data, static_cast<int64_t>(size));
  source.Seek(0, TSeekOrigin::soBeginning);
  std::string text;
  try {
    TDecompressionStream inflate(source, expectedLength);
    char piece[65536];
    for (;;) {
      const int64_t got = inflate.Read(piece, sizeof(piece));
      if (got <= 0) break;
      text.append(piece, static_cast<size_t>(got));
    }
    inflate.Finish();
  } catch (const EStreamError& error) {
    throw ENetworkError(std::string("Invalid compressed data: ") + error.what());
  }
  // The position test refuses bytes left over after the zlib stream, which the length of the text
  // alone would not reveal.
  if (static_cast<int64_t>(text.size()) != expectedLength || source.Seek(0, TSeekOrigin::soCurrent) != source.GetSize())
    throw ENetworkError("Invalid compressed data: wrong length");
  return text;
}

// The length is checked before anything is inflated. The checksum covers the uncompressed text, as
// in PrepareStripRequest.
std::string InflateParameterText(const void* data, size_t size, int32_t expectedLength, uint32_t crc) {
  if (expectedLength <= 0 || expectedLength > MaxParameterTextLength) throw ENetworkError("Invalid parameter length");
  std::string text = InflateExact(data, size, expectedLength);
  if (ParameterTextCrc(text) != crc) throw ENetworkError("Parameter text does not match its checksum");
  return text;
}

// Adds one column to the right and one row below, clipped to the image. In a 640 by 480 image the
// strip {0, 10, 640, 20} gives {0, 10, 640, 21}; a strip ending at row 480 gains no row.
TRect AntiAliasingSourceRect(const TRect& strip, int32_t width, int32_t height) {
  return {strip.Left, strip.Top, std::min(strip.Right + 1, width), std::min(strip.Bottom + 1, height)};
}

// Order: source pixels if anti-aliasing, then, if resumable, statistics, strip state and the
// strip's own pixels. The block does not say which parts it holds; the reader learns that from the
// section's aa_enabled and resumable. With neither flag the result is empty, not an empty zlib
// stream.
std::string WriteResumeData(TCompute& strip, bool antiAliasing, bool resumable, int32_t width, int32_t height) {
  if (!antiAliasing && !resumable) return {};
  TMemoryStream block;
  {
    TCompressionStream deflate(block, zlDefault);
    TLayerImage& image = strip.Image();
    if (antiAliasing) image.WriteRect(deflate, AntiAliasingSourceRect(strip.Rect(), width, height));
    if (resumable) {
      strip.Statistics().WriteResumeState(deflate);
      strip.WriteResumeState(deflate);
      if (antiAliasing) image.WriteAARect(deflate, strip.Rect());
      else image.WriteRect(deflate, strip.Rect());
    }
    // The compressor must be finished, and is destroyed at the end of this scope, before the block
    // is read; otherwise the tail of the stream could be missing.
    deflate.Finish();
  }
  return block.ToString();
}

TStripRequest PrepareStripRequest(TLayerEngine& layer, TCompute& strip) {
  TStripRequest request;
  TLayerImage& image = strip.Image();
  TNetworkSection& section = request.Section;
  const TIntfRef<IAnimationController> controller = layer.GetController();
  // Without an animation controller the strip counts as frame 0 of 1 with rate 1, the lowest
  // values Check accepts.
  section.Frames = controller ? controller->GetFrameCount() : 1;
  section.Rate = controller ? controller->GetTimePerFrame() : 1;
  section.Width = layer.GetWidth();
  section.Height = layer.GetHeight();
  section.VirtualWidth = layer.GetMapping().ImageWidth();
  section.VirtualHeight = layer.GetMapping().ImageHeight();
  section.Method = strip.DrawingMethod();
  section.Format = image.GetFormat();
  const TAntiAliasingSettings& aa = strip.Settings();
  section.AAEnabled = aa.PassOn;
  section.AADepth = aa.Depth;
  section.AASubdivisions = aa.SubdivideByThree ? 3 : 2;
  section.AAThreshold = aa.Threshold;
  section.Precision = layer.GetFloatConfiguration().FloatType();
  section.Decimals = layer.GetFloatConfiguration().Precision();
  // Only an interrupted strip sends its state along; the same flag decides what WriteResumeData
  // puts in the block.
  section.Resumable = strip.State() == ssInterrupted;
  section.Opaque = strip.IsOpaque();
  // The section must be complete by now, since it is written into the text; the record's length
  // and checksum are then taken from that final text.
  request.Text = WriteNetworkParameters(layer, section);
  request.Resume = WriteResumeData(strip, section.AAEnabled, section.Resumable, image.GetWidth(), image.GetHeight());
  TParameterRecord& record = request.Record;
  record.Frame = controller ? controller->GetCurrentFrame() : 0;
  record.OffsetX = layer.GetMapping().XOffset();
  record.OffsetY = layer.GetMapping().YOffset();
  record.Rect = strip.Rect();
  record.CacheFlag = 1;
  record.TextLength = static_cast<int32_t>(request.Text.size());
  record.Crc = ParameterTextCrc(request.Text);
  return request;
}

// Same order as the resumable part of WriteResumeData: statistics, strip state, pixels. The
// anti-aliasing flag selects the pixel form, so the receiver must use the same flag to read the
// block.
std::string WriteResultData(TCompute& strip, bool antiAliasing) {
  TMemoryStream block;
  {
    TCompressionStream deflate(block, zlDefault);
    strip.Statistics().WriteResumeState(deflate);
    strip.WriteResumeState(deflate);
    if (antiAliasing) strip.Image().WriteAARect(deflate, strip.Rect());
    else strip.Image().WriteRect(deflate, strip.Rect());
    deflate.Finish();
  }
  return block.ToString();
}

}  // namespace zv

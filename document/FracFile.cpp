#include "document/FracFile.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "document/FracMain.h"
#include "document/FracParReaders.h"
#include "engine/FracImage.h"
#include "engine/FracProgress.h"
#include "engine/FracStatistics.h"
#include "foundation/CommonUtils.h"
#include "foundation/GenClasses.h"
#include "foundation/GenUtils.h"
#include "foundation/GenZlib.h"
#include "foundation/entries/CompPersistent.h"
#include "platform/ByteOrder.h"
#include "platform/Stream.h"

namespace zv {
namespace {

constexpr char MixedMagic[12] = {'Z', 'a', 'r', 'v', 'e', 'x', 'O', 'r', 'b', 'i', 't', 'a'};
constexpr char UpperMagic[12] = {'Z', 'A', 'R', 'V', 'E', 'X', 'O', 'R', 'B', 'I', 'T', 'A'};
// Makes the memory of an image that is about to be filled whole ready for writing, at once: a freshly
// allocated image would otherwise take one page fault for every page the inflating touches, which
// cost loads twice the time of the inflating itself. Large pages where the system gives them (the
// image is written and read whole), and every page mapped in one call. Advice only: a system that
// knows neither leaves the image as it was.
void PrepareForFill(uint8_t* data, int64_t bytes) {
  constexpr int64_t hugePage = int64_t{2} << 20;
  if (bytes < hugePage) return;
  const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  const uintptr_t from = (reinterpret_cast<uintptr_t>(data) + page - 1) & ~(page - 1);
  const uintptr_t to = (reinterpret_cast<uintptr_t>(data) + static_cast<uintptr_t>(bytes)) & ~(page - 1);
  if (to <= from) return;
  ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
  ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
}

// Compressed image bytes read at a time: zlib keeps fewer bytes of its window between larger calls.
constexpr size_t ImageInputBlock = size_t{1} << 20;

// Every layer of the document in the file's order: the flat list without groups.
template <typename F>
void ForEachLayer(TCustomFractal& fractal, F&& visit) {
  const TLayerRefList& flat = fractal.GetFlatList();
  int32_t k = 0;
  for (int i = -1; flat.NextLayer(i);) visit(*flat.Layers(i), k++);
}

// Whether the parameter text rebuilds what the header promises: its "fractal" section's size and
// its number of layer sections. Read before the load, so that no layer of a size or count beyond
// what was checked against the memory is ever made. A text that does not parse is left to the load,
// which reports it.
bool TextMatchesHeader(const std::string& text, const TFractalFileHeader& header) {
  try {
    auto reader = TParReader::CreateFromText(text);
    std::string name, section;
    int64_t width = header.Width, height = header.Height, layers = 0;
    for (reader->ReadToken(name); !name.empty() || !reader->GetLabel().empty(); reader->ReadToken(name)) {
      if (name.empty()) {
        section = reader->GetLabel();
        if (section == "layer") ++layers;
      } else if (section == "fractal" && name == "width") {
        width = reader->ValueAsInteger();
      } else if (section == "fractal" && name == "height") {
        height = reader->ValueAsInteger();
      }
    }
    return width == header.Width && height == header.Height && layers == header.LayerCount;
  } catch (const EInvalidParFile&) {
    return true;
  }
}

}  // namespace

// ---- the header

void TFractalFileHeader::Encode(uint8_t* bytes) const {
  std::memcpy(bytes, Magic, 12);
  const int32_t fields[] = {Version, TextOffset, TextLength, StateOffset, StateLength, ImageOffset, Width, Height,
                            LayerCount};
  for (int i = 0; i < 9; ++i) PutInt32LE(bytes + 12 + 4 * i, fields[i]);
  uint64_t bits = 0;
  std::memcpy(&bits, &Elapsed, 8);
  for (int i = 0; i < 8; ++i) bytes[48 + i] = static_cast<uint8_t>(bits >> (8 * i));
  PutInt32LE(bytes + 56, Reserved1);
  PutInt32LE(bytes + 60, Reserved2);
}

void TFractalFileHeader::Decode(const uint8_t* bytes) {
  std::memcpy(Magic, bytes, 12);
  int32_t* fields[] = {&Version, &TextOffset, &TextLength, &StateOffset, &StateLength, &ImageOffset, &Width, &Height,
                       &LayerCount};
  for (int i = 0; i < 9; ++i) *fields[i] = GetInt32LE(bytes + 12 + 4 * i);
  uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(bytes[48 + i]) << (8 * i);
  std::memcpy(&Elapsed, &bits, 8);
  Reserved1 = GetInt32LE(bytes + 56);
  Reserved2 = GetInt32LE(bytes + 60);
}

bool TFractalFileHeader::HasMagic() const {
  return std::memcmp(Magic, MixedMagic, 12) == 0 || std::memcmp(Magic, UpperMagic, 12) == 0;
}

bool TFractalFileHeader::IsReadable() const {
  if (std::memcmp(Magic, UpperMagic, 12) == 0) return true;
  return std::memcmp(Magic, MixedMagic, 12) == 0 && Version <= FractalFileVersion;
}

// ---- the filers

void TFractalFiler::Fail(const char* format) const {
  std::string message = format;
  message.replace(message.find("%s"), 2, FFileName);
  throw EFractalFileError(message);
}

void TFractalWriter::Execute() {
  TProgressTask task("Saving fractal file");
  std::unique_ptr<TSafeFileStream> stream;
  try {
    // A fractal opened through a link is saved where the link leads; the link stays.
    stream = std::make_unique<TSafeFileStream>(DocumentSaveTarget(FFileName), fmCreate);
  } catch (const EStreamError&) {
    Fail("Could not create '%s'");
  }
  FFractal.StopLayers();
  try {
    TParWriter writer;
    FFractal.SaveToParWriter(writer, sfFileNamesOnly);
    TFractalFileHeader header;
    std::memcpy(header.Magic, MixedMagic, 12);
    header.Version = FractalFileVersion;
    header.TextOffset = FractalFileHeaderSize;
    header.Width = FFractal.GetWidth();
    header.Height = FFractal.GetHeight();
    header.LayerCount = FFractal.GetLayerCount();
    header.Elapsed = FFractal.GetTimer().Elapsed();
    uint8_t bytes[FractalFileHeaderSize];
    header.Encode(bytes);
    stream->WriteBuffer(bytes, FractalFileHeaderSize);

    writer.SaveEntryToStream(*stream, TitleToIdentifier(FFractal.GetTitle()));
    const int64_t stateOffset = stream->GetPosition();
    ForEachLayer(FFractal, [&](TLayerEngine& layer, int32_t) { layer.WriteResumeState(*stream); });
    const int64_t imageOffset = stream->GetPosition();
    // Offsets are int32 in the header; text and states never come near that.
    if (imageOffset > INT32_MAX) throw EWriteError();
    header.TextLength = static_cast<int32_t>(stateOffset - FractalFileHeaderSize);
    header.StateOffset = static_cast<int32_t>(stateOffset);
    header.StateLength = static_cast<int32_t>(imageOffset - stateOffset);
    header.ImageOffset = static_cast<int32_t>(imageOffset);
    header.Encode(bytes);
    stream->SetPosition(0);
    stream->WriteBuffer(bytes, FractalFileHeaderSize);
    stream->SetPosition(imageOffset);

    const int32_t n = header.LayerCount;
    ForEachLayer(FFractal, [&](TLayerEngine& layer, int32_t k) {
      TCompressionStream compressed(*stream, zlDefault);
      layer.GetImage().WriteToStream(compressed, k * 100 / n, (k + 1) * 100 / n);
      compressed.Finish();
    });
    stream->Commit();
  } catch (const EStreamError&) {
    FFractal.ResumeLayers();
    stream.reset();  // removes the temporary file; the old file stays
    Fail("Could not write to '%s'. The destination drive may be full");
  } catch (...) {
    FFractal.ResumeLayers();
    throw;
  }
  FFractal.ResumeLayers();
}

void TFractalReader::Execute() {
  TProgressTask task("Opening fractal file");
  std::unique_ptr<TFileStream> stream;
  try {
    stream = std::make_unique<TFileStream>(FFileName, fmOpenRead | fmShareDenyWrite);
  } catch (const EStreamError&) {
    Fail("Could not open '%s'");
  }
  TFractalFileHeader header;
  int64_t fileSize = 0;
  try {
    fileSize = stream->GetSize();
    uint8_t bytes[FractalFileHeaderSize];
    stream->ReadBuffer(bytes, FractalFileHeaderSize);
    header.Decode(bytes);
  } catch (const EStreamError&) {
    Fail("Could not read '%s'. The file is corrupted");
  }
  if (!header.IsReadable()) Fail("Could not read '%s'. The file is corrupted");
  // The regions must lie in the file in their order, and the images of the header's size must fit
  // the memory before the parameter text allocates any of them.
  const bool regionsFit = header.TextOffset >= FractalFileHeaderSize && header.StateOffset >= header.TextOffset &&
                          header.ImageOffset >= header.StateOffset && header.ImageOffset <= fileSize;
  const int64_t w = header.Width, h = header.Height;
  const bool sizeFits = w >= 1 && h >= 1 && w <= MaxDocumentSide && h <= MaxDocumentSide && w * h <= MaxDocumentPixels &&
                        header.LayerCount >= 1;
  if (!regionsFit || !sizeFits) Fail("Could not read '%s'. The file is corrupted");
  try {
    CheckLayerImagesFit(w, h, header.LayerCount, AvailableMemory);
  } catch (const EImageMemoryError&) {
    Fail("Could not read '%s'. The file is corrupted");
  }

  auto* display = dynamic_cast<TFractal*>(&FFractal);
  TUpdateManager* updates = display ? display->GetUpdateManager() : nullptr;
  FFractal.BeginUpdate();
  FFractal.StopLayers();
  if (updates) updates->BeginPause();
  const auto close = [&] {
    // An image the file did not fill shows no leftover memory.
    ForEachLayer(FFractal, [](TLayerEngine& layer, int32_t) { layer.GetImage().FinishPendingFill(); });
    if (updates) {
      updates->EndPause();
      updates->InvalidateAll();
    }
    FFractal.EndUpdate("Open Fractal");
  };
  try {
    // The images sized by the parameter text are filled by their streams, not cleared first.
    TUnfilledImageScope unfilled;
    ReadContent(*stream, header);
  } catch (...) {
    close();
    throw;
  }
  close();
}

void TFractalReader::ReadContent(TStream& stream, const TFractalFileHeader& header) {
  const char* corrupted = "Could not read '%s'. The file is corrupted";
  try {
    // The entry is read from its own region only: image bytes are never scanned as text.
    std::string text(static_cast<size_t>(header.StateOffset - header.TextOffset), '\0');
    stream.SetPosition(header.TextOffset);
    stream.ReadBuffer(text.data(), static_cast<int64_t>(text.size()));
    if (!TextMatchesHeader(text, header)) Fail(corrupted);
    auto reader = TInteractiveParReader::CreateFromText(text);
    FFractal.LoadFromParReader(*reader, lfImageSize | lfResolution | lfGamma,
                               [](int32_t percent) { ProgressManager().SetProgress(percent / 5); });
    reader->ShowWarnings();

    FFractal.GetTimer().SetElapsed(std::isfinite(header.Elapsed) && header.Elapsed >= 0 ? header.Elapsed : 0);
    if (FFractal.GetWidth() != header.Width || FFractal.GetHeight() != header.Height ||
        FFractal.GetLayerCount() != header.LayerCount)
      Fail(corrupted);

    stream.SetPosition(header.StateOffset);
    ForEachLayer(FFractal, [&](TLayerEngine& layer, int32_t) {
      layer.ReadResumeState(stream);
      if (stream.GetPosition() > header.ImageOffset) throw EReadError();
    });

    stream.SetPosition(header.ImageOffset);
    const int32_t n = header.LayerCount;
    ForEachLayer(FFractal, [&](TLayerEngine& layer, int32_t k) {
      TLayerImage& image = layer.GetImage();
      // The image with its anti-aliasing results is at most 16 more bytes a pixel.
      const int64_t cap = image.PixelBytes() + static_cast<int64_t>(image.GetWidth()) * image.GetHeight() * 16;
      PrepareForFill(image.PixelAddress(0, 0), image.PixelBytes());
      TDecompressionStream decompressed(stream, cap, ImageInputBlock);
      image.ReadFromStream(decompressed, 20 + k * 80 / n, 20 + (k + 1) * 80 / n);
      decompressed.Finish();
    });
  } catch (const EFractalFileError&) {
    throw;
  } catch (const EInvalidParFile&) {
    throw;
  } catch (const EAbort&) {
    throw;
  } catch (const ELoadCancelled&) {
    throw;
  } catch (const EZlibError&) {
    Fail("Could not decompress '%s'. The file is corrupted");
  } catch (const Exception&) {
    Fail(corrupted);
  } catch (const std::bad_alloc&) {
    Fail(corrupted);
  }
}

std::unique_ptr<TEntryReader> ReadFractalFileParameters(const std::string& fileName) {
  TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
  uint8_t bytes[FractalFileHeaderSize];
  if (stream.Read(bytes, FractalFileHeaderSize) != FractalFileHeaderSize) return nullptr;
  TFractalFileHeader header;
  header.Decode(bytes);
  if (!header.HasMagic()) return nullptr;
  const int64_t size = stream.GetSize();
  if (header.TextOffset < FractalFileHeaderSize || header.StateOffset < header.TextOffset ||
      header.StateOffset > size)
    return nullptr;
  std::string text(static_cast<size_t>(header.StateOffset - header.TextOffset), '\0');
  stream.SetPosition(header.TextOffset);
  stream.ReadBuffer(text.data(), static_cast<int64_t>(text.size()));
  auto reader = TEntryReader::CreateFromText(text, true);
  if (reader->Count() > 0) reader->SetEntryTitle(0, ExtractBaseName(fileName));
  return reader;
}

}  // namespace zv

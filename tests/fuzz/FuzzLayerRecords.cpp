// Resume records come from fractal files and render servers, layer sections from parameter text:
// any bytes give a record, the resume-state or reader's error, never a crash. The first byte picks
// the reader. A layer tree that reads is written again and must read back to the same text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/FracResume.h"
#include "tests/engine/LayerTestSupport.h"

namespace {

using namespace zv;

void ReadResumeRecords(TStream& stream) {
  try {
    const TLayerResumeRecord record = ReadLayerResumeRecord(stream, {0, 0, 64, 48});
    for (const TStripRecord& strip : record.Engine.Strips)
      if (strip.Rect.Left < 0 || strip.Rect.Right > 64 || strip.Rect.Left > strip.Rect.Right) __builtin_trap();
  } catch (const EResumeStateError&) {
  } catch (const ELayerError&) {
  }
}

void ReadStripResults(TStream& stream) {
  TLayerStatistics layer;
  layer.Reset(64 * 48, 1000);
  TComputeStatistics strip(layer);
  try {
    while (stream.GetPosition() < stream.GetSize()) strip.ReadResumeState(stream);
  } catch (const EResumeStateError&) {
  }
  if (layer.GetPixelsDone() < 0 || layer.GetPixelsDone() > 64 * 48) __builtin_trap();
}

std::string WriteTree(TLayerItemList& list) {
  TParWriter writer;
  list.WriteToPar(writer, wfFullState);
  writer.Finish();
  return writer.ToString();
}

void ReadTree(TLayerItemList& list, test::TTestLoadListener& listener, const std::string& text, int32_t count) {
  auto reader = TParReader::CreateFromText("Fuzz {\r\n" + text + "\r\n}\r\n");
  std::string name;
  reader->ReadToken(name);
  list.ReadFromPar(*reader, count, nullptr, &listener);
}

void ReadLayerText(const std::string& text, int32_t count) {
  test::TTestDocument document;
  try {
    ReadTree(document.Layers, document.Listener, text, count);
  } catch (const EInvalidParFile&) {
    return;
  } catch (const EEntryError&) {
    return;
  }
  const std::string written = WriteTree(document.Layers);
  test::TTestDocument again;
  ReadTree(again.Layers, again.Listener, written, document.Layers.Count());
  if (WriteTree(again.Layers) != written) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  TMemoryStream stream;
  stream.WriteBuffer(data + 1, static_cast<int64_t>(size - 1));
  stream.SetPosition(0);
  switch (data[0] % 3) {
    case 0: ReadResumeRecords(stream); break;
    case 1: ReadStripResults(stream); break;
    default: ReadLayerText(std::string(reinterpret_cast<const char*>(data + 1), size - 1), data[0] / 3 % 5); break;
  }
  return 0;
}

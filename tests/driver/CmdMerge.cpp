// merge-png BELOW.png TOP.png MODE OUT.png [--opacity N] [--type 0|1|2] [--float]: merges the top
// image over the lower one as a document of two layers and writes the result as an RGBA PNG.
//   MODE        a merge mode by number 0..19 or by name ("multiply", "hsladd", ...)
//   --opacity   the top layer's opacity 0..100 (default 100); the lower layer is at 100
//   --type      0 plain, 1 over white, 2 over the checkerboard (default 0)
//   --float     the float merge of rendering instead of the display's 8-bit one
// An image with an alpha channel makes a transparent layer, one without an opaque layer.
#include <charconv>
#include <memory>
#include <string>
#include <vector>

#include "engine/FracEngine.h"
#include "engine/FracMergeEngine.h"
#include "foundation/anim/AnimController.h"
#include "foundation/GenPNG.h"
#include "tests/driver/DriverImages.h"
#include "tests/driver/Driver.h"

namespace zv::driver {
namespace {

// A layer that only holds an image.
class TImageLayer : public TLayerEngine {
public:
  TImageLayer(TAnimationContainer* container, bool transparent) : TLayerEngine(container), FTransparent(transparent) {}
  bool IsTransparent() const override { return FTransparent; }
  void CopyLayerData(TLayerEngine&) override {}
  bool IsPreviewing() const override { return false; }
  void ReadItem(TParReader&, const TLayerReadProgress&) override {}
  void WriteItem(TParWriter&, uint32_t) override {}

private:
  bool FTransparent;
};

struct TImageFile {
  int32_t Width = 0;
  int32_t Height = 0;
  bool Alpha = false;
  std::vector<TPackedColor> Pixels;
};

// The pixels grow with the rows that arrive, never with the size the header claims.
TImageFile ReadImage(const std::string& fileName) {
  TPNGReader reader(fileName);
  if (!reader.IsValid()) throw Exception("Invalid PNG file");
  TImageFile image{reader.GetWidth(), reader.GetHeight(), reader.HasAlpha(), {}};
  TReservedRow row(static_cast<size_t>(image.Width));
  if (row.Get() == nullptr) throw EOutOfMemory();
  for (int32_t y = 0; y < image.Height; ++y) {
    reader.ReadLine(row.Get());
    image.Pixels.insert(image.Pixels.end(), row.Get(), row.Get() + image.Width);
  }
  return image;
}

int32_t ParseNumber(const std::string& text, int32_t low, int32_t high, const char* what) {
  int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < low || value > high)
    throw UsageError{std::string("not ") + what + ": " + text};
  return value;
}

int32_t ParseMode(const std::string& text) {
  if (!text.empty() && text[0] >= '0' && text[0] <= '9') return ParseNumber(text, 0, 19, "a merge mode");
  const std::string names = MergeModeNames;
  int32_t index = 0;
  for (size_t start = 0;; ++index) {
    const size_t comma = names.find(',', start);
    if (names.compare(start, comma - start, text) == 0 && !text.empty()) return index;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  throw UsageError{"unknown merge mode " + text};
}

void SetOrdinal(IAnimatedObject* value, int32_t ordinal) { QueryIntf<IOrdinalValue>(value)->SetValue(ordinal); }

// Supplies the 8-bit engine with the layers' rows.
struct TRowReader {
  void GetLine(TFractalMergeEngine*, TLayerEngine& layer, uint32_t, TPackedColor* buffer, int32_t count, int32_t row,
               int32_t x) {
    layer.GetImage().ReadPackedRow(x, row, buffer, count);
  }
};

int Run(const Arguments& args) {
  if (args.size() < 4) throw UsageError{};
  int32_t opacity = 100, type = mtPlain;
  bool useFloat = false;
  for (size_t i = 4; i < args.size(); ++i) {
    if (args[i] == "--float") {
      useFloat = true;
    } else if (args[i] == "--opacity" && i + 1 < args.size()) {
      opacity = ParseNumber(args[++i], 0, 100, "an opacity");
    } else if (args[i] == "--type" && i + 1 < args.size()) {
      type = ParseNumber(args[++i], 0, 2, "a merge type");
    } else {
      throw UsageError{"unknown option " + args[i]};
    }
  }
  const int32_t mode = ParseMode(args[2]);
  const TImageFile below = ReadImage(args[0]);
  const TImageFile top = ReadImage(args[1]);
  if (below.Width != top.Width || below.Height != top.Height) throw Exception("images differ in size");

  TAnimationController controller;
  TAnimationContainer container{TIntfRef<IAnimationController>(&controller)};
  TLayerList layers(&container);
  const auto addLayer = [&](const TImageFile& file) {
    auto layer = std::make_unique<TImageLayer>(&container, file.Alpha);
    TLayerImage& image = layer->GetImage();
    image.SetFormat(useFloat ? ifFloat : ifColor);
    image.SetSize(file.Width, file.Height);
    for (int32_t y = 0; y < file.Height; ++y)
      for (int32_t x = 0; x < file.Width; ++x)
        image.SetColor(x, y, PackedToFloatColor(file.Pixels[static_cast<size_t>(y) * file.Width + x]));
    TImageLayer& added = *layer;
    layers.Add(std::move(layer));
    return &added;
  };
  TImageLayer* upper = addLayer(top);  // index 0 is the topmost
  addLayer(below);
  SetOrdinal(upper->GetOpacityValue(), opacity);
  SetOrdinal(upper->GetMergeModeValue(), mode);

  TFileStream output(args[3], fmCreate);
  TPNGWriteSettings settings;
  settings.Width = below.Width;
  settings.Height = below.Height;
  settings.Alpha = true;
  TPNGWriter writer(output, settings);
  std::vector<TPackedColor> packed(static_cast<size_t>(below.Width));
  std::vector<uint8_t> bytes(packed.size() * 4);
  TRenderMergeEngine floatEngine;
  TFractalMergeEngine byteEngine;
  TRowReader reader;
  byteEngine.OnGetLine = [&reader](TFractalMergeEngine* engine, TLayerEngine& layer, uint32_t flags,
                                   TPackedColor* buffer, int32_t count, int32_t row, int32_t x) {
    reader.GetLine(engine, layer, flags, buffer, count, row, x);
  };
  for (int32_t y = 0; y < below.Height; ++y) {
    if (useFloat) {
      const TFloatColor* line = floatEngine.MergeRow(layers, 0, 0, type, below.Width, y);
      for (size_t x = 0; x < packed.size(); ++x) packed[x] = FloatColorToPacked(line[x]);
    } else {
      const TPackedColor* line = byteEngine.MergeRow(layers, 0, 0, type, below.Width, y);
      packed.assign(line, line + below.Width);
    }
    for (size_t x = 0; x < packed.size(); ++x) {
      bytes[4 * x] = static_cast<uint8_t>(packed[x] >> 16);
      bytes[4 * x + 1] = static_cast<uint8_t>(packed[x] >> 8);
      bytes[4 * x + 2] = static_cast<uint8_t>(packed[x]);
      bytes[4 * x + 3] = static_cast<uint8_t>(packed[x] >> 24);
    }
    writer.WriteRow(bytes.data());
  }
  writer.Finish();
  return 0;
}

Registration reg("merge-png", "merge-png BELOW.png TOP.png MODE OUT.png [--opacity N] [--type 0|1|2] [--float]", &Run);

}  // namespace
}  // namespace zv::driver

// export-raw IN.rgba W H FORMAT OUT [--alpha] [--layers SPEC] [--quality Q] [--dpi D] [--title T]
//   [--author A] [--comments C] [--frames A B] [--fps R] [--compressor FOURCC] [--key-frames K]
//   [--offset N] [--cancel-at-row Y]
// Writes W x H pixels (R G B A bytes, rows top-down) through the export writer of FORMAT (a format
// name such as "PNG" or "Photoshop", or an extension such as "tif"). SPEC lists the layers from the
// bottom, separated by ";", each "NAME|MODE|OPACITY|FLAGS|FILE": a merge-mode name, a percentage,
// flags "h" (hidden) and "t" (transparent), and a file of that layer's own R G B A pixels.
// Prints "file NAME" for each file begun.
// export FILE ENTRY W H FORMAT OUT [--frames A B --fps R --compressor FOURCC] [--layers] [--alpha]
//   [--formulas DIR] [--threads N]
// Loads the entry into a displayed document of W x H as doc-render does and exports it through the
// document's exporter; with --frames, frames A to B of its animation, each calculated before it is
// written. --layers and --alpha tick the dialog's layer and transparency options.
// export-compressors: one line per video compressor, "FOURCC DESCRIPTION" ("-" for uncompressed).
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "document/FracExport.h"
#include "document/FracExportMovie.h"
#include "document/FracExporter.h"
#include "engine/FracLayerItems.h"
#include "platform/AsciiText.h"
#include "platform/Stream.h"
#include "tests/driver/Driver.h"
#include "tests/driver/DriverDocument.h"
#include "tests/driver/DriverLayer.h"

namespace zv::driver {
namespace {

std::vector<uint8_t> ReadPixels(const std::string& fileName, int32_t width, int32_t height) {
  TFileStream input(fileName, fmOpenRead);
  const int64_t expected = static_cast<int64_t>(width) * height * 4;
  if (input.GetSize() != expected)
    throw Exception("'" + fileName + "' holds " + std::to_string(input.GetSize()) + " bytes, not " + std::to_string(expected));
  std::vector<uint8_t> pixels(static_cast<size_t>(expected));
  input.ReadBuffer(pixels.data(), expected);
  return pixels;
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(separator, start);
    parts.push_back(text.substr(start, at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

uint8_t MergeModeOf(const std::string& name) {
  const std::vector<std::string> names = Split(MergeModeNames, ',');
  for (size_t i = 0; i < names.size(); ++i)
    if (SameTextAscii(names[i], name)) return static_cast<uint8_t>(i);
  throw UsageError{"unknown merge mode '" + name + "'"};
}

int32_t FormatOf(const std::string& text) {
  for (int32_t i = 0; i < ExportFormatCount; ++i)
    if (SameTextAscii(ExportFormat(i).Name, text)) return i;
  const int32_t byExtension = ExportFormatOfFileName("x." + text);
  if (byExtension < 0) throw UsageError{"unknown format '" + text + "'"};
  return byExtension;
}

double ParseNumber(const std::string& text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || !(value > 0) || value > 1e6)
    throw UsageError{"'" + text + "' is not a positive number"};
  return value;
}

// Rows of R G B A pixels in memory, handed out in the writer's byte order.
class TRawProvider final : public IExportImageProvider {
public:
  TRawProvider(std::vector<uint8_t> pixels, int32_t width) : FPixels(std::move(pixels)), FWidth(width) {}

  struct TLayer {
    TExportLayerInfo Info;
    std::vector<uint8_t> Pixels;
  };
  std::vector<TLayer> FLayers;
  int32_t FCancelRow = -1;

  void GetLine(int32_t y, uint8_t* buffer, bool withAlpha) override {
    if (y == FCancelRow) throw EAbort();
    Convert(FPixels.data(), y, buffer, withAlpha ? 4 : 3);
  }
  TExportLayerInfo GetLayer(int32_t index) override { return FLayers.at(static_cast<size_t>(index)).Info; }
  void GetLayerLine(int32_t index, int32_t y, uint8_t* buffer) override {
    if (y == FCancelRow) throw EAbort();
    Convert(FLayers.at(static_cast<size_t>(index)).Pixels.data(), y, buffer, 4);
  }
  void BeginFrame(const std::string& fileName) override {
    if (!fileName.empty()) std::printf("file %s\n", fileName.c_str());
  }

private:
  void Convert(const uint8_t* pixels, int32_t y, uint8_t* out, int bytesPerPixel) const {
    const uint8_t* in = pixels + static_cast<size_t>(y) * FWidth * 4;
    for (int32_t x = 0; x < FWidth; ++x, in += 4, out += bytesPerPixel) {
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
      if (bytesPerPixel == 4) out[3] = in[3];
    }
  }

  std::vector<uint8_t> FPixels;
  int32_t FWidth;
};

int ExportRaw(const Arguments& args) {
  if (args.size() < 5) throw UsageError{};
  const int32_t width = ParseLayerNumber(args[1], 1, 100000);
  const int32_t height = ParseLayerNumber(args[2], 1, 100000);
  const int32_t format = FormatOf(args[3]);
  const std::string output = args[4];
  TExportImageInfo info;
  info.Width = width;
  info.Height = height;
  info.Date = 46000.5;  // fixed, so that files compare between runs
  TExportSettings settings;
  std::string layerSpec;
  int32_t cancelRow = -1;
  for (size_t i = 5; i < args.size(); ++i) {
    const std::string& option = args[i];
    if (option == "--alpha") {
      settings.FSaveTransparency = true;
      continue;
    }
    const size_t needed = option == "--frames" ? 2 : 1;
    if (i + needed >= args.size()) throw UsageError{option + " needs a value"};
    const std::string& value = args[i + 1];
    if (option == "--layers") layerSpec = value;
    else if (option == "--quality") settings.FQuality = ParseLayerNumber(value, 1, 100);
    else if (option == "--dpi") info.Resolution = ParseNumber(value);
    else if (option == "--title") info.Title = value;
    else if (option == "--author") info.Author = value;
    else if (option == "--comments") info.Comments = value;
    else if (option == "--fps") info.FrameRate = ParseNumber(value);
    else if (option == "--compressor") settings.SetCompressor(FourCCCode(value == "0" ? "" : value));
    else if (option == "--key-frames") settings.FKeyFrames = ParseLayerNumber(value, 1, 100000);
    else if (option == "--offset") settings.FFileNumberOffset = ParseLayerNumber(value, -100000, 100000);
    else if (option == "--cancel-at-row") cancelRow = ParseLayerNumber(value, 0, height - 1);
    else if (option == "--frames") {
      info.FirstFrame = ParseLayerNumber(value, 1, 100000);
      info.LastFrame = ParseLayerNumber(args[i + 2], info.FirstFrame, 100000);
    } else {
      throw UsageError{"unknown option '" + option + "'"};
    }
    i += needed;
  }
  TRawProvider provider(ReadPixels(args[0], width, height), width);
  provider.FCancelRow = cancelRow;
  if (!layerSpec.empty()) {
    for (const std::string& layer : Split(layerSpec, ';')) {
      const std::vector<std::string> fields = Split(layer, '|');
      if (fields.size() != 5) throw UsageError{"a layer is NAME|MODE|OPACITY|FLAGS|FILE"};
      TRawProvider::TLayer item;
      item.Info.Name = fields[0];
      item.Info.MergeMode = MergeModeOf(fields[1]);
      item.Info.Opacity = static_cast<uint8_t>(ParseLayerNumber(fields[2], 0, 100));
      item.Info.Visible = fields[3].find('h') == std::string::npos;
      item.Info.Transparent = fields[3].find('t') != std::string::npos;
      item.Pixels = ReadPixels(fields[4], width, height);
      provider.FLayers.push_back(std::move(item));
    }
    settings.FSaveLayers = true;
    info.LayerCount = static_cast<int32_t>(provider.FLayers.size());
  }
  ExportImage(provider, output, format, info, settings);
  return 0;
}

int ExportDocument(const Arguments& arguments) {
  TLayerOptions options;
  const Arguments args = ParseLayerOptions(arguments, options);
  if (args.size() < 6) throw UsageError{};
  const int32_t width = ParseLayerNumber(args[2], 1, 16384);
  const int32_t height = ParseLayerNumber(args[3], 1, 16384);
  const int32_t format = FormatOf(args[4]);
  TExportSettings settings;
  int32_t firstFrame = 0;
  int32_t lastFrame = 0;
  double frameRate = 0;
  for (size_t i = 6; i < args.size(); ++i) {
    const std::string& option = args[i];
    if (option == "--layers" || option == "--alpha") {
      (option == "--layers" ? settings.FSaveLayers : settings.FSaveTransparency) = true;
      continue;
    }
    const size_t needed = option == "--frames" ? 2 : 1;
    if (i + needed >= args.size()) throw UsageError{option + " needs a value"};
    const std::string& value = args[i + 1];
    if (option == "--fps") frameRate = ParseNumber(value);
    else if (option == "--compressor") settings.SetCompressor(FourCCCode(value == "0" ? "" : value));
    else if (option == "--frames") {
      firstFrame = ParseLayerNumber(value, 1, 100000);
      lastFrame = ParseLayerNumber(args[i + 2], firstFrame, 100000);
    } else {
      throw UsageError{"unknown option '" + option + "'"};
    }
    i += needed;
  }
  const auto hooks = ApplyLayerOptions(options);
  TWaitingFractal fractal;
  fractal.LoadCalculated(args[0], args[1], width, height);
  TFractalExporter exporter(fractal, format, args[5]);
  if (firstFrame > 0) {
    exporter.SetFrames(firstFrame, lastFrame);
    exporter.OnFrame = [&](int32_t) {
      fractal.ResumeLayers();
      fractal.WaitForEnd();
    };
  }
  if (frameRate > 0) exporter.SetFrameRate(frameRate);
  exporter.Export(settings);
  return 0;
}

int ListCompressors(const Arguments& args) {
  if (!args.empty()) throw UsageError{};
  for (const TVideoCompressor& compressor : VideoCompressors()) {
    const std::string code = FourCCText(compressor.Code);
    std::printf("%s %s\n", code.empty() ? "-" : code.c_str(), compressor.Description.c_str());
  }
  return 0;
}

Registration exportRawReg("export-raw",
                          "export-raw IN.rgba W H FORMAT OUT [--alpha] [--layers SPEC] [--quality Q] [--dpi D] "
                          "[--title T] [--author A] [--comments C] [--frames A B] [--fps R] [--compressor FOURCC] "
                          "[--key-frames K] [--offset N] [--cancel-at-row Y]",
                          &ExportRaw);
Registration exportReg("export",
                       "export FILE ENTRY W H FORMAT OUT [--frames A B --fps R --compressor FOURCC] [--layers] "
                       "[--alpha] [--formulas DIR] [--threads N]",
                       &ExportDocument);
Registration compressorsReg("export-compressors", "export-compressors", &ListCompressors);

}  // namespace
}  // namespace zv::driver

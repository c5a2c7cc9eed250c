// render-data-dump FILE: the records of a render data file (job header, directory file) or a job
//   backup, one a line: "header FIELD VALUE", "directory MAGIC VERSION COUNT", "entry I OFFSET",
//   "band I SIZE ITEM KIND ELAPSED", "post I SIZE ELAPSED", "backup VERSION COUNT",
//   "record INDEX SIZE" (file index in hexadecimal).
// render-dither IN W H OUT [--top T]: W x H float R, G, B, A pixels of IN (rows from row T of the
//   image) as the render data files store them: B, G, R, A bytes through the ordered dither.
// render-blur IN W H OUT AMOUNT STRAIGHT X0 Y0 X1 Y1 X2 Y2 X3 Y3: motion blur of W x H float
//   R, G, B, A pixels with the corner motions (top left, top right, bottom right, bottom left).
// render-band-write FILE W H TOP LAYERS FRAMES FRAME IN: writes the band entry of FRAME of a band
//   file (created for the first entry, else opened read/write) with the merged pixels of IN (float
//   R, G, B, A) and LAYERS copies of them as layers.
// render-band-read FILE FRAMES FRAME ITEM W H BPP OUT: the bytes of an image of a band entry.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "document/FracMotionBlur.h"
#include "document/FracRenderData.h"
#include "foundation/GenClasses.h"
#include "tests/driver/Driver.h"
#include "tests/driver/DriverLayer.h"

namespace zv::driver {
namespace {

int32_t IndexOfName(const std::string& fileName) {
  const std::string name = std::filesystem::path(fileName).filename().string();
  // "XXXX-IIIII.zdr"
  if (name.size() == 14 && name[4] == '-') return static_cast<int32_t>(std::strtol(name.substr(5, 5).c_str(), nullptr, 16));
  return -1;
}

void DumpHeader(TFileStream& file) {
  TRenderJobHeader h;
  ReadJobHeader(file, h);
  std::printf("header entry %d\nheader rendered %d %d\nheader rows-per-band %d\nheader bands %d\n", h.EntryIndex,
              h.RenderedWidth, h.RenderedHeight, h.RowsPerBand, h.BandCount);
  std::printf("header frames %d %d\nheader post-processing %d %.17g\n", h.FirstFrame, h.LastFrame,
              h.NeedsPostProcessing ? 1 : 0, h.PostProcessingShare);
  std::printf("header anti-aliasing %d %d %.17g\nheader format %d\nheader image %d %d\n", h.AADepth, h.AASubdivision,
              h.AAThreshold, h.FormatIndex, h.ImageWidth, h.ImageHeight);
  std::printf("header parameter-file %d\nheader motion-blur %.17g\nheader flags %d\nheader range %d %d\n",
              h.ParameterFileJob ? 1 : 0, h.MotionBlur, h.Flags, h.RangeFirst, h.RangeLast);
  std::printf("header resolution %.17g\nheader portion %d %d %d %d\n", h.Resolution, h.PortionLeft, h.PortionTop,
              h.PortionRight, h.PortionBottom);
  std::printf("header name %s\nheader output %s\nheader text-length %zu\nheader source %s\n", h.JobName.c_str(),
              h.OutputPath.c_str(), h.ParameterText.size(), h.SourceFileName.c_str());
  std::printf("header export %d %d %d\n", h.Export.FQuality, h.Export.FSaveLayers ? 1 : 0,
              h.Export.FSaveTransparency ? 1 : 0);
}

void DumpDirectory(TFileStream& file, int32_t index) {
  const TDirectoryInfo info = ReadDirectoryInfo(file);
  std::printf("directory %s %d %zu\n", info.Magic.c_str(), info.Version, info.Offsets.size());
  for (size_t i = 0; i < info.Offsets.size(); ++i) std::printf("entry %zu %" PRId64 "\n", i, info.Offsets[i]);
  if (info.HasDigest) {
    std::printf("settings ");
    for (const uint8_t byte : info.Digest) std::printf("%02x", byte);
    std::printf("\n");
  }
  for (size_t i = 0; i < info.Offsets.size(); ++i) {
    if (info.Offsets[i] == 0) continue;
    file.SetPosition(info.Offsets[i]);
    if (info.Magic == BandDirectory.Magic) {
      TBandEntryHeader h;
      if (!ReadBandEntryHeader(file, h)) throw ERenderError("No data found in directory");
      std::printf("band %zu %d %d %d %.17g\n", i, h.Size, h.Item, h.Kind, h.Elapsed);
    } else if (info.Magic == PostProcessedDirectory.Magic && index >= rfPostProcessed) {
      if (file.GetSize() - file.GetPosition() < PostProcessedHeaderSize) throw ERenderError("No data found in directory");
      const int32_t size = file.ReadInt32();
      double elapsed = 0;
      file.ReadBuffer(&elapsed, 8);
      std::printf("post %zu %d %.17g\n", i, size, elapsed);
    }
  }
}

void DumpBackup(TFileStream& file) {
  file.SetPosition(4);
  const int32_t version = file.ReadInt32();
  const int32_t count = file.ReadInt32();
  if (version != 2 || count <= 0) throw ERenderError("Could not read backup job");
  std::printf("backup %d %d\n", version, count);
  for (int32_t r = 0; r < count; ++r) {
    if (file.GetSize() - file.GetPosition() < 12) throw ERenderError("Could not read backup job");
    const int32_t index = file.ReadInt32();
    int64_t size = 0;
    file.ReadBuffer(&size, 8);
    if (size < 0 || size > file.GetSize() - file.GetPosition()) throw ERenderError("Could not read backup job");
    std::printf("record %05X %" PRId64 "\n", static_cast<unsigned>(index), size);
    file.Seek(size, TSeekOrigin::soCurrent);
  }
}

int RunDump(const Arguments& args) {
  if (args.size() != 1) throw UsageError{"one file expected"};
  TFileStream file(args[0], fmOpenRead);
  char magic[4] = {};
  if (file.GetSize() >= 4) file.ReadBuffer(magic, 4);
  file.SetPosition(0);
  const std::string kind(magic, 4);
  if (kind == "ZVRJ") {
    DumpHeader(file);
  } else if (kind == "ZVBJ") {
    DumpBackup(file);
  } else if (kind == BandDirectory.Magic || kind == LayerBandDirectory.Magic || kind == PostProcessedDirectory.Magic) {
    DumpDirectory(file, IndexOfName(args[0]));
  } else {
    throw ERenderError("Not a render data file");
  }
  return 0;
}

std::vector<TFloatColor> ReadFloats(const std::string& fileName, int32_t width, int32_t height) {
  std::vector<TFloatColor> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
  TFileStream file(fileName, fmOpenRead);
  file.ReadBuffer(pixels.data(), static_cast<int64_t>(pixels.size() * sizeof(TFloatColor)));
  return pixels;
}

int RunDither(const Arguments& args) {
  if (args.size() != 4 && args.size() != 6) throw UsageError{};
  const int32_t width = ParseLayerNumber(args[1], 1, 4096), height = ParseLayerNumber(args[2], 1, 4096);
  const int32_t top = args.size() == 6 && args[4] == "--top" ? ParseLayerNumber(args[5], 0, 1 << 30) : 0;
  const auto pixels = ReadFloats(args[0], width, height);
  std::vector<uint8_t> out;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      const TFloatColor& c = pixels[static_cast<size_t>(y) * width + x];
      for (float v : {c.Blue, c.Green, c.Red, c.Alpha}) out.push_back(DitherChannel(v, x, top + y));
    }
  TSafeFileStream output(args[3], fmCreate);
  output.WriteBuffer(out.data(), static_cast<int64_t>(out.size()));
  output.Commit();
  return 0;
}

int RunBlur(const Arguments& args) {
  if (args.size() != 14) throw UsageError{};
  const int32_t width = ParseLayerNumber(args[1], 1, 4096), height = ParseLayerNumber(args[2], 1, 4096);
  const auto pixels = ReadFloats(args[0], width, height);
  TLayerImage image;
  image.SetFormat(ifFloat);
  image.SetSize(width + 1, height + 1);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) image.SetColor(x, y, pixels[static_cast<size_t>(y) * width + x]);
  TMotionBlurEngine blur;
  blur.Width = width;
  blur.Height = height;
  blur.Amount = std::stod(args[4]);
  blur.Straight = args[5] == "1";
  for (int i = 0; i < 4; ++i)
    blur.CornerMotions[i] = {std::stod(args[static_cast<size_t>(6 + 2 * i)]),
                             std::stod(args[static_cast<size_t>(7 + 2 * i)])};
  image.EnsureAABuffer();
  blur.Apply(image);
  image.CommitAABuffer();
  TSafeFileStream output(args[3], fmCreate);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      const TFloatColor c = image.GetFloatPixel(x, y);
      output.WriteBuffer(&c, sizeof c);
    }
  output.Commit();
  return 0;
}

int RunBandWrite(const Arguments& args) {
  if (args.size() != 8) throw UsageError{};
  const int32_t width = ParseLayerNumber(args[1], 1, 4096), height = ParseLayerNumber(args[2], 1, 4096);
  const int32_t top = ParseLayerNumber(args[3], 0, 1 << 30), layers = ParseLayerNumber(args[4], 0, 16);
  const int32_t frames = ParseLayerNumber(args[5], 1, 1 << 20), frame = ParseLayerNumber(args[6], 0, frames - 1);
  const auto pixels = ReadFloats(args[7], width, height);
  const bool exists = std::filesystem::exists(args[0]);
  // The settings of a job of default fields.
  const TJobSettingsDigest digest = JobSettingsDigest(TRenderJobHeader{});
  auto file = OpenDirectoryFile(args[0], BandDirectory, frames,
                                exists ? TDirectoryMode::dmReadWrite : TDirectoryMode::dmCreate, frame, &digest);
  TBandImageSource source;
  source.Width = width;
  source.Height = height;
  source.Top = top;
  source.Transparency = true;
  source.LayerCount = layers;
  source.MergedRow = [&](int32_t row, TFloatColor* out) {
    std::memcpy(out, &pixels[static_cast<size_t>(row) * width], sizeof(TFloatColor) * width);
  };
  source.LayerRow = [&](int32_t, int32_t row, TFloatColor* out) { source.MergedRow(row, out); };
  WriteCompleteBandEntry(*file, 0, 0.5, source);
  return 0;
}

int RunBandRead(const Arguments& args) {
  if (args.size() != 8) throw UsageError{};
  const int32_t frames = ParseLayerNumber(args[1], 1, 1 << 20), frame = ParseLayerNumber(args[2], 0, frames - 1);
  const int32_t item = ParseLayerNumber(args[3], -1, 16);
  const int32_t width = ParseLayerNumber(args[4], 1, 4096), height = ParseLayerNumber(args[5], 1, 4096);
  const int32_t bpp = ParseLayerNumber(args[6], 3, 4);
  auto file = OpenDirectoryFile(args[0], BandDirectory, frames, TDirectoryMode::dmRead, frame);
  const auto bytes = ReadBandImage(*file, file->GetPosition(), item, width, height, bpp);
  TSafeFileStream output(args[7], fmCreate);
  output.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  output.Commit();
  return 0;
}

const Registration dumpRegistration("render-data-dump", "render-data-dump FILE", RunDump);
const Registration ditherRegistration("render-dither", "render-dither IN W H OUT [--top T]", RunDither);
const Registration blurRegistration("render-blur",
                                    "render-blur IN W H OUT AMOUNT STRAIGHT X0 Y0 X1 Y1 X2 Y2 X3 Y3", RunBlur);
const Registration bandWriteRegistration("render-band-write", "render-band-write FILE W H TOP LAYERS FRAMES FRAME IN",
                                         RunBandWrite);
const Registration bandReadRegistration("render-band-read", "render-band-read FILE FRAMES FRAME ITEM W H BPP OUT",
                                        RunBandRead);

}  // namespace
}  // namespace zv::driver

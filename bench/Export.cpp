// Exporting a 4000 x 3000 fractal-like image through the export writers (rows pulled from an image
// provider, written to a temporary file and renamed), beside the references on the same pixels in
// the same run: zlib deflating the PNG's rows at the PNG writer's level, and libjpeg-turbo compressing
// the same rows at the same quality into memory. The other formats are measured for their figures.
// Files go to /dev/shm where it exists, so the disk does not enter the figures.
#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "document/FracExport.h"

namespace {

using namespace zv;
using enum TExportFileFormat;

constexpr int32_t Width = 4000;
constexpr int32_t Height = 3000;
constexpr int32_t Quality = 100;  // the settings' default

// Escape-time colouring of the Mandelbrot set: smooth bands and sharp detail, as exports hold.
struct TFractalPicture {
  std::vector<uint8_t> Bgra = std::vector<uint8_t>(static_cast<size_t>(Width) * Height * 4);

  TFractalPicture() {
    for (int32_t y = 0; y < Height; ++y) {
      for (int32_t x = 0; x < Width; ++x) {
        const double cr = -2.2 + 3.2 * x / Width, ci = -1.2 + 2.4 * y / Height;
        double zr = 0, zi = 0;
        int n = 0;
        while (n < 96 && zr * zr + zi * zi < 16) {
          const double t = zr * zr - zi * zi + cr;
          zi = 2 * zr * zi + ci;
          zr = t;
          ++n;
        }
        double smooth = n;
        if (n < 96) smooth = n + 1 - std::log2(std::log2(zr * zr + zi * zi) / 2);
        uint8_t* p = &Bgra[(static_cast<size_t>(y) * Width + x) * 4];
        if (n == 96) {
          p[0] = p[1] = p[2] = 0;
        } else {
          p[0] = static_cast<uint8_t>(127.5 + 127.5 * std::sin(smooth * 0.31));
          p[1] = static_cast<uint8_t>(127.5 + 127.5 * std::sin(smooth * 0.23 + 1));
          p[2] = static_cast<uint8_t>(127.5 + 127.5 * std::sin(smooth * 0.17 + 2));
        }
        p[3] = 255;
      }
    }
  }
};

const TFractalPicture& Picture() {
  static const TFractalPicture picture;
  return picture;
}

class TPictureProvider final : public IExportImageProvider {
public:
  void GetLine(int32_t y, uint8_t* buffer, bool withAlpha) override {
    const uint8_t* in = &Picture().Bgra[static_cast<size_t>(y) * Width * 4];
    if (withAlpha) {
      std::memcpy(buffer, in, static_cast<size_t>(Width) * 4);
      return;
    }
    for (int32_t x = 0; x < Width; ++x, in += 4, buffer += 3) std::memcpy(buffer, in, 3);
  }
  TExportLayerInfo GetLayer(int32_t) override { return {"Fractal", 1, 100, true, false}; }
  void GetLayerLine(int32_t, int32_t y, uint8_t* buffer) override { GetLine(y, buffer, true); }
  void BeginFrame(const std::string&) override {}
};

std::string OutputName(const char* extension) {
  const std::string folder = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  return folder + "/zv-bench-export-" + std::to_string(::getpid()) + extension;
}

void ExportFormatBench(benchmark::State& state, TExportFileFormat format, const char* extension, int32_t frames = 1) {
  Picture();
  TPictureProvider provider;
  TExportImageInfo info;
  info.Width = Width;
  info.Height = Height;
  info.LastFrame = frames;
  TExportSettings settings;
  settings.FQuality = Quality;
  const std::string name = OutputName(extension);
  for (auto _ : state) ExportImage(provider, name, ExportFormatIndex(format), info, settings);
  std::FILE* file = std::fopen(name.c_str(), "rb");
  if (file) {
    std::fseek(file, 0, SEEK_END);
    state.counters["bytes"] = static_cast<double>(std::ftell(file));
    std::fclose(file);
  }
  std::remove(name.c_str());
  state.counters["px"] =
      benchmark::Counter(static_cast<double>(Width) * Height * frames, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ExportPNG(benchmark::State& state) { ExportFormatBench(state, efPNG, ".png"); }
void BM_ExportJPEG(benchmark::State& state) { ExportFormatBench(state, efJPEG, ".jpg"); }
void BM_ExportBitmap(benchmark::State& state) { ExportFormatBench(state, efBitmap, ".bmp"); }
void BM_ExportTarga(benchmark::State& state) { ExportFormatBench(state, efTarga, ".tga"); }
void BM_ExportTIFF(benchmark::State& state) { ExportFormatBench(state, efTIFF, ".tif"); }
void BM_ExportPhotoshop(benchmark::State& state) { ExportFormatBench(state, efPhotoshop, ".psd"); }
// Twelve uncompressed frames: the frame buffer is set up once per movie.
void BM_ExportAVI12Frames(benchmark::State& state) { ExportFormatBench(state, efAVI, ".avi", 12); }

// The reference for PNG: the same rows, R G B with the filter byte None, deflated at the writer's level.
void BM_ReferenceZlibDeflate(benchmark::State& state) {
  Picture();
  TPictureProvider provider;
  std::vector<uint8_t> row(1 + static_cast<size_t>(Width) * 3);
  std::vector<uint8_t> output(1 << 20);
  size_t total = 0;
  for (auto _ : state) {
    z_stream z{};
    deflateInit(&z, Z_BEST_COMPRESSION);
    total = 0;
    for (int32_t y = 0; y < Height; ++y) {
      provider.GetLine(y, row.data() + 1, false);
      for (int32_t x = 0; x < Width; ++x) std::swap(row[1 + 3 * x], row[3 + 3 * x]);
      row[0] = 0;
      z.next_in = row.data();
      z.avail_in = static_cast<uInt>(row.size());
      const int flush = y == Height - 1 ? Z_FINISH : Z_NO_FLUSH;
      do {
        z.next_out = output.data();
        z.avail_out = static_cast<uInt>(output.size());
        deflate(&z, flush);
        total += output.size() - z.avail_out;
      } while (z.avail_out == 0 || (flush == Z_FINISH && z.avail_in > 0));
    }
    deflateEnd(&z);
    benchmark::DoNotOptimize(total);
  }
  state.counters["bytes"] = static_cast<double>(total);
  state.counters["px"] = benchmark::Counter(static_cast<double>(Width) * Height, benchmark::Counter::kIsIterationInvariantRate);
}

// The reference for JPEG: libjpeg-turbo with its defaults at the same quality, B G R rows, into one
// buffer allocated once (a full buffer starts over), so that only the compression is measured.
struct TBufferDestination {
  jpeg_destination_mgr Manager{};
  std::vector<JOCTET> Buffer = std::vector<JOCTET>(1 << 22);
  size_t Written = 0;

  TBufferDestination() {
    Manager.init_destination = [](j_compress_ptr c) {
      auto* self = reinterpret_cast<TBufferDestination*>(c->dest);
      self->Written = 0;
      self->Manager.next_output_byte = self->Buffer.data();
      self->Manager.free_in_buffer = self->Buffer.size();
    };
    Manager.empty_output_buffer = [](j_compress_ptr c) -> boolean {
      auto* self = reinterpret_cast<TBufferDestination*>(c->dest);
      self->Written += self->Buffer.size();
      self->Manager.next_output_byte = self->Buffer.data();
      self->Manager.free_in_buffer = self->Buffer.size();
      return TRUE;
    };
    Manager.term_destination = [](j_compress_ptr c) {
      auto* self = reinterpret_cast<TBufferDestination*>(c->dest);
      self->Written += self->Buffer.size() - self->Manager.free_in_buffer;
    };
  }
};

void BM_ReferenceLibjpegTurbo(benchmark::State& state) {
  Picture();
  TPictureProvider provider;
  std::vector<uint8_t> row(static_cast<size_t>(Width) * 3);
  TBufferDestination destination;
  for (auto _ : state) {
    jpeg_compress_struct c{};
    jpeg_error_mgr error{};
    c.err = jpeg_std_error(&error);
    jpeg_create_compress(&c);
    c.dest = &destination.Manager;
    c.image_width = Width;
    c.image_height = Height;
    c.input_components = 3;
    c.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, Quality, TRUE);
    jpeg_start_compress(&c, TRUE);
    for (int32_t y = 0; y < Height; ++y) {
      provider.GetLine(y, row.data(), false);
      JSAMPROW rows[1] = {row.data()};
      jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
  }
  state.counters["bytes"] = static_cast<double>(destination.Written);
  state.counters["px"] = benchmark::Counter(static_cast<double>(Width) * Height, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_ExportPNG)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReferenceZlibDeflate)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExportJPEG)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReferenceLibjpegTurbo)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExportBitmap)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExportTarga)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExportTIFF)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExportPhotoshop)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExportAVI12Frames)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

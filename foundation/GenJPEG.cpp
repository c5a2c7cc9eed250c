#include "foundation/GenJPEG.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

namespace zv {

// libjpeg reports errors by calling error_exit, which must not return. We jump back to the
// method that called into the library and raise there, so that no C++ exception unwinds through
// the library's C frames. Each such method sets the jump point first and keeps no local objects
// with destructors between it and the library calls.
struct TJPEGLibrary {
  jpeg_error_mgr Errors{};
  std::jmp_buf Jump{};
  jpeg_decompress_struct Decompress{};
  jpeg_compress_struct Compress{};
  bool HaveDecompress = false;
  bool HaveCompress = false;
  jpeg_source_mgr Source{};
  jpeg_destination_mgr Destination{};
  TStream* Stream = nullptr;
  JOCTET* OutputBuffer = nullptr;
  JOCTET InputBuffer[4096]{};

  TJPEGLibrary() {
    jpeg_std_error(&Errors);
    Errors.error_exit = &ErrorExit;
    // Warnings and trace messages are dropped; the default reset clears the warning count.
    Errors.emit_message = [](j_common_ptr, int) {};
    Errors.output_message = [](j_common_ptr) {};
  }
  ~TJPEGLibrary() {
    if (HaveDecompress) jpeg_destroy_decompress(&Decompress);
    if (HaveCompress) jpeg_destroy_compress(&Compress);
  }

  static TJPEGLibrary& Of(j_common_ptr info) { return *static_cast<TJPEGLibrary*>(info->client_data); }
  static void ErrorExit(j_common_ptr info) { std::longjmp(Of(info).Jump, 1); }

  // Stream access from the library's callbacks: any failure counts as no bytes moved.
  int64_t ReadStream(void* buffer, int64_t count) noexcept {
    try {
      return Stream->Read(buffer, count);
    } catch (...) {
      return 0;
    }
  }
  bool WriteStream(const void* buffer, int64_t count) noexcept {
    try {
      return Stream->Write(buffer, count) == count;
    } catch (...) {
      return false;
    }
  }
  bool SkipStream(int64_t count) noexcept {
    try {
      Stream->Seek(count, TSeekOrigin::soCurrent);
      return true;
    } catch (...) {
      return false;
    }
  }
};

namespace {

constexpr int64_t MaxRowBytes = int64_t{1} << 30;
// Progressive images keep all coefficients in memory; a hostile header must not claim gigabytes.
constexpr long MaxLibraryMemory = 512L << 20;

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

boolean FillInputBuffer(j_decompress_ptr info) {
  TJPEGLibrary& library = TJPEGLibrary::Of(reinterpret_cast<j_common_ptr>(info));
  const int64_t got = library.ReadStream(library.InputBuffer, sizeof(library.InputBuffer));
  // A file that ends before the image does is broken, not an image with grey rows.
  if (got <= 0) ERREXIT(info, JERR_INPUT_EOF);
  library.Source.next_input_byte = library.InputBuffer;
  library.Source.bytes_in_buffer = static_cast<size_t>(got);
  return TRUE;
}

void SkipInputData(j_decompress_ptr info, long count) {
  if (count <= 0) return;
  TJPEGLibrary& library = TJPEGLibrary::Of(reinterpret_cast<j_common_ptr>(info));
  if (static_cast<size_t>(count) <= library.Source.bytes_in_buffer) {
    library.Source.next_input_byte += count;
    library.Source.bytes_in_buffer -= static_cast<size_t>(count);
    return;
  }
  const int64_t beyond = count - static_cast<int64_t>(library.Source.bytes_in_buffer);
  library.Source.bytes_in_buffer = 0;
  if (!library.SkipStream(beyond)) ERREXIT(info, JERR_INPUT_EOF);
}

constexpr size_t OutputBlock = 4096;

void InitDestination(j_compress_ptr info) {
  TJPEGLibrary& library = TJPEGLibrary::Of(reinterpret_cast<j_common_ptr>(info));
  library.OutputBuffer = static_cast<JOCTET*>(
      info->mem->alloc_small(reinterpret_cast<j_common_ptr>(info), JPOOL_IMAGE, OutputBlock));
  library.Destination.next_output_byte = library.OutputBuffer;
  library.Destination.free_in_buffer = OutputBlock;
}

boolean EmptyOutputBuffer(j_compress_ptr info) {
  TJPEGLibrary& library = TJPEGLibrary::Of(reinterpret_cast<j_common_ptr>(info));
  if (!library.WriteStream(library.OutputBuffer, OutputBlock)) ERREXIT(info, JERR_FILE_WRITE);
  library.Destination.next_output_byte = library.OutputBuffer;
  library.Destination.free_in_buffer = OutputBlock;
  return TRUE;
}

void TermDestination(j_compress_ptr info) {
  TJPEGLibrary& library = TJPEGLibrary::Of(reinterpret_cast<j_common_ptr>(info));
  const auto used = static_cast<int64_t>(OutputBlock - library.Destination.free_in_buffer);
  if (used > 0 && !library.WriteStream(library.OutputBuffer, used)) ERREXIT(info, JERR_FILE_WRITE);
}

}  // namespace

// ---- TJPEGReader

TJPEGReader::TJPEGReader(const std::string& fileName)
    : TGenericImageReader(fileName), FLibrary(std::make_unique<TJPEGLibrary>()) {
  TJPEGLibrary& library = *FLibrary;
  library.Stream = FStream.get();
  if (setjmp(library.Jump)) throw EJPEGError();
  jpeg_decompress_struct& d = library.Decompress;
  d.err = &library.Errors;
  d.client_data = &library;
  jpeg_create_decompress(&d);
  library.HaveDecompress = true;
  d.mem->max_memory_to_use = MaxLibraryMemory;
  library.Source.init_source = &InitSource;
  library.Source.fill_input_buffer = &FillInputBuffer;
  library.Source.skip_input_data = &SkipInputData;
  library.Source.resync_to_restart = &jpeg_resync_to_restart;
  library.Source.term_source = &TermSource;
  d.src = &library.Source;
  jpeg_read_header(&d, TRUE);
  if (d.image_width < 1 || d.image_height < 1 || d.image_width > 0x7FFFFFFFu || d.image_height > 0x7FFFFFFFu ||
      int64_t{d.image_width} * 4 + 4 > MaxRowBytes)
    return;
  // Samples come out blue, green, red: the byte order of a packed colour.
  d.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&d);
  FWidth = static_cast<int32_t>(d.output_width);
  FHeight = static_cast<int32_t>(d.output_height);
  FRowsToRead = FHeight;
  FRow.resize(static_cast<size_t>(FWidth) * 3);
  FValid = true;
}

TJPEGReader::~TJPEGReader() {
  TJPEGLibrary& library = *FLibrary;
  if (FValid && FRowsToRead == 0) {
    // Errors at the end of a fully read image no longer matter.
    if (setjmp(library.Jump) == 0) jpeg_finish_decompress(&library.Decompress);
  }
}

void TJPEGReader::ReadLine(TPackedColor* row) {
  TJPEGLibrary& library = *FLibrary;
  if (!FValid) throw Exception("Error reading from JPEG file");
  if (setjmp(library.Jump)) throw EJPEGError();
  JSAMPROW rows[1] = {FRow.data()};
  if (jpeg_read_scanlines(&library.Decompress, rows, 1) != 1) throw Exception("Error reading from JPEG file");
  --FRowsToRead;
  const uint8_t* sample = FRow.data();
  for (int32_t x = 0; x < FWidth; ++x, sample += 3)
    row[x] = 0xFF000000u | uint32_t{sample[2]} << 16 | uint32_t{sample[1]} << 8 | sample[0];
}

// ---- TJPEGWriter

TJPEGWriter::TJPEGWriter(TStream& stream) : FLibrary(std::make_unique<TJPEGLibrary>()), FStream(stream) {
  FLibrary->Stream = &FStream;
}

TJPEGWriter::~TJPEGWriter() = default;

void TJPEGWriter::StartCompress() {
  TJPEGLibrary& library = *FLibrary;
  if (setjmp(library.Jump)) throw EJPEGError();
  jpeg_compress_struct& c = library.Compress;
  c.err = &library.Errors;
  c.client_data = &library;
  jpeg_create_compress(&c);
  library.HaveCompress = true;
  library.Destination.init_destination = &InitDestination;
  library.Destination.empty_output_buffer = &EmptyOutputBuffer;
  library.Destination.term_destination = &TermDestination;
  c.dest = &library.Destination;
  c.image_width = static_cast<JDIMENSION>(FWidth > 0 ? FWidth : 0);
  c.image_height = static_cast<JDIMENSION>(FHeight > 0 ? FHeight : 0);
  c.input_components = 3;
  c.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, FQuality < 0 ? 0 : (FQuality > 100 ? 100 : FQuality), TRUE);
  jpeg_start_compress(&c, TRUE);
  FStarted = true;
}

void TJPEGWriter::WriteRow(const uint8_t* row) {
  if (!FStarted) StartCompress();
  TJPEGLibrary& library = *FLibrary;
  if (setjmp(library.Jump)) throw EJPEGError();
  JSAMPROW rows[1] = {const_cast<JSAMPLE*>(row)};
  jpeg_write_scanlines(&library.Compress, rows, 1);
  if (++FRowsWritten == FHeight) jpeg_finish_compress(&library.Compress);
}

}  // namespace zv

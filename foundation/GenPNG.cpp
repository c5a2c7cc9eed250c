/*
 * Turns PNG files into rows of packed colours, and rows of samples into PNG files. The reader's
 * constructor walks the chunks up to the first IDAT and prepares the gamma table and the inflater;
 * ReadLine then inflates one row, undoes its filter and packs its colours. Rows come strictly from
 * the top, because a row may be predicted from the one before it. The writer's constructor puts
 * out everything ahead of the image data, WriteRow compresses rows into IDAT chunks, and Finish
 * flushes the compressor and ends the file. A data chunk gets its length only after its data, by
 * seeking back.
 */
#include "foundation/GenPNG.h"

#include "platform/DisplayText.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "foundation/GenProgram.h"
#include "foundation/GenUtils.h"


namespace zv {
namespace {

const uint8_t Signature[8] = {137, 'P', 'N', 'G', 13, 10, 26, 10};
constexpr int64_t MaxDimension = 0x7FFFFFFF;
// A row of a hostile header must not make us allocate without bound.
constexpr int64_t MaxRowBytes = int64_t{1} << 30;
constexpr size_t InputBlock = 4096;
// Row memory grows with the data that inflates, by doubling from this size, never ahead of it.
constexpr int64_t FirstRowBlock = 65536;
constexpr uint8_t LastFilter = 4;
constexpr size_t OutputBlock = 65536;

std::atomic<int64_t> ChunkLimit{int64_t{1} << 30};

[[noreturn]] void InvalidPng() { throw Exception("Invalid PNG file"); }

uint32_t GetBig32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

void PutBig32(std::string& target, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) target += static_cast<char>(value >> shift);
}

void PutBig32(uint8_t* target, uint32_t value) {
  for (int i = 0; i < 4; ++i) target[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

uint32_t Crc(uint32_t crc, const void* data, size_t size) { return UpdateCrc32(crc, data, size); }

// Rounds into a chunk's unsigned 31-bit field; settings outside it (a gamma of 0) cannot be stored.
uint32_t RoundField(double value) {
  // The negated test also sends NaN to 0. A gamma of 0 makes 100000 / 0 infinite, which the next
  // line caps.
  if (!(value >= 0)) return 0;
  if (value > 2147483647.0) return 2147483647u;
  return static_cast<uint32_t>(std::lround(value));
}

// Picks the neighbour nearest to a + b - c, with ties going to a, then b. For a = 10, b = 20, c =
// 12 the estimate is 18, the distances are 8, 2 and 6, and b wins.
uint8_t PaethPredictor(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a);
  const int pb = std::abs(p - b);
  const int pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
  if (pb <= pc) return static_cast<uint8_t>(b);
  return static_cast<uint8_t>(c);
}

}  // namespace

std::string PngTextFromDisplayText(const std::string& text) {
  const std::u32string chars = DecodeDisplayText(text);
  std::string result;
  for (size_t i = 0; i < chars.size(); ++i) {
    const uint32_t c = chars[i];
    if (c == '\r') {
      result += '\n';
      if (i + 1 < chars.size() && chars[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      result += '\n';
    } else if (c < 0x20 || (c >= 0x7F && c < 0xA0) || c > 0xFF) {
      // Latin-1 text chunks hold printable characters and line feeds only.
      result += '?';
    } else {
      result += static_cast<char>(c);
    }
  }
  return result;
}

// ---- TPNGChunkStream

void TPNGChunkStream::SetChunk(int64_t length) {
  // Makes FBase + FPosition the place in the file, so it needs the old FEnd. With a first chunk of
  // 50 bytes at 100, the next chunk's data lies at 162, past a CRC and a header; FBase becomes
  // 112, and logical position 50 maps to 162.
  FBase = FFile.GetPosition() - FEnd;
  FEnd += length;
}

int64_t TPNGChunkStream::Read(void* buffer, int64_t count) {
  // A read stops at the end of the current chunk and then returns 0, which tells ReadImageData to
  // look for the next one.
  const int64_t available = std::min(count, FEnd - FPosition);
  if (available <= 0) return 0;
  FFile.SetPosition(FBase + FPosition);
  const int64_t got = FFile.Read(buffer, available);
  if (got > 0) FPosition += got;
  return got;
}

int64_t TPNGChunkStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t target = offset;
  if (origin == TSeekOrigin::soCurrent) target += FPosition;
  if (origin == TSeekOrigin::soEnd) target += FEnd;
  FPosition = target;
  FFile.SetPosition(FBase + FPosition);
  return FPosition;
}

// ---- TPNGReader

TPNGReader::TPNGReader(const std::string& fileName) : TGenericImageReader(fileName) {
  try {
    FValid = ReadHeader();
  } catch (const EStreamError&) {
    // A file that ends inside its header is not an image we can read.
    FValid = false;
  }
}

TPNGReader::~TPNGReader() {
  // FInflate is kept only after inflateInit succeeded; zlib's own memory is not freed by deleting
  // the struct.
  if (FInflate) inflateEnd(FInflate.get());
}

bool TPNGReader::ReadChunkHeader() {
  FStream->SetPosition(FNextChunk);
  uint8_t header[8];
  if (FStream->Read(header, 8) != 8) return false;
  FChunkLength = GetBig32(header);
  std::memcpy(FChunkType, header + 4, 4);
  // The sum is 64-bit because a length can fill 32 bits, and the 4 steps over the CRC. An IHDR
  // chunk at 8 has its data at 16, so the next chunk starts at 16 + 13 + 4 = 33.
  FNextChunk = FStream->GetPosition() + int64_t{FChunkLength} + 4;
  return true;
}

bool TPNGReader::ReadHeader() {
  uint8_t signature[8];
  if (FStream->Read(signature, 8) != 8 || std::memcmp(signature, Signature, 8) != 0) return false;
  FNextChunk = 8;
  bool haveHeader = false;
  while (ReadChunkHeader()) {
    if (std::memcmp(FChunkType, "IHDR", 4) == 0) {
      uint8_t data[17];
      FStream->ReadBuffer(data, sizeof(data));
      // Bit depth 8, colour type 2 or 6, and compression, filter and interlace method 0.
      if (data[8] != 8 || (data[9] != 2 && data[9] != 6) || data[10] != 0 || data[11] != 0 || data[12] != 0)
        return false;
      const int64_t width = GetBig32(data);
      const int64_t height = GetBig32(data + 4);
      FBytesPerPixel = data[9] == 6 ? 4 : 3;
      // Counted at four bytes a pixel for RGB too, the widest accepted row has 268435455 pixels;
      // row sizes then also fit zlib's 32-bit counters.
      if (width < 1 || width > MaxDimension || height < 1 || height > MaxDimension ||
          width * 4 + 4 > MaxRowBytes)
        return false;
      FWidth = static_cast<int32_t>(width);
      FHeight = static_cast<int32_t>(height);
      haveHeader = true;
    } else if (std::memcmp(FChunkType, "gAMA", 4) == 0) {
      uint8_t data[4];
      FStream->ReadBuffer(data, sizeof(data));
      const uint32_t gamma = GetBig32(data);
      // A gamma of 0 has no meaning; the image is then read as it is stored.
      if (gamma != 0) FGammaExponent = 1.0 / (gamma / 100000.0 * 2.2);
    } else if (std::memcmp(FChunkType, "IDAT", 4) == 0) {
      if (!haveHeader) return false;
      // The table is built here because a gAMA chunk that counts has been read by now. For a
      // stored gamma of 100000 the exponent is about 0.4545, and a sample of 64 becomes 136.
      for (int i = 0; i < 256; ++i)
        FGammaTable[i] = static_cast<uint8_t>(std::lround(std::pow(i / 255.0, FGammaExponent) * 255.0));
      FChunkStream = std::make_unique<TPNGChunkStream>(*FStream);
      FChunkStream->SetChunk(FChunkLength);
      FInflate = std::make_unique<z_stream>();
      // Null allocator fields make zlib use its own, and avail_in of 0 makes the first
      // ReadImageData call fetch input.
      std::memset(FInflate.get(), 0, sizeof(z_stream));
      if (inflateInit(FInflate.get()) != Z_OK) {
        FInflate.reset();
        return false;
      }
      FInput.resize(InputBlock);
      return true;
    } else if (std::memcmp(FChunkType, "IEND", 4) == 0) {
      return false;
    }
  }
  return false;
}

// Fills the buffer completely or throws. Input left over in FInput stays with the z_stream for the
// next call, so rows need not end where input blocks do.
void TPNGReader::ReadImageData(uint8_t* buffer, int64_t count) {
  z_stream& z = *FInflate;
  z.next_out = buffer;
  z.avail_out = static_cast<uInt>(count);
  while (z.avail_out > 0) {
    if (z.avail_in == 0) {
      const int64_t got = FChunkStream->Read(FInput.data(), static_cast<int64_t>(FInput.size()));
      if (got <= 0) {
        // The current chunk is used up: the data must go on in the next chunk, an IDAT.
        if (!ReadChunkHeader() || std::memcmp(FChunkType, "IDAT", 4) != 0) InvalidPng();
        FChunkStream->SetChunk(FChunkLength);
        continue;
      }
      z.next_in = FInput.data();
      z.avail_in = static_cast<uInt>(got);
    }
    const int result = inflate(&z, Z_NO_FLUSH);
    if (result == Z_STREAM_END && z.avail_out > 0) InvalidPng();
    // Z_BUF_ERROR only says that no progress was possible without more input, which the next pass
    // supplies.
    if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) InvalidPng();
  }
}

// Works in place from left to right, since left neighbours must already be restored. Sums wrap at
// 256 by the casts. With filter 1 and three bytes a pixel, 10 20 30 5 5 5 becomes 10 20 30 15 25
// 35.
void TPNGReader::Unfilter(uint8_t filter, uint8_t* row, int64_t size) {
  // The previous row of the first row reads as zeros.
  if (FPreviousRow.empty()) FPreviousRow.assign(static_cast<size_t>(size), 0);
  const uint8_t* previous = FPreviousRow.data();
  const int64_t bpp = FBytesPerPixel;
  switch (filter) {
    case 1:
      for (int64_t i = bpp; i < size; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - bpp]);
      break;
    case 2:
      for (int64_t i = 0; i < size; ++i) row[i] = static_cast<uint8_t>(row[i] + previous[i]);
      break;
    case 3:
      for (int64_t i = 0; i < size; ++i) {
        const int left = i >= bpp ? row[i - bpp] : 0;
        row[i] = static_cast<uint8_t>(row[i] + (left + previous[i]) / 2);
      }
      break;
    case 4:
      for (int64_t i = 0; i < size; ++i) {
        const int left = i >= bpp ? row[i - bpp] : 0;
        const int upLeft = i >= bpp ? previous[i - bpp] : 0;
        row[i] = static_cast<uint8_t>(row[i] + PaethPredictor(left, previous[i], upLeft));
      }
      break;
    default:
      break;
  }
}

void TPNGReader::ReadLine(TPackedColor* row) {
  if (!FValid) InvalidPng();
  const int64_t size = int64_t{FWidth} * FBytesPerPixel;
  // A header alone claims sizes, it proves nothing: the row buffer grows as the first row's data
  // inflates, by doubling, and later rows reuse it.
  for (int64_t done = 0; done < size + 1;) {
    const int64_t next = std::min(size + 1, std::max(2 * done, FirstRowBlock));
    if (static_cast<int64_t>(FRow.size()) < next) FRow.resize(static_cast<size_t>(next));
    ReadImageData(FRow.data() + done, next - done);
    done = next;
  }
  if (FRow[0] > LastFilter) InvalidPng();
  uint8_t* samples = FRow.data() + 1;
  if (FRow[0] != 0) Unfilter(FRow[0], samples, size);
  // Kept before the gamma table is applied, because filters predict from stored samples.
  FPreviousRow.assign(samples, samples + size);
  for (int32_t x = 0; x < FWidth; ++x) {
    const uint8_t* pixel = samples + static_cast<int64_t>(x) * FBytesPerPixel;
    const uint32_t alpha = FBytesPerPixel == 4 ? pixel[3] : 255;
    row[x] = alpha << 24 | uint32_t{FGammaTable[pixel[0]]} << 16 | uint32_t{FGammaTable[pixel[1]]} << 8 |
             FGammaTable[pixel[2]];
  }
}

// ---- TPNGWriter

void TPNGWriter::SetChunkLimitForTesting(int64_t limit) { ChunkLimit = limit; }

TPNGWriter::TPNGWriter(TStream& stream, const TPNGWriteSettings& settings) : FStream(stream), FSettings(settings) {
  FRow.resize(static_cast<size_t>(std::max(FSettings.Width, 0)) * 4 + 16);
  FOutput.resize(OutputBlock);
  WriteHeader();
}

TPNGWriter::~TPNGWriter() {
  try {
    Finish();
  } catch (...) {
    // A destructor cannot report; the caller who needs to know calls Finish.
  }
  if (FDeflate) deflateEnd(FDeflate.get());
}

void TPNGWriter::WriteChunk(const char* type, const std::string& data) {
  std::string chunk;
  PutBig32(chunk, static_cast<uint32_t>(data.size()));
  chunk.append(type, 4);
  chunk += data;
  // The CRC covers the type and the data but not the length, hence the 4.
  PutBig32(chunk, Crc(0, chunk.data() + 4, chunk.size() - 4));
  FStream.WriteString(chunk);
}

void TPNGWriter::WriteHeader() {
  FStream.WriteBuffer(Signature, sizeof(Signature));

  std::string header;
  PutBig32(header, static_cast<uint32_t>(FSettings.Width));
  PutBig32(header, static_cast<uint32_t>(FSettings.Height));
  header += static_cast<char>(8);
  header += static_cast<char>(FSettings.Alpha ? 6 : 2);
  header.append(3, '\0');
  WriteChunk("IHDR", header);

  std::string gamma;
  // The chunk holds 100000 / gamma: 2.2 is stored as 45455.
  PutBig32(gamma, RoundField(100000.0 / FSettings.Gamma));
  WriteChunk("gAMA", gamma);

  std::string physical;
  const uint32_t perMetre = RoundField(FSettings.Resolution * 39.3701);
  PutBig32(physical, perMetre);
  PutBig32(physical, perMetre);
  physical += static_cast<char>(1);
  WriteChunk("pHYs", physical);

  const std::pair<const char*, std::string> texts[] = {
      {"Title", FSettings.Title},
      {"Author", FSettings.Author},
      {"Creation Time", FormatDateLong(FSettings.CreationTime)},
      {"Software", ProgramInformation().GetTitle()},
      {"Comment", FSettings.Comment},
  };
  // The char '\0' adds the zero byte between key and text; an empty setting still gets its chunk.
  for (const auto& [key, text] : texts) WriteChunk("tEXt", std::string(key) + '\0' + PngTextFromDisplayText(text));

  // Done last, since the destructor does not run when the constructor throws: a failed write above
  // leaves no zlib memory behind.
  FDeflate = std::make_unique<z_stream>();
  std::memset(FDeflate.get(), 0, sizeof(z_stream));
  if (deflateInit(FDeflate.get(), Z_BEST_COMPRESSION) != Z_OK) {
    FDeflate.reset();
    throw EOutOfMemory();
  }
}

void TPNGWriter::OpenDataChunk() {
  FChunkStart = FStream.GetPosition();
  uint8_t header[8] = {0, 0, 0, 0, 'I', 'D', 'A', 'T'};
  FStream.WriteBuffer(header, sizeof(header));
  FCrc = Crc(0, "IDAT", 4);
  FChunkSize = 0;
  FChunkOpen = true;
}

// Writes the chunk's CRC, then goes back to fill in its length, now that it is known.
void TPNGWriter::CloseDataChunk() {
  uint8_t crc[4];
  PutBig32(crc, FCrc);
  FStream.WriteBuffer(crc, sizeof(crc));
  const int64_t end = FStream.GetPosition();
  uint8_t length[4];
  PutBig32(length, static_cast<uint32_t>(FChunkSize));
  FStream.SetPosition(FChunkStart);
  FStream.WriteBuffer(length, sizeof(length));
  FStream.SetPosition(end);
  FChunkOpen = false;
}

// Splits at the limit: with a limit of 10, 25 bytes give two closed chunks and one left open
// holding 5. A full chunk is closed at once and the next opened only when more data comes, so no
// empty chunk arises.
void TPNGWriter::EmitImageData(const uint8_t* data, int64_t count) {
  const int64_t limit = std::max<int64_t>(ChunkLimit.load(), 1);
  while (count > 0) {
    if (!FChunkOpen) OpenDataChunk();
    const int64_t take = std::min(count, limit - FChunkSize);
    FStream.WriteBuffer(data, take);
    FCrc = Crc(FCrc, data, static_cast<size_t>(take));
    FChunkSize += take;
    data += take;
    count -= take;
    if (FChunkSize == limit) CloseDataChunk();
  }
}

void TPNGWriter::Deflate(int flush) {
  z_stream& z = *FDeflate;
  for (;;) {
    z.next_out = FOutput.data();
    z.avail_out = static_cast<uInt>(FOutput.size());
    const int result = deflate(&z, flush);
    if (result == Z_STREAM_ERROR) throw Exception("PNG compression failed");
    EmitImageData(FOutput.data(), static_cast<int64_t>(FOutput.size() - z.avail_out));
    // Without Z_FINISH, a completely filled output buffer may mean that zlib holds more, so only
    // spare room ends the loop; with it, the loop runs until zlib reports the end of the stream.
    if (flush == Z_FINISH ? result == Z_STREAM_END : (z.avail_in == 0 && z.avail_out > 0)) return;
  }
}

void TPNGWriter::WriteRow(const uint8_t* row) {
  if (FFinished) throw Exception("PNG image already finished");
  const size_t size = static_cast<size_t>(FSettings.Width) * (FSettings.Alpha ? 4 : 3);
  FRow[0] = 0;  // filter type None
  std::memcpy(FRow.data() + 1, row, size);
  FDeflate->next_in = FRow.data();
  FDeflate->avail_in = static_cast<uInt>(size + 1);
  // Deflate returns only when the whole row is consumed, so FRow can be used again for the next.
  Deflate(Z_NO_FLUSH);
}

void TPNGWriter::Finish() {
  if (FFinished) return;
  // Set before the work, so that after a failure the destructor does not try a second time.
  FFinished = true;
  FDeflate->next_in = nullptr;
  FDeflate->avail_in = 0;
  Deflate(Z_FINISH);
  if (FChunkOpen) CloseDataChunk();
  WriteChunk("IEND", std::string());
}

}  // namespace zv

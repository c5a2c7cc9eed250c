#pragma once
// zlib streams (RFC 1950 framing) over the program's streams: fractal files, render data and the
// network protocol write their blocks through a compression stream and read them back through a
// decompression stream. Several zlib streams may follow one another in a file; a decompression
// stream that is finished leaves its source right after the last byte of its own zlib stream.
#include <cstdint>
#include <memory>

#include "platform/Exception.h"
#include "platform/Stream.h"

struct z_stream_s;

namespace zv {

// Damaged or oversized compressed data, or a failure of zlib itself.
class EZlibError : public EStreamError {
public:
  using EStreamError::EStreamError;
};

// Compression levels.
constexpr int zlFastest = 1;
constexpr int zlDefault = -1;
constexpr int zlMaximum = 9;

// Without a cap of its own a decompressor stops at this many bytes: no stored size may make it
// produce more than a caller expects.
constexpr int64_t DefaultInflateCap = int64_t{1} << 32;

class TCompressionStream : public TStream {
public:
  TCompressionStream(TStream& target, int level = zlDefault);
  // Finishes the zlib stream when Finish was not called; errors are lost then, so writers call Finish.
  ~TCompressionStream() override;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  // Only the position can be asked (soCurrent 0): the bytes written so far.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;

  // Writes the rest of the compressed data; later writes raise.
  void Finish();
  // Compressed bytes handed to the target so far.
  int64_t GetCompressedSize() const { return FCompressed; }

private:
  void Pump(int flush);

  TStream& FTarget;
  std::unique_ptr<z_stream_s> FZ;
  int64_t FWritten = 0;
  int64_t FCompressed = 0;
  bool FFinished = false;
};

// Compressed bytes a decompression stream reads from its source at a time, unless told otherwise.
constexpr size_t DefaultInflateBlock = 16384;

class TDecompressionStream : public TStream {
public:
  // Reads from the source's position; produces at most cap bytes (more raise EZlibError). Reads
  // the source in blocks of the given size: a large block suits a long stream (an image), as zlib
  // then keeps fewer bytes of its window between calls.
  explicit TDecompressionStream(TStream& source, int64_t cap = DefaultInflateCap,
                                size_t inputBlock = DefaultInflateBlock);
  ~TDecompressionStream() override;

  // Fewer bytes than asked only at the end of the zlib stream.
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  // Only the position can be asked (soCurrent 0), or skipped forward by reading.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;

  // The zlib stream must end here: data beyond what was read, or a stream cut short, raise
  // EZlibError. The source is left right after the zlib stream's last byte.
  void Finish();
  bool AtEnd() const { return FEnded; }

private:
  void Fill();

  TStream& FSource;
  std::unique_ptr<z_stream_s> FZ;
  std::unique_ptr<uint8_t[]> FInput;
  size_t FInputBlock;
  int64_t FCap;
  int64_t FProduced = 0;
  bool FEnded = false;
  bool FSourceEmpty = false;
};

// A whole block compressed or decompressed in memory (cap as above).
std::string ZlibCompress(const std::string& data, int level = zlDefault);
std::string ZlibDecompress(const std::string& data, int64_t cap = DefaultInflateCap);

}  // namespace zv

/*
 * Compresses and decompresses zlib data as it passes through streams, with two helpers that do the
 * same for whole strings. Written bytes go through deflate and on to the target stream; reads pull
 * blocks from the source stream and inflate them into the caller's buffer. Both directions need
 * Finish at the end: it flushes the compressor's tail, and on the reading side it checks the
 * stream's end and hands unused input back to the source. Failures raise EZlibError, and
 * unsupported stream operations EStreamError.
 */
#include "foundation/GenZlib.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace zv {
namespace {

constexpr size_t BlockSize = 16384;

[[noreturn]] void RaiseCorrupted() { throw EZlibError("Invalid compressed data"); }

}  // namespace

// ---- TCompressionStream

TCompressionStream::TCompressionStream(TStream& target, int level) : FTarget(target), FZ(new z_stream_s()) {
  if (deflateInit(FZ.get(), level) != Z_OK) {
    FZ.reset();
    throw EZlibError("Could not start compression");
  }
}

TCompressionStream::~TCompressionStream() {
  if (!FZ) return;
  try {
    Finish();
  } catch (...) {
    // A destructor must not raise; writers that care call Finish themselves.
  }
  deflateEnd(FZ.get());
}

int64_t TCompressionStream::Read(void*, int64_t) { throw EStreamError("A compression stream cannot be read"); }

// Runs deflate until the pending input is consumed and its output has gone to the target. An
// output block filled to exactly 16384 bytes may hide more, so the loop goes round again; if
// nothing was left, deflate answers Z_BUF_ERROR, which is harmless here. With Z_FINISH it
// continues until Z_STREAM_END.
void TCompressionStream::Pump(int flush) {
  uint8_t out[BlockSize];
  z_stream& z = *FZ;
  int result;
  do {
    z.next_out = out;
    z.avail_out = sizeof(out);
    result = deflate(&z, flush);
    if (result == Z_STREAM_ERROR) throw EZlibError("Compression failed");
    const size_t got = sizeof(out) - z.avail_out;
    if (got > 0) {
      FTarget.WriteBuffer(out, static_cast<int64_t>(got));
      FCompressed += static_cast<int64_t>(got);
    }
  } while (z.avail_in > 0 || z.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
}

int64_t TCompressionStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  if (FFinished) throw EZlibError("The compression stream is finished");
  const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
  int64_t left = count;
  while (left > 0) {
    // zlib counts input in a 32-bit uInt, so a 3 GiB write goes in as three pieces of 1 GiB.
    const uInt piece = static_cast<uInt>(std::min<int64_t>(left, 1 << 30));
    FZ->next_in = const_cast<Bytef*>(bytes);
    FZ->avail_in = piece;
    Pump(Z_NO_FLUSH);
    bytes += piece;
    left -= piece;
  }
  FWritten += count;
  return count;
}

int64_t TCompressionStream::Seek(int64_t offset, TSeekOrigin origin) {
  // Only the position query works; it counts uncompressed bytes, not those sent to the target.
  if (offset == 0 && origin == TSeekOrigin::soCurrent) return FWritten;
  throw EStreamError("A compression stream cannot seek");
}

void TCompressionStream::Finish() {
  if (FFinished) return;
  // Set before pumping, so that the destructor does not try again after a failed finish.
  FFinished = true;
  FZ->next_in = nullptr;
  FZ->avail_in = 0;
  Pump(Z_FINISH);
}

// ---- TDecompressionStream

TDecompressionStream::TDecompressionStream(TStream& source, int64_t cap, size_t inputBlock)
    : FSource(source),
      FZ(new z_stream_s()),
      FInput(new uint8_t[std::max<size_t>(inputBlock, 1)]),
      FInputBlock(std::max<size_t>(inputBlock, 1)),
      FCap(cap) {
  if (inflateInit(FZ.get()) != Z_OK) {
    FZ.reset();
    throw EZlibError("Could not start decompression");
  }
}

TDecompressionStream::~TDecompressionStream() {
  if (FZ) inflateEnd(FZ.get());
}

// Called only once the previous block is used up, because it overwrites that block.
void TDecompressionStream::Fill() {
  const int64_t got = FSource.Read(FInput.get(), static_cast<int64_t>(FInputBlock));
  if (got <= 0) {
    FSourceEmpty = true;
    return;
  }
  FZ->next_in = FInput.get();
  FZ->avail_in = static_cast<uInt>(got);
}

int64_t TDecompressionStream::Read(void* buffer, int64_t count) {
  if (count <= 0 || FEnded) return 0;
  z_stream& z = *FZ;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  int64_t done = 0;
  while (done < count && !FEnded) {
    if (z.avail_in == 0 && !FSourceEmpty) Fill();
    // Never more room than the cap allows plus one byte: one byte too many is enough to refuse.
    const int64_t room = std::min<int64_t>({count - done, FCap - FProduced + 1, int64_t{1} << 30});
    z.next_out = out + done;
    z.avail_out = static_cast<uInt>(room);
    const int result = inflate(&z, Z_NO_FLUSH);
    if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) RaiseCorrupted();
    const int64_t got = room - z.avail_out;
    done += got;
    FProduced += got;
    if (FProduced > FCap) throw EZlibError("Compressed data too large");
    if (result == Z_STREAM_END) FEnded = true;
    // No progress: the data ends before its zlib stream does.
    else if (result == Z_BUF_ERROR && got == 0 && (z.avail_in > 0 || FSourceEmpty)) RaiseCorrupted();
  }
  return done;
}

int64_t TDecompressionStream::Write(const void*, int64_t) {
  throw EStreamError("A decompression stream cannot be written");
}

// Skips forward by decompressing and discarding: 40000 bytes take reads of 16384, 16384 and 7232.
// At the stream's end it stops early and returns the position reached.
int64_t TDecompressionStream::Seek(int64_t offset, TSeekOrigin origin) {
  if (origin == TSeekOrigin::soCurrent && offset >= 0) {
    uint8_t skip[BlockSize];
    while (offset > 0) {
      const int64_t got = Read(skip, std::min<int64_t>(offset, sizeof(skip)));
      if (got == 0) break;
      offset -= got;
    }
    return FProduced;
  }
  throw EStreamError("A decompression stream cannot seek backwards");
}

void TDecompressionStream::Finish() {
  if (!FEnded) {
    uint8_t extra;
    // Asking for one more byte also makes inflate process the closing checksum when the reader
    // stopped right after the last data byte.
    if (Read(&extra, 1) != 0) RaiseCorrupted();  // more data than the reader expected
  }
  // The input block may hold bytes past the zlib stream: they belong to whatever follows it.
  if (FZ->avail_in > 0) FSource.Seek(-static_cast<int64_t>(FZ->avail_in), TSeekOrigin::soCurrent);
  FZ->avail_in = 0;
}

// ---- blocks

std::string ZlibCompress(const std::string& data, int level) {
  TMemoryStream out;
  TCompressionStream stream(out, level);
  stream.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
  // Must come before ToString, or the result would lack the end of the stream.
  stream.Finish();
  return out.ToString();
}

std::string ZlibDecompress(const std::string& data, int64_t cap) {
  TMemoryStream in;
  in.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
  in.SetPosition(0);
  TDecompressionStream stream(in, cap);
  std::string result;
  char block[BlockSize];
  for (int64_t got; (got = stream.Read(block, sizeof(block))) > 0;) result.append(block, static_cast<size_t>(got));
  stream.Finish();
  // Finish has moved the position back to just after the zlib stream, so any difference from the
  // size means extra bytes.
  if (in.GetPosition() != in.GetSize()) RaiseCorrupted();  // trailing bytes after the zlib stream
  return result;
}

}  // namespace zv

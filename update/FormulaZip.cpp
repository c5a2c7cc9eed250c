#include "update/FormulaZip.h"

#include <zlib.h>

#include <algorithm>
#include <memory>

namespace zv {
namespace {

constexpr int ZipLocalHeaderSize = 30;
constexpr size_t ZipChunkSize = 64 * 1024;

uint32_t Get16(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8; }
uint32_t Get32(const uint8_t* p) { return Get16(p) | Get16(p + 2) << 16; }

[[noreturn]] void RaiseDecompressError() { throw EZipError("Error while decompressing ZIP file"); }
[[noreturn]] void RaiseSizeError() { throw EZipError("Invalid file size in ZIP file"); }

// Reads up to count bytes, fewer only at the end of the stream.
int64_t ReadUpTo(TStream& stream, void* buffer, int64_t count) {
  int64_t done = 0;
  while (done < count) {
    const int64_t n = stream.Read(static_cast<uint8_t*>(buffer) + done, count - done);
    if (n <= 0) break;
    done += n;
  }
  return done;
}

// Inflates raw deflate data (no zlib header) of a known compressed size.
class TRawInflater {
public:
  TRawInflater() {
    if (inflateInit2(&FZ, -MAX_WBITS) != Z_OK) RaiseDecompressError();
  }
  ~TRawInflater() { inflateEnd(&FZ); }
  TRawInflater(const TRawInflater&) = delete;
  TRawInflater& operator=(const TRawInflater&) = delete;
  z_stream* operator->() { return &FZ; }
  z_stream* Get() { return &FZ; }

private:
  z_stream FZ{};
};

// An end record somewhere in the file's last 64 KiB + 22 bytes (its comment is at most 65535 bytes),
// after the position.
bool HasEndRecord(TStream& archive, int64_t from) {
  const int64_t size = archive.GetSize();
  const int64_t start = std::max(from, size - int64_t{65535 + 22});
  if (size - start < 22) return false;
  std::string tail(static_cast<size_t>(size - start), '\0');
  archive.SetPosition(start);
  if (ReadUpTo(archive, tail.data(), static_cast<int64_t>(tail.size())) < static_cast<int64_t>(tail.size())) return false;
  for (size_t at = tail.size() - 22 + 1; at-- > 0;) {
    const auto* p = reinterpret_cast<const uint8_t*>(tail.data() + at);
    // The comment's length must reach exactly to the end of the file.
    if (Get32(p) == ZipEndRecordSignature && at + 22 + Get16(p + 20) == tail.size()) return true;
  }
  return false;
}

}  // namespace

bool IsSafeZipEntryName(const std::string& name) {
  if (name.empty() || name.front() == '/' || name.front() == '\\') return false;
  // A drive letter makes a Windows path absolute.
  if (name.size() >= 2 && name[1] == ':') return false;
  size_t start = 0;
  for (;;) {
    const size_t end = name.find_first_of("/\\", start);
    const std::string part = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (part == "..") return false;
    for (const char c : part)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    if (end == std::string::npos) return part != ".";
    start = end + 1;
  }
}

TDateTime DosDateTimeToDateTime(uint32_t dosDate) {
  const uint32_t time = dosDate & 0xFFFF, date = dosDate >> 16;
  TDateTime result;
  if (!TryEncodeDate(static_cast<int>((date >> 9) + 1980), static_cast<int>(date >> 5 & 15), static_cast<int>(date & 31),
                     result))
    return 0;
  const uint32_t hours = time >> 11, minutes = time >> 5 & 63, seconds = (time & 31) * 2;
  if (hours > 23 || minutes > 59 || seconds > 59) return result;
  return result + (hours * 3600.0 + minutes * 60.0 + seconds) / 86400.0;
}

// ---- TZipEntry

TZipEntry::TZipEntry(TStream& archive) : FArchive(&archive) {
  uint8_t header[ZipLocalHeaderSize];
  if (ReadUpTo(archive, header, ZipLocalHeaderSize) < ZipLocalHeaderSize) RaiseSizeError();
  const uint32_t flags = Get16(header + 6);
  FMethod = static_cast<uint16_t>(Get16(header + 8));
  // Sizes after the data cannot be checked before the data is used.
  if (flags & 8) throw EZipError("Invalid file size in ZIP file");
  if (FMethod != 0 && FMethod != 8) throw EZipError("Compression type in ZIP file not supported");
  if (flags & 1) throw EZipError("Encryption in ZIP file not supported");
  FDosDate = Get32(header + 10);
  FCrc = Get32(header + 14);
  FCompressedSize = Get32(header + 18);
  FSize = Get32(header + 22);
  if (FSize > ZipMaxEntrySize || (FMethod == 0 && FCompressedSize != FSize)) RaiseSizeError();
  const uint32_t nameLength = Get16(header + 26), extraLength = Get16(header + 28);
  std::string name(nameLength, '\0');
  if (ReadUpTo(archive, name.data(), nameLength) < nameLength) RaiseSizeError();
  if (!IsSafeZipEntryName(name)) throw EZipError("Invalid file name in ZIP file");
  const size_t slash = name.find_last_of("/\\");
  FFileName = slash == std::string::npos ? name : name.substr(slash + 1);
  FFolder = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
  FDataOffset = archive.GetPosition() + extraLength;
  // The data must lie inside the file: a cut-short archive is refused here, before anything is installed.
  const int64_t end = FDataOffset + FCompressedSize;
  if (end > archive.GetSize()) RaiseSizeError();
  archive.SetPosition(end);
}

TDateTime TZipEntry::GetDate() const { return DosDateTimeToDateTime(FDosDate); }

void TZipEntry::Extract(const TZipSink& sink) const {
  FArchive->SetPosition(FDataOffset);
  std::unique_ptr<uint8_t[]> input(new uint8_t[ZipChunkSize]);
  uint32_t crc = 0;
  uint64_t produced = 0;
  uint32_t left = FCompressedSize;
  auto take = [&](size_t want) {
    const size_t n = static_cast<size_t>(ReadUpTo(*FArchive, input.get(), static_cast<int64_t>(want)));
    if (n < want) RaiseDecompressError();
    left -= static_cast<uint32_t>(n);
    return n;
  };
  if (!IsCompressed()) {
    while (left > 0) {
      const size_t n = take(std::min<size_t>(left, ZipChunkSize));
      crc = UpdateCrc32(crc, input.get(), n);
      sink(input.get(), n);
    }
    produced = FSize;
  } else {
    std::unique_ptr<uint8_t[]> output(new uint8_t[ZipChunkSize]);
    TRawInflater z;
    int status = Z_OK;
    while (status != Z_STREAM_END) {
      if (z->avail_in == 0) {
        if (left == 0) RaiseDecompressError();
        z->next_in = input.get();
        z->avail_in = static_cast<uInt>(take(std::min<size_t>(left, ZipChunkSize)));
      }
      z->next_out = output.get();
      z->avail_out = static_cast<uInt>(ZipChunkSize);
      status = inflate(z.Get(), Z_NO_FLUSH);
      if (status != Z_OK && status != Z_STREAM_END) RaiseDecompressError();
      const size_t n = ZipChunkSize - z->avail_out;
      // Never more than the header promised: the header's size is what the checks before this allowed.
      if (produced + n > FSize) RaiseDecompressError();
      produced += n;
      crc = UpdateCrc32(crc, output.get(), n);
      if (n > 0) sink(output.get(), n);
    }
  }
  if (produced != FSize || crc != FCrc) RaiseDecompressError();
}

void TZipEntry::ExtractTo(TStream& stream) const {
  Extract([&](const uint8_t* data, size_t size) { stream.WriteBuffer(data, static_cast<int64_t>(size)); });
}

// ---- TZipReader

TZipReader::TZipReader(TStream& archive) {
  int64_t total = 0;
  for (;;) {
    const int64_t position = archive.GetPosition();
    uint8_t signature[4];
    // An archive always ends its entries with the central directory or the end record; a file that stops
    // before them was cut short.
    if (ReadUpTo(archive, signature, 4) < 4) {
      if (position == 0) throw EZipError("Invalid ZIP file");
      RaiseSizeError();
    }
    const uint32_t value = Get32(signature);
    if (value == ZipCentralHeaderSignature || value == ZipEndRecordSignature) {
      // The end record closes every whole archive; a download cut short in its directory lacks it.
      if (!HasEndRecord(archive, position)) RaiseSizeError();
      break;
    }
    if (value != ZipLocalHeaderSignature) {
      if (position == 0) throw EZipError("Invalid ZIP file");
      RaiseSizeError();
    }
    if (Count() >= ZipMaxEntries) throw EZipError("Too many files in ZIP file");
    archive.SetPosition(position);
    FEntries.emplace_back(archive);
    total += FEntries.back().GetSize();
    if (total > ZipMaxTotalSize) RaiseSizeError();
  }
}

void TZipReader::CheckAll() const {
  for (const TZipEntry& entry : FEntries) entry.Extract([](const uint8_t*, size_t) {});
}

}  // namespace zv

/*
 * Builds a whole archive in a string, without checking that its fields agree, so that tests can
 * make broken ones. BuildZip goes through the files once and fills two strings, local entries in
 * out and their directory records in central; central is appended after the loop, followed by the
 * end record. Put16 and Put32 write the low byte first, as ZIP requires on every host.
 */
#pragma once
// Writes small ZIP archives for the tests: local headers with stored or raw-deflate data, then a central
// directory and the end record, with every field open to damage.
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zv::test {

// Tests fill this by position, so a new or moved field changes the meaning of their initialisers.
struct TZipFile {
  std::string Name;
  std::string Data;
  bool Deflate = true;
  uint32_t DosDate = 0x5A8C6000;  // 12 April 2025, 12:00:00
  uint16_t Flags = 0;
  // Any other value overrides Deflate: 8 deflates, while 12 is written to the header with the data
  // left as it is.
  uint16_t Method = 0xFFFF;  // 0xFFFF: from Deflate
  // Being 64 bits wide, it can hold 0xFFFFFFFF as a size distinct from -1.
  int64_t SizeOverride = -1;  // the uncompressed size written, when not -1
};

inline void Put16(std::string& out, uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8 & 0xFF);
}
inline void Put32(std::string& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

inline std::string RawDeflate(const std::string& data) {
  z_stream z{};
  // Negative window bits give raw deflate data, without the zlib header and trailer that ZIP does
  // not use.
  deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // Room for the worst case lets the single deflate call with Z_FINISH complete; the surplus is
  // cut off by total_out.
  std::string out(deflateBound(&z, data.size()) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

inline std::string BuildZip(const std::vector<TZipFile>& files) {
  std::string out, central;
  for (const TZipFile& file : files) {
    const bool deflate = file.Method == 0xFFFF ? file.Deflate : file.Method == 8;
    const uint16_t method = file.Method == 0xFFFF ? (file.Deflate ? 8 : 0) : file.Method;
    const std::string data = deflate ? RawDeflate(file.Data) : file.Data;
    // The checksum covers the unpacked data, whatever the method.
    const uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(file.Data.data()),
                                                     static_cast<uInt>(file.Data.size())));
    const uint32_t size = file.SizeOverride >= 0 ? static_cast<uint32_t>(file.SizeOverride) : static_cast<uint32_t>(file.Data.size());
    // Taken before the local header is written, as the directory record must point at its first
    // byte.
    const uint32_t offset = static_cast<uint32_t>(out.size());
    Put32(out, 0x04034B50);
    Put16(out, 20);
    Put16(out, file.Flags);
    Put16(out, method);
    Put32(out, file.DosDate);
    Put32(out, crc);
    Put32(out, static_cast<uint32_t>(data.size()));
    Put32(out, size);
    Put16(out, static_cast<uint32_t>(file.Name.size()));
    Put16(out, 0);
    out += file.Name;
    out += data;
    Put32(central, 0x02014B50);
    Put16(central, 20);
    Put16(central, 20);
    Put16(central, file.Flags);
    Put16(central, method);
    Put32(central, file.DosDate);
    Put32(central, crc);
    Put32(central, static_cast<uint32_t>(data.size()));
    Put32(central, size);
    Put16(central, static_cast<uint32_t>(file.Name.size()));
    Put16(central, 0);
    Put16(central, 0);
    Put16(central, 0);
    Put16(central, 0);
    Put32(central, 0);
    Put32(central, offset);
    central += file.Name;
  }
  const uint32_t centralOffset = static_cast<uint32_t>(out.size());
  out += central;
  Put32(out, 0x06054B50);
  Put16(out, 0);
  Put16(out, 0);
  // The count has 16 bits, so more than 65535 files would wrap round.
  Put16(out, static_cast<uint32_t>(files.size()));
  Put16(out, static_cast<uint32_t>(files.size()));
  Put32(out, static_cast<uint32_t>(central.size()));
  Put32(out, centralOffset);
  Put16(out, 0);
  return out;
}

}  // namespace zv::test

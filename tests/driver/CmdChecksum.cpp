// zvdriver checksum FILE: the file's CRC-32 and Adler-32 as "crc32 XXXXXXXX" and "adler32 XXXXXXXX".
#include <cstdio>
#include <vector>

#include "foundation/CommonUtils.h"
#include "foundation/GenUtils.h"
#include "platform/Stream.h"
#include "tests/driver/Driver.h"

namespace zv::driver {
namespace {

int Run(const Arguments& args) {
  if (args.size() != 1) throw UsageError{"one file expected"};
  TFileStream file(args[0], fmOpenRead);
  uint32_t crc = 0, adler = 1;
  std::vector<char> buffer(65536);
  for (int64_t n; (n = file.Read(buffer.data(), static_cast<int64_t>(buffer.size()))) > 0;) {
    crc = UpdateCrc32(crc, buffer.data(), static_cast<size_t>(n));
    adler = UpdateAdler32(adler, buffer.data(), static_cast<size_t>(n));
  }
  std::printf("crc32 %08X\nadler32 %08X\n", crc, adler);
  return 0;
}

Registration reg("checksum", "checksum FILE", &Run);

}  // namespace
}  // namespace zv::driver

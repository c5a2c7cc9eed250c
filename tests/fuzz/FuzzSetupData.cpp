// The setup engine's readers of outside bytes: setup data with its directory and file streams,
// uninstall data, and the marker of a program image. Each reads or raises its error, never more.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "foundation/CommonUtils.h"
#include "installer/SetupInstaller.h"
#include "installer/SetupUninstaller.h"

namespace {

// The checksum is set right when the header's size fits, so the directory reader and the
// inflation see the fuzzed bytes instead of stopping at the checksum.
std::string WithChecksum(std::string bytes) {
  if (bytes.size() < zv::SetupHeaderSize) return bytes;
  uint32_t size;
  std::memcpy(&size, bytes.data() + 8, 4);
  if (size > bytes.size() - zv::SetupHeaderSize) return bytes;
  const uint32_t adler = zv::UpdateAdler32(1, bytes.data() + zv::SetupHeaderSize, size);
  std::memcpy(bytes.data() + 12, &adler, 4);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes = WithChecksum(std::string(reinterpret_cast<const char*>(data), size));
  try {
    zv::TInstaller installer(zv::MemoryDataSource(bytes.data(), static_cast<int64_t>(bytes.size())));
    installer.GetPackage().CheckFiles(0, installer.GetPackage().GetEntries().size());
    (void)installer.ExtractToMemory("Setup.ini");
    (void)installer.ComponentSize("Program");
  } catch (const zv::Exception&) {
  }
  try {
    zv::TMemoryStream stream;
    stream.WriteString(bytes);
    stream.SetPosition(0);
    zv::TUninstallData uninstall;
    uninstall.Read(stream, stream.GetSize());
  } catch (const zv::Exception&) {
  }
  try {
    zv::TMemoryStream stream;
    stream.WriteString(bytes);
    (void)zv::LocateImageMarker(stream);
  } catch (const zv::Exception&) {
  }
  return 0;
}

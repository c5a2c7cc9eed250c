// The formula update's readers of downloaded bytes: the ZIP reader with every entry inflated and checked,
// and the index text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/Stream.h"
#include "update/FormulaDownload.h"
#include "update/FormulaZip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  try {
    zv::TMemoryStream stream;
    stream.WriteString(bytes);
    stream.SetPosition(0);
    zv::TZipReader reader(stream);
    reader.CheckAll();
    for (int i = 0; i < reader.Count(); ++i) (void)reader.Entries(i).GetDate();
  } catch (const zv::Exception&) {
  }
  try {
    const auto lines = zv::ParseFormulaIndex(bytes);
    (void)zv::DownloadAddress(lines, zv::dmSingleFile, "Standard.zfm");
  } catch (const zv::Exception&) {
  }
  return 0;
}

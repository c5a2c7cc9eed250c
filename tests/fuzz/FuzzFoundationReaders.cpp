// The foundation's readers of outside bytes: version records and texts, binary data on streams,
// hexadecimal and colour texts, dates and slash escapes. Each reads or raises its error, never more.
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/CommonClasses.h"
#include "foundation/GenColor.h"
#include "foundation/GenUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  zv::TMemoryStream stream;
  stream.WriteString(text);
  for (int reader = 0; reader < 2; ++reader) {
    stream.SetPosition(0);
    try {
      if (reader == 0) {
        zv::TProgramVersion version;
        version.ReadFromStream(stream);
        (void)version.ToString();
      } else {
        zv::TBinaryData binary;
        binary.LoadFromStream(stream);
      }
    } catch (const zv::Exception&) {
    }
  }
  try {
    zv::TProgramVersion version;
    version.Parse(text);
  } catch (const zv::EProgramVersionError&) {
  }
  try {
    zv::TBinaryData binary;
    binary.LoadFromHexText(text);
  } catch (const zv::EConvertError&) {
  }
  try {
    (void)zv::TextToPackedColor(text);
  } catch (const zv::EConvertError&) {
  }
  try {
    (void)zv::ParseDateLong(text);
  } catch (const zv::EConvertError&) {
  }
  try {
    (void)zv::ParseDateNumeric(text);
  } catch (const zv::EConvertError&) {
  }
  (void)zv::UnescapeSlashText(text);
  (void)zv::MakeCopyName(text);
  (void)zv::StrToFloatDefault(text, 0);
  return 0;
}

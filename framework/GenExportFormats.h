#pragma once
// The export formats by name. Their table (document/FracExport.cpp: names, extensions, capabilities and
// each format's writer) has one row per enumerator, in this order; a stored format (the Export Image
// choice, a render job's header, the render dialog's list) is the enumerator's value, so the settings
// take their range and default from here.
#include <cstdint>

namespace zv {

enum class TExportFileFormat : std::int32_t { efBitmap, efPhotoshop, efPNG, efJPEG, efTarga, efTIFF, efAVI };

// Every format, in a switch the build holds complete (-Werror=switch): a format added to the
// enumeration stops the build here until it is listed; then the count grows, and the format table (one
// row per format, each naming its writer) lacks a row and does not compile.
constexpr bool IsExportFileFormat(std::int32_t number) {
  switch (static_cast<TExportFileFormat>(number)) {
    case TExportFileFormat::efBitmap:
    case TExportFileFormat::efPhotoshop:
    case TExportFileFormat::efPNG:
    case TExportFileFormat::efJPEG:
    case TExportFileFormat::efTarga:
    case TExportFileFormat::efTIFF:
    case TExportFileFormat::efAVI: return true;
  }
  return false;
}
constexpr std::int32_t CountExportFormats() {
  std::int32_t count = 0;
  while (IsExportFileFormat(count)) ++count;
  return count;
}
// The rows of the table, which bound every stored format (the settings' range among them).
constexpr std::int32_t ExportFormatCount = CountExportFormats();
constexpr TExportFileFormat DefaultExportFormat = TExportFileFormat::efPNG;

// The stored value of a format.
constexpr std::int32_t ExportFormatIndex(TExportFileFormat format) { return static_cast<std::int32_t>(format); }

}  // namespace zv

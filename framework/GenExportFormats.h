#pragma once
// The export formats by name. Their table (document/FracExport.cpp: names, extensions, capabilities and
// each format's writer) has one row per enumerator, in this order; a stored format (the Export Image
// choice, a render job's header, the render dialog's list) is the enumerator's value, so the settings
// take their range and default from here.
#include <cstdint>

namespace zv {

enum class TExportFileFormat : std::int32_t { efBitmap, efPhotoshop, efPNG, efJPEG, efTarga, efTIFF, efAVI };

// The rows of the table: a format added after efAVI moves this bound, and the table then lacks a row
// and does not compile.
constexpr std::int32_t ExportFormatCount = static_cast<std::int32_t>(TExportFileFormat::efAVI) + 1;
constexpr TExportFileFormat DefaultExportFormat = TExportFileFormat::efPNG;

// The stored value of a format.
constexpr std::int32_t ExportFormatIndex(TExportFileFormat format) { return static_cast<std::int32_t>(format); }

}  // namespace zv

#pragma once
// The export formats as the windows list them: the render dialog's format list and the file filters
// of the export and render dialogs all come from the one format table, and a chosen filter leads back
// to its format's index in that table, also when movie formats are left out.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

namespace zv {

// "JPEG image (*.jpg)": the description with the first extension.
QString ExportFormatCaption(int32_t format);

// The file filters of a dialog, one per listed format in table order.
class TExportFileFilters {
public:
  // Every format, or only the still-image formats.
  explicit TExportFileFilters(bool withMovies);

  // "JPEG image (*.jpg *.jpeg)", in list order.
  const QStringList& Filters() const { return FFilters; }
  // The filter of a format; the first filter when the format is not listed.
  QString FilterOf(int32_t format) const;
  // The table index of a chosen filter, or -1.
  int32_t FormatOf(const QString& filter) const;

private:
  QStringList FFilters;
  std::vector<int32_t> FFormats;
};

}  // namespace zv

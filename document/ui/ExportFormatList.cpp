/*
 * Turns the export format table into captions and dialog filters, and translates between a filter
 * and its table index. The constructor fills two parallel lists, so the same position in both
 * describes one format. When movie formats are skipped that position can differ from the table
 * index, so both lookups search the lists.
 */
#include "document/ui/ExportFormatList.h"

#include "document/FracExport.h"

namespace zv {

namespace {

// "*.jpg *.jpeg", or only the first pattern.
QString Patterns(const TExportFormat& format, bool all) {
  QStringList patterns;
  for (const QString& extension : QString::fromLatin1(format.Extensions).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    patterns << QLatin1Char('*') + extension;
    if (!all) break;
  }
  return patterns.join(QLatin1Char(' '));
}

}  // namespace

QString ExportFormatCaption(int32_t format) {
  const TExportFormat& entry = ExportFormat(format);
  return QStringLiteral("%1 (%2)").arg(QString::fromLatin1(entry.Description), Patterns(entry, false));
}

TExportFileFilters::TExportFileFilters(bool withMovies) {
  for (int32_t i = 0; i < ExportFormatCount; ++i) {
    const TExportFormat& format = ExportFormat(i);
    if (!withMovies && (format.Capabilities & ecMovie)) continue;
    FFilters << QStringLiteral("%1 (%2)").arg(QString::fromLatin1(format.Description), Patterns(format, true));
    FFormats.push_back(i);
  }
}

QString TExportFileFilters::FilterOf(int32_t format) const {
  for (std::size_t i = 0; i < FFormats.size(); ++i)
    if (FFormats[i] == format) return FFilters[static_cast<qsizetype>(i)];
  // QStringList::value gives an empty string when the list has no first entry, where plain
  // indexing would read past its end.
  return FFilters.value(0);
}

int32_t TExportFileFilters::FormatOf(const QString& filter) const {
  const qsizetype at = FFilters.indexOf(filter);
  return at < 0 ? -1 : FFormats[static_cast<std::size_t>(at)];
}

}  // namespace zv

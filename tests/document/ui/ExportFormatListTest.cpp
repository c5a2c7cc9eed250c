/*
 * Checks the display texts of the export formats and the way back from a chosen text to a table
 * index. Captions and filters are built from a format's index, and a filter given back must yield
 * that same index. The round trip runs with and without movies, because leaving formats out shifts
 * positions in the list while the index returned must not shift.
 */
#include "document/ui/ExportFormatList.h"

#include <gtest/gtest.h>

#include "document/FracExport.h"

namespace zv {
namespace {

using enum TExportFileFormat;

TEST(ExportFormatList, CaptionsNameTheFirstExtensionAndFiltersEveryOne) {
  EXPECT_EQ(ExportFormatCaption(ExportFormatIndex(efJPEG)), QStringLiteral("JPEG image (*.jpg)"));
  EXPECT_EQ(ExportFormatCaption(ExportFormatIndex(efAVI)), QStringLiteral("AVI movie (*.avi)"));
  const TExportFileFilters all(true);
  ASSERT_EQ(all.Filters().size(), ExportFormatCount);
  EXPECT_EQ(all.FilterOf(ExportFormatIndex(efTIFF)), QStringLiteral("TIFF image (*.tif *.tiff)"));
  EXPECT_EQ(all.FilterOf(ExportFormatIndex(efBitmap)), QStringLiteral("Bitmap image (*.bmp)"));
}

// A chosen filter leads to the format it names, wherever the format list leaves a movie out.
TEST(ExportFormatList, AFilterLeadsBackToItsFormatsTableIndex) {
  for (const bool withMovies : {false, true}) {
    const TExportFileFilters filters(withMovies);
    for (int32_t format = 0; format < ExportFormatCount; ++format) {
      const bool movie = ExportFormat(format).Capabilities & ecMovie;
      const QString filter = filters.FilterOf(format);
      if (movie && !withMovies) {
        EXPECT_FALSE(filters.Filters().contains(QStringLiteral("AVI movie (*.avi)")));
        EXPECT_EQ(filter, filters.Filters().front()) << "an unlisted format selects the first filter";
        continue;
      }
      EXPECT_EQ(filters.FormatOf(filter), format) << filter.toStdString();
      // Extensions is a comma-separated list whose entries carry their own dot, so TIFF's first
      // entry gives ".tif" and the filter must contain "*.tif".
      const QString firstExtension = QString::fromLatin1(ExportFormat(format).Extensions).section(QLatin1Char(','), 0, 0);
      EXPECT_TRUE(filter.contains(QLatin1Char('*') + firstExtension)) << filter.toStdString();
    }
    // A text that matches no listed filter gives -1, which a caller must rule out before using the
    // result as an index.
    EXPECT_EQ(filters.FormatOf(QStringLiteral("GIF image (*.gif)")), -1);
  }
}

}  // namespace
}  // namespace zv

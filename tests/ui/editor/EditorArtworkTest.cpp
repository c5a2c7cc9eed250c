// The formula editor's window icons: each kind of document the editor takes shows its own emblem,
// and plain text and every other kind a sheet with lines of text.
#include "ui/editor/EditorArtwork.h"

#include <QImage>
#include <gtest/gtest.h>
#include <vector>

#include "framework/GenFileTypes.h"
#include "tests/ui/main/MainTestSupport.h"

namespace zv {

using enum TFileTypeIndex;

namespace {

QImage DocumentImage(TFileType* type) {
  return EditorDocumentIcon(type).pixmap(QSize(16, 16), 2.0).toImage();
}

TEST(EditorArtwork, EachKindTheEditorTakesHasItsOwnEmblemAndOtherKindsArePlainText) {
  test::EnsureApplication();
  const QImage plain = DocumentImage(nullptr);
  ASSERT_FALSE(plain.isNull());
  std::vector<QImage> seen{plain};
  for (TFileTypeIndex kind : {ftParameter, ftGradient, ftTransformation, ftFormula, ftColoring, ftClassLibrary}) {
    SCOPED_TRACE(FileTypeList().GetFileType(kind)->GetName());
    const QImage image = DocumentImage(FileTypeList().GetFileType(kind));
    for (const QImage& other : seen) EXPECT_NE(image, other) << "shares its icon with another kind";
    seen.push_back(image);
  }
  for (TFileTypeIndex kind : {ftFractal, ftInsideColoring, ftRenderJob, ftFormulaPreset}) {
    SCOPED_TRACE(FileTypeList().GetFileType(kind)->GetName());
    EXPECT_EQ(DocumentImage(FileTypeList().GetFileType(kind)), plain) << "a kind the editor does not take";
  }
}

}  // namespace
}  // namespace zv

/*
 * Renders the application icon at six sizes and checks its transparent corner and opaque centre,
 * then installs it and checks that the program's window icon offers the same sizes and picture.
 */
#include "framework/controls/AdvArtwork.h"

#include <gtest/gtest.h>

#include <QApplication>

#include "tests/support/TestApplication.h"

namespace zv {
namespace {

TEST(ApplicationIcon, EverySizeIsDrawnAndBecomesTheWindowIconOfTheProgram) {
  test::EnsureBareApplication();
  const QIcon icon = ApplicationIcon();
  for (const int size : {16, 32, 48, 64, 128, 256}) {
    const QImage image = icon.pixmap(QSize(size, size)).toImage();
    // Stops at a wrong size, since the pixel reads below need coordinates inside the image.
    ASSERT_EQ(image.size(), QSize(size, size)) << size;
    // Transparent corners around an opaque emblem.
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << size;
    EXPECT_EQ(qAlpha(image.pixel(size / 2, size / 2)), 255) << size;
  }
  SetApplicationIcon();
  EXPECT_EQ(QApplication::windowIcon().availableSizes().size(), 6u);
  EXPECT_EQ(QApplication::windowIcon().pixmap(QSize(32, 32)).toImage(), icon.pixmap(QSize(32, 32)).toImage());
}

}  // namespace
}  // namespace zv

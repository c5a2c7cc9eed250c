#pragma once
// Checks for the program's drawn icons: drawn anew at double scale rather than blown up, and not blank.
#include <QIcon>
#include <QImage>
#include <QSize>
#include <QToolButton>
#include <gtest/gtest.h>
#include <vector>

namespace zv::test {

// True when the icon's image at double scale is twice the size and not the single-scale image enlarged.
inline bool DrawnAtScale(const QIcon& icon, int size) {
  const QImage one = icon.pixmap(QSize(size, size), 1.0).toImage();
  const QImage two = icon.pixmap(QSize(size, size), 2.0).toImage();
  if (one.isNull() || two.isNull() || two.width() != 2 * size || two.height() != 2 * size) return false;
  const QImage blown = one.scaled(2 * size, 2 * size).convertToFormat(two.format());
  return blown != two;
}

inline int OpaquePixels(const QImage& image) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) count += qAlpha(image.pixel(x, y)) > 128;
  return count;
}

// A tool button shows a drawn icon only, sharp at double scale, not blank and unlike the buttons seen
// before it; the image joins them.
inline void ExpectOwnArtwork(const QToolButton& button, std::vector<QImage>& seen) {
  EXPECT_EQ(button.toolButtonStyle(), Qt::ToolButtonIconOnly);
  EXPECT_FALSE(button.icon().isNull());
  EXPECT_TRUE(DrawnAtScale(button.icon(), 16));
  const QImage image = button.icon().pixmap(QSize(16, 16), 2.0).toImage();
  EXPECT_GT(OpaquePixels(image), 40);
  for (const QImage& other : seen) EXPECT_NE(image, other);
  seen.push_back(image);
}

}  // namespace zv::test

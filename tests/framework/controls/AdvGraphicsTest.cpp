/*
 * Checks colour arithmetic, palette lookups, pattern drawing and the image list by comparing exact
 * pixel values. The palettes give the roles under test different colours, so a lookup of the wrong
 * role shows up as a wrong number. The image list test meets the same arithmetic again: its
 * disabled variant matches the mapping to button colours, and its high-contrast variant matches a
 * contrast of 300. A change to the rounding in the colour functions therefore shows in several
 * tests at once.
 */
#include "framework/controls/AdvGraphics.h"

#include <gtest/gtest.h>

#include <QPainter>

#include "framework/controls/AdvImageList.h"
#include "tests/framework/controls/ControlTestSupport.h"

namespace zv {
namespace {

// The third argument of BlendColors is the weight of the first colour out of 255. At 128 the red
// channel is 255 * 128 / 255 = 128 and the green one 255 * 127 / 255 = 127.
TEST(AdvGraphics, BlendAndContrastPerChannel) {
  const QRgb c = qRgb(10, 200, 90), x = qRgb(250, 0, 30);
  EXPECT_EQ(BlendColors(c, x, 255), c);
  EXPECT_EQ(BlendColors(c, x, 0), x);
  EXPECT_EQ(BlendColors(qRgb(255, 0, 100), qRgb(0, 255, 100), 128), qRgb(128, 127, 100));
  // Each channel's distance from 128 is scaled by 300 / 256. 228 lies 100 above, which grows to
  // 117 and gives 245; 28 mirrors it to 11. In the next check 0 would reach -22 and 255 would
  // reach 276, so both stop at the ends of the range.
  EXPECT_EQ(AdjustContrast(qRgb(128, 228, 28), 300), qRgb(128, 245, 11));
  EXPECT_EQ(AdjustContrast(qRgb(255, 0, 200), 300), qRgb(255, 0, 212)) << "clamped";
  EXPECT_EQ(qAlpha(AdjustContrast(qRgba(1, 2, 3, 77), 300)), 77);
}

TEST(AdvGraphics, StoredColoursMapSystemColoursToThePalette) {
  test::EnsureBareApplication();
  QPalette palette;
  palette.setColor(QPalette::Text, QColor(1, 2, 3));
  palette.setColor(QPalette::Base, QColor(4, 5, 6));
  palette.setColor(QPalette::Button, QColor(7, 8, 9));
  palette.setColor(QPalette::Dark, QColor(10, 11, 12));
  palette.setColor(QPalette::Light, QColor(13, 14, 15));
  // With the top bit set, the low byte is an index of a system colour and the palette supplies the
  // colour. Without it the value is the colour itself.
  EXPECT_EQ(ColorValueToQColor(0x80000008u, palette), QColor(1, 2, 3)) << "window text";
  EXPECT_EQ(ColorValueToQColor(0x80000005u, palette), QColor(4, 5, 6)) << "window";
  EXPECT_EQ(ColorValueToQColor(0x8000000Fu, palette), QColor(7, 8, 9)) << "button face";
  EXPECT_EQ(ColorValueToQColor(0x80000010u, palette), QColor(10, 11, 12)) << "button shadow";
  EXPECT_EQ(ColorValueToQColor(0x80000014u, palette), QColor(13, 14, 15)) << "button highlight";
  EXPECT_EQ(ColorValueToQColor(0x0000FFu, palette), QColor(255, 0, 0)) << "red in the low byte";
  EXPECT_EQ(ColorValueToQColor(0xFF0000u, palette), QColor(0, 0, 255));
}

TEST(AdvGraphics, GlyphsInButtonColoursAndPatternFrames) {
  test::EnsureBareApplication();
  QPalette palette;
  palette.setColor(QPalette::Light, QColor(250, 250, 250));
  palette.setColor(QPalette::Button, QColor(200, 200, 200));
  palette.setColor(QPalette::Dark, QColor(100, 100, 100));
  palette.setColor(QPalette::WindowText, Qt::black);
  QImage glyph(3, 1, QImage::Format_ARGB32);
  glyph.setPixel(0, 0, qRgb(255, 255, 255));
  glyph.setPixel(1, 0, qRgb(0, 0, 0));
  glyph.setPixel(2, 0, qRgba(0, 0, 0, 0));
  const QImage mapped = GlyphInButtonColors(glyph, palette);
  // White is not quite the pure Light colour: 254 parts of Light and one of Button give (250 * 254
  // + 200) / 255, which is 249 after truncation.
  EXPECT_EQ(mapped.pixel(0, 0), BlendColors(qRgb(250, 250, 250), qRgb(200, 200, 200), 254)) << "white: the highlight";
  EXPECT_EQ(mapped.pixel(1, 0), qRgb(100, 100, 100)) << "black becomes the shadow";
  EXPECT_EQ(qAlpha(mapped.pixel(2, 0)), 0) << "transparent stays";
  EXPECT_EQ(GlyphInButtonColors(glyph, palette, true).pixel(2, 0), qRgb(200, 200, 200)) << "or takes the face";

  QImage canvas(10, 10, QImage::Format_RGB32);
  canvas.fill(Qt::white);
  {
    // The inner scope ends the painter before the canvas is read.
    QPainter painter(&canvas);
    DrawPatternFrame(painter, QRect(0, 0, 10, 10), 2, palette);
  }
  auto inked = [&](int x, int y) { return canvas.pixel(x, y) != qRgb(255, 255, 255); };
  int frame = 0, inside = 0;
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) {
      // The frame is two pixels thick, so the inner 6 by 6 square is left out: 100 - 36 = 64
      // pixels.
      const bool onFrame = x < 2 || y < 2 || x >= 8 || y >= 8;
      (onFrame ? frame : inside) += inked(x, y) ? 1 : 0;
    }
  EXPECT_EQ(inside, 0);
  EXPECT_EQ(frame, 64 / 2) << "half of the 64 frame pixels carry the pattern";
}

// A call with a new rectangle adds an overlay to the window, and a second call with the same
// rectangle takes that one away. Removal goes by rectangle and not by order: the first one added
// goes first here while the other stays.
TEST(AdvGraphics, InvertingTheSameRectangleTwiceRestoresThePicture) {
  test::TTestWindow window;
  InvertPatternRect(&window, QRect(10, 10, 4, 50));
  InvertPatternRect(&window, QRect(20, 10, 4, 50));
  EXPECT_EQ(PatternOverlayCount(&window), 2);
  InvertPatternRect(&window, QRect(10, 10, 4, 50));
  EXPECT_EQ(PatternOverlayCount(&window), 1);
  InvertPatternRect(&window, QRect(20, 10, 4, 50));
  EXPECT_EQ(PatternOverlayCount(&window), 0);
}

TEST(AdvImageList, VariantsFollowTheImagesAndThePalette) {
  test::EnsureBareApplication();
  QPalette palette;
  palette.setColor(QPalette::Light, QColor(240, 240, 240));
  palette.setColor(QPalette::Button, QColor(200, 200, 200));
  palette.setColor(QPalette::Dark, QColor(90, 90, 90));
  TAdvImageList list(2, 1);
  QImage strip(4, 1, QImage::Format_ARGB32);
  strip.setPixel(0, 0, qRgb(0, 0, 0));
  strip.setPixel(1, 0, qRgb(255, 255, 255));
  strip.setPixel(2, 0, qRgb(128, 228, 28));
  strip.setPixel(3, 0, qRgba(0, 0, 0, 0));
  // The strip is four pixels wide and an image two, so it is cut into two images: black and white,
  // then the coloured and the transparent pixel.
  list.AddStrip(strip);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Image(0, ikNormal, 1, palette).pixel(0, 0), qRgb(0, 0, 0));
  EXPECT_EQ(list.Image(0, ikDisabled, 1, palette).pixel(0, 0), qRgb(90, 90, 90));
  // The same blend as for a glyph's white: (240 * 254 + 200) / 255 truncates to 239.
  EXPECT_EQ(list.Image(0, ikDisabled, 1, palette).pixel(1, 0), qRgb(239, 239, 239));
  EXPECT_EQ(list.Image(1, ikHighContrast, 1, palette).pixel(0, 0), qRgb(128, 245, 11));
  // An index equal to the count gives a null image, so callers may ask past the end.
  EXPECT_TRUE(list.Image(2, ikNormal, 1, palette).isNull());
  EXPECT_TRUE(list.Image(0, 3, 1, palette).isNull()) << "any other kind draws nothing";
  EXPECT_EQ(list.Image(0, ikNormal, 2, palette).size(), QSize(4, 2)) << "double scale";
  // A new palette makes new variants.
  palette.setColor(QPalette::Dark, QColor(10, 20, 30));
  EXPECT_EQ(list.Image(0, ikDisabled, 1, palette).pixel(0, 0), qRgb(10, 20, 30));
  // The icon's disabled mode is the disabled variant.
  const QImage disabled = list.Icon(0, palette).pixmap(QSize(2, 1), 1.0, QIcon::Disabled).toImage();
  // The icon was requested after the palette change, so it carries the new Dark colour.
  EXPECT_EQ(disabled.pixel(0, 0), qRgb(10, 20, 30));
  const QImage hot = list.Icon(1, palette).pixmap(QSize(2, 1), 1.0, QIcon::Active).toImage();
  EXPECT_EQ(hot.pixel(0, 0), qRgb(128, 245, 11)) << "the hot image is the high-contrast one";
  list.Clear();
  EXPECT_EQ(list.Count(), 0);

  const auto menu = TAdvImageList::CreateFromResource(16, 16, "ADVCTRLS_MENU");
  EXPECT_EQ(menu->Count(), 4);
  // The scale multiplies the pixels and sets the device pixel ratio to match, so the image still
  // measures 16 by 16 in logical units.
  const QImage cut = menu->Image(1, ikNormal, 2, palette);
  EXPECT_EQ(cut.size(), QSize(32, 32));
  EXPECT_EQ(cut.devicePixelRatio(), 2.0);
  // An unknown name gives an empty list, not a null pointer.
  EXPECT_EQ(TAdvImageList::CreateFromResource(16, 16, "NO_SUCH_ART")->Count(), 0);
}

}  // namespace
}  // namespace zv

#pragma once
// Drawing helpers of the control set: colour blending, the frame of an edit-like box, glyphs in the
// colours of buttons, pattern frames, and the inverted pattern rectangle that splitters draw while
// they move. Colours come from the palette at paint time, so dark palettes and scaling follow.
#include <QColor>
#include <QImage>
#include <QPalette>
#include <QRect>
#include <cstdint>

class QPainter;
class QWidget;

namespace zv {

class TPreviewBitmap;

// A preview bitmap as an image (null when it is empty).
QImage PreviewBitmapImage(const TPreviewBitmap& preview);

// Per channel (a * w + b * (255 - w)) div 255; w from 0 (all b) to 255 (all a). The result is opaque.
QRgb BlendColors(QRgb a, QRgb b, int w);
// Per channel clamp(f * (c - 128) div 256 + 128, 0, 255); alpha is kept.
QRgb AdjustContrast(QRgb c, int f);

// The palette colour of a stored colour value: red in the low byte, green, blue; a system colour is
// 0x80000000 plus its index and maps to the palette role that plays its part (window text to Text,
// window to Base, button face to Button, and so on).
QColor ColorValueToQColor(std::uint32_t value, const QPalette& palette);

// Flags of DrawEditFrame.
constexpr int efFill = 1;      // fill the interior
constexpr int efDisabled = 2;  // the disabled look
constexpr int efPlain = 4;     // a 1-pixel frame in the window-text colour
// Draws the frame of an edit-like box through the widget's style and shrinks the rectangle to the
// interior; with efFill the interior is filled with Button when disabled, else Base.
void DrawEditFrame(QPainter& painter, QRect& rect, int flags, const QWidget* widget);

// Draws an image in the colours of a button face: each pixel's grey g = (r + g + b) div 3 blends
// Light into Button (g from 128) or Button into Dark (below 128); transparent pixels stay
// transparent, or take Button when fill is true.
QImage GlyphInButtonColors(const QImage& image, const QPalette& palette, bool fill = false);
void DrawGlyphInButtonColors(QPainter& painter, const QImage& image, int left, int top, bool fill,
                             const QPalette& palette);

// A frame of the given thickness inside the rectangle in an 8 by 8 pattern of the palette's text
// colour, as four bars (top, right, bottom, left). An inverted frame is an overlay (see below).
void DrawPatternFrame(QPainter& painter, const QRect& rect, int thickness, const QPalette& palette);

// Shows a pattern over the rectangle of the control (control coordinates) as a transient overlay;
// inverting the same rectangle again removes it, so drawing it twice restores the picture.
void InvertPatternRect(QWidget* control, const QRect& rect);
// The number of pattern overlays the control shows (for tests).
int PatternOverlayCount(const QWidget* control);

}  // namespace zv
